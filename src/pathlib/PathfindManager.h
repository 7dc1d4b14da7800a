// PathLib::CPathfindManager's global set-up among the core statics.
#pragma once

namespace PathLib {

// Runs in its core slot, after the event manager's globals and before the script host's: clears the
// manager's counters and builds the manager object. Linked whole into every program (nothing refers to it).
struct CPathfindManagerStatic {
    CPathfindManagerStatic();
};

}  // namespace PathLib
