// The performance counter and sleeping, over CLOCK_MONOTONIC.
#pragma once

#include <cstdint>

namespace iq::os {

// Ticks of the monotonic performance counter; PerformanceFrequency() ticks make one second.
int64_t PerformanceCounter();
int64_t PerformanceFrequency();

// Suspends the calling thread for at least the given number of milliseconds (0 yields).
void SleepMs(uint32_t milliseconds);

}  // namespace iq::os
