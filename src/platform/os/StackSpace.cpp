// Stack bounds of the calling thread over pthread_getattr_np.
#include "platform/os/StackSpace.h"

#include <pthread.h>

#include <cstdint>

namespace {

// Low end of the calling thread's stack, 0 while unknown; read on first use in each thread.
thread_local uintptr_t tStackSpaceLowEnd = 0;
thread_local bool tStackSpaceQueried = false;

uintptr_t StackSpaceQueryLowEnd() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void* low = nullptr;
    size_t size = 0;
    int rc = pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    if (rc != 0) return 0;
    // The guard page and the part the kernel reserves below the limit of the main thread are not usable.
    return reinterpret_cast<uintptr_t>(low) + 16 * 1024;
}

}  // namespace

namespace iq::os {

size_t StackSpaceLeft() {
    if (!tStackSpaceQueried) {
        tStackSpaceLowEnd = StackSpaceQueryLowEnd();
        tStackSpaceQueried = true;
    }
    uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (tStackSpaceLowEnd == 0 || here <= tStackSpaceLowEnd) return tStackSpaceLowEnd == 0 ? SIZE_MAX : 0;
    return size_t(here - tStackSpaceLowEnd);
}

}  // namespace iq::os
