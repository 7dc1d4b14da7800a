// Whether the program runs under a sanitizer's runtime, asked at run time.
#pragma once

// The test sources are compiled once, without instrumentation, and linked into the optimised build and the
// sanitizer build alike, so their compile flags cannot say which one runs. The runtime linked into the program
// can: these of its entry points are weak here and resolve only where it is linked.
extern "C" {
void __asan_init() __attribute__((weak));
void __tsan_init() __attribute__((weak));
void __lsan_ignore_object(const void* p) __attribute__((weak));
}

// AddressSanitizer (with LeakSanitizer) watches the process.
inline bool UnderAddressSanitizer() { return &__asan_init != nullptr; }
// ThreadSanitizer watches the process.
inline bool UnderThreadSanitizer() { return &__tsan_init != nullptr; }
// Either: both reserve far more address space than an address-space cap leaves.
inline bool UnderSanitizer() { return UnderAddressSanitizer() || UnderThreadSanitizer(); }

// Leaves a block out of the leak report, where a test abandons it on purpose.
inline void IgnoreLeakOf(const void* p) {
    if (&__lsan_ignore_object != nullptr) __lsan_ignore_object(p);
}
