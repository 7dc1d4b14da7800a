// PathLib::CPathfindManager's global set-up among the core statics.
#include "pathlib/PathfindManager.h"

#include "core/CoreStaticsLog.h"
#include "core/InitPriority.h"
#include "core/Placeholder.h"

PathLib::CPathfindManagerStatic::CPathfindManagerStatic() {
    RecordCoreStatic(IQ_INIT_PATHFIND_MANAGER);
    // The manager object comes with the path-search subsystem; until then there is none.
    IQ_PLACEHOLDER();
}

namespace {
PathLib::CPathfindManagerStatic g_pathfindManagerStatic IQ_INIT_PRIORITY(IQ_INIT_PATHFIND_MANAGER);
}  // namespace
