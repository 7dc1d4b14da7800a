// The core statics: every step built once, in the start-up order, before any ordinary global.
#include <gtest/gtest.h>

#include <vector>

#include "core/CoreStaticsLog.h"
#include "core/EventManager.h"
#include "core/FileSystem.h"
#include "core/InitPriority.h"
#include "core/PerformanceFrequency.h"
#include "core/String.h"
#include "core/StringConstants.h"

namespace {

std::vector<int> RecordedSlots() {
    std::vector<int> slots;
    for (int i = 0; i < GetCoreStaticCount(); ++i) slots.push_back(GetCoreStaticSlot(i));
    return slots;
}

// An ordinary global, as every later part of the engine has: it runs after all the core statics and may
// already make Strings, compare them with the constants and reach the services.
struct OrdinaryGlobal {
    OrdinaryGlobal()
        : slotsSeen(RecordedSlots()),
          madeTrue(String("true") == g_strTrue),
          servicesReady(g_fileSystem != nullptr && g_eventManager != nullptr && g_performanceFrequency > 0) {}
    std::vector<int> slotsSeen;
    bool madeTrue;
    bool servicesReady;
};
OrdinaryGlobal g_ordinaryGlobal;

TEST(CoreStatics, BuiltOnceEachInStartUpOrder) {
    const std::vector<int> expected = {
        IQ_INIT_MEMORY_STATS,     IQ_INIT_REFERENCE_LOCK,    IQ_INIT_NULL_PTR,         IQ_INIT_RANDOM,
        IQ_INIT_ALLOCATOR,        IQ_INIT_INTERN_TABLE,      IQ_INIT_STRING_MODULE,    IQ_INIT_EMPTY_STRING,
        IQ_INIT_STRING_CONSTANTS, IQ_INIT_WORKING_DIRECTORY, IQ_INIT_FILE_SYSTEM,      IQ_INIT_CRASH_HANDLER,
        IQ_INIT_PERF_FREQUENCY,   IQ_INIT_EVENT_MANAGER,     IQ_INIT_PATHFIND_MANAGER, IQ_INIT_SCRIPT_HOST,
        IQ_INIT_MATERIAL_NAMES,
    };
    EXPECT_EQ(RecordedSlots(), expected);
    EXPECT_EQ(g_ordinaryGlobal.slotsSeen, expected) << "every core static runs before any ordinary global";
    EXPECT_TRUE(g_ordinaryGlobal.madeTrue);
    EXPECT_TRUE(g_ordinaryGlobal.servicesReady);
}

}  // namespace
