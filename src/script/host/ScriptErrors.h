// Script error reports: the call-stack lines, the binding layer's error report and the crash report's hook.
#pragma once

// One line per call level, from level 1 (the caller of the innermost frame) outward:
//     "*FUNCTION [name()] source line [n]\n"   ("unknown" for a missing name or source)
// A line never passes 1023 characters; a longer one is cut and keeps its "\n". The printed reports go through
// the VM's print callback, which the host makes silent, so in the game only the crash report shows them.

#include <cstddef>
#include <cstdint>

#include "script/vm/SCObject.h"

// Prints one call-stack line per level from 1 outward through the VM's print callback; nothing without one.
void PrintScriptCallStack();
// Prints "ScriptBind error!\n<message>\n" through the print callback, then the call stack.
void ReportBindingError(const char* message);
// The same on the VM that runs the failing call (a script thread reports its own call stack).
void PrintScriptCallStack(HSCRIPTVM v);
void ReportBindingError(HSCRIPTVM v, const char* message);
// The crash report's hook: appends the call-stack lines (or "EMPTY\n" when no script runs) to the zero-
// terminated text in buffer, cut at `size`. Allocates nothing and takes no lock: it runs in a signal handler.
void WriteScriptCallStack(char* buffer, size_t size);

// printf-style into a buffer of `count` (at most 1024) bytes, cut to fit and always terminated.
void FormatToBuffer1024(char* buffer, size_t count, const char* format, ...) __attribute__((format(printf, 3, 4)));
