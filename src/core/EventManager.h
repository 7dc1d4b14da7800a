// CEventManager, the named-event queues delivered once per frame, and IEventListener, their receivers.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/DynArray.h"
#include "core/LowLevelMutex.h"
#include "core/Map.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/String.h"

// A sender posts an event name with a pointer-sized parameter, to every listener registered for the name
// or to one target, for the next update, after a number of frames or after a number of seconds of real
// time (which keeps running while the game is paused). Update, once per frame on the main thread,
// delivers the immediate events in posting order, then the due timed events by due time, then the due
// frame-delayed events by due frame; records due together keep their posting order. An untargeted event
// reaches the listeners of its name in address order.
//
// Threads: posting may come from any thread (under the manager's lock). Registration, cancelling,
// discarding and Update belong to the main thread. Delivery runs without the lock, so listeners may post;
// what they post is delivered in the next update.
//
// A listener's destruction unregisters it everywhere and cancels everything still queued for it, the
// records already collected for the update in progress included: no listener is called once destroyed.

class IEventListener {
public:
    // The result is not used by the manager.
    virtual bool OnEvent(const String& event, uintptr_t parameter, uint32_t framesSincePosted,
                         float secondsSincePosted);
    virtual ~IEventListener();
};

class CEventManager {
public:
    using Allocator = TaggedAllocator<MEMTAG_UTILS>;

    struct CEventQueued {
        String name;
        uintptr_t parameter = 0;
        float postTime = 0.0f;
        uint32_t postFrame = 0;
        IEventListener* target = nullptr;  // null: every listener of the name
    };

    // The application's real time in seconds; the default source returns 0.
    using RealTimeSource = float (*)();

    CEventManager();
    ~CEventManager();
    CEventManager(const CEventManager&) = delete;
    CEventManager& operator=(const CEventManager&) = delete;

    // Null restores the default source.
    void SetRealTimeSource(RealTimeSource source);

    // Registering twice changes nothing.
    void RegisterListener(IEventListener* listener, const String& event);
    // Removes the listener from every name's set; the (possibly empty) sets stay.
    void UnregisterListener(IEventListener* listener);

    void PostEvent(const String& event, uintptr_t parameter, IEventListener* target = nullptr);
    // Due at real time now + delay; a delay that is not a number counts as 0.
    void PostEventDelayed(const String& event, float delay, uintptr_t parameter, IEventListener* target = nullptr);
    // Due when the frame counter reaches its current value + frames; the parameter is 0.
    void PostEventAfterFrames(const String& event, uint32_t frames, IEventListener* target = nullptr);

    // Removes every record that targets the listener, from the queues and from what the update in
    // progress has yet to deliver. The other records keep their order.
    void CancelEventsFor(IEventListener* listener);
    // Records whose parameter is this object are dropped undelivered at the next collection; the set
    // empties at the end of every update. Null is ignored.
    void DropEventsWithParameter(const void* object);

    // Collects the due records and delivers them. A call from inside a delivery does nothing.
    void Update();

    // Frees the queues, the listener sets, the discard set, the batch and the lock (the exit step).
    // Not to be called during delivery.
    void Clear();

    uint32_t GetFrameCounter() const { return m_frameCounter.load(std::memory_order_relaxed); }

private:
    using Records = TDynArray<CEventQueued, Allocator>;
    using ListenerSet = TSet<IEventListener*, Allocator>;

    CEventQueued MakeRecord(const String& event, uintptr_t parameter, IEventListener* target) const;
    void Collect(float now);
    void CollectRecords(const Records& records);
    void Deliver(const CEventQueued& record, float now);
    // Called under the lock after every change of the queues, for Update's lock-free emptiness check.
    void PublishQueueSizes();
    float Now() const { return m_realTime(); }

    std::atomic<uint32_t> m_frameCounter{0};
    CLowLevelMutex* m_lock = nullptr;
    TMap<String, ListenerSet, Allocator> m_listeners;
    Records m_immediate;
    TMap<float, Records, Allocator> m_timeQueue;
    TMap<uint32_t, Records, Allocator> m_frameQueue;
    TSet<void*, Allocator> m_discard;
    Records m_batch;
    RealTimeSource m_realTime;
    std::atomic<uint32_t> m_queuedSizes{0};
    // Index of the batch record being delivered, or -1 outside delivery.
    int64_t m_delivering = -1;
};

// The one event manager, a core static; null before its set-up and after its exit step.
extern CEventManager* g_eventManager;

// The event manager's core static: builds the manager and publishes it; its exit step clears it.
struct CEventManagerStatic {
    CEventManagerStatic();
    ~CEventManagerStatic();
};
