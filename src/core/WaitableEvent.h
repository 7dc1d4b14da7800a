// CWaitableEvent: a signal one thread sets and another waits for (auto-reset or manual-reset).
#pragma once

#include <condition_variable>
#include <mutex>

// An auto-reset event releases one waiter and clears itself; a manual-reset event stays set until Reset.
// The render thread's hand-over and the I/O thread's wake-up and pause use them.
class CWaitableEvent {
public:
    CWaitableEvent(bool manualReset, bool initiallySet) : m_manual(manualReset), m_set(initiallySet) {}
    CWaitableEvent(const CWaitableEvent&) = delete;
    CWaitableEvent& operator=(const CWaitableEvent&) = delete;

    void Set() {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_set = true;
        }
        if (m_manual) {
            m_signal.notify_all();
        } else {
            m_signal.notify_one();
        }
    }
    void Reset() {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_set = false;
    }
    // Waits without time-out.
    void Wait() {
        std::unique_lock<std::mutex> hold(m_mutex);
        m_signal.wait(hold, [this] { return m_set; });
        if (!m_manual) {
            m_set = false;
        }
    }
    bool IsSet() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_set;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_signal;
    bool m_manual;
    bool m_set;
};
