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
        m_lock.Init();
        m_lock.SetSpinCount(4000);
    }

    uintptr_t Acquire(void* object) {
        m_lock.Enter();
        uint32_t index;
        if (m_firstFree != 0) {
            index = m_firstFree - 1;
            m_firstFree = m_slots[index].nextFree;
        } else if (m_slots.size() < kMaxSlots) {
            index = uint32_t(m_slots.size());
            m_slots.emplace_back();
        } else {
            m_lock.Leave();
            return 0;
        }
        Slot& slot = m_slots[index];
        slot.object = object;
        slot.nextFree = 0;
        ++m_live;
        const uintptr_t word = Word(index, slot.generation);
        m_lock.Leave();
        return word;
    }

    void Release(uintptr_t word) {
        m_lock.Enter();
        Slot* slot = Find(word);
        if (slot) {
            slot->object = nullptr;
            // Generation 0 is skipped so a word is never mistaken for a small integer.
            if (++slot->generation == 0) slot->generation = 1;
            slot->nextFree = m_firstFree;
            m_firstFree = uint32_t(slot - m_slots.data()) + 1;
            --m_live;
        }
        m_lock.Leave();
    }

    void* Resolve(uintptr_t word) {
        m_lock.Enter();
        Slot* slot = Find(word);
        void* object = slot ? slot->object : nullptr;
        m_lock.Leave();
        return object;
    }

    uint32_t LiveCount() {
        m_lock.Enter();
        const uint32_t live = m_live;
        m_lock.Leave();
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
        if (index >= m_slots.size()) return nullptr;
        Slot& slot = m_slots[index];
        if (slot.generation != uint32_t(word >> 32) || !slot.object) return nullptr;
        return &slot;
    }

    iq::os::CriticalSection m_lock;
    std::vector<Slot> m_slots;
    uint32_t m_firstFree = 0;
    uint32_t m_live = 0;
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
    uintptr_t word = m_handle.load(std::memory_order_acquire);
    if (word != 0) {
        assert(ScriptHandles::Resolve(word) == self && "an object hands out one address to scripts");
        return word;
    }
    word = ScriptHandles::Acquire(self);
    uintptr_t expected = 0;
    // Two threads may ask at once: the first word stays, the other is given back.
    if (!m_handle.compare_exchange_strong(expected, word, std::memory_order_acq_rel)) {
        ScriptHandles::Release(word);
        word = expected;
    }
    return word;
}

void CScriptHandleTarget::ReleaseScriptHandle() {
    const uintptr_t word = m_handle.exchange(0, std::memory_order_acq_rel);
    if (word) ScriptHandles::Release(word);
}

CScriptHandleTarget::~CScriptHandleTarget() { ReleaseScriptHandle(); }
