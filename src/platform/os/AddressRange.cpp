// Address ranges over anonymous private mappings that take their pages on first touch.
#include "platform/os/AddressRange.h"

#include <sys/mman.h>
#include <unistd.h>

namespace iq::os {

size_t AddressPageSize() {
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return page;
}

void* ReserveAddressRange(size_t bytes) {
    void* base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return base == MAP_FAILED ? nullptr : base;
}

void ReleaseAddressRange(void* base, size_t bytes) {
    if (base) munmap(base, bytes);
}

}  // namespace iq::os
