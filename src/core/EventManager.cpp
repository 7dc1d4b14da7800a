// CEventManager: posting, cancelling, collecting and delivering named events; IEventListener's base.
#include "core/EventManager.h"

#include <cmath>
#include <memory>
#include <new>

CEventManager* g_eventManager = nullptr;

bool IEventListener::OnEvent(const String&, uintptr_t, uint32_t, float) { return false; }

IEventListener::~IEventListener() {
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

CEventManager::CEventManager() : realTime_(NoRealTime) {
    lock_ = CLowLevelMutex::Create();
    if (lock_) {
        lock_->Init();
    }
}

CEventManager::~CEventManager() { Clear(); }

void CEventManager::SetRealTimeSource(RealTimeSource source) { realTime_ = source ? source : NoRealTime; }

void CEventManager::RegisterListener(IEventListener* listener, const String& event) {
    if (!listener) {
        return;
    }
    if (auto* entry = listeners_.FindOrInsert(event).element) {
        entry->value.FindOrInsert(listener);
    }
}

void CEventManager::UnregisterListener(IEventListener* listener) {
    for (TMapIterator<String, ListenerSet, Allocator> it(listeners_); !it.IsEnd(); it.Advance()) {
        it->value.Remove(listener);
    }
}

void CEventManager::PostEvent(const String& event, uintptr_t parameter, IEventListener* target) {
    ScopedLock lock(&lock_);
    immediate_.Add(MakeRecord(event, parameter, target));
    PublishQueueSizes();
}

void CEventManager::PostEventDelayed(const String& event, float delay, uintptr_t parameter, IEventListener* target) {
    // A NaN due time would never match its own entry, which could then never be erased.
    if (std::isnan(delay)) {
        delay = 0.0f;
    }
    ScopedLock lock(&lock_);
    const CEventQueued record = MakeRecord(event, parameter, target);
    if (auto* entry = timeQueue_.FindOrInsert(record.postTime + delay).element) {
        entry->value.Add(record);
    }
    PublishQueueSizes();
}

void CEventManager::PostEventAfterFrames(const String& event, uint32_t frames, IEventListener* target) {
    ScopedLock lock(&lock_);
    const CEventQueued record = MakeRecord(event, 0, target);
    if (auto* entry = frameQueue_.FindOrInsert(record.postFrame + frames).element) {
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
    if (delivering_ >= 0) {
        RemoveTargeting(batch_, listener, uint32_t(delivering_ + 1));
    }
    // Posters on other threads append to these arrays, so they are edited under the lock.
    ScopedLock lock(&lock_);
    RemoveTargeting(immediate_, listener, 0);
    for (TMapIterator<float, Records, Allocator> it(timeQueue_); !it.IsEnd(); it.Advance()) {
        RemoveTargeting(it->value, listener, 0);
    }
    for (TMapIterator<uint32_t, Records, Allocator> it(frameQueue_); !it.IsEnd(); it.Advance()) {
        RemoveTargeting(it->value, listener, 0);
    }
    PublishQueueSizes();
}

void CEventManager::DropEventsWithParameter(const void* object) {
    if (object) {
        discard_.FindOrInsert(const_cast<void*>(object));
    }
}

void CEventManager::Update() {
    if (delivering_ >= 0) {
        return;
    }
    const float now = Now();
    if (queuedSizes_.load(std::memory_order_acquire) != 0) {
        Collect(now);
        for (uint32_t i = 0; i < batch_.Count(); ++i) {
            delivering_ = i;
            Deliver(batch_[i], now);
        }
        delivering_ = -1;
        batch_.Clear();
    }
    if (!discard_.IsEmpty()) {
        discard_.Clear();
    }
    frameCounter_.fetch_add(1, std::memory_order_relaxed);
}

void CEventManager::Collect(float now) {
    ScopedLock lock(&lock_);
    CollectRecords(immediate_);
    immediate_.Clear();
    for (TMapIterator<float, Records, Allocator> it(timeQueue_); !it.IsEnd(); it.Advance()) {
        const float due = it.GetKey();
        if (due > now) {
            break;
        }
        CollectRecords(it->value);
        timeQueue_.Remove(due);
    }
    const uint32_t frame = GetFrameCounter();
    for (TMapIterator<uint32_t, Records, Allocator> it(frameQueue_); !it.IsEnd(); it.Advance()) {
        const uint32_t due = it.GetKey();
        if (due > frame) {
            break;
        }
        CollectRecords(it->value);
        frameQueue_.Remove(due);
    }
    PublishQueueSizes();
}

void CEventManager::CollectRecords(const Records& records) {
    for (const CEventQueued& record : records) {
        if (!discard_.IsEmpty() && discard_.Find(reinterpret_cast<void*>(record.parameter))) {
            continue;
        }
        batch_.Add(record);
    }
}

void CEventManager::Deliver(const CEventQueued& record, float now) {
    const uint32_t frames = GetFrameCounter() - record.postFrame;
    const float seconds = now - record.postTime;
    if (record.target) {
        record.target->OnEvent(record.name, record.parameter, frames, seconds);
        return;
    }
    auto* entry = listeners_.FindOrInsert(record.name).element;
    if (!entry) {
        return;
    }
    // Listeners may register, unregister or destroy themselves (and others) while the set is walked.
    for (TSetIterator<IEventListener*, Allocator> it(entry->value); !it.IsEnd(); it.Advance()) {
        (*it)->OnEvent(record.name, record.parameter, frames, seconds);
    }
}

void CEventManager::PublishQueueSizes() {
    queuedSizes_.store(immediate_.Count() + timeQueue_.Count() + frameQueue_.Count(), std::memory_order_release);
}

void CEventManager::Clear() {
    {
        ScopedLock lock(&lock_);
        Rebuild(immediate_);
        timeQueue_.Clear();
        frameQueue_.Clear();
        PublishQueueSizes();
    }
    listeners_.Clear();
    discard_.Clear();
    Rebuild(batch_);
    DestroyLowLevelMutex(&lock_);
}

namespace {
alignas(CEventManager) unsigned char s_eventManagerStorage[sizeof(CEventManager)];
}  // namespace

CEventManagerStatic::CEventManagerStatic() { g_eventManager = new (s_eventManagerStorage) CEventManager(); }

CEventManagerStatic::~CEventManagerStatic() {
    CEventManager* manager = g_eventManager;
    g_eventManager = nullptr;
    manager->~CEventManager();
}
