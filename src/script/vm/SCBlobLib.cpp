// The script blob library.
#include "script/vm/SCBlobLib.h"

#include <bit>

#include "script/vm/SCBlob.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCLimits.h"
#include "script/vm/SCStdRegister.h"
#include "script/vm/SCStreamLib.h"
#include "script/vm/SCTable.h"
#include "script/vm/SCVM.h"

namespace {

// The blob of `this` (valid), or null with the error raised.
SCBlob* ThisBlob(HSCRIPTVM v) {
    // The downcast relies on the type tag: ScStdGetStream is asked for stack slot 1, where `this`
    // sits, under the blob tag.
    SCBlob* b = static_cast<SCBlob*>(ScStdGetStream(v, 1, SCSTD_BLOB_TYPE_TAG));
    if (b && !b->IsValid()) {
        ScStdThrow(v, "the stream is invalid");
        return nullptr;
    }
    return b;
}

// The size is read only when exactly one argument follows `this`; with any other count it is 0.
int32_t blob_constructor(HSCRIPTVM v) {
    int32_t size = ScStdArgCount(v) == 2 ? SCToInteger(v->StackGet(2)) : 0;
    if (size < 0) return ScStdThrow(v, "cannot create blob with negative size");
    SCBlob* blob = new SCBlob(size);
    // A constructor has no return value, so a null buffer is how a failed allocation shows. The
    // blob is not attached to the instance yet and has to be deleted here.
    if (!blob->IsValid()) {
        delete blob;
        return ScStdThrow(v, "not enough memory");
    }
    if (!ScStdAttachStream(v, blob)) return -1;
    return 0;
}

int32_t blob_resize(HSCRIPTVM v) {
    SCBlob* b = ThisBlob(v);
    if (!b) return -1;
    int32_t size = SCToInteger(v->StackGet(2));
    // The upper limit is checked before the buffer is touched. A negative size passes this test
    // and is refused by Resize, so it ends in the other message.
    if (size > SC_MAX_BLOB_SIZE) return ScStdThrow(v, "not enough memory");
    if (!b->Resize(size)) return ScStdThrow(v, "resize failed");
    return 0;
}

int32_t blob_swap2(HSCRIPTVM v) {
    SCBlob* b = ThisBlob(v);
    if (!b) return -1;
    // Changes the contents in place and gives the script no value, unlike the global swap2, which
    // returns a swapped number.
    b->SwapWords();
    return 0;
}

int32_t blob_swap4(HSCRIPTVM v) {
    SCBlob* b = ThisBlob(v);
    if (!b) return -1;
    b->SwapDWords();
    return 0;
}

int32_t blob__set(HSCRIPTVM v) {
    SCBlob* b = ThisBlob(v);
    if (!b) return -1;
    int32_t idx = SCToInteger(v->StackGet(2));
    // The bound is the length, not the capacity: spare bytes that growth has allocated cannot be
    // reached by index.
    if (idx < 0 || idx >= b->Len()) return ScStdThrow(v, "index out of range");
    // Only the low 8 bits are stored: 300 (0x12C) is kept as 44 (0x2C) and -1 as 255. The
    // expression still yields the value as the script passed it.
    b->GetBuf()[idx] = uint8_t(SCToInteger(v->StackGet(3)));
    return ScStdReturn(v, v->StackGet(3));
}

int32_t blob__get(HSCRIPTVM v) {
    SCBlob* b = ThisBlob(v);
    if (!b) return -1;
    int32_t idx = SCToInteger(v->StackGet(2));
    if (idx < 0 || idx >= b->Len()) return ScStdThrow(v, "index out of range");
    // Bytes are unsigned, so a stored 0xFF reads back as 255 and not as -1.
    return ScStdReturn(v, SCObject(int32_t(b->GetBuf()[idx])));
}

int32_t blob__typeof(HSCRIPTVM v) { return ScStdReturn(v, ScStdString(v, "blob")); }

int32_t blob__nexti(HSCRIPTVM v) {
    SCBlob* b = ThisBlob(v);
    if (!b) return -1;
    const SCObject& prev = v->StackGet(2);
    // Iteration starts with null and goes on from the previous index. With length 3 the steps are
    // null to 0, 0 to 1, 1 to 2; then 3 < 3 fails and 0 is returned with no value handed over. An
    // empty blob ends at the first step.
    if (prev.IsNull()) return b->Len() > 0 ? ScStdReturn(v, SCObject(int32_t(0))) : 0;
    if (prev.m_Type == SCTYPE_INTEGER) {
        // Computed in 64 bits so that adding 1 to the largest int32_t cannot overflow.
        int64_t next = int64_t(prev.Integer()) + 1;
        return next < b->Len() ? ScStdReturn(v, SCObject(int32_t(next))) : 0;
    }
    return ScStdThrow(v, "internal error (_nexti) wrong argument type");
}

// Reinterprets the bits and does not convert the number: 0x3F800000 gives 1.0. castf2i is the
// inverse.
int32_t blob_casti2f(HSCRIPTVM v) {
    return ScStdReturn(v, SCObject(std::bit_cast<float>(SCToInteger(v->StackGet(2)))));
}

int32_t blob_castf2i(HSCRIPTVM v) {
    return ScStdReturn(v, SCObject(std::bit_cast<int32_t>(SCToFloat(v->StackGet(2)))));
}

// Moves each byte to its mirrored place: 0x11223344 gives 0x11, 0x2200, 0x330000 and 0x44000000,
// together 0x44332211. The unsigned type makes the right shifts fill with zeros.
uint32_t Swap4(uint32_t x) { return (x >> 24) | ((x >> 8) & 0xFF00u) | ((x << 8) & 0xFF0000u) | (x << 24); }

int32_t blob_swap2_global(HSCRIPTVM v) {
    // The upper half is dropped first, so the result stays within 0 to 65535: 0x1234 becomes
    // 0x3412, and -1 becomes 65535.
    uint32_t x = uint32_t(SCToInteger(v->StackGet(2))) & 0xFFFFu;
    return ScStdReturn(v, SCObject(int32_t(((x & 0xFF) << 8) | (x >> 8))));
}

int32_t blob_swap4_global(HSCRIPTVM v) {
    // The result is signed again, so a low byte of 0x80 or more makes it negative: 128 gives
    // -2147483648.
    return ScStdReturn(v, SCObject(int32_t(Swap4(uint32_t(SCToInteger(v->StackGet(2)))))));
}

int32_t blob_swapfloat(HSCRIPTVM v) {
    // The swap works on the integer image because shifts and masks do not exist for float.
    uint32_t bits = std::bit_cast<uint32_t>(SCToFloat(v->StackGet(2)));
    return ScStdReturn(v, SCObject(std::bit_cast<float>(Swap4(bits))));
}

}  // namespace

// Each row holds name, native, argument count and type mask; the null row ends the list. Counts
// include `this`, and -1 means at least one. A const array is local to its source file by default,
// so the extern declaration in the header is what lets other files link to it.
const SCRegFunction g_ScBlobMethods[] = {{"constructor", blob_constructor, -1, "xn"},
                                         {"resize", blob_resize, 2, "xn"},
                                         {"swap2", blob_swap2, 1, "x"},
                                         {"swap4", blob_swap4, 1, "x"},
                                         {"_set", blob__set, 3, "xnn"},
                                         {"_get", blob__get, 2, "xn"},
                                         {"_typeof", blob__typeof, 1, "x"},
                                         {"_nexti", blob__nexti, 2, "x"},
                                         {nullptr, nullptr, 0, nullptr}};

const SCRegFunction g_ScBlobGlobals[] = {{"casti2f", blob_casti2f, 2, ".n"},     {"castf2i", blob_castf2i, 2, ".n"},
                                         {"swap2", blob_swap2_global, 2, ".n"},  {"swap4", blob_swap4_global, 2, ".n"},
                                         {"swapfloat", blob_swapfloat, 2, ".n"}, {nullptr, nullptr, 0, nullptr}};

int32_t scstd_register_bloblib(HSCRIPTVM v) {
    // scstd_createblob looks the class up in the registry as "std_blob", so the two strings must
    // stay equal.
    return declare_stream(v, "blob", SCSTD_BLOB_TYPE_TAG, "std_blob", g_ScBlobMethods, g_ScBlobGlobals);
}

uint8_t* scstd_createblob(HSCRIPTVM v, int32_t size) {
    SCObject cls;
    if (!v->m_pSharedState->m_Registry.Table()->Get(ScStdString(v, "std_blob"), cls) || cls.m_Type != SCTYPE_CLASS) {
        ScStdThrow(v, "the blob class is not registered");
        return nullptr;
    }
    SCObject inst;
    // The call takes two arguments starting at m_nTop - 2: null in the place of `this`, then the
    // size for the constructor.
    v->PushNull();
    v->Push(SCObject(size));
    bool ok = v->Call(cls, 2, v->m_nTop - 2, inst, false);
    // The arguments come off before the result is tested, so success and failure leave the same
    // stack.
    v->Pop(2);
    if (!ok) return nullptr;
    // The instance must be on the stack for the lookup at -1, and it stays there on success. The
    // failure path below pops it again.
    v->Push(inst);
    SCBlob* b = static_cast<SCBlob*>(ScStdGetStream(v, -1, SCSTD_BLOB_TYPE_TAG));
    if (!b) {
        v->Pop();
        return nullptr;
    }
    // The pointer is good only while the blob keeps this buffer; growth or Resize can replace it.
    return b->GetBuf();
}

int32_t scstd_getblobsize(HSCRIPTVM v, int32_t idx) {
    SCStream* b = ScStdGetStream(v, idx, SCSTD_BLOB_TYPE_TAG);
    return b ? b->Len() : -1;
}
