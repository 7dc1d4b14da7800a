// Tests of the cores of the script functions strip, lstrip, rstrip and split.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/vm/ScSplit.h"
#include "script/vm/ScStrip.h"

namespace {

// Applies one of the three strip functions and cuts out the span it returns. The span holds an
// offset and a length within the given text, so the functions need not copy or change it.
std::string Kept(const std::string& text, ScSpan (*strip)(const char*, int)) {
    ScSpan span = strip(text.data(), static_cast<int>(text.size()));
    return text.substr(span.begin, span.length);
}

TEST(ScStrip, TrimsWhiteSpace) {
    // The columns hold the results of ScStrip, ScLeftStrip and ScRightStrip in that order. A zero
    // byte is not white space and stops the trimming: blank, zero, blank strips to the single zero
    // byte.
    struct Case {
        std::string text, both, left, right;
    };
    const Case cases[] = {
        {"  a b \t", "a b", "a b \t", "  a b"},
        {"     ", "", "", ""},
        {"", "", "", ""},
        {"a   ", "a", "a   ", "a"},
        {"\t\n\v\f\r x \t\n\v\f\r", "x", "x \t\n\v\f\r", "\t\n\v\f\r x"},
        {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},  // no byte above 0x7F is white space
        {std::string(" \0 ", 3), std::string("\0", 1), std::string("\0 ", 2), std::string(" \0", 2)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Kept(c.text, ScStrip), c.both) << '"' << c.text << '"';
        EXPECT_EQ(Kept(c.text, ScLeftStrip), c.left) << '"' << c.text << '"';
        EXPECT_EQ(Kept(c.text, ScRightStrip), c.right) << '"' << c.text << '"';
    }
}

// The pieces joined by '|', or "error: <message>".
std::string Split(const std::string& text, const std::string& separators) {
    std::vector<std::string> pieces;
    const char* error = nullptr;
    // The lambda captures nothing, so it can be passed as a plain function pointer; the vector
    // reaches it through the context argument. Each piece is copied by its length.
    auto add = [](void* context, const char* begin, int length) {
        static_cast<std::vector<std::string>*>(context)->emplace_back(begin, length);
    };
    if (!ScSplit(text.data(), static_cast<int>(text.size()), separators.data(), static_cast<int>(separators.size()),
                 add, &pieces, &error))
        return std::string("error: ") + error;
    std::string joined;
    for (const std::string& piece : pieces) joined += (joined.empty() ? "" : "|") + piece;
    return "[" + joined + "]";
}

// Each byte of the separator text cuts on its own, and runs of separators yield no empty pieces,
// so "a,;b;" cut at ",;" gives a and b.
TEST(ScSplit, CutsAtEverySeparator) {
    EXPECT_EQ(Split("a,,b,", ","), "[a|b]");
    EXPECT_EQ(Split(",a,,b,", ","), "[a|b]");
    EXPECT_EQ(Split("a,;b;", ",;"), "[a|b]");
    EXPECT_EQ(Split("one two  three", " "), "[one|two|three]");
    EXPECT_EQ(Split("abc", ","), "[abc]");
    EXPECT_EQ(Split(",,,", ","), "[]");
    EXPECT_EQ(Split("", ","), "[]");
    // Only a separator text of length zero is an error. One that starts with a zero byte is
    // accepted but separates nothing, so the text stays whole.
    EXPECT_EQ(Split("a,b", ""), "error: empty separators string");
    // Text and separators are read as C strings, up to a zero byte.
    EXPECT_EQ(Split(std::string("a,b\0,c", 6), ","), "[a|b]");
    // The ';' lies behind the zero byte and so does not separate.
    EXPECT_EQ(Split("a,b;c", std::string(",\0;", 3)), "[a|b;c]");
    EXPECT_EQ(Split("a,b", std::string("\0", 1)), "[a,b]");
    EXPECT_EQ(Split("x\xE9y", "\xE9"), "[x|y]");
}

}  // namespace
