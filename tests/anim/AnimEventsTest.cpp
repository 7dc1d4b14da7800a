// Animation events: parsing event tables, shared and per-instance lists, cursor moves, the queue and delivery.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../script_bind/ScriptApiTestSupport.h"
#include "anim/AnimEvents.h"
#include "entity/AgentBase.h"
#include "entity/EntityWorld.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "script/vm/SCApi.h"
#include "script/vm/SCString.h"
#include "script/vm/SCVM.h"

namespace {

// The scripts' side: "Clone", "GetById", receivers that record what reaches them, and a native that lets a
// receiver move a cursor during delivery.
const char* const kScripts = R"(
received <- []
objects <- {}
function Clone(t) { local c = {}; foreach (k, v in t) c[k] <- v; return c }
function GetById(id) { return (id in objects) ? objects[id] : null }
class Receiver {
    id = 0
    constructor(i) { id = i }
    function HandleAnimationEvent(e) {
        received.append(id + ":" + e.type + ":" + e.time + (("tag" in e) ? ":" + e.tag : ""))
        if (e.type == "Requeue") requeue()
    }
}
objects[7] <- Receiver(7)
objects[8] <- Receiver(8)
)";

// Starts a script host for each test, gives it the receivers with ids 7 and 8, and offers helpers
// that turn the queue and the received events into plain lists to compare.
class AnimEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ScriptSystemStartup();
        ASSERT_NE(g_pScriptVM, nullptr);
        sc_newclosure(
            g_pScriptVM,
            [](HSCRIPTVM) -> int32_t {
                // The function handed to the VM is a plain pointer and cannot capture, so the
                // cursor to move reaches it through a static.
                if (s_requeue) s_requeue->Advance(10.0f);
                return 0;
            },
            0);
        // The new closure sits on top of the VM's stack. It is taken from there before the pop,
        // which leaves the stack as it was.
        ScriptObject native(g_pScriptVM->Top());
        g_pScriptVM->Pop();
        Root().SetObjectByName("requeue", native);
        ASSERT_TRUE(Run(kScripts));
    }
    void TearDown() override {
        // The cursors of the test body are gone by now. Cleared first, so that a "Requeue" event
        // still waiting in the queue cannot move one of them during the Dispatch below.
        s_requeue = nullptr;
        CAnimEvents::Dispatch();  // empties the queue
        // Events can hold script tables, so the lists go before the script host does.
        CAnimEvents::Shutdown();
        DestroyScriptHost();
    }

    static ScriptObject Root() { return ScriptApiTestSupport::Root(); }
    static bool Run(const std::string& source) { return ScriptApiTestSupport::Run(source, "anim_events_test.nut"); }
    // The value of a script expression.
    static ScriptObject Eval(const std::string& expression) {
        return ScriptApiTestSupport::Eval(expression, "anim_events_test.nut");
    }
    // Shows the queue in firing order without delivering it. An entry whose event has been taken
    // away is shown as -1.
    static std::vector<float> QueuedTimes() {
        std::vector<float> times;
        for (const CAnimEvents::CQueuedEvent& e : CAnimEvents::GetQueue())
            times.push_back(e.event ? e.event->time : -1.0f);
        return times;
    }
    // Each item is the text a receiver built, such as "7:Hit:0.5", with the tag added if the event
    // has one.
    static std::vector<std::string> Received() {
        std::vector<std::string> out;
        const ScriptObject list = Root().GetValueByName("received");
        for (int32_t i = 0; i < list.Len(); ++i) out.push_back(sc_objtostring(list.GetValueAt(i)));
        return out;
    }
    static inline CAnimEventCursor* s_requeue = nullptr;
};

// The times are out of order on purpose, so that the tests see the sorting.
const char* const kThreeEvents =
    "{ Events = [ { type = \"Hit\", time = 1.0 }, { type = \"Hit\", time = 0.5, ForceOnDeactivation = true },"
    " { type = \"Hit\", time = 0 } ] }";

TEST_F(AnimEventsTest, SharedListsAreScaledSortedAndParsedOnce) {
    CAnimEventCursor a(7, nullptr, 2.0f);
    // The times are multiplied by the cursor's length: 0, 0.5 and 1.0 become 0, 1 and 2. The mark
    // to force the event travels with the one at 0.5. The null object at the end asks for a shared
    // list.
    CAnimEvents::SetupEvents(a, "walk", Eval(kThreeEvents), ScriptObject());
    ASSERT_EQ(a.list->events.Count(), 3u);
    EXPECT_TRUE(a.list->shared);
    EXPECT_EQ(a.list->events[0].time, 0.0f);
    EXPECT_EQ(a.list->events[1].time, 1.0f);
    EXPECT_TRUE(a.list->events[1].forceOnDeactivation);
    EXPECT_EQ(a.list->events[2].time, 2.0f);

    CAnimEventCursor b(8, nullptr, 5.0f);
    b.started = true;
    // The name "walk" is already known, so this table is not read: b gets the list with three
    // events, its times still scaled by a's length of 2 and not by its own 5.
    CAnimEvents::SetupEvents(b, "walk", Eval("{ Events = [ { type = \"Other\", time = 0.1 } ] }"), ScriptObject());
    EXPECT_EQ(b.list, a.list);
    EXPECT_EQ(b.list->events.Count(), 3u);
    // Setting up puts the cursor back to not started.
    EXPECT_FALSE(b.started);
    EXPECT_EQ(CAnimEvents::FindSharedList("walk"), a.list);
}

TEST_F(AnimEventsTest, EventKindsAndSoundPayloads) {
    CAnimEventList list(false);
    // Of nine entries the first is dropped, and the last has no usable time and sorts to the
    // front. Index 0 is thus the footstep, and the other seven follow in order of time.
    const ScriptObject events = Eval(R"([
        { type = "PlaySound", time = 1, Data = { Volume = 0.5 } },
        { type = "PlaySound", time = 2, Data = { Sound = "npc/voice/hello" } },
        { type = "PlaySound", time = 3, Data = { Sound = "/voice/x", Volume = 0.25, Pitch = 2, Probability = 0.5,
                                                 Range = 30, Attachment = "head", BindToActor = false,
                                                 DontPlayIfSoundsOnLayer = true } },
        { type = "PlaySound", time = 4, Data = { Sound = "a", Layer = 7 } },
        { type = "PlaySound", time = 5, Data = { Sound = "npc/voice/b", Layer = -3 } },
        { type = "StopSounds", time = 6, Data = { Layer = 9 } },
        { type = "StopSounds", time = 7 },
        { type = "IK_Control", time = 8, Data = { Enable = true } },
        { type = "Footstep", time = "late" }
    ])");
    CAnimEvents::ParseEvents(list, events, 1.0f);
    ASSERT_EQ(list.events.Count(), 8u) << "a PlaySound without a Sound adds nothing";
    const auto sound = [&](uint32_t i) { return list.events[i].sound; };

    EXPECT_EQ(list.events[0].time, 0.0f) << "a time that is no number reads 0";
    EXPECT_EQ(list.events[0].kind, CAnimEvent::kKindScript);
    // A script event keeps its table for the receiver. A sound event is read into its own record,
    // and its table is let go.
    EXPECT_FALSE(list.events[0].entry.IsNull());
    EXPECT_EQ(sound(0), nullptr);

    ASSERT_NE(sound(1), nullptr);
    EXPECT_EQ(list.events[1].kind, CAnimEvent::kKindSound);
    EXPECT_TRUE(list.events[1].entry.IsNull());
    EXPECT_STREQ(sound(1)->sound.c_str(), "npc/voice/hello");
    EXPECT_EQ(sound(1)->layer, 0) << "a voice line";
    // The entry names just a sound, so these are the defaults.
    EXPECT_EQ(sound(1)->volume, 1.0f);
    EXPECT_EQ(sound(1)->pitch, 0.0f);
    EXPECT_EQ(sound(1)->probability, 1.0f);
    EXPECT_EQ(sound(1)->range, -1.0f);
    EXPECT_TRUE(sound(1)->bindToActor);
    EXPECT_FALSE(sound(1)->dontPlayIfSoundsOnLayer);

    const CAnimSoundEvent& full = *sound(2);
    EXPECT_EQ(full.layer, -1) << "\"/voice/\" at the start";
    EXPECT_EQ(full.volume, 0.25f);
    EXPECT_EQ(full.pitch, 2.0f);
    EXPECT_EQ(full.probability, 0.5f);
    EXPECT_EQ(full.range, 30.0f);
    EXPECT_STREQ(full.attachment.c_str(), "head");
    EXPECT_FALSE(full.bindToActor);
    EXPECT_TRUE(full.dontPlayIfSoundsOnLayer);
    EXPECT_EQ(full.action, CAnimSoundEvent::kActionPlay);

    // Layer 7 is brought down to 4, the highest for a played sound.
    EXPECT_EQ(sound(3)->layer, 4);
    // Layer -3 is raised to -1. The path holds "/voice/" as well, which would give 0, so a stated
    // layer goes before the one taken from the name.
    EXPECT_EQ(sound(4)->layer, -1);
    EXPECT_EQ(sound(5)->action, CAnimSoundEvent::kActionStop);
    EXPECT_EQ(sound(5)->layer, 9) << "StopSounds does not clamp";
    // Without a Data table the layer is -1.
    EXPECT_EQ(sound(6)->layer, -1);
    EXPECT_EQ(list.events[7].kind, CAnimEvent::kKindIKControl);
    EXPECT_FALSE(list.events[7].entry.IsNull());
}

TEST_F(AnimEventsTest, AdvanceWrapsRound) {
    CAnimEventCursor c(7, nullptr, 2.0f);
    CAnimEvents::SetupEvents(c, "run", Eval(kThreeEvents), ScriptObject());
    // The events lie at 0, 1 and 2, so this step fires the first two.
    c.Advance(1.0f);
    EXPECT_EQ(QueuedTimes(), (std::vector<float>{0.0f, 1.0f})) << "an event exactly at t fires now";
    c.Advance(0.5f);
    // 0.5 is less than the last time, 1.0, so it is taken as a new round: what was left of the old
    // one, the event at 2, fires first, then the new round up to 0.5.
    EXPECT_EQ(QueuedTimes(), (std::vector<float>{0.0f, 1.0f, 2.0f, 0.0f}));
    EXPECT_EQ(c.lastTime, 0.5f);
    EXPECT_EQ(c.nextIndex, 1u);

    // A time past the loop's end, then a wrap, must not recurse.
    c.Advance(7.0f);
    c.Advance(0.0f);
    // The step to 7 fires the events at 1 and 2, which makes six. The step to 0 finds none left in
    // the old round and fires the event at 0 of the new one.
    EXPECT_EQ(QueuedTimes().size(), 7u);
}

TEST_F(AnimEventsTest, SeekAndFlushFireOnlyForcedEvents) {
    CAnimEventList* list = new CAnimEventList(false);
    // The marks are mixed so that the two calls can be told from Advance: A, C, D and E are
    // forced, B and F are not, and the number 1 counts as true.
    CAnimEvents::ParseEvents(*list, Eval(R"([
        { type = "A", time = 0.2, ForceOnDeactivation = true }, { type = "B", time = 0.6 },
        { type = "C", time = 1.0, ForceOnDeactivation = 1 }, { type = "D", time = 1.5, ForceOnDeactivation = true },
        { type = "E", time = 1.8, ForceOnDeactivation = true }, { type = "F", time = 1.9 } ])"),
                             1.0f);
    CAnimEventCursor c(7, nullptr, 2.0f);
    c.SetList(list);
    // The first seek of a cursor that has not started just places it: A at 0.2 is forced and
    // passed, yet nothing fires.
    c.Seek(0.4f);
    EXPECT_TRUE(QueuedTimes().empty());
    EXPECT_TRUE(c.started);
    // From 0.4 to 1.5 it passes B, which is not forced, and C, which is.
    c.Seek(1.5f);
    EXPECT_EQ(QueuedTimes(), (std::vector<float>{1.0f})) << "the event at 1.5 is left for later";
    // D and E still lay ahead and fire; F is not forced and is dropped.
    c.Seek(0.1f);  // backwards: every forced event ahead fires
    EXPECT_EQ(QueuedTimes(), (std::vector<float>{1.0f, 1.5f, 1.8f}));
    EXPECT_EQ(c.nextIndex, 0u);
    c.Advance(0.7f);
    // Advance to 0.7 has fired A and B in the normal way. The flush adds the forced ones still
    // ahead, C, D and E, and leaves the index behind the last event.
    c.Flush();
    EXPECT_EQ(QueuedTimes(), (std::vector<float>{1.0f, 1.5f, 1.8f, 0.2f, 0.6f, 1.0f, 1.5f, 1.8f}));
    EXPECT_FALSE(c.started);
    EXPECT_EQ(c.nextIndex, 6u);
}

TEST_F(AnimEventsTest, DispatchDeliversScriptEventsInOrder) {
    CAnimEventCursor a(7, nullptr, 1.0f);
    CAnimEventCursor b(8, nullptr, 1.0f);
    // No receiver has the id 99.
    CAnimEventCursor nobody(99, nullptr, 1.0f);
    CAnimEvents::SetupEvents(a, "x", Eval("{ Events = [ { type = \"Hit\", time = 0.5 } ] }"), ScriptObject());
    CAnimEvents::SetupEvents(b, "y", Eval("{ Events = [ { type = \"Step\", time = 0 } ] }"), ScriptObject());
    // "x" has been read already, so the empty table does not matter: this cursor gets the "Hit" at
    // 0.5 and queues it, and the delivery finds nobody to give it to.
    CAnimEvents::SetupEvents(nobody, "x", Eval("{}"), ScriptObject());
    CAnimEvents::SetupEvents(a, "z",
                             Eval("{ Events = [ { type = \"Requeue\", time = 0 }, { type = \"Hit\", time = 3 } ] }"),
                             ScriptObject());
    // The order of these calls is the order of delivery: first b, then the unknown owner, then a.
    b.Advance(1.0f);
    nobody.Advance(1.0f);
    s_requeue = &a;
    a.Advance(1.0f);  // queues Requeue, whose callback advances a past "Hit" at 3
    // While "Requeue" is delivered, the script moves a on to 10, past its "Hit" at 3. That entry
    // joins the queue during delivery and must not reach the script.
    CAnimEvents::Dispatch();
    EXPECT_EQ(Received(), (std::vector<std::string>{"8:Step:0", "7:Requeue:0"}))
        << "unknown owners get nothing; entries queued during delivery are dropped";
    EXPECT_TRUE(CAnimEvents::GetQueue().IsEmpty());
    // A second delivery shows that the dropped entry was not kept back for later.
    CAnimEvents::Dispatch();
    EXPECT_EQ(Received().size(), 2u);
}

// An agent that records the sounds it is asked for.
class CSoundAgent : public CAgentBase {
public:
    void MoveBody(float) override {}
    // Writes down the sound and its layer, so the test can compare the order and the values of the
    // calls.
    void PlayAnimationSound(const CAnimSoundEvent& e) override {
        sounds.push_back("play " + std::string(e.sound.c_str()) + " " + std::to_string(e.layer));
    }
    void StopSoundChannel(int32_t channel) override { sounds.push_back("stop " + std::to_string(channel)); }
    std::vector<std::string> sounds;
};

// An entity world that holds one agent, id 7, and nothing else.
class COneAgentWorld : public IEntityWorld {
public:
    CEntityBase* FindEntityById(int32_t) const override { return nullptr; }
    // The one lookup here that finds something; the other members do nothing or answer with null
    // or false.
    CAgentBase* FindAgentById(int32_t id) const override { return id == 7 ? agent : nullptr; }
    void RemoveEntityFromWorld(CEntityBase*) override {}
    void UnparentTransform(int32_t) override {}
    bool GetDynamicBodyVelocity(int32_t, Vec3&) override { return false; }
    CAgentBase* agent = nullptr;
};

TEST_F(AnimEventsTest, SoundEventsReachTheOwnersAgentThroughTheEntityWorld) {
    CSoundAgent agent;
    COneAgentWorld world;
    world.agent = &agent;
    // The current world is global, so the old one is kept and put back after the delivery.
    IEntityWorld* saved = IEntityWorld::Current();
    IEntityWorld::SetCurrent(&world);
    CAnimEventList list(false);
    CAnimEvents::ParseEvents(list, Eval(R"([{ type = "PlaySound", time = 0, Data = { Sound = "a/b", Layer = 3 } },
                                            { type = "StopSounds", time = 1, Data = { Layer = 2 } }])"),
                             1.0f);
    ASSERT_EQ(list.events.Count(), 2u);
    // The entries go in without a cursor and point straight at the list's events, so the list has
    // to live until Dispatch is done.
    for (int32_t owner : {7, 99})
        for (const CAnimEvent& e : list.events)
            CAnimEvents::Enqueue(CAnimEvents::CQueuedEvent{owner, &e, nullptr, nullptr});
    CAnimEvents::Dispatch();
    IEntityWorld::SetCurrent(saved);
    EXPECT_EQ(agent.sounds, (std::vector<std::string>{"play a/b 3", "stop 2"}))
        << "an owner without an agent hears none";
}

TEST_F(AnimEventsTest, PerInstanceListsCopyTheTablesAndWriteTheInstanceIn) {
    const ScriptObject holder = Eval("{ Events = [ { type = \"Hit\", time = 0.5, tag = \"shared\" } ] }");
    CAnimEventCursor c(7, nullptr, 2.0f);
    // Passing a table as the last argument is what makes the list private. Its values are written
    // into copies of the events, over those of the same name.
    CAnimEvents::SetupEvents(c, "inst", holder, Eval("{ tag = \"mine\", extra = 3 }"));
    ASSERT_FALSE(c.list->shared);
    ASSERT_EQ(c.list->events.Count(), 1u);
    const CAnimEvent& e = c.list->events[0];
    // The event's own time is scaled, 0.5 * 2 = 1.0, while the table keeps 0.5. That is why the
    // receiver further down reports 0.5.
    EXPECT_EQ(e.time, 1.0f);
    EXPECT_STREQ(e.entry.GetValueByName("tag").String()->Text(), "mine");
    EXPECT_EQ(e.entry.GetValueByName("extra").Integer(), 3);
    EXPECT_EQ(e.entry.GetValueByName("Data").m_Type, SCTYPE_TABLE) << "a Data table is made";
    // A private list is not filed under its name, so another cursor cannot pick it up.
    EXPECT_EQ(CAnimEvents::FindSharedList("inst"), nullptr);
    // The script's own table still has its old tag, which shows that the values went into a copy.
    EXPECT_STREQ(holder.GetValueByName("Events").GetValueAt(0).GetValueByName("tag").String()->Text(), "shared");

    c.Advance(1.0f);
    CAnimEvents::Dispatch();
    EXPECT_EQ(Received(), (std::vector<std::string>{"7:Hit:0.5:mine"}));
}

TEST_F(AnimEventsTest, QueuedEntriesDieWithTheirOwner) {
    const ScriptObject holder = Eval("{ Events = [ { type = \"Hit\", time = 0, ForceOnDeactivation = true } ] }");
    {
        CAnimEventCursor* gone = new CAnimEventCursor(7, nullptr, 1.0f);
        CAnimEvents::SetupEvents(*gone, "shared", holder, ScriptObject());
        gone->Advance(0.5f);
        // The list is shared and outlives the cursor, so it is the owner's end, not the list's,
        // that must stop this entry.
        delete gone;
    }
    CAnimEventCursor kept(8, nullptr, 1.0f);
    CAnimEvents::SetupEvents(kept, "own", holder, Eval("{}"));
    kept.Flush();
    // One entry from each cursor: the deleted one's still takes up a place in the queue, though it
    // will deliver nothing.
    EXPECT_EQ(CAnimEvents::GetQueue().Count(), 2u);
    // A second setup frees the old private list, and its queued entry with it.
    CAnimEvents::SetupEvents(kept, "own", holder, Eval("{}"));
    kept.Advance(0.5f);
    kept.Advance(0.2f);  // a wrap starts the new list from its first event
    CAnimEvents::Dispatch();
    // One line in all: neither the deleted cursor's entry nor the one flushed from the freed list
    // arrives, and the two advances together give a single "Hit".
    EXPECT_EQ(Received(), (std::vector<std::string>{"8:Hit:0"}));
}

TEST_F(AnimEventsTest, IKControlCountsNestedEnables) {
    CAnimAnimatedSkeleton::CIKData ik;
    ik.enableCount = 3;
    // Enabling sets snap to 1 even when the count is already above 0.
    CAnimEvents::ApplyIKControl(&ik, true);
    EXPECT_EQ(ik.snap, 1.0f);
    ik.snap = 0.0f;
    CAnimEvents::ApplyIKControl(&ik, true);
    CAnimEvents::ApplyIKControl(&ik, false);
    // From 3, two enables and one disable give 4, so a disable takes back one enable and does not
    // switch the whole thing off.
    EXPECT_EQ(ik.enableCount, 4);
    EXPECT_EQ(ik.snap, 1.0f);
    // A null pointer is accepted and ignored.
    CAnimEvents::ApplyIKControl(nullptr, true);

    // Without an owner node, or with the node's skeleton not there, an IK event does nothing.
    CAnimEventCursor c(7, nullptr, 1.0f);
    CAnimEvents::SetupEvents(
        c, "ik", Eval("{ Events = [ { type = \"IK_Control\", time = 0, Data = { Enable = 1 } } ] }"), ScriptObject());
    // The cursor was made with a null node, so the event is queued with no skeleton to act on. It
    // must not reach the script receiver instead.
    c.Advance(0.5f);
    CAnimEvents::Dispatch();
    EXPECT_TRUE(Received().empty());
}

// The lookup goes through the script's GetById: a known id gives its object, and the script's null
// for an unknown id comes back as a null object.
TEST_F(AnimEventsTest, GetScriptObjectById) {
    EXPECT_FALSE(GetScriptObjectById(7).IsNull());
    EXPECT_TRUE(GetScriptObjectById(3).IsNull());
}

}  // namespace
