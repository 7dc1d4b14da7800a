// Undecorated symbol names: the mangled names a crash report meets, and cutting at the buffer's end.
#include <gtest/gtest.h>

#include <string>

#include "platform/os/SymbolName.h"

namespace {

// Feeds mangled names to UndecorateSymbolName and compares the text left in the caller's buffer.
// The helper expects the call to succeed even for unreadable names, because those come back as raw
// text; the size it passes on may be smaller than its own buffer, which is how the cutting tests
// work.
std::string Undecorate(const char* mangled, size_t size = 256) {
    char out[256];
    EXPECT_TRUE(iq::os::UndecorateSymbolName(mangled, out, size));
    return out;
}

TEST(SymbolName, GivesQualifiedNamesWithoutTypes) {
    struct Case {
        const char* mangled;
        const char* expected;
    };
    // Parameter types, template arguments, const marks and ABI tags are dropped, while
    // constructors, destructors and operators keep their readable names.
    const Case cases[] = {
        {"_Z3foov", "foo"},
        {"_ZN5CFile4ReadEPvj", "CFile::Read"},
        {"_ZNK2iq2os4Path4NameEv", "iq::os::Path::Name"},
        {"_ZN7CSystemC2Ev", "CSystem::CSystem"},
        {"_ZN7CSystemD1Ev", "CSystem::~CSystem"},
        {"_ZN6StringaSERKS_", "String::operator="},
        {"_ZNK6StringeqERKS_", "String::operator=="},
        {"_ZNSt6vectorIiSaIiEE9push_backEOi", "std::vector::push_back"},
        {"_ZN4TMapI6StringiE6InsertERKS0_RKi", "TMap::Insert"},
        {"_ZN12_GLOBAL__N_114WriteCrashFileEPKc", "(anonymous namespace)::WriteCrashFile"},
        {"_ZL9LocalFuncv", "LocalFunc"},
        {"_ZZ4mainENKUlvE_clEv", "main::{lambda}::operator()"},
        {"_ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE6appendEPKc", "std::__cxx11::basic_string::append"},
        {"_ZN3FooILi5EE3barEv", "Foo::bar"},
        {"_ZN5Outer5InnerB5cxx114callEv", "Outer::Inner::call"},
        {"backtrace", "backtrace"},  // C names stay as they are
        {"_Z", "_Z"},                // unreadable: the raw text
        {"_ZN3foo", "_ZN3foo"},
        {"_Z999abc", "_Z999abc"},
    };
    for (const Case& c : cases) EXPECT_EQ(Undecorate(c.mangled), c.expected) << c.mangled;
}

TEST(SymbolName, CutsAtTheBufferEnd) {
    // Six bytes hold five characters and the terminator, so "CFile::Read" ends after "CFile".
    EXPECT_EQ(Undecorate("_ZN5CFile4ReadEPvj", 6), "CFile");
    EXPECT_EQ(Undecorate("a_long_c_name", 4), "a_l");
    char out[1] = {'x'};
    // One byte has room for the terminator alone and still counts as success; with size 0 not even
    // that fits, so the call reports false.
    EXPECT_TRUE(iq::os::UndecorateSymbolName("_Z3foov", out, 1));
    EXPECT_EQ(out[0], '\0');
    EXPECT_FALSE(iq::os::UndecorateSymbolName("_Z3foov", out, 0));
}

}  // namespace
