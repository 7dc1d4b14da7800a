// Records the calls that the application shell and the stand-ins of unbuilt subsystems make, so tests can
// check their order.
#pragma once

// Tests install a sink; the game installs none and every report costs one pointer test.
// `callee` is the called operation's name; `args` a short text where calls differ ("true true"), else "".
using ShellTraceSink = void (*)(void* context, const char* callee, const char* args);

void SetShellTraceSink(ShellTraceSink sink, void* context);

// Reports one call to the installed sink, if any. The main thread and, during the start-up, the init thread
// report; a sink that records both locks.
void ShellTrace(const char* callee, const char* args = "");

// Whether a sink listens: a report whose text costs formatting builds it only then.
bool ShellTraced();
