// SCSharedState: initialisation and teardown, metamethod names, the scratch pad and type masks.
#include "script/vm/SCSharedState.h"

#include <algorithm>
#include <cstring>

#include "script/vm/SCBaseLib.h"
#include "script/vm/SCClosure.h"
#include "script/vm/SCLimits.h"
#include "script/vm/SCTable.h"
#include "script/vm/SCVM.h"

namespace {
// Builds the state that a VM family shares, lends out its scratch buffer and takes everything down
// again. The constructor leaves the string table unset, so Init has to run before strings are made
// or metamethods looked up. Init makes the string table first, then the names, tables and
// delegates, whose native closures carry parameter masks that CompileTypemask makes from text. The
// destructor lets go of the values first and of the string table near the end. The scratch pad's
// pointer and size change together, because a resize passes the old size to the allocator.
const char* const kMetaMethodNames[SCMM_LAST] = {
    "_add",   "_sub", "_mul",  "_div",     "_unm",     "_modulo",   "_set",       "_get",       "_typeof",
    "_nexti", "_cmp", "_call", "_newslot", "_delslot", "_tostring", "_newmember", "_inherited", "_in"};

// Interned at start-up and kept alive with the state.
const char* const kSystemStrings[] = {"null",      "table",   "array", "closure",     "string",
                                      "userdata",  "integer", "float", "userpointer", "function",
                                      "generator", "thread",  "class", "instance",    "bool"};

// Bits of one type-mask letter, 0 for a character that is no letter.
int32_t TypemaskLetterBits(char c) {
    // A type id serves as a bit position, so the masks of several types combine with OR. The dot
    // is not handled here; CompileTypemask deals with it before it asks for bits.
    switch (c) {
        case 'o':
            return 1 << SCID_NULL;
        case 'i':
            return 1 << SCID_INTEGER;
        case 'f':
            return 1 << SCID_FLOAT;
        case 'n':
            return (1 << SCID_INTEGER) | (1 << SCID_FLOAT);
        case 'b':
            return 1 << SCID_BOOL;
        case 's':
            return 1 << SCID_STRING;
        case 't':
            return 1 << SCID_TABLE;
        case 'a':
            return 1 << SCID_ARRAY;
        case 'u':
            return 1 << SCID_USERDATA;
        case 'c':
            return (1 << SCID_CLOSURE) | (1 << SCID_NATIVECLOSURE);
        case 'g':
            return 1 << SCID_GENERATOR;
        case 'p':
            return 1 << SCID_USERPOINTER;
        case 'v':
            return 1 << SCID_THREAD;
        case 'y':
            return 1 << SCID_CLASS;
        case 'x':
            return 1 << SCID_INSTANCE;
        case 'r':
            return 1 << SCID_WEAKREF;
        default:
            return 0;
    }
}

// Clears the entries before dropping the reference: if something else still refers to the table,
// even one of its own entries, the values inside are released now all the same.
void EmptyAndDrop(SCObject& table) {
    if (table.IsTable()) {
        table.Table()->ClearNodes();
        table.Table()->SetDelegate(nullptr);
    }
    table.Null();
}
}  // namespace

const char* SCMetaMethodName(int32_t mm) { return kMetaMethodNames[mm]; }

SCRefTable::SCRefTable() {
    m_pBuckets = static_cast<RefNode**>(ScriptMemAlloc(sizeof(RefNode*) * m_uNumOfSlots));
    m_pNodes = static_cast<RefNode*>(ScriptMemAlloc(sizeof(RefNode) * m_uNumOfSlots));
    for (uint32_t i = 0; i < m_uNumOfSlots; ++i) {
        m_pBuckets[i] = nullptr;
        // The allocator returns raw memory, so each node is constructed in place. The free list
        // runs in index order: 0, 1, 2, 3, then null.
        new (&m_pNodes[i]) RefNode{SCObject(), 0, i + 1 < m_uNumOfSlots ? &m_pNodes[i + 1] : nullptr};
    }
    m_pFreeNodes = m_pNodes;
}

SCRefTable::~SCRefTable() {
    for (uint32_t i = 0; i < m_uNumOfSlots; ++i) m_pNodes[i].~RefNode();
    ScriptMemFree(m_pNodes, sizeof(RefNode) * m_uNumOfSlots);
    ScriptMemFree(m_pBuckets, sizeof(RefNode*) * m_uNumOfSlots);
}

// The nodes stay constructed and allocated, so the destructor can still run over them afterwards.
void SCRefTable::Finalize() {
    for (uint32_t i = 0; i < m_uNumOfSlots; ++i) m_pNodes[i].m_Obj.Null();
}

SCSharedState::SCSharedState() = default;

void SCSharedState::Init() {
    m_pScratchPad = nullptr;
    m_nScratchPadSize = 0;
    // Must come before the first SCString::Create below, since script strings are made through
    // this table.
    m_pStringTable = new (ScriptMemAlloc(sizeof(SCStringTable))) SCStringTable(this);
    m_MetaMethodsMap = SCTable::Create(this, SCMM_LAST - 1);
    for (const char* name : kSystemStrings) m_SystemStrings.PushBack(SCObject(SCString::Create(this, name)));
    // The vector and the map are inverses: index 0 holds "_add" and the map turns "_add" back into
    // 0, up to "_in" and 17. The name array must therefore keep the order of SCMetaMethod.
    for (int32_t i = 0; i < SCMM_LAST; ++i) {
        SCObject name(SCString::Create(this, kMetaMethodNames[i]));
        m_MetaMethodNames.PushBack(name);
        m_MetaMethodsMap.Table()->NewSlot(name, SCObject(i));
    }
    m_ConstructorName = SCString::Create(this, "constructor");
    m_Registry = SCTable::Create(this, 0);
    m_ConstsTable = SCTable::Create(this, 0);

    // Creation order (closure before generator) differs from the field order on purpose: it fixes the order
    // in which the delegates' names are interned.
    struct Target {
        SCDefaultDelegate which;
        SCObject* slot;
    };
    const Target delegates[] = {
        {SCDD_TABLE, &m_TableDefaultDelegate},       {SCDD_ARRAY, &m_ArrayDefaultDelegate},
        {SCDD_STRING, &m_StringDefaultDelegate},     {SCDD_NUMBER, &m_NumberDefaultDelegate},
        {SCDD_CLOSURE, &m_ClosureDefaultDelegate},   {SCDD_GENERATOR, &m_GeneratorDefaultDelegate},
        {SCDD_THREAD, &m_ThreadDefaultDelegate},     {SCDD_CLASS, &m_ClassDefaultDelegate},
        {SCDD_INSTANCE, &m_InstanceDefaultDelegate}, {SCDD_WEAKREF, &m_WeakRefDefaultDelegate}};
    for (const Target& t : delegates) {
        if (SCTable* table = CreateDefaultDelegate(this, SCDefaultDelegateRows(t.which)))
            *t.slot = table;
        else
            t.slot->Null();
    }
}

SCSharedState::~SCSharedState() {
    m_ConstructorName.Null();
    EmptyAndDrop(m_Registry);
    EmptyAndDrop(m_ConstsTable);
    EmptyAndDrop(m_MetaMethodsMap);
    while (!m_SystemStrings.Empty()) {
        m_SystemStrings.Top().Null();
        m_SystemStrings.PopBack();
    }
    // Finalized explicitly, because dropping the reference alone would do nothing to a thread that
    // is still referred to from elsewhere.
    if (m_RootVM.m_Type == SCTYPE_THREAD) m_RootVM.Thread()->Finalize();
    m_RootVM.Null();
    m_TableDefaultDelegate.Null();
    m_ArrayDefaultDelegate.Null();
    m_StringDefaultDelegate.Null();
    m_NumberDefaultDelegate.Null();
    m_GeneratorDefaultDelegate.Null();
    m_ClosureDefaultDelegate.Null();
    m_ThreadDefaultDelegate.Null();
    m_ClassDefaultDelegate.Null();
    m_InstanceDefaultDelegate.Null();
    m_WeakRefDefaultDelegate.Null();
    m_RefsTable.Finalize();
    // With every root gone, what the scripts left in cycles goes too; whatever the host still holds stays.
    SCReleaseUnreachable(&m_Objects, &m_Objects);
    // These vectors hold strings, so they are emptied while the string table still exists.
    m_Types.Free();
    m_SystemStrings.Free();
    m_MetaMethodNames.Free();
    if (m_pStringTable) {
        m_pStringTable->~SCStringTable();
        ScriptMemFree(m_pStringTable, sizeof(SCStringTable));
        m_pStringTable = nullptr;
    }
    if (m_pScratchPad) ScriptMemFree(m_pScratchPad, size_t(m_nScratchPadSize));
    m_pScratchPad = nullptr;
    m_nScratchPadSize = 0;
}

int32_t SCSharedState::GetMetaMethodIdxByName(const SCRawObject& name) const {
    if (!name.IsString()) return -1;
    SCObject idx;
    if (m_MetaMethodsMap.Table()->Get(name, idx)) return idx.Integer();
    return -1;
}

// Grows to one and a half times the request, and halves once when the pad is at least 32 times too
// large. A request of 100 on an empty pad gives 150; a request of 10 on a pad of 400 gives 200.
// The halved pad still holds at least 16 times the request. A pointer from an earlier call may be
// stale after this one.
char* SCSharedState::GetScratchPad(int32_t size) {
    if (size <= 0) return m_pScratchPad;
    int64_t newSize = -1;
    if (m_nScratchPadSize < size)
        newSize = int64_t(size) + size / 2;
    else if (int64_t(m_nScratchPadSize) >= int64_t(size) * 32)
        newSize = m_nScratchPadSize / 2;
    if (newSize >= 0) {
        // The sum is formed in 64 bits: a request of 2,000,000,000 gives 3,000,000,000, which is
        // cut to the largest size the 32-bit field can hold.
        if (newSize > INT32_MAX) newSize = INT32_MAX;
        m_pScratchPad = static_cast<char*>(ScriptMemRealloc(m_pScratchPad, size_t(m_nScratchPadSize), size_t(newSize)));
        m_nScratchPadSize = int32_t(newSize);
    }
    return m_pScratchPad;
}

char* SCSharedState::TryGetScratchPad(int64_t size) {
    // The size itself is a signed 32-bit count, so the text plus its terminator stops one short of the limit.
    if (size > SC_MAX_STRING_LENGTH) return nullptr;
    // A request that fits goes through GetScratchPad, so it can also shrink an oversized pad. The
    // cast loses nothing, as the size is no larger than a 32-bit field.
    if (size <= m_nScratchPadSize) return GetScratchPad(int32_t(size));
    // The cap cannot fall below the request, which was checked against the same limit above.
    const int64_t newSize = std::min<int64_t>(size + size / 2, SC_MAX_STRING_LENGTH);
    void* grown = ScriptMemTryRealloc(m_pScratchPad, size_t(m_nScratchPadSize), size_t(newSize));
    if (!grown) return nullptr;
    // The fields are set only after the reallocation succeeded, so on failure they still describe
    // the old buffer.
    m_pScratchPad = static_cast<char*>(grown);
    m_nScratchPadSize = int32_t(newSize);
    return m_pScratchPad;
}

// Letters joined by bars collect in one mask, and a letter without a following bar closes its
// parameter. "n|b" gives one mask with the integer, float and bool bits; ".s" gives two entries,
// -1 and the string bit. Masks pushed before an invalid character stay in the result when false is
// returned.
bool CompileTypemask(const char* text, SCVector<int32_t>& res) {
    int32_t mask = 0;
    for (size_t i = 0; text[i]; ++i) {
        char c = text[i];
        if (c == ' ') continue;
        if (c == '.') {
            // Any type; this also ends a parameter continued by a bar ("n|." accepts anything).
            res.PushBack(-1);
            mask = 0;
            continue;
        }
        int32_t bits = TypemaskLetterBits(c);
        if (bits == 0) return false;
        mask |= bits;
        // The bar must directly follow its letter: in "n |b" the space closes the first parameter
        // and the bar is then rejected as an unknown letter. A text that ends in a bar is rejected
        // too.
        if (text[i + 1] == '|') {
            ++i;
            if (text[i + 1] == 0) return false;
            continue;
        }
        res.PushBack(mask);
        mask = 0;
    }
    return true;
}

// The returned table carries no counted reference, so the caller has to store it in an object, as
// Init does with its delegate slots.
SCTable* CreateDefaultDelegate(SCSharedState* ss, const SCRegFunction* rows) {
    SCTable* table = SCTable::Create(ss, 0);
    for (const SCRegFunction* row = rows; row->name; ++row) {
        SCObject closure(SCNativeClosure::Create(ss, row->f));
        SCNativeClosure* nc = closure.NativeClosure();
        nc->m_nParamsCheck = row->nparamscheck;
        nc->m_pPure = SCDefaultDelegatePureForm(row->f);
        nc->m_Name = SCString::Create(ss, row->name);
        if (row->typemask && !CompileTypemask(row->typemask, nc->m_TypeCheck)) {
            // Nothing refers to the new table yet, so the count is raised once for DecRef to bring
            // it to zero.
            table->IncRef();
            table->DecRef();  // frees the unfinished table
            return nullptr;
        }
        table->NewSlot(nc->m_Name, closure);
    }
    return table;
}
