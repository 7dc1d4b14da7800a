// Native threads over pthreads; ids from gettid, names through pthread_setname_np or /proc.
#include "platform/os/Thread.h"

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/os/CrashHandlerPosix.h"

namespace iq::os {

namespace {

// Lives on the starting thread's stack until the new thread has reported its id.
struct StartRecord {
    ThreadEntry entry;
    void* argument;
    uint32_t threadId;
    sem_t started;
};

void* Trampoline(void* raw) {
    auto* record = static_cast<StartRecord*>(raw);
    const ThreadEntry entry = record->entry;
    void* const argument = record->argument;
    record->threadId = CurrentThreadId();
    sem_post(&record->started);  // record is gone after this
    // With the crash handlers in place, this thread's own stack overflow is reported on a stack of its own.
    const bool crashStack = CrashSignalHandlersInstalled() && PrepareThreadCrashStack();
    entry(argument);
    if (crashStack) {
        ReleaseThreadCrashStack();
    }
    return nullptr;
}

constexpr size_t kMaxNameBytes = 15;

}  // namespace

NativeThread::~NativeThread() {
    if (m_owns) {
        Detach();
    }
}

bool NativeThread::Start(ThreadEntry entry, void* argument, uint32_t* threadId) {
    if (m_owns) {
        return false;
    }
    StartRecord record{entry, argument, 0, {}};
    sem_init(&record.started, 0, 0);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &Trampoline, &record) != 0) {
        sem_destroy(&record.started);
        return false;
    }
    while (sem_wait(&record.started) != 0) {}
    sem_destroy(&record.started);
    m_handle = thread;
    m_owns = true;
    if (threadId) {
        *threadId = record.threadId;
    }
    return true;
}

bool NativeThread::Join() {
    if (!m_owns) {
        return false;
    }
    if (pthread_join(pthread_t(m_handle), nullptr) != 0) {
        return false;
    }
    m_owns = false;
    m_handle = 0;
    return true;
}

void NativeThread::Detach() {
    if (m_owns) {
        pthread_detach(pthread_t(m_handle));
        m_owns = false;
        m_handle = 0;
    }
}

uint32_t CurrentThreadId() {
    thread_local uint32_t id = uint32_t(syscall(SYS_gettid));
    return id;
}

void SetThreadNameById(uint32_t threadId, const char* name) {
    char cut[kMaxNameBytes + 1] = {};
    if (name) {
        strncpy(cut, name, kMaxNameBytes);
    }
    if (threadId == CurrentThreadId()) {
        pthread_setname_np(pthread_self(), cut);
        return;
    }
    char path[64];
    snprintf(path, sizeof(path), "/proc/self/task/%u/comm", threadId);
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        ssize_t written = write(fd, cut, strlen(cut));
        (void)written;
        close(fd);
    }
}

}  // namespace iq::os
