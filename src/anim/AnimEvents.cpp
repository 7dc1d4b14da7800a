// Animation events: parsing event tables, the cursors, the queue and its per-frame delivery.
#include "anim/AnimEvents.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/MemoryManager.h"
#include "entity/AgentBase.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptNames.h"
#include "script/vm/SCVM.h"

// Turns script event tables into time-sorted lists, moves cursors over them and delivers what the
// cursors pass. SetupEvents finds or builds a list and hands it to a cursor; Advance, Seek and
// Flush put passed events on s_queue, and Dispatch later empties that queue towards agents,
// skeleton IK or script objects. Queue entries point straight into a list's array, so a list must
// not change while its events wait; Clear and the cursor destructor null the entries they would
// leave dangling. s_sharedLists owns the lists keyed by animation name, while a private list
// belongs to its cursor.
CAnimEvents::Queue CAnimEvents::s_queue;
TMap<String, CAnimEventList*, TaggedAllocator<MEMTAG_ANIMATION>> CAnimEvents::s_sharedLists;

namespace AnimEventsLocal {

constexpr int32_t kLayerMin = -1;
constexpr int32_t kLayerMax = 4;
const char* const kVoiceFolder = "/voice/";

// Script value equality of interned strings: the same value word.
bool SameScriptValue(const SCRawObject& a, const SCRawObject& b) {
    return a.m_Type == b.m_Type && a.m_Payload == b.m_Payload;
}

bool Has(const ScriptObject& table, const SCRawObject& key) { return !table.IsNull() && table.Exists(key); }

void SortByTime(CAnimEventList& list) {
    // Stable, so events with equal times fire in the order the script wrote them.
    std::stable_sort(list.events.begin(), list.events.end(),
                     [](const CAnimEvent& a, const CAnimEvent& b) { return a.time < b.time; });
}

}  // namespace AnimEventsLocal

// --- Records ---

void* CAnimSoundEvent::operator new(size_t size) noexcept {
    // Being noexcept, a null result makes the new expression yield null without running the
    // constructor; the callers test for that.
    return g_memoryManager->Alloc(uint32_t(size), MEMTAG_DEFAULT);
}

void CAnimSoundEvent::operator delete(void* address) { g_memoryManager->Free(address); }

void* CAnimEventList::operator new(size_t size) noexcept {
    return g_memoryManager->Alloc(uint32_t(size), MEMTAG_ANIMATION);
}

void CAnimEventList::operator delete(void* address) { g_memoryManager->Free(address); }

CAnimEventList& CAnimEventList::Empty() {
    // Marked shared so that ReleaseList does not delete it. A local static is built on first use,
    // whatever the order of static initialisation.
    static CAnimEventList empty(true);
    return empty;
}

void CAnimEventList::Clear() {
    if (events.IsEmpty()) {
        return;
    }
    // Must run before the array is freed, because it finds the entries by comparing their
    // addresses with the array's range.
    CAnimEvents::DropQueued(this);
    for (CAnimEvent& event : events) {
        delete event.sound;
        event.sound = nullptr;
    }
    // Rebuilding the array releases the entries and frees the block.
    events.~TDynArray();
    // Leaves a valid empty array behind, so a second Clear, such as the destructor's, returns
    // early.
    new (&events) TDynArray<CAnimEvent>();
}

// --- Cursor ---

void* CAnimEventCursor::operator new(size_t size) noexcept {
    return g_memoryManager->Alloc(uint32_t(size), MEMTAG_ANIMATION);
}

void CAnimEventCursor::operator delete(void* address) { g_memoryManager->Free(address); }

CAnimEventCursor::~CAnimEventCursor() {
    // Needed besides ReleaseList: entries that point into a shared list survive the cursor unless
    // they are dropped by cursor.
    CAnimEvents::DropQueued(this);
    ReleaseList();
}

void CAnimEventCursor::ReleaseList() {
    if (list && !list->shared) {
        delete list;  // clearing it drops its queued entries
    }
    // The pointer is never left null here, so the methods below read list->events without a test.
    list = &CAnimEventList::Empty();
}

void CAnimEventCursor::SetList(CAnimEventList* newList) {
    // Setting the list already held must not release it, or a private list would be freed and then
    // used again.
    if (newList != list) {
        ReleaseList();
        list = newList ? newList : &CAnimEventList::Empty();
    }
    // lastTime and nextIndex keep their old values; the first Seek after this positions them for
    // the new list.
    started = false;
}

void CAnimEventCursor::Queue(const CAnimEvent& event) {
    // Stores the address of the event, not a copy, so the event has to stay in place until
    // Dispatch or a DropQueued.
    CAnimEvents::Enqueue(CAnimEvents::CQueuedEvent{ownerId, &event, ownerObject, this});
}

void CAnimEventCursor::QueueUpTo(float t) {
    const TDynArray<CAnimEvent>& events = list->events;
    // Relies on the list being sorted: the loop stops at the first event later than t.
    while (nextIndex < events.Count() && events[nextIndex].time <= t) {
        Queue(events[nextIndex]);
        ++nextIndex;
    }
}

uint32_t CAnimEventCursor::FirstAtOrAfter(float t) const {
    const TDynArray<CAnimEvent>& events = list->events;
    uint32_t i = 0;
    while (i < events.Count() && events[i].time < t) {
        ++i;
    }
    return i;
}

void CAnimEventCursor::Advance(float t) {
    // With duration 2.0, lastTime 1.8 and t 0.1, the events up to 2.0 are queued first, then those
    // from the start up to 0.1.
    if (t < lastTime) {
        // The owner wrapped round: finish the loop, then start again. The end of the loop is queued without a
        // wrap test of its own, so a time past the duration cannot recurse.
        QueueUpTo(duration);
        lastTime = 0.0f;
        nextIndex = 0;
    }
    QueueUpTo(t);
    lastTime = t;
}

void CAnimEventCursor::Seek(float t) {
    const TDynArray<CAnimEvent>& events = list->events;
    if (!started) {
        lastTime = t;
        started = true;
        // Events before the starting point are skipped without firing, even forced ones.
        nextIndex = FirstAtOrAfter(t);
        return;
    }
    // A jump back counts as leaving the rest of the pass. With forced events at 0.5 and 1.5 and
    // lastTime 1.0, a seek to 0.2 queues the one at 1.5 and moves nextIndex back to the one at
    // 0.5.
    if (lastTime > t) {
        for (uint32_t i = nextIndex; i < events.Count(); ++i) {
            if (events[i].forceOnDeactivation) {
                Queue(events[i]);
            }
        }
        nextIndex = FirstAtOrAfter(t);
    } else {
        while (nextIndex < events.Count() && events[nextIndex].time < t) {
            if (events[nextIndex].forceOnDeactivation) {
                Queue(events[nextIndex]);
            }
            ++nextIndex;
        }
    }
    lastTime = t;
}

void CAnimEventCursor::Flush() {
    started = false;
    const TDynArray<CAnimEvent>& events = list->events;
    for (uint32_t i = nextIndex; i < events.Count(); ++i) {
        if (events[i].forceOnDeactivation) {
            Queue(events[i]);
        }
    }
    // Standing at the end keeps a second Flush from queueing the same events again; the next Seek
    // repositions the cursor.
    nextIndex = events.Count();
}

// --- Parsing ---

void CAnimEvents::ParseEvent(CAnimEventList& list, const ScriptObject& table, float scale) {
    using namespace AnimEventsLocal;
    CAnimEvent event;
    // A script time of 0.25 with a scale of 2.0 is stored as 0.5.
    event.time = table.GetFloat(ScriptNames::time) * scale;
    event.forceOnDeactivation = table.GetBool(ScriptNames::ForceOnDeactivation);
    const ScriptObject type = table.GetValue(ScriptNames::type);
    const ScriptObject data = table.GetValue(ScriptNames::Data);

    if (SameScriptValue(type, ScriptNames::PlaySound)) {
        // A sound event without a sound name adds nothing to the list.
        if (!Has(data, ScriptNames::Sound)) {
            return;
        }
        CAnimSoundEvent* sound = new CAnimSoundEvent();
        if (!sound) {
            return;
        }
        sound->sound = String(data.GetString(ScriptNames::Sound));
        // Slots missing from the table keep the defaults of CAnimSoundEvent, which is why each is
        // tested before it is read.
        if (Has(data, ScriptNames::Attachment)) sound->attachment = String(data.GetString(ScriptNames::Attachment));
        if (Has(data, ScriptNames::Volume)) sound->volume = data.GetFloat(ScriptNames::Volume);
        if (Has(data, ScriptNames::Pitch)) sound->pitch = data.GetFloat(ScriptNames::Pitch);
        if (Has(data, ScriptNames::Probability)) sound->probability = data.GetFloat(ScriptNames::Probability);
        // Voice lines play on layer 0 unless the table says otherwise.
        if (sound->sound.Find(0, kVoiceFolder, int32_t(std::strlen(kVoiceFolder))) > 0) {
            sound->layer = 0;
        }
        if (Has(data, ScriptNames::Layer)) {
            // Read after the voice rule so that an explicit layer wins. A value of 7 becomes 4 and
            // -3 becomes -1.
            sound->layer = std::clamp(data.GetInt(ScriptNames::Layer), kLayerMin, kLayerMax);
        }
        if (Has(data, ScriptNames::BindToActor)) sound->bindToActor = data.GetBool(ScriptNames::BindToActor);
        if (Has(data, ScriptNames::DontPlayIfSoundsOnLayer)) {
            sound->dontPlayIfSoundsOnLayer = data.GetBool(ScriptNames::DontPlayIfSoundsOnLayer);
        }
        if (Has(data, ScriptNames::Range)) sound->range = data.GetFloat(ScriptNames::Range);
        event.kind = CAnimEvent::kKindSound;
        event.sound = sound;
    } else if (SameScriptValue(type, ScriptNames::StopSounds)) {
        CAnimSoundEvent* sound = new CAnimSoundEvent();
        if (!sound) {
            return;
        }
        sound->action = CAnimSoundEvent::kActionStop;
        // Without a layer in the table the stop carries the default -1.
        if (Has(data, ScriptNames::Layer)) {
            sound->layer = data.GetInt(ScriptNames::Layer);
        }
        event.kind = CAnimEvent::kKindSound;
        event.sound = sound;
    } else if (SameScriptValue(type, ScriptNames::IK_Control)) {
        event.kind = CAnimEvent::kKindIKControl;
        // The whole table is kept, and its Data.Enable is read only at delivery.
        event.entry = table;
    } else {
        // Any type not matched above goes to the owner's script, so scripts can add their own
        // event types without a change here.
        event.kind = CAnimEvent::kKindScript;
        event.entry = table;
    }
    if (!list.events.Add(event)) {
        // The list did not take the record, so the payload would have no owner; for events without
        // a sound this deletes null.
        delete event.sound;
    }
}

void CAnimEvents::ParseEvents(CAnimEventList& list, const ScriptObject& array, float scale) {
    const int32_t count = array.Len();
    for (int32_t i = 0; i < count; ++i) {
        ParseEvent(list, array.GetValueAt(i), scale);
    }
    // Sorted once after the last add, since the cursors' loops depend on the order.
    AnimEventsLocal::SortByTime(list);
}

void CAnimEvents::ParseEventsForInstance(CAnimEventList& list, const ScriptObject& array, const ScriptObject& instance,
                                         float scale) {
    const ScriptObject root = GetScriptCallRoot();
    const int32_t count = array.Len();
    for (int32_t i = 0; i < count; ++i) {
        ScriptObject copy;
        // The instance's slots go into a copy because the source table may serve other instances
        // too.
        CScriptCall().BeginMethodByName(root, "Clone").PushObject(array.GetValueAt(i)).CallWithResult(copy);
        if (copy.IsNull()) {
            continue;  // no copy to write the instance into
        }
        if (!AnimEventsLocal::Has(copy, ScriptNames::Data)) {
            // Done before the instance's slots are written, so a Data slot of the instance is
            // written after the made one.
            copy.NewSlot(ScriptNames::Data, ScriptVM::CreateTable());
        }
        ScriptIteration it;
        ScriptObject::BeginIteration(instance, it);
        while (ScriptObject::Next(it)) {
            copy.NewSlot(it.key, it.value);
        }
        ScriptObject::EndIteration(it);
        ParseEvent(list, copy, scale);
    }
    AnimEventsLocal::SortByTime(list);
}

CAnimEventList* CAnimEvents::FindSharedList(const String& animationName) {
    CAnimEventList* const* found = s_sharedLists.FindValue(animationName);
    return found ? *found : nullptr;
}

void CAnimEvents::SetupEvents(CAnimEventCursor& cursor, const String& animationName, const ScriptObject& holder,
                              const ScriptObject& instance) {
    const ScriptObject array = holder.GetValue(ScriptNames::Events);
    if (instance.IsNull()) {
        CAnimEventList* list = FindSharedList(animationName);
        // Parsed only on the first request for a name, with that cursor's duration as the scale;
        // later cursors of the same name get the same times whatever their own duration.
        if (!list) {
            list = new CAnimEventList(true);
            if (!list) {
                return;
            }
            ParseEvents(*list, array, cursor.duration);
            // An animation without events is stored too, so its table is not parsed again.
            s_sharedLists.Set(animationName, list);
        }
        cursor.SetList(list);
        return;
    }
    CAnimEventList* list = new CAnimEventList(false);
    if (!list) {
        return;
    }
    ParseEventsForInstance(*list, array, instance, cursor.duration);
    // The cursor owns the list from here and frees it on the next different SetList, on
    // ReleaseList or on destruction.
    cursor.SetList(list);
}

// --- Queue and delivery ---

void CAnimEvents::Enqueue(const CQueuedEvent& entry) { s_queue.Add(entry); }

void CAnimEvents::DropQueued(const CAnimEventCursor* cursor) {
    for (CQueuedEvent& entry : s_queue) {
        if (entry.cursor == cursor) {
            // Nulled rather than removed: Dispatch may be walking the queue by index, and removal
            // would shift the entries it has yet to visit.
            entry.event = nullptr;
        }
    }
}

void CAnimEvents::DropQueued(const CAnimEventList* list) {
    const CAnimEvent* begin = list->events.begin();
    const CAnimEvent* end = list->events.end();
    for (CQueuedEvent& entry : s_queue) {
        // The end is exclusive, so an empty list matches nothing.
        if (entry.event >= begin && entry.event < end) {
            entry.event = nullptr;
        }
    }
}

void CAnimEvents::ApplyIKControl(CAnimAnimatedSkeleton::CIKData* ik, bool enable) {
    if (ik) {
        ik->Enable(enable);
    }
}

void CAnimEvents::Dispatch() {
    // Fixed before the loop so that events queued by callbacks do not extend this delivery; the
    // second test covers a queue emptied meanwhile.
    const uint32_t count = s_queue.Count();
    // By index: a callback may queue more (growing the block) or drop entries.
    for (uint32_t i = 0; i < count && i < s_queue.Count(); ++i) {
        // Copied because the queue's block may move while a callback runs.
        const CQueuedEvent entry = s_queue[i];
        if (!entry.event) {
            continue;
        }
        const CAnimEvent& event = *entry.event;
        switch (event.kind) {
            case CAnimEvent::kKindSound: {
                // Looked up at delivery, as the agent may have gone since the event was queued;
                // the event is then skipped.
                CAgentBase* agent = CAgentBase::Find(entry.ownerId);
                if (!agent || !event.sound) {
                    break;
                }
                if (event.sound->action == CAnimSoundEvent::kActionStop) {
                    agent->StopSoundChannel(event.sound->layer);
                } else {
                    agent->PlayAnimationSound(*event.sound);
                }
                break;
            }
            case CAnimEvent::kKindIKControl: {
                if (!entry.ownerObject) {
                    break;
                }
                const bool enable = event.entry.GetValue(ScriptNames::Data).GetBool(ScriptNames::Enable);
                ApplyIKControl(AnimNodeFindIKData(entry.ownerObject), enable);
                break;
            }
            default: {
                const ScriptObject receiver = GetScriptObjectById(entry.ownerId);
                if (receiver.IsNull()) {
                    break;
                }
                // The callback may free the list: hold the table for the call.
                const ScriptObject table = event.entry;
                CScriptCall().BeginMethod(receiver, ScriptNames::HandleAnimationEvent).PushObject(table).Finish();
                break;
            }
        }
    }
    s_queue.Clear();
}

void CAnimEvents::Shutdown() {
    for (TMapIterator<String, CAnimEventList*, TaggedAllocator<MEMTAG_ANIMATION>> it(s_sharedLists); !it.IsEnd();
         it.Advance()) {
        // Deleting the list clears it, which frees its sounds and drops its queued entries.
        // Cursors still on a shared list must be gone by now, since even their destructor reads
        // list->shared.
        delete it->value;
        it->value = nullptr;
    }
    s_sharedLists.Clear();
    s_queue.Clear();
}
