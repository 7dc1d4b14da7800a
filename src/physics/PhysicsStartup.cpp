// The physics kit's start-up and shutdown, its memory routing and the threading rule.
#include "physics/PhysicsStartup.h"

#include <unistd.h>

#include <cstdio>

#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/ShellTrace.h"
#include "physics/PhysicsBodyTransform.h"
#include "physics/PhysicsErrorHandler.h"
#include "physics/PhysicsMemoryManager.h"
#include "physics/PhysicsPackfileLoader.h"
#include "platform/physkit/PhysKit.h"

// Starts and stops the physics kit for the process and holds the global state that goes with it.
// PhysicsStartup creates the memory manager, starts the kit on its hooks, installs the error
// handler, settles the threading and then sets the transform reader and packfile loader. A failed
// step goes through UndoStartup, which PhysicsShutdown also uses, so both leave the four globals
// here at their starting values.
bool g_bPhysicsMultithreaded = false;
SPhysicsThreading g_physicsThreading;
CPhysicsErrorHandler* g_pPhysicsErrorHandler = nullptr;
CPhysicsMemoryManager* g_pPhysicsMemory = nullptr;

namespace PhysicsStartupLocal {

int32_t g_processorCountForTests = 0;
int32_t g_failingStepForTests = 0;

int32_t ProcessorCount() {
    if (g_processorCountForTests > 0) {
        return g_processorCountForTests;
    }
    // sysconf gives -1 when it cannot tell, and that counts as one processor, which keeps the
    // threading rule single-threaded.
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int32_t(online) : 1;
}

bool StepFails(int32_t step) { return g_failingStepForTests == step; }

// Takes back whatever start-up made, in the reverse order.
void UndoStartup() {
    // The handler is still null when an early step failed. The kit lets go of it before the
    // delete, so it is not left with a dangling pointer.
    if (g_pPhysicsErrorHandler) {
        physkit::SetErrorHandler(nullptr);
        delete g_pPhysicsErrorHandler;
        g_pPhysicsErrorHandler = nullptr;
    }
    // The kit works through the memory manager's hooks, so it has to stop before the manager is
    // deleted.
    physkit::StopKit();
    delete g_pPhysicsMemory;
    g_pPhysicsMemory = nullptr;
    g_bPhysicsMultithreaded = false;
    g_physicsThreading = SPhysicsThreading{};
}

}  // namespace PhysicsStartupLocal

SPhysicsThreading PhysicsThreadingFor(int32_t processors, int32_t nRenderThread) {
    SPhysicsThreading threading;
    // With 4 processors and a render thread, 4 - 1 - 1 = 2 gives 1 worker and 2 queue threads.
    // With 2 processors, 2 - 1 - 1 = 0 leaves the single-threaded defaults.
    const int32_t counted = processors < 4 ? processors : 4;
    if (counted - nRenderThread - 1 > 0) {
        threading.multithreaded = true;
        threading.workerThreads = nRenderThread;
        threading.queueThreads = nRenderThread + 1;
    }
    return threading;
}

void SetPhysicsProcessorCountForTests(int32_t processors) {
    PhysicsStartupLocal::g_processorCountForTests = processors;
}

void SetPhysicsStartupFailureForTests(int32_t step) { PhysicsStartupLocal::g_failingStepForTests = step; }

bool PhysicsStartup(int32_t nRenderThread) {
    using namespace PhysicsStartupLocal;
    char text[16];
    std::snprintf(text, sizeof(text), "%d", int(nRenderThread));
    ShellTrace("PhysicsStartup", text);
    // Returns without UndoStartup, which would tear down the kit that is already running.
    if (physkit::IsKitStarted() || g_pPhysicsMemory) {
        return false;
    }
    g_pPhysicsMemory = new CPhysicsMemoryManager();
    // The base system: kit memory routed to the engine allocator, messages dropped until the handler exists.
    if (StepFails(1) || !physkit::StartKit(g_pPhysicsMemory->GetHooks(), nullptr)) {
        UndoStartup();
        return false;
    }
    if (StepFails(2)) {
        UndoStartup();
        return false;
    }
    g_pPhysicsErrorHandler = new CPhysicsErrorHandler();
    physkit::SetErrorHandler(g_pPhysicsErrorHandler);
    // Our kit has no per-thread memory, solver stack area or compressed-animation cache to set up.
    g_physicsThreading = PhysicsThreadingFor(ProcessorCount(), nRenderThread);
    g_bPhysicsMultithreaded = g_physicsThreading.multithreaded;
    if (StepFails(3)) {
        UndoStartup();
        return false;
    }
    // Set after the last step that can fail, so a failed start leaves the reader and loader
    // untouched.
    g_pfnGetRigidBodyTransform = GetRigidBodyTransformCurrent;
    InstallHavokPackfileLoader();
    return true;
}

bool PhysicsShutdown() {
    if (!physkit::IsKitStarted()) {
        return false;
    }
    PhysicsStartupLocal::UndoStartup();
    return true;
}
