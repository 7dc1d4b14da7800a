// Reading the register declarations of a preprocessed GLSL stage and rewriting them for the devices.
#include "platform/gfx/ShaderDeclarations.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/gfx/VertexAttributes.h"

namespace gfx {
namespace ShaderDeclarationsLocal {

// Turns uniform declarations at global scope into register reads. The scanner walks the text once,
// tracking nesting depth, and hands a finished statement to a parser that splits it into tokens,
// reads its layout numbers, appends a table entry and may return replacement text. The walk
// splices replacements in as it goes and copies the remaining text unchanged. The register block
// goes in last, because its place is searched for in the finished output. A rejected declaration
// does not stop the walk, so one pass can report several errors.
struct Token {
    enum EKind { IDENT, NUMBER, PUNCT } kind;
    std::string text;
};

// Identifiers, numbers (with their suffixes) and single punctuation characters; whitespace dropped.
std::vector<Token> TokenizeStatement(const std::string& text, size_t begin, size_t end) {
    std::vector<Token> tokens;
    size_t i = begin;
    while (i < end) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isspace(c)) {
            ++i;
        } else if (std::isalpha(c) || c == '_') {
            size_t j = i + 1;
            while (j < end && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) {
                ++j;
            }
            tokens.push_back({Token::IDENT, text.substr(i, j - i)});
            i = j;
        } else if (std::isdigit(c) ||
                   (c == '.' && i + 1 < end && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
            size_t j = i + 1;
            while (j < end) {
                const unsigned char d = static_cast<unsigned char>(text[j]);
                // A sign belongs to the number just after an exponent letter, so "1.5e-3f" is one
                // token. Elsewhere it is punctuation: "-2.0" gives "-" and "2.0", and ReadDefault
                // joins them again.
                const bool exponentSign =
                    (text[j] == '+' || text[j] == '-') && (text[j - 1] == 'e' || text[j - 1] == 'E');
                if (!std::isalnum(d) && d != '.' && !exponentSign) {
                    break;
                }
                ++j;
            }
            tokens.push_back({Token::NUMBER, text.substr(i, j - i)});
            i = j;
        } else {
            tokens.push_back({Token::PUNCT, std::string(1, char(c))});
            ++i;
        }
    }
    return tokens;
}

// A float type's registers and the swizzle of one register; 0 registers for types that are not floats.
struct FloatType {
    const char* name;
    // Consecutive registers taken, one for each matrix column.
    uint16_t registers;
    // Components read from each register, not from the whole type: mat3 has 3 here, not 9. It also
    // indexes the swizzle table in FloatMacro.
    uint8_t components;
};
constexpr FloatType kShaderDeclFloatTypes[] = {{"float", 1, 1}, {"vec2", 1, 2}, {"vec3", 1, 3}, {"vec4", 1, 4},
                                               {"mat2", 2, 2},  {"mat3", 3, 3}, {"mat4", 4, 4}};

// Null tells the caller that the type is not a float one, which sends it on to the bool and int
// cases. Otherwise the pointer is into the static table and nobody frees it.
const FloatType* FindFloatType(const std::string& name) {
    for (const FloatType& t : kShaderDeclFloatTypes) {
        if (name == t.name) {
            return &t;
        }
    }
    return nullptr;
}

bool IsIntType(const std::string& t) { return t == "int" || t == "ivec2" || t == "ivec3" || t == "ivec4"; }
bool IsSamplerType(const std::string& t) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that accepts sampler2D, samplerCube and the rest without listing them.
    return t.rfind("sampler", 0) == 0 || t.rfind("isampler", 0) == 0 || t.rfind("usampler", 0) == 0;
}

// Reads a default made of literals: a number, true or false, or a constructor of them. A single value in a
// vector constructor fills every component, as GLSL does.
bool ReadDefault(const std::vector<Token>& tokens, size_t at, uint8_t components, float out[4]) {
    std::vector<float> values;
    bool constructor = false;
    size_t i = at;
    // An identifier other than true or false is taken as a constructor name and must be followed
    // by "(".
    if (i < tokens.size() && tokens[i].kind == Token::IDENT && tokens[i].text != "true" && tokens[i].text != "false") {
        constructor = true;
        ++i;
        if (i >= tokens.size() || tokens[i].text != "(") {
            return false;
        }
        ++i;
    }
    while (i < tokens.size()) {
        bool negative = false;
        if (tokens[i].text == "-" || tokens[i].text == "+") {
            negative = tokens[i].text == "-";
            ++i;
        }
        if (i >= tokens.size()) {
            return false;
        }
        const Token& t = tokens[i];
        if (t.kind == Token::NUMBER) {
            std::string number = t.text;
            // strtof would stop at a GLSL suffix, and the check below would then refuse the
            // number; "0.5f" is parsed as "0.5".
            while (!number.empty() &&
                   (number.back() == 'f' || number.back() == 'F' || number.back() == 'u' || number.back() == 'U')) {
                number.pop_back();
            }
            char* endPointer = nullptr;
            const float v = std::strtof(number.c_str(), &endPointer);
            // The tokenizer takes any run of digits, letters and dots as a number. Requiring
            // strtof to reach the end refuses malformed ones such as "1.2.3".
            if (number.empty() || *endPointer != '\0') {
                return false;
            }
            values.push_back(negative ? -v : v);
        } else if (t.text == "true" || t.text == "false") {
            values.push_back(t.text == "true" ? 1.0f : 0.0f);
        } else {
            return false;
        }
        ++i;
        // Without a constructor just one literal is read. For "1.0 + 2.0" the index stops at "+",
        // short of the end, and the test after the loop refuses it.
        if (!constructor) {
            break;
        }
        if (i < tokens.size() && tokens[i].text == ",") {
            ++i;
            continue;
        }
        if (i < tokens.size() && tokens[i].text == ")") {
            ++i;
            break;
        }
        return false;
    }
    // Leftover tokens mean an expression rather than a literal. No values means nothing followed
    // the "=". The upper limit of 4 protects out, which has four elements.
    if (i != tokens.size() || values.empty() || values.size() > 4) {
        return false;
    }
    // out is first written here, so a failed read leaves it as it was. Components the default does
    // not reach become zero.
    for (uint8_t c = 0; c < 4; ++c) {
        out[c] = 0.0f;
    }
    // vec3(0.5) gives 0.5, 0.5, 0.5, 0. A scalar type takes the other branch, which copies its one
    // value.
    if (values.size() == 1 && components > 1) {
        for (uint8_t c = 0; c < components; ++c) {
            out[c] = values[0];
        }
    } else {
        for (size_t c = 0; c < values.size(); ++c) {
            out[c] = values[c];
        }
    }
    return true;
}

// Builds the macro that stands in for a float constant. A vec2 at register 7 reads (array[7].xy);
// a mat3 at register 4 reads mat3(array[4].xyz, array[5].xyz, array[6].xyz), one register per
// column, as GLSL matrix constructors take column vectors.
std::string FloatMacro(const std::string& name, const FloatType& type, uint32_t reg, const char* array) {
    // Indexed by component count. Four components need no swizzle, and entry 0 just keeps the
    // index direct.
    static const char* const kSwizzles[] = {"", ".x", ".xy", ".xyz", ""};
    std::string out = "#define " + name + " ";
    if (type.registers == 1) {
        out += "(" + std::string(array) + "[" + std::to_string(reg) + "]" + kSwizzles[type.components] + ")";
    } else {
        out += std::string(type.name) + "(";
        for (uint32_t r = 0; r < type.registers; ++r) {
            out +=
                (r ? ", " : "") + std::string(array) + "[" + std::to_string(reg + r) + "]" + kSwizzles[type.components];
        }
        out += ")";
    }
    // The newline ends the macro. Without it, source text following the declaration on the same
    // line would become part of the macro body.
    return out + "\n";
}

std::string ValueText(const std::string& type, const float v[4], bool isBool) {
    if (isBool) {
        return v[0] != 0.0f ? "true" : "false";
    }
    // The width of a vector is the last character of its type name: "ivec3" ends in '3', giving 3.
    // An ivec2 holding 3 and -1 is written as ivec2(3, -1).
    const int width = type == "int" ? 1 : type.back() - '0';
    std::string out = type + "(";
    for (int c = 0; c < width; ++c) {
        out += (c ? ", " : "") + std::to_string(int(v[c]));
    }
    return out + ")";
}

// Keeps references to the caller's text and table, so both must outlive it. Run appends to the
// table without clearing it; ScanShaderDeclarations does that beforehand.
class DeclarationScanner {
public:
    DeclarationScanner(const std::string& text, uint32_t stage, std::vector<ShaderConstant>& constants,
                       std::string* errors)
        : m_text(text), m_stage(stage), m_constants(constants), m_errors(errors) {}

    bool Run(std::string& rewritten) {
        // The output must be a different string from the input, which this would otherwise empty
        // before it is read.
        rewritten.clear();
        // Offset of the first input character not yet copied to the output or replaced.
        size_t copied = 0;
        size_t i = 0;
        // npos means the walk is between statements.
        size_t statementStart = std::string::npos;
        // Counts braces and parentheses together, so semicolons inside function bodies, for
        // headers and block members do not end a global statement.
        int depth = 0;
        bool lineStart = true;
        bool ok = true;
        while (i < m_text.size()) {
            const char c = m_text[i];
            // lineStart survives leading blanks, so an indented directive is recognised too.
            // Directives are stepped over here and reach the output with the copied text.
            if (lineStart && c == '#') {
                i = SkipLine(i);
                continue;
            }
            if (c == '\n') {
                lineStart = true;
                ++i;
                continue;
            }
            if (c == '/' && i + 1 < m_text.size() && (m_text[i + 1] == '/' || m_text[i + 1] == '*')) {
                // Skipped before a statement can start, so a comment above a declaration lies
                // outside the statement and survives its replacement.
                i = SkipComment(i);
                continue;
            }
            if (!std::isspace(static_cast<unsigned char>(c))) {
                lineStart = false;
            }
            if (depth == 0 && statementStart == std::string::npos && !std::isspace(static_cast<unsigned char>(c))) {
                statementStart = i;
            }
            if (c == '{' || c == '(') {
                ++depth;
            } else if (c == '}' || c == ')') {
                --depth;
                // A function body has no ';' after it, so its statement must be dropped here or
                // the next declaration would be read as part of it. The brace of a struct or
                // uniform block leaves the statement open until its ';'.
                if (c == '}' && depth == 0 && IsFunctionBody(statementStart, i)) {
                    statementStart = std::string::npos;
                }
            } else if (c == ';' && depth == 0 && statementStart != std::string::npos) {
                std::string replacement;
                bool replace = false;
                if (!Statement(statementStart, i, replacement, replace)) {
                    ok = false;
                }
                if (replace) {
                    rewritten.append(m_text, copied, statementStart - copied);
                    // A directive must be the first thing on its line, hence the newline before
                    // the replacement. The original ';' is skipped too, as a const replacement
                    // carries its own and a macro must not have one.
                    rewritten += "\n" + replacement;
                    copied = i + 1;
                }
                statementStart = std::string::npos;
            }
            ++i;
        }
        rewritten.append(m_text, copied, std::string::npos);
        InsertRegisterBlock(rewritten);
        return ok;
    }

private:
    size_t SkipLine(size_t i) const {
        const size_t eol = m_text.find('\n', i);
        return eol == std::string::npos ? m_text.size() : eol;
    }
    size_t SkipComment(size_t i) const {
        if (m_text[i + 1] == '/') {
            return SkipLine(i);
        }
        const size_t close = m_text.find("*/", i + 2);
        return close == std::string::npos ? m_text.size() : close + 2;
    }
    // A brace that closes a function body ends its statement: the text before the opening brace ends in ')'.
    bool IsFunctionBody(size_t statementStart, size_t closeBrace) const {
        if (statementStart == std::string::npos) {
            return false;
        }
        // The first brace of the statement is the outer one, and the caller asks only when depth
        // is back to 0, so this is the partner of closeBrace.
        const size_t open = m_text.find('{', statementStart);
        if (open == std::string::npos || open > closeBrace) {
            return false;
        }
        size_t k = open;
        while (k > statementStart && std::isspace(static_cast<unsigned char>(m_text[k - 1]))) {
            --k;
        }
        return k > statementStart && m_text[k - 1] == ')';
    }

    void Error(const std::string& message) {
        if (m_errors) {
            *m_errors += message + "\n";
        }
    }

    // One statement [begin, end) before its ';'. Sets replace and the replacement for a mapped declaration.
    bool Statement(size_t begin, size_t end, std::string& replacement, bool& replace) {
        // True means no error, not that something was mapped: functions, inputs and other
        // statements that are not uniforms also return true, with replace left false.
        const std::vector<Token> tokens = TokenizeStatement(m_text, begin, end);
        size_t i = 0;
        // -1 marks a number that was not written. ReadLayout cannot produce it from the source,
        // since a minus sign there is not a number token.
        int location = -1;
        int binding = -1;
        if (i < tokens.size() && tokens[i].text == "layout") {
            if (!ReadLayout(tokens, i, location, binding)) {
                return true;  // not a form this scanner knows; the compiler judges it
            }
        }
        if (i >= tokens.size() || tokens[i].text != "uniform") {
            return true;
        }
        ++i;
        // This has to come before the type and name test, which would report "uniform Lights {" as
        // an error because no second identifier follows.
        for (const Token& t : tokens) {
            if (t.text == "{") {
                return true;  // a uniform block
            }
        }
        while (i < tokens.size() &&
               (tokens[i].text == "lowp" || tokens[i].text == "mediump" || tokens[i].text == "highp")) {
            ++i;
        }
        if (i + 1 >= tokens.size() || tokens[i].kind != Token::IDENT || tokens[i + 1].kind != Token::IDENT) {
            Error("a uniform declaration that names no type and name");
            return false;
        }
        const std::string type = tokens[i].text;
        const std::string name = tokens[i + 1].text;
        i += 2;
        if (i < tokens.size() && tokens[i].text == "[") {
            Error("uniform '" + name + "': arrays are not supported");
            return false;
        }
        const bool hasInit = i < tokens.size() && tokens[i].text == "=";
        // Also catches lists of names: "uniform float a, b" stops here with an unexpected ','.
        if (i < tokens.size() && !hasInit) {
            Error("uniform '" + name + "': unexpected '" + tokens[i].text + "'");
            return false;
        }
        ShaderConstant constant;
        constant.name = name;
        if (IsSamplerType(type)) {
            if (binding < 0) {
                Error("sampler '" + name + "' has no stage: write layout(binding = N)");
                return false;
            }
            constant.registerSet = REGSET_SAMPLER;
            constant.registerIndex = uint16_t(binding);
            // replace stays false, so the declaration keeps its place in the text and its binding
            // reaches the device compiler.
            m_constants.push_back(constant);
            return true;
        }
        const FloatType* floatType = FindFloatType(type);
        const bool isBool = type == "bool";
        if (!floatType && !isBool && !IsIntType(type)) {
            Error("uniform '" + name + "': type " + type + " cannot be a register");
            return false;
        }
        if (location < 0) {
            Error("uniform '" + name + "' has no register: write layout(location = N)");
            return false;
        }
        const uint16_t registers = floatType ? floatType->registers : 1;
        // The whole span must fit, not just its start: a mat4 at 252 ends exactly at 256 and
        // passes, while one at 253 needs 257 and fails.
        if (uint32_t(location) + registers > kShaderRegisterCount) {
            Error("uniform '" + name + "': registers past c255");
            return false;
        }
        const uint8_t components = floatType ? floatType->components
                                   : isBool  ? 1
                                             : uint8_t(type == "int" ? 1 : type.back() - '0');
        if (hasInit) {
            if (floatType && floatType->registers > 1) {
                Error("uniform '" + name + "': a matrix takes no default");
                return false;
            }
            // i is at the "=", so the default begins one token later.
            if (!ReadDefault(tokens, i + 1, components, constant.defaultValue)) {
                Error("uniform '" + name + "': the default must be made of literals");
                return false;
            }
            constant.hasDefault = true;
        }
        constant.registerIndex = uint16_t(location);
        constant.registerCount = registers;
        if (floatType) {
            constant.registerSet = REGSET_FLOAT4;
            replacement = FloatMacro(name, *floatType, uint32_t(location),
                                     m_stage == SHADER_VERTEX ? kVertexRegisterArray : kPixelRegisterArray);
        } else {
            constant.registerSet = isBool ? REGSET_BOOL : REGSET_INT4;
            // The value is fixed in the text here, while the table entry still records the
            // register number and set that the source named.
            replacement = "const " + type + " " + name + " = " + ValueText(type, constant.defaultValue, isBool) + ";";
        }
        // Set after the last check, so a rejected declaration stays in the output as written.
        replace = true;
        m_constants.push_back(constant);
        return true;
    }

    // layout(a = 1, b, c = 2): location and binding taken, other qualifiers passed over. i ends after ')'.
    static bool ReadLayout(const std::vector<Token>& tokens, size_t& i, int& location, int& binding) {
        // Enters with i at "layout". For (std140, binding = 2), std140 has no "=" and is passed
        // over, then binding becomes 2.
        ++i;
        if (i >= tokens.size() || tokens[i].text != "(") {
            return false;
        }
        ++i;
        while (i < tokens.size() && tokens[i].text != ")") {
            if (tokens[i].kind != Token::IDENT) {
                return false;
            }
            const std::string key = tokens[i].text;
            ++i;
            if (i < tokens.size() && tokens[i].text == "=") {
                ++i;
                // A value that is not a plain number, such as a named constant, makes the caller
                // leave the statement alone without an error.
                if (i >= tokens.size() || tokens[i].kind != Token::NUMBER) {
                    return false;
                }
                const int value = std::atoi(tokens[i].text.c_str());
                if (key == "location") {
                    location = value;
                } else if (key == "binding") {
                    binding = value;
                }
                ++i;
            }
            if (i < tokens.size() && tokens[i].text == ",") {
                ++i;
            }
        }
        if (i >= tokens.size()) {
            return false;
        }
        ++i;
        return true;
    }

    // The stage's register block goes right after the #version and #extension lines (a text without a version
    // gets 4.50 core).
    void InsertRegisterBlock(std::string& out) const {
        const bool vertex = m_stage == SHADER_VERTEX;
        // The block has no instance name, so its array is visible globally under the bare name the
        // macros use. Under std140 a vec4 array has a 16-byte stride, so element N is register N.
        const std::string block = std::string("layout(std140, binding = ") +
                                  std::to_string(vertex ? kVertexRegisterBinding : kPixelRegisterBinding) +
                                  ") uniform " + (vertex ? "iq_VertexRegisterBlock" : "iq_PixelRegisterBlock") +
                                  " { vec4 " + (vertex ? kVertexRegisterArray : kPixelRegisterArray) + "[" +
                                  std::to_string(kShaderRegisterCount) + "]; };\n";
        const size_t version = out.find("#version");
        if (version == std::string::npos) {
            out.insert(0, "#version 450 core\n" + block);
            return;
        }
        // #extension lines must come before any declaration.
        const size_t lastExtension = out.rfind("#extension");
        // npos is the largest size_t and would pass the comparison, so a text without extensions
        // needs the explicit test.
        const size_t after = lastExtension != std::string::npos && lastExtension > version ? lastExtension : version;
        const size_t eol = out.find('\n', after);
        out.insert(eol == std::string::npos ? out.size() : eol + 1, block);
    }

    const std::string& m_text;
    // Any value other than SHADER_VERTEX selects the pixel array and binding.
    uint32_t m_stage;
    std::vector<ShaderConstant>& m_constants;
    // May be null, which drops the messages while Run still returns false.
    std::string* m_errors;
};

}  // namespace ShaderDeclarationsLocal

// Clears the table but only appends to errors, so messages from several calls can collect in one
// string. After a false return, constants and rewritten still hold the declarations that did map.
bool ScanShaderDeclarations(const std::string& text, uint32_t stage, std::vector<ShaderConstant>& constants,
                            std::string& rewritten, std::string* errors) {
    constants.clear();
    ShaderDeclarationsLocal::DeclarationScanner scanner(text, stage, constants, errors);
    return scanner.Run(rewritten);
}

}  // namespace gfx
