// CEventManager: posting, cancelling, collecting and delivering named events; IEventListener's base.
#include "core/EventManager.h"

#include <cmath>
#include <memory>
#include <new>

// Queues named events posted from any thread and hands them out from Update. A post lands, under a
// shared lock, in the immediate array or in a map keyed by due time or due frame. Update moves
// what is due into a batch under that lock, then delivers the batch without it, so listeners may
// post again and are served next time. A destroyed listener withdraws through the global pointer
// from the listener sets, the queues and the undelivered rest of the batch.
CEventManager* g_eventManager = nullptr;

bool IEventListener::OnEvent(const String&, uintptr_t, uint32_t, float) { return false; }

IEventListener::~IEventListener() {
    // Null once CEventManagerStatic begins its teardown, so listeners that outlive the manager
    // skip both calls.
    if (g_eventManager) {
        g_eventManager->UnregisterListener(this);
        g_eventManager->CancelEventsFor(this);
    }
}

namespace {

float NoRealTime() { return 0.0f; }

// Removes the records that target listener from index `from` on, keeping the order of the rest.
// Returns how many went.
template <typename Records>
uint32_t RemoveTargeting(Records& records, IEventListener* listener, uint32_t from) {
    // Compacts in place: kept is the next slot to fill, i the record examined. With targets A, B,
    // A, C and A removed from 0, B moves to slot 0, C to slot 1, and 2 is returned.
    uint32_t kept = from;
    for (uint32_t i = from; i < records.Count(); ++i) {
        if (records[i].target == listener) {
            continue;
        }
        if (kept != i) {
            records[kept] = std::move(records[i]);
        }
        ++kept;
    }
    const uint32_t removed = records.Count() - kept;
    records.Resize(kept);
    return removed;
}

// Destroys a container and builds it anew, which frees whatever memory it kept.
template <typename T>
void Rebuild(T& container) {
    std::destroy_at(&container);
    std::construct_at(&container);
}

}  // namespace

CEventManager::CEventManager() : m_realTime(NoRealTime) {
    m_lock = CLowLevelMutex::Create();
    if (m_lock) {
        m_lock->Init();
    }
}

CEventManager::~CEventManager() { Clear(); }

void CEventManager::SetRealTimeSource(RealTimeSource source) { m_realTime = source ? source : NoRealTime; }

void CEventManager::RegisterListener(IEventListener* listener, const String& event) {
    if (!listener) {
        return;
    }
    if (auto* entry = m_listeners.FindOrInsert(event).element) {
        entry->value.FindOrInsert(listener);
    }
}

void CEventManager::UnregisterListener(IEventListener* listener) {
    for (TMapIterator<String, ListenerSet, Allocator> it(m_listeners); !it.IsEnd(); it.Advance()) {
        it->value.Remove(listener);
    }
}

void CEventManager::PostEvent(const String& event, uintptr_t parameter, IEventListener* target) {
    ScopedLock lock(&m_lock);
    m_immediate.Add(MakeRecord(event, parameter, target));
    PublishQueueSizes();
}

void CEventManager::PostEventDelayed(const String& event, float delay, uintptr_t parameter, IEventListener* target) {
    // A NaN due time would never match its own entry, which could then never be erased.
    if (std::isnan(delay)) {
        delay = 0.0f;
    }
    ScopedLock lock(&m_lock);
    const CEventQueued record = MakeRecord(event, parameter, target);
    // Records with the same due time share one array in posting order. A negative delay gives a
    // time already past, so the next collection takes the record.
    if (auto* entry = m_timeQueue.FindOrInsert(record.postTime + delay).element) {
        entry->value.Add(record);
    }
    PublishQueueSizes();
}

void CEventManager::PostEventAfterFrames(const String& event, uint32_t frames, IEventListener* target) {
    ScopedLock lock(&m_lock);
    const CEventQueued record = MakeRecord(event, 0, target);
    // Posted between updates at counter 10 with frames 2, the key is 12 and the third update from
    // then delivers it; with frames 0 the next one does.
    if (auto* entry = m_frameQueue.FindOrInsert(record.postFrame + frames).element) {
        entry->value.Add(record);
    }
    PublishQueueSizes();
}

CEventManager::CEventQueued CEventManager::MakeRecord(const String& event, uintptr_t parameter,
                                                      IEventListener* target) const {
    CEventQueued record;
    record.name = event;
    record.parameter = parameter;
    record.postTime = Now();
    record.postFrame = GetFrameCounter();
    record.target = target;
    return record;
}

void CEventManager::CancelEventsFor(IEventListener* listener) {
    if (!listener) {
        return;
    }
    // The batch belongs to the main thread and needs no lock. Trimming starts after the record in
    // delivery, which Deliver is still reading: at index 1 of 5, only records 2 to 4 are examined.
    if (m_delivering >= 0) {
        RemoveTargeting(m_batch, listener, uint32_t(m_delivering + 1));
    }
    // Posters on other threads append to these arrays, so they are edited under the lock.
    ScopedLock lock(&m_lock);
    RemoveTargeting(m_immediate, listener, 0);
    // An array emptied here keeps its key until that falls due, so the published size can stay
    // above zero with nothing left to deliver.
    for (TMapIterator<float, Records, Allocator> it(m_timeQueue); !it.IsEnd(); it.Advance()) {
        RemoveTargeting(it->value, listener, 0);
    }
    for (TMapIterator<uint32_t, Records, Allocator> it(m_frameQueue); !it.IsEnd(); it.Advance()) {
        RemoveTargeting(it->value, listener, 0);
    }
    PublishQueueSizes();
}

void CEventManager::DropEventsWithParameter(const void* object) {
    if (object) {
        m_discard.FindOrInsert(const_cast<void*>(object));
    }
}

void CEventManager::Update() {
    // A nested call would append to the batch and change the index while the outer loop is using
    // both.
    if (m_delivering >= 0) {
        return;
    }
    const float now = Now();
    if (m_queuedSizes.load(std::memory_order_acquire) != 0) {
        Collect(now);
        // The count is read afresh each round, because a listener destroyed during delivery can
        // shorten the batch.
        for (uint32_t i = 0; i < m_batch.Count(); ++i) {
            m_delivering = i;
            Deliver(m_batch[i], now);
        }
        m_delivering = -1;
        m_batch.Clear();
    }
    if (!m_discard.IsEmpty()) {
        m_discard.Clear();
    }
    // Counted after delivery, so an event posted by a listener carries this update's frame and
    // reports 1 frame when the next update delivers it.
    m_frameCounter.fetch_add(1, std::memory_order_relaxed);
}

void CEventManager::Collect(float now) {
    ScopedLock lock(&m_lock);
    CollectRecords(m_immediate);
    m_immediate.Clear();
    for (TMapIterator<float, Records, Allocator> it(m_timeQueue); !it.IsEnd(); it.Advance()) {
        const float due = it.GetKey();
        // Keys come in ascending order, so the first one not yet due ends the walk.
        if (due > now) {
            break;
        }
        CollectRecords(it->value);
        m_timeQueue.Remove(due);
    }
    const uint32_t frame = GetFrameCounter();
    for (TMapIterator<uint32_t, Records, Allocator> it(m_frameQueue); !it.IsEnd(); it.Advance()) {
        const uint32_t due = it.GetKey();
        if (due > frame) {
            break;
        }
        CollectRecords(it->value);
        m_frameQueue.Remove(due);
    }
    PublishQueueSizes();
}

void CEventManager::CollectRecords(const Records& records) {
    for (const CEventQueued& record : records) {
        if (!m_discard.IsEmpty() && m_discard.Find(reinterpret_cast<void*>(record.parameter))) {
            continue;
        }
        m_batch.Add(record);
    }
}

void CEventManager::Deliver(const CEventQueued& record, float now) {
    // Unsigned subtraction stays right when the counter wraps: posted at 0xFFFFFFFF and delivered
    // at 1 gives 2.
    const uint32_t frames = GetFrameCounter() - record.postFrame;
    const float seconds = now - record.postTime;
    if (record.target) {
        record.target->OnEvent(record.name, record.parameter, frames, seconds);
        return;
    }
    auto* entry = m_listeners.FindOrInsert(record.name).element;
    if (!entry) {
        return;
    }
    // Listeners may register, unregister or destroy themselves (and others) while the set is walked.
    for (TSetIterator<IEventListener*, Allocator> it(entry->value); !it.IsEnd(); it.Advance()) {
        (*it)->OnEvent(record.name, record.parameter, frames, seconds);
    }
}

void CEventManager::PublishQueueSizes() {
    // The maps count keys, not records: 3 immediate records and 2 delayed ones sharing a due time
    // publish 4. Update only compares the sum with zero.
    m_queuedSizes.store(m_immediate.Count() + m_timeQueue.Count() + m_frameQueue.Count(), std::memory_order_release);
}

void CEventManager::Clear() {
    {
        // The inner scope releases the lock before the mutex is destroyed below.
        ScopedLock lock(&m_lock);
        Rebuild(m_immediate);
        m_timeQueue.Clear();
        m_frameQueue.Clear();
        PublishQueueSizes();
    }
    m_listeners.Clear();
    m_discard.Clear();
    Rebuild(m_batch);
    DestroyLowLevelMutex(&m_lock);
}

namespace {
// Raw static storage, so the manager's lifetime is set by CEventManagerStatic's constructor and
// destructor rather than by static initialisation.
alignas(CEventManager) unsigned char s_eventManagerStorage[sizeof(CEventManager)];
}  // namespace

CEventManagerStatic::CEventManagerStatic() { g_eventManager = new (s_eventManagerStorage) CEventManager(); }

CEventManagerStatic::~CEventManagerStatic() {
    CEventManager* manager = g_eventManager;
    g_eventManager = nullptr;
    manager->~CEventManager();
}
