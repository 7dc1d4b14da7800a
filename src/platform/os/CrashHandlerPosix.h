// Fatal-signal handling: handlers on an alternate stack, the pure-call hook and the breakpoint.
#pragma once

#include <csignal>
#include <cstdint>

namespace iq::os {

// The crash layer turns a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT) into a CrashInfo
// and hands it to one callback, on the thread that faulted and on an alternate stack, so a stack overflow
// can still be reported. After the callback the signal is raised again with the default disposition, so
// the process always ends the way it would have without us. The callback runs inside a signal handler: it
// may only use async-signal-safe calls and must allocate nothing. One report runs at a time; a second
// thread that faults meanwhile waits a few seconds for the first to end the process, then ends it itself.

// What went wrong, in the terms a crash report names.
enum class CrashKind {
    AccessViolation,
    StackOverflow,
    DatatypeMisalignment,
    InPageError,
    Breakpoint,
    SingleStep,
    IllegalInstruction,
    PrivilegedInstruction,
    IntDivideByZero,
    IntOverflow,
    FltDivideByZero,
    FltOverflow,
    FltUnderflow,
    FltInexactResult,
    FltInvalidOperation,
    ArrayBoundsExceeded,
    ApplicationError,  // abort(): an assertion, std::terminate, a failed check
    Unknown,
};

struct CrashInfo {
    CrashKind kind = CrashKind::Unknown;
    int signal = 0;
    bool accessKnown = false;  // whether accessIsWrite and address describe the faulting access
    bool accessIsWrite = false;
    uint64_t address = 0;  // the faulting data address
    uintptr_t pc = 0;      // the interrupted thread's registers, 0 when unknown
    uintptr_t sp = 0;
    uintptr_t fp = 0;
};

using CrashCallback = void (*)(const CrashInfo& info);

// Installs the handlers and gives the calling thread its alternate stack. Returns false when a handler
// could not be installed (those that were are kept). Installing again replaces the callback.
bool InstallCrashSignalHandlers(CrashCallback callback);

// Puts back the handlers that were in place before InstallCrashSignalHandlers.
void RestoreCrashSignalHandlers();

// Whether InstallCrashSignalHandlers is in effect (and not restored since).
bool CrashSignalHandlersInstalled();

// Gives the calling thread an alternate signal stack of its own, so a stack overflow on it is reported.
// Threads other than the installing one call this when they start and ReleaseThreadCrashStack at exit;
// NativeThread does both for every thread it starts while the handlers are installed.
bool PrepareThreadCrashStack();
void ReleaseThreadCrashStack();

// Replaces the handler of pure virtual calls; returns the previous one (null: the runtime's own message
// and abort()). A handler that returns ends the process with abort().
using PureCallHandlerFunc = void (*)();
PureCallHandlerFunc SetPureCallHandler(PureCallHandlerFunc handler);

// Executes a breakpoint instruction (SIGTRAP) in the caller's own frame, where the report shows it.
__attribute__((always_inline)) inline void RaiseBreakpoint() {
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("int3");
#else
    raise(SIGTRAP);
#endif
}

}  // namespace iq::os
