// The script allocator hooks and the small-block pool behind them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

class CMemoryManager;

// The script runtime makes great numbers of small objects. Requests of up to 640 bytes are served from twelve
// size classes, each a free list of equal blocks (then the newest page's blocks not cut yet) from 64 KiB pages
// of the engine allocator (tag "script");
// larger requests go to the engine allocator directly, those of 256 KiB and up as growable blocks (a deep
// stack or a long array grows by remapping its pages, not by copying them into a new block). The pool stores no size
// with a block: free and reallocate must be given the size the block was made with. Pages are only added while the pool
// lives and all go back together when it is released. No lock: one thread runs the script VM at a time.
class ScriptSmallPool {
public:
    static constexpr int kClasses = 12;
    static constexpr int kNoClass = 12;  // requests above kMaxSmall
    static constexpr size_t kMaxSmall = 640;
    static constexpr size_t kPageBytes = 65536 - 16;  // with the engine's block header, one 64 KiB block
    static constexpr size_t kPageHeader = 16;         // the link to the next page of the class, padded
    static constexpr size_t kGrowableBytes = 262144;

    // null: the global engine allocator. systemMalloc: every block comes from malloc one by one (sanitizer
    // runs see script objects individually); the classes are not used.
    explicit ScriptSmallPool(CMemoryManager* engine = nullptr, bool systemMalloc = false);
    ~ScriptSmallPool();
    ScriptSmallPool(const ScriptSmallPool&) = delete;
    ScriptSmallPool& operator=(const ScriptSmallPool&) = delete;

    // null when memory ran out (or size cannot be served at all).
    void* Alloc(size_t size);
    void Free(void* block, size_t size);
    // old size 0 allocates, new size 0 frees and returns null. null when the new block could not be had; the
    // old block is then untouched.
    void* Realloc(void* block, size_t oldSize, size_t newSize);

    // Frees every page (whatever still lives in them) and empties the classes; the pool stays usable.
    void ReleaseAll();

    // The class of a request (kNoClass above 640) and the figures of a class.
    static int ClassOfSize(size_t size);
    static size_t ClassSize(int sizeClass);
    static size_t ClassStride(int sizeClass);
    static size_t BlocksPerPage(int sizeClass);
    size_t PageCount(int sizeClass) const;
    // The page holding a pooled block, for tests; null when none of the class's pages holds it.
    const void* PageOf(const void* block, int sizeClass) const;

private:
    void* Take(int sizeClass);
    void Return(int sizeClass, void* block);
    bool AddPage(int sizeClass);
    void* EngineAlloc(size_t size);
    void EngineFree(void* block);
    void* EngineRealloc(void* block, size_t oldSize, size_t newSize);

    CMemoryManager* m_engine;
    bool m_systemMalloc;
    void* m_pages[kClasses] = {};
    void* m_free[kClasses] = {};
    unsigned char* m_run[kClasses] = {};  // the newest page's blocks not yet handed out: [m_run, m_runEnd)
    unsigned char* m_runEnd[kClasses] = {};
};

// The pool the hooks use: built on first use, released by ScriptMemReleasePool (the host's exit step, after
// the VM is closed); a later use builds it again.
ScriptSmallPool& ScriptMemPool();
void ScriptMemReleasePool();

// Every allocation of the script runtime goes through these hooks.
void* ScriptMemAlloc(size_t size);
// old size 0 allocates, new size 0 frees and returns null; otherwise the contents move up to the smaller size.
void* ScriptMemRealloc(void* block, size_t oldSize, size_t newSize);
void ScriptMemFree(void* block, size_t size);
// The three hooks never return null for a request they could not serve: running out of memory there is fatal
// (reported on stderr). Requests whose size a script chooses go through the Try forms, which return null
// instead, and fail with "not enough memory".
void* ScriptMemTryAlloc(size_t size);
void* ScriptMemTryRealloc(void* block, size_t oldSize, size_t newSize);

// Storage that never moves as it grows (a thread's value stack and call stack): the address range for
// `reserveBytes` is reserved at once, usable from the start but taking pages only as they are first touched.
// ScriptMemCommit moves the bound of the part in use from `committedBytes` to `newBytes` (at most the
// reserved size; nothing is copied): the bytes in use count against the run's memory budget as an
// allocation's do. They are not engine blocks, so the engine's "script" tag does not include them. Failing to
// reserve is fatal, as running out of memory is for ScriptMemAlloc. All sizes are multiples of
// ScriptMemPageSize().
size_t ScriptMemPageSize();
void* ScriptMemReserve(size_t reserveBytes);
// ScriptMemReserve for a range a script asks for (a new thread's stacks): null when the address space cannot
// be had (the process's mapping count, an address space limit).
void* ScriptMemTryReserve(size_t reserveBytes);
void ScriptMemCommit(size_t reserveBytes, size_t committedBytes, size_t newBytes);
void ScriptMemUnreserve(void* base, size_t reserveBytes, size_t committedBytes);

// A memory budget for a run of untrusted script (a save's text block), beside its instruction budget: from
// now on the Try forms refuse a request that would take the bytes allocated over the run (every allocation and
// the growth of every reallocation; frees give nothing back) past `bytes`, and the budget counts as exceeded
// from such a refusal or from any allocation past it. 0 removes the budget. Set and cleared around the run on
// the thread that runs the VM.
void ScriptMemSetBudget(size_t bytes);
bool ScriptMemBudgetExceeded();

// Constructs a T in a script block of exactly `size` bytes (at least sizeof(T)).
template <class T, class... Args>
T* ScriptNew(size_t size, Args&&... args) {
    void* block = ScriptMemAlloc(size);
    return new (block) T(std::forward<Args>(args)...);
}

// Destroys a T made by ScriptNew and returns its block with the size it was made with. The object is exactly a
// T (the block size says so), hence the qualified, non-virtual destructor call.
template <class T>
void ScriptDelete(T* object, size_t size) {
    object->T::~T();
    ScriptMemFree(object, size);
}
