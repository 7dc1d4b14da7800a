// SCLexer: turns a script source, one character at a time, into the tokens of the script compiler.
#pragma once

// The compiler owns one lexer per compilation and calls Lex() for each token; the token's value (identifier
// or string text, integer, float) is read from the lexer right after. Characters are single bytes: a read
// function returns a code 1..255 (or the same byte as a signed char), 0 at the end of the input.
//
// Errors: the first lexical error calls the error function with the message. The error function must NOT
// return: it leaves by a non-local return to the compiler's entry (which then reports the current line and
// column), abandoning the lexer mid-token. Nothing the lexer has on the stack needs unwinding. A returning
// error function is a broken contract and aborts.
//
// One thread at a time, like the VM it compiles for.

#include <cstddef>
#include <cstdint>

#include "script/vm/SCObject.h"

class SCSharedState;

// Returns the next character of the source: 1..255 (or -128..-1 for the same bytes as signed chars), 0 at the
// end of the input; any other value is not a character and is reported as "Invalid character".
typedef int32_t (*SCLEXREADFUNC)(void* user);

// Reports a lexical error; never returns (see above).
typedef void (*SCLexErrorFunc)(void* target, const char* message);

// A read function returns this for input that holds no character, such as a malformed UTF-8 sequence.
inline constexpr int32_t SCLEX_INVALID_CHARACTER = 0x110000;

// Token codes. Single-character tokens are their character code; 0 is the end of the input, 10 marks a
// newline in the current/previous token fields. 269, 282, 288 and 309 are never produced.
enum SCToken : int32_t {
    TK_IDENTIFIER = 258,
    TK_STRING_LITERAL = 259,
    TK_INTEGER = 260,  // also a character constant
    TK_FLOAT = 261,
    TK_DELEGATE = 262,
    TK_DELETE = 263,
    TK_EQ = 264,  // ==
    TK_NE = 265,  // !=
    TK_LE = 266,  // <=
    TK_GE = 267,  // >=
    TK_SWITCH = 268,
    TK_AND = 270,  // &&
    TK_OR = 271,   // ||
    TK_IF = 272,
    TK_ELSE = 273,
    TK_WHILE = 274,
    TK_BREAK = 275,
    TK_FOR = 276,
    TK_DO = 277,
    TK_NULL = 278,
    TK_FOREACH = 279,
    TK_IN = 280,
    TK_NEWSLOT = 281,  // <-
    TK_LOCAL = 283,
    TK_CLONE = 284,
    TK_FUNCTION = 285,
    TK_RETURN = 286,
    TK_TYPEOF = 287,
    TK_PLUSEQ = 289,   // +=
    TK_MINUSEQ = 290,  // -=
    TK_CONTINUE = 291,
    TK_YIELD = 292,
    TK_TRY = 293,
    TK_CATCH = 294,
    TK_THROW = 295,
    TK_SHIFTL = 296,  // <<
    TK_SHIFTR = 297,  // >>
    TK_RESUME = 298,
    TK_DOUBLE_COLON = 299,  // ::
    TK_CASE = 300,
    TK_DEFAULT = 301,
    TK_THIS = 302,
    TK_PLUSPLUS = 303,    // ++
    TK_MINUSMINUS = 304,  // --
    TK_PARENT = 305,
    TK_USHIFTR = 306,  // >>>
    TK_CLASS = 307,
    TK_EXTENDS = 308,
    TK_CONSTRUCTOR = 310,
    TK_INSTANCEOF = 311,
    TK_VARPARAMS = 312,  // ...
    TK_VARGC = 313,
    TK_VARGV = 314,
    TK_TRUE = 315,
    TK_FALSE = 316,
    TK_MULEQ = 317,       // *=
    TK_DIVEQ = 318,       // /=
    TK_MODEQ = 319,       // %=
    TK_ATTR_OPEN = 320,   // </
    TK_ATTR_CLOSE = 321,  // />
    TK_STATIC = 322,
    TK_ENUM = 323,
    TK_CONST = 324,
};

class SCLexer {
public:
    // Nothing is read yet: the first character is read by the first Lex(), so that every error, even one in
    // the first character, arises inside Lex() where the compiler's exit point is already set.
    SCLexer(SCSharedState* sharedState, SCLEXREADFUNC read, void* user, SCLexErrorFunc error, void* errorTarget);
    ~SCLexer();
    SCLexer(const SCLexer&) = delete;
    SCLexer& operator=(const SCLexer&) = delete;

    // Skips blanks and comments and returns the next token code, 0 at the end of the input.
    int32_t Lex();

    // The keyword's text for a keyword token code ("while" for TK_WHILE), else null.
    const char* Tok2Str(int32_t token) const;

    int32_t CurToken() const { return m_curToken; }            // last token returned; 10 after a newline
    int32_t PrevToken() const { return m_prevToken; }          // the one before; -1 at the start, 10 after a newline
    int32_t CurrentLine() const { return m_currentLine; }      // from 1
    int32_t LastTokenLine() const { return m_lastTokenLine; }  // line where the last Lex() began
    int32_t CurrentColumn() const { return m_currentColumn; }  // column of the look-ahead character, from 1

    // Text of the last identifier, `constructor` or string literal; valid until the next Lex().
    const char* StringValue() const { return m_stringValue; }
    // Length of the last string literal's text, counting zero bytes made by escapes ("a\0b" is 3).
    size_t StringLength() const { return m_scratchSize ? m_scratchSize - 1 : 0; }
    int32_t IntValue() const { return m_intValue; }  // integer literal or character constant
    float FloatValue() const { return m_floatValue; }

private:
    void Next();
    [[noreturn]] void Error(const char* message);
    int32_t SetToken(int32_t token);
    void SkipBlockComment();
    int32_t ReadId();
    int32_t ReadNumber();
    int32_t ReadString(uint8_t delimiter, bool verbatim);
    void ClearScratch() { m_scratchSize = 0; }
    void Append(uint8_t c);
    void GrowScratch();
    int32_t KeywordToken(const char* text, size_t length) const;

    int32_t m_curToken = 0;
    SCObject m_keywords;  // keyword text (interned) -> token code
    int32_t m_prevToken = -1;
    int32_t m_currentLine = 1;
    int32_t m_lastTokenLine = 1;
    int32_t m_currentColumn = 0;
    const char* m_stringValue = nullptr;
    int32_t m_intValue = 0;
    float m_floatValue = 0.0f;
    SCLEXREADFUNC m_read;
    void* m_user;
    uint8_t m_char = 0;  // look-ahead character; 0 is the end of the input
    bool m_started = false;
    SCSharedState* m_sharedState;
    char* m_scratch = nullptr;  // the current token's text
    size_t m_scratchSize = 0;
    size_t m_scratchCapacity = 0;
    SCLexErrorFunc m_error;
    void* m_errorTarget;
};
