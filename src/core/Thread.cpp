// CThread's start/wait life cycle and thread naming.
#include "core/Thread.h"

#include "platform/os/Clock.h"

CThread::CThread() {
    lock = CLowLevelMutex::Create();
    if (lock) {
        lock->Init();
    }
}

CThread::~CThread() {
    stopRequested = true;
    handle.Join();
    DestroyLowLevelMutex(&lock);
}

void CThread::Start() {
    // The thread of an earlier Start that nobody waited for is joined first (its body has returned, so
    // this does not block), so its handle never leaks and two bodies never run on one object.
    handle.Join();
    ScopedLock guard(&lock);
    running = true;
    stopRequested = false;
    m_waited = false;
    handle.Start(&CThread::ThreadEntry, this, &threadId);
}

bool CThread::Wait() {
    if (handle.Owns()) {
        if (!handle.Join()) {
            return false;
        }
        m_waited = true;
    } else if (!m_waited) {
        return false;
    }
    running = false;
    return true;
}

uint32_t CThread::ThreadEntry(void* object) {
    auto* thread = static_cast<CThread*>(object);
    thread->Run();
    return 0;
}

void SetThreadName(uint32_t threadId, const char* name) {
    iq::os::SleepMs(10);
    iq::os::SetThreadNameById(threadId, name);
}
