// Error and warning boxes shown to the user, and the fatal error that ends in a crash report.
#pragma once

#include "platform/os/MessageBox.h"

// A box is modal while a display is open; without one, or under CI, it is written to stderr and the call
// returns at once, so no unattended run ever waits for a click. Any thread may show a box.

// Shows text, followed by two line feeds and detail when detail is not null, cut to 4096 bytes, under
// caption with the given icon. Returns true; the button pressed is not reported.
bool ShowMessageBox(const char* text, iq::os::MessageBoxIcon flags, const char* caption, const char* detail);

// "Error occured!" box with the error icon. Returns true.
bool ShowError(const char* text);

// "Warning!" box with the warning icon; the empty detail leaves two line feeds after the text.
void ShowWarning(const char* text);

// ShowError's box, then a breakpoint: the crash handler writes its report and the process ends.
void ShowFatalError(const char* text);
