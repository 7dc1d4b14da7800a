// How much native stack the calling thread has left, for code that recurses over outside input.
#pragma once

#include <cstddef>

namespace iq::os {

// Bytes between the caller's frame and the low end of the calling thread's stack. The thread's stack bounds are
// read once per thread; a thread whose bounds cannot be read reports a large amount (no limit known).
size_t StackSpaceLeft();

}  // namespace iq::os
