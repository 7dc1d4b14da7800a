// Address ranges over anonymous private mappings: reserved without access, committed by changing the access.
#include "platform/os/AddressRange.h"

#include <sys/mman.h>
#include <unistd.h>

namespace iq::os {

size_t AddressPageSize() {
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return page;
}

void* ReserveAddressRange(size_t bytes) {
    void* base = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return base == MAP_FAILED ? nullptr : base;
}

bool CommitAddressRange(void* at, size_t bytes) { return mprotect(at, bytes, PROT_READ | PROT_WRITE) == 0; }

void ReleaseAddressRange(void* base, size_t bytes) {
    if (base) munmap(base, bytes);
}

}  // namespace iq::os
