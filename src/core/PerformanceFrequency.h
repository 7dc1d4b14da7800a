// g_performanceFrequency: the performance counter's ticks per second, read once at start-up.
#pragma once

#include <cstdint>

// Set by a core static before any ordinary global runs; the engine's timers turn counter differences
// (iq::os::PerformanceCounter) into seconds with it. 0 before that static has run.
extern int64_t g_performanceFrequency;
