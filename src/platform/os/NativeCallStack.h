// Native call stacks: the return addresses of the current thread, and the symbols and source lines behind them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace iq::os {

// Both calls are safe inside a signal handler once PrepareNativeCallStack has run: the unwinder is loaded
// then, and neither call allocates. Symbols are those the dynamic linker knows (the executable is linked
// with its symbols exported). Source lines come from the executable's own line tables, which the preparation
// reads on a thread of its own (a crash before it is done waits for it, two seconds at most); frames in other
// modules have no line.

// Loads what the stack walk needs and starts reading the line tables, so that neither allocates later.
// Returns false when walks cannot work (missing line tables only leave the lines unknown).
bool PrepareNativeCallStack();

// Writes up to maxFrames return addresses of the calling thread, innermost first, starting at the frame
// of faultPc when it is among them (the frames of the crash handler itself are then left out), and
// returns their number.
size_t CaptureNativeCallStack(uintptr_t faultPc, uintptr_t* frames, size_t maxFrames);

// What is known about one code address. Pointers are null when unknown; symbol is undecorated.
struct CodeAddressInfo {
    const char* symbol = nullptr;
    uint64_t displacement = 0;         // bytes from the symbol's start
    const char* sourcePath = nullptr;  // as the line table names it
    int line = 0;
};

// Fills info for address; symbolBuffer holds the undecorated name. A return address (every frame but the
// faulting one) is looked up one byte back, inside the call it returns from.
void DescribeCodeAddress(uintptr_t address, bool isReturnAddress, char* symbolBuffer, size_t symbolBufferSize,
                         CodeAddressInfo& info);

}  // namespace iq::os
