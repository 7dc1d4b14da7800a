// Futex waits and wakes on a 32-bit word: the sleeping half of the engine's own locks and events.
#pragma once

#include <atomic>
#include <cstdint>

namespace iq::os {

// Sleeps while word holds expected (the test and the sleep are one step against FutexWake). May return
// early or spuriously: callers test their condition again.
void FutexWait(std::atomic<uint32_t>& word, uint32_t expected);
// Wakes up to count threads sleeping on word.
void FutexWake(std::atomic<uint32_t>& word, int count);

}  // namespace iq::os
