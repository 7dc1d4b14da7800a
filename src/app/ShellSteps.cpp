// The shell's step observer: one, installed by tests; every notification without it costs one pointer test.
#include "app/ShellSteps.h"

#include <cstdio>

namespace ShellStepsLocal {
// Holds one observer with its context and passes it each notified step. The typed variants turn
// their value into text and go through NotifyShellStep, skipping the formatting when nobody
// observes.
ShellStepObserver g_observer = nullptr;
void* g_context = nullptr;
}  // namespace ShellStepsLocal

void SetShellStepObserver(ShellStepObserver observer, void* context) {
    ShellStepsLocal::g_observer = observer;
    ShellStepsLocal::g_context = context;
}

// The observer never receives a null detail; null becomes the empty string.
void NotifyShellStep(EShellStep step, const char* detail) {
    if (ShellStepsLocal::g_observer != nullptr) {
        ShellStepsLocal::g_observer(ShellStepsLocal::g_context, step, detail != nullptr ? detail : "");
    }
}

void NotifyShellStepFlag(EShellStep step, bool flag) { NotifyShellStep(step, flag ? "true" : "false"); }

void NotifyShellStepNumber(EShellStep step, int64_t number) {
    if (ShellStepObserved()) {
        // Room for the longest value: the lowest int64_t takes 20 characters with its sign, plus
        // the terminator.
        char text[24];
        std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(number));
        NotifyShellStep(step, text);
    }
}

void NotifyShellStepAddress(EShellStep step, const void* address) {
    if (ShellStepObserved()) {
        char text[32];
        std::snprintf(text, sizeof(text), "%p", address);
        NotifyShellStep(step, text);
    }
}

void NotifyShellStepPoint(EShellStep step, float x, float y) {
    if (ShellStepObserved()) {
        char text[32];
        // The casts drop the fraction towards zero: 12.9 and -3.7 give "12 -3".
        std::snprintf(text, sizeof(text), "%d %d", int(x), int(y));
        NotifyShellStep(step, text);
    }
}
