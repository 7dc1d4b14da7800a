// Crash reports: the handler that writes crash.txt for an unhandled fault, and the game's start-up steps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/CrashText.h"
#include "platform/os/CrashHandlerPosix.h"

// When the game faults (an access violation, a stack overflow, a pure virtual call, a fatal error the
// engine raises with ShowFatalError), the crash handler writes crash.txt into the current directory: the
// exception, the native call stack, the script call stack and the address-space totals. The report runs
// on the faulting thread inside a signal handler: it allocates nothing (its buffers are preallocated),
// waits for no one and writes the file before anything else may go wrong. Then the fault takes its
// default course and the process ends. There is no minidump on this platform; the report says so.
//
// The game installs the handler from the core statics; test programs call InstallCrashHandler themselves
// where they want a report (it would otherwise take over the faults of every test).

// Writes the script call stack into buffer (zero-filled, size bytes, truncated to fit). The script host
// sets this while it runs and clears it at shutdown.
using ScriptCallStackProviderFunc = void (*)(char* buffer, size_t size);
extern ScriptCallStackProviderFunc ScriptCallStackProvider;

// Stops the game pad's motors before the report is written. The application shell sets it to a call of
// its pad vibration with both speeds 0; null leaves the pad alone.
extern void (*CrashStopGamepadVibration)();

// True in the game executable, whose entry file defines it; a weak default returns false, so test programs
// keep their own working directory and fault handling.
bool IsGameExecutable();

// Makes the executable's folder the current directory, so every relative path (crash.txt included) is
// relative to it.
void SetCurrentDirectoryToExe();

// Installs the handlers of fatal signals and of pure virtual calls, and prepares the stack walk.
void InstallCrashHandler();

// Puts the handlers that were in place before InstallCrashHandler back.
void RestoreCrashHandler();

// A pure virtual call: a breakpoint, which the crash handler reports as "EXCEPTION_BREAKPOINT".
void PureCallHandler();

// The report's exception line for a fault ("EXCEPTION_ACCESS_VIOLATION, error writing location 0x...").
void GetExceptionText(const iq::os::CrashInfo& info, char* buffer, size_t size);

// Appends one call-stack line, "symbol()+displacement - path(line)\n", with "<unknown-symbol>" and
// "<unknown-file>" for what is not known; a path is printed from its first "/src/" on.
void AppendCallStackLine(CFixedText& text, const char* symbol, uint64_t displacement, const char* sourcePath, int line);

// Game-only core statics (see CoreStatics.cpp): the working directory and the crash handler.
struct CWorkingDirectoryStatic {
    CWorkingDirectoryStatic();
};
struct CCrashHandlerStatic {
    CCrashHandlerStatic();
    ~CCrashHandlerStatic();
};
