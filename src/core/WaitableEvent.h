// CWaitableEvent: a signal one thread sets and another waits for (auto-reset or manual-reset).
#pragma once

#include <condition_variable>
#include <mutex>

// An auto-reset event releases one waiter and clears itself; a manual-reset event stays set until Reset.
// The render thread's hand-over and the I/O thread's wake-up and pause use them.
class CWaitableEvent {
public:
    CWaitableEvent(bool manualReset, bool initiallySet) : manual_(manualReset), set_(initiallySet) {}
    CWaitableEvent(const CWaitableEvent&) = delete;
    CWaitableEvent& operator=(const CWaitableEvent&) = delete;

    void Set() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            set_ = true;
        }
        if (manual_) {
            signal_.notify_all();
        } else {
            signal_.notify_one();
        }
    }
    void Reset() {
        std::lock_guard<std::mutex> hold(mutex_);
        set_ = false;
    }
    // Waits without time-out.
    void Wait() {
        std::unique_lock<std::mutex> hold(mutex_);
        signal_.wait(hold, [this] { return set_; });
        if (!manual_) {
            set_ = false;
        }
    }
    bool IsSet() {
        std::lock_guard<std::mutex> hold(mutex_);
        return set_;
    }

private:
    std::mutex mutex_;
    std::condition_variable signal_;
    bool manual_;
    bool set_;
};
