// Message boxes: a window-layer box while a display is open, else a line on stderr.
#include "platform/os/MessageBox.h"

#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace iq::os {

namespace {

// Atomic because the hooks may be set on one thread while another is presenting a box.
std::atomic<MessageBoxPresenter> s_presenter{nullptr};
std::atomic<MessageBoxPresenter> s_recorder{nullptr};

bool RunningUnderCi() {
    // A CI variable that is set but empty counts as not set.
    const char* ci = getenv("CI");
    return ci != nullptr && ci[0] != '\0';
}

void WriteAll(int fd, const char* text, size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, text, length);
        if (written < 0 && errno == EINTR) continue;
        // Gives up silently, as there is nowhere left to report a failed write.
        if (written <= 0) return;
        text += written;
        length -= size_t(written);
    }
}

void WriteText(int fd, const char* text) { WriteAll(fd, text, strlen(text)); }

}  // namespace

void SetMessageBoxPresenter(MessageBoxPresenter presenter) { s_presenter.store(presenter); }

MessageBoxPresenter SetMessageBoxRecorder(MessageBoxPresenter recorder) { return s_recorder.exchange(recorder); }

bool MessageBoxesMayBlock() { return s_presenter.load() != nullptr && !RunningUnderCi(); }

void PresentMessageBox(MessageBoxIcon icon, const char* caption, const char* text) {
    // From here on the hooks and strlen can rely on non-null text.
    if (caption == nullptr) caption = "";
    if (text == nullptr) text = "";
    // Tested before the presenter and CI, so a recorder receives boxes even in a CI run.
    if (MessageBoxPresenter recorder = s_recorder.load()) {
        recorder(icon, caption, text);
        return;
    }
    // Loaded once, so the null test and the call use the same pointer even if another thread
    // clears the hook in between.
    MessageBoxPresenter presenter = s_presenter.load();
    if (presenter != nullptr && !RunningUnderCi()) {
        presenter(icon, caption, text);
        return;
    }
    // Written piece by piece, as in "[Caption] text", so that no joined string has to be
    // allocated.
    WriteText(STDERR_FILENO, "[");
    WriteText(STDERR_FILENO, caption);
    WriteText(STDERR_FILENO, "] ");
    WriteText(STDERR_FILENO, text);
    WriteText(STDERR_FILENO, "\n");
}

}  // namespace iq::os
