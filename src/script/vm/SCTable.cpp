// SCTable: insertion with collision relocation, removal, rehash, iteration and copies.
#include "script/vm/SCTable.h"

#include <new>

#include "script/vm/SCSharedState.h"
#include "script/vm/SCVM.h"
#include "script/vm/SCVector.h"
#include "script/vm/ScriptMemory.h"

// Stores script key and value pairs in one array of nodes, with colliding keys chained through
// links inside that array. Lookups follow a chain from the key's main node, the one its hash
// selects, and insertion takes spare nodes from a free pointer that only moves down until the
// nodes are replaced. When the pointer runs out, or a removal changes the load enough, Rehash
// builds a new array. Releasing a key or value can run code that reaches the table again, so the
// order of moves and releases matters throughout.
SCTable* SCTable::Create(SCSharedState* ss, int32_t size) {
    SCTable* t = ScriptNew<SCTable>(sizeof(SCTable), ss, size);
    if (ss) ss->Track(t);
    return t;
}

SCTable::SCTable(SCSharedState* ss, int32_t size) : m_pSharedState(ss) {
    // The count must be a power of two because NewSlot masks hashes with count - 1; a size of 5
    // gives 8 nodes.
    int32_t count = 4;
    while (count < size) count <<= 1;
    AllocNodes(count);
}

SCTable::~SCTable() {
    SetDelegate(nullptr);
    FreeNodes(m_pNodes, m_nNumOfNodes);
}

void SCTable::Release() {
    if (!BeginDestroy()) return;
    ScriptDelete(this, sizeof(SCTable));
    EndDestroy();
}

// Reports keys, values and the delegate, the same references that DropReferences gives up; a new
// counted field belongs in both.
void SCTable::VisitReferences(SCREFVISITOR visit, void* context) {
    for (int32_t i = 0; i < m_nNumOfNodes; ++i) {
        const Node& n = m_pNodes[i];
        if (n.m_Key.IsRefCounted()) visit(n.m_Key.RefCounted(), context);
        if (n.m_Val.IsRefCounted()) visit(n.m_Val.RefCounted(), context);
    }
    if (m_pDelegate) visit(m_pDelegate, context);
}

void SCTable::DropReferences() {
    Clear();
    SetDelegate(nullptr);
}

// Replaces the node pointer without freeing the previous array, so callers save it first. m_nUsed
// is left to them as well.
void SCTable::AllocNodes(int32_t size) {
    Node* nodes = static_cast<Node*>(ScriptMemAlloc(sizeof(Node) * size_t(size)));
    for (int32_t i = 0; i < size; ++i) new (&nodes[i]) Node{SCObject(), SCObject(), nullptr};
    m_pNodes = nodes;
    m_nNumOfNodes = size;
    // The search for free nodes starts at the last node and works downwards.
    m_pFirstFree = &nodes[size - 1];
}

void SCTable::FreeNodes(Node* nodes, int32_t count) {
    for (int32_t i = 0; i < count; ++i) nodes[i].~Node();
    ScriptMemFree(nodes, sizeof(Node) * size_t(count));
}

void SCTable::SetDelegate(SCTable* delegate) {
    SCTable* old = static_cast<SCTable*>(m_pDelegate);
    if (delegate) {
        // The new delegate is counted before the old one is let go, so setting the same delegate
        // again cannot drop its count to zero.
        delegate->IncRef();
        ++delegate->m_nDelegators;
    }
    m_pDelegate = delegate;
    if (old) {
        --old->m_nDelegators;
        old->DecRef();
    }
}

bool SCTable::Get(const SCRawObject& key, SCObject& val) const {
    // A null key marks an empty node, so it can never be looked up as a key.
    if (key.IsNull()) return false;
    Node* n = FindNode(key);
    if (!n) return false;
    val = SCReadThroughWeakRef(n->m_Val);
    return true;
}

// Changes existing keys only; a missing key returns false and is not added.
bool SCTable::Set(const SCRawObject& key, const SCRawObject& val) {
    if (key.IsNull()) return false;
    Node* n = FindNode(key);
    if (!n) return false;
    n->m_Val = val;
    return true;
}

bool SCTable::NewSlot(const SCRawObject& key, const SCRawObject& val) {
    uint32_t mask = uint32_t(m_nNumOfNodes - 1);
    Node* mp = &m_pNodes[HashKey(key) & mask];
    for (Node* n = mp; n; n = n->m_pNext) {
        if (n->m_Key.RawEquals(key)) {
            n->m_Val = val;
            return false;
        }
    }
    if (!mp->m_Key.IsNull()) {
        Node* f = m_pFirstFree;
        Node* othern = &m_pNodes[HashKey(mp->m_Key) & mask];
        // Only nodes above the free pointer have been handed out as chain followers, so an
        // occupant below it is certainly in its main node. One that is in its main node stays, and
        // the new key goes into f, linked right behind it.
        if (mp > f && othern != mp) {
            // The occupant is not in its main node: it moves to f and the new key takes its place.
            while (othern->m_pNext != mp) othern = othern->m_pNext;
            othern->m_pNext = f;
            f->m_Key = std::move(mp->m_Key);
            f->m_Val = std::move(mp->m_Val);
            f->m_pNext = mp->m_pNext;
            mp->m_pNext = nullptr;
        } else {
            f->m_pNext = mp->m_pNext;
            mp->m_pNext = f;
            mp = f;
        }
    }
    // The key goes in before the scan so that the free pointer cannot stop on this very node.
    mp->m_Key = key;
    for (;;) {
        if (m_pFirstFree->m_Key.IsNull() && m_pFirstFree->m_pNext == nullptr) {
            mp->m_Val = val;
            ++m_nUsed;
            return true;
        }
        if (m_pFirstFree == m_pNodes) break;
        --m_pFirstFree;
    }
    // No free node left: the key (with a null value) goes along into the rehashed nodes, and the repeated
    // insertion gives it its value. The key is new either way, so the result stays true.
    SCObject keep(val);
    // With 4 nodes and 3 counted, a fourth key fills the last node, and 3 >= 4 - 1 doubles the
    // array to 8. The rehash counts the new key, so the repeated call only overwrites its value.
    Rehash(true);
    NewSlot(key, keep);
    return true;
}

void SCTable::Remove(const SCRawObject& key) {
    if (key.IsNull()) return;
    Node* n = FindNode(key);
    if (!n) return;
    // Key and value die after the table is consistent again: their release may reach this table.
    SCObject oldKey(std::move(n->m_Key));
    SCObject oldVal(std::move(n->m_Val));
    // The emptied node keeps its link, so keys further down the chain are still found.
    --m_nUsed;
    // This can shrink or even grow the array: with 8 nodes, going from 3 keys to 2 gives 4 nodes,
    // while going from 7 to 6 gives 16. Positions obtained from Next do not survive it.
    Rehash(false);
}

void SCTable::Rehash(bool force) {
    int32_t oldSize = m_nNumOfNodes;
    int32_t n = oldSize < 4 ? 4 : oldSize;
    int32_t newSize;
    if (m_nUsed >= n - n / 4)
        newSize = n * 2;
    else if (m_nUsed <= n / 4 && n > 4)
        newSize = n / 2;
    else if (force)
        newSize = n;
    else
        return;
    Node* old = m_pNodes;
    AllocNodes(newSize);
    // NewSlot counts each key again as it goes in. Keys and values are copied, and the old array
    // gives up its references only at the end, so none is released on the way.
    m_nUsed = 0;
    for (int32_t i = 0; i < oldSize; ++i) {
        Node& o = old[i];
        if (!o.m_Key.IsNull()) NewSlot(o.m_Key, o.m_Val);
    }
    FreeNodes(old, oldSize);
}

int32_t SCTable::Next(bool getWeakRefs, const SCRawObject& refpos, SCObject& outkey, SCObject& outval) const {
    // A position is the index of the next node to look at. With nodes 0 and 3 filled, the calls
    // return 1, then 4, then -1.
    int32_t idx = refpos.IsNull() ? 0 : SCToInteger(refpos);
    if (idx < 0) return -1;
    for (; idx < m_nNumOfNodes; ++idx) {
        const Node& n = m_pNodes[idx];
        if (!n.m_Key.IsNull()) {
            outkey = n.m_Key;
            outval = getWeakRefs ? static_cast<const SCRawObject&>(n.m_Val) : SCReadThroughWeakRef(n.m_Val);
            return idx + 1;
        }
    }
    return -1;
}

SCTable* SCTable::Clone() const {
    // The same node count leaves room for every key without a rehash. Weak references are copied
    // as stored, and the delegate is shared, not cloned.
    SCTable* nt = Create(m_pSharedState, m_nNumOfNodes);
    for (int32_t i = 0; i < m_nNumOfNodes; ++i) {
        const Node& n = m_pNodes[i];
        if (!n.m_Key.IsNull()) nt->NewSlot(n.m_Key, n.m_Val);
    }
    nt->SetDelegate(static_cast<SCTable*>(m_pDelegate));
    return nt;
}

SCTable* SCTable::DeepClone(SCVM* vm) const {
    SCTable* nt = Create(m_pSharedState, m_nNumOfNodes);
    for (int32_t i = 0; i < m_nNumOfNodes; ++i) {
        // Copies of key and value: the deep clone of a value may run into this table again.
        if (m_pNodes[i].m_Key.IsNull()) continue;
        SCObject key(m_pNodes[i].m_Key), val(m_pNodes[i].m_Val), copy;
        vm->DeepClone(val, copy);
        // Only the value is cloned deeply; the key is shared with the original.
        nt->NewSlot(key, copy);
    }
    nt->SetDelegate(static_cast<SCTable*>(m_pDelegate));
    return nt;
}

// Empties the nodes but leaves their links, the free pointer and m_nUsed as they were; the
// references go when `dropped` is destroyed on return.
void SCTable::ClearNodes() {
    // Everything is moved out before anything is released: a release may reach this table again.
    SCVector<SCObject> dropped;
    dropped.Reserve(uint32_t(m_nUsed) * 2);
    for (int32_t i = 0; i < m_nNumOfNodes; ++i) {
        Node& n = m_pNodes[i];
        if (n.m_Key.IsRefCounted()) dropped.PushBack(std::move(n.m_Key));
        if (n.m_Val.IsRefCounted()) dropped.PushBack(std::move(n.m_Val));
        n.m_Key.Null();
        n.m_Val.Null();
    }
}

void SCTable::Clear() {
    ClearNodes();
    m_nUsed = 0;
    Node* old = m_pNodes;
    int32_t count = m_nNumOfNodes;
    // A fresh array of the same size resets the links and the free pointer, so clearing does not
    // shrink the table.
    AllocNodes(count);
    FreeNodes(old, count);
}
