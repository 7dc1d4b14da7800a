// Native call stacks: the return addresses of the current thread and the symbols behind them.
#include "platform/os/NativeCallStack.h"

#include <dlfcn.h>
#include <execinfo.h>

#include "platform/os/SymbolName.h"

namespace iq::os {

namespace {

// The handler's own frames and the signal trampoline sit above the faulting frame.
constexpr int kMaxRawFrames = 96;

}  // namespace

bool PrepareNativeCallStack() {
    // The first backtrace() loads the unwinder with dlopen, which allocates: do it now, not in a crash.
    void* frames[4];
    return backtrace(frames, 4) > 0;
}

size_t CaptureNativeCallStack(uintptr_t faultPc, uintptr_t* frames, size_t maxFrames) {
    void* raw[kMaxRawFrames];
    int count = backtrace(raw, kMaxRawFrames);
    if (count <= 0) return 0;
    int first = 0;
    if (faultPc != 0) {
        for (int i = 0; i < count; ++i) {
            if (uintptr_t(raw[i]) == faultPc) {
                first = i;
                break;
            }
        }
    }
    size_t written = 0;
    for (int i = first; i < count && written < maxFrames; ++i) {
        if (raw[i] == nullptr) break;
        frames[written++] = uintptr_t(raw[i]);
    }
    return written;
}

void DescribeCodeAddress(uintptr_t address, char* symbolBuffer, size_t symbolBufferSize, CodeAddressInfo& info) {
    info = CodeAddressInfo{};
    Dl_info found{};
    if (dladdr(reinterpret_cast<void*>(address), &found) == 0) return;
    if (found.dli_sname == nullptr || found.dli_saddr == nullptr) return;
    if (!UndecorateSymbolName(found.dli_sname, symbolBuffer, symbolBufferSize)) return;
    info.symbol = symbolBuffer;
    info.displacement = uint64_t(address - uintptr_t(found.dli_saddr));
}

}  // namespace iq::os
