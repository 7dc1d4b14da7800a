// The core statics of the foundation, built in the order of InitPriority.h.
#include "core/CoreStaticsLog.h"
#include "core/CrashReport.h"
#include "core/EventManager.h"
#include "core/FileSystem.h"
#include "core/InitPriority.h"
#include "core/InternTable.h"
#include "core/LowLevelMutex.h"
#include "core/MemoryManager.h"
#include "core/MemoryStats.h"
#include "core/PerformanceFrequency.h"
#include "core/Ptr.h"
#include "core/RandomGenerator.h"
#include "core/String.h"
#include "platform/os/Clock.h"

#include <new>
#include <utility>

// Each service adds its static object here with IQ_INIT_PRIORITY(slot); keeping them in one file keeps
// their order visible in one place. Their destructors are the exit steps, run in reverse order. Each records
// its slot in the core statics log as it is built. The String constants are built in StringConstants.cpp,
// the path-search manager's and the script host's globals in their own subsystems, at their own slots.

CMemoryStatCounter g_memoryStats[kMemoryStatCount];

namespace {

struct MemoryStatsStatic {
    MemoryStatsStatic() {
        RecordCoreStatic(IQ_INIT_MEMORY_STATS);
        InitMemoryStatCounters(g_memoryStats);
    }
};
MemoryStatsStatic g_memoryStatsStatic IQ_INIT_PRIORITY(IQ_INIT_MEMORY_STATS);

// Made before the allocator is ready, so it lives on the C heap for the whole run.
struct ReferenceLockStatic {
    ReferenceLockStatic() {
        RecordCoreStatic(IQ_INIT_REFERENCE_LOCK);
        g_referenceLock = CLowLevelMutex::Create();
        if (g_referenceLock) {
            g_referenceLock->Init();
        }
    }
    ~ReferenceLockStatic() { DestroyLowLevelMutex(&g_referenceLock); }
};
ReferenceLockStatic g_referenceLockStatic IQ_INIT_PRIORITY(IQ_INIT_REFERENCE_LOCK);

CCoreStaticRecord g_nullPtrRecord IQ_INIT_PRIORITY(IQ_INIT_NULL_PTR){IQ_INIT_NULL_PTR};

}  // namespace

// Constant-initialised; its slot orders its exit step.
const Ptr<CRefCountedObject> g_nullPtr IQ_INIT_PRIORITY(IQ_INIT_NULL_PTR);

namespace {

// The generator's state is already that of seed 0 before anything runs; seeding here keeps the step in its
// place in the order, should anything before it ever draw.
struct RandomStatic {
    RandomStatic() {
        RecordCoreStatic(IQ_INIT_RANDOM);
        CRandomGenerator::Seed(0);
    }
};
RandomStatic g_randomStatic IQ_INIT_PRIORITY(IQ_INIT_RANDOM);

// The allocator's object is never destroyed: frees made by later exit steps must still find it. Its
// exit step only destroys its locks; it sets the ready flag last so locks made from now on use it.
struct AllocatorStatic {
    AllocatorStatic() {
        RecordCoreStatic(IQ_INIT_ALLOCATOR);
        CMemoryManager::Config config;
        config.threadCache = true;
        g_memoryManager = new (storage) CMemoryManager(config);
        g_allocatorReady = true;
    }
    ~AllocatorStatic() { g_memoryManager->DestroyLocks(); }
    alignas(CMemoryManager) static inline unsigned char storage[sizeof(CMemoryManager)];
};
AllocatorStatic g_allocatorStatic IQ_INIT_PRIORITY(IQ_INIT_ALLOCATOR);

CCoreStaticRecord g_internTableRecord IQ_INIT_PRIORITY(IQ_INIT_INTERN_TABLE){IQ_INIT_INTERN_TABLE};

}  // namespace

CInternBucket g_internTable[kInternBuckets] IQ_INIT_PRIORITY(IQ_INIT_INTERN_TABLE);

namespace {

// Its exit step destroys whatever is still interned, once every later String has been released.
struct StringModuleStatic {
    StringModuleStatic() { RecordCoreStatic(IQ_INIT_STRING_MODULE); }
    ~StringModuleStatic() { ShutDownStrings(); }
};
StringModuleStatic g_stringModuleStatic IQ_INIT_PRIORITY(IQ_INIT_STRING_MODULE);

CCoreStaticRecord g_emptyStringRecord IQ_INIT_PRIORITY(IQ_INIT_EMPTY_STRING){IQ_INIT_EMPTY_STRING};

}  // namespace

// The empty text interned once; the default String shares it.
String g_emptyString IQ_INIT_PRIORITY(IQ_INIT_EMPTY_STRING){CStringBuffer{}};

namespace {

// Only the game executable moves to its own folder (see IsGameExecutable).
CCoreStaticRecord g_workingDirectoryRecord IQ_INIT_PRIORITY(IQ_INIT_WORKING_DIRECTORY){IQ_INIT_WORKING_DIRECTORY};
CWorkingDirectoryStatic g_workingDirectory IQ_INIT_PRIORITY(IQ_INIT_WORKING_DIRECTORY);

// The file system over the current directory, which the step before made the executable's folder.
struct FileSystemStatic {
    FileSystemStatic() {
        RecordCoreStatic(IQ_INIT_FILE_SYSTEM);
        g_fileSystem = new CFileSystem(CFileSystem::GetWorkingDirectory(), CFileSystem::GetDefaultPackagePassword());
    }
    ~FileSystemStatic() { delete std::exchange(g_fileSystem, nullptr); }
};
FileSystemStatic g_fileSystemStatic IQ_INIT_PRIORITY(IQ_INIT_FILE_SYSTEM);

// Installed in the game executable only (see IsGameExecutable).
CCoreStaticRecord g_crashHandlerRecord IQ_INIT_PRIORITY(IQ_INIT_CRASH_HANDLER){IQ_INIT_CRASH_HANDLER};
CCrashHandlerStatic g_crashHandler IQ_INIT_PRIORITY(IQ_INIT_CRASH_HANDLER);

struct PerformanceFrequencyStatic {
    PerformanceFrequencyStatic() {
        RecordCoreStatic(IQ_INIT_PERF_FREQUENCY);
        g_performanceFrequency = iq::os::PerformanceFrequency();
    }
};
PerformanceFrequencyStatic g_performanceFrequencyStatic IQ_INIT_PRIORITY(IQ_INIT_PERF_FREQUENCY);

CCoreStaticRecord g_eventManagerRecord IQ_INIT_PRIORITY(IQ_INIT_EVENT_MANAGER){IQ_INIT_EVENT_MANAGER};
CEventManagerStatic g_eventManagerStatic IQ_INIT_PRIORITY(IQ_INIT_EVENT_MANAGER);

}  // namespace

int64_t g_performanceFrequency = 0;
