// SCTable: the script hash table, a chained scatter table whose collisions live inside its node array.
#pragma once

// The node count is a power of two (at least 4). A key's main node is (hash & (count - 1)); colliding keys are
// linked from there through nodes taken by the free cursor, which starts at the last node and only ever moves
// down, testing its own node before it steps. A key that lands in a node occupied by a key from another chain
// moves that key out when the cursor lies below. When the cursor finds no free node the table rehashes with
// force; every removal asks for an unforced rehash, which grows a table three quarters full and shrinks one a
// quarter full. Iteration walks the node array in order, so the hash, the insertion history and these rules fix
// the order in which scripts see keys and in which saved tables list them. Keys compare raw (type word and
// payload): 1, 1.0 and true are three keys; strings are interned, so equal strings are one key.

#include <cstddef>
#include <cstdint>

#include "script/vm/SCObject.h"
#include "script/vm/SCString.h"

class SCTable : public SCDelegable {
public:
    struct Node {
        SCObject m_Val;
        SCObject m_Key;
        Node* m_pNext;
    };

    // A table of 4 nodes, doubled while smaller than the requested size.
    static SCTable* Create(SCSharedState* ss, int32_t size);
    void Release() override;
    // Keys, values and the delegate; dropping empties the table and lets go of the delegate.
    void VisitReferences(SCREFVISITOR visit, void* context) override;
    void DropReferences() override;

    // Raw lookup; a stored weak reference reads as its target (null once dead). A null key is never found.
    bool Get(const SCRawObject& key, SCObject& val) const;
    // Replaces the value of an existing key; false (nothing inserted) when absent.
    bool Set(const SCRawObject& key, const SCRawObject& val);
    // Inserts or replaces; true when a new key was added. The key must not be null, and neither argument may be
    // a record inside this table's nodes (nodes move during the insertion).
    bool NewSlot(const SCRawObject& key, const SCRawObject& val);
    void Remove(const SCRawObject& key);
    // The value record of an existing key, for in-place updates; null when absent (or the key is null).
    SCObject* FindValue(const SCRawObject& key) {
        if (key.IsNull()) return nullptr;
        Node* n = FindNode(key);
        return n ? &n->m_Val : nullptr;
    }
    // The node of an existing key, trying node `hint` first and leaving there the node found; null when absent
    // (or the key is null). Always in line: the interpreter's member reads take its hit path on every pass.
    __attribute__((always_inline)) Node* FindNodeHinted(const SCRawObject& key, uint32_t& hint) {
        if (hint < uint32_t(m_nNumOfNodes) && m_pNodes[hint].m_Key.RawEquals(key) && !key.IsNull())
            return &m_pNodes[hint];
        if (key.IsNull()) return nullptr;
        Node* n = FindNode(key);
        if (n) hint = uint32_t(n - m_pNodes);
        return n;
    }
    // Steps from position `refpos` (null = 0): the next used node's key and value and the next position, or -1.
    int32_t Next(bool getWeakRefs, const SCRawObject& refpos, SCObject& outkey, SCObject& outval) const;

    SCTable* Clone() const;
    SCTable* DeepClone(SCVM* vm) const;

    // Sets every key and value null; the used count stays (callers rehash or drop the table).
    void ClearNodes();
    // Empties the table and rebuilds its node array at the same size.
    void Clear();
    void Rehash(bool force);
    void SetDelegate(SCTable* delegate);
    // True when some table has this one as its delegate: only then can it lie in another table's delegate
    // chain, so a new delegate needs a cycle walk only for such tables.
    bool IsDelegateOfATable() const { return m_nDelegators > 0; }

    int32_t CountUsed() const { return m_nUsed; }
    int32_t NodeCount() const { return m_nNumOfNodes; }

    static uint32_t HashKey(const SCRawObject& key) {
        switch (key.TypeId()) {
            case SCID_INTEGER:
            case SCID_BOOL:
                return uint32_t(key.m_Payload);
            case SCID_FLOAT:
                return uint32_t(SCFloatToInt(key.Float()));
            case SCID_STRING:
                return StringHash(key);
            default:
                return uint32_t(key.m_Payload >> 3);
        }
    }

    SCSharedState* m_pSharedState;
    Node* m_pFirstFree = nullptr;
    Node* m_pNodes = nullptr;
    int32_t m_nNumOfNodes = 0;
    int32_t m_nUsed = 0;
    // Tables whose delegate this table is.
    int32_t m_nDelegators = 0;

    // Made through Create and destroyed by Release only.
    SCTable(SCSharedState* ss, int32_t size);
    ~SCTable();

private:
    static uint32_t StringHash(const SCRawObject& key) { return key.String()->Hash(); }
    void AllocNodes(int32_t size);
    static void FreeNodes(Node* nodes, int32_t count);

    Node* FindNode(const SCRawObject& key) const {
        Node* n = &m_pNodes[HashKey(key) & uint32_t(m_nNumOfNodes - 1)];
        do {
            if (n->m_Key.RawEquals(key)) return n;
            n = n->m_pNext;
        } while (n);
        return nullptr;
    }
};
