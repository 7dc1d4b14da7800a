// Tests of the script lexer: token sequences, literal values, line tracking and every lexical error.
#include "script/vm/SCLexer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/vm/SCSharedState.h"
#include "script/vm/SCUtf8Source.h"

namespace SCLexerTestLocal {

// The lexer interns its keywords: one shared state serves every lexer of this file.
SCSharedState* KeywordState() {
    static SCSharedState* ss = [] {
        auto* s = new SCSharedState();
        s->Init();
        return s;
    }();
    return ss;
}

// Feeds a byte string to the lexer, bytes as unsigned codes; embedded zero bytes end the input as they should.
struct ByteSource {
    std::string text;
    size_t pos = 0;
    static int32_t Read(void* user) {
        auto* s = static_cast<ByteSource*>(user);
        return s->pos < s->text.size() ? static_cast<uint8_t>(s->text[s->pos++]) : 0;
    }
};

// Feeds raw character codes, for codes no byte can carry.
struct CodeSource {
    std::vector<int32_t> codes;
    size_t pos = 0;
    static int32_t Read(void* user) {
        auto* s = static_cast<CodeSource*>(user);
        return s->pos < s->codes.size() ? s->codes[s->pos++] : 0;
    }
};

// Bytes through the UTF-8 decoding source.
struct Utf8Bytes {
    std::string text;
    size_t pos = 0;
    static bool ReadByte(void* user, uint8_t* byte) {
        auto* s = static_cast<Utf8Bytes*>(user);
        if (s->pos >= s->text.size()) return false;
        *byte = static_cast<uint8_t>(s->text[s->pos++]);
        return true;
    }
};

// How a token reads in the tables: "id:x", "str:text", "int:15", "float:1.5", "kw:while" or the operator text.
std::string Describe(const SCLexer& lexer, int32_t token) {
    struct Named {
        int32_t token;
        const char* text;
    };
    static constexpr Named kOperators[] = {
        {TK_EQ, "=="},         {TK_NE, "!="},         {TK_LE, "<="},         {TK_GE, ">="},
        {TK_AND, "&&"},        {TK_OR, "||"},         {TK_NEWSLOT, "<-"},    {TK_PLUSEQ, "+="},
        {TK_MINUSEQ, "-="},    {TK_MULEQ, "*="},      {TK_DIVEQ, "/="},      {TK_MODEQ, "%="},
        {TK_SHIFTL, "<<"},     {TK_SHIFTR, ">>"},     {TK_USHIFTR, ">>>"},   {TK_DOUBLE_COLON, "::"},
        {TK_PLUSPLUS, "++"},   {TK_MINUSMINUS, "--"}, {TK_VARPARAMS, "..."}, {TK_ATTR_OPEN, "</"},
        {TK_ATTR_CLOSE, "/>"},
    };
    switch (token) {
        case TK_IDENTIFIER:
            return "id:" + std::string(lexer.StringValue());
        case TK_CONSTRUCTOR:
            return "ctor:" + std::string(lexer.StringValue());
        case TK_STRING_LITERAL:
            return "str:" + std::string(lexer.StringValue(), lexer.StringLength());
        case TK_INTEGER:
            return "int:" + std::to_string(lexer.IntValue());
        case TK_FLOAT: {
            char text[32];
            std::snprintf(text, sizeof text, "float:%g", lexer.FloatValue());
            return text;
        }
    }
    for (const Named& op : kOperators)
        if (op.token == token) return op.text;
    if (const char* keyword = lexer.Tok2Str(token)) return std::string("kw:") + keyword;
    if (token < 256) return std::string(1, static_cast<char>(token));
    return "?" + std::to_string(token);
}

// One lexer run until the end of the input or the first error. The error function longjmps back into Run,
// as the compiler's does; everything the run changes lives on the heap so that it survives the jump.
struct LexRun {
    std::vector<std::string> tokens;
    std::string error;  // empty when the input ended normally
    int32_t line = 0;
    int32_t column = 0;
};

struct Harness {
    std::jmp_buf jump;
    const char* message = nullptr;
    LexRun run;
    std::unique_ptr<SCLexer> lexer;

    static void OnError(void* target, const char* message) {
        auto* h = static_cast<Harness*>(target);
        h->message = message;
        std::longjmp(h->jump, 1);
    }

    Harness(SCLEXREADFUNC read, void* user)
        : lexer(std::make_unique<SCLexer>(KeywordState(), read, user, OnError, this)) {}

    void LexToEnd() {
        while (int32_t token = lexer->Lex()) run.tokens.push_back(Describe(*lexer, token));
    }
};

LexRun LexWith(SCLEXREADFUNC read, void* user) {
    auto h = std::make_unique<Harness>(read, user);
    if (setjmp(h->jump) == 0) {
        h->LexToEnd();
    } else {
        h->run.error = h->message;
    }
    h->run.line = h->lexer->CurrentLine();
    h->run.column = h->lexer->CurrentColumn();
    return h->run;
}

LexRun LexBytes(std::string_view source) {
    ByteSource s{std::string(source)};
    return LexWith(&ByteSource::Read, &s);
}

LexRun LexUtf8(std::string_view source) {
    Utf8Bytes bytes{std::string(source)};
    SCUtf8Source s(&Utf8Bytes::ReadByte, &bytes);
    return LexWith(&SCUtf8Source::Read, &s);
}

using Tokens = std::vector<std::string>;

struct TokenCase {
    const char* source;
    Tokens expected;
};

// Sources are std::string so that cases may hold zero bytes.
struct ByteTokenCase {
    std::string source;
    Tokens expected;
};

TEST(SCLexer, SourcesLexToTheirTokens) {
    const ByteTokenCase cases[] = {
        // Operators, and where one ends and the next begins.
        {"a<-b", {"id:a", "<-", "id:b"}},
        {"a< -b", {"id:a", "<", "-", "id:b"}},
        {"x>>>=1", {"id:x", ">>>", "=", "int:1"}},
        {"a>>b>c>=d", {"id:a", ">>", "id:b", ">", "id:c", ">=", "id:d"}},
        {"a</b", {"id:a", "</", "id:b"}},
        {"b/>c", {"id:b", "/>", "id:c"}},
        {"a/b/=c", {"id:a", "/", "id:b", "/=", "id:c"}},
        {"::a:b", {"::", "id:a", ":", "id:b"}},
        {"f(...).x", {"id:f", "(", "...", ")", ".", "id:x"}},
        {"== != <= >= && || << += -= *= %= ++ --",
         {"==", "!=", "<=", ">=", "&&", "||", "<<", "+=", "-=", "*=", "%=", "++", "--"}},
        {"= < > ! & | * % - + / ^ ~ ? ; , { } ( ) [ ]", {"=", "<", ">", "!", "&", "|", "*", "%", "-", "+", "/",
                                                         "^", "~", "?", ";", ",", "{", "}", "(", ")", "[", "]"}},
        {"a+++b", {"id:a", "++", "+", "id:b"}},
        // Characters the lexer passes on for the compiler to reject.
        {"$ # ` \\", {"$", "#", "`", "\\"}},
        {"a\xE9", {"id:a", "\xE9"}},
        // Identifiers and keywords.
        {"_a1 B_2 While whiles _if in2", {"id:_a1", "id:B_2", "id:While", "id:whiles", "id:_if", "id:in2"}},
        {"constructor", {"ctor:constructor"}},
        {"while(x)break", {"kw:while", "(", "id:x", ")", "kw:break"}},
        // Integers: decimal, octal, hexadecimal, and 32-bit wrap-around.
        {"0 7 017 00 0x 0x1F 0Xa 0xFFFFFFFF 0x80000000",
         {"int:0", "int:7", "int:15", "int:0", "int:0", "int:31", "int:10", "int:-1", "int:-2147483648"}},
        {"2147483647 2147483648 4294967297", {"int:2147483647", "int:-2147483648", "int:1"}},
        {"12abc 0x1g", {"int:12", "id:abc", "int:1", "id:g"}},
        {"-5", {"-", "int:5"}},
        // Floats need a '.'; the exponent only follows one.
        {"1.5 0.25 3. 1.5e+3 1.0e5 2.5E-1",
         {"float:1.5", "float:0.25", "float:3", "float:1500", "float:100000", "float:0.25"}},
        {"1.2.3", {"float:1.2"}},
        {"1.5e3e4", {"float:1500"}},
        // Strings and their escapes.
        {R"("it's" "")", {"str:it's", "str:"}},
        {R"("\t\a\b\n\r\v\f\\\"\'")", {"str:\t\a\b\n\r\v\f\\\"'"}},
        {R"("a\0b")", {std::string("str:a\0b", 7)}},
        {R"("\x41\x4142\x12345\xa")", {"str:AB45\n"}},
        {R"(@"a""b" @"c:\dir" @"" @"""")", {"str:a\"b", "str:c:\\dir", "str:", "str:\""}},
        {"@\"two\nlines\"", {"str:two\nlines"}},
        // Character constants: one byte, read as signed.
        {R"('a' '\xff' '\'' '\0' '"')", {"int:97", "int:-1", "int:39", "int:0", "int:34"}},
        {"'\xFF'", {"int:-1"}},
        // Blanks and comments.
        {"\ta\r\n b", {"id:a", "id:b"}},
        {"a // c */ x\nb", {"id:a", "id:b"}},
        {"a /* x\n y */ b", {"id:a", "id:b"}},
        {"/*/ */a /**/b /***/c", {"id:a", "id:b", "id:c"}},
        {"a//", {"id:a"}},
        {"# no hash comments", {"#", "id:no", "id:hash", "id:comments"}},
        // A zero byte ends the input.
        {std::string("a\0b", 3), {"id:a"}},
        {"", {}},
    };
    for (const ByteTokenCase& c : cases) {
        LexRun run = LexBytes(c.source);
        EXPECT_EQ(run.error, "") << "source: " << c.source;
        EXPECT_EQ(run.tokens, c.expected) << "source: " << c.source;
    }
}

TEST(SCLexer, KeywordsHaveTheirCodesAndTextsBack) {
    struct {
        const char* text;
        int32_t token;
    } const keywords[] = {
        {"while", TK_WHILE},
        {"do", TK_DO},
        {"if", TK_IF},
        {"else", TK_ELSE},
        {"break", TK_BREAK},
        {"continue", TK_CONTINUE},
        {"return", TK_RETURN},
        {"null", TK_NULL},
        {"function", TK_FUNCTION},
        {"local", TK_LOCAL},
        {"for", TK_FOR},
        {"foreach", TK_FOREACH},
        {"in", TK_IN},
        {"typeof", TK_TYPEOF},
        {"delegate", TK_DELEGATE},
        {"delete", TK_DELETE},
        {"try", TK_TRY},
        {"catch", TK_CATCH},
        {"throw", TK_THROW},
        {"clone", TK_CLONE},
        {"yield", TK_YIELD},
        {"resume", TK_RESUME},
        {"switch", TK_SWITCH},
        {"case", TK_CASE},
        {"default", TK_DEFAULT},
        {"this", TK_THIS},
        {"parent", TK_PARENT},
        {"class", TK_CLASS},
        {"extends", TK_EXTENDS},
        {"constructor", TK_CONSTRUCTOR},
        {"instanceof", TK_INSTANCEOF},
        {"vargc", TK_VARGC},
        {"vargv", TK_VARGV},
        {"true", TK_TRUE},
        {"false", TK_FALSE},
        {"static", TK_STATIC},
        {"enum", TK_ENUM},
        {"const", TK_CONST},
    };
    for (const auto& k : keywords) {
        ByteSource source{k.text};
        SCLexer lexer(
            KeywordState(), &ByteSource::Read, &source, [](void*, const char*) { std::abort(); }, nullptr);
        EXPECT_EQ(lexer.Lex(), k.token) << k.text;
        EXPECT_STREQ(lexer.Tok2Str(k.token), k.text);
        EXPECT_EQ(lexer.Lex(), 0);
    }
    SCLexer lexer(
        KeywordState(), &ByteSource::Read, nullptr, [](void*, const char*) { std::abort(); }, nullptr);
    EXPECT_EQ(lexer.Tok2Str(TK_IDENTIFIER), nullptr);
    EXPECT_EQ(lexer.Tok2Str(TK_EQ), nullptr);
    EXPECT_EQ(lexer.Tok2Str('+'), nullptr);
}

// Lexes the first token of a source whose lexing must not fail.
struct FirstToken {
    ByteSource source;
    SCLexer lexer;
    int32_t token;
    explicit FirstToken(const char* text)
        : source{text},
          lexer(
              KeywordState(), &ByteSource::Read, &source, [](void*, const char*) { std::abort(); }, nullptr),
          token(lexer.Lex()) {}
};

TEST(SCLexer, NumbersKeepExactValues) {
    // The table above compares printed forms; these pin stored values bit for bit.
    FirstToken tenth("0.1");
    EXPECT_EQ(tenth.token, TK_FLOAT);
    EXPECT_EQ(tenth.lexer.FloatValue(), 0.1f);
    EXPECT_EQ(FirstToken("16777217.0").lexer.FloatValue(), 16777216.0f);
    FirstToken huge("1.0e999");
    EXPECT_EQ(huge.token, TK_FLOAT);
    EXPECT_TRUE(std::isinf(huge.lexer.FloatValue()));
    FirstToken largest("0x7fffffff");
    EXPECT_EQ(largest.token, TK_INTEGER);
    EXPECT_EQ(largest.lexer.IntValue(), 2147483647);
}

TEST(SCLexer, NewlinesShowAsThePreviousToken) {
    ByteSource source{"a\n\n b c\n"};
    SCLexer lexer(
        KeywordState(), &ByteSource::Read, &source, [](void*, const char*) { std::abort(); }, nullptr);
    EXPECT_EQ(lexer.PrevToken(), -1);

    EXPECT_EQ(lexer.Lex(), TK_IDENTIFIER);
    EXPECT_EQ(lexer.PrevToken(), 0);
    EXPECT_EQ(lexer.LastTokenLine(), 1);

    EXPECT_EQ(lexer.Lex(), TK_IDENTIFIER);  // b, after two newlines
    EXPECT_EQ(lexer.PrevToken(), '\n');
    EXPECT_EQ(lexer.LastTokenLine(), 1);  // the line where this Lex began
    EXPECT_EQ(lexer.CurrentLine(), 3);
    EXPECT_EQ(lexer.CurrentColumn(), 3);  // the blank after b

    EXPECT_EQ(lexer.Lex(), TK_IDENTIFIER);  // c, on the same line
    EXPECT_EQ(lexer.PrevToken(), TK_IDENTIFIER);
    EXPECT_EQ(lexer.LastTokenLine(), 3);

    EXPECT_EQ(lexer.Lex(), 0);  // the trailing newline is seen, the end of input is not a token
    EXPECT_EQ(lexer.CurToken(), '\n');
    EXPECT_EQ(lexer.PrevToken(), TK_IDENTIFIER);
    EXPECT_EQ(lexer.CurrentLine(), 4);
    EXPECT_EQ(lexer.Lex(), 0);
}

TEST(SCLexer, LongTokensGrowTheScratchBuffer) {
    std::string name(1000, 'n');
    std::string text(5000, 't');
    LexRun run = LexBytes(name + " \"" + text + "\" " + name + "x");
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.tokens, (Tokens{"id:" + name, "str:" + text, "id:" + name + "x"}));
}

TEST(SCLexer, ReadsNothingBeforeTheFirstLex) {
    // An error in the very first character must reach the error function from Lex, never from the
    // constructor, which runs before the compiler has set its exit point.
    CodeSource source{{0x100}};
    int errors = 0;
    SCLexer lexer(
        KeywordState(), &CodeSource::Read, &source, [](void* n, const char*) { ++*static_cast<int*>(n); }, &errors);
    EXPECT_EQ(source.pos, 0u);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(lexer.CurrentColumn(), 0);
}

struct ErrorCase {
    std::string source;
    const char* message;
    int32_t line;
    int32_t column;  // of the character the lexer stopped on; one past the last character at the end of input
};

TEST(SCLexer, LexicalErrorsReportTheirMessageAndPosition) {
    const ErrorCase cases[] = {
        {"a /* x\n y", "missing \"*/\" in comment", 2, 10},
        {"/*/", "missing \"*/\" in comment", 1, 4},
        {"@x", "string expected", 1, 2},
        {"\"", "error parsing the string", 1, 2},
        {"@\"", "error parsing the string", 1, 3},
        {"'", "error parsing the string", 1, 2},
        {"a..b", "invalid token '..'", 1, 4},
        {"a \x01", "unexpected character(control)", 1, 3},
        {"x\x7F", "unexpected character(control)", 1, 2},
        {"\"abc", "unfinished string", 1, 5},
        {"@\"a\nb", "unfinished string", 2, 6},
        {"\"ab\ncd\"", "newline in a constant", 1, 4},
        {"\"\\xg\"", "hexadecimal number expected", 1, 4},
        {"\"\\q\"", "unrecognised escaper char", 1, 3},
        {"\"a\\\n\"", "unrecognised escaper char", 1, 4},
        {"''", "empty constant", 1, 3},
        {"'ab'", "constant too long", 1, 5},
        {"'\\x41422'", "constant too long", 1, 10},
        {"08", "invalid octal number", 1, 2},
        {"0178", "invalid octal number", 1, 4},
        {"0x123456789", "too many digits for an Hex number", 1, 12},
        {"0x000000001", "too many digits for an Hex number", 1, 12},
        {"1e5", "invalid numeric format", 1, 2},
        {"1.5e", "exponent expected", 1, 5},
        {"1.5e+x", "exponent expected", 1, 6},
        // Lines count across tokens, comments and verbatim strings; columns restart after a newline token.
        {"a\nb\n  \x01", "unexpected character(control)", 3, 3},
        {"/*\n*/ @\"a\nb\" \x02", "unexpected character(control)", 3, 14},
    };
    for (const ErrorCase& c : cases) {
        LexRun run = LexBytes(c.source);
        EXPECT_EQ(run.error, c.message) << "source: " << c.source;
        EXPECT_EQ(run.line, c.line) << "source: " << c.source;
        EXPECT_EQ(run.column, c.column) << "source: " << c.source;
    }
}

TEST(SCLexer, CodesThatAreNoCharacterAreInvalid) {
    const struct {
        std::vector<int32_t> codes;
        int32_t column;
    } cases[] = {
        {{0x100}, 1},
        {{'a', ' ', 0x20AC}, 3},
        {{'"', 'a', SCLEX_INVALID_CHARACTER}, 3},
        {{'a', -129}, 2},
    };
    for (const auto& c : cases) {
        CodeSource source{c.codes};
        LexRun run = LexWith(&CodeSource::Read, &source);
        EXPECT_EQ(run.error, "Invalid character");
        EXPECT_EQ(run.line, 1);
        EXPECT_EQ(run.column, c.column);
    }
    // Bytes delivered as signed chars are ordinary characters.
    CodeSource source{{'\'', -1, '\''}};
    LexRun run = LexWith(&CodeSource::Read, &source);
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.tokens, (Tokens{"int:-1"}));
}

TEST(SCLexer, Utf8SourcesDecodeOrReportInvalidCharacters) {
    // Characters up to 255 arrive as one byte each; valid characters above are rejected by the lexer like any
    // other code above 255; malformed sequences are rejected instead of ending the source.
    const TokenCase valid[] = {
        {"x = '\xC3\xBF'", {"id:x", "=", "int:-1"}},
        {"\"\xC3\xA9t\xC3\xA9\"", {"str:\xE9t\xE9"}},
        {"a\xC2\xA0", {"id:a", "\xA0"}},
    };
    for (const TokenCase& c : valid) {
        LexRun run = LexUtf8(c.source);
        EXPECT_EQ(run.error, "") << c.source;
        EXPECT_EQ(run.tokens, c.expected) << c.source;
    }
    const struct {
        const char* source;
        int32_t column;
    } invalid[] = {
        {"a\x80z", 2},             // stray continuation byte
        {"\"ab\xC3\"", 4},         // lead byte followed by a non-continuation
        {"ab\xC3", 3},             // sequence cut short by the end of the input
        {"a\xC0\xAF", 2},          // overlong '/'
        {"a\xC0\x80z", 2},         // overlong zero must not end the input
        {"a\xE0\x80\x80", 2},      // overlong three-byte form
        {"a\xED\xA0\x80", 2},      // surrogate
        {"a\xF5\x80\x80\x80", 2},  // beyond the last code point
        {"a\xFF", 2},              // never a UTF-8 byte
        {"\"\xE2\x82\xAC\"", 2},   // a valid character above 255
    };
    for (const auto& c : invalid) {
        LexRun run = LexUtf8(c.source);
        EXPECT_EQ(run.error, "Invalid character") << c.source;
        EXPECT_EQ(run.column, c.column) << c.source;
    }
    LexRun run = LexUtf8(std::string("a\0\x80", 3));
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.tokens, (Tokens{"id:a"}));
}

}  // namespace SCLexerTestLocal
