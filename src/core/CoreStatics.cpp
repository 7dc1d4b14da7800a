// The core statics of the foundation, built in the order of InitPriority.h.
#include "core/CrashReport.h"
#include "core/EventManager.h"
#include "core/FileSystem.h"
#include "core/InitPriority.h"
#include "core/LowLevelMutex.h"
#include "core/MemoryManager.h"
#include "core/MemoryStats.h"
#include "core/InternTable.h"
#include "core/Ptr.h"
#include "core/String.h"

#include <new>
#include <utility>

// Each service adds its static object here with IQ_INIT_PRIORITY(slot); keeping them in one file keeps
// their order visible in one place. Their destructors are the exit steps, run in reverse order.

CMemoryStatCounter g_memoryStats[kMemoryStatCount];

namespace {

struct MemoryStatsStatic {
    MemoryStatsStatic() { InitMemoryStatCounters(g_memoryStats); }
};
MemoryStatsStatic g_memoryStatsStatic IQ_INIT_PRIORITY(IQ_INIT_MEMORY_STATS);

// Made before the allocator is ready, so it lives on the C heap for the whole run.
struct ReferenceLockStatic {
    ReferenceLockStatic() {
        g_referenceLock = CLowLevelMutex::Create();
        if (g_referenceLock) {
            g_referenceLock->Init();
        }
    }
    ~ReferenceLockStatic() { DestroyLowLevelMutex(&g_referenceLock); }
};
ReferenceLockStatic g_referenceLockStatic IQ_INIT_PRIORITY(IQ_INIT_REFERENCE_LOCK);

}  // namespace

const Ptr<CRefCountedObject> g_nullPtr IQ_INIT_PRIORITY(IQ_INIT_NULL_PTR);

namespace {

// The allocator's object is never destroyed: frees made by later exit steps must still find it. Its
// exit step only destroys its locks; it sets the ready flag last so locks made from now on use it.
struct AllocatorStatic {
    AllocatorStatic() {
        CMemoryManager::Config config;
        config.threadCache = true;
        g_memoryManager = new (storage) CMemoryManager(config);
        g_allocatorReady = true;
    }
    ~AllocatorStatic() { g_memoryManager->DestroyLocks(); }
    alignas(CMemoryManager) static inline unsigned char storage[sizeof(CMemoryManager)];
};
AllocatorStatic g_allocatorStatic IQ_INIT_PRIORITY(IQ_INIT_ALLOCATOR);

}  // namespace

CInternBucket g_internTable[kInternBuckets] IQ_INIT_PRIORITY(IQ_INIT_INTERN_TABLE);

namespace {

// Its exit step destroys whatever is still interned, once every later String has been released.
struct StringModuleStatic {
    ~StringModuleStatic() { ShutDownStrings(); }
};
StringModuleStatic g_stringModuleStatic IQ_INIT_PRIORITY(IQ_INIT_STRING_MODULE);

}  // namespace

// The empty text interned once; the default String shares it.
String g_emptyString IQ_INIT_PRIORITY(IQ_INIT_EMPTY_STRING){CStringBuffer{}};

static CWorkingDirectoryStatic s_workingDirectory IQ_INIT_PRIORITY(IQ_INIT_WORKING_DIRECTORY);

namespace {

// The file system over the current directory, which the step before made the executable's folder.
struct FileSystemStatic {
    FileSystemStatic() {
        g_fileSystem = new CFileSystem(CFileSystem::GetWorkingDirectory(), CFileSystem::GetDefaultPackagePassword());
    }
    ~FileSystemStatic() { delete std::exchange(g_fileSystem, nullptr); }
};
FileSystemStatic g_fileSystemStatic IQ_INIT_PRIORITY(IQ_INIT_FILE_SYSTEM);

}  // namespace

static CCrashHandlerStatic s_crashHandler IQ_INIT_PRIORITY(IQ_INIT_CRASH_HANDLER);
static CEventManagerStatic s_eventManager IQ_INIT_PRIORITY(IQ_INIT_EVENT_MANAGER);
