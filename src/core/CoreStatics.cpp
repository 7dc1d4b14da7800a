// The core statics of the foundation, built in the order of InitPriority.h.
#include "core/CrashReport.h"
#include "core/InitPriority.h"

// Each service adds its static object here with IQ_INIT_PRIORITY(slot); keeping them in one file keeps
// their order visible in one place.

static CWorkingDirectoryStatic s_workingDirectory IQ_INIT_PRIORITY(IQ_INIT_WORKING_DIRECTORY);
static CCrashHandlerStatic s_crashHandler IQ_INIT_PRIORITY(IQ_INIT_CRASH_HANDLER);
