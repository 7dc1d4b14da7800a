// The performance counter and sleeping, over CLOCK_MONOTONIC.
#include "platform/os/Clock.h"

#include <sched.h>
#include <time.h>

namespace iq::os {

int64_t PerformanceCounter() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t PerformanceFrequency() { return 1000000000; }

void SleepMs(uint32_t milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    // Split so tv_nsec stays below one second: 2500 ms becomes 2 s and 500000000 ns.
    timespec ts{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    // A signal can cut the sleep short; nanosleep then stores the unslept rest in ts.
    while (nanosleep(&ts, &ts) != 0) {}
}

}  // namespace iq::os
