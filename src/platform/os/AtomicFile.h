// Replacing a file atomically: the new bytes go to a temporary file beside it, which is renamed over it.
#pragma once

// WriteFileAtomic writes ".<name>.tmp" in the target's folder, fsyncs it, renames it over the target and
// fsyncs the folder. A crash or a failure at any step leaves either the old file whole or the new one whole,
// never a mix; on failure the temporary is removed and the target is untouched. The folder must exist.
// Paths are engine paths (see Path.h). Any thread may write; two writers of one target race as rename does.
//
// Tests install an AtomicWriteHook to inject faults (failed or short writes, a full disk, a failed fsync
// or rename) and to stop the process at each step. The hook is process-wide; install it on one thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace iq::os {

enum class AtomicWriteStep { FileSync, Rename, FolderSync };

class AtomicWriteHook {
public:
    virtual ~AtomicWriteHook() = default;
    // Before each write of the temporary: how many of the `remaining` bytes this write may pass (fewer is a
    // short write), or -1 to fail it with `error` set (EIO, ENOSPC, ...).
    virtual int64_t BeforeWrite(uint64_t written, uint64_t remaining, int& error) {
        (void)written;
        (void)error;
        return int64_t(remaining);
    }
    // Before each later step; false fails it.
    virtual bool BeforeStep(AtomicWriteStep step) {
        (void)step;
        return true;
    }
};

// Null removes the hook.
void SetAtomicWriteHook(AtomicWriteHook* hook);

// The temporary of a target: its folder, "." + its file name + ".tmp" (system separators).
std::string AtomicTempPath(std::string_view path);

// True once the target holds exactly the bytes and the rename has reached the disk.
bool WriteFileAtomic(std::string_view path, const void* bytes, size_t size);

}  // namespace iq::os
