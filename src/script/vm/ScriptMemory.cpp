// The script small-block pool and the allocator hooks over it.
#include "script/vm/ScriptMemory.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "platform/os/AddressRange.h"

namespace ScriptMemoryLocal {
constexpr size_t kClassSizes[ScriptSmallPool::kClasses] = {16, 32, 42, 56, 64, 80, 88, 128, 160, 256, 320, 640};

// Blocks lie a multiple of 8 bytes apart so that every block holds an aligned link and aligned objects; the
// 42-byte class therefore takes 48.
constexpr size_t StrideOf(size_t size) { return (size + 7) & ~size_t(7); }

constexpr std::array<uint8_t, ScriptSmallPool::kMaxSmall + 1> MakeSizeToClass() {
    std::array<uint8_t, ScriptSmallPool::kMaxSmall + 1> table{};
    int sizeClass = 0;
    for (size_t size = 0; size <= ScriptSmallPool::kMaxSmall; ++size) {
        while (kClassSizes[sizeClass] < size) ++sizeClass;
        table[size] = uint8_t(sizeClass);
    }
    return table;
}
constexpr std::array<uint8_t, ScriptSmallPool::kMaxSmall + 1> kSizeToClass = MakeSizeToClass();

struct ScriptMemPoolSlot {
    alignas(ScriptSmallPool) unsigned char storage[sizeof(ScriptSmallPool)];
    ScriptSmallPool* pool = nullptr;
};
ScriptMemPoolSlot g_scriptMemPoolSlot;

[[noreturn]] void ScriptMemoryExhausted(size_t size) {
    std::fprintf(stderr, "script allocator: out of memory (%zu bytes)\n", size);
    std::abort();
}

inline void* LinkOf(void* block) {
    void* next;
    std::memcpy(&next, block, sizeof(next));
    return next;
}
inline void SetLink(void* block, void* next) { std::memcpy(block, &next, sizeof(next)); }
}  // namespace ScriptMemoryLocal

ScriptSmallPool::ScriptSmallPool(CMemoryManager* engine, bool systemMalloc)
    : m_engine(engine), m_systemMalloc(systemMalloc) {
    if (m_systemMalloc) return;
    // One page per class up front, so every free list starts non-empty.
    for (int c = 0; c < kClasses; ++c) AddPage(c);
}

ScriptSmallPool::~ScriptSmallPool() { ReleaseAll(); }

int ScriptSmallPool::ClassOfSize(size_t size) {
    return size <= kMaxSmall ? ScriptMemoryLocal::kSizeToClass[size] : kNoClass;
}
size_t ScriptSmallPool::ClassSize(int sizeClass) { return ScriptMemoryLocal::kClassSizes[sizeClass]; }
size_t ScriptSmallPool::ClassStride(int sizeClass) {
    return ScriptMemoryLocal::StrideOf(ScriptMemoryLocal::kClassSizes[sizeClass]);
}
size_t ScriptSmallPool::BlocksPerPage(int sizeClass) { return (kPageBytes - kPageHeader) / ClassStride(sizeClass); }

size_t ScriptSmallPool::PageCount(int sizeClass) const {
    size_t count = 0;
    for (void* page = m_pages[sizeClass]; page; page = ScriptMemoryLocal::LinkOf(page)) ++count;
    return count;
}

const void* ScriptSmallPool::PageOf(const void* block, int sizeClass) const {
    auto* address = static_cast<const unsigned char*>(block);
    for (void* page = m_pages[sizeClass]; page; page = ScriptMemoryLocal::LinkOf(page)) {
        auto* first = static_cast<const unsigned char*>(page) + kPageHeader;
        if (address >= first && address < first + BlocksPerPage(sizeClass) * ClassStride(sizeClass)) return page;
    }
    return nullptr;
}

void* ScriptSmallPool::EngineAlloc(size_t size) {
    if (size > UINT32_MAX - 64) return nullptr;
    CMemoryManager* engine = m_engine ? m_engine : g_memoryManager;
    if (size >= kGrowableBytes) return engine->AllocGrowable(uint32_t(size), MEMTAG_SCRIPT);
    return engine->Alloc(uint32_t(size), MEMTAG_SCRIPT);
}

void ScriptSmallPool::EngineFree(void* block) {
    CMemoryManager* engine = m_engine ? m_engine : g_memoryManager;
    engine->Free(block);
}

void* ScriptSmallPool::EngineRealloc(void* block, size_t oldSize, size_t newSize) {
    if (newSize > UINT32_MAX - 64) return nullptr;
    CMemoryManager* engine = m_engine ? m_engine : g_memoryManager;
    if (newSize >= kGrowableBytes && !CMemoryManager::IsGrowable(block)) {
        // The block outgrows the engine's pools: it moves once to pages of its own, which later growth remaps.
        void* moved = engine->AllocGrowable(uint32_t(newSize), MEMTAG_SCRIPT);
        if (!moved) return nullptr;
        std::memcpy(moved, block, oldSize < newSize ? oldSize : newSize);
        engine->Free(block);
        return moved;
    }
    return engine->Realloc(uint32_t(newSize), block, MEMTAG_SCRIPT);
}

// Links a new page in front of the class's pages; its blocks are the class's uncut run, handed out in address
// order once the free list is empty (that is the order a list threaded through the page would give, and the
// page's memory is only touched as its blocks are used). Called when the free list and the run are both empty.
// False when the engine allocator had no page: the class is then left as it was.
bool ScriptSmallPool::AddPage(int sizeClass) {
    auto* page = static_cast<unsigned char*>(EngineAlloc(kPageBytes));
    if (!page) return false;
    ScriptMemoryLocal::SetLink(page, m_pages[sizeClass]);
    m_pages[sizeClass] = page;
    m_run[sizeClass] = page + kPageHeader;
    m_runEnd[sizeClass] = page + kPageHeader + BlocksPerPage(sizeClass) * ClassStride(sizeClass);
    return true;
}

// Returned blocks first, then the page's uncut run. A new page is added as the class's last block is taken,
// so a take normally finds one; none is there only when an earlier refill found no memory, and then the take
// tries once more.
void* ScriptSmallPool::Take(int sizeClass) {
    if (!m_free[sizeClass] && m_run[sizeClass] == m_runEnd[sizeClass] && !AddPage(sizeClass)) return nullptr;
    void* block;
    if (m_free[sizeClass]) {
        block = m_free[sizeClass];
        m_free[sizeClass] = ScriptMemoryLocal::LinkOf(block);
    } else {
        block = m_run[sizeClass];
        m_run[sizeClass] += ClassStride(sizeClass);
    }
    if (!m_free[sizeClass] && m_run[sizeClass] == m_runEnd[sizeClass]) AddPage(sizeClass);
    return block;
}

void ScriptSmallPool::Return(int sizeClass, void* block) {
    ScriptMemoryLocal::SetLink(block, m_free[sizeClass]);
    m_free[sizeClass] = block;
}

void* ScriptSmallPool::Alloc(size_t size) {
    if (m_systemMalloc) return std::malloc(size ? size : 1);
    const int sizeClass = ClassOfSize(size);
    return sizeClass == kNoClass ? EngineAlloc(size) : Take(sizeClass);
}

void ScriptSmallPool::Free(void* block, size_t size) {
    if (!block) return;
    if (m_systemMalloc) {
        std::free(block);
        return;
    }
    const int sizeClass = ClassOfSize(size);
    if (sizeClass == kNoClass)
        EngineFree(block);
    else
        Return(sizeClass, block);
}

void* ScriptSmallPool::Realloc(void* block, size_t oldSize, size_t newSize) {
    if (oldSize == 0 || !block) return Alloc(newSize);
    if (newSize == 0) {
        Free(block, oldSize);
        return nullptr;
    }
    if (m_systemMalloc) return std::realloc(block, newSize);
    const int oldClass = ClassOfSize(oldSize);
    const int newClass = ClassOfSize(newSize);
    if (oldClass == newClass) return oldClass == kNoClass ? EngineRealloc(block, oldSize, newSize) : block;
    void* moved = Alloc(newSize);
    if (!moved) return nullptr;
    std::memcpy(moved, block, oldSize < newSize ? oldSize : newSize);
    Free(block, oldSize);
    return moved;
}

void ScriptSmallPool::ReleaseAll() {
    for (int c = 0; c < kClasses; ++c) {
        void* page = m_pages[c];
        while (page) {
            void* next = ScriptMemoryLocal::LinkOf(page);
            EngineFree(page);
            page = next;
        }
        m_pages[c] = nullptr;
        m_free[c] = nullptr;
        m_run[c] = m_runEnd[c] = nullptr;
    }
}

ScriptSmallPool& ScriptMemPool() {
    ScriptMemoryLocal::ScriptMemPoolSlot& slot = ScriptMemoryLocal::g_scriptMemPoolSlot;
    if (!slot.pool) slot.pool = new (slot.storage) ScriptSmallPool(nullptr, kSystemMallocBuild);
    return *slot.pool;
}

void ScriptMemReleasePool() {
    ScriptMemoryLocal::ScriptMemPoolSlot& slot = ScriptMemoryLocal::g_scriptMemPoolSlot;
    if (!slot.pool) return;
    slot.pool->~ScriptSmallPool();
    slot.pool = nullptr;
}

namespace ScriptMemoryLocal {

// The budget of the running untrusted script: the bytes its allocations and growing reallocations have taken
// over the whole run, against the limit; `limit` 0 means no budget. Frees give nothing back: a loop that makes
// and drops large arrays stays small but would take gigabytes (and all the time filling them) in total.
struct ScriptMemBudget {
    int64_t added = 0;
    int64_t limit = 0;
    bool exceeded = false;
};
ScriptMemBudget g_budget;

// Whether a request that adds `delta` bytes may be served; a refusal marks the budget exceeded.
inline bool BudgetAllows(int64_t delta) {
    ScriptMemBudget& budget = g_budget;
    if (budget.limit == 0 || delta <= 0 || budget.added + delta <= budget.limit) return true;
    budget.exceeded = true;
    return false;
}

// Counts what a served request took; a request the fatal hooks serve past the limit marks it exceeded.
inline void BudgetCount(int64_t delta) {
    ScriptMemBudget& budget = g_budget;
    if (budget.limit == 0 || delta <= 0) return;
    budget.added += delta;
    if (budget.added > budget.limit) budget.exceeded = true;
}

}  // namespace ScriptMemoryLocal

void ScriptMemSetBudget(size_t bytes) {
    ScriptMemoryLocal::g_budget = ScriptMemoryLocal::ScriptMemBudget{0, int64_t(bytes), false};
}

bool ScriptMemBudgetExceeded() { return ScriptMemoryLocal::g_budget.exceeded; }

void* ScriptMemTryAlloc(size_t size) {
    using namespace ScriptMemoryLocal;
    if (!BudgetAllows(int64_t(size))) return nullptr;
    void* block = ScriptMemPool().Alloc(size);
    if (block) BudgetCount(int64_t(size));
    return block;
}

void* ScriptMemTryRealloc(void* block, size_t oldSize, size_t newSize) {
    using namespace ScriptMemoryLocal;
    const int64_t delta = block && oldSize ? int64_t(newSize) - int64_t(oldSize) : int64_t(newSize);
    if (!BudgetAllows(delta)) return nullptr;
    void* moved = ScriptMemPool().Realloc(block, oldSize, newSize);
    if (moved || newSize == 0) BudgetCount(delta);
    return moved;
}

void* ScriptMemAlloc(size_t size) {
    void* block = ScriptMemPool().Alloc(size);
    if (!block) ScriptMemoryLocal::ScriptMemoryExhausted(size);
    ScriptMemoryLocal::BudgetCount(int64_t(size));
    return block;
}

void* ScriptMemRealloc(void* block, size_t oldSize, size_t newSize) {
    void* moved = ScriptMemPool().Realloc(block, oldSize, newSize);
    if (!moved && newSize != 0) ScriptMemoryLocal::ScriptMemoryExhausted(newSize);
    ScriptMemoryLocal::BudgetCount(block && oldSize ? int64_t(newSize) - int64_t(oldSize) : int64_t(newSize));
    return moved;
}

void ScriptMemFree(void* block, size_t size) {
    if (!block) return;
    ScriptMemPool().Free(block, size);
    ScriptMemoryLocal::BudgetCount(-int64_t(size));
}

size_t ScriptMemPageSize() { return iq::os::AddressPageSize(); }

void* ScriptMemReserve(size_t reserveBytes) {
    void* base = iq::os::ReserveAddressRange(reserveBytes);
    if (!base) ScriptMemoryLocal::ScriptMemoryExhausted(reserveBytes);
    return base;
}

void* ScriptMemTryReserve(size_t reserveBytes) { return iq::os::ReserveAddressRange(reserveBytes); }

void ScriptMemCommit(size_t reserveBytes, size_t committedBytes, size_t newBytes) {
    if (newBytes <= committedBytes) return;
    if (newBytes > reserveBytes) ScriptMemoryLocal::ScriptMemoryExhausted(newBytes);
    ScriptMemoryLocal::BudgetCount(int64_t(newBytes - committedBytes));
}

void ScriptMemUnreserve(void* base, size_t reserveBytes, size_t committedBytes) {
    if (!base) return;
    iq::os::ReleaseAddressRange(base, reserveBytes);
    ScriptMemoryLocal::BudgetCount(-int64_t(committedBytes));
}
