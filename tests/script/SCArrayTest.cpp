// Arrays: growth and shrink rules, insertion, removal, extension and weak-reference reads.
#include <vector>

#include "ScriptTestState.h"
#include "script/vm/SCArray.h"
#include "script/vm/SCTable.h"

namespace {

// Works on SCArray directly, without running a script. The SCObject wrapped around a new array
// holds the count that keeps it alive, and the bare SCArray* taken from it is a borrowed pointer
// that must not outlive that count.
class ArrayTest : public ScriptStateTest {
protected:
    // Reads the cells straight from m_Values rather than through Get, so a weak reference would
    // not be replaced by its target here. Meant for arrays that hold integers and nothing else.
    std::vector<int32_t> Ints(SCArray* a) {
        std::vector<int32_t> out;
        for (uint32_t i = 0; i < a->Size(); ++i) out.push_back(a->m_Values[i].Integer());
        return out;
    }
};

// The two growth rules side by side: Append leaves spare room, while Resize past the capacity
// takes just what was asked for.
TEST_F(ArrayTest, AppendDoublesFromFourAndResizeGrowsExactly) {
    SCObject o(SCArray::Create(ss, 0));
    SCArray* a = o.Array();
    EXPECT_EQ(a->Capacity(), 0u);
    std::vector<uint32_t> capacities;
    for (int32_t i = 0; i < 9; ++i) {
        a->Append(SCObject(i));
        capacities.push_back(a->Capacity());
    }
    // The first append takes four cells. The fifth and the ninth find the array full and double
    // it, 4 to 8 and 8 to 16.
    EXPECT_EQ(capacities, (std::vector<uint32_t>{4, 4, 4, 4, 8, 8, 8, 8, 16}));

    SCObject r(SCArray::Create(ss, 0));
    r.Array()->Resize(10);
    EXPECT_EQ(r.Array()->Capacity(), 10u);
    EXPECT_TRUE(r.Array()->m_Values[9].IsNull());
    // The array holds 10 of 10 cells, so this append doubles the exact capacity to 20 rather than
    // adding one cell.
    r.Array()->Append(SCObject(int32_t(1)));
    EXPECT_EQ(r.Array()->Capacity(), 20u);
    // Size goes from 11 to 12 inside the 20 cells, so nothing is reallocated and the fill value
    // lands in cell 11 alone.
    r.Array()->Resize(12, SCObject(int32_t(7)));
    EXPECT_EQ(r.Array()->Size(), 12u);
    EXPECT_EQ(r.Array()->Capacity(), 20u);
    EXPECT_EQ(r.Array()->m_Values[11].Integer(), 7);
    r.Array()->Resize(2);  // no shrink check of its own
    EXPECT_EQ(r.Array()->Capacity(), 20u);

    SCObject n(SCArray::Create(ss, 3));
    // The count given to Create is a size and not just a reserve: the array starts with three
    // elements.
    EXPECT_EQ(n.Array()->Size(), 3u);
    EXPECT_EQ(n.Array()->Capacity(), 3u);
}

TEST_F(ArrayTest, PopShrinksWhenAQuarterOrLessIsUsedByMoreThanFour) {
    SCObject o(SCArray::Create(ss, 0));
    SCArray* a = o.Array();
    for (int32_t i = 0; i < 17; ++i) a->Append(SCObject(i));
    // Seventeen appends pass through 4, 8 and 16 cells. The last one finds 16 full and doubles to
    // 32.
    EXPECT_EQ(a->Capacity(), 32u);
    while (a->Size() > 9) a->Pop();
    // Nine is still above 32 / 4 = 8, so this is the last size that keeps the large storage.
    EXPECT_EQ(a->Capacity(), 32u);
    a->Pop();  // size 8 <= 32 / 4
    EXPECT_EQ(a->Capacity(), 8u);
    // The shrink to 8 cells leaves the array exactly full, and the surviving values must come
    // through it unchanged.
    EXPECT_EQ(Ints(a), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    while (a->Size() > 0) a->Pop();  // 4 or fewer never shrink
    // At size 2 the quarter rule is met again, since 2 <= 8 / 4, so it is the more-than-four
    // condition that keeps these cells.
    EXPECT_EQ(a->Capacity(), 8u);
}

TEST_F(ArrayTest, InsertAndRemove) {
    SCObject o(SCArray::Create(ss, 0));
    SCArray* a = o.Array();
    for (int32_t i : {1, 2, 3, 4}) a->Append(SCObject(i));
    EXPECT_EQ(a->Capacity(), 4u);
    EXPECT_TRUE(a->Insert(0, SCObject(int32_t(0))));
    EXPECT_EQ(a->Capacity(), 5u);                     // a full array gains exactly one cell
    EXPECT_TRUE(a->Insert(5, SCObject(int32_t(5))));  // at size: appends
    // Six values are stored by now, so 6 would still append, but 7 would leave a hole and is
    // refused. A negative index is refused as well.
    EXPECT_FALSE(a->Insert(7, SCObject(int32_t(9))));
    EXPECT_FALSE(a->Insert(-1, SCObject(int32_t(9))));
    EXPECT_TRUE(a->Insert(2, SCObject(int32_t(42))));
    EXPECT_EQ(Ints(a), (std::vector<int32_t>{0, 1, 42, 2, 3, 4, 5}));
    // The higher index goes first. Removing index 0 before it would move 42 down to index 1, and
    // this call would then take out the 2.
    a->Remove(2);
    a->Remove(0);
    EXPECT_EQ(Ints(a), (std::vector<int32_t>{1, 2, 3, 4, 5}));

    SCObject big(SCArray::Create(ss, 0));
    for (int32_t i = 0; i < 24; ++i) big.Array()->Append(SCObject(i));
    EXPECT_EQ(big.Array()->Capacity(), 32u);
    while (big.Array()->Size() > 8) big.Array()->Remove(0);
    // Remove follows the same shrink rule as Pop: at eight elements 8 <= 32 / 4, and the storage
    // drops to eight cells.
    EXPECT_EQ(big.Array()->Capacity(), 8u);
    // Sixteen of the 24 values were taken from the front, so 16 is the first one left.
    EXPECT_EQ(big.Array()->m_Values[0].Integer(), 16);
}

TEST_F(ArrayTest, GetSetExtendAndReverse) {
    SCObject o(SCArray::Create(ss, 0));
    SCArray* a = o.Array();
    for (int32_t i : {1, 2, 3}) a->Append(SCObject(i));
    SCObject v;
    EXPECT_TRUE(a->Get(2, v));
    EXPECT_EQ(v.Integer(), 3);
    // Valid indexes run from 0 to size - 1. Get and Set report anything outside by returning
    // false, and Set does not grow the array.
    EXPECT_FALSE(a->Get(3, v));
    EXPECT_FALSE(a->Get(-1, v));
    EXPECT_TRUE(a->Set(0, SCObject(int32_t(10))));
    EXPECT_FALSE(a->Set(3, SCObject(int32_t(10))));
    // If the size were read again on every step, an array extended by itself would never reach its
    // end.
    a->Extend(a);  // reads its own size once
    EXPECT_EQ(Ints(a), (std::vector<int32_t>{10, 2, 3, 10, 2, 3}));
    a->Reverse();
    EXPECT_EQ(Ints(a), (std::vector<int32_t>{3, 2, 10, 3, 2, 10}));

    SCObject c(a->Clone());
    EXPECT_EQ(Ints(c.Array()), Ints(a));
    // The clone has cells of its own, so writing to it must leave the first cell of the source at
    // 3.
    c.Array()->Set(0, SCObject(int32_t(0)));
    EXPECT_EQ(a->m_Values[0].Integer(), 3);
}

TEST_F(ArrayTest, ExtendGrowsTheStorageAsAppendsWould) {
    SCObject o(SCArray::Create(ss, 0));
    SCArray* a = o.Array();
    for (int32_t i : {1, 2, 3}) a->Append(SCObject(i));
    a->Extend(a);
    EXPECT_EQ(a->Capacity(), 8u);  // 4, then doubled at the fifth value

    // The capacity decides when pops shrink the array: 20 doubled to 40 shrinks at 10, 21 would not.
    SCObject r(SCArray::Create(ss, 0));
    r.Array()->Resize(20);
    SCObject one(SCArray::Create(ss, 1));
    // The array is full at 20 of 20, so the one added value doubles it. An extension that reserved
    // exactly would stop at 21.
    r.Array()->Extend(one.Array());
    EXPECT_EQ(r.Array()->Capacity(), 40u);
    while (r.Array()->Size() > 10) r.Array()->Pop();
    // Ten is a quarter of 40 and more than four, which triggers the shrink. With 21 cells the
    // limit would be 21 / 4 = 5 and the storage would stay.
    EXPECT_EQ(r.Array()->Capacity(), 10u);
}

TEST_F(ArrayTest, WeakReferenceElementsReadAsTheirTarget) {
    SCObject o(SCArray::Create(ss, 0));
    SCObject target(SCTable::Create(ss, 0));
    o.Array()->Append(SCObject(target.Table()->GetWeakRef(target.m_Type)));
    SCObject v;
    ASSERT_TRUE(o.Array()->Get(0, v));
    // Get hands out the table and not the weak reference stored in the cell.
    EXPECT_TRUE(v.RawEquals(target));
    // The value read above is itself a strong reference to the table, so it has to go along with
    // target before the table can die.
    v.Null();
    target.Null();
    // The element still exists after its target has died, so Get succeeds and yields null. False
    // is kept for a bad index.
    ASSERT_TRUE(o.Array()->Get(0, v));
    EXPECT_TRUE(v.IsNull());
}

TEST_F(ArrayTest, ReleasingAnElementThatReachesBackIntoTheArrayIsSafe) {
    // The popped table holds the array's only count: popping frees the table and then the array.
    SCObject a(SCArray::Create(ss, 0));
    SCObject t(SCTable::Create(ss, 0));
    t.Table()->NewSlot(Str("owner"), a);
    a.Array()->Append(t);
    // The probes watch the two objects without keeping them alive; a count held here would make
    // the last two expectations fail.
    DeathProbe arrayProbe(a), tableProbe(t);
    // Once the SCObjects are cleared no counted handle leads to the array, so the pop needs this
    // bare pointer. It dangles after Pop and must not be used again.
    SCArray* raw = a.Array();
    t.Null();
    SCObject keep(a);
    a.Null();
    keep.Null();  // the cycle keeps both
    ASSERT_TRUE(arrayProbe.Alive());
    // Releasing the table drops its "owner" slot, which frees the array while its own Pop is still
    // running. Pop must therefore not touch the array's members after it lets go of the element.
    raw->Pop();
    EXPECT_FALSE(tableProbe.Alive());
    EXPECT_FALSE(arrayProbe.Alive());
}

}  // namespace
