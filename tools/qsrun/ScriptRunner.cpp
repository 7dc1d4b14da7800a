// Running one script file on a fresh VM: compile (optionally through a compiled stream), then call.
#include "qsrun/ScriptRunner.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

#include "script/vm/SCApi.h"
#include "script/vm/SCApiCompile.h"
#include "script/vm/SCArray.h"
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

void PrintToOut(HSCRIPTVM, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(g_Out, format, args);
    va_end(args);
}

void CompileErrorToErr(HSCRIPTVM, const char* desc, const char* source, int32_t line, int32_t column) {
    std::fprintf(g_Err, "%s line = (%d) column = (%d) : error %s\n", source ? source : "unknown", line, column,
                 desc);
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
    std::ifstream file(options.path, std::ios::binary);
    if (!file) {
        std::fprintf(g_Err, "cannot open %s\n", options.path.c_str());
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    SCBufState buffer{text.data(), 0, int32_t(text.size())};
    if (SC_FAILED(sc_compile(v, SCBufReader, &buffer, options.path.c_str(), true))) return 1;
    if (options.roundTrip && !RoundTrip(v)) {
        std::fprintf(g_Err, "compiled stream: %s\n", ErrorText(v).c_str());
        return 1;
    }
    SetArgs(v, options.args);
    sc_pushroottable(v);
    if (SC_FAILED(sc_call(v, 1, false, false))) {
        std::fprintf(g_Err, "AN ERROR HAS OCCURED [%s]\n", ErrorText(v).c_str());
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
    return v;
}

}  // namespace

int RunScriptFile(const ScriptRunOptions& options) {
    g_Out = options.out;
    g_Err = options.err;
    HSCRIPTVM v = OpenVM();
    int status = Run(v, options);
    sc_close(v);
    std::fflush(g_Out);
    std::fflush(g_Err);
    return status;
}
