// Construction order of the engine's core statics (GCC init_priority slots).
#pragma once

// The core statics are objects marked with these slots, defined in CoreStatics.cpp (the String constants in
// StringConstants.cpp, the path-search manager's and the script host's globals in their own subsystems, whose
// libraries every program links whole). Each records its slot in the core statics log (CoreStaticsLog.h). A lower slot
// is constructed earlier and destroyed later than a higher one, and every slot runs before any ordinary global (which
// has no priority), so the rest of the engine may allocate, lock and make Strings in its own statics. Slots follow the
// foundation's start-up order; gaps leave room for steps that are added later.
#define IQ_INIT_PRIORITY(slot) __attribute__((init_priority(slot)))

#define IQ_INIT_MEMORY_STATS 1010       // statistics records and their names
#define IQ_INIT_REFERENCE_LOCK 1020     // the global reference lock
#define IQ_INIT_NULL_PTR 1030           // the global null Ptr
#define IQ_INIT_RANDOM 1040             // the global random generator, seeded with 0
#define IQ_INIT_ALLOCATOR 1050          // the tagged allocator
#define IQ_INIT_INTERN_TABLE 1060       // the string intern table
#define IQ_INIT_STRING_MODULE 1070      // the string module's exit step
#define IQ_INIT_EMPTY_STRING 1080       // the empty String
#define IQ_INIT_STRING_CONSTANTS 1090   // the 68 interned constants "a" .. "Destro" (StringConstants.cpp)
#define IQ_INIT_WORKING_DIRECTORY 1100  // current directory = the executable's folder (game only)
#define IQ_INIT_FILE_SYSTEM 1110        // the global file system
#define IQ_INIT_CRASH_HANDLER 1120      // crash handling
#define IQ_INIT_PERF_FREQUENCY 1130     // performance counter frequency
#define IQ_INIT_EVENT_MANAGER 1140      // the event manager's globals
#define IQ_INIT_PATHFIND_MANAGER 1150   // the path-search manager's globals
#define IQ_INIT_SCRIPT_HOST 1160        // the script host's globals
#define IQ_INIT_MATERIAL_NAMES 1170     // the 5 material parameter names (StringConstants.cpp)
#define IQ_INIT_COMMAND_NAMES 1180      // the console command names (console/CommandNames.cpp; not logged)
