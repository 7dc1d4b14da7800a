// SCVM: comparison, conversion to text, type names, clones and deep equality.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/os/StackSpace.h"
#include "script/vm/SCArray.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCSharedState.h"
#include "script/vm/SCString.h"
#include "script/vm/SCTable.h"
#include "script/vm/SCVM.h"
#include "script/vm/ScFormatFloat.h"

bool SCVM::ObjCmp(const SCRawObject& o1Ref, const SCRawObject& o2Ref, int32_t& result) {
    if (o1Ref.RawEquals(o2Ref)) {
        result = 0;
        return true;
    }
    SCObject o1(o1Ref), o2(o2Ref);
    if (o1.m_Type == o2.m_Type) {
        switch (o1.m_Type) {
            case SCTYPE_INTEGER:
                result = o1.Integer() < o2.Integer() ? -1 : 1;
                return true;
            case SCTYPE_FLOAT:
                result = o1.Float() < o2.Float() ? -1 : 1;
                return true;
            case SCTYPE_STRING: {
                int c = std::strcmp(o1.String()->Text(), o2.String()->Text());
                result = c < 0 ? -1 : (c > 0 ? 1 : 0);
                return true;
            }
            case SCTYPE_TABLE:
            case SCTYPE_USERDATA:
            case SCTYPE_INSTANCE: {
                SCObject res;
                Push(o2);
                if (CallMetaMethod(o1, SCMM_CMP, 1, res)) {
                    if (res.m_Type != SCTYPE_INTEGER) {
                        Raise_CompareError(o1, o2);
                        return false;
                    }
                    result = res.Integer();
                    return true;
                }
                break;
            }
            default:
                break;
        }
        result = o1.m_Payload < o2.m_Payload ? -1 : 1;
        return true;
    }
    if (o1.IsNumeric() && o2.IsNumeric()) {
        float a = SCToFloat(o1), b = SCToFloat(o2);
        result = a == b ? 0 : (a < b ? -1 : 1);
        return true;
    }
    if (o1.IsNull()) {
        result = -1;
        return true;
    }
    if (o2.IsNull()) {
        result = 1;
        return true;
    }
    Raise_CompareError(o1, o2);
    return false;
}

namespace ScVmValuesLocal {

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Concatenations up to this many bytes are built on the native stack, not in the shared scratch pad.
constexpr int32_t kStackCatBytes = 256;

inline uint32_t Magnitude(int32_t value) { return value < 0 ? 0u - uint32_t(value) : uint32_t(value); }

// The length of the decimal text of an integer, sign included.
inline int32_t IntegerTextLength(int32_t value) {
    uint32_t u = Magnitude(value);
    int32_t n = value < 0 ? 1 : 0;
    for (;;) {
        if (u < 10) return n + 1;
        if (u < 100) return n + 2;
        if (u < 1000) return n + 3;
        if (u < 10000) return n + 4;
        u /= 10000;
        n += 4;
    }
}

// Writes the `len` characters of an integer's decimal text (as "%d" prints it; `len` from IntegerTextLength),
// two digits per division, without a terminator.
inline void WriteInteger(int32_t value, int32_t len, char* out) {
    uint32_t u = Magnitude(value);
    if (value < 0) out[0] = '-';
    char* p = out + len;
    while (u >= 100) {
        uint32_t pair = (u % 100) * 2;
        u /= 100;
        p -= 2;
        p[0] = kDigitPairs[pair];
        p[1] = kDigitPairs[pair + 1];
    }
    if (u >= 10) {
        p[-2] = kDigitPairs[u * 2];
        p[-1] = kDigitPairs[u * 2 + 1];
    } else {
        p[-1] = char('0' + u);
    }
}

// The decimal text of an integer with a terminator; returns its length.
int32_t FormatInteger(int32_t value, char* out) {
    int32_t len = IntegerTextLength(value);
    WriteInteger(value, len, out);
    out[len] = 0;
    return len;
}

// One operand of a concatenation whose text needs no code to run: a string read in place or an integer
// written out where the result is built.
struct CatPiece {
    const char* text;  // null for an integer
    int32_t value;
    int32_t len;
};

inline bool ReadCatPiece(const SCRawObject& o, CatPiece& piece) {
    if (o.m_Type == SCTYPE_STRING) {
        piece.text = o.String()->Text();
        piece.value = 0;
        piece.len = o.String()->Length();
        return true;
    }
    if (o.m_Type == SCTYPE_INTEGER) {
        piece.text = nullptr;
        piece.value = o.Integer();
        piece.len = IntegerTextLength(piece.value);
        return true;
    }
    return false;
}

inline void WriteCatPiece(const CatPiece& piece, char* out) {
    if (piece.text)
        ScCopyText(out, piece.text, piece.len);
    else
        WriteInteger(piece.value, piece.len, out);
}

// Writes the text of two pieces into one buffer: `local` (kStackCatBytes) when it fits, else the scratch pad.
// Null after raising the error when the text cannot be had.
inline char* BuildCatText(SCVM* vm, const CatPiece& a, const CatPiece& b, char* local, int32_t& length) {
    int64_t total = int64_t(a.len) + b.len;
    if (total > SC_MAX_STRING_LENGTH) {
        vm->Raise_Error("string too long");
        return nullptr;
    }
    char* buffer = total <= kStackCatBytes ? local : vm->m_pSharedState->TryGetScratchPad(total + 1);
    if (!buffer) {
        vm->Raise_Error("not enough memory");
        return nullptr;
    }
    WriteCatPiece(a, buffer);
    WriteCatPiece(b, buffer + a.len);
    length = int32_t(total);
    return buffer;
}

// Joins the text of two pieces and interns it once.
inline bool JoinCatPieces(SCVM* vm, const CatPiece& a, const CatPiece& b, SCObject& dest) {
    char local[kStackCatBytes];
    int32_t length;
    char* text = BuildCatText(vm, a, b, local, length);
    if (!text) return false;
    dest = SCObject(vm->m_pSharedState->m_pStringTable->Add(text, length));
    return true;
}

// A concatenation with an operand that is neither a string nor an integer: that one goes through ToString,
// in operand order.
[[gnu::noinline]] bool StringCatConverted(SCVM* vm, const SCRawObject& strRef, const SCRawObject& objRef,
                                          SCObject& dest) {
    // Both are copied first: the first _tostring may move the stack that the second operand lives on.
    SCObject str(strRef), obj(objRef), textA, textB;
    CatPiece a{}, b{};
    if (!ReadCatPiece(str, a)) {
        vm->ToString(str, textA);
        ReadCatPiece(textA, a);
    }
    if (!ReadCatPiece(obj, b)) {
        vm->ToString(obj, textB);
        ReadCatPiece(textB, b);
    }
    return JoinCatPieces(vm, a, b, dest);
}

}  // namespace ScVmValuesLocal

void SCVM::ToString(const SCRawObject& oRef, SCObject& res) {
    SCObject o(oRef);
    char* buffer;
    switch (o.m_Type) {
        case SCTYPE_STRING:
            res = o;
            return;
        case SCTYPE_INTEGER: {
            char text[16];
            int32_t len = ScVmValuesLocal::FormatInteger(o.Integer(), text);
            res = SCString::Create(m_pSharedState, text, len);
            return;
        }
        case SCTYPE_FLOAT:
            buffer = m_pSharedState->GetScratchPad(64);
            ScFormatFloat(buffer, 64, "%g", double(o.Float()));
            break;
        case SCTYPE_BOOL:
            res = SCString::Create(m_pSharedState, o.Bool() ? "true" : "false");
            return;
        case SCTYPE_TABLE:
        case SCTYPE_USERDATA:
        case SCTYPE_INSTANCE: {
            SCObject out;
            if (CallMetaMethod(o, SCMM_TOSTRING, 0, out) && out.IsString()) {
                res = out;
                return;
            }
            [[fallthrough]];
        }
        default:
            // At least eight upper-case digits: null prints as 0x00000000, and 64-bit addresses stay whole.
            buffer = m_pSharedState->GetScratchPad(64);
            std::snprintf(buffer, 64, "(%s : 0x%08" PRIXPTR ")", IdType2Name(o.m_Type), o.m_Payload);
            break;
    }
    res = SCString::Create(m_pSharedState, buffer);
}

bool SCVM::StringCat(const SCRawObject& strRef, const SCRawObject& objRef, SCObject& dest) {
    // Strings and integers, the common operands, run no code: they are read in place, uncounted.
    ScVmValuesLocal::CatPiece catA, catB;
    if (ScVmValuesLocal::ReadCatPiece(strRef, catA) && ScVmValuesLocal::ReadCatPiece(objRef, catB))
        return ScVmValuesLocal::JoinCatPieces(this, catA, catB, dest);
    return ScVmValuesLocal::StringCatConverted(this, strRef, objRef, dest);
}

bool SCVM::StringAppend(SCObject& left, const SCRawObject& right, SCObject& dest) {
    ScVmValuesLocal::CatPiece catA, catB;
    if (left.m_Type != SCTYPE_STRING || !ScVmValuesLocal::ReadCatPiece(right, catB))
        return StringCat(left, right, dest);
    ScVmValuesLocal::ReadCatPiece(left, catA);
    char local[ScVmValuesLocal::kStackCatBytes];
    int32_t length;
    char* text = ScVmValuesLocal::BuildCatText(this, catA, catB, local, length);
    if (!text) return false;
    // A left string that only `left` holds dies with this join: a new text can take over its block.
    bool reused;
    SCString* joined = m_pSharedState->m_pStringTable->AddInPlaceOf(left.String(), text, length, reused);
    if (!reused) {
        dest = SCObject(joined);
        return true;
    }
    dest.Swap(left);  // left's count now counts the remade string
    return true;
}

void SCVM::TypeOf(const SCRawObject& objRef, SCObject& dest) {
    SCObject obj(objRef);
    if (obj.m_Type & SCTF_DELEGABLE) {
        SCObject res;
        if (CallMetaMethod(obj, SCMM_TYPEOF, 0, res)) {
            dest = res;
            return;
        }
    }
    dest = SCString::Create(m_pSharedState, IdType2Name(obj.m_Type));
}

bool SCVM::Clone(const SCRawObject& self, SCObject& target) {
    switch (self.m_Type) {
        case SCTYPE_TABLE:
            target = self.Table()->Clone();
            return true;
        case SCTYPE_INSTANCE:
            target = self.Instance()->Clone();
            return true;
        case SCTYPE_ARRAY:
            target = self.Array()->Clone();
            return true;
        default:
            return false;
    }
}

namespace {

// Counts one nesting level of a deep operation for as long as it lives.
struct DeepLevel {
    explicit DeepLevel(SCVM* vm) : m_vm(vm) {
        if (++vm->m_uDeepLevel > SCVM::kMaxDeepLevels || iq::os::StackSpaceLeft() < SC_NATIVE_STACK_RESERVE)
            vm->m_bDeepTooDeep = true;
    }
    ~DeepLevel() { --m_vm->m_uDeepLevel; }
    bool TooDeep() const { return m_vm->m_bDeepTooDeep; }
    SCVM* m_vm;
};

bool IsDeepContainer(uint32_t type) { return type == SCTYPE_TABLE || type == SCTYPE_ARRAY || type == SCTYPE_INSTANCE; }

}  // namespace

void SCVM::DeepClone(const SCRawObject& self, SCObject& target) {
    if (!IsDeepContainer(self.m_Type)) {
        target = self;
        return;
    }
    DeepLevel level(this);
    if (level.TooDeep()) {
        target = SCObject();
        return;
    }
    switch (self.m_Type) {
        case SCTYPE_TABLE:
            target = self.Table()->DeepClone(this);
            break;
        case SCTYPE_ARRAY: {
            SCObject source(self);  // keeps the source alive while its elements are copied
            SCArray* src = source.Array();
            SCObject copy(SCArray::Create(m_pSharedState, int32_t(src->Size())));
            for (uint32_t i = 0; i < src->Size(); ++i) {
                SCObject element(src->m_Values[i]), cloned;
                DeepClone(element, cloned);
                copy.Array()->m_Values[i] = cloned;
            }
            target = copy;
            break;
        }
        case SCTYPE_INSTANCE:
            target = self.Instance()->DeepClone(this);
            break;
        default:
            target = self;
            break;
    }
}

bool SCVM::DeepEqual(const SCRawObject& o1Ref, const SCRawObject& o2Ref) {
    if (!IsDeepContainer(o1Ref.m_Type)) return IsEqual(o1Ref, o2Ref);
    DeepLevel level(this);
    if (level.TooDeep()) return false;
    SCObject o1(o1Ref), o2(o2Ref);
    switch (o1.m_Type) {
        case SCTYPE_ARRAY: {
            if (o2.m_Type != SCTYPE_ARRAY || o1.Array()->Size() != o2.Array()->Size()) return false;
            for (uint32_t i = 0; i < o1.Array()->Size(); ++i) {
                SCObject a(o1.Array()->m_Values[i]), b(o2.Array()->m_Values[i]);
                if (!DeepEqual(a, b)) return false;
            }
            return true;
        }
        case SCTYPE_TABLE: {
            if (o2.m_Type != SCTYPE_TABLE || o1.Table()->CountUsed() != o2.Table()->CountUsed()) return false;
            SCObject pos, key, val, other;
            for (int32_t next; (next = o1.Table()->Next(false, pos, key, val)) != -1; pos = next) {
                if (!o2.Table()->Get(key, other) || !DeepEqual(val, other)) return false;
            }
            return true;
        }
        case SCTYPE_INSTANCE: {
            if (o2.m_Type != SCTYPE_INSTANCE || o1.Instance()->m_pClass != o2.Instance()->m_pClass) return false;
            uint32_t n = o1.Instance()->m_pClass->m_DefaultValues.Size();
            for (uint32_t i = 0; i < n; ++i) {
                SCObject a(o1.Instance()->Values()[i]), b(o2.Instance()->Values()[i]);
                if (!DeepEqual(a, b)) return false;
            }
            return true;
        }
        default:
            return IsEqual(o1, o2);
    }
}

bool SCVM::ArithMetaMethod(int32_t op, const SCRawObject& o1Ref, const SCRawObject& o2Ref, SCObject& dest) {
    int32_t mm;
    switch (op) {
        case '+':
            mm = SCMM_ADD;
            break;
        case '-':
            mm = SCMM_SUB;
            break;
        case '/':
            mm = SCMM_DIV;
            break;
        case '*':
            mm = SCMM_MUL;
            break;
        case '%':
            mm = SCMM_MODULO;
            break;
        default:
            mm = SCMM_ADD;
            break;
    }
    SCObject o1(o1Ref), o2(o2Ref);
    if ((o1.m_Type & SCTF_DELEGABLE) && o1.Delegable()->m_pDelegate) {
        Push(o2);
        if (CallMetaMethod(o1, mm, 1, dest)) return true;
    }
    Raise_Error("arith op %c on between '%s' and '%s'", op, IdType2Name(o1.m_Type), IdType2Name(o2.m_Type));
    return false;
}

int32_t ArrayFind(SCVM* vm, SCArray* a, const SCRawObject& val, int32_t start, int32_t end, int32_t step) {
    SCObject array(a), value(val);
    for (int32_t i = start; i != end; i += step) {
        if (i < 0 || uint32_t(i) >= a->Size()) break;
        SCObject element(a->m_Values[uint32_t(i)]);
        if (element.m_Type != value.m_Type && !(element.IsNumeric() && value.IsNumeric())) continue;
        int32_t res;
        if (!vm->ObjCmp(element, value, res)) return -1;
        if (res == 0) return i;
    }
    return -1;
}
