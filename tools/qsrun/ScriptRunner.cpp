// Running one script file on a fresh VM: compile (optionally through a compiled stream), then call.
#include "qsrun/ScriptRunner.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "script/vm/SCApi.h"
#include "script/vm/SCApiCompile.h"
#include "script/vm/SCArray.h"
#include "script/vm/SCAuxLib.h"
#include "script/vm/SCBlobLib.h"
#include "script/vm/SCClosureStream.h"
#include "script/vm/SCIoLib.h"
#include "script/vm/SCMathLib.h"
#include "script/vm/SCSharedState.h"
#include "script/vm/SCString.h"
#include "script/vm/SCStringLib.h"
#include "script/vm/SCTable.h"
#include "script/vm/SCVM.h"

namespace {

// The VM's callbacks carry no user pointer: the streams of the run in progress (runs do not overlap).
FILE* g_Out = stdout;
FILE* g_Err = stderr;
// Set once the error handler has reported the run-time error of the run.
bool g_ErrorReported = false;

void PrintToOut(HSCRIPTVM, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(g_Out, format, args);
    va_end(args);
}

void PrintToErr(HSCRIPTVM, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(g_Err, format, args);
    va_end(args);
}

void CompileErrorToErr(HSCRIPTVM, const char* desc, const char* source, int32_t line, int32_t column) {
    std::fprintf(g_Err, "%s line = (%d) column = (%d) : error %s\n", source ? source : "unknown", line, column, desc);
}

std::string ErrorText(HSCRIPTVM v) {
    sc_pushobject(v, v->m_LastError);
    sc_tostring(v, -1);
    const char* text = "";
    sc_getstring(v, -1, &text);
    std::string result = text;
    sc_pop(v, 2);
    return result;
}

// The VM's error handler, called with (this, error) while the failing frames still exist. Writes
// "<file>:<line>: <message>" for the innermost script frame, then the call stack through the auxiliary
// library's printer, all on the error stream so that what the script printed stays alone on the output stream.
int32_t ReportRuntimeError(HSCRIPTVM v) {
    sc_tostring(v, 2);
    const char* message = "";
    sc_getstring(v, -1, &message);
    SCStackInfos si;
    int32_t level = 1;  // level 0 is this handler; library functions have no line of their own
    while (SC_SUCCEEDED(sc_stackinfos(v, level, &si)) && si.source && std::strcmp(si.source, "NATIVE") == 0) ++level;
    if (SC_SUCCEEDED(sc_stackinfos(v, level, &si)))
        std::fprintf(g_Err, "%s:%d: %s\n", si.source ? si.source : "unknown", si.line, message);
    else
        std::fprintf(g_Err, "%s\n", message);
    sc_pop(v, 1);
    SCPRINTFUNCTION print = v->m_pSharedState->m_pPrintFunc;
    v->m_pSharedState->m_pPrintFunc = PrintToErr;
    scstd_printcallstack(v);
    v->m_pSharedState->m_pPrintFunc = print;
    g_ErrorReported = true;
    return 0;
}

// Reads the whole script file; false after one line on the error stream saying why it could not.
bool ReadScriptFile(const std::string& path, std::string& text) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        std::fprintf(g_Err, "qsrun: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    struct stat info;
    if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fprintf(g_Err, "qsrun: cannot run %s: it is a folder, not a script file\n", path.c_str());
        std::fclose(file);
        return false;
    }
    char block[16384];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, n);
    const bool failed = std::ferror(file);
    const int error = errno;
    std::fclose(file);
    if (failed) {
        std::fprintf(g_Err, "qsrun: cannot read %s: %s\n", path.c_str(), std::strerror(error));
        return false;
    }
    return true;
}

struct ByteSink {
    std::vector<uint8_t> bytes;
};
int32_t WriteToSink(void* up, const void* data, int32_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    static_cast<ByteSink*>(up)->bytes.insert(static_cast<ByteSink*>(up)->bytes.end(), p, p + size);
    return size;
}

struct ByteSource {
    const std::vector<uint8_t>* bytes;
    size_t pos;
};
int32_t ReadFromSource(void* up, void* data, int32_t size) {
    ByteSource* s = static_cast<ByteSource*>(up);
    size_t n = std::min(size_t(size), s->bytes->size() - s->pos);
    if (n) std::memcpy(data, s->bytes->data() + s->pos, n);
    s->pos += n;
    return int32_t(n);
}

// Replaces the closure on the top by the one read back from its compiled stream.
bool RoundTrip(HSCRIPTVM v) {
    ByteSink sink;
    if (SC_FAILED(sc_writeclosure(v, WriteToSink, &sink))) return false;
    sc_pop(v, 1);
    ByteSource source{&sink.bytes, 0};
    return SC_SUCCEEDED(sc_readclosure(v, ReadFromSource, &source));
}

void SetArgs(HSCRIPTVM v, const std::vector<std::string>& args) {
    SCObject array(SCArray::Create(v->m_pSharedState, 0));
    for (const std::string& a : args)
        array.Array()->Append(SCObject(SCString::Create(v->m_pSharedState, a.data(), int32_t(a.size()))));
    sc_pushroottable(v);
    sc_pushstring(v, "ARGV", -1);
    sc_pushobject(v, array);
    sc_newslot(v, -3);
    sc_pop(v, 1);
}

int Run(HSCRIPTVM v, const ScriptRunOptions& options) {
    std::string text;
    if (!ReadScriptFile(options.path, text)) return 1;
    SCBufState buffer{text.data(), 0, int32_t(text.size())};
    if (SC_FAILED(sc_compile(v, SCBufReader, &buffer, options.path.c_str(), true))) return 1;
    if (options.roundTrip && !RoundTrip(v)) {
        std::fprintf(g_Err, "compiled stream: %s\n", ErrorText(v).c_str());
        return 1;
    }
    SetArgs(v, options.args);
    sc_pushroottable(v);
    if (SC_FAILED(sc_call(v, 1, false, true))) {
        // A failure that never reached the handler (none does today) still gets its line.
        if (!g_ErrorReported) std::fprintf(g_Err, "%s: %s\n", options.path.c_str(), ErrorText(v).c_str());
        return 1;
    }
    return 0;
}

// A VM with the standard libraries (the base library registers itself) and the run's callbacks. Files
// open only through the engine's script file table, which a bare run does not have.
HSCRIPTVM OpenVM() {
    HSCRIPTVM v = sc_open(1024);
    sc_pushroottable(v);
    scstd_register_iolib(v);
    scstd_register_bloblib(v);
    scstd_register_mathlib(v);
    scstd_register_stringlib(v);
    sc_pop(v, 1);
    v->m_pSharedState->m_pPrintFunc = PrintToOut;
    v->m_pSharedState->m_pCompilerErrorHandler = CompileErrorToErr;
    sc_newclosure(v, ReportRuntimeError, 0);
    sc_seterrorhandler(v);
    return v;
}

}  // namespace

int RunScriptFile(const ScriptRunOptions& options) {
    g_Out = options.out;
    g_Err = options.err;
    g_ErrorReported = false;
    HSCRIPTVM v = OpenVM();
    int status = Run(v, options);
    sc_close(v);
    std::fflush(g_Out);
    std::fflush(g_Err);
    return status;
}
