// The script io library: the file class, the script loader and its character sources.
#include "script/vm/SCIoLib.h"

#include "script/vm/SCApiCompile.h"
#include "script/vm/SCClosureStream.h"
#include "script/vm/SCFile.h"
#include "script/vm/SCStdRegister.h"
#include "script/vm/SCStreamLib.h"
#include "script/vm/SCString.h"
#include "script/vm/SCUtf8Source.h"
#include "script/vm/SCVM.h"
#include "script/vm/ScriptFileTable.h"

namespace {

// --- The file class.

int32_t file_constructor(HSCRIPTVM v) {
    const SCObject& a = v->StackGet(2);
    const SCObject& b = v->StackGet(3);
    SCFile* file = nullptr;
    // Two call forms share this constructor: a path with a mode string, which opens the file here,
    // or a user pointer that carries an already open handle as an integer.
    if (a.IsString() && b.IsString()) {
        uint32_t handle = ScriptFileOpen(b.String()->Text(), a.String()->Text());
        if (!handle) return ScStdThrow(v, "cannot open file");
        file = new SCFile(handle, true);
    } else if (a.m_Type == SCTYPE_USERPOINTER) {
        // For a handle passed in, the flag that is true for files opened above depends on the
        // second argument: null gives false, while any other value, even the script's false, gives
        // true.
        file = new SCFile(uint32_t(reinterpret_cast<uintptr_t>(a.UserPointer())), !b.IsNull());
    } else {
        return ScStdThrow(v, "wrong parameter");
    }
    return ScStdAttachStream(v, file) ? 0 : -1;
}

int32_t file__typeof(HSCRIPTVM v) { return ScStdReturn(v, ScStdString(v, "file")); }

// --- The io globals.

int32_t io_loadfile(HSCRIPTVM v) {
    // The count includes this, so it exceeds 2 only when the optional flag was passed. Without the
    // flag, raise stays false and slot 3 is not read.
    bool raise = ScStdArgCount(v) > 2 && !v->StackGet(3).IsFalse();
    if (SC_FAILED(scstd_loadfile(v, v->StackGet(2).String()->Text(), raise))) return -1;
    return 1;
}

int32_t io_dofile(HSCRIPTVM v) {
    bool raise = ScStdArgCount(v) > 2 && !v->StackGet(3).IsFalse();
    // Holding the name in a local object keeps its text valid while the load and the call change
    // the stack.
    SCObject name(v->StackGet(2));
    // scstd_dofile takes this from just below the closure it loads, so the caller's this must be
    // on top before the load starts.
    v->Push(v->StackGet(1));
    if (SC_FAILED(scstd_dofile(v, name.String()->Text(), true, raise))) return -1;
    return 1;
}

int32_t io_writeclosuretofile(HSCRIPTVM v) {
    SCObject name(v->StackGet(2));
    // scstd_writeclosuretofile works on the stack top, so the closure argument is copied there
    // first.
    v->Push(v->StackGet(3));
    if (SC_FAILED(scstd_writeclosuretofile(v, name.String()->Text()))) return -1;
    return 1;
}

// --- Character sources of the loader. Bytes are read in blocks; each source returns 0 at the end.

struct FileBytes {
    explicit FileBytes(uint32_t h) : handle(h) {}
    uint32_t handle;
    uint8_t buffer[4096];
    int32_t pos = 0;
    int32_t len = 0;

    bool Next(uint8_t* byte) {
        if (pos == len) {
            len = ScriptFileRead(handle, 1, int32_t(sizeof(buffer)), buffer);
            pos = 0;
            if (len <= 0) {
                // A failed read may give a negative length. Resetting it to 0 keeps pos equal to
                // len, so a later call reads again instead of indexing the buffer.
                len = 0;
                return false;
            }
        }
        *byte = buffer[pos++];
        return true;
    }
};

bool ReadFileByte(void* user, uint8_t* byte) { return static_cast<FileBytes*>(user)->Next(byte); }

int32_t ReadPlainByte(void* user) {
    uint8_t byte;
    // The byte goes out as a signed char, which the lexer folds back: 0xE9 becomes -23 here and
    // 0xE9 again in SCLexer::Next. A zero byte in the file reads as the end of the source.
    return static_cast<FileBytes*>(user)->Next(&byte) ? int32_t(int8_t(byte)) : 0;
}

// A 16-bit unit gives its low-order byte (the first for little-endian, the second for big-endian).
template <bool BigEndian>
int32_t ReadUnitLowByte(void* user) {
    FileBytes* f = static_cast<FileBytes*>(user);
    uint8_t first, second;
    // Both bytes of a unit must be present, so an odd byte left at the end counts as the end of
    // the source.
    if (!f->Next(&first) || !f->Next(&second)) return 0;
    return int32_t(int8_t(BigEndian ? second : first));
}

// For both closure callbacks, user points at the handle variable itself, which must outlive the
// sc_readclosure or sc_writeclosure call.
int32_t ReadClosureBytes(void* user, void* buffer, int32_t size) {
    return ScriptFileRead(*static_cast<uint32_t*>(user), 1, size, buffer);
}

int32_t WriteClosureBytes(void* user, const void* buffer, int32_t size) {
    return ScriptFileWrite(*static_cast<uint32_t*>(user), buffer, size);
}

// Common exit for failures before compiling: closes the file first, then throws. A null message
// throws nothing here.
SCRESULT FailLoad(HSCRIPTVM v, uint32_t handle, const char* message) {
    ScriptFileClose(handle);
    if (message) ScStdThrow(v, message);
    return SC_ERROR;
}

}  // namespace

const SCRegFunction g_ScFileMethods[] = {
    {"constructor", file_constructor, 3, "x"}, {"_typeof", file__typeof, 1, "x"}, {nullptr, nullptr, 0, nullptr}};

// io_loadfile and io_dofile use slot 2 as a string without testing it, so the counts and type
// masks here must stay in step with what the functions read.
const SCRegFunction g_ScIoGlobals[] = {{"loadfile", io_loadfile, -2, ".sb"},
                                       {"dofile", io_dofile, -2, ".sb"},
                                       {"writeclosuretofile", io_writeclosuretofile, 3, ".sc"},
                                       {nullptr, nullptr, 0, nullptr}};

int32_t scstd_register_iolib(HSCRIPTVM v) {
    return declare_stream(v, "file", SCSTD_FILE_TYPE_TAG, "std_file", g_ScFileMethods, g_ScIoGlobals);
}

SCRESULT scstd_loadfile(HSCRIPTVM v, const char* filename, bool raiseerror) {
    uint32_t handle = ScriptFileOpen("rb", filename);
    if (!handle) return ScStdThrow(v, "cannot open the file");
    uint8_t tag[2];
    uint16_t us = 0;
    // The tag is built low byte first, so a file starting EF BB gives 0xBBEF and one starting FF
    // FE gives 0xFEFF. A file shorter than two bytes leaves us at 0 and is compiled as plain
    // bytes.
    if (ScriptFileRead(handle, 1, 2, tag) == 2) us = uint16_t(tag[0] | (tag[1] << 8));

    if (us == 0xFAFA) {
        ScriptFileSeek(handle, 0, 0);
        if (SC_FAILED(sc_readclosure(v, ReadClosureBytes, &handle))) return FailLoad(v, handle, nullptr);
        ScriptFileClose(handle);
        return SC_OK;
    }

    // The block buffer is still empty here, so the direct read and the seek below can move the
    // file position without leaving stale bytes in it.
    FileBytes bytes(handle);
    SCRESULT result;
    if (us == 0xBBEF) {
        uint8_t third;
        if (ScriptFileRead(handle, 1, 1, &third) != 1) return FailLoad(v, handle, "io error");
        if (third != 0xBF) return FailLoad(v, handle, "Unrecognozed ecoding");
        SCUtf8Source utf8(ReadFileByte, &bytes);
        result = sc_compile(v, SCUtf8Source::Read, &utf8, filename, raiseerror);
    } else if (us == 0xFEFF) {
        result = sc_compile(v, ReadUnitLowByte<false>, &bytes, filename, raiseerror);
    } else if (us == 0xFFFE) {
        result = sc_compile(v, ReadUnitLowByte<true>, &bytes, filename, raiseerror);
    } else {
        // The two bytes read as a tag were source text, so the plain case goes back to the start;
        // the encodings with a mark continue after it.
        ScriptFileSeek(handle, 0, 0);
        result = sc_compile(v, ReadPlainByte, &bytes, filename, raiseerror);
    }
    ScriptFileClose(handle);
    return result;
}

SCRESULT scstd_dofile(HSCRIPTVM v, const char* filename, bool retval, bool raiseerror) {
    if (SC_FAILED(scstd_loadfile(v, filename, raiseerror))) return SC_ERROR;
    // The local reference keeps the closure alive once it is popped, which uncovers the this value
    // below it.
    SCObject closure(v->Top()), result;
    v->Pop();
    v->Push(v->Top());  // this for the call, taken from below the closure
    // One argument, the this pushed just above, sits at index m_nTop - 1. It is popped whether or
    // not the call succeeds, so the caller's own this is on top again before any result is pushed.
    bool ok = v->Call(closure, 1, v->m_nTop - 1, result, true);
    v->Pop();
    if (!ok) return SC_ERROR;
    if (retval) v->Push(result);
    return SC_OK;
}

SCRESULT scstd_writeclosuretofile(HSCRIPTVM v, const char* filename) {
    uint32_t handle = ScriptFileOpen("wb+", filename);
    if (!handle) return ScStdThrow(v, "cannot open the file");
    SCRESULT result = sc_writeclosure(v, WriteClosureBytes, &handle);
    ScriptFileClose(handle);
    return result;
}
