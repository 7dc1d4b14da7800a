// The script stream library: std_stream's methods and the declaration of the stream classes.
#include "script/vm/SCStreamLib.h"

#include <cstring>

#include "script/vm/SCBlob.h"
#include "script/vm/SCBlobLib.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCStdRegister.h"
#include "script/vm/SCStream.h"
#include "script/vm/SCString.h"
#include "script/vm/SCTable.h"
#include "script/vm/SCVM.h"

namespace {

// Implements the script methods shared by the stream classes and builds those classes.
// ScStdAttachStream hangs a native SCStream on an instance together with a release hook, and each
// stream_ method fetches it back through ThisStream and ScStdGetStream before calling its virtual
// functions. A method returns -1 once an error is raised and 0 when it has no value to give. The
// classes are kept in the shared state's registry, and std_stream must be there before another
// class derives from it, so declare_stream calls init_streamclass first.
bool IsStreamTag(void* tag) {
    uintptr_t t = reinterpret_cast<uintptr_t>(tag);
    return t == SCSTD_STREAM_TYPE_TAG || t == SCSTD_FILE_TYPE_TAG || t == SCSTD_BLOB_TYPE_TAG;
}

// The address of this hook doubles as a mark: ScStdGetStream and ScStdAttachStream treat a user
// pointer as an SCStream only when the instance carries exactly this function.
int32_t ReleaseStream(void* pointer, int32_t /*size*/) {
    delete static_cast<SCStream*>(pointer);
    return 1;
}

// The valid stream of `this`, or null with the error raised.
SCStream* ThisStream(HSCRIPTVM v) {
    // Tag 0 accepts an instance of any stream class. A null from here already has its error
    // raised, so callers just return -1.
    SCStream* s = ScStdGetStream(v, 1, 0);
    if (s && !s->IsValid()) {
        ScStdThrow(v, "the stream is invalid");
        return nullptr;
    }
    return s;
}

int32_t stream_readblob(HSCRIPTVM v) {
    SCStream* s = ThisStream(v);
    if (!s) return -1;
    int32_t size = SCToInteger(v->StackGet(2));
    int32_t len = s->Len();
    // The bound is the whole length, not what is left after the current position. On a 10-byte
    // stream at position 8, asking for 50 gives size 10; a Read that then yields 2 bytes leaves a
    // 2-byte blob after the Resize below.
    if (size > len) size = len;
    if (size <= 0) return ScStdThrow(v, "no data left to read");
    uint8_t* data = scstd_createblob(v, size);
    if (!data) return -1;
    // The new blob instance is on the stack top, hence index -1, and it stays there as the
    // method's result.
    SCBlob* blob = static_cast<SCBlob*>(ScStdGetStream(v, -1, SCSTD_BLOB_TYPE_TAG));
    int32_t read = s->Read(data, size);
    if (read <= 0) return ScStdThrow(v, "no data left to read");
    blob->Resize(read);
    return 1;
}

// Width in bytes of a number format code, 0 for an unknown code.
int32_t FormatWidth(int32_t code) {
    switch (code) {
        case 'b':
        case 'c':
            return 1;
        case 's':
        case 'w':
            return 2;
        case 'i':
        case 'l':
        case 'f':
            return 4;
        case 'd':
            return 8;
        default:
            return 0;
    }
}

int32_t stream_readn(HSCRIPTVM v) {
    SCStream* s = ThisStream(v);
    if (!s) return -1;
    int32_t code = SCToInteger(v->StackGet(2));
    int32_t width = FormatWidth(code);
    if (width == 0) return ScStdThrow(v, "invalid format");
    uint8_t raw[8] = {};
    // A partial value is never decoded: 3 bytes out of 4 raise the error.
    if (s->Read(raw, width) != width) return ScStdThrow(v, "io error");
    // Little-endian values; the host is little-endian too, so a plain copy decodes them.
    SCObject result;
    // The code settles the sign as well as the width. Byte 0xFF reads as 255 under 'b' and -1
    // under 'c'; bytes FE FF read as -2 under 's' and 65534 under 'w'.
    switch (code) {
        case 'b':
            result = int32_t(raw[0]);
            break;
        case 'c':
            result = int32_t(int8_t(raw[0]));
            break;
        case 's': {
            int16_t x;
            std::memcpy(&x, raw, 2);
            result = int32_t(x);
            break;
        }
        case 'w': {
            uint16_t x;
            std::memcpy(&x, raw, 2);
            result = int32_t(x);
            break;
        }
        case 'f': {
            float x;
            std::memcpy(&x, raw, 4);
            result = x;
            break;
        }
        case 'd': {
            double x;
            std::memcpy(&x, raw, 8);
            // The value is narrowed to float, so digits beyond float precision are lost.
            result = float(x);
            break;
        }
        // Only 'i' and 'l' arrive here, because an unknown code has already left with width 0.
        default: {
            int32_t x;
            std::memcpy(&x, raw, 4);
            result = x;
            break;
        }
    }
    return ScStdReturn(v, result);
}

int32_t stream_writeblob(HSCRIPTVM v) {
    SCStream* s = ThisStream(v);
    if (!s) return -1;
    SCBlob* blob = static_cast<SCBlob*>(ScStdGetStream(v, 2, SCSTD_BLOB_TYPE_TAG));
    if (!blob || !blob->IsValid()) return ScStdThrow(v, "invalid parameter");
    int32_t size = blob->Len();
    // The buffer goes out from its start, whatever the blob's own position is.
    if (s->Write(blob->GetBuf(), size) < size) return ScStdThrow(v, "io error");
    return ScStdReturn(v, SCObject(size));
}

int32_t stream_writen(HSCRIPTVM v) {
    SCStream* s = ThisStream(v);
    if (!s) return -1;
    const SCObject& value = v->StackGet(2);
    int32_t code = SCToInteger(v->StackGet(3));
    int32_t width = FormatWidth(code);
    if (width == 0) return ScStdThrow(v, "invalid format");
    uint8_t raw[8];
    if (code == 'f') {
        float x = SCToFloat(value);
        std::memcpy(raw, &x, 4);
    } else if (code == 'd') {
        double x = SCToFloat(value);
        std::memcpy(raw, &x, 8);
    } else {
        // One conversion serves all integer codes and the width then cuts it, without a range
        // check. 300 is stored as 2C 01 00 00, so 'b' writes just 2C, which reads back as 44.
        int32_t x = SCToInteger(value);
        std::memcpy(raw, &x, 4);  // the low bytes come first
    }
    s->Write(raw, width);
    return 0;
}

int32_t stream_seek(HSCRIPTVM v) {
    SCStream* s = ThisStream(v);
    if (!s) return -1;
    int32_t offset = SCToInteger(v->StackGet(2));
    int32_t origin = SC_SEEK_SET;
    // The count includes `this`, so an origin is present from three arguments on; without one the
    // offset counts from the beginning.
    if (ScStdArgCount(v) > 2) {
        switch (SCToInteger(v->StackGet(3))) {
            case 'b':
                origin = SC_SEEK_SET;
                break;
            case 'c':
                origin = SC_SEEK_CUR;
                break;
            case 'e':
                origin = SC_SEEK_END;
                break;
            default:
                return ScStdThrow(v, "invalid origin");
        }
    }
    // The script receives Seek's own result, where 0 means success.
    return ScStdReturn(v, SCObject(s->Seek(offset, origin)));
}

int32_t stream_tell(HSCRIPTVM v) {
    SCStream* s = ThisStream(v);
    if (!s) return -1;
    return ScStdReturn(v, SCObject(s->Tell()));
}

int32_t stream_len(HSCRIPTVM v) {
    SCStream* s = ThisStream(v);
    if (!s) return -1;
    return ScStdReturn(v, SCObject(s->Len()));
}

int32_t stream_eos(HSCRIPTVM v) {
    SCStream* s = ThisStream(v);
    if (!s) return -1;
    // Away from the end the script gets no value rather than the integer 0.
    return s->EOS() ? ScStdReturn(v, SCObject(int32_t(1))) : 0;
}

int32_t stream_flush(HSCRIPTVM v) {
    SCStream* s = ThisStream(v);
    if (!s) return -1;
    // Flush reports success as 0, which becomes 1 for the script; a failure gives no value and
    // raises no error.
    return s->Flush() == 0 ? ScStdReturn(v, SCObject(int32_t(1))) : 0;
}

// Argument counts include `this`, and a negative count is a minimum: seek takes the offset and, if
// wanted, an origin. The row of nulls ends the table.
const SCRegFunction kStreamMethods[] = {{"readblob", stream_readblob, 2, "xn"},
                                        {"readn", stream_readn, 2, "xn"},
                                        {"writeblob", stream_writeblob, -2, "xx"},
                                        {"writen", stream_writen, 3, "xnn"},
                                        {"seek", stream_seek, -2, "xnn"},
                                        {"tell", stream_tell, 1, "x"},
                                        {"len", stream_len, 1, "x"},
                                        {"eos", stream_eos, 1, "x"},
                                        {"flush", stream_flush, 1, "x"},
                                        {nullptr, nullptr, 0, nullptr}};

}  // namespace

SCStream* ScStdGetStream(HSCRIPTVM v, int32_t idx, uintptr_t typetag) {
    const SCObject& self = v->StackGet(idx);
    if (self.m_Type != SCTYPE_INSTANCE) {
        ScStdThrow(v, "the object is not a class instance");
        return nullptr;
    }
    SCInstance* inst = self.Instance();
    // The walk goes from the instance's own class up to its bases, so an instance of a script
    // class derived from a stream class still matches on an ancestor's tag.
    for (SCClass* cl = inst->m_pClass; cl; cl = cl->m_pBase) {
        bool match = typetag ? cl->m_pTypeTag == SCStdTypeTag(typetag) : IsStreamTag(cl->m_pTypeTag);
        // A matching tag is not enough: an instance whose constructor has not attached a stream
        // has no pointer yet and ends in the "invalid type tag" error.
        if (match && inst->m_pUserPointer && inst->m_pHook == ReleaseStream)
            return static_cast<SCStream*>(inst->m_pUserPointer);
    }
    ScStdThrow(v, "invalid type tag");
    return nullptr;
}

bool ScStdAttachStream(HSCRIPTVM v, SCStream* stream) {
    const SCObject& self = v->StackGet(1);
    if (self.m_Type != SCTYPE_INSTANCE) {
        // Ownership passes to this function on entry, so the failure path destroys the stream too
        // and the caller must not touch it after false.
        delete stream;
        ScStdThrow(v, "the object is not a class instance");
        return false;
    }
    SCInstance* inst = self.Instance();
    if (inst->m_pHook == ReleaseStream && inst->m_pUserPointer) delete static_cast<SCStream*>(inst->m_pUserPointer);
    inst->m_pUserPointer = stream;
    inst->m_pHook = ReleaseStream;
    return true;
}

void init_streamclass(HSCRIPTVM v) {
    SCObject registry(v->m_pSharedState->m_Registry), existing;
    SCObject key = ScStdString(v, "std_stream");
    // The registry entry is the guard against a second std_stream, which would leave classes
    // derived earlier on a different base.
    if (registry.Table()->Get(key, existing)) return;
    SCObject cls(SCClass::Create(v->m_pSharedState, nullptr));
    cls.Class()->m_pTypeTag = SCStdTypeTag(SCSTD_STREAM_TYPE_TAG);
    ScStdRegisterRows(v, cls, kStreamMethods, false);
    registry.Table()->NewSlot(key, cls);
    ScStdNewSlot(v, v->m_RootTable, "stream", cls);
}

int32_t declare_stream(HSCRIPTVM v, const char* name, uintptr_t typetag, const char* regname,
                       const SCRegFunction* methods, const SCRegFunction* globals) {
    // Holding the table in an object keeps it alive and reachable while the calls below use the
    // stack.
    SCObject target(v->Top());
    if (!target.IsTable()) return ScStdThrow(v, "table expected");
    int32_t top = v->m_nTop;
    init_streamclass(v);
    SCObject registry(v->m_pSharedState->m_Registry), base;
    registry.Table()->Get(ScStdString(v, "std_stream"), base);
    SCObject cls(SCClass::Create(v->m_pSharedState, base.Class()));
    cls.Class()->m_pTypeTag = SCStdTypeTag(typetag);
    ScStdRegisterRows(v, cls, methods, true);
    // Unlike std_stream, this has no guard: a repeated call under the same regname builds a new
    // class and overwrites the slot, while existing instances keep the old class.
    registry.Table()->NewSlot(ScStdString(v, regname), cls);
    ScStdRegisterRows(v, target, globals, true);
    ScStdNewSlot(v, target, name, cls);
    while (v->m_nTop > top) v->Pop();
    return 0;
}
