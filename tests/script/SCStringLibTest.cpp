// The script string library: format over the stack, strip, split and their errors.
#include <cstring>

#include "ScriptLibFixture.h"
#include "script/vm/SCArray.h"
#include "script/vm/SCStringLib.h"

namespace {

// Runs format, strip and split as script calls on a VM whose root table holds the string library.
// Ok returns a call's result and Fails its error text, so the tests compare plain strings. Join
// flattens the array that split returns for the same purpose.
class StringLibTest : public ScriptLibTest {
protected:
    void SetUp() override {
        ScriptLibTest::SetUp();
        // Registration needs its target table on top of the stack, and the Pop afterwards restores
        // the stack for the calls made by the tests.
        v->Push(v->m_RootTable);
        EXPECT_EQ(scstd_register_stringlib(v), 1);
        v->Pop();
    }
    // The pieces of an array of strings joined by '|', with their count.
    static std::string Join(const SCObject& a) {
        // Returning a marker text instead of reading a wrong type turns a bad result into an
        // ordinary mismatch.
        if (a.m_Type != SCTYPE_ARRAY) return "<not an array>";
        std::string s;
        for (uint32_t i = 0; i < a.Array()->Size(); ++i) {
            SCObject piece;
            a.Array()->Get(int32_t(i), piece);
            s += (i ? "|" : "") + Text(piece);
        }
        // The count tells an empty array, " (0)", from an array with one empty piece, " (1)".
        return s + " (" + std::to_string(a.Array()->Size()) + ")";
    }
};

// Arguments are taken in order and converted to what the specifier needs: 2.9 is cut to 2 for %d.
// "%%" uses no argument, and surplus arguments are ignored.
TEST_F(StringLibTest, FormatReadsItsArgumentsFromTheStack) {
    EXPECT_EQ(Text(Ok("format", {Str("%5.2f|"), SCObject(3.14159f)})), " 3.14|");
    EXPECT_EQ(Text(Ok("format", {Str("%d %x %X %o"), SCObject(2.9f), SCObject(255), SCObject(255), SCObject(8)})),
              "2 ff FF 10");
    EXPECT_EQ(Text(Ok("format", {Str("%s-%s 100%%"), Str("a"), Str("b")})), "a-b 100%");
    EXPECT_EQ(Text(Ok("format", {Str("%s"), Str("extra"), Str("ignored")})), "extra");
    // The result keeps the zero bytes that were printed.
    SCObject zero = Ok("format", {Str("<%c>"), SCObject(0)});
    ASSERT_TRUE(zero.IsString());
    // The comparison uses an explicit length of 3, since a C string comparison would stop at the
    // zero byte after '<'.
    EXPECT_EQ(std::string(zero.String()->Text(), size_t(zero.String()->Length())), std::string("<\0>", 3));
}

// A null arg marks a case called with the format alone, which is how the missing argument error is
// reached. Width and precision of 100 are refused for having three digits, and the flags have a
// length limit of their own.
TEST_F(StringLibTest, FormatErrors) {
    struct Case {
        const char* format;
        SCObject arg;
        const char* error;
    } cases[] = {
        {"%d", SCObject(), "not enough paramters for the given format string"},
        {"%d", Str("x"), "integer expected for the specified format"},
        {"%f", Str("x"), "float expected for the specified format"},
        {"%s", SCObject(1), "string expected for the specified format"},
        {"%ld", SCObject(1), "invalid format"},
        {"%100d", SCObject(1), "width format too long"},
        {"%1.100f", SCObject(1), "precision format too long"},
        {"%---------------------d", SCObject(1), "format too long"},
    };
    for (const Case& c : cases) {
        std::string err = c.arg.IsNull() ? Fails("format", {Str(c.format)}) : Fails("format", {Str(c.format), c.arg});
        EXPECT_EQ(err, c.error) << c.format;
    }
    EXPECT_EQ(Text(Ok("format", {Str("%--------------------d"), SCObject(1)})), "1");  // 20 flags pass
}

// Whitespace covers space, tab, newline, vertical tab, form feed and carriage return. Inner spaces
// stay, and text made of nothing else becomes empty.
TEST_F(StringLibTest, StripFamily) {
    EXPECT_EQ(Text(Ok("strip", {Str("  a b  ")})), "a b");
    EXPECT_EQ(Text(Ok("lstrip", {Str("  a b  ")})), "a b  ");
    EXPECT_EQ(Text(Ok("rstrip", {Str("  a b  ")})), "  a b");
    EXPECT_EQ(Text(Ok("strip", {Str(" \t\n\v\f\r ")})), "");
    EXPECT_EQ(Text(Ok("rstrip", {Str("x   ")})), "x");
    EXPECT_EQ(Fails("strip", {SCObject(1)}), "parameter 1 has an invalid type 'integer' ; expected: 'string'");
}

// Each character of the second argument is a separator by itself, and a run of them counts as one
// break. So ",a,,b," gives two pieces and ",,," gives none.
TEST_F(StringLibTest, SplitDropsEmptyPieces) {
    struct Case {
        const char* text;
        const char* separators;
        const char* pieces;
    } cases[] = {
        {",a,,b,", ",", "a|b (2)"}, {"a,,b,", ",", "a|b (2)"}, {"a,b;c", ",;", "a|b|c (3)"},
        {",,,", ",", " (0)"},       {"", ",", " (0)"},         {"one two  three", " ", "one|two|three (3)"},
    };
    for (const Case& c : cases) EXPECT_EQ(Join(Ok("split", {Str(c.text), Str(c.separators)})), c.pieces) << c.text;
    // The explicit length of 7 puts a zero byte inside the text. Splitting stops there, so "c,d"
    // does not appear.
    EXPECT_EQ(Join(Ok("split", {SCObject(SCString::Create(ss(), "a,b\0c,d", 7)), Str(",")})), "a|b (2)");
    EXPECT_EQ(Fails("split", {Str("x"), Str("")}), "empty separators string");
}

// strtok keeps its position in hidden state. If split used it too, the later calls with nullptr
// would continue in split's text and miss "two" and "three".
TEST_F(StringLibTest, SplitLeavesTheCallersTokeniserAlone) {
    char outer[] = "one two three";
    char* token = std::strtok(outer, " ");
    ASSERT_STREQ(token, "one");
    EXPECT_EQ(Join(Ok("split", {Str("x;y"), Str(";")})), "x|y (2)");
    EXPECT_STREQ(std::strtok(nullptr, " "), "two");
    EXPECT_STREQ(std::strtok(nullptr, " "), "three");
}

}  // namespace
