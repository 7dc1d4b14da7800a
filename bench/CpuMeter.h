// The cost of a stretch of code on this thread: CPU time and, where the kernel lets a process count its own
// events, user-space instructions. Paired benchmarks add both sides' costs step by step, interleaved, so that a
// loaded machine slows both alike; instruction counts do not depend on the load at all.
#pragma once

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ctime>

class CpuMeter {
public:
    CpuMeter() {
        perf_event_attr attr;
        std::memset(&attr, 0, sizeof attr);
        attr.size = sizeof attr;
        attr.type = PERF_TYPE_HARDWARE;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        m_fd = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~CpuMeter() {
        if (m_fd >= 0) close(m_fd);
    }
    CpuMeter(const CpuMeter&) = delete;
    CpuMeter& operator=(const CpuMeter&) = delete;

    bool CountsInstructions() const { return m_fd >= 0; }

    // Starts a stretch; Stop adds it to the totals.
    void Start() {
        m_startInstructions = Instructions();
        m_startSeconds = ThreadSeconds();
    }
    void Stop() {
        seconds += ThreadSeconds() - m_startSeconds;
        instructions += Instructions() - m_startInstructions;
    }

    double seconds = 0.0;
    uint64_t instructions = 0;

private:
    static double ThreadSeconds() {
        timespec now;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    }
    uint64_t Instructions() const {
        uint64_t count = 0;
        if (m_fd < 0 || read(m_fd, &count, sizeof count) != ssize_t(sizeof count)) return 0;
        return count;
    }

    int m_fd = -1;
    uint64_t m_startInstructions = 0;
    double m_startSeconds = 0.0;
};
