// The single-instance lock: one copy of the program per user at a time.
#pragma once

#include <string>

namespace iq::os {

enum class ESingleInstance {
    Held,     // this process now holds the lock for the rest of its run
    Refused,  // another process (or an earlier call of this one) holds it
    Failed,   // the lock could not be tried; the caller goes on as if it were the only copy
};

// An exclusive, non-blocking flock on "<name>.lock" in $XDG_RUNTIME_DIR, else on "<name>-<uid>.lock" in the
// temporary folder ($TMPDIR, else /tmp). The descriptor stays open until the process ends, so the kernel
// frees the lock however the process ends. A name that is empty or holds '/' fails.
ESingleInstance AcquireSingleInstance(const std::string& name);

// The same on an explicit lock file (tests use their own folder).
ESingleInstance AcquireSingleInstanceAt(const std::string& lockPath);

}  // namespace iq::os
