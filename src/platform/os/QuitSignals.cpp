// Quit signals: handlers that only record SIGINT and SIGTERM for the main loop to take.
#include "platform/os/QuitSignals.h"

#include <atomic>
#include <csignal>

namespace iq::os {

namespace QuitSignalsLocal {

constexpr int kQuitSignals[] = {SIGINT, SIGTERM};
constexpr int kQuitSignalCount = int(sizeof(kQuitSignals) / sizeof(kQuitSignals[0]));

// Written inside the handler: a lock-free atomic is async-signal-safe.
std::atomic<int> s_quitPending{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

struct sigaction s_quitPrevious[kQuitSignalCount];
bool s_quitInstalled = false;

void OnQuitSignal(int signal) { s_quitPending.store(signal); }

}  // namespace QuitSignalsLocal

bool InstallQuitSignalHandlers() {
    using QuitSignalsLocal::kQuitSignalCount, QuitSignalsLocal::kQuitSignals, QuitSignalsLocal::s_quitInstalled,
        QuitSignalsLocal::s_quitPrevious;
    if (s_quitInstalled) return true;
    bool ok = true;
    for (int i = 0; i < kQuitSignalCount; ++i) {
        struct sigaction action {};
        action.sa_handler = QuitSignalsLocal::OnQuitSignal;
        // Interrupted system calls go on as if nothing happened; the handler goes back to the default
        // action once it has run.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        if (sigaction(kQuitSignals[i], &action, &s_quitPrevious[i]) != 0) {
            ok = false;
            s_quitPrevious[i] = {};
            s_quitPrevious[i].sa_handler = SIG_DFL;
        }
    }
    s_quitInstalled = true;
    return ok;
}

void RestoreQuitSignalHandlers() {
    using QuitSignalsLocal::kQuitSignalCount, QuitSignalsLocal::kQuitSignals, QuitSignalsLocal::s_quitInstalled,
        QuitSignalsLocal::s_quitPrevious;
    if (!s_quitInstalled) return;
    for (int i = 0; i < kQuitSignalCount; ++i) sigaction(kQuitSignals[i], &s_quitPrevious[i], nullptr);
    s_quitInstalled = false;
    QuitSignalsLocal::s_quitPending.store(0);
}

int TakeQuitSignal() { return QuitSignalsLocal::s_quitPending.exchange(0); }

}  // namespace iq::os
