// Shared state: interning and the string hash, metamethod names, type masks, the scratch pad, start and teardown.
#include <cstring>
#include <string>
#include <vector>

#include "ScriptTestState.h"
#include "script/vm/SCClosure.h"
#include "script/vm/SCTable.h"
#include "script/vm/SCVM.h"

namespace {

using SharedStateTest = ScriptStateTest;

// Pins exact hash values, so a changed formula shows up here. The length seeds the hash, and each
// character is mixed in as h ^= (h << 5) + (h >> 2) + c. For "a" that is 1 ^ (32 + 0 + 97) = 1 ^
// 129 = 128. Empty text keeps its seed of 0.
TEST(StringHash, ReferenceValues) {
    struct Case {
        std::string text;
        uint32_t hash;
    } cases[] = {
        {"a", 128},
        {"b", 131},
        {"c", 130},
        {"d", 133},
        {"", 0},
        // A byte above 0x7F is a negative character: 1 ^ ((1 << 5) + 0 + 0xFFE9).
        {"\xE9", 1u ^ (32u + 0xFFE9u)},
    };
    for (const Case& c : cases) EXPECT_EQ(HashString(c.text.data(), int32_t(c.text.size())), c.hash) << c.text;
}

// The step is (length >> 5) | 1. At 64 characters it is 3, and counting the length down by 3 gives
// 21 rounds over indices 0 to 20. At 63 it is 1, so the whole text counts.
TEST(StringHash, LongStringsHashOnlyAPrefix) {
    // 64 bytes: step 3, so only the first 21 characters count.
    std::string a(64, 'x'), b(64, 'x');
    // Index 21 is the first character the hash skips, and the last character is skipped as well,
    // so two differences leave the hash equal.
    b[21] = 'y';
    b[63] = 'z';
    EXPECT_EQ(HashString(a.data(), 64), HashString(b.data(), 64));
    std::string c(64, 'x');
    // Index 20 is the last character still read, which fixes the boundary from the other side.
    c[20] = 'y';
    EXPECT_NE(HashString(a.data(), 64), HashString(c.data(), 64));
    // 63 bytes still hash every character.
    std::string d(63, 'x'), e(63, 'x');
    e[62] = 'y';
    EXPECT_NE(HashString(d.data(), 63), HashString(e.data(), 63));
}

// Equal text must yield the same object, because string keys and metamethod names are matched by
// comparing pointers. Length and bytes decide equality, not a terminating zero.
TEST_F(SharedStateTest, InterningGivesOneObjectPerText) {
    SCObject a = Str("hello"), b = Str("hello"), c = Str("hellox", 5);
    EXPECT_EQ(a.String(), b.String());
    EXPECT_EQ(a.String(), c.String());
    EXPECT_EQ(a.String()->Length(), 5);
    EXPECT_EQ(std::strcmp(a.String()->Text(), "hello"), 0);

    // A zero byte inside an explicit length is kept and makes a different string from the prefix.
    SCObject z = Str("ab\0cd", 5), prefix = Str("ab");
    EXPECT_NE(z.String(), prefix.String());
    EXPECT_EQ(z.String()->Length(), 5);
    // Six bytes are compared for a string of length 5, so the terminator after the text is checked
    // too.
    EXPECT_EQ(std::memcmp(z.String()->Text(), "ab\0cd\0", 6), 0);

    // Long strings that hash alike are still told apart.
    std::string l1(64, 'q'), l2(64, 'q');
    // Index 40 lies past the 21 hashed characters, so both strings share a hash and the intern
    // table has to compare their full text.
    l2[40] = 'r';
    SCObject s1 = Str(l1.c_str()), s2 = Str(l2.c_str());
    EXPECT_EQ(s1.String()->Hash(), s2.String()->Hash());
    EXPECT_NE(s1.String(), s2.String());
    EXPECT_EQ(s1.String(), Str(l1.c_str()).String());
}

// Init() is not called here, because it would intern names of its own and spoil the exact counts
// of strings and buckets.
TEST(StringTable, GrowsAtTheFifthStringAndNeverShrinks) {
    SCSharedState* ss = new SCSharedState();
    // A bare table, to count from an empty intern table.
    ss->m_pStringTable = new (ScriptMemAlloc(sizeof(SCStringTable))) SCStringTable(ss);
    SCStringTable* table = ss->m_pStringTable;
    {
        // The objects in this vector keep the strings interned. Leaving the block releases them
        // while the state still exists, which is what brings the count back to 0 below.
        std::vector<SCObject> held;
        for (const char* t : {"a", "b", "c", "d"}) held.emplace_back(SCString::Create(ss, t));
        EXPECT_EQ(table->BucketCount(), 4u);
        EXPECT_EQ(table->StringCount(), 4u);
        held.emplace_back(SCString::Create(ss, "e"));
        EXPECT_EQ(table->BucketCount(), 8u);
        // Every string is still found after the move to the new buckets.
        for (const char* t : {"a", "b", "c", "d", "e"}) {
            SCObject again(SCString::Create(ss, t));
            bool found = false;
            // Create must hand back one of the objects already held. A string lost in the move to
            // 8 buckets would come back as a new object and match none of them.
            for (const SCObject& h : held) found |= h.String() == again.String();
            EXPECT_TRUE(found) << t;
        }
        EXPECT_EQ(table->StringCount(), 5u);
    }
    EXPECT_EQ(table->StringCount(), 0u);
    // Releasing strings lowers the count but keeps the buckets, so the table stays at 8 even when
    // empty.
    EXPECT_EQ(table->BucketCount(), 8u);
    delete ss;
}

// The position in this list is the metamethod number, so reordering or inserting a name shifts the
// numbers after it. The test checks three views against each other: the static name, the interned
// name array and the reverse lookup.
TEST_F(SharedStateTest, MetamethodNumbersAndNames) {
    const char* names[] = {"_add",     "_sub",     "_mul",      "_div",       "_unm",       "_modulo",
                           "_set",     "_get",     "_typeof",   "_nexti",     "_cmp",       "_call",
                           "_newslot", "_delslot", "_tostring", "_newmember", "_inherited", "_in"};
    ASSERT_EQ(ss->m_MetaMethodNames.Size(), 18u);
    for (int32_t i = 0; i < 18; ++i) {
        EXPECT_STREQ(SCMetaMethodName(i), names[i]);
        EXPECT_EQ(ss->m_MetaMethodNames[uint32_t(i)].String(), Str(names[i]).String());
        EXPECT_EQ(ss->GetMetaMethodIdxByName(Str(names[i])), i);
    }
    EXPECT_EQ(ss->GetMetaMethodIdxByName(Str("_in")), 17);
    EXPECT_EQ(ss->GetMetaMethodIdxByName(Str("_newslot")), 12);
    // A lookup that finds nothing gives -1, and so does a key that is not a string. The leading
    // underscore is part of the name.
    EXPECT_EQ(ss->GetMetaMethodIdxByName(Str("add")), -1);
    EXPECT_EQ(ss->GetMetaMethodIdxByName(SCObject(int32_t(3))), -1);
    EXPECT_EQ(ss->GetMetaMethodIdxByName(SCObject()), -1);
}

// Checks the state right after Init: names and tables exist, while the handlers, the debug flag
// and the scratch pad are still unset. The type names are compared by position, so their order
// matters as well.
TEST_F(SharedStateTest, InitFillsTheStateInOrder) {
    const char* typeNames[] = {"null",      "table",   "array", "closure",     "string",
                               "userdata",  "integer", "float", "userpointer", "function",
                               "generator", "thread",  "class", "instance",    "bool"};
    ASSERT_EQ(ss->m_SystemStrings.Size(), 15u);
    for (uint32_t i = 0; i < 15; ++i) EXPECT_STREQ(ss->m_SystemStrings[i].String()->Text(), typeNames[i]);
    EXPECT_EQ(ss->m_Types.Size(), 0u);
    EXPECT_EQ(ss->m_ConstructorName.String(), Str("constructor").String());
    EXPECT_TRUE(ss->m_Registry.IsTable());
    EXPECT_TRUE(ss->m_ConstsTable.IsTable());
    // Node counts round up to a power of two, so 17 becomes 32. That leaves room for all 18 names
    // without a rehash.
    EXPECT_EQ(ss->m_MetaMethodsMap.Table()->NodeCount(), 32);  // requested for 17 entries
    EXPECT_EQ(ss->m_MetaMethodsMap.Table()->CountUsed(), 18);
    for (const SCObject* d : {&ss->m_TableDefaultDelegate, &ss->m_ArrayDefaultDelegate, &ss->m_StringDefaultDelegate,
                              &ss->m_NumberDefaultDelegate, &ss->m_GeneratorDefaultDelegate,
                              &ss->m_ClosureDefaultDelegate, &ss->m_ThreadDefaultDelegate, &ss->m_ClassDefaultDelegate,
                              &ss->m_InstanceDefaultDelegate, &ss->m_WeakRefDefaultDelegate})
        EXPECT_TRUE(d->IsTable());
    EXPECT_EQ(ss->m_pCompilerErrorHandler, nullptr);
    EXPECT_EQ(ss->m_pPrintFunc, nullptr);
    EXPECT_FALSE(ss->m_bDebugInfo);
    EXPECT_EQ(ss->m_pScratchPad, nullptr);
}

// Every local reference is dropped before the state is deleted, so a probe that still reports a
// live object means teardown itself left a reference behind.
TEST(SharedStateTeardown, EmptiesItsTablesAndFinalizesTheRootThread) {
    SCSharedState* ss = new SCSharedState();
    ss->Init();
    SCObject vm(SCVM::Create(ss));
    vm.Thread()->m_RootTable = SCTable::Create(ss, 0);
    vm.Thread()->m_Stack.Resize(4);
    SCObject onStack(SCTable::Create(ss, 0));
    // A value in the middle of the stack shows that finalizing the thread clears its stack slots
    // as well as its root table.
    vm.Thread()->m_Stack[2] = onStack;
    ss->m_RootVM = vm;
    // The registry is emptied before it is dropped, which breaks a cycle through it.
    SCObject key(SCString::Create(ss, "self"));
    // The registry now holds a reference to itself. Dropping the state's own reference would leave
    // the count at 1, so the table must be emptied first.
    ss->m_Registry.Table()->NewSlot(key, ss->m_Registry);
    DeathProbe registry(ss->m_Registry), consts(ss->m_ConstsTable), map(ss->m_MetaMethodsMap),
        root(vm.Thread()->m_RootTable), thread(vm), stackValue(onStack), delegate(ss->m_TableDefaultDelegate);
    // These locals have to go before the state does. They would otherwise keep their objects
    // alive, and the string would outlive the table it is interned in.
    key.Null();
    vm.Null();
    onStack.Null();
    delete ss;
    EXPECT_FALSE(registry.Alive());
    EXPECT_FALSE(consts.Alive());
    EXPECT_FALSE(map.Alive());
    EXPECT_FALSE(root.Alive());
    EXPECT_FALSE(thread.Alive());
    EXPECT_FALSE(stackValue.Alive());
    EXPECT_FALSE(delegate.Alive());
}

// Each type letter yields one mask, '|' merges the next letter into the same mask, and spaces are
// skipped. For "n|b" that is 0x6 | 0x8 = 0xE, while ".n" gives two entries, with -1 accepting any
// type. A trailing '|', an unknown or uppercase letter, a tab or a comma makes the whole text
// fail.
TEST(TypeMask, Compilation) {
    struct Case {
        const char* text;
        bool ok;
        std::vector<int32_t> masks;
    } cases[] = {
        {"", true, {}},
        {".", true, {-1}},
        {" . ", true, {-1}},
        {".n", true, {-1, 0x6}},
        {"n|b", true, {0xE}},
        {" s n  n", true, {0x10, 0x6, 0x6}},
        {"c x|y|t", true, {0x300, 0x8000 | 0x4000 | 0x20}},
        {"oifnbstaucgpvyxr",
         true,
         {0x1, 0x2, 0x4, 0x6, 0x8, 0x10, 0x20, 0x40, 0x80, 0x300, 0x400, 0x800, 0x1000, 0x4000, 0x8000, 0x10000}},
        {"t|", false, {}},
        {"tsn|", false, {}},
        {"w", false, {}},
        {"z", false, {}},
        {"T", false, {}},
        {"\t", false, {}},
        {"s,n", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SCVector<int32_t> res;
        ASSERT_EQ(CompileTypemask(c.text, res), c.ok);
        // For a rejected text only the return value is checked; what the vector holds then is left
        // open.
        if (!c.ok) continue;
        ASSERT_EQ(res.Size(), c.masks.size());
        for (uint32_t i = 0; i < res.Size(); ++i) EXPECT_EQ(res[i], c.masks[i]) << i;
    }
}

// CompileTypemask appends to the vector it is given and does not clear it. One mask followed by
// four makes 5, which no longer fits in 4 and doubles the capacity to 8.
TEST(TypeMask, VectorGrowsByDoublingFromFour) {
    SCVector<int32_t> res;
    ASSERT_TRUE(CompileTypemask("n", res));
    EXPECT_EQ(res.Capacity(), 4u);
    ASSERT_TRUE(CompileTypemask("nnnn", res));
    EXPECT_EQ(res.Size(), 5u);
    EXPECT_EQ(res.Capacity(), 8u);
}

// Fills the function column of the rows below. The test inspects the closures built from it and
// does not call them.
int32_t RowNative(HSCRIPTVM) { return 0; }

// Rows are read up to the one with a null name. Each becomes a native closure stored under its
// name, carrying its parameter count and compiled type mask; "t" compiles to 0x20.
TEST_F(SharedStateTest, DefaultDelegateRowsBecomeNamedCheckedClosures) {
    const SCRegFunction rows[] = {
        {"len", RowNative, 1, "t"}, {"any", RowNative, -2, nullptr}, {nullptr, nullptr, 0, nullptr}};
    SCObject table(CreateDefaultDelegate(ss, rows));
    ASSERT_TRUE(table.IsTable());
    EXPECT_EQ(table.Table()->CountUsed(), 2);
    SCObject len;
    ASSERT_TRUE(table.Table()->Get(Str("len"), len));
    ASSERT_EQ(len.m_Type, uint32_t(SCTYPE_NATIVECLOSURE));
    EXPECT_EQ(len.NativeClosure()->m_nParamsCheck, 1);
    EXPECT_EQ(len.NativeClosure()->m_Name.String(), Str("len").String());
    ASSERT_EQ(len.NativeClosure()->m_TypeCheck.Size(), 1u);
    EXPECT_EQ(len.NativeClosure()->m_TypeCheck[0], 0x20);
    SCObject any;
    ASSERT_TRUE(table.Table()->Get(Str("any"), any));
    // A null mask text means no type checks at all, so the list stays empty.
    EXPECT_EQ(any.NativeClosure()->m_TypeCheck.Size(), 0u);

    const SCRegFunction bad[] = {
        {"ok", RowNative, 1, "t"}, {"broken", RowNative, 1, "t|"}, {nullptr, nullptr, 0, nullptr}};
    // One bad mask rejects the whole set, even though the row before it is valid.
    EXPECT_EQ(CreateDefaultDelegate(ss, bad), nullptr);
}

// The pad grows to the request plus half of it, so 100 gives 150 and 76 gives 114. It halves when
// it is at least 32 times the request. The contents survive both, but the pad may move, so the
// pointer is taken again after each call.
TEST_F(SharedStateTest, ScratchPadGrowsByHalfAgainAndHalvesWhenFarTooLarge) {
    char* p = ss->GetScratchPad(100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ss->m_nScratchPadSize, 150);
    std::memcpy(p, "keep", 5);
    // A request of zero or less returns the current pad and does not count as a small one, so
    // nothing shrinks.
    p = ss->GetScratchPad(0);
    EXPECT_EQ(ss->m_nScratchPadSize, 150);
    p = ss->GetScratchPad(-3);
    EXPECT_EQ(ss->m_nScratchPadSize, 150);
    p = ss->GetScratchPad(4);  // 150 >= 4 * 32
    EXPECT_EQ(ss->m_nScratchPadSize, 75);
    EXPECT_STREQ(p, "keep");
    p = ss->GetScratchPad(3);  // 75 < 96: kept
    EXPECT_EQ(ss->m_nScratchPadSize, 75);
    // A request equal to the current size still fits; growth starts one byte later, at 76.
    p = ss->GetScratchPad(75);
    EXPECT_EQ(ss->m_nScratchPadSize, 75);
    p = ss->GetScratchPad(76);
    EXPECT_EQ(ss->m_nScratchPadSize, 114);
    EXPECT_STREQ(p, "keep");
}

}  // namespace
