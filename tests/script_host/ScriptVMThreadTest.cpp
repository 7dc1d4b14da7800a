// The VM's thread rule: debug builds stop a second thread that enters the VM while another is inside.
#include <gtest/gtest.h>

#include <thread>

#include "core/BuildVariant.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "script/vm/SCApi.h"
#include "script/vm/SCVM.h"

namespace {

TEST(ScriptVMThreadDeathTest, ASecondThreadInsideTheVMAsserts) {
    if (!BuiltWithAssertions()) GTEST_SKIP() << "the entry check is a debug build's";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ScriptSystemStartup();
            // The native runs inside the VM on this thread while another thread tries to enter it.
            sc_newclosure(
                g_pScriptVM,
                [](HSCRIPTVM) -> int32_t {
                    std::thread intruder([] { ScriptVM::CreateString("intruder"); });
                    intruder.join();
                    return 0;
                },
                0);
            ScriptObject native(g_pScriptVM->Top());
            g_pScriptVM->Pop();
            CScriptCall().BeginClosure(native).Finish();
        },
        "two threads are inside the script VM at once");
}

TEST(ScriptVMThreadTest, ThreadsTakingTurnsAreFine) {
    ScriptSystemStartup();
    std::thread other([] { ScriptVM::CreateString("from another thread"); });
    other.join();
    EXPECT_TRUE(ScriptVM::CreateString("back here").IsString());
    DestroyScriptHost();
}

}  // namespace
