// The interned String constants: their texts, their identity with built texts, and their lifetime.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/String.h"
#include "core/StringConstants.h"

namespace {

// Pairs the address of a global String with the text it should hold, so that a failing check can
// show the text.
struct Constant {
    const String* global;
    const char* text;
};

// Turns each entry of the header's lists into one initializer. The tables thus follow the lists by
// themselves, but the sizes checked below must be changed along with them.
#define IQ_LIST_CONSTANT(name, text) {&name, text},
const std::vector<Constant> kCore = {IQ_STRING_CONSTANTS(IQ_LIST_CONSTANT)};
const std::vector<Constant> kMaterial = {IQ_MATERIAL_NAME_CONSTANTS(IQ_LIST_CONSTANT)};
#undef IQ_LIST_CONSTANT

TEST(StringConstants, EveryConstantIsItsTextInterned) {
    EXPECT_EQ(kCore.size(), 68u);
    EXPECT_EQ(kMaterial.size(), 5u);
    // Containers are collected in a set, where two constants with the same text would fall
    // together. The final size of 73, from 68 plus 5, therefore proves that no text is listed
    // twice.
    std::set<const CStringContainer*> containers;
    for (const auto* list : {&kCore, &kMaterial}) {
        for (const Constant& c : *list) {
            EXPECT_STREQ(c.global->c_str(), c.text);
            EXPECT_EQ(String(c.text).Get(), c.global->Get()) << '"' << c.text << '"';
            containers.insert(c.global->Get());
        }
    }
    EXPECT_EQ(containers.size(), 73u) << "73 distinct texts";
    EXPECT_STREQ(kCore.front().text, "a");
    EXPECT_STREQ(kCore.back().text, "Destro");
    EXPECT_STREQ(g_strBackslash.c_str(), "\\");
    EXPECT_STREQ(g_strQuote.c_str(), "\"");
    EXPECT_STREQ(g_strSpaces8.c_str(), "        ");
}

TEST(StringConstants, BuiltTextsShareTheConstantsContainers) {
    EXPECT_EQ(String("true").Get(), g_strTrue.Get());
    EXPECT_EQ(String(std::string("/").c_str()).Get(), g_strSlash.Get());
    EXPECT_EQ(String("").Get(), g_emptyString.Get());
    EXPECT_EQ(String().Get(), g_emptyString.Get());
}

TEST(StringConstants, ReleasingTheLastOutsideCopyLeavesTheConstantAlive) {
    const CStringContainer* container = g_strGeneric.Get();
    const int32_t held = container->refCount;
    {
        String copy = g_strGeneric;
        String built("generic");
        // One reference comes from the copied String and one from the text built anew, which finds
        // the existing container.
        EXPECT_EQ(container->refCount, held + 2);
    }
    EXPECT_EQ(container->refCount, held);
    EXPECT_EQ(g_strGeneric.Get(), container);
    EXPECT_STREQ(g_strGeneric.c_str(), "generic");
    // A new lookup must return the old address; had the container been dropped from the table, a
    // different one could appear here.
    EXPECT_EQ(String("generic").Get(), container) << "still interned";
}

}  // namespace
