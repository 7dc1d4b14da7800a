// The script class regexp: construction, search, match, capture, group counts and misuse.
#include "ScriptLibFixture.h"
#include "script/vm/SCArray.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCStringLib.h"

namespace {

// Drives the regexp class as a script would: the constructor compiles a pattern, and methods
// called on the instance return spans, booleans or null. SetUp registers the string library, which
// brings the class with it. Regexp builds an instance, and Span and Groups turn results into short
// texts such as "1-4", where the end offset is exclusive. The last test calls methods with a
// foreign this value.
class RegexpClassTest : public ScriptLibTest {
protected:
    void SetUp() override {
        ScriptLibTest::SetUp();
        v->Push(v->m_RootTable);
        scstd_register_stringlib(v);
        v->Pop();
    }
    SCObject Regexp(const char* pattern) { return Ok("regexp", {Str(pattern)}); }
    // The group spans of a capture as "b-e b-e ...".
    std::string Groups(const SCObject& a) {
        // A failed capture returns null, which must be told apart from an array before it is read.
        if (a.m_Type != SCTYPE_ARRAY) return "<null>";
        std::string s;
        for (uint32_t i = 0; i < a.Array()->Size(); ++i) {
            SCObject t;
            a.Array()->Get(int32_t(i), t);
            s += (i ? " " : "") + Span(t);
        }
        return s;
    }
};

TEST_F(RegexpClassTest, SearchReportsOffsetsFromTheWholeString) {
    SCObject re = Regexp("b+");
    EXPECT_EQ(Span(OkMethod(re, "search", {Str("abbbc")})), "1-4");
    // The search starts at offset 2, yet the span still counts from the start of the text: 2-4,
    // not 0-2.
    EXPECT_EQ(Span(OkMethod(re, "search", {Str("abbbc"), SCObject(2)})), "2-4");
    EXPECT_TRUE(OkMethod(re, "search", {Str("xyz")}).IsNull());
    // A start offset at or past the end, or before the start, finds nothing.
    EXPECT_TRUE(OkMethod(re, "search", {Str("abbbc"), SCObject(5)}).IsNull());
    EXPECT_TRUE(OkMethod(re, "search", {Str("abbbc"), SCObject(1000)}).IsNull());
    EXPECT_TRUE(OkMethod(re, "search", {Str("abbbc"), SCObject(-3)}).IsNull());
    EXPECT_TRUE(OkMethod(re, "capture", {Str("abbbc"), SCObject(99)}).IsNull());
    // An empty text never matches, even a pattern that matches nothing.
    EXPECT_TRUE(OkMethod(Regexp("x*"), "search", {Str("")}).IsNull());
}

TEST_F(RegexpClassTest, MatchIsWholeText) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    } cases[] = {
        {"a|b", "a", true},     {"a|b", "b", true},      {"a|b", "c", false},   {"x{2}", "xx", true},
        {"x{2}", "xxx", false}, {"x{2,}", "xxxx", true}, {"a*a", "aaa", false}, {"a*ab", "aab", true},
    };
    for (const Case& c : cases) {
        SCObject r = OkMethod(Regexp(c.pattern), "match", {Str(c.text)});
        ASSERT_EQ(r.m_Type, uint32_t(SCTYPE_BOOL)) << c.pattern;
        EXPECT_EQ(r.Bool(), c.matches) << c.pattern << " on " << c.text;
    }
    // The repetition stops as soon as the rest of the pattern can match, so a* takes one a and the
    // final a the second. The match ends at 2, which is why the same pattern fails on the whole of
    // "aaa" above.
    EXPECT_EQ(Span(OkMethod(Regexp("a*a"), "search", {Str("aaa")})), "0-2");
    // The anchor holds only at the start of the text, so the a at offset 1 is not found and the
    // result is null.
    EXPECT_EQ(Span(OkMethod(Regexp("^a"), "search", {Str("ba")})), "<not a table>");
    EXPECT_EQ(Span(OkMethod(Regexp("a$"), "search", {Str("aba")})), "2-3");
}

TEST_F(RegexpClassTest, CaptureAndGroupCounts) {
    // Entry 0 is the whole match and the groups follow. Group 1 took no part and keeps its place
    // as 0-0, so group numbers stay stable.
    EXPECT_EQ(Groups(OkMethod(Regexp("(a)|(b)"), "capture", {Str("b")})), "0-1 0-0 0-1");
    EXPECT_EQ(Groups(OkMethod(Regexp("(\\d+)-(\\d+)"), "capture", {Str("x 12-345"), SCObject(1)})), "2-8 2-4 5-8");
    EXPECT_TRUE(OkMethod(Regexp("(z)"), "capture", {Str("abc")}).IsNull());
    // The whole match counts as one, so two groups give 3; a (?:...) group adds nothing.
    EXPECT_EQ(Int(OkMethod(Regexp("(a)(b)"), "subexpcount", {})), 3);
    EXPECT_EQ(Int(OkMethod(Regexp("(?:a)(b)"), "subexpcount", {})), 2);
    SCObject type;
    v->TypeOf(Regexp("a"), type);
    EXPECT_EQ(Text(type), "regexp");
}

TEST_F(RegexpClassTest, CompileErrorsFailTheConstructor) {
    struct Case {
        const char* pattern;
        const char* error;
    } cases[] = {
        {"", "letter expected"},        {"a|", "letter expected"},
        {"x{,2}", "number expected"},   {"x{2", ", or } expected"},
        {"x{2,3", "expected paren"},    {"[]", "empty class"},
        {"[z-a]", "invalid range"},     {"[\\d-z]", "cannot use character classes in ranges"},
        {"a)", "unexpected character"}, {"()", "expected paren"},
    };
    for (const Case& c : cases) EXPECT_EQ(Fails("regexp", {Str(c.pattern)}), c.error) << c.pattern;
}

TEST_F(RegexpClassTest, MethodsRefuseOtherThisValues) {
    SCObject re = Regexp("a");
    SCObject search;
    // Taking the method out as a value lets the calls below choose their own this.
    ASSERT_TRUE(v->Get(re, Str("search"), search, false, false));
    SCObject out;
    // An instance of an unrelated class that carries a user pointer of its own.
    SCObject other(SCClass::Create(ss(), nullptr));
    SCObject inst(other.Class()->CreateInstance());
    int dummy = 0;
    // A check for a non-null user pointer alone would accept this instance and read dummy as a
    // compiled expression, so the method has to check the class too.
    inst.Instance()->m_pUserPointer = &dummy;
    EXPECT_FALSE(CallWith(search, inst, {Str("a")}, out));
    EXPECT_EQ(LastError(), "the object is not a class instance");
    // The constructor called directly on a non-instance.
    SCObject ctor;
    ASSERT_TRUE(v->Get(Global("regexp"), Str("constructor"), ctor, false, false));
    EXPECT_FALSE(CallWith(ctor, v->m_RootTable, {Str("a")}, out));
    EXPECT_EQ(LastError(), "the object is not a class instance");
    // Running the constructor again on a live instance replaces its expression.
    EXPECT_TRUE(CallWith(ctor, re, {Str("b")}, out)) << LastError();
    // The old pattern "a" would have given 0-1.
    EXPECT_EQ(Span(OkMethod(re, "search", {Str("ab")})), "1-2");
}

}  // namespace
