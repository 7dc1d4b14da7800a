// The shell's call trace: one sink, installed by tests.
#include "core/ShellTrace.h"

namespace ShellTraceLocal {
ShellTraceSink g_sink = nullptr;
void* g_context = nullptr;
}  // namespace ShellTraceLocal

void SetShellTraceSink(ShellTraceSink sink, void* context) {
    ShellTraceLocal::g_sink = sink;
    ShellTraceLocal::g_context = context;
}

void ShellTrace(const char* callee, const char* args) {
    if (ShellTraceLocal::g_sink != nullptr) {
        ShellTraceLocal::g_sink(ShellTraceLocal::g_context, callee, args != nullptr ? args : "");
    }
}

bool ShellTraced() { return ShellTraceLocal::g_sink != nullptr; }
