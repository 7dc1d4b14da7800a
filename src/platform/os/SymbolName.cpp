// Undecorated symbol names for crash reports, without allocating.
#include "platform/os/SymbolName.h"

#include <cstring>

namespace iq::os {

namespace {

// Turns a mangled C++ symbol into a short qualified name, written straight into the caller's
// buffer. UndecorateSymbolName hands text that starts with "_Z" to a Reader, whose single cursor
// only moves forward: ReadName picks the form of the name, and each component is emitted as soon
// as it is read. Types and template arguments are stepped over without being printed. A failed
// read can leave partial output behind, so the raw symbol is then copied over it from the start of
// the buffer.
struct OperatorName {
    // Two letters and a terminator: ReadStdAbbreviation passes the code to Skip as a string, while
    // the operator lookup compares the two letters directly.
    char code[3];
    const char* text;
};

// Letter case matters in the codes: "pl" is + and "pL" is +=. Unary and binary forms have separate
// codes but may share a text, as "ng" and "mi" do.
constexpr OperatorName kOperators[] = {
    {"nw", "new"}, {"na", "new[]"}, {"dl", "delete"}, {"da", "delete[]"}, {"ps", "+"},  {"ng", "-"},  {"ad", "&"},
    {"de", "*"},   {"co", "~"},     {"pl", "+"},      {"mi", "-"},        {"ml", "*"},  {"dv", "/"},  {"rm", "%"},
    {"an", "&"},   {"or", "|"},     {"eo", "^"},      {"aS", "="},        {"pL", "+="}, {"mI", "-="}, {"mL", "*="},
    {"dV", "/="},  {"rM", "%="},    {"aN", "&="},     {"oR", "|="},       {"eO", "^="}, {"ls", "<<"}, {"rs", ">>"},
    {"lS", "<<="}, {"rS", ">>="},   {"eq", "=="},     {"ne", "!="},       {"lt", "<"},  {"gt", ">"},  {"le", "<="},
    {"ge", ">="},  {"ss", "<=>"},   {"nt", "!"},      {"aa", "&&"},       {"oo", "||"}, {"pp", "++"}, {"mm", "--"},
    {"cm", ","},   {"pm", "->*"},   {"pt", "->"},     {"cl", "()"},       {"ix", "[]"},
};

// Reads a mangled name left to right into a bounded output. On any surprise a read returns false and the
// caller falls back to the raw text.
class Reader {
public:
    Reader(const char* text, char* out, size_t outSize) : m_p(text), m_out(out), m_outSize(outSize) {}

    bool ReadEncoding() {
        if (!Skip("_Z")) return false;
        // Reading stops after the name, so the parameter types that follow it are never looked at.
        return ReadName();
    }

    size_t Length() const { return m_length; }

private:
    // Moves the cursor only on a full match, so a caller can try one prefix after another.
    bool Skip(const char* prefix) {
        size_t n = strlen(prefix);
        if (strncmp(m_p, prefix, n) != 0) return false;
        m_p += n;
        return true;
    }

    void Emit(const char* text, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            // m_length goes on counting past the end of the buffer while the writes stop. With a
            // buffer of 4, "CFile" stores "CFi", puts the terminator at index 3 and leaves
            // m_length at 5.
            if (m_length + 1 < m_outSize) m_out[m_length] = text[i];
            ++m_length;
        }
        if (m_outSize > 0) m_out[m_length + 1 < m_outSize ? m_length : m_outSize - 1] = '\0';
    }
    void Emit(const char* text) { Emit(text, strlen(text)); }

    bool ReadNumber(size_t& value) {
        if (*m_p < '0' || *m_p > '9') return false;
        value = 0;
        while (*m_p >= '0' && *m_p <= '9') {
            value = value * 10 + size_t(*m_p - '0');
            // The limit keeps a long run of digits from overflowing value; a larger number makes
            // the whole read fail.
            if (value > 4096) return false;
            ++m_p;
        }
        return true;
    }

    bool SkipSourceName() {
        size_t n = 0;
        // strnlen stops at the terminator, so a length that claims more characters than remain is
        // refused before the cursor moves.
        if (!ReadNumber(n) || strnlen(m_p, n) < n) return false;
        m_p += n;
        return true;
    }

    // Skips a run of types or template arguments up to (and with) the 'E' that closes it.
    bool SkipUntilClosingE() {
        // Counts the openers still waiting for their own 'E'. In "St6vectorIiEE" the 'I' raises
        // depth to 1, the first 'E' brings it back to 0, and the second ends the run.
        int depth = 0;
        while (*m_p != '\0') {
            char c = *m_p;
            if (c >= '0' && c <= '9') {
                // A source name is jumped over whole, because its letters could otherwise be taken
                // for openers or for an 'E'.
                if (!SkipSourceName()) return false;
                continue;
            }
            ++m_p;
            switch (c) {
                case 'E':
                    if (depth == 0) return true;
                    --depth;
                    break;
                case 'I':
                case 'N':
                case 'X':
                case 'F':
                case 'J':
                    ++depth;
                    break;
                case 'U':
                    // A lambda carries its own parameter list, which ends in an 'E' of its own.
                    if (*m_p == 'l') ++depth;
                    break;
                case 'D':
                    if (*m_p == 't' || *m_p == 'T') ++depth;
                    // The second letter is consumed here; otherwise the 'T' of "DT" would be read
                    // next as a template parameter and fail for want of a '_'.
                    if (*m_p != '\0') ++m_p;
                    break;
                case 'L':
                    // A literal that names a symbol holds a complete mangled name, so the main
                    // loop goes through it until the matching 'E'.
                    if (*m_p == '_' && m_p[1] == 'Z') {
                        ++depth;
                        m_p += 2;
                    } else if (*m_p == 'Z') {
                        ++depth;
                        ++m_p;
                    } else {
                        // A literal: its type, then a value whose digits are not a name length.
                        if (*m_p >= '0' && *m_p <= '9' && !SkipSourceName()) return false;
                        while (*m_p != '\0' && *m_p != 'E') ++m_p;
                        if (*m_p == '\0') return false;
                        ++m_p;
                    }
                    break;
                case 'S':
                case 'T':
                    // Either a lower-case abbreviation such as "St", or a reference such as "S_"
                    // or "T0_". The digits of a reference must be consumed here, or the loop would
                    // take them for a name length.
                    if (*m_p >= 'a' && *m_p <= 'z') {
                        ++m_p;
                    } else {
                        while ((*m_p >= '0' && *m_p <= '9') || (*m_p >= 'A' && *m_p <= 'Z')) ++m_p;
                        if (*m_p != '_') return false;
                        ++m_p;
                    }
                    break;
                default:
                    break;
            }
        }
        return false;
    }

    bool ReadStdAbbreviation() {
        static constexpr OperatorName kAbbreviations[] = {
            {"St", "std"},          {"Sa", "std::allocator"}, {"Sb", "std::basic_string"}, {"Ss", "std::string"},
            {"Si", "std::istream"}, {"So", "std::ostream"},   {"Sd", "std::iostream"},
        };
        for (const OperatorName& abbreviation : kAbbreviations) {
            if (Skip(abbreviation.code)) {
                Emit(abbreviation.text);
                // Only the part after "std::" is remembered, so that "_ZNSsC1Ev" gives
                // "std::string::string".
                SetLast(abbreviation.text + (strncmp(abbreviation.text, "std::", 5) == 0 ? 5 : 0));
                return true;
            }
        }
        return false;
    }

    void SetLast(const char* text, size_t n) {
        // Keeps a pointer, not a copy: the name lies in the mangled text or in a constant table,
        // and both outlast the Reader.
        m_lastName = text;
        m_lastLength = n;
    }
    void SetLast(const char* text) { SetLast(text, strlen(text)); }

    // One component of a name: a source name, a constructor or destructor, an operator, a lambda.
    bool ReadUnqualifiedName() {
        while (*m_p == 'L') ++m_p;  // internal linkage
        char c = *m_p;
        if (c >= '0' && c <= '9') {
            size_t n = 0;
            if (!ReadNumber(n) || strnlen(m_p, n) < n) return false;
            // The name of an unnamed namespace, such as "_GLOBAL__N_1", is replaced by readable
            // text and not remembered as the last name.
            if (n > 10 && strncmp(m_p, "_GLOBAL__N", 10) == 0) {
                Emit("(anonymous namespace)");
            } else {
                Emit(m_p, n);
                SetLast(m_p, n);
            }
            m_p += n;
        } else if (c == 'C' && (m_p[1] == '1' || m_p[1] == '2' || m_p[1] == '3' || (m_p[1] == 'I' && m_p[2] != '\0'))) {
            // A constructor has no name of its own in the symbol, so the last name read is
            // repeated: "_ZN5CFileC1Ev" gives "CFile::CFile". The variants C1, C2 and C3 print
            // alike.
            m_p += m_p[1] == 'I' ? 3 : 2;
            Emit(m_lastName, m_lastLength);
        } else if (c == 'D' && (m_p[1] == '0' || m_p[1] == '1' || m_p[1] == '2')) {
            m_p += 2;
            Emit("~");
            Emit(m_lastName, m_lastLength);
        } else if (c == 'U' && (m_p[1] == 'l' || m_p[1] == 't')) {
            const bool lambda = m_p[1] == 'l';
            m_p += 2;
            // Only a lambda has a parameter list to skip. In "UlvE0_" this consumes "vE"; the
            // number and the '_' follow. The number is not printed, so several lambdas of one
            // function look the same.
            if (lambda && !SkipUntilClosingE()) return false;
            while (*m_p >= '0' && *m_p <= '9') ++m_p;
            if (*m_p != '_') return false;
            ++m_p;
            Emit(lambda ? "{lambda}" : "{unnamed type}");
        } else if (c == 'c' && m_p[1] == 'v') {
            m_p += 2;
            Emit("operator ");
            // The target type is dropped like every other type.
            return SkipOneType();
        } else if (c >= 'a' && c <= 'z' && m_p[1] != '\0') {
            const char* text = nullptr;
            for (const OperatorName& op : kOperators) {
                if (op.code[0] == m_p[0] && op.code[1] == m_p[1]) text = op.text;
            }
            // An unknown code gives up on the whole symbol, and the caller then prints the raw
            // text.
            if (text == nullptr) return false;
            m_p += 2;
            Emit("operator");
            Emit(text);
        } else {
            return false;
        }
        while (*m_p == 'B') {  // ABI tags
            ++m_p;
            if (!SkipSourceName()) return false;
        }
        return true;
    }

    bool SkipOneType() {
        // Enough for conversion operators: qualifiers, then a builtin, a name, or a nested name.
        while (*m_p == 'K' || *m_p == 'V' || *m_p == 'r' || *m_p == 'P' || *m_p == 'R' || *m_p == 'O') ++m_p;
        if (*m_p >= '0' && *m_p <= '9') return SkipSourceName();
        if (*m_p == 'N') {
            ++m_p;
            return SkipUntilClosingE();
        }
        if (*m_p == 'S' || *m_p == 'T') {
            ++m_p;
            while ((*m_p >= '0' && *m_p <= '9') || (*m_p >= 'A' && *m_p <= 'Z')) ++m_p;
            if (*m_p == '_')
                ++m_p;
            else if (*m_p >= 'a' && *m_p <= 'z')
                ++m_p;
            return true;
        }
        if (*m_p == '\0') return false;
        // Any other letter counts as a builtin type of one character: for "PKc" the loop above
        // passes 'P' and 'K', and 'c' ends here.
        ++m_p;
        return true;
    }

    bool SkipTemplateArgs() {
        // Nothing is emitted and the last name stays as it was, so "_ZN3FooIiEC1Ev" still gives
        // "Foo::Foo".
        while (*m_p == 'I') {
            ++m_p;
            if (!SkipUntilClosingE()) return false;
        }
        return true;
    }

    bool ReadNestedName() {
        while (*m_p == 'r' || *m_p == 'V' || *m_p == 'K') ++m_p;
        // The qualifiers of a member function stand before its first component: in
        // "_ZNK5CFile4SizeEv" the 'K' is passed over and the result is "CFile::Size".
        if (*m_p == 'R' || *m_p == 'O') ++m_p;
        bool first = true;
        while (*m_p != 'E') {
            if (*m_p == '\0') return false;
            // Tested before the separator is written, since template arguments belong to the
            // component just read and must not add a "::".
            if (*m_p == 'I') {
                if (!SkipTemplateArgs()) return false;
                continue;
            }
            if (!first) Emit("::");
            first = false;
            if (*m_p == 'S') {
                // References to earlier parts of the symbol, such as "S_" or "S0_", are not
                // resolved, because no list of those parts is kept; they make the read fail.
                if (!ReadStdAbbreviation()) return false;
                continue;
            }
            if (!ReadUnqualifiedName()) return false;
        }
        ++m_p;
        return true;
    }

    bool ReadName() {
        if (*m_p == 'N') {
            ++m_p;
            return ReadNestedName();
        }
        if (*m_p == 'Z') {
            // A local entity: the enclosing function, its parameters, then the entity's own name.
            ++m_p;
            if (!ReadName()) return false;
            // Starting at depth 0, this stops at the 'E' that closes the enclosing function.
            // "_ZZ4mainE5count" has no parameters there and gives "main::count".
            if (!SkipUntilClosingE()) return false;
            Emit("::");
            // A string literal has no name to read, so a fixed text stands in for it.
            if (*m_p == 's') {
                Emit("{string}");
                return true;
            }
            return ReadName();
        }
        if (*m_p == 'S' && m_p[1] == 't') {
            m_p += 2;
            // The separator is written here because this form has no component loop to add it:
            // "_ZSt4sort" gives "std::sort".
            Emit("std::");
        }
        if (!ReadUnqualifiedName()) return false;
        return SkipTemplateArgs();
    }

    const char* m_p;
    char* m_out;
    size_t m_outSize;
    size_t m_length = 0;
    // Not terminated when it points into the mangled text, so it is valid only together with
    // m_lastLength.
    const char* m_lastName = "";
    size_t m_lastLength = 0;
};

void CopyCut(const char* text, char* out, size_t outSize) {
    // outSize must be at least 1, or the subtraction would wrap around; UndecorateSymbolName
    // checks this first.
    size_t n = strnlen(text, outSize - 1);
    memcpy(out, text, n);
    out[n] = '\0';
}

}  // namespace

bool UndecorateSymbolName(const char* mangled, char* out, size_t outSize) {
    if (out == nullptr || outSize == 0) return false;
    // The output is terminated from here on, so a null symbol gives an empty string. The buffers
    // must not overlap, since mangled is still read after this write.
    out[0] = '\0';
    if (mangled == nullptr) return true;
    if (strncmp(mangled, "_Z", 2) == 0) {
        Reader reader(mangled, out, outSize);
        // A read can succeed without printing anything, as with "_Z0", whose name has length 0;
        // the raw text is used then too.
        if (reader.ReadEncoding() && reader.Length() > 0) return true;
    }
    CopyCut(mangled, out, outSize);
    return true;
}

}  // namespace iq::os
