// Message boxes: a window-layer box while a display is open, else a line on stderr.
#pragma once

namespace iq::os {

// Message boxes never block a run that has no one to click them: without a display, or when the
// environment variable CI is set, the box is written to stderr and the call returns at once. The window
// layer installs a presenter while it has a display open; the presenter shows a modal box and returns when
// the user has closed it. Every function here may be called from any thread and from the crash path (the
// stderr path uses write(2) only and allocates nothing).

enum class MessageBoxIcon { Error, Warning, Information };

// Shows one box; returns once it is closed (or at once when it went to stderr).
using MessageBoxPresenter = void (*)(MessageBoxIcon icon, const char* caption, const char* text);

// Installed by the window layer while a display is open; null when it closes.
void SetMessageBoxPresenter(MessageBoxPresenter presenter);

// Test hook: when set it receives every box in place of the presenter and stderr. Returns the previous one.
MessageBoxPresenter SetMessageBoxRecorder(MessageBoxPresenter recorder);

// True when a box would wait for the user (a presenter is installed and CI is not set).
bool MessageBoxesMayBlock();

// Shows the box on the recorder, the presenter or stderr, in that order of choice.
void PresentMessageBox(MessageBoxIcon icon, const char* caption, const char* text);

}  // namespace iq::os
