// How much native stack the calling thread has left, for code that recurses over outside input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace iq::os {

namespace StackSpaceDetail {
// Low end of the calling thread's usable stack, 0 until the first query in that thread. A plain thread-local
// word (no constructor), so the check inlines to a load and a compare on hot paths such as native calls.
extern __thread uintptr_t tStackLowEnd;
// Reads the calling thread's stack bounds once and records them (1 when they cannot be read: no limit known).
uintptr_t QueryStackLowEnd();
}  // namespace StackSpaceDetail

// Bytes between the caller's frame and the low end of the calling thread's stack.
inline size_t StackSpaceLeft() {
    uintptr_t low = StackSpaceDetail::tStackLowEnd;
    if (__builtin_expect(low == 0, 0)) low = StackSpaceDetail::QueryStackLowEnd();
    uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return here > low ? size_t(here - low) : 0;
}

}  // namespace iq::os
