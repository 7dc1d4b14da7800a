// Error and warning boxes shown to the user, and the fatal error that ends in a crash report.
#include "core/ErrorMessage.h"

#include "core/CrashText.h"
#include "platform/os/CrashHandlerPosix.h"

namespace {

constexpr size_t kMessageSize = 4096;

}  // namespace

bool ShowMessageBox(const char* text, iq::os::MessageBoxIcon flags, const char* caption, const char* detail) {
    char message[kMessageSize];
    CFixedText composed(message, sizeof(message));
    composed.Append(text);
    if (detail != nullptr) {
        composed.Append("\n\n");
        composed.Append(detail);
    }
    iq::os::PresentMessageBox(flags, caption, composed.Text());
    return true;
}

bool ShowError(const char* text) {
    return ShowMessageBox(text, iq::os::MessageBoxIcon::Error, "Error occured!", nullptr);
}

void ShowWarning(const char* text) { ShowMessageBox(text, iq::os::MessageBoxIcon::Warning, "Warning!", ""); }

void ShowFatalError(const char* text) {
    ShowError(text);
    iq::os::RaiseBreakpoint();
}
