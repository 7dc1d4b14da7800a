// The packfile loader of the Havok resources: ".hkx" files read through the engine's files into physkit.
#pragma once

#include "core/String.h"

namespace physkit {
class Packfile;
}

// Opens "%s%s" of the name and ".hkx" and reads one packfile from it: one reference, or null when the file
// does not open or fails the format's checks (then with one console line naming the file).
physkit::Packfile* LoadHavokPackfile(const String& resourceName);
// Makes LoadHavokPackfile the loader of the Havok resource manager (done by the physics start-up).
void InstallHavokPackfileLoader();
