// The compiled-script stream: closures and prototype trees written to and read from byte callbacks.
#include "script/vm/SCClosureStream.h"

#include <bit>
#include <cstring>

#include "script/vm/SCClosure.h"
#include "script/vm/SCFunctionProto.h"
#include "script/vm/SCLimits.h"
#include "script/vm/SCSharedState.h"
#include "script/vm/SCString.h"
#include "script/vm/SCVM.h"

// Every field is encoded and decoded one by one, little-endian, whatever the host's byte order and struct
// layout. The reader never trusts a count: arrays grow as their entries actually arrive, so a damaged count
// fails at the end of the stream instead of allocating what it asks for.

namespace {

constexpr uint16_t SC_STREAM_TAG = 0xFAFA;
constexpr uint32_t SC_CLOSURE_TAG = 0x53434952;  // SCIR
constexpr uint32_t SC_PART_TAG = 0x50415254;     // PART
constexpr uint32_t SC_TAIL_TAG = 0x5441494C;     // TAIL
constexpr uint32_t SC_CHAR_SIZE = 1;
// Raw arrays and strings are read in pieces of at most this many bytes.
constexpr int32_t SC_READ_CHUNK = 4096;

const char* const kCorrupted = "invalid or corrupted closure stream";

void PutU16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t GetU16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// ---- Writing.

bool SafeWrite(SCVM* v, SCWRITEFUNC write, void* up, const void* data, int32_t size) {
    if (size == 0) return true;
    if (write(up, data, size) != size) {
        v->Raise_Error("io error (write function failure)");
        return false;
    }
    return true;
}

bool WriteU32(SCVM* v, SCWRITEFUNC write, void* up, uint32_t value) {
    uint8_t b[4];
    PutU32(b, value);
    return SafeWrite(v, write, up, b, 4);
}

bool WriteU8(SCVM* v, SCWRITEFUNC write, void* up, uint8_t value) { return SafeWrite(v, write, up, &value, 1); }

bool WriteTag(SCVM* v, SCWRITEFUNC write, void* up, uint32_t tag) { return WriteU32(v, write, up, tag); }

bool WriteObject(SCVM* v, void* up, SCWRITEFUNC write, const SCRawObject& o) {
    uint8_t head[6];
    PutU16(head, o.TypeId());
    switch (o.m_Type) {
        case SCTYPE_NULL:
            return SafeWrite(v, write, up, head, 2);
        case SCTYPE_INTEGER:
            PutU32(head + 2, uint32_t(o.Integer()));
            return SafeWrite(v, write, up, head, 6);
        case SCTYPE_FLOAT:
            PutU32(head + 2, std::bit_cast<uint32_t>(o.Float()));
            return SafeWrite(v, write, up, head, 6);
        case SCTYPE_STRING: {
            int32_t len = o.String()->Length();
            PutU32(head + 2, uint32_t(len));
            return SafeWrite(v, write, up, head, 6) && SafeWrite(v, write, up, o.String()->Text(), len);
        }
        default:
            v->Raise_Error("cannot serialize a %s", IdType2Name(o.m_Type));
            return false;
    }
}

// A raw array written in one call: `count` records of `recordSize` bytes, each encoded by `put`.
template <class T, class Put>
bool WriteRecords(SCVM* v, SCWRITEFUNC write, void* up, const T* records, int32_t count, int32_t recordSize, Put put) {
    if (count <= 0) return true;
    SCVector<uint8_t> bytes;
    bytes.Resize(uint32_t(count) * uint32_t(recordSize));
    for (int32_t i = 0; i < count; ++i) put(bytes.Data() + size_t(i) * size_t(recordSize), records[i]);
    return SafeWrite(v, write, up, bytes.Data(), int32_t(bytes.Size()));
}

// ---- Reading.

bool SafeRead(SCVM* v, SCREADFUNC read, void* up, void* data, int32_t size) {
    if (size == 0) return true;
    if (read(up, data, size) != size) {
        v->Raise_Error("io error, read function failure, the origin stream could be corrupted/trucated");
        return false;
    }
    return true;
}

bool ReadU32(SCVM* v, SCREADFUNC read, void* up, uint32_t& value) {
    uint8_t b[4];
    if (!SafeRead(v, read, up, b, 4)) return false;
    value = GetU32(b);
    return true;
}

bool ReadI32(SCVM* v, SCREADFUNC read, void* up, int32_t& value) {
    uint32_t u;
    if (!ReadU32(v, read, up, u)) return false;
    value = int32_t(u);
    return true;
}

bool ReadU8(SCVM* v, SCREADFUNC read, void* up, uint8_t& value) { return SafeRead(v, read, up, &value, 1); }

bool Corrupted(SCVM* v) {
    v->Raise_Error("%s", kCorrupted);
    return false;
}

bool CheckTag(SCVM* v, SCREADFUNC read, void* up, uint32_t tag) {
    uint32_t t;
    if (!ReadU32(v, read, up, t)) return false;
    return t == tag || Corrupted(v);
}

bool ReadObject(SCVM* v, void* up, SCREADFUNC read, SCObject& o) {
    uint8_t head[2];
    if (!SafeRead(v, read, up, head, 2)) return false;
    uint32_t id = GetU16(head);
    switch (id) {
        case SCID_NULL:
            o.Null();
            return true;
        case SCID_INTEGER: {
            int32_t i;
            if (!ReadI32(v, read, up, i)) return false;
            o = i;
            return true;
        }
        case SCID_FLOAT: {
            uint32_t bits;
            if (!ReadU32(v, read, up, bits)) return false;
            o = std::bit_cast<float>(bits);
            return true;
        }
        case SCID_STRING: {
            uint32_t len;
            if (!ReadU32(v, read, up, len)) return false;
            if (len > uint32_t(INT32_MAX) - 1) return Corrupted(v);
            // The scratch buffer grows with the bytes that arrive, not with the length the stream claims.
            SCSharedState* ss = v->m_pSharedState;
            int32_t have = 0;
            char* text = ss->GetScratchPad(1);
            while (uint32_t(have) < len) {
                int32_t piece =
                    int32_t(len - uint32_t(have)) < SC_READ_CHUNK ? int32_t(len - uint32_t(have)) : SC_READ_CHUNK;
                text = ss->GetScratchPad(have + piece);
                if (!SafeRead(v, read, up, text + have, piece)) return false;
                have += piece;
            }
            o = SCString::Create(ss, text, int32_t(len));
            return true;
        }
        default: {
            const char* name = IdType2Name(id);
            v->Raise_Error("cannot serialize a %s", name ? name : "unknown");
            return false;
        }
    }
}

// A raw array of `count` records of `recordSize` bytes (at most SC_READ_CHUNK), decoded one by one by `get`
// and appended to `out`. Kept out of line: its buffer must not sit in every frame of the recursive reader.
template <class T, class Get>
[[gnu::noinline]] bool ReadRecords(SCVM* v, SCREADFUNC read, void* up, int32_t count, int32_t recordSize,
                                   SCVector<T>& out, Get get) {
    uint8_t chunk[SC_READ_CHUNK];
    int32_t perChunk = SC_READ_CHUNK / recordSize;
    for (int32_t done = 0; done < count;) {
        int32_t n = count - done < perChunk ? count - done : perChunk;
        if (!SafeRead(v, read, up, chunk, n * recordSize)) return false;
        for (int32_t i = 0; i < n; ++i) out.PushBack(get(chunk + size_t(i) * size_t(recordSize)));
        done += n;
    }
    return true;
}

// What one prototype record holds, gathered before the prototype is made with the sizes actually read.
struct ProtoParts {
    SCObject sourceName, name;
    SCVector<SCObject> literals, parameters, functions;
    SCVector<SCOuterVar> outers;
    SCVector<SCLocalVarInfo> locals;
    SCVector<SCLineInfo> lines;
    SCVector<int32_t> defaults;
    SCVector<SCInstruction> code;
    uint32_t stackSize = 0;
    uint8_t generator = 0, varParams = 0;
};

// Counts in the order of the record.
enum : int32_t { C_LIT, C_PARAM, C_OUTER, C_LOCAL, C_LINE, C_DEFAULT, C_CODE, C_FUNC, C_COUNT };

bool ReadObjects(SCVM* v, void* up, SCREADFUNC read, int32_t count, SCVector<SCObject>& out) {
    for (int32_t i = 0; i < count; ++i) {
        SCObject o;
        if (!ReadObject(v, up, read, o)) return false;
        out.PushBack(std::move(o));
    }
    return true;
}

bool LoadProto(SCVM* v, void* up, SCREADFUNC read, SCObject& ret, int32_t depth);

bool ReadProtoParts(SCVM* v, void* up, SCREADFUNC read, ProtoParts& p, int32_t depth) {
    if (!CheckTag(v, read, up, SC_PART_TAG)) return false;
    if (!ReadObject(v, up, read, p.sourceName) || !ReadObject(v, up, read, p.name)) return false;
    if (!CheckTag(v, read, up, SC_PART_TAG)) return false;
    int32_t counts[C_COUNT];
    for (int32_t& c : counts) {
        if (!ReadI32(v, read, up, c)) return false;
        if (c < 0) return Corrupted(v);
    }

    if (!CheckTag(v, read, up, SC_PART_TAG) || !ReadObjects(v, up, read, counts[C_LIT], p.literals)) return false;
    if (!CheckTag(v, read, up, SC_PART_TAG) || !ReadObjects(v, up, read, counts[C_PARAM], p.parameters)) return false;

    if (!CheckTag(v, read, up, SC_PART_TAG)) return false;
    for (int32_t i = 0; i < counts[C_OUTER]; ++i) {
        SCOuterVar outer{0, SCObject(), SCObject()};
        if (!ReadU32(v, read, up, outer.m_uType) || !ReadObject(v, up, read, outer.m_Src) ||
            !ReadObject(v, up, read, outer.m_Name))
            return false;
        p.outers.PushBack(std::move(outer));
    }

    // The stream's order is name, register, first instruction, last instruction.
    if (!CheckTag(v, read, up, SC_PART_TAG)) return false;
    for (int32_t i = 0; i < counts[C_LOCAL]; ++i) {
        SCLocalVarInfo info{SCObject(), 0, 0, 0};
        if (!ReadObject(v, up, read, info.m_Name) || !ReadU32(v, read, up, info.m_uPos) ||
            !ReadU32(v, read, up, info.m_uStartOp) || !ReadU32(v, read, up, info.m_uEndOp))
            return false;
        p.locals.PushBack(std::move(info));
    }

    if (!CheckTag(v, read, up, SC_PART_TAG)) return false;
    if (!ReadRecords(v, read, up, counts[C_LINE], 8, p.lines, [](const uint8_t* b) {
            return SCLineInfo{int32_t(GetU32(b)), int32_t(GetU32(b + 4))};
        }))
        return false;
    if (!CheckTag(v, read, up, SC_PART_TAG)) return false;
    if (!ReadRecords(v, read, up, counts[C_DEFAULT], 4, p.defaults,
                     [](const uint8_t* b) { return int32_t(GetU32(b)); }))
        return false;
    if (!CheckTag(v, read, up, SC_PART_TAG)) return false;
    if (!ReadRecords(v, read, up, counts[C_CODE], 8, p.code, [](const uint8_t* b) {
            return SCInstruction{int32_t(GetU32(b)), b[4], b[5], b[6], b[7]};
        }))
        return false;

    if (!CheckTag(v, read, up, SC_PART_TAG)) return false;
    for (int32_t i = 0; i < counts[C_FUNC]; ++i) {
        SCObject child;
        if (!LoadProto(v, up, read, child, depth + 1)) return false;
        p.functions.PushBack(std::move(child));
    }
    return ReadU32(v, read, up, p.stackSize) && ReadU8(v, read, up, p.generator) && ReadU8(v, read, up, p.varParams);
}

bool LoadProto(SCVM* v, void* up, SCREADFUNC read, SCObject& ret, int32_t depth) {
    if (depth > SC_MAX_PROTO_DEPTH) return Corrupted(v);
    ProtoParts p;
    if (!ReadProtoParts(v, up, read, p, depth)) return false;
    if (p.stackSize > uint32_t(INT32_MAX)) return Corrupted(v);

    SCObject holder(SCFunctionProto::Create(
        int32_t(p.code.Size()), int32_t(p.literals.Size()), int32_t(p.parameters.Size()), int32_t(p.functions.Size()),
        int32_t(p.outers.Size()), int32_t(p.lines.Size()), int32_t(p.locals.Size()), int32_t(p.defaults.Size())));
    SCFunctionProto* f = holder.FuncProto();
    f->m_SourceName = p.sourceName;
    f->m_Name = p.name;
    f->m_nStackSize = int32_t(p.stackSize);
    f->m_bIsGenerator = p.generator != 0;
    f->m_bVarParams = p.varParams != 0;
    for (uint32_t i = 0; i < p.literals.Size(); ++i) f->m_pLiterals[i] = p.literals[i];
    for (uint32_t i = 0; i < p.parameters.Size(); ++i) f->m_pParameters[i] = p.parameters[i];
    for (uint32_t i = 0; i < p.functions.Size(); ++i) f->m_pFunctions[i] = p.functions[i];
    for (uint32_t i = 0; i < p.outers.Size(); ++i) f->m_pOuterValues[i] = p.outers[i];
    for (uint32_t i = 0; i < p.locals.Size(); ++i) f->m_pLocalVarInfos[i] = p.locals[i];
    for (uint32_t i = 0; i < p.lines.Size(); ++i) f->m_pLineInfos[i] = p.lines[i];
    for (uint32_t i = 0; i < p.defaults.Size(); ++i) f->m_pDefaultParams[i] = p.defaults[i];
    for (uint32_t i = 0; i < p.code.Size(); ++i) f->m_pInstructions[i] = p.code[i];
    if (!f->Verify()) return Corrupted(v);
    ret = std::move(holder);
    return true;
}

}  // namespace

bool SCFunctionProto::Save(SCVM* v, void* up, SCWRITEFUNC write) const {
    if (!WriteTag(v, write, up, SC_PART_TAG) || !WriteObject(v, up, write, m_SourceName) ||
        !WriteObject(v, up, write, m_Name) || !WriteTag(v, write, up, SC_PART_TAG))
        return false;
    const int32_t counts[C_COUNT] = {m_nLiterals,  m_nParameters,    m_nOuterValues,  m_nLocalVarInfos,
                                     m_nLineInfos, m_nDefaultParams, m_nInstructions, m_nFunctions};
    for (int32_t c : counts)
        if (!WriteU32(v, write, up, uint32_t(c))) return false;

    if (!WriteTag(v, write, up, SC_PART_TAG)) return false;
    for (int32_t i = 0; i < m_nLiterals; ++i)
        if (!WriteObject(v, up, write, m_pLiterals[i])) return false;
    if (!WriteTag(v, write, up, SC_PART_TAG)) return false;
    for (int32_t i = 0; i < m_nParameters; ++i)
        if (!WriteObject(v, up, write, m_pParameters[i])) return false;
    if (!WriteTag(v, write, up, SC_PART_TAG)) return false;
    for (int32_t i = 0; i < m_nOuterValues; ++i) {
        const SCOuterVar& outer = m_pOuterValues[i];
        if (!WriteU32(v, write, up, outer.m_uType) || !WriteObject(v, up, write, outer.m_Src) ||
            !WriteObject(v, up, write, outer.m_Name))
            return false;
    }
    if (!WriteTag(v, write, up, SC_PART_TAG)) return false;
    for (int32_t i = 0; i < m_nLocalVarInfos; ++i) {
        const SCLocalVarInfo& info = m_pLocalVarInfos[i];
        if (!WriteObject(v, up, write, info.m_Name) || !WriteU32(v, write, up, info.m_uPos) ||
            !WriteU32(v, write, up, info.m_uStartOp) || !WriteU32(v, write, up, info.m_uEndOp))
            return false;
    }
    if (!WriteTag(v, write, up, SC_PART_TAG)) return false;
    if (!WriteRecords(v, write, up, m_pLineInfos, m_nLineInfos, 8, [](uint8_t* b, const SCLineInfo& l) {
            PutU32(b, uint32_t(l.m_nLine));
            PutU32(b + 4, uint32_t(l.m_nOp));
        }))
        return false;
    if (!WriteTag(v, write, up, SC_PART_TAG)) return false;
    if (!WriteRecords(v, write, up, m_pDefaultParams, m_nDefaultParams, 4,
                      [](uint8_t* b, const int32_t& r) { PutU32(b, uint32_t(r)); }))
        return false;
    if (!WriteTag(v, write, up, SC_PART_TAG)) return false;
    if (!WriteRecords(v, write, up, m_pInstructions, m_nInstructions, 8, [](uint8_t* b, const SCInstruction& in) {
            PutU32(b, uint32_t(in.X));
            b[4] = in.op;
            b[5] = in.A;
            b[6] = in.B;
            b[7] = in.C;
        }))
        return false;
    if (!WriteTag(v, write, up, SC_PART_TAG)) return false;
    for (int32_t i = 0; i < m_nFunctions; ++i)
        if (!m_pFunctions[i].FuncProto()->Save(v, up, write)) return false;
    return WriteU32(v, write, up, uint32_t(m_nStackSize)) && WriteU8(v, write, up, m_bIsGenerator ? 1 : 0) &&
           WriteU8(v, write, up, m_bVarParams ? 1 : 0);
}

bool SCFunctionProto::Load(SCVM* v, void* up, SCREADFUNC read, SCObject& ret) { return LoadProto(v, up, read, ret, 0); }

bool SCClosure::Save(SCVM* v, void* up, SCWRITEFUNC write) const {
    return WriteTag(v, write, up, SC_CLOSURE_TAG) && WriteU32(v, write, up, SC_CHAR_SIZE) &&
           m_Function.FuncProto()->Save(v, up, write) && WriteTag(v, write, up, SC_TAIL_TAG);
}

bool SCClosure::Load(SCVM* v, void* up, SCREADFUNC read, SCObject& ret) {
    SCObject proto;
    if (!CheckTag(v, read, up, SC_CLOSURE_TAG) || !CheckTag(v, read, up, SC_CHAR_SIZE) ||
        !SCFunctionProto::Load(v, up, read, proto) || !CheckTag(v, read, up, SC_TAIL_TAG))
        return false;
    // A main function has no enclosing frame to take free variables from, and the closure made here has none.
    if (proto.FuncProto()->m_nOuterValues != 0) return Corrupted(v);
    ret = SCClosure::Create(v->m_pSharedState, proto.FuncProto());
    return true;
}

SCRESULT sc_writeclosure(HSCRIPTVM v, SCWRITEFUNC write, void* up) {
    SCObject* o = sc_aux_gettypedarg(v, -1, SCTYPE_CLOSURE);
    if (!o) return SC_ERROR;
    SCObject closure(*o);
    uint8_t tag[2];
    PutU16(tag, SC_STREAM_TAG);
    if (write(up, tag, 2) < 2) {
        v->Raise_Error("io error");
        return SC_ERROR;
    }
    return closure.Closure()->Save(v, up, write) ? SC_OK : SC_ERROR;
}

SCRESULT sc_readclosure(HSCRIPTVM v, SCREADFUNC read, void* up) {
    uint8_t tag[2];
    if (read(up, tag, 2) < 2) {
        v->Raise_Error("io error");
        return SC_ERROR;
    }
    if (GetU16(tag) != SC_STREAM_TAG) {
        v->Raise_Error("invalid stream");
        return SC_ERROR;
    }
    SCObject closure;
    if (!SCClosure::Load(v, up, read, closure)) return SC_ERROR;
    v->Push(closure);
    return SC_OK;
}
