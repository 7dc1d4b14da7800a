// Script error reports: call-stack lines for the print callback and for the crash report.
#include "script/host/ScriptErrors.h"

#include <cstdarg>
#include <cstring>

#include "core/CrashText.h"
#include "core/CrtFormat.h"
#include "script/host/ScriptHost.h"
#include "script/vm/SCApi.h"
#include "script/vm/SCSharedState.h"
#include "script/vm/SCVM.h"

namespace ScriptErrorsLocal {
constexpr size_t kLineBufferSize = 1024;

// Builds the line of one level into `line` (kLineBufferSize bytes): cut to fit, the "\n" always kept.
// Signal-safe: bounded text only.
void FormatCallStackLine(char* line, const SCStackInfos& si) {
    // One byte is held back for the line's end.
    CFixedText text(line, kLineBufferSize - 1);
    text.Append("*FUNCTION [");
    text.Append(si.funcname ? si.funcname : "unknown");
    text.Append("()] ");
    text.Append(si.source ? si.source : "unknown");
    text.Append(" line [");
    if (si.line < 0) {
        text.AppendChar('-');
        text.AppendUnsigned(uint64_t(-int64_t(si.line)));
    } else {
        text.AppendUnsigned(uint64_t(si.line));
    }
    text.Append("]");
    const size_t length = text.Length();
    line[length] = '\n';
    line[length + 1] = '\0';
}
}  // namespace ScriptErrorsLocal

void FormatToBuffer1024(char* buffer, size_t count, const char* format, ...) {
    if (count == 0) return;
    if (count > ScriptErrorsLocal::kLineBufferSize) count = ScriptErrorsLocal::kLineBufferSize;
    va_list args;
    va_start(args, format);
    CrtVsnprintfWhole(buffer, count, format, args);
    va_end(args);
}

void PrintScriptCallStack() { PrintScriptCallStack(g_pScriptVM); }

void PrintScriptCallStack(HSCRIPTVM v) {
    if (!v) return;
    SCPRINTFUNCTION print = v->m_pSharedState->m_pPrintFunc;
    if (!print) return;
    char line[ScriptErrorsLocal::kLineBufferSize];
    SCStackInfos si;
    for (int32_t level = 1; SC_SUCCEEDED(sc_stackinfos(v, level, &si)); ++level) {
        ScriptErrorsLocal::FormatCallStackLine(line, si);
        print(v, "%s", line);
    }
}

void ReportBindingError(const char* message) { ReportBindingError(g_pScriptVM, message); }

void ReportBindingError(HSCRIPTVM v, const char* message) {
    if (!v) return;
    if (SCPRINTFUNCTION print = v->m_pSharedState->m_pPrintFunc)
        print(v, "ScriptBind error!\n%s\n", message ? message : "");
    PrintScriptCallStack(v);
}

void WriteScriptCallStack(char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    // Appends to what the buffer holds (the crash report hands it zeroed).
    const size_t held = strnlen(buffer, size - 1);
    CFixedText out(buffer + held, size - held);
    char line[ScriptErrorsLocal::kLineBufferSize];
    bool any = false;
    if (HSCRIPTVM v = g_pScriptVM) {
        SCStackInfos si;
        for (int32_t level = 1; SC_SUCCEEDED(sc_stackinfos(v, level, &si)); ++level) {
            ScriptErrorsLocal::FormatCallStackLine(line, si);
            out.Append(line);
            any = true;
        }
    }
    if (!any) out.Append("EMPTY\n");
}
