// SCLexer: the script lexer - tokens, keywords, numbers, strings and character constants.
#include "script/vm/SCLexer.h"

#include <locale.h>

#include <cassert>
#include <cstdlib>
#include <iterator>

#include "script/vm/SCSharedState.h"
#include "script/vm/SCString.h"
#include "script/vm/SCTable.h"
#include "script/vm/ScriptMemory.h"

namespace {

// The keywords in the order the keyword table is filled.
struct Keyword {
    const char* text;
    int32_t token;
};
constexpr Keyword kKeywords[] = {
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
// Catches an entry dropped from or added to the table by accident; a deliberate change must update
// the count as well.
static_assert(std::size(kKeywords) == 38);

// Character classes of the "C" locale, whatever locale the process runs in: bytes of 128 and above are
// neither letters, digits nor control characters.
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsOctalDigit(uint8_t c) { return c >= '0' && c <= '7'; }
// Must accept exactly the characters HexValue can convert, since HexValue does no checking of its
// own.
bool IsHexDigit(uint8_t c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsAlpha(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Digits are allowed here because Lex has already tested the first character, so an identifier
// cannot start with one.
bool IsIdChar(uint8_t c) { return IsAlpha(c) || IsDigit(c) || c == '_'; }
bool IsControl(uint8_t c) { return c < 32 || c == 127; }
bool IsExponent(uint8_t c) { return c == 'e' || c == 'E'; }

// Expects a character that passed IsHexDigit; anything else falls through to the upper-case
// formula. 'F' gives 70 - 65 + 10 = 15.
uint32_t HexValue(uint8_t c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Float literals are parsed in the "C" locale, so a locale with a decimal comma cannot change them.
double ParseDouble(const char* text) {
    // Created on the first call and kept for the life of the process, so later float literals
    // reuse it.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    return strtod_l(text, nullptr, cLocale);
}

}  // namespace

SCLexer::SCLexer(SCSharedState* sharedState, SCLEXREADFUNC read, void* user, SCLexErrorFunc error, void* errorTarget)
    : m_read(read), m_user(user), m_sharedState(sharedState), m_error(error), m_errorTarget(errorTarget) {
    assert(sharedState && "the lexer interns its keywords through a shared state");
    assert(read && "the lexer needs a character source");
    assert(error && "the lexer needs an error function");
    m_keywords = SCTable::Create(sharedState, 26);
    // The keys are made through the same shared state that KeywordToken uses, so a word read from
    // the source finds its keyword entry.
    for (const Keyword& k : kKeywords)
        m_keywords.Table()->NewSlot(SCObject(SCString::Create(sharedState, k.text)), SCObject(k.token));
}

SCLexer::~SCLexer() {
    // The free takes the block's size, so m_scratchCapacity must always match the current
    // allocation.
    if (m_scratch) ScriptMemFree(m_scratch, m_scratchCapacity);
}

// Length excludes the terminator. A word missing from the table is an ordinary identifier, and the
// match is case-sensitive, so "While" is not a keyword.
int32_t SCLexer::KeywordToken(const char* text, size_t length) const {
    SCObject name(SCString::Create(m_sharedState, text, int32_t(length)));
    SCObject token;
    return m_keywords.Table()->Get(name, token) ? token.Integer() : TK_IDENTIFIER;
}

// Searches the whole table by value, because it is keyed by text. Operators, literals and
// TK_IDENTIFIER have no entry and give null.
const char* SCLexer::Tok2Str(int32_t token) const {
    SCObject pos, key, value;
    int32_t next;
    while ((next = m_keywords.Table()->Next(false, pos, key, value)) != -1) {
        if (value.Integer() == token) return key.String()->Text();  // the table keeps the key alive
        pos = next;
    }
    return nullptr;
}

void SCLexer::Error(const char* message) {
    m_error(m_errorTarget, message);
    // The error function leaves by a non-local return; carrying on would lex from a broken state.
    std::abort();
}

// Moves the look-ahead one character on. Codes from -128 to 255 are folded to a byte, so -23 and
// 233 both become 0xE9. SCLEX_INVALID_CHARACTER lies outside that range and so ends in the error.
// The column is counted before the check, so an error report includes the offending character.
void SCLexer::Next() {
    int32_t c = m_read(m_user);
    ++m_currentColumn;
    if (c > 255 || c < -128) Error("Invalid character");
    m_char = static_cast<uint8_t>(c);
}

// Shifts the current token into the previous one. Lex does the same by hand for a newline, which
// is recorded but not returned.
int32_t SCLexer::SetToken(int32_t token) {
    m_prevToken = m_curToken;
    m_curToken = token;
    return token;
}

// Doubles the buffer: 4, 8, 16 and so on. The block may move, so pointers into it are taken only
// once a token's text is complete.
void SCLexer::GrowScratch() {
    size_t capacity = m_scratchCapacity ? m_scratchCapacity * 2 : 4;
    m_scratch = static_cast<char*>(ScriptMemRealloc(m_scratch, m_scratchCapacity, capacity));
    m_scratchCapacity = capacity;
}

void SCLexer::Append(uint8_t c) {
    if (m_scratchSize == m_scratchCapacity) GrowScratch();
    m_scratch[m_scratchSize++] = static_cast<char>(c);
}

int32_t SCLexer::Lex() {
    // Taken before blanks and newlines are skipped, so this is the line on which the previous
    // token ended, not necessarily the line of the token about to be returned.
    m_lastTokenLine = m_currentLine;
    if (!m_started) {
        m_started = true;
        Next();
    }
    // m_char is always the first character not yet consumed. Each case must leave it just past its
    // token, and a continue inside the switches restarts this loop to skip blanks and comments.
    while (m_char != 0) {
        switch (m_char) {
            case '\t':
            case '\r':
            case ' ':
                Next();
                continue;
            case '\n':
                ++m_currentLine;
                // Recording the newline lets the compiler see a line break between two tokens: for
                // "a", newline, "b", PrevToken is 10 once b has been returned.
                m_prevToken = m_curToken;
                m_curToken = '\n';
                Next();
                // Set after Next, which counts one column itself; the look-ahead is now the first
                // character of the new line.
                m_currentColumn = 1;
                continue;
            case '/':
                Next();
                switch (m_char) {
                    case '*':
                        Next();
                        SkipBlockComment();
                        continue;
                    case '/':
                        // Stops before the newline, which then counts the line like any other.
                        do {
                            Next();
                        } while (m_char != '\n' && m_char != 0);
                        continue;
                    case '=':
                        Next();
                        return SetToken(TK_DIVEQ);
                    case '>':
                        Next();
                        return SetToken(TK_ATTR_CLOSE);
                    default:
                        return SetToken('/');
                }
            case '=':
                Next();
                if (m_char != '=') return SetToken('=');
                Next();
                return SetToken(TK_EQ);
            // The longest operator wins, whatever the spacing. "a<-1" therefore gives a,
            // TK_NEWSLOT and 1, not a comparison with -1.
            case '<':
                Next();
                switch (m_char) {
                    case '=':
                        Next();
                        return SetToken(TK_LE);
                    case '-':
                        Next();
                        return SetToken(TK_NEWSLOT);
                    case '<':
                        Next();
                        return SetToken(TK_SHIFTL);
                    case '/':
                        Next();
                        return SetToken(TK_ATTR_OPEN);
                    default:
                        return SetToken('<');
                }
            // Up to three characters are joined: ">>>" is TK_USHIFTR, while ">>=" gives TK_SHIFTR
            // followed by a separate '='.
            case '>':
                Next();
                if (m_char == '=') {
                    Next();
                    return SetToken(TK_GE);
                }
                if (m_char != '>') return SetToken('>');
                Next();
                if (m_char != '>') return SetToken(TK_SHIFTR);
                Next();
                return SetToken(TK_USHIFTR);
            case '!':
                Next();
                if (m_char != '=') return SetToken('!');
                Next();
                return SetToken(TK_NE);
            // The '@' is consumed here, leaving the look-ahead on the opening quote, which is
            // where ReadString expects to start.
            case '@': {
                Next();
                if (m_char != '"') Error("string expected");
                int32_t token = ReadString('"', true);
                if (token == -1) Error("error parsing the string");
                return SetToken(token);
            }
            case '"':
            case '\'': {
                // The opening quote doubles as the closing delimiter and also tells ReadString
                // whether to produce a string or a character constant.
                int32_t token = ReadString(m_char, false);
                if (token == -1) Error("error parsing the string");
                return SetToken(token);
            }
            case '{':
            case '}':
            case '(':
            case ')':
            case '[':
            case ']':
            case ';':
            case ',':
            case '?':
            case '^':
            case '~': {
                // Saved before Next overwrites m_char. Named tokens start at 258, so a character
                // code cannot be mistaken for one of them.
                int32_t token = m_char;
                Next();
                return SetToken(token);
            }
            // One dot or three are tokens, two are an error. A number cannot begin with a dot:
            // ".5" gives '.' and then the integer 5.
            case '.':
                Next();
                if (m_char != '.') return SetToken('.');
                Next();
                if (m_char != '.') Error("invalid token '..'");
                Next();
                return SetToken(TK_VARPARAMS);
            case '&':
                Next();
                if (m_char != '&') return SetToken('&');
                Next();
                return SetToken(TK_AND);
            case '|':
                Next();
                if (m_char != '|') return SetToken('|');
                Next();
                return SetToken(TK_OR);
            case ':':
                Next();
                if (m_char != ':') return SetToken(':');
                Next();
                return SetToken(TK_DOUBLE_COLON);
            case '*':
                Next();
                if (m_char != '=') return SetToken('*');
                Next();
                return SetToken(TK_MULEQ);
            case '%':
                Next();
                if (m_char != '=') return SetToken('%');
                Next();
                return SetToken(TK_MODEQ);
            // A minus sign is never part of a number, so "-5" is '-' followed by 5, and "a--b"
            // contains TK_MINUSMINUS.
            case '-':
                Next();
                if (m_char == '=') {
                    Next();
                    return SetToken(TK_MINUSEQ);
                }
                if (m_char == '-') {
                    Next();
                    return SetToken(TK_MINUSMINUS);
                }
                return SetToken('-');
            case '+':
                Next();
                if (m_char == '=') {
                    Next();
                    return SetToken(TK_PLUSEQ);
                }
                if (m_char == '+') {
                    Next();
                    return SetToken(TK_PLUSPLUS);
                }
                return SetToken('+');
            default: {
                // Digits are tested before letters, so "2x" lexes as the integer 2 and then the
                // identifier x.
                if (IsDigit(m_char)) return SetToken(ReadNumber());
                if (IsAlpha(m_char) || m_char == '_') return SetToken(ReadId());
                if (IsControl(m_char)) Error("unexpected character(control)");
                // '$', '#', '`', '\\', bytes of 128 and above: the compiler decides what to make of them.
                int32_t token = m_char;
                Next();
                return SetToken(token);
            }
        }
    }
    // m_char stays 0 from here on, so calling Lex again returns 0 without touching the source.
    return 0;
}

void SCLexer::SkipBlockComment() {
    for (;;) {
        switch (m_char) {
            case '*':
                Next();
                if (m_char == '/') {
                    Next();
                    return;
                }
                continue;  // the character after '*' may itself be a '*'
            case '\n':
                // Only the line count changes. Unlike a newline met in Lex, one inside a comment
                // is not recorded as a token, so it does not show up in PrevToken.
                ++m_currentLine;
                Next();
                continue;
            case 0:
                Error("missing \"*/\" in comment");
            default:
                Next();
        }
    }
}

// The caller has already checked the first character, so the loop takes it unconditionally and
// tests only the ones that follow.
int32_t SCLexer::ReadId() {
    ClearScratch();
    do {
        Append(m_char);
        Next();
    } while (IsIdChar(m_char));
    Append(0);
    // The terminator counts towards m_scratchSize, hence the minus one.
    int32_t token = KeywordToken(m_scratch, m_scratchSize - 1);
    // `constructor` keeps its text like an identifier. Other keywords do not update m_stringValue,
    // so StringValue must not be read after them.
    if (token == TK_IDENTIFIER || token == TK_CONSTRUCTOR) m_stringValue = m_scratch;
    return token;
}

// Collects the digits as text first and converts them at the end. The first digit is consumed
// before the form is chosen, because only the second character tells "0x1F", "017" and "0.5"
// apart. A lone "0" takes the decimal path.
int32_t SCLexer::ReadNumber() {
    enum { kInteger, kFloat, kHex, kOctal } kind = kInteger;
    ClearScratch();
    uint8_t first = m_char;
    Next();
    if (first == '0' && (m_char == 'x' || m_char == 'X')) {
        kind = kHex;
        Next();
        while (IsHexDigit(m_char)) {
            Append(m_char);
            Next();
        }
        // No terminator has been added yet, so the size is the digit count, leading zeros
        // included. Eight digits fill exactly 32 bits: 0xFFFFFFFF is accepted and read as -1.
        if (m_scratchSize > 8) Error("too many digits for an Hex number");
    } else if (first == '0' && IsDigit(m_char)) {
        // Any digit after a leading 0 makes the literal octal, so "08" is an error rather than 8.
        kind = kOctal;
        // The leading 0 is not stored, as it adds nothing to the value. This loop takes no
        // character for "08", and the check after it then finds the 8.
        while (IsOctalDigit(m_char)) {
            Append(m_char);
            Next();
        }
        if (IsDigit(m_char)) Error("invalid octal number");
    } else {
        Append(first);
        bool seenDot = false;
        // A dot or a digit falls through to the shared append at the bottom. The exponent branch
        // stores the e and any sign itself and leaves its first digit for that append. In "1.5e-3"
        // the branch stores "e-" and the append stores the 3.
        for (;;) {
            if (m_char == '.') {
                seenDot = true;
                kind = kFloat;
            } else if (IsExponent(m_char)) {
                // An exponent is accepted only after a dot: "1.0e5" is a float, "1e5" is an error.
                if (!seenDot) Error("invalid numeric format");
                Append(m_char);
                Next();
                if (m_char == '+' || m_char == '-') {
                    Append(m_char);
                    Next();
                }
                if (!IsDigit(m_char)) Error("exponent expected");
            } else if (!IsDigit(m_char)) {
                break;
            }
            Append(m_char);
            Next();
        }
    }
    // The conversion loops below and strtod both stop at this zero.
    Append(0);

    // Integers accumulate into 32 bits and wrap silently, like the rest of the VM's integer arithmetic.
    uint32_t value = 0;
    // The first digit is the most significant: 0x1F goes 1, then 1 * 16 + 15 = 31, and 017 goes 1,
    // then 1 * 8 + 7 = 15. Decimal 4294967297 is one more than 32 bits can count and wraps to 1.
    switch (kind) {
        case kFloat:
            // The conversion stops at the first character that does not fit: "1.2.3" is 1.2.
            m_floatValue = static_cast<float>(ParseDouble(m_scratch));
            // Returns early because the result is in m_floatValue; m_intValue keeps its older
            // value.
            return TK_FLOAT;
        case kHex:
            for (size_t i = 0; m_scratch[i]; ++i) value = value * 16 + HexValue(m_scratch[i]);
            break;
        case kOctal:
            for (size_t i = 0; m_scratch[i]; ++i) value = value * 8 + (m_scratch[i] - '0');
            break;
        case kInteger:
            for (size_t i = 0; m_scratch[i]; ++i) value = value * 10 + (m_scratch[i] - '0');
            break;
    }
    m_intValue = static_cast<int32_t>(value);
    return TK_INTEGER;
}

// Returns the token, or -1 when the input ends right after the opening delimiter.
int32_t SCLexer::ReadString(uint8_t delimiter, bool verbatim) {
    // On entry the look-ahead is the opening quote, which the Next below steps over. On a normal
    // return it is the character after the closing quote.
    ClearScratch();
    Next();
    if (m_char == 0) return -1;
    for (;;) {
        while (m_char != delimiter) {
            switch (m_char) {
                case 0:
                    Error("unfinished string");
                case '\n':
                    if (!verbatim) Error("newline in a constant");
                    Append(m_char);
                    Next();
                    // The newline is consumed here rather than in Lex, so the line must be counted
                    // here too or later errors would report the wrong line.
                    ++m_currentLine;
                    break;
                case '\\':
                    // Backslashes are plain text in a verbatim string, so @"a\n" holds three
                    // characters: a, a backslash and n.
                    if (verbatim) {
                        Append('\\');
                        Next();
                        break;
                    }
                    Next();
                    switch (m_char) {
                        case 'x': {
                            Next();
                            if (!IsHexDigit(m_char)) Error("hexadecimal number expected");
                            uint32_t value = 0;
                            // Takes as many hex digits as follow, up to four, but stores one byte,
                            // the low one. "\x41" is 'A', while "\x41BC" consumes all four digits
                            // and stores 0xBC.
                            for (int digits = 0; digits < 4 && IsHexDigit(m_char); ++digits) {
                                value = value * 16 + HexValue(m_char);
                                Next();
                            }
                            Append(static_cast<uint8_t>(value));
                            // The look-ahead is already past the digits, so this returns to the
                            // character loop and skips the Next that the one-letter escapes share.
                            continue;
                        }
                        case 't':
                            Append('\t');
                            break;
                        case 'a':
                            Append('\a');
                            break;
                        case 'b':
                            Append('\b');
                            break;
                        case 'n':
                            Append('\n');
                            break;
                        case 'r':
                            Append('\r');
                            break;
                        case 'v':
                            Append('\v');
                            break;
                        case 'f':
                            Append('\f');
                            break;
                        case '0':
                            // Only a single 0 is taken, so "\012" is a zero byte followed by '1'
                            // and '2'. Because the text may contain zero bytes, its length must
                            // come from StringLength, not from a search for the terminator.
                            Append(0);
                            break;
                        case '\\':
                            Append('\\');
                            break;
                        case '"':
                            Append('"');
                            break;
                        case '\'':
                            Append('\'');
                            break;
                        default:
                            Error("unrecognised escaper char");
                    }
                    // Steps over the escape letter, which the cases above left as the look-ahead.
                    Next();
                    break;
                default:
                    Append(m_char);
                    Next();
            }
        }
        Next();
        // Inside @"..." a doubled quote stands for one quote and the string goes on.
        if (verbatim && m_char == '"') {
            // For example, @"a""b" yields a"b: the first quote ended the inner loop, the second is
            // stored, and the outer loop resumes with b.
            Append('"');
            Next();
            continue;
        }
        break;
    }
    // StringLength subtracts this terminator again, so an empty string has length 0.
    Append(0);

    if (delimiter == '\'') {
        // Counted after escapes are converted, so '\n' has length 1 and passes, while 'ab' is too
        // long.
        size_t length = m_scratchSize - 1;
        if (length == 0) Error("empty constant");
        if (length > 1) Error("constant too long");
        // The byte is sign-extended: 'A' gives 65, but '\xFF' gives -1 rather than 255.
        m_intValue = static_cast<int8_t>(m_scratch[0]);
        return TK_INTEGER;
    }
    // Set only now because growing the buffer may have moved it. The text lives in the shared
    // scratch buffer, so the next token that uses the buffer overwrites it.
    m_stringValue = m_scratch;
    return TK_STRING_LITERAL;
}
