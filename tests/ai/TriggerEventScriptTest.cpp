// Zone events reach the scripts: q_TriggerEvents.Event gets the zone id, the event and the agent id.
#include <gtest/gtest.h>

#include <string>

#include "ai/AgentsHooks.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "script/host/ScriptObject.h"
#include "script/vm/SCString.h"
#include "script/vm/SCVM.h"

// The same call is made first without and then with a script table to receive it. The script
// records what it got as text, which makes types, values and call order comparable in one string.
TEST(TriggerEventScript, EventGetsThreeIntegers) {
    ScriptSystemStartup();
    ASSERT_NE(g_pScriptVM, nullptr);
    CallScriptTriggerEvent(1, TRIGGER_ENTERED, 2);  // no q_TriggerEvents yet: nothing happens

    // Event appends to log without naming its table, so it must be called with q_TriggerEvents as
    // its this.
    const std::string source = R"(
        q_TriggerEvents <- {
            log = ""
            function Event(zone, event, agent) {
                log += typeof zone + typeof event + typeof agent + ":" + zone + "," + event + "," + agent + ";"
            }
        }
    )";
    ScriptObject main = sc_compilebuffer(source.data(), int32_t(source.size()), "events.nut");
    ASSERT_FALSE(main.IsNull());
    CScriptCall().BeginClosure(main).Finish();

    // A large negative zone id shows that the sign survives the way into the script.
    CallScriptTriggerEvent(-2147483645, TRIGGER_ENTERED, 17);
    CallScriptTriggerEvent(4, TRIGGER_LEFT, 17);
    ScriptObject events = ScriptObject(g_pScriptVM->m_RootTable).GetValueByName("q_TriggerEvents");
    ScriptObject log = events.GetValueByName("log");
    ASSERT_TRUE(log.IsString());
    EXPECT_STREQ(log.String()->Text(), "integerintegerinteger:-2147483645,0,17;integerintegerinteger:4,1,17;");
    // The handles refer to objects of the script VM, so they are released before the host is
    // destroyed.
    main.SetNull();
    events.SetNull();
    log.SetNull();
    DestroyScriptHost();
}
