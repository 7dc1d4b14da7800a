// Stack bounds of the calling thread over pthread_getattr_np.
#include "platform/os/StackSpace.h"

#include <pthread.h>

namespace iq::os::StackSpaceDetail {

__thread uintptr_t tStackLowEnd = 0;

uintptr_t QueryStackLowEnd() {
    uintptr_t low = 1;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* base = nullptr;
        size_t size = 0;
        // The guard page and the last pages of the main thread's stack limit are not usable; keep clear of them.
        if (pthread_attr_getstack(&attr, &base, &size) == 0 && base)
            low = reinterpret_cast<uintptr_t>(base) + 16 * 1024;
        pthread_attr_destroy(&attr);
    }
    tStackLowEnd = low;
    return low;
}

}  // namespace iq::os::StackSpaceDetail
