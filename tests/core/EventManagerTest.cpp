// CEventManager: delivery order, targets, delays by time and frames, cancelling, discarding, listener lifetime.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/EventManager.h"

namespace {

// The clock the manager reads during these tests. It moves only when a test assigns it, so due
// times are exact and no test has to sleep.
float s_realTime = 0.0f;
float TestRealTime() { return s_realTime; }

// One received call with its arguments. The name is copied into a string of its own, so the log
// does not depend on the event outliving the call.
struct Delivery {
    int listener;
    std::string event;
    uintptr_t parameter;
    uint32_t frames;
    float seconds;
};

// Logs every event it receives into a shared log, then runs its reaction (if any).
class Recorder : public IEventListener {
public:
    // Needed because the fixture holds its recorders in an array; SetUp then supplies log and id
    // through Attach, which must happen before any event arrives.
    Recorder() = default;
    Recorder(std::vector<Delivery>* log, int id) : m_log(log), m_id(id) {}
    void Attach(std::vector<Delivery>* log, int id) {
        m_log = log;
        m_id = id;
    }

    bool OnEvent(const String& event, uintptr_t parameter, uint32_t frames, float seconds) override {
        // Logged before the reaction runs, so a reaction can find its own delivery at the back of
        // the log and can measure the log's size including it.
        m_log->push_back({m_id, event.c_str(), parameter, frames, seconds});
        if (react) {
            react(event);
        }
        return true;
    }

    // Lets a test post, register, cancel or destroy in the middle of a delivery. Left empty, the
    // recorder only logs.
    std::function<void(const String&)> react;

private:
    std::vector<Delivery>* m_log = nullptr;
    int m_id = 0;
};

// Each test runs on a manager of its own, made the global one for the test (listener destructors reach
// the global manager).
class EventManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(g_eventManager, nullptr) << "the core static is built before any test";
        m_saved = g_eventManager;
        m_manager = std::make_unique<CEventManager>();
        g_eventManager = m_manager.get();
        // The clock is shared by the whole file, so the time left by an earlier test is cleared
        // before the manager starts using it.
        s_realTime = 0.0f;
        m_manager->SetRealTimeSource(TestRealTime);
        for (int i = 0; i < 4; ++i) {
            m_listeners[i].Attach(&m_log, i);
        }
    }
    void TearDown() override {
        m_manager.reset();
        // The fixture's listeners are destroyed after TearDown, and their destructors reach the
        // global manager, so the pointer must lead to a living one again by then.
        g_eventManager = m_saved;
    }

    CEventManager& events() { return *m_manager; }

    // Names received, as "listener:event", in delivery order; the log is emptied.
    std::vector<std::string> Take() {
        // Emptying the log lets a test check each update separately, without the deliveries of
        // earlier ones.
        std::vector<std::string> names;
        for (const Delivery& d : m_log) {
            names.push_back(std::to_string(d.listener) + ":" + d.event);
        }
        m_log.clear();
        return names;
    }

    std::vector<Delivery> m_log;
    // In one array, so their addresses ascend with their index: the order of untargeted delivery.
    Recorder m_listeners[4];
    std::unique_ptr<CEventManager> m_manager;
    CEventManager* m_saved = nullptr;
};

using Names = std::vector<std::string>;

TEST_F(EventManagerTest, ImmediateThenTimedByDueTimeThenFramesByDueFrame) {
    Recorder& r = m_listeners[0];
    events().PostEventDelayed("t2", 2.0f, 0, &r);
    events().PostEventDelayed("t1a", 1.0f, 0, &r);
    events().PostEventAfterFrames("f1", 1, &r);
    events().PostEventAfterFrames("f0", 0, &r);
    events().PostEventDelayed("t1b", 1.0f, 0, &r);
    events().PostEvent("i1", 0, &r);
    events().PostEventDelayed("t9", 9.0f, 0, &r);
    events().PostEvent("i2", 0, &r);
    // At time 5 the events due at 1 and 2 are delivered by due time, not by posting order; t1a and
    // t1b tie and keep the order they were posted in. The one due at 9 stays queued.
    s_realTime = 5.0f;
    events().Update();
    EXPECT_EQ(Take(), (Names{"0:i1", "0:i2", "0:t1a", "0:t1b", "0:t2", "0:f0"}));
    // f1 was posted at frame counter 0 and is due at 1, which is the value this second update
    // sees.
    events().Update();
    EXPECT_EQ(Take(), (Names{"0:f1"}));
    s_realTime = 9.0f;
    events().Update();
    EXPECT_EQ(Take(), (Names{"0:t9"}));
    EXPECT_EQ(events().GetFrameCounter(), 3u);
}

TEST_F(EventManagerTest, UntargetedEventsReachEveryListenerOfTheNameInAddressOrder) {
    // Registered in the order 2, 0, 1, so a delivery in the order 0, 1, 2 cannot come from
    // registration order.
    for (int i : {2, 0, 1}) {
        events().RegisterListener(&m_listeners[i], "ev");
    }
    events().RegisterListener(&m_listeners[1], "ev");  // twice changes nothing
    events().RegisterListener(&m_listeners[3], "other");
    events().Update();
    s_realTime = 1.5f;
    events().PostEvent("ev", 11);
    events().PostEvent("ev", 22);
    // No listener is registered for this name, so the event disappears without a delivery.
    events().PostEvent("nobody", 33);
    s_realTime = 4.0f;
    events().Update();
    // The first event goes to all three listeners before the second one starts.
    EXPECT_EQ(Take(), (Names{"0:ev", "1:ev", "2:ev", "0:ev", "1:ev", "2:ev"}));
    events().PostEvent("ev", 11);
    events().Update();
    ASSERT_EQ(m_log.size(), 3u);
    EXPECT_EQ(m_log[0].parameter, 11u);
    EXPECT_EQ(m_log[0].frames, 0u) << "posted after the previous update";
    EXPECT_FLOAT_EQ(m_log[0].seconds, 0.0f);
    m_log.clear();

    // Sets the clock back below the last update time of 4. The 2.5 seconds expected below are 4
    // minus 1.5, so the age is measured from the clock at posting and not from the previous
    // update.
    s_realTime = 1.5f;
    events().PostEvent("ev", 44);
    s_realTime = 4.0f;
    events().Update();
    ASSERT_EQ(m_log.size(), 3u);
    EXPECT_EQ(m_log[2].parameter, 44u);
    EXPECT_FLOAT_EQ(m_log[2].seconds, 2.5f) << "update time minus post time";
}

TEST_F(EventManagerTest, TargetedEventsReachOnlyTheirTarget) {
    events().RegisterListener(&m_listeners[0], "ev");
    events().RegisterListener(&m_listeners[1], "ev");
    // Listeners 0 and 1 are registered for the name but must not hear of an event that has a
    // target.
    events().PostEvent("ev", 5, &m_listeners[2]);
    events().Update();
    EXPECT_EQ(Take(), (Names{"2:ev"})) << "the target need not be registered for the name";
}

TEST_F(EventManagerTest, DelayedEventsFallDueByRealTime) {
    events().RegisterListener(&m_listeners[0], "late");
    s_realTime = 10.0f;
    events().PostEventDelayed("late", 2.0f, 7);
    // Posted at 10 with a delay of 2, the event is due at 12, so 11.99 is still too early.
    for (float t : {10.0f, 11.0f, 11.99f}) {
        s_realTime = t;
        events().Update();
        EXPECT_TRUE(m_log.empty()) << "at " << t;
    }
    s_realTime = 12.5f;
    events().Update();
    ASSERT_EQ(m_log.size(), 1u);
    EXPECT_EQ(m_log[0].parameter, 7u);
    EXPECT_GE(m_log[0].seconds, 2.0f);
    // Three updates passed before the one that delivered it.
    EXPECT_EQ(m_log[0].frames, 3u);

    // Zero delay: due in the next update that starts at or after the post time.
    m_log.clear();
    // Posted and collected at the same clock reading of 12.5, so the due time must be compared
    // inclusively.
    events().PostEventDelayed("late", 0.0f, 8);
    events().Update();
    EXPECT_EQ(Take(), (Names{"0:late"}));
}

TEST_F(EventManagerTest, AfterThreeFramesIsDeliveredByTheFourthUpdate) {
    events().RegisterListener(&m_listeners[0], "frames");
    events().Update();
    events().Update();
    // The counter is 2 here, so the event is due at frame 5. The next three updates see 2, 3 and
    // 4, and the fourth sees 5.
    const uint32_t c = events().GetFrameCounter();
    events().PostEventAfterFrames("frames", 3);
    for (int i = 0; i < 3; ++i) {
        events().Update();
        EXPECT_TRUE(m_log.empty()) << "update " << i << " saw " << c + i;
    }
    events().Update();
    ASSERT_EQ(m_log.size(), 1u);
    EXPECT_EQ(m_log[0].parameter, 0u);
    EXPECT_EQ(m_log[0].frames, 3u);
}

TEST_F(EventManagerTest, EventsPostedDuringDeliveryWaitForTheNextUpdate) {
    Recorder& r = m_listeners[0];
    events().RegisterListener(&r, "ping");
    r.react = [&](const String& event) {
        if (event == String("ping")) {
            // All three kinds are already due when posted, yet none may join the update in
            // progress; otherwise a listener that keeps posting could hold that update forever.
            events().PostEvent("pong", 0, &r);
            events().PostEventAfterFrames("pong-frames", 0, &r);
            events().PostEventDelayed("pong-time", 0.0f, 0, &r);
            events().Update();  // a nested update does nothing
        }
    };
    events().PostEvent("ping", 0);
    events().Update();
    EXPECT_EQ(Take(), (Names{"0:ping"}));
    events().Update();
    EXPECT_EQ(Take(), (Names{"0:pong", "0:pong-time", "0:pong-frames"}));
    // Two outer updates were made; the nested one must not advance the counter, or frame delays
    // would run out early.
    EXPECT_EQ(events().GetFrameCounter(), 2u);
}

TEST_F(EventManagerTest, CancellingRemovesExactlyTheListenersRecordsAndKeepsTheOrder) {
    Recorder& gone = m_listeners[0];
    Recorder& stays = m_listeners[1];
    events().RegisterListener(&gone, "broadcast");
    const char* names[] = {"a", "x1", "b", "c", "x2", "d", "x3", "e"};
    for (const char* name : names) {
        // Names starting with x go to the listener being cancelled. They lie between the others,
        // so removing them would expose any reordering in the three queues.
        Recorder* target = name[0] == 'x' ? &gone : &stays;
        events().PostEvent(name, 0, target);
        events().PostEventDelayed(name, 1.0f, 0, target);
        events().PostEventAfterFrames(name, 0, target);
    }
    events().PostEvent("broadcast", 0);
    events().CancelEventsFor(&gone);
    events().CancelEventsFor(&m_listeners[3]);  // nothing queued for it: nothing happens
    // Makes the records with a delay of 1 due, so the immediate, timed and frame queues all empty
    // in a single update.
    s_realTime = 1.0f;
    events().Update();
    const Names kept = {"1:a", "1:b", "1:c", "1:d", "1:e"};
    Names expected;
    expected.insert(expected.end(), kept.begin(), kept.end());
    // The broadcast was posted last, so it follows the immediate records and comes before the
    // timed ones. Cancelling removes records by target and does not unregister, so the listener
    // still gets it.
    expected.push_back("0:broadcast");  // untargeted records stay
    for (int queue = 0; queue < 2; ++queue) {
        expected.insert(expected.end(), kept.begin(), kept.end());
    }
    EXPECT_EQ(Take(), expected);
}

TEST_F(EventManagerTest, DiscardedParametersAreDroppedAtTheNextCollectionOnly) {
    int window = 0;
    int other = 0;
    const auto w = reinterpret_cast<uintptr_t>(&window);
    const auto o = reinterpret_cast<uintptr_t>(&other);
    Recorder& r = m_listeners[0];
    events().RegisterListener(&r, "ev");
    events().PostEvent("ev", w);
    events().PostEvent("ev", o);
    events().PostEventDelayed("ev", 0.0f, w);
    // Matches by parameter value: both the immediate and the delayed record carrying this address
    // must go, while the one carrying the other address stays.
    events().DropEventsWithParameter(&window);
    // A null parameter must not disturb the remaining records.
    events().DropEventsWithParameter(nullptr);
    events().Update();
    ASSERT_EQ(m_log.size(), 1u);
    EXPECT_EQ(m_log[0].parameter, o);
    m_log.clear();

    // Added after the collection: the set is emptied at the end of that update.
    r.react = [&](const String&) { events().DropEventsWithParameter(&other); };
    // The same address is delivered this time, because the earlier request to drop it ended with
    // the previous update.
    events().PostEvent("ev", w);
    events().Update();
    r.react = nullptr;
    // The reaction asked for this address to be dropped, but that request was emptied with the
    // update it was made in, so an event posted now gets through.
    events().PostEvent("ev", o);
    events().Update();
    ASSERT_EQ(m_log.size(), 2u);
    EXPECT_EQ(m_log[1].parameter, o);
}

TEST_F(EventManagerTest, ListenersRegisteredOrUnregisteredDuringDelivery) {
    events().RegisterListener(&m_listeners[0], "ev");
    events().RegisterListener(&m_listeners[1], "ev");
    m_listeners[0].react = [&](const String&) {
        // The new listener has a higher address than the one running, yet it must wait for the
        // next event, while the listener removed on the next line is skipped at once.
        events().RegisterListener(&m_listeners[2], "ev");
        events().UnregisterListener(&m_listeners[1]);
    };
    events().PostEvent("ev", 0);
    events().Update();
    EXPECT_EQ(Take(), (Names{"0:ev"}));
    m_listeners[0].react = nullptr;
    events().PostEvent("ev", 0);
    events().Update();
    EXPECT_EQ(Take(), (Names{"0:ev", "2:ev"}));
}

// Counts every call that reaches it.
class Tripwire : public IEventListener {
public:
    // The counter belongs to the slot and not to this object, so the tripwire can be built in the
    // storage of the listener it replaces.
    explicit Tripwire(int* calls) : m_calls(calls) {}
    bool OnEvent(const String&, uintptr_t, uint32_t, float) override {
        ++*m_calls;
        return true;
    }

private:
    int* m_calls;
};

// Room for one listener. Destroy ends the listener's life and builds a tripwire at the same address, so a
// call the manager still makes to that address is counted instead of touching a dead object.
template <typename T>
class ListenerSlot {
public:
    template <typename... Args>
    explicit ListenerSlot(Args&&... args) {
        // Built inside the slot's own bytes, so the address stays known and can be occupied again
        // after the listener's death.
        m_listener = new (m_storage) T(std::forward<Args>(args)...);
    }
    ~ListenerSlot() {
        if (m_listener) {
            m_listener->~T();
        } else {
            // The storage now holds an object of another type than the one first built there, so
            // std::launder is needed to get a valid pointer to it.
            std::launder(reinterpret_cast<Tripwire*>(m_storage))->~Tripwire();
        }
    }
    // The manager knows the listener by its address and the tripwire points at this slot's
    // counter, so a slot must stay where it was built.
    ListenerSlot(const ListenerSlot&) = delete;
    ListenerSlot& operator=(const ListenerSlot&) = delete;
    T* get() const { return m_listener; }
    void Destroy() {
        // The order matters: the old object must end before another is built in its bytes. The
        // null pointer tells the slot's destructor which of the two is there.
        m_listener->~T();
        m_listener = nullptr;
        new (m_storage) Tripwire(&callsAfterDestruction);
    }

    int callsAfterDestruction = 0;

private:
    // The tripwire has to fit into the room made for the listener.
    static_assert(sizeof(Tripwire) <= sizeof(T));
    alignas(T) unsigned char m_storage[sizeof(T)];
    T* m_listener = nullptr;
};

TEST_F(EventManagerTest, ADestroyedListenerIsNeverCalled) {
    ListenerSlot<Recorder> doomed(&m_log, 9);
    events().RegisterListener(doomed.get(), "ev");
    events().RegisterListener(&m_listeners[1], "ev");
    events().PostEvent("ev", 0);
    // One targeted record goes into each of the three queues, so the destructor has to clear them
    // all, besides the registration for "ev".
    events().PostEvent("direct", 0, doomed.get());
    events().PostEventDelayed("direct", 1.0f, 0, doomed.get());
    events().PostEventAfterFrames("direct", 1, doomed.get());
    doomed.Destroy();
    // Makes the timed record due. The two updates that follow also reach the frame record, which
    // was due at frame 1.
    s_realTime = 1.0f;
    events().Update();
    events().Update();
    EXPECT_EQ(Take(), (Names{"1:ev"}));
    EXPECT_EQ(doomed.callsAfterDestruction, 0);
}

// Listener 0 destroys three listeners during the update: one registered for the event being delivered,
// the target of a later record and one registered for a later untargeted event.
TEST_F(EventManagerTest, AListenerDestroyedDuringDeliveryIsNotCalledAfterwards) {
    // The slots cannot be copied or moved; the temporaries in this list are constructed directly
    // as the array elements.
    ListenerSlot<Recorder> later[3] = {ListenerSlot<Recorder>(&m_log, 10), ListenerSlot<Recorder>(&m_log, 11),
                                       ListenerSlot<Recorder>(&m_log, 12)};
    events().RegisterListener(&m_listeners[0], "first");
    events().RegisterListener(later[0].get(), "first");
    events().RegisterListener(later[2].get(), "second");
    size_t destroyedAt = 0;
    m_listeners[0].react = [&](const String&) {
        // later[0] may have a lower address than listener 0 and then hears "first" before it, so
        // the size at this moment is noted instead of assuming a fixed number.
        destroyedAt = m_log.size();
        for (auto& slot : later) {
            slot.Destroy();
        }
    };
    events().PostEvent("first", 0);
    events().PostEvent("direct", 0, later[1].get());
    events().PostEvent("second", 0);
    events().Update();
    // Shows that the reaction ran; without this, the next check would also hold for an update that
    // delivered nothing.
    ASSERT_GT(destroyedAt, 0u);
    EXPECT_EQ(m_log.size(), destroyedAt);
    for (auto& slot : later) {
        EXPECT_EQ(slot.callsAfterDestruction, 0);
    }
}

// Logs its event, then destroys itself.
class SelfDestroying : public Recorder {
public:
    SelfDestroying(std::vector<Delivery>* log, int id, ListenerSlot<SelfDestroying>* slot)
        : Recorder(log, id), m_slot(slot) {}
    bool OnEvent(const String& event, uintptr_t parameter, uint32_t frames, float seconds) override {
        Recorder::OnEvent(event, parameter, frames, seconds);
        // Ends this object's life while its own method is running, so the logging has to come
        // first and nothing after this line may touch a member.
        m_slot->Destroy();
        return true;
    }

private:
    ListenerSlot<SelfDestroying>* m_slot;
};

TEST_F(EventManagerTest, AListenerMayDestroyItselfWithMoreEventsPending) {
    // Passes the slot's address to its own constructor, which is fine because the listener only
    // stores the pointer until an event arrives.
    ListenerSlot<SelfDestroying> slot(&m_log, 7, &slot);
    SelfDestroying* self = slot.get();
    // The slot and the fixture are separate objects, so which address is lower is not fixed. The
    // expected order of the first event is worked out from it.
    const bool selfFirst = reinterpret_cast<uintptr_t>(self) < reinterpret_cast<uintptr_t>(&m_listeners[3]);
    events().RegisterListener(self, "ev");
    events().RegisterListener(&m_listeners[3], "ev");
    events().PostEvent("ev", 0);
    events().PostEvent("mine", 0, self);
    events().PostEvent("ev", 0);
    events().Update();
    // After the first event the listener is gone, so "mine" has no target left and the second "ev"
    // reaches listener 3 alone.
    EXPECT_EQ(Take(), selfFirst ? (Names{"7:ev", "3:ev", "3:ev"}) : (Names{"3:ev", "7:ev", "3:ev"}));
    EXPECT_EQ(slot.callsAfterDestruction, 0);
}

TEST_F(EventManagerTest, ADelayThatIsNotANumberIsDueAtOnceAndDeliveredOnce) {
    // Every ordered comparison with NaN is false, so such a due time could wait forever or upset
    // the order of the queue. The second update shows that the record was really removed.
    events().PostEventDelayed("nan", std::nanf(""), 0, &m_listeners[0]);
    events().Update();
    events().Update();
    EXPECT_EQ(Take(), (Names{"0:nan"}));
}

TEST_F(EventManagerTest, PostingFromOtherThreadsDeliversEveryEventOnce) {
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::vector<int> seen(kThreads * kEach, 0);
    // Deliveries happen inside Update, which only the main thread calls, so the log and these
    // counts need no lock.
    m_listeners[0].react = [&](const String&) { ++seen[m_log.back().parameter]; };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kEach; ++i) {
                // Gives each post a number of its own from 0 to 1999: thread 2 with i = 7 has 2 x
                // 500 + 7 = 1007.
                const uintptr_t id = uintptr_t(t * kEach + i);
                if (i % 2) {
                    events().PostEvent("mt", id, &m_listeners[0]);
                } else {
                    // This call takes no parameter, so the even numbers are not delivered; these
                    // events arrive with 0.
                    events().PostEventAfterFrames("mt", 1, &m_listeners[0]);
                }
            }
        });
    }
    // Updating while the posters run.
    for (int i = 0; i < 50; ++i) {
        events().Update();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // A last event may have been posted at the current counter with a delay of one frame, so one
    // update is not enough to bring it out.
    events().Update();
    events().Update();
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 1; i < kEach; i += 2) {
            EXPECT_EQ(seen[t * kEach + i], 1);
        }
    }
    // Each thread posts 250 of these, 1000 in all. Number 0 is even, so no immediate event adds to
    // this count.
    EXPECT_EQ(seen[0], kThreads * kEach / 2) << "the frame-delayed ones carry parameter 0";
    EXPECT_EQ(int(m_log.size()), kThreads * kEach);
}

}  // namespace
