// Tables: key identity, insertion order with collisions, growth and shrinking, iteration and copies.
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ScriptTestState.h"
#include "script/vm/SCArray.h"
#include "script/vm/SCTable.h"
#include "script/vm/SCVM.h"

namespace {

// Exercises the hash table behind script tables by reading back its node order, node count and
// free cursor. The helpers walk a table with Next and return its keys in node order, so one list
// comparison shows where colliding keys went. Many expected orders depend on the exact hash,
// insertion and rehash rules, so a change to any of these moves keys and breaks them.
class TableTest : public ScriptStateTest {
protected:
    // Keys in iteration order.
    std::vector<SCObject> Keys(SCTable* t) {
        std::vector<SCObject> keys;
        SCObject pos, key, val;
        int32_t next;
        // A null position starts the walk. Each call returns the position to resume from, which is
        // passed back in, and -1 ends it.
        while ((next = t->Next(false, pos, key, val)) != -1) {
            keys.push_back(key);
            pos = next;
        }
        return keys;
    }
    std::vector<int32_t> IntKeys(SCTable* t) {
        std::vector<int32_t> out;
        for (const SCObject& k : Keys(t)) out.push_back(k.Integer());
        return out;
    }
    std::vector<std::string> StrKeys(SCTable* t) {
        std::vector<std::string> out;
        for (const SCObject& k : Keys(t)) out.push_back(k.String()->Text());
        return out;
    }
};

// Four nodes is the floor, which also covers zero and negative requests. A request that is already
// a power of two is kept.
TEST_F(TableTest, CreateRoundsTheSizeUpToAPowerOfTwoOfAtLeastFour) {
    struct Case {
        int32_t requested, nodes;
    } cases[] = {{0, 4}, {1, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 16}, {17, 32}, {-3, 4}};
    for (const Case& c : cases) {
        SCObject t(SCTable::Create(ss, c.requested));
        EXPECT_EQ(t.Table()->NodeCount(), c.nodes) << c.requested;
        EXPECT_EQ(t.Table()->CountUsed(), 0);
    }
}

// The order comes from the hash, not from insertion. In 8 nodes the hashes 128, 131, 130 and 133
// land in nodes 0, 3, 2 and 5, which reads a, c, b, d.
TEST_F(TableTest, StringKeysIterateInNodeOrder) {
    SCObject t(SCTable::Create(ss, 0));
    int32_t v = 1;
    for (const char* k : {"a", "b", "c", "d"}) EXPECT_TRUE(t.Table()->NewSlot(Str(k), SCObject(v++)));
    EXPECT_EQ(t.Table()->NodeCount(), 8);
    EXPECT_EQ(StrKeys(t.Table()), (std::vector<std::string>{"a", "c", "b", "d"}));
    SCObject val;
    ASSERT_TRUE(t.Table()->Get(Str("d"), val));
    EXPECT_EQ(val.Integer(), 4);

    SCObject xyz(SCTable::Create(ss, 0));
    for (const char* k : {"x", "y", "z"}) xyz.Table()->NewSlot(Str(k), SCObject(true));
    EXPECT_EQ(xyz.Table()->NodeCount(), 4);
    // The hashes of x, y and z are 153, 152 and 155, so in 4 nodes they take 1, 0 and 3, and y
    // comes first.
    EXPECT_EQ(StrKeys(xyz.Table()), (std::vector<std::string>{"y", "x", "z"}));
}

// An insert must leave a free node for the cursor to rest on. The fourth key would use up the last
// one, so the table doubles to 8 and the insert is done there.
TEST_F(TableTest, AFourNodeTableTakesThreeKeysAndTheFourthRehashes) {
    SCObject t(SCTable::Create(ss, 0));
    SCTable* table = t.Table();
    for (int32_t k : {10, 20, 30}) EXPECT_TRUE(table->NewSlot(SCObject(k), SCObject(k * 2)));
    EXPECT_EQ(table->NodeCount(), 4);
    EXPECT_TRUE(table->NewSlot(SCObject(int32_t(40)), SCObject(int32_t(80))));  // a new key, even across the rehash
    EXPECT_EQ(table->NodeCount(), 8);
    EXPECT_EQ(table->CountUsed(), 4);
    for (int32_t k : {10, 20, 30, 40}) {
        SCObject v;
        ASSERT_TRUE(table->Get(SCObject(k), v)) << k;
        EXPECT_EQ(v.Integer(), k * 2);
    }
    // NewSlot on a key that is present returns false and leaves the count alone.
    EXPECT_FALSE(table->NewSlot(SCObject(int32_t(10)), SCObject(int32_t(0))));
    EXPECT_EQ(table->CountUsed(), 4);
}

// A key belongs in its main node, the hash modulo the node count. An occupant that is there only
// because of an earlier collision gives way: it moves to the cursor node and its chain is relinked
// to follow it.
TEST_F(TableTest, CollidingKeysMoveAnOccupantOutOfAForeignMainNode) {
    SCObject t(SCTable::Create(ss, 0));
    SCTable* table = t.Table();
    table->NewSlot(SCObject(int32_t(1)), SCObject(int32_t(1)));
    table->NewSlot(SCObject(int32_t(5)), SCObject(int32_t(5)));  // collides with 1: goes to the cursor node 3
    EXPECT_EQ(IntKeys(table), (std::vector<int32_t>{1, 5}));
    table->NewSlot(SCObject(int32_t(3)), SCObject(int32_t(3)));  // 3's main node holds 5, which moves down to 2
    EXPECT_EQ(IntKeys(table), (std::vector<int32_t>{1, 5, 3}));
    table->NewSlot(SCObject(int32_t(2)), SCObject(int32_t(2)));  // 5 moves again, to 0; no free node is left
    EXPECT_EQ(table->NodeCount(), 8);
    // With 8 nodes, 1, 2, 3 and 5 each sit in their own main node, so the order is plain again.
    EXPECT_EQ(IntKeys(table), (std::vector<int32_t>{1, 2, 3, 5}));
    for (int32_t k : {1, 2, 3, 5}) {
        SCObject v;
        ASSERT_TRUE(table->Get(SCObject(k), v));
        EXPECT_EQ(v.Integer(), k);
    }
}

// Keys match on type and value without conversion, so 1, 1.0 and true are three separate keys.
// Tables as keys match by identity, so two empty ones stay apart.
TEST_F(TableTest, KeysCompareRaw) {
    SCObject t(SCTable::Create(ss, 0));
    SCTable* table = t.Table();
    EXPECT_TRUE(table->NewSlot(SCObject(int32_t(1)), Str("int")));
    EXPECT_TRUE(table->NewSlot(SCObject(1.0f), Str("float")));
    EXPECT_TRUE(table->NewSlot(SCObject(true), Str("bool")));
    EXPECT_TRUE(table->NewSlot(SCObject(1.5f), Str("1.5")));
    EXPECT_TRUE(table->NewSlot(SCObject(1.7f), Str("1.7")));
    // Both floats hash as their whole part, 1. They share a chain and are told apart by comparing
    // the full value.
    EXPECT_EQ(SCTable::HashKey(SCObject(1.5f)), SCTable::HashKey(SCObject(1.7f)));
    SCObject other1(SCTable::Create(ss, 0)), other2(SCTable::Create(ss, 0));
    EXPECT_TRUE(table->NewSlot(other1, Str("t1")));
    EXPECT_TRUE(table->NewSlot(other2, Str("t2")));
    EXPECT_EQ(table->CountUsed(), 7);
    struct Case {
        SCObject key;
        const char* expected;
    } cases[] = {{SCObject(int32_t(1)), "int"},
                 {SCObject(1.0f), "float"},
                 {SCObject(true), "bool"},
                 {SCObject(1.5f), "1.5"},
                 {SCObject(1.7f), "1.7"},
                 {other1, "t1"},
                 {other2, "t2"}};
    for (const Case& c : cases) {
        SCObject v;
        ASSERT_TRUE(table->Get(c.key, v)) << c.expected;
        EXPECT_STREQ(v.String()->Text(), c.expected);
    }
    SCObject v;
    // Null marks a free node and so cannot be a key: Get and Set report false and Remove does
    // nothing.
    EXPECT_FALSE(table->Get(SCObject(), v));
    EXPECT_FALSE(table->Get(SCObject(false), v));
    EXPECT_FALSE(table->Set(SCObject(), SCObject(int32_t(1))));
    table->Remove(SCObject());
    EXPECT_EQ(table->CountUsed(), 7);
}

TEST_F(TableTest, SetReplacesOnlyExistingKeysAndNeverRehashes) {
    SCObject t(SCTable::Create(ss, 0));
    SCTable* table = t.Table();
    // A false result from Set means that nothing was stored; adding a key takes NewSlot.
    EXPECT_FALSE(table->Set(Str("a"), SCObject(int32_t(1))));
    EXPECT_EQ(table->CountUsed(), 0);
    table->NewSlot(Str("a"), SCObject(int32_t(1)));
    EXPECT_TRUE(table->Set(Str("a"), SCObject(int32_t(2))));
    SCObject v;
    table->Get(Str("a"), v);
    EXPECT_EQ(v.Integer(), 2);
}

// Each removal rechecks the fill. At three quarters or more the table doubles, even though a key
// has just left, and at a quarter or less it halves, down to the floor of 4.
TEST_F(TableTest, RemovalRehashesAndShrinksButNeverBelowFourNodes) {
    SCObject t(SCTable::Create(ss, 8));
    SCTable* table = t.Table();
    for (int32_t k = 0; k < 7; ++k) table->NewSlot(SCObject(k), SCObject(k));
    EXPECT_EQ(table->NodeCount(), 8);
    EXPECT_EQ(table->CountUsed(), 7);
    table->Remove(SCObject(int32_t(3)));  // 6 of 8 still used: grows
    EXPECT_EQ(table->NodeCount(), 16);
    // Going from 6 keys to 3 crosses the quarter mark of 16 nodes once. Three keys in 8 nodes are
    // above a quarter, so the size then holds.
    for (int32_t k : {0, 1, 2}) table->Remove(SCObject(k));
    EXPECT_EQ(table->NodeCount(), 8);  // 3 of 16
    table->Remove(SCObject(int32_t(4)));
    EXPECT_EQ(table->NodeCount(), 4);  // 2 of 8
    table->Remove(SCObject(int32_t(5)));
    table->Remove(SCObject(int32_t(6)));
    EXPECT_EQ(table->NodeCount(), 4);
    EXPECT_EQ(table->CountUsed(), 0);
    // Removing an absent key must not lower the count, which is already 0.
    table->Remove(SCObject(int32_t(99)));
    EXPECT_EQ(table->CountUsed(), 0);
}

// A walk position is a node index, not a key. Removing a key can rehash the table and move others
// behind the position, so a walk that removes keys may skip some.
TEST_F(TableTest, RemovingDuringIterationReordersTheRemainingKeys) {
    SCObject t(SCTable::Create(ss, 8));
    SCTable* table = t.Table();
    for (int32_t k : {4, 1, 6}) table->NewSlot(SCObject(k), SCObject(k));
    EXPECT_EQ(IntKeys(table), (std::vector<int32_t>{1, 4, 6}));
    SCObject pos, key, val;
    int32_t next = table->Next(false, pos, key, val);
    EXPECT_EQ(key.Integer(), 1);
    table->Remove(SCObject(int32_t(6)));  // 2 of 8 left: the table halves and 4 lands in node 0
    EXPECT_EQ(table->NodeCount(), 4);
    EXPECT_EQ(IntKeys(table), (std::vector<int32_t>{4, 1}));
    // The position is 2, the node after key 1. Key 4 moved from node 4 to node 0, so nodes 2 and 3
    // are empty and the walk ends without visiting it.
    pos = next;
    EXPECT_EQ(table->Next(false, pos, key, val), -1);  // the walk goes on past the moved key
}

// The cursor only moves down between rehashes, so a node freed above it is not reused by later
// collisions.
TEST_F(TableTest, FreedNodesAboveTheCursorWaitForTheNextRehash) {
    SCObject t(SCTable::Create(ss, 16));
    SCTable* table = t.Table();
    for (int32_t k : {1, 17, 33}) table->NewSlot(SCObject(k), SCObject(k));  // one chain from node 1
    // Keys 17 and 33 also have main node 1, so they went to nodes 15 and 14, and the cursor
    // stepped down to 13.
    SCTable::Node* cursor = table->m_pFirstFree;
    EXPECT_EQ(cursor, &table->m_pNodes[13]);
    // These four find their main nodes free, so the cursor stays at 13.
    for (int32_t k : {2, 3, 4, 5}) table->NewSlot(SCObject(k), SCObject(k));
    table->Remove(SCObject(int32_t(17)));  // 6 of 16: no rehash; node 15 is free but above the cursor
    EXPECT_EQ(table->NodeCount(), 16);
    // 49 collides in node 1 as well and takes node 13 rather than the freed 15, which is why it
    // comes before 33 in the order below.
    table->NewSlot(SCObject(int32_t(49)), SCObject(int32_t(49)));
    EXPECT_EQ(table->m_pFirstFree, &table->m_pNodes[12]);
    EXPECT_EQ(IntKeys(table), (std::vector<int32_t>{1, 2, 3, 4, 5, 49, 33}));
}

// A weak reference is stored as it is, but Get and Next(false) hand out its target. Next(true)
// shows the stored reference.
TEST_F(TableTest, WeakReferenceValuesReadAsTheirTarget) {
    SCObject t(SCTable::Create(ss, 0));
    SCObject target(SCArray::Create(ss, 0));
    SCObject weak(target.Array()->GetWeakRef(target.m_Type));
    t.Table()->NewSlot(Str("w"), weak);
    SCObject v;
    ASSERT_TRUE(t.Table()->Get(Str("w"), v));
    EXPECT_TRUE(v.RawEquals(target));
    SCObject pos, key, val;
    t.Table()->Next(true, pos, key, val);
    EXPECT_TRUE(val.RawEquals(weak));
    t.Table()->Next(false, pos, key, val);
    EXPECT_TRUE(val.RawEquals(target));
    // These two hold strong references to the target, so they must be cleared as well before it
    // can die.
    v.Null();
    val.Null();
    target.Null();
    ASSERT_TRUE(t.Table()->Get(Str("w"), v));
    // The slot outlives its target: Get still finds the key, and the value reads as null.
    EXPECT_TRUE(v.IsNull());
}

// Both copies keep the source's node count or key order and point to the same delegate. Clone
// shares the nested values, while DeepClone copies tables and arrays all the way down.
TEST_F(TableTest, CloneSharesDelegateAndDeepCloneCopiesNestedContainers) {
    SCObject vm(SCVM::Create(ss));
    SCObject src(SCTable::Create(ss, 0)), delegate(SCTable::Create(ss, 0)), nested(SCTable::Create(ss, 0));
    SCObject arr(SCArray::Create(ss, 0)), weakTarget(SCTable::Create(ss, 0));
    SCObject weak(weakTarget.Table()->GetWeakRef(weakTarget.m_Type));
    src.Table()->SetDelegate(delegate.Table());
    nested.Table()->NewSlot(Str("n"), SCObject(int32_t(1)));
    arr.Array()->Append(nested);
    src.Table()->NewSlot(Str("t"), nested);
    src.Table()->NewSlot(Str("a"), arr);
    src.Table()->NewSlot(Str("w"), weak);
    src.Table()->NewSlot(Str("i"), SCObject(int32_t(5)));

    SCObject shallow(src.Table()->Clone());
    EXPECT_EQ(shallow.Table()->m_pDelegate, delegate.Table());
    EXPECT_EQ(shallow.Table()->NodeCount(), src.Table()->NodeCount());
    EXPECT_EQ(StrKeys(shallow.Table()), StrKeys(src.Table()));
    SCObject v;
    shallow.Table()->Get(Str("t"), v);
    EXPECT_TRUE(v.RawEquals(nested));

    SCObject deep(src.Table()->DeepClone(vm.Thread()));
    EXPECT_EQ(deep.Table()->m_pDelegate, delegate.Table());
    EXPECT_EQ(StrKeys(deep.Table()), StrKeys(src.Table()));
    deep.Table()->Get(Str("t"), v);
    ASSERT_TRUE(v.IsTable());
    EXPECT_NE(v.Table(), nested.Table());
    SCObject n;
    ASSERT_TRUE(v.Table()->Get(Str("n"), n));
    EXPECT_EQ(n.Integer(), 1);
    deep.Table()->Get(Str("a"), v);
    ASSERT_EQ(v.m_Type, uint32_t(SCTYPE_ARRAY));
    EXPECT_NE(v.Array(), arr.Array());
    // The table inside the array has to be a copy too, not just the array around it.
    EXPECT_NE(v.Array()->m_Values[0].Table(), nested.Table());
    SCObject pos, key, val;
    // Next(true) is needed here because Get would return the target and hide whether the reference
    // itself was kept.
    for (int32_t next; (next = deep.Table()->Next(true, pos, key, val)) != -1; pos = next) {
        if (key.String() == Str("w").String()) {
            EXPECT_TRUE(val.RawEquals(weak));  // the same weak reference
        }
    }
}

// ClearNodes releases keys and values but leaves the used count and the node layout alone. Whoever
// wants to use the table again resets m_nUsed and then forces a rehash, which builds fresh nodes.
TEST_F(TableTest, ClearNodesEmptiesKeysAndValuesAndRehashRebuilds) {
    SCObject t(SCTable::Create(ss, 0));
    SCObject inner(SCTable::Create(ss, 0));
    t.Table()->NewSlot(Str("k"), inner);
    DeathProbe probe(inner);
    inner.Null();
    t.Table()->ClearNodes();
    EXPECT_FALSE(probe.Alive());
    EXPECT_EQ(t.Table()->CountUsed(), 1);
    t.Table()->m_nUsed = 0;
    t.Table()->Rehash(true);
    EXPECT_EQ(t.Table()->NodeCount(), 4);
    EXPECT_TRUE(Keys(t.Table()).empty());
    EXPECT_TRUE(t.Table()->NewSlot(Str("k"), SCObject(int32_t(1))));
}

// The table owns a reference to its delegate, so the delegate survives the caller letting go and
// dies with the table.
TEST_F(TableTest, DestructionReleasesTheDelegate) {
    SCObject t(SCTable::Create(ss, 0)), d(SCTable::Create(ss, 0));
    t.Table()->SetDelegate(d.Table());
    DeathProbe probe(d);
    d.Null();
    EXPECT_TRUE(probe.Alive());
    t.Null();
    EXPECT_FALSE(probe.Alive());
}

// A std::map receives the same edits and serves as the reference. The fixed seed makes every run
// repeat the same steps.
TEST_F(TableTest, RandomEditsKeepEveryKeyReachableExactlyOnce) {
    // Small key ranges force long chains, relocations, forced rehashes and shrinking.
    std::mt19937 rng(12345);
    SCObject t(SCTable::Create(ss, 0));
    SCTable* table = t.Table();
    std::map<int32_t, int32_t> model;
    for (int step = 0; step < 4000; ++step) {
        // Multiples of 16 all share node 0 while the table has 16 nodes or fewer, which builds
        // long chains. The small range makes repeated keys and successful removals frequent.
        int32_t key = int32_t(rng() % 64) * ((rng() % 2) ? 1 : 16);
        if (rng() % 3) {
            bool added = table->NewSlot(SCObject(key), SCObject(step));
            // This must run before the model is updated, since afterwards the key would always be
            // present.
            EXPECT_EQ(added, model.count(key) == 0) << step;
            model[key] = step;
        } else {
            table->Remove(SCObject(key));
            model.erase(key);
        }
        ASSERT_EQ(table->CountUsed(), int32_t(model.size())) << step;
        // The full walk is costly, so it runs on every 97th step, while the count is checked on
        // each one.
        if (step % 97 == 0) {
            std::map<int32_t, int32_t> seen;
            SCObject pos, k, v;
            for (int32_t next; (next = table->Next(false, pos, k, v)) != -1; pos = next) {
                // A key met twice would simply overwrite its entry in seen, and the map comparison
                // could miss it, so duplicates are caught here.
                EXPECT_EQ(seen.count(k.Integer()), 0u);
                seen[k.Integer()] = v.Integer();
            }
            EXPECT_EQ(seen, model) << step;
        }
    }
    for (const auto& [key, value] : model) {
        SCObject v;
        ASSERT_TRUE(table->Get(SCObject(key), v)) << key;
        EXPECT_EQ(v.Integer(), value);
    }
    // Guards the begin() below, which must not be dereferenced on an empty map.
    ASSERT_FALSE(model.empty());
    EXPECT_FALSE(table->NewSlot(SCObject(model.begin()->first), SCObject(int32_t(0))));
}

}  // namespace
