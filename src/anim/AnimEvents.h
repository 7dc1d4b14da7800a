// Animation events: timed event lists parsed from script tables, cursors that pass over them, and the queue of
// passed events delivered once per frame.
#pragma once

// Scripts describe events as arrays of tables {"type", "time", "Data", "ForceOnDeactivation"}. A list holds them
// sorted by time; animation nodes and path animators own a cursor each and move it with Advance (normal play),
// Seek (a jump: only forced events fire) and Flush (the owner stops: the forced events left fire). Passed events
// go to one queue that CAnimEvents::Dispatch delivers in the frame tick: script events to the owner's
// "HandleAnimationEvent", sounds to the owner's agent, IK control to the owner node's skeleton.
//
// Lists set up without an instance object are shared by animation name and live until Shutdown; a list made for
// one instance belongs to its cursor. Destroying a cursor or clearing a list drops the queued entries that
// would reach it, so nothing freed is reached through the queue. Main thread only; no lock.

#include <cstdint>

#include "anim/AnimatedSkeleton.h"
#include "core/DynArray.h"
#include "core/Map.h"
#include "core/MemoryTags.h"
#include "core/String.h"
#include "script/host/ScriptObject.h"

class CAnimNode;

// The payload of a sound event.
struct CAnimSoundEvent {
    static constexpr int32_t kActionPlay = 0;
    static constexpr int32_t kActionStop = 1;

    String sound;
    String attachment;
    float volume = 1.0f;
    float pitch = 0.0f;
    float probability = 1.0f;
    float range = -1.0f;
    int32_t layer = -1;
    int32_t action = kActionPlay;
    bool bindToActor = true;
    bool dontPlayIfSoundsOnLayer = false;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* address);
};

// One event. A plain record: the list that holds it owns the sound payload and releases the entry.
struct CAnimEvent {
    static constexpr uint16_t kKindScript = 0;
    static constexpr uint16_t kKindSound = 1;
    static constexpr uint16_t kKindIKControl = 2;

    float time = 0.0f;
    uint16_t kind = kKindScript;
    bool forceOnDeactivation = false;
    ScriptObject entry;                // script and IK events: the event table as the script wrote it
    CAnimSoundEvent* sound = nullptr;  // sound events
};

class CAnimEventList {
public:
    explicit CAnimEventList(bool m_shared) : shared(m_shared) {}
    ~CAnimEventList() { Clear(); }
    CAnimEventList(const CAnimEventList&) = delete;
    CAnimEventList& operator=(const CAnimEventList&) = delete;

    // Frees the sound payloads, releases the entries, frees the array and drops queued entries into it.
    void Clear();

    // The empty shared list that stands in for a cursor without events.
    static CAnimEventList& Empty();

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* address);

    TDynArray<CAnimEvent> events;
    bool shared;
};

class CAnimEventCursor {
public:
    CAnimEventCursor(int32_t m_ownerId, CAnimNode* m_ownerObject, float m_duration)
        : ownerId(m_ownerId), ownerObject(m_ownerObject), duration(m_duration) {}
    // Drops this cursor's queued entries and frees its private list.
    ~CAnimEventCursor();
    CAnimEventCursor(const CAnimEventCursor&) = delete;
    CAnimEventCursor& operator=(const CAnimEventCursor&) = delete;

    // Normal play up to t: queues every event up to t (an event exactly at t fires now). A t below the last one
    // is a wrap: the rest of the loop fires first, then play restarts from 0.
    void Advance(float t);
    // A jump to t: the first seek only positions the cursor; later ones queue the forced events they pass
    // (an event exactly at t is left for later).
    void Seek(float t);
    // The owner stops: the forced events not yet passed fire and the cursor is unstarted.
    void Flush();
    // Points the cursor to the list (a private list it held before is freed) and unstarts it.
    void SetList(CAnimEventList* newList);
    // Frees a private list; the cursor then points to the empty list.
    void ReleaseList();

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* address);

    CAnimEventList* list = &CAnimEventList::Empty();
    float lastTime = 0.0f;
    uint32_t nextIndex = 0;
    int32_t ownerId;
    CAnimNode* ownerObject;
    float duration;
    bool started = false;

private:
    void QueueUpTo(float t);
    void Queue(const CAnimEvent& event);
    uint32_t FirstAtOrAfter(float t) const;
};

class CAnimEvents {
public:
    // One passed event waiting for delivery. A dropped entry has a null event.
    struct CQueuedEvent {
        int32_t ownerId;
        const CAnimEvent* event;
        CAnimNode* ownerObject;
        const CAnimEventCursor* cursor;
    };
    using Queue = TDynArray<CQueuedEvent, TaggedAllocator<MEMTAG_ANIMATION>>;

    // Appends one event of the table to the list (times multiplied by scale).
    static void ParseEvent(CAnimEventList& list, const ScriptObject& event, float scale);
    // Every element of the array, then sorts the list by time.
    static void ParseEvents(CAnimEventList& list, const ScriptObject& array, float scale);
    // Every element copied with the scripts' root "Clone", the instance's slots written into the copy (and a
    // "Data" table made when missing), then parsed; the list is sorted at the end.
    static void ParseEventsForInstance(CAnimEventList& list, const ScriptObject& array, const ScriptObject& instance,
                                       float scale);
    // Fills the cursor from holder."Events": shared by animation name without an instance, private with one.
    // Times are scaled by the cursor's duration.
    static void SetupEvents(CAnimEventCursor& cursor, const String& animationName, const ScriptObject& holder,
                            const ScriptObject& instance);

    // Delivers the entries queued before the call, in order, then empties the queue (entries queued during the
    // delivery are dropped).
    static void Dispatch();
    // Frees every shared list.
    static void Shutdown();

    // Raises (enable) or lowers the foot-IK enable count; an enable also makes the next step snap.
    static void ApplyIKControl(CAnimAnimatedSkeleton::CIKData* ik, bool enable);

    static void Enqueue(const CQueuedEvent& entry);
    // Drops the queued entries of a cursor, or those whose event lies in a list.
    static void DropQueued(const CAnimEventCursor* cursor);
    static void DropQueued(const CAnimEventList* list);

    static const Queue& GetQueue() { return s_queue; }
    static CAnimEventList* FindSharedList(const String& animationName);

private:
    static Queue s_queue;
    static TMap<String, CAnimEventList*, TaggedAllocator<MEMTAG_ANIMATION>> s_sharedLists;
};
