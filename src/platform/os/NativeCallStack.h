// Native call stacks: the return addresses of the current thread and the symbols behind them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace iq::os {

// Both calls are safe inside a signal handler once PrepareNativeCallStack has run: the unwinder is loaded
// then, and neither call allocates. Symbols are those the dynamic linker knows (the executable is linked
// with its symbols exported); there is no line information, so file and line stay unknown.

// Loads what the stack walk needs so that it never allocates later. Returns false when walks cannot work.
bool PrepareNativeCallStack();

// Writes up to maxFrames return addresses of the calling thread, innermost first, starting at the frame
// of faultPc when it is among them (the frames of the crash handler itself are then left out), and
// returns their number.
size_t CaptureNativeCallStack(uintptr_t faultPc, uintptr_t* frames, size_t maxFrames);

// What is known about one code address. Pointers are null when unknown; symbol is undecorated.
struct CodeAddressInfo {
    const char* symbol = nullptr;
    uint64_t displacement = 0;         // bytes from the symbol's start
    const char* sourcePath = nullptr;  // never known here; kept for the report's layout
    int line = 0;
};

// Fills info for address; symbolBuffer holds the undecorated name.
void DescribeCodeAddress(uintptr_t address, char* symbolBuffer, size_t symbolBufferSize, CodeAddressInfo& info);

}  // namespace iq::os
