// Tests of the compiled-script stream: exact bytes, round trips, damaged streams and the check of loaded code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "ScriptProtoBuilder.h"
#include "ScriptVMFixture.h"
#include "script/vm/SCApiCompile.h"
#include "script/vm/SCClosureStream.h"
#include "script/vm/SCTable.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A write callback into a byte vector that takes at most `limit` bytes in all.
struct Sink {
    Bytes bytes;
    // Counts over the life of the sink, not per call. The stored bytes never exceed it, so the
    // subtraction in SinkWrite can't wrap around.
    size_t limit = SIZE_MAX;
};
// Signals a full sink by returning fewer bytes than asked for, down to 0. With a limit of 5 and 4
// bytes stored, a write of 4 keeps 1 byte and returns 1.
int32_t SinkWrite(void* up, const void* data, int32_t size) {
    Sink* s = static_cast<Sink*>(up);
    size_t n = std::min(size_t(size), s->limit - s->bytes.size());
    const uint8_t* p = static_cast<const uint8_t*>(data);
    s->bytes.insert(s->bytes.end(), p, p + n);
    return int32_t(n);
}

// A read callback over the first `end` bytes of a vector.
struct Source {
    const Bytes* bytes;
    size_t pos;
    // May lie before the end of the vector, which is how a cut stream is imitated without copying
    // it. The code relies on pos <= end <= bytes->size().
    size_t end;
};
int32_t SourceRead(void* up, void* data, int32_t size) {
    Source* s = static_cast<Source*>(up);
    size_t n = std::min(size_t(size), s->end - s->pos);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n) std::memcpy(data, s->bytes->data() + s->pos, n);
    s->pos += n;
    return int32_t(n);
}

// Builds expected streams field by field.
struct ByteWriter {
    Bytes b;
    ByteWriter& U8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    // Writes the low byte first whatever the host's byte order, and U32 builds on it: the PART tag
    // 0x50415254 comes out as 54 52 41 50.
    ByteWriter& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    ByteWriter& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    ByteWriter& Part() { return U32(0x50415254); }
    // A value starts with a 16-bit type id and then its payload. Null is the id alone; integers
    // and floats add four bytes.
    ByteWriter& Null() { return U16(0); }
    ByteWriter& Int(int32_t v) { return U16(1).U32(uint32_t(v)); }
    ByteWriter& Float(uint32_t bits) { return U16(2).U32(bits); }
    // The length is written in bytes, with no terminator after the text, so "ab" takes 2 + 4 + 2 =
    // 8 bytes.
    ByteWriter& Str(const std::string& s) {
        U16(4).U32(uint32_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // X is written first and then the opcode, A, B and C, eight bytes in all. The parameters come
    // in another order, with op and a before x, to match ProtoBuilder::Op.
    ByteWriter& Op(uint8_t op, uint8_t a, int32_t x, uint8_t bb = 0, uint8_t c = 0) {
        return U32(uint32_t(x)).U8(op).U8(a).U8(bb).U8(c);
    }
};

const char* const kCorrupted = "invalid or corrupted closure stream";
// Reported when the bytes run out, while the message above is for bytes that arrive but don't fit
// the format. Tests compare whole strings, so both have to match the library letter by letter.
const char* const kReadFailure = "io error, read function failure, the origin stream could be corrupted/trucated";

}  // namespace

class ClosureStreamTest : public ScriptVMTest {
protected:
    void TearDown() override {
        // As a member, loaded would otherwise keep its closure until after the base class has
        // finished its teardown.
        loaded.Null();
        ScriptVMTest::TearDown();
    }

    // The stream of a closure; the stack is left as it was.
    Bytes Write(const SCObject& closure) {
        Sink sink;
        v->Push(closure);
        EXPECT_EQ(sc_writeclosure(v, SinkWrite, &sink), SC_OK) << LastError();
        v->Pop();
        return sink.bytes;
    }

    // "ok" with the closure in `loaded`, or the message; checks the stack effect either way.
    std::string Read(const Bytes& bytes, size_t end = SIZE_MAX) {
        Source src{&bytes, 0, std::min(end, bytes.size())};
        int32_t top = v->m_nTop;
        if (sc_readclosure(v, SourceRead, &src) != SC_OK) {
            // A failed read must leave nothing on the stack, and a successful one exactly the
            // closure. Here loaded keeps its earlier value, so look at it only after "ok".
            EXPECT_EQ(v->m_nTop, top);
            return LastError();
        }
        EXPECT_EQ(v->m_nTop, top + 1);
        EXPECT_EQ(v->Top().m_Type, uint32_t(SCTYPE_CLOSURE));
        // Takes a reference before Pop drops the one held by the stack.
        loaded = v->Top();
        v->Pop();
        return "ok";
    }

    // Compiles source text up to its first zero byte, since the length comes from strlen, and
    // returns the main closure without running it. The stack ends at its old height.
    SCObject Compile(const char* text) {
        SCBufState buf{text, 0, int32_t(std::strlen(text))};
        EXPECT_EQ(sc_compile(v, SCBufReader, &buf, "stream.nut", false), SC_OK) << LastError();
        SCObject c(v->Top());
        v->Pop();
        return c;
    }

    // Calls a closure with the root table as this; the result printed, or "error: <message>".
    std::string Call(const SCObject& closure) {
        // The argument count of 1 covers just the root table passed as this. A failed call has
        // removed it, leaving the closure to pop. After success the stack holds closure and
        // result, and sc_tostring adds a third value, hence Pop(2) for null and Pop(3) otherwise.
        // The text is copied out before its string is popped.
        v->Push(closure);
        v->Push(v->m_RootTable);
        if (sc_call(v, 1, true, false) != SC_OK) {
            v->Pop();
            return "error: " + LastError();
        }
        if (v->Top().IsNull()) {
            v->Pop(2);
            return "null";
        }
        sc_tostring(v, -1);
        std::string text = v->Top().String()->Text();
        v->Pop(3);
        return text;
    }

    SCObject loaded;
};

// main(this) { local f = function(this, a = R1) : (R1 as "f") { return F0 } return R1 } with every kind of
// literal, a line entry and a local entry, next to the bytes it must produce.
TEST_F(ClosureStreamTest, WritesEveryFieldInTheStreamsOrderAndReadsItBack) {
    // The counts are, in order, instructions, literals, parameters, nested functions, outer
    // values, line entries, local entries and defaults. The stream lists them in another order,
    // starting with the literals.
    SCObject nested(SCFunctionProto::Create(2, 0, 2, 0, 1, 0, 0, 1));
    {
        SCFunctionProto* f = nested.FuncProto();
        f->m_SourceName = Str("s.nut");
        f->m_Name = Str("f");
        f->m_pParameters[0] = Str("this");
        f->m_pParameters[1] = Str("a");
        // The members are kind, name, source. The stream puts the source before the name, so the
        // expected bytes below read 0, integer 1, "f".
        f->m_pOuterValues[0] = SCOuterVar{SCOUTER_LOCAL, Str("f"), SCObject(1)};
        f->m_pDefaultParams[0] = 1;
        f->m_pInstructions[0] = SCInstruction{0, OP_LOAD_FREE, 2, 0, 0};
        f->m_pInstructions[1] = SCInstruction{2, OP_RETURN, 1, 0, 0};
        f->m_nStackSize = 3;
        f->m_bVarParams = true;
    }
    SCObject main(SCFunctionProto::Create(2, 4, 1, 1, 0, 1, 1, 0));
    {
        SCFunctionProto* f = main.FuncProto();
        f->m_SourceName = Str("s.nut");
        // Literal 0 is left as created, which is null, so the four literals cover null, integer,
        // float and string.
        f->m_pLiterals[1] = SCObject(-2);
        f->m_pLiterals[2] = SCObject(1.5f);
        f->m_pLiterals[3] = Str("ab");
        f->m_pParameters[0] = Str("this");
        f->m_pFunctions[0] = nested;
        f->m_pLineInfos[0] = SCLineInfo{7, 0};
        f->m_pLocalVarInfos[0] = SCLocalVarInfo{Str("this"), 5, 9, 1};  // first 5, last 9, register 1
        f->m_pInstructions[0] = SCInstruction{0, OP_CLOSURE, 1, 0, 0};
        f->m_pInstructions[1] = SCInstruction{1, OP_RETURN, 1, 0, 0};
        f->m_nStackSize = 2;
        f->m_bIsGenerator = true;
    }
    SCObject closure(SCClosure::Create(ss(), main.FuncProto()));

    ByteWriter w;
    // The header: two tag bytes, the SCIR word and a character size of 1. It is written once, for
    // the outermost function.
    w.U8(0xFA).U8(0xFA).U32(0x53434952).U32(1);
    w.Part().Str("s.nut").Null().Part();
    // Counts for main in stream order: 4 literals, 1 parameter, 0 outer values, 1 local entry, 1
    // line entry, 0 defaults, 2 instructions, 1 nested function. The sections follow in the same
    // order.
    for (int32_t c : {4, 1, 0, 1, 1, 0, 2, 1}) w.U32(uint32_t(c));
    w.Part().Null().Int(-2).Float(0x3FC00000).Str("ab");
    w.Part().Str("this");
    // No outer values, yet the section's tag is still written; the empty defaults section below
    // does the same. A reader can expect a tag at each section whatever the counts say.
    w.Part();
    // Name, register, first and last instruction, while the struct has the register last. The
    // values 1, 5 and 9 all differ, so a swapped pair would show.
    w.Part().Str("this").U32(1).U32(5).U32(9);
    w.Part().U32(7).U32(0);
    w.Part();
    w.Part().Op(OP_CLOSURE, 1, 0).Op(OP_RETURN, 1, 1);
    w.Part();
    {
        // A nested function repeats the layout from the names on, without the header and without
        // an end tag of its own.
        w.Part().Str("s.nut").Str("f").Part();
        for (int32_t c : {0, 2, 1, 0, 0, 1, 2, 0}) w.U32(uint32_t(c));
        w.Part();
        w.Part().Str("this").Str("a");
        w.Part().U32(0).Int(1).Str("f");
        w.Part();
        w.Part();
        w.Part().U32(1);
        w.Part().Op(OP_LOAD_FREE, 2, 0).Op(OP_RETURN, 1, 2);
        w.Part();
        w.U32(3).U8(0).U8(1);
    }
    // Stack size, generator flag and variable-parameter flag come after the nested functions, so
    // main's values stand behind the whole child.
    w.U32(2).U8(1).U8(0);
    w.U32(0x5441494C);

    Bytes bytes = Write(closure);
    ASSERT_EQ(bytes, w.b);
    ASSERT_EQ(Read(bytes), "ok");

    const SCFunctionProto* f = loaded.Closure()->m_Function.FuncProto();
    EXPECT_NE(f, main.FuncProto());
    // A loaded closure starts with no captured values and no defaults. This is why a main function
    // that needs a free variable has to be refused on loading.
    EXPECT_TRUE(loaded.Closure()->m_OuterValues.Empty());
    EXPECT_TRUE(loaded.Closure()->m_DefaultParams.Empty());
    EXPECT_EQ(f->m_nLiterals, 4);
    EXPECT_TRUE(f->m_pLiterals[0].IsNull());
    EXPECT_EQ(f->m_pLiterals[1].Integer(), -2);
    EXPECT_EQ(f->m_pLiterals[2].Float(), 1.5f);
    // Compares pointers, not text: a string read from the stream has to be the same object as an
    // equal string made elsewhere.
    EXPECT_EQ(f->m_pLiterals[3].String(), Str("ab").String());  // interned
    EXPECT_EQ(f->m_pLocalVarInfos[0].m_uPos, 1u);
    EXPECT_EQ(f->m_pLocalVarInfos[0].m_uStartOp, 5u);
    EXPECT_EQ(f->m_pLocalVarInfos[0].m_uEndOp, 9u);
    EXPECT_EQ(f->m_pLineInfos[0].m_nLine, 7);
    EXPECT_TRUE(f->m_bIsGenerator);
    const SCFunctionProto* g = f->m_pFunctions[0].FuncProto();
    EXPECT_STREQ(g->m_Name.String()->Text(), "f");
    EXPECT_EQ(g->m_pOuterValues[0].m_uType, uint32_t(SCOUTER_LOCAL));
    EXPECT_EQ(g->m_pOuterValues[0].m_Src.Integer(), 1);
    EXPECT_EQ(g->m_pDefaultParams[0], 1);
    EXPECT_TRUE(g->m_bVarParams);
    // Everything read is written again the same way.
    EXPECT_EQ(Write(loaded), bytes);
}

TEST_F(ClosureStreamTest, ACompiledScriptRunsTheSameAfterTheRoundTrip) {
    SCObject original = Compile(
        "local base = 100\n"
        "function add(a, b = 5) { return a + b }\n"
        "local get = function(x) : (base) { return x + base }\n"
        "local parts = [1, 2.5, \"three\", null]\n"
        "local t = { k = add(1), m = get(2) }\n"
        "local s = 0\n"
        "foreach (i, p in parts) if (typeof p == \"integer\") s += p * i\n"
        "try { throw \"x\" } catch (e) { s += 1 }\n"
        "return s + \",\" + t.k + \",\" + t.m + \",\" + add(1, 2)\n");
    ss()->m_bDebugInfo = true;
    Bytes bytes = Write(original);
    ASSERT_EQ(Read(bytes), "ok");
    // Traced: in the loop the integer 1 at index 0 adds 1 * 0, and the catch block adds 1, so s is
    // 1. add(1) uses the default for 6, get(2) adds the captured 100 for 102, and add(1, 2) is 3.
    EXPECT_EQ(Call(original), "1,6,102,3");
    EXPECT_EQ(Call(loaded), "1,6,102,3");
    EXPECT_EQ(Write(loaded), bytes);
}

TEST_F(ClosureStreamTest, AnEmptyFunctionStillWritesEverySection) {
    ProtoBuilder p(ss(), 1, 1);
    // SC_NO_VALUE in A makes the function return null, which is why Call prints "null" further
    // down.
    p.Op(OP_RETURN, SC_NO_VALUE);
    Bytes bytes = Write(p.Closure());
    // tag, SCIR, size, PART, 2 null names, PART, 8 counts, 8 PARTs, one null parameter, one instruction, stack
    // size and flags, TAIL.
    EXPECT_EQ(bytes.size(), 2u + 4 + 4 + 4 + 4 + 4 + 32 + 32 + 2 + 8 + 4 + 2 + 4);
    ASSERT_EQ(Read(bytes), "ok");
    EXPECT_EQ(Call(loaded), "null");
}

TEST_F(ClosureStreamTest, DamagedStreamsFailWithTheirMessage) {
    ProtoBuilder p(ss(), 1, 2);
    p.Lit("text");
    p.Op(OP_LOAD, 1, 0);
    p.Op(OP_RETURN, 1, 1);
    const Bytes good = Write(p.Closure());
    // Offsets: 2 SCIR, 6 character size, 10 PART, 14 source name type, 16 function name type, 18 PART,
    // 22 literal count, 54 PART, 58 literal type, 60 its length.
    struct Case {
        const char* what;
        // The patch overwrites bytes from this offset and leaves the length alone. It may be
        // shorter than the field it damages: a single 0 at offset 10 changes just the low byte of
        // the first PART tag.
        size_t at;
        Bytes patch;
        // The message depends on how far the reader gets. Length bytes F0 FF FF 7F give
        // 0x7FFFFFF0, still a valid count, so reading starts and runs out of bytes; F0 FF FF FF
        // exceeds 31 bits and is refused before any text is read.
        const char* message;
    } cases[] = {
        {"second tag byte", 1, {0xFB}, "invalid stream"},
        {"closure tag", 2, {0x53}, kCorrupted},
        {"character size 2", 6, {2}, kCorrupted},
        {"first PART", 10, {0}, kCorrupted},
        {"a bool name", 14, {3, 0}, "cannot serialize a bool"},
        {"a table literal", 58, {5, 0}, "cannot serialize a table"},
        {"a type id past the last", 58, {0x34, 0x12}, "cannot serialize a unknown"},
        {"a negative count", 22, {0xFF, 0xFF, 0xFF, 0xFF}, kCorrupted},
        // Counts and lengths far beyond the stream run into its end, allocating only what arrives.
        {"a huge line count", 38, {0xFF, 0xFF, 0xFF, 0x7F}, kReadFailure},
        {"a huge instruction count", 46, {0xFF, 0xFF, 0xFF, 0x7F}, kReadFailure},
        // The tag after the one literal is then taken for the next literal's type.
        {"a huge literal count", 22, {0xFF, 0xFF, 0xFF, 0x7F}, "cannot serialize a unknown"},
        // The stack size after the one nested function is then taken for its first tag.
        {"a huge nested count", 50, {0xFF, 0xFF, 0xFF, 0x7F}, kCorrupted},
        {"a huge string length", 60, {0xF0, 0xFF, 0xFF, 0x7F}, kReadFailure},
        {"a string length past 31 bits", 60, {0xF0, 0xFF, 0xFF, 0xFF}, kCorrupted},
        {"end tag", good.size() - 4, {0}, kCorrupted},
    };
    for (const Case& c : cases) {
        // Each case starts from an undamaged copy, so one patch can't hide or cause the failure of
        // the next.
        Bytes bytes = good;
        std::copy(c.patch.begin(), c.patch.end(), bytes.begin() + std::ptrdiff_t(c.at));
        EXPECT_EQ(Read(bytes), c.message) << c.what;
    }
    // With fewer than two bytes not even the opening tag can be read, and that step has its own
    // shorter message.
    EXPECT_EQ(Read(Bytes{}), "io error");
    EXPECT_EQ(Read(Bytes{0xFA}), "io error");
    // The same VM still loads the undamaged stream after all the failures, so none of them left
    // state behind that spoils a later read.
    ASSERT_EQ(Read(good), "ok");
}

TEST_F(ClosureStreamTest, AStreamCutAnywhereFailsWithTheReadMessage) {
    SCObject closure = Compile("function f(a, b = 2) { local t = { x = a }; return t.x + b }\nreturn f(1) + 0.5");
    ss()->m_bDebugInfo = true;
    // Compiled after the debug flag is set, unlike the first script, and it captures a local, so
    // the cuts also fall inside an outer value.
    const Bytes bytes = Write(Compile("local z = 3; function g(q) : (z) { return q * z } return g(2)"));
    for (const Bytes& full : {Write(closure), bytes}) {
        // Tries each proper prefix, from nothing to all but the last byte. Missing bytes have to
        // be reported as such at any cut: a stream that is merely short must not come back as
        // corrupted.
        for (size_t end = 0; end < full.size(); ++end)
            ASSERT_EQ(Read(full, end), end < 2 ? "io error" : kReadFailure) << "cut at " << end;
        ASSERT_EQ(Read(full), "ok");
    }
}

TEST_F(ClosureStreamTest, WriteFailuresAtEveryByte) {
    SCObject closure = Compile("local a = \"x\"; return function() { return 1.5 }");
    // The size of a successful write bounds the loop, so each limit below it makes the writer fail
    // at a different byte.
    const size_t size = Write(closure).size();
    for (size_t limit = 0; limit < size; ++limit) {
        Sink sink;
        sink.limit = limit;
        v->Push(closure);
        ASSERT_EQ(sc_writeclosure(v, SinkWrite, &sink), SC_ERROR);
        EXPECT_EQ(LastError(), limit < 2 ? "io error" : "io error (write function failure)") << limit;
        // sc_writeclosure leaves the closure on the stack on failure as on success, so the caller
        // pops it either way.
        v->Pop();
    }
}

TEST_F(ClosureStreamTest, OnlyScriptClosuresWithPlainLiteralsCanBeWritten) {
    Sink sink;
    v->PushTable(SCTable::Create(ss(), 0));
    EXPECT_EQ(sc_writeclosure(v, SinkWrite, &sink), SC_ERROR);
    EXPECT_EQ(LastError(), "wrong argument type, expected 'function' got 'table'");
    v->Pop();
    // The type is checked before the first byte goes out, so a wrong argument leaves the target
    // untouched.
    EXPECT_TRUE(sink.bytes.empty());

    // The compiler never makes a bool literal (bools are loaded by instruction), so none can be written.
    ProtoBuilder p(ss(), 1, 2);
    p.Lit(SCObject(true));
    p.Op(OP_RETURN, SC_NO_VALUE);
    v->Push(p.Closure());
    EXPECT_EQ(sc_writeclosure(v, SinkWrite, &sink), SC_ERROR);
    EXPECT_EQ(LastError(), "cannot serialize a bool");
    v->Pop();
}

// Code read from a stream is checked before anything can run it: each builder below makes a prototype that
// would reach outside what it has, and the stream written from it is refused.
TEST_F(ClosureStreamTest, LoadedCodeThatReachesOutsideItsPrototypeIsRefused) {
    // A nested function at index 0 for the cases about what a closure captures.
    auto nestedIn = [&](const std::function<void(ProtoBuilder&)>& setupChild, int32_t parentStack = 4) {
        // The child has two parameters and three registers. Its return is added after setupChild,
        // so instructions from the setup come first.
        ProtoBuilder child(ss(), 2, 3);
        setupChild(child);
        child.Op(OP_RETURN, SC_NO_VALUE);
        // The parent has four registers, so a child may capture or take defaults from registers 0
        // to 3; the refused cases use 4, the first one outside.
        ProtoBuilder main(ss(), 1, parentStack);
        main.Nested(child.Build());
        // Creating the closure is the step that would read the parent's registers for captures and
        // defaults.
        main.Op(OP_CLOSURE, 1, 0);
        main.Op(OP_RETURN, 1, 1);
        return main.Closure();
    };
    // Gives each case one parameter, four registers and two literals unless told otherwise.
    // Register 3 and literal 1 are then the last valid ones, and most cases go just one past. The
    // code has to add its own return.
    auto body = [&](const std::function<void(ProtoBuilder&)>& code, int32_t stack = 4, int32_t params = 1) {
        ProtoBuilder p(ss(), params, stack);
        p.Lit("k");
        p.Lit(SCObject(2));
        code(p);
        return p.Closure();
    };
    // Ends a body properly. Without it a case would be refused for running off its end, and the
    // defect it is about would go untested.
    auto ret = [](ProtoBuilder& p) { p.Op(OP_RETURN, SC_NO_VALUE); };

    struct Case {
        const char* what;
        SCObject closure;
    };
    std::vector<Case> bad = {
        {"opcode past the set", body([&](ProtoBuilder& p) {
             // Op takes the opcode and then A, X, B and C, with operands left out at the end
             // defaulting.
             p.Op(SCOpcode(61));
             ret(p);
         })},
        {"opcode 255", body([&](ProtoBuilder& p) {
             p.Op(SCOpcode(255));
             ret(p);
         })},
        {"target register at the stack size", body([&](ProtoBuilder& p) {
             p.Op(OP_LOAD_INT, 4, 1);
             ret(p);
         })},
        {"source register in X", body([&](ProtoBuilder& p) {
             p.Op(OP_MOVE, 0, 4);
             ret(p);
         })},
        {"negative register in X", body([&](ProtoBuilder& p) {
             // X is signed, so comparing it with the upper bound alone would let -1 through.
             p.Op(OP_NEG, 0, -1);
             ret(p);
         })},
        {"register in B", body([&](ProtoBuilder& p) {
             p.Op(OP_GET, 0, 1, 9);
             ret(p);
         })},
        {"register in C", body([&](ProtoBuilder& p) {
             p.Op(OP_SET, 0, 1, 2, 4);
             ret(p);
         })},
        {"stack size past 256", body(
                                    [&](ProtoBuilder& p) {
                                        // Register 255 lies within 257 registers, so the stack
                                        // size itself is what gets refused.
                                        p.Op(OP_LOAD_INT, 255, 1);
                                        ret(p);
                                    },
                                    257)},
        {"stack size 0", body(ret, 0)},
        {"more parameters than registers", body(ret, 2, 3)},
        {"literal index", body([&](ProtoBuilder& p) {
             p.Op(OP_LOAD, 0, 2);
             ret(p);
         })},
        {"second literal of LOAD_TWO", body([&](ProtoBuilder& p) {
             // A and B are registers here while X and C index literals. Literal 0 exists and
             // literal 2 does not, so the check has to look at the second index as well.
             p.Op(OP_LOAD_TWO, 0, 0, 1, 2);
             ret(p);
         })},
        {"literal of EQ", body([&](ProtoBuilder& p) {
             p.Op(OP_EQ, 0, 5, 1, 1);
             ret(p);
         })},
        {"literal key of a call", body([&](ProtoBuilder& p) {
             p.Op(OP_PREP_CALL_LIT, 0, -1, 1, 2);
             ret(p);
         })},
        {"arguments past the frame", body([&](ProtoBuilder& p) {
             // Three arguments from register 2 would use 2, 3 and 4, one more than the frame has.
             // Each operand is fine alone; it is their sum that fails.
             p.Op(OP_CALL, 0, 1, 2, 3);
             ret(p);
         })},
        {"nulls past the frame", body([&](ProtoBuilder& p) {
             // Three nulls from register 2 would write register 4, again a valid start with too
             // long a run.
             p.Op(OP_LOAD_NULLS, 2, 3);
             ret(p);
         })},
        {"foreach registers past the frame", body([&](ProtoBuilder& p) {
             p.Op(OP_FOREACH, 0, 0, 2);
             p.Op(OP_LINE);
             ret(p);
         })},
        {"jump past the end", body([&](ProtoBuilder& p) {
             // A jump counts from the instruction after it: at index 0 with X = 1 it lands on 0 +
             // 1 + 1 = 2, and the body has only instructions 0 and 1.
             p.Op(OP_JUMP, 0, 1);
             ret(p);
         })},
        {"jump before the start", body([&](ProtoBuilder& p) {
             // From index 0 this lands on 0 + 1 - 2 = -1.
             p.Op(OP_JUMP_IF_FALSE, 0, -2);
             ret(p);
         })},
        {"trap handler past the end", body([&](ProtoBuilder& p) {
             p.Op(OP_PUSH_TRAP, 0, 5);
             ret(p);
         })},
        {"post-foreach past the end", body([&](ProtoBuilder& p) {
             p.Op(OP_POST_FOREACH, 0, 3);
             ret(p);
         })},
        {"compound object register", body([&](ProtoBuilder& p) {
             // X packs two registers for this opcode, object and value. Each has to be checked
             // after unpacking, so this case and the next break one at a time.
             p.Op(OP_COMPOUND_ARITH, 0, SCPackCompoundX(300, 1), 1, '+');
             ret(p);
         })},
        {"compound value register", body([&](ProtoBuilder& p) {
             p.Op(OP_COMPOUND_ARITH, 0, SCPackCompoundX(1, 4), 1, '+');
             ret(p);
         })},
        {"free variable index", body([&](ProtoBuilder& p) {
             p.Op(OP_LOAD_FREE, 0, 0);
             ret(p);
         })},
        {"nested function index", body([&](ProtoBuilder& p) {
             p.Op(OP_CLOSURE, 0, 0);
             ret(p);
         })},
        {"array size hint", body([&](ProtoBuilder& p) {
             p.Op(OP_NEW_ARRAY, 0, 0x7FFFFFFF);
             ret(p);
         })},
        {"table size hint", body([&](ProtoBuilder& p) {
             p.Op(OP_NEW_TABLE, 0, -1);
             ret(p);
         })},
        {"member attributes below register 0", body([&](ProtoBuilder& p) {
             p.Op(OP_NEW_MEMBER, 1, 0, 0, 1);
             ret(p);
         })},
        {"class base register", body([&](ProtoBuilder& p) {
             p.Op(OP_CLASS, 0, 7, SC_NO_VALUE);
             ret(p);
         })},
        {"returned register", body([&](ProtoBuilder& p) { p.Op(OP_RETURN, 1, 4); })},
        {"no instructions", body([](ProtoBuilder&) {})},
        {"falls off the end", body([&](ProtoBuilder& p) { p.Op(OP_LOAD_INT, 0, 1); })},
        {"default value register", nestedIn([](ProtoBuilder& c) { c.Default(4); })},
        {"more defaults than parameters", nestedIn([](ProtoBuilder& c) {
             // Three defaults for two parameters. Register 0 is valid in the parent, so the number
             // of defaults is what fails.
             c.Default(0);
             c.Default(1);
             c.Default(2);
         })},
        {"captured register", nestedIn([&](ProtoBuilder& c) { c.Outer(SCOUTER_LOCAL, SCObject(4)); })},
        {"captured register as a string", nestedIn([&](ProtoBuilder& c) { c.Outer(SCOUTER_LOCAL, Str("x")); })},
        {"captured free variable of a main function",
         nestedIn([&](ProtoBuilder& c) { c.Outer(SCOUTER_OUTER, SCObject(0)); })},
        {"free name that is no string", nestedIn([&](ProtoBuilder& c) { c.Outer(SCOUTER_FREENAME, SCObject(1)); })},
        {"outer value kind 3", nestedIn([&](ProtoBuilder& c) { c.Outer(3, SCObject(0)); })},
        {"bad code in a nested function", nestedIn([&](ProtoBuilder& c) { c.Op(OP_LOAD_INT, 3, 0); })},
    };
    {
        // A main function with a free variable: the closure read has none to give it.
        ProtoBuilder p(ss(), 1, 2);
        p.Outer(SCOUTER_FREENAME, Str("x"));
        // The instruction is within bounds, since the prototype does declare one outer value. The
        // refusal is about main functions having any at all.
        p.Op(OP_LOAD_FREE, 1, 0);
        p.Op(OP_RETURN, 1, 1);
        bad.push_back({"free variable of a main function", p.Closure()});
    }
    // All cases give the same message, so this can't tell which check refused a stream. Keep each
    // new case to a single defect, or it may pass for the wrong reason.
    for (const Case& c : bad) EXPECT_EQ(Read(Write(c.closure)), kCorrupted) << c.what;

    // The same shapes within bounds are accepted.
    std::vector<Case> good = {
        {"stack size 256", body(
                               [&](ProtoBuilder& p) {
                                   // Register 255 is the highest an 8-bit operand can name, which
                                   // makes 256 the largest stack size of use.
                                   p.Op(OP_LOAD_INT, 255, 1);
                                   ret(p);
                               },
                               256)},
        {"last register", body([&](ProtoBuilder& p) {
             p.Op(OP_MOVE_TWO, 3, 3, 3, 3);
             ret(p);
         })},
        {"arguments up to the frame's end", body([&](ProtoBuilder& p) {
             // Registers 1, 2 and 3 fill the frame exactly: 1 + 3 = 4 equals the stack size.
             p.Op(OP_CALL, 0, 1, 1, 3);
             ret(p);
         })},
        {"jump onto the last instruction", body([&](ProtoBuilder& p) {
             p.Op(OP_JUMP, 0, 0);
             ret(p);
         })},
        {"backward jump", body([&](ProtoBuilder& p) {
             // From index 1 the jump lands on 1 + 1 - 2 = 0. No return is needed, because control
             // can't pass the last instruction.
             p.Op(OP_LINE);
             p.Op(OP_JUMP, 0, -2);
         })},
        {"class without base", body([&](ProtoBuilder& p) {
             p.Op(OP_CLASS, 0, SC_NO_BASE, SC_NO_VALUE);
             ret(p);
         })},
        {"captures", nestedIn([&](ProtoBuilder& c) {
             c.Outer(SCOUTER_LOCAL, SCObject(3));
             c.Outer(SCOUTER_FREENAME, Str("x"));
             c.Default(3);
             // Two outer values were added, so free variable 1 is the last valid index.
             c.Op(OP_LOAD_FREE, 2, 1);
         })},
    };
    for (const Case& c : good) EXPECT_EQ(Read(Write(c.closure)), "ok") << c.what;
}

TEST_F(ClosureStreamTest, NestingIsBoundedBeforeTheReaderRecursesTooDeep) {
    // Builds from the inside out: each round wraps the previous prototype in one more function.
    // With 200 levels there are 201 functions counting the leaf, the deepest nesting accepted; one
    // more is refused.
    auto chain = [&](int32_t levels) {
        ProtoBuilder leaf(ss(), 1, 2);
        leaf.Op(OP_RETURN, SC_NO_VALUE);
        SCObject proto = leaf.Build();
        for (int32_t i = 0; i < levels; ++i) {
            ProtoBuilder p(ss(), 1, 2);
            p.Nested(proto);
            p.Op(OP_CLOSURE, 1, 0);
            p.Op(OP_RETURN, 1, 1);
            proto = p.Build();
        }
        return SCObject(SCClosure::Create(ss(), proto.FuncProto()));
    };
    EXPECT_EQ(Read(Write(chain(200))), "ok");
    EXPECT_EQ(Read(Write(chain(201))), kCorrupted);
}

TEST_F(ClosureStreamTest, ALocalEntryBeyondTheStackIsRefused) {
    SCObject proto(SCFunctionProto::Create(1, 0, 1, 0, 0, 0, 1, 0));
    proto.FuncProto()->m_nStackSize = 2;
    proto.FuncProto()->m_pInstructions[0] = SCInstruction{0, OP_RETURN, SC_NO_VALUE, 0, 0};
    // Register 1 is the last of the two, so the first read passes and the change to 2 below is
    // what tips it over.
    proto.FuncProto()->m_pLocalVarInfos[0] = SCLocalVarInfo{Str("x"), 0, 1, 1};
    SCObject closure(SCClosure::Create(ss(), proto.FuncProto()));
    EXPECT_EQ(Read(Write(closure)), "ok");
    // The closure shares this prototype, so changing it here alters what the second Write produces
    // without building a new closure.
    proto.FuncProto()->m_pLocalVarInfos[0].m_uPos = 2;
    EXPECT_EQ(Read(Write(closure)), kCorrupted);
}

TEST_F(ClosureStreamTest, AZeroByteEndsAMemorySource) {
    // The tenth byte is zero: only "return 42" is compiled, not the broken text after it.
    const char text[] = "return 42\0 this does not compile";
    // Drops the terminator the compiler adds, but the size still covers the text after the inner
    // zero. Stopping there is thus up to the reader and not to the length.
    SCBufState buf{text, 0, int32_t(sizeof text - 1)};
    ASSERT_EQ(sc_compile(v, SCBufReader, &buf, "mem", false), SC_OK) << LastError();
    // Nine characters of source plus the zero itself were consumed.
    EXPECT_EQ(buf.pos, 10);
    SCObject c(v->Top());
    v->Pop();
    EXPECT_EQ(Call(c), "42");
}

TEST_F(ClosureStreamTest, EveryBenchmarkScriptPassesTheCheckAndWritesBackTheSame) {
    namespace fs = std::filesystem;
    const std::string dir = std::string(IQ_TEST_DATA_DIR) + "/../../bench/script";
    int32_t count = 0;
    // Runs once without and once with debug information. The flag has to be set before Compile for
    // the scripts to be compiled under it.
    for (bool lines : {false, true}) {
        ss()->m_bDebugInfo = lines;
        for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
            if (e.path().extension() != ".nut") continue;
            std::ifstream in(e.path(), std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            Bytes bytes = Write(Compile(text.c_str()));
            // Stops the test on failure, because loaded would still hold the closure of the
            // previous script and the comparison below would mislead.
            ASSERT_EQ(Read(bytes), "ok") << e.path();
            EXPECT_EQ(Write(loaded), bytes) << e.path();
            ++count;
        }
    }
    // Without this an empty or script-free directory would pass with nothing checked.
    EXPECT_GT(count, 0);
}

// What the check cannot see statically, the interpreter refuses when the instruction runs.
TEST_F(ClosureStreamTest, LoadedCodeThatMisusesTypesOrTrapsFailsWhenRun) {
    ProtoBuilder append(ss(), 1, 2);
    // Register 1 holds the integer 3 when the append expects an array. Registers and indices are
    // all in range, so loading succeeds and the type is caught when the instruction runs.
    append.Op(OP_LOAD_INT, 1, 3);
    append.Op(OP_ARRAY_APPEND, 1, 0);
    append.Op(OP_RETURN, 1, 1);
    ASSERT_EQ(Read(Write(append.Closure())), "ok");
    EXPECT_EQ(Call(loaded), "error: invalid instruction 32");

    // Leaving more try blocks than the function entered would drop its caller's.
    ProtoBuilder pop(ss(), 1, 2);
    // Asks to leave one try block although this function entered none.
    pop.Op(OP_POP_TRAP, 1);
    pop.Op(OP_RETURN, SC_NO_VALUE);
    ASSERT_EQ(Read(Write(pop.Closure())), "ok");
    SCObject inner = loaded;
    // Puts the loaded closure in the root table, where the compiled script finds it by name.
    v->m_RootTable.Table()->NewSlot(Str("inner"), inner);
    SCObject outer = Compile("try { inner() } catch (e) { return \"caught \" + e } return \"none\"");
    // The caller's own try block has to survive the bad instruction, or the error could not be
    // caught here. The count of 0 afterwards shows that no trap was left over.
    EXPECT_EQ(Call(outer), "caught invalid instruction 57");
    EXPECT_EQ(v->m_ExceptionTraps.Size(), 0u);
}
