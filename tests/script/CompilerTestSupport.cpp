// Test helpers for the script compiler: the listing format and the compile fixture.
#include "CompilerTestSupport.h"

#include <cctype>
#include <cstdio>

#include "script/vm/SCApi.h"
#include "script/vm/SCApiCompile.h"
#include "script/vm/SCCompiler.h"
#include "script/vm/SCOpcodes.h"
#include "script/vm/SCString.h"

namespace {
// Compiles script text and turns the resulting prototype into a text listing that tests can
// compare. Compile feeds the source to the compiler through a buffer reader; on failure it copies
// the message and position that the handler installed by SetUp left in g_Last. Listing and
// NestedListing pass a successful result on to Disassemble, which prints literal operands through
// Literal. g_Last is shared by the whole process, so compile one source at a time.
std::string Literal(const SCFunctionProto* proto, int32_t index) {
    if (index < 0 || index >= proto->m_nLiterals) return "?" + std::to_string(index);
    const SCObject& v = proto->m_pLiterals[index];
    char text[64];
    switch (v.m_Type) {
        case SCTYPE_STRING:
            return "\"" + std::string(v.String()->Text(), size_t(v.String()->Length())) + "\"";
        case SCTYPE_INTEGER:
            return "#" + std::to_string(v.Integer());
        case SCTYPE_FLOAT:
            // %g drops a zero fraction, so the float 2.0 prints as #2, the same as the integer 2.
            std::snprintf(text, sizeof text, "#%g", v.Float());
            return text;
        case SCTYPE_BOOL:
            return v.Bool() ? "#true" : "#false";
        default:
            return "#?";
    }
}

bool XIsLiteral(const SCInstruction& i) {
    switch (i.op) {
        case OP_LOAD:
        case OP_LOAD_TWO:
        case OP_PREP_CALL_LIT:
        case OP_GET_LIT:
            return true;
        case OP_EQ:
        case OP_NE:
        case OP_ARRAY_APPEND:
            // For these opcodes C tells how to read X: with X = 3, a nonzero C prints the literal
            // at index 3 and a zero C prints the number 3.
            return i.C != 0;
        default:
            return false;
    }
}

struct LastCompile {
    std::string message, source;
    int32_t line = 0, column = 0;
} g_Last;

void RecordError(HSCRIPTVM, const char* desc, const char* source, int32_t line, int32_t column) {
    g_Last = LastCompile{desc, source, line, column};
}
}  // namespace

std::string Disassemble(const SCFunctionProto* proto) {
    std::string out;
    for (int32_t n = 0; n < proto->m_nInstructions; ++n) {
        const SCInstruction& i = proto->m_pInstructions[n];
        const char* name = SCOpcodeName(i.op);
        std::string line = name ? name + 3 : "?";
        const std::string x = i.op == OP_LOAD_FLOAT ? [&] {
            char text[32];
            std::snprintf(text, sizeof text, "%g", SCBitsToFloat(i.X));
            return std::string(text);
        }()
                                : XIsLiteral(i) ? Literal(proto, i.X) : std::to_string(i.X);
        const std::string a = std::to_string(i.A), b = std::to_string(i.B);
        // OP_LOAD_TWO carries a second literal index in C beside the one in X, so both are
        // resolved.
        const std::string c = i.op == OP_LOAD_TWO ? Literal(proto, i.C) : std::to_string(i.C);
        // An opcode past the end of the table takes the shape of entry 0 instead of reading beyond
        // the array.
        switch (g_SCOpcodeShapes[i.op < SC_OPCODE_COUNT ? i.op : 0]) {
            case SCOPND_X:
                line += " " + x;
                break;
            case SCOPND_A:
                line += " " + a;
                break;
            case SCOPND_AX:
                line += " " + a + " " + x;
                break;
            case SCOPND_AXB:
                line += " " + a + " " + x + " " + b;
                break;
            case SCOPND_AXC:
                line += " " + a + " " + x + " " + c;
                break;
            case SCOPND_AXBC:
                line += " " + a + " " + x + " " + b + " " + c;
                break;
        }
        out += line + "\n";
    }
    return out;
}

void CompilerTest::SetUp() {
    vm = sc_open(1024);
    ASSERT_NE(vm, nullptr);
    ss = vm->m_pSharedState;
    ss->m_pCompilerErrorHandler = &RecordError;
}

void CompilerTest::TearDown() { sc_close(vm); }

CompileResult CompilerTest::Compile(const std::string& source, bool lineInfo, const char* sourceName) {
    SCBufState buf{source.data(), 0, int32_t(source.size())};
    CompileResult r;
    // Cleared first so that an error from an earlier compilation can't show up in this result.
    g_Last = LastCompile{};
    if (!CompileScript(vm, &SCBufReader, &buf, sourceName, r.proto, true, lineInfo)) {
        r.error = g_Last.message;
        r.source = g_Last.source;
        r.line = g_Last.line;
        r.column = g_Last.column;
        EXPECT_TRUE(vm->m_LastError.IsString());
        // EXPECT_TRUE lets the test go on after a failure, so the type is checked again before the
        // value is read as a string.
        if (vm->m_LastError.IsString()) {
            EXPECT_EQ(r.error, vm->m_LastError.String()->Text());
        }
    }
    return r;
}

std::string CompilerTest::Listing(const std::string& source) {
    CompileResult r = Compile(source);
    if (!r.error.empty()) return "error: " + r.error;
    return Disassemble(r.proto.FuncProto());
}

std::string CompilerTest::NestedListing(const std::string& source, int32_t index) {
    CompileResult r = Compile(source);
    if (!r.error.empty()) return "error: " + r.error;
    const SCFunctionProto* main = r.proto.FuncProto();
    if (index >= main->m_nFunctions) return "no nested function";
    return Disassemble(main->m_pFunctions[index].FuncProto());
}

std::string SourceCaseName(const char* source) {
    std::string name;
    uint32_t hash = 2166136261u;  // FNV-1a over the whole text: sources that differ only in operators differ
    for (const char* p = source; *p; ++p) {
        // Hashed before the length check, so characters past the cut still change the suffix.
        hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
        if (name.size() >= 40) continue;
        if (std::isalnum(static_cast<unsigned char>(*p)))
            name += *p;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    // Separates the text from the hash: a+b becomes a_b_ and then the four digits.
    if (!name.empty() && name.back() != '_') name += '_';
    char suffix[8];
    // Folds the upper half of the hash into the lower: an empty source keeps the starting value
    // 0x811c9dc5, and 811c ^ 9dc5 gives the suffix 1cd9.
    std::snprintf(suffix, sizeof suffix, "%04x", unsigned((hash ^ (hash >> 16)) & 0xFFFFu));
    return name + suffix;
}
