// String and the intern table: identity, the empty String, hashing, bucket order, removal, threads, exit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/InternTable.h"
#include "core/String.h"

namespace {

// Exercises interning from both ends: through String, where equal texts must give the same
// container pointer, and through the buckets of the global table, where nodes appear and vanish
// with the containers. BufferOf builds the lookup key; it borrows the caller's characters and
// counts the terminator, so "ab" has length 3. The tests share one process-wide table, so they use
// distinctive texts and compare a bucket's count with its earlier value. The shutdown flag is
// global too, and the test that sets it in this process must clear it again.
CStringBuffer BufferOf(const char* text) { return {const_cast<char*>(text), int32_t(strlen(text)) + 1, 0}; }

// Returns the live bucket by reference, so a count read later through it shows what has changed
// since. Other texts may hash to the same bucket.
CInternBucket& BucketOf(const char* text) { return g_internTable[InternHash(BufferOf(text)) % kInternHashModulus]; }

TEST(String, EqualTextsShareOneContainerAndDifferentTextsDoNot) {
    const String a("weapon_rifle");
    // Built at run time, so its characters sit at another address than the literal's and sharing
    // can come only from comparing text.
    const String b(std::string("weapon_").append("rifle").c_str());
    const String c("weapon_riflE");
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_TRUE(a == b);
    EXPECT_NE(a.Get(), c.Get());
    EXPECT_TRUE(a != c);
    EXPECT_STREQ(a.c_str(), "weapon_rifle");
    EXPECT_EQ(a.Length(), 12);
    EXPECT_EQ(a->refCount, 2);
    EXPECT_STREQ(a->GetClassName(), "CStringContainer");
    EXPECT_STREQ(a->GetText(), "weapon_rifle");
}

TEST(String, EveryEmptyFormSharesTheEmptyContainer) {
    const String byDefault;
    const String fromNull(static_cast<const char*>(nullptr));
    const String fromText("");
    const String fromRecord{CStringBuffer{}};
    ASSERT_NE(g_emptyString.Get(), nullptr);
    for (const String* s : {&byDefault, &fromNull, &fromText, &fromRecord}) {
        EXPECT_EQ(s->Get(), g_emptyString.Get());
    }
    // The container's length counts the terminator, whereas String::Length() does not:
    // "weapon_rifle" gives 12.
    EXPECT_EQ(g_emptyString->length, 1);
    EXPECT_TRUE(byDefault.IsEmpty());
    EXPECT_STREQ(byDefault.c_str(), "");
}

TEST(String, TheLastReleaseRemovesTheTextAndReinterningMakesANewContainer) {
    CInternBucket& bucket = BucketOf("a text used once");
    const uint32_t before = bucket.count;
    {
        const String once("a text used once");
        EXPECT_EQ(bucket.count, before + 1);
        const CStringBuffer key = BufferOf("a text used once");
        ASSERT_NE(bucket.Find(key), nullptr);
        EXPECT_NE(bucket.Find(key)->element.key.chars, once.c_str()) << "the node owns its own copy";
    }
    EXPECT_EQ(bucket.count, before);
    // Hold something else so the next container cannot simply reuse the freed block.
    const String keep("a text used once, again");
    // The container stays in the table with a count of 0 until a String takes it up; the String
    // below finds this same one and raises the count to 1.
    CStringContainer* first = String::Intern(BufferOf("a text used once"));
    EXPECT_EQ(first->refCount, 0) << "Intern itself takes no reference";
    const String again("a text used once");
    EXPECT_EQ(again.Get(), first);
    EXPECT_EQ(again->refCount, 1);
}

TEST(InternTable, HashesTheFirst128BytesAndStillTellsLongTextsApart) {
    std::string longA(200, 'x');
    std::string longB = longA;
    // Byte 150 lies past the hashed 128, so both texts land in one bucket and just the key
    // comparison separates them.
    longB[150] = 'y';
    EXPECT_EQ(InternHash(BufferOf(longA.c_str())), InternHash(BufferOf(longB.c_str())));
    const String a(longA.c_str());
    const String b(longB.c_str());
    const String a2(longA.c_str());
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_EQ(a.Get(), a2.Get());
    EXPECT_EQ(a.Length(), 200);
}

TEST(InternTable, BucketKeysOrderByLengthThenSignedBytes) {
    using Order = TKeyOrder<CStringBuffer, void>;
    // Lengths decide first, so "zz" precedes "aaa"; at equal length 0xff reads as -1 and precedes
    // 0x01. The literal "\x80" "a" is split because a hex escape would otherwise swallow the a as
    // another digit.
    const struct {
        const char* key;
        const char* node;
        int expected;
    } cases[] = {
        {"ab", "ba", -1},
        {"ba", "ab", 1},
        {"zz", "aaa", -1},  // shorter first, whatever the bytes
        {"\x80"
         "a",
         "aa", -1},  // 0x80 is negative as a signed byte
        {"a\xff", "a\x01", -1},
        {"data\\models\x80", "data\\models\x01", -1},  // past the first eight bytes
        {"data\\models\\b", "data\\models\\a", 1},
        {"same", "same", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Order::Compare(BufferOf(c.key), BufferOf(c.node)), c.expected) << c.key << " / " << c.node;
    }
}

TEST(String, TheSameTextInternedFromEightThreadsGivesOneContainer) {
    for (int round = 0; round < 20; ++round) {
        const std::string text = "threaded text " + std::to_string(round);
        std::vector<CStringContainer*> seen(8);
        {
            // Keeps one reference per thread until the pointers are compared. Without it the
            // container could be destroyed and made anew between threads, and the addresses could
            // rightly differ.
            std::vector<String> held(8);
            std::vector<std::thread> threads;
            for (int t = 0; t < 8; ++t) {
                // t is captured by value because the loop changes it; each thread then writes its
                // own slot of held and seen, which needs no lock.
                threads.emplace_back([&, t] {
                    for (int i = 0; i < 200; ++i) {
                        String s(text.c_str());  // made and dropped repeatedly: races the removal
                    }
                    held[t] = String(text.c_str());
                    seen[t] = held[t].Get();
                });
            }
            for (auto& thread : threads) {
                thread.join();
            }
            for (int t = 1; t < 8; ++t) {
                ASSERT_EQ(seen[t], seen[0]) << "round " << round;
            }
            EXPECT_EQ(held[0]->refCount, 8);
        }
        // With held gone the last reference is dropped, so the node must have left the table
        // despite the races.
        EXPECT_EQ(BucketOf(text.c_str()).Find(BufferOf(text.c_str())), nullptr);
    }
}

TEST(String, ReleasesAfterTheShutdownFlagAreNoOpsAndLeaveTheTable) {
    CInternBucket& bucket = BucketOf("outlives the table");
    const uint32_t before = bucket.count;
    // On the heap so that its destructor can be run at a chosen moment, while the flag is set.
    auto* late = new String("outlives the table");
    CStringContainer* container = late->Get();
    g_stringShutdown = true;
    delete late;  // a String dropped after the exit step must not touch the (gone) container
    EXPECT_EQ(container->refCount, 1);
    delete container;  // and a container destroyed then must not touch the table
    // Cleared before the assertion below can leave the test, or later Strings in this process
    // would stop releasing their containers.
    g_stringShutdown = false;
    ASSERT_EQ(bucket.count, before + 1);
    // Tidy the node the test left behind.
    const CStringBuffer key = BufferOf("outlives the table");
    // Read before Remove takes the node away; the key's characters are a separate allocation,
    // freed by hand here.
    char* copy = bucket.Find(key)->element.key.chars;
    bucket.Remove(key);
    g_memoryManager->Free(copy);
}

TEST(StringDeathTest, TheExitStepDestroysEveryContainerAndEmptiesTheTable) {
    // The statement runs in a child process, so the emptied table and the raised flag do not reach
    // the other tests. It leaves through _Exit, which runs no destructors, and reports its verdict
    // as the exit code.
    EXPECT_EXIT(
        {
            String kept("kept until exit");
            String::Intern(BufferOf("never referenced"));
            ShutDownStrings();
            bool empty = g_stringShutdown;
            for (const CInternBucket& bucket : g_internTable) {
                empty = empty && bucket.root == nullptr && bucket.count == 0;
            }
            std::_Exit(empty ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
