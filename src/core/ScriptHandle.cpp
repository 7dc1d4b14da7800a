// The script handle table: slots with generations, a free list and one lock.
#include "core/ScriptHandle.h"

#include <cassert>
#include <vector>

#include "platform/os/CriticalSection.h"

namespace ScriptHandleTableLocal {

struct Slot {
    void* object = nullptr;
    uint32_t generation = 1;  // never 0, so no live word is small
    uint32_t nextFree = 0;    // slot index + 1 of the next free slot, 0 at the end of the list
};

// Constructed on first use and never destroyed: objects may give their handles back during exit, after
// every ordinary static has gone. The slots live on the C heap for the same reason.
class Table {
public:
    Table() {
        lock_.Init();
        lock_.SetSpinCount(4000);
    }

    uintptr_t Acquire(void* object) {
        lock_.Enter();
        uint32_t index;
        if (firstFree_ != 0) {
            index = firstFree_ - 1;
            firstFree_ = slots_[index].nextFree;
        } else if (slots_.size() < kMaxSlots) {
            index = uint32_t(slots_.size());
            slots_.emplace_back();
        } else {
            lock_.Leave();
            return 0;
        }
        Slot& slot = slots_[index];
        slot.object = object;
        slot.nextFree = 0;
        ++live_;
        const uintptr_t word = Word(index, slot.generation);
        lock_.Leave();
        return word;
    }

    void Release(uintptr_t word) {
        lock_.Enter();
        Slot* slot = Find(word);
        if (slot) {
            slot->object = nullptr;
            // Generation 0 is skipped so a word is never mistaken for a small integer.
            if (++slot->generation == 0) slot->generation = 1;
            slot->nextFree = firstFree_;
            firstFree_ = uint32_t(slot - slots_.data()) + 1;
            --live_;
        }
        lock_.Leave();
    }

    void* Resolve(uintptr_t word) {
        lock_.Enter();
        Slot* slot = Find(word);
        void* object = slot ? slot->object : nullptr;
        lock_.Leave();
        return object;
    }

    uint32_t LiveCount() {
        lock_.Enter();
        const uint32_t live = live_;
        lock_.Leave();
        return live;
    }

private:
    static constexpr uint32_t kMaxSlots = 0x7FFFFFFF;

    static uintptr_t Word(uint32_t index, uint32_t generation) {
        return (uintptr_t(generation) << 32) | (uintptr_t(index) << 1) | 1;
    }
    // The slot a live word names; null for a stale or foreign word. Called with the lock held.
    Slot* Find(uintptr_t word) {
        if (!ScriptHandles::IsHandleWord(word)) return nullptr;
        const uint32_t index = uint32_t(word & 0xFFFFFFFFu) >> 1;
        if (index >= slots_.size()) return nullptr;
        Slot& slot = slots_[index];
        if (slot.generation != uint32_t(word >> 32) || !slot.object) return nullptr;
        return &slot;
    }

    iq::os::CriticalSection lock_;
    std::vector<Slot> slots_;
    uint32_t firstFree_ = 0;
    uint32_t live_ = 0;
};

Table& GetTable() {
    static Table* table = new Table();
    return *table;
}

}  // namespace ScriptHandleTableLocal

static_assert(sizeof(uintptr_t) == 8, "handle words keep their generation in the upper 32 bits");

namespace ScriptHandles {

uintptr_t Acquire(void* object) {
    if (!object) return 0;
    return ScriptHandleTableLocal::GetTable().Acquire(object);
}

void Release(uintptr_t word) {
    if (IsHandleWord(word)) ScriptHandleTableLocal::GetTable().Release(word);
}

void* Resolve(uintptr_t word) {
    if (!IsHandleWord(word)) return reinterpret_cast<void*>(word);
    return ScriptHandleTableLocal::GetTable().Resolve(word);
}

uint32_t LiveCount() { return ScriptHandleTableLocal::GetTable().LiveCount(); }

}  // namespace ScriptHandles

uintptr_t CScriptHandleTarget::GetScriptHandle(void* self) const {
    uintptr_t word = handle_.load(std::memory_order_acquire);
    if (word != 0) {
        assert(ScriptHandles::Resolve(word) == self && "an object hands out one address to scripts");
        return word;
    }
    word = ScriptHandles::Acquire(self);
    uintptr_t expected = 0;
    // Two threads may ask at once: the first word stays, the other is given back.
    if (!handle_.compare_exchange_strong(expected, word, std::memory_order_acq_rel)) {
        ScriptHandles::Release(word);
        word = expected;
    }
    return word;
}

void CScriptHandleTarget::ReleaseScriptHandle() {
    const uintptr_t word = handle_.exchange(0, std::memory_order_acq_rel);
    if (word) ScriptHandles::Release(word);
}

CScriptHandleTarget::~CScriptHandleTarget() { ReleaseScriptHandle(); }
