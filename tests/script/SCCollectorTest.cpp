// Releasing reference cycles where a run of script ends: release scopes and the closing VM.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ScriptBaseLibFixture.h"
#include "ScriptTestState.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCCollector.h"
#include "script/vm/SCTable.h"

namespace {

// The objects of a family's list that are objects of the language.
uint32_t LiveObjects(SCSharedState* ss) {
    uint32_t count = 0;
    for (SCCollectable* o = ss->m_Objects.m_pNextObject; o != &ss->m_Objects; o = o->m_pNextObject) ++count;
    return count;
}

// Each source returns one object of the cycle it makes, with nothing else holding any of it.
const struct {
    const char* name;
    const char* source;
} kCycles[] = {
    {"table holding itself", "local t = {}; t.me <- t; return t"},
    {"array holding itself", "local a = [1]; a.append(a); return a"},
    {"table and array", "local t = {}; t.a <- [t, 2]; return t.a"},
    {"instances holding each other",
     "local P = class { other = null }; local a = P(), b = P(); a.other = b; b.other = a; return a"},
    {"class holding itself in a static", "local C = class { static s = [null] }; C.s[0] = C; return C"},
    {"instance of a class holding the instance",
     "local D = class { static all = [] }; local d = D(); D.all.append(d); return d"},
    {"closure capturing a table that holds it",
     "local t = {}; local f = function() : (t) { return t }; t.f <- f; return f"},
    {"delegate reaching back", "local d = {}; local e = {back = d}; d = delegate e : d; e.back = d; return e"},
    {"suspended generator holding itself in a table",
     "local t = {}; local g = (function(x) { yield x; yield 2 })(t); t.g <- g; resume g; return g"},
    {"weak reference beside a cycle", "local t = {}; t.w <- t.weakref(); t.me <- t; return t"},
};

}  // namespace

class CollectorTest : public BaseLibTest {};

TEST_F(CollectorTest, ReleaseScopeFreesTheCyclesARunLeavesBehind) {
    for (const auto& c : kCycles) {
        const uint32_t before = LiveObjects(ss());
        std::unique_ptr<DeathProbe> probe;
        {
            SCReleaseScope scope(ss());
            SCObject result;
            ASSERT_TRUE(Run(c.source, &result)) << c.name << ": " << LastError();
            probe = std::make_unique<DeathProbe>(result);
            result.Null();
            EXPECT_TRUE(probe->Alive()) << c.name << ": counting alone frees no cycle";
        }
        EXPECT_FALSE(probe->Alive()) << c.name;
        EXPECT_EQ(LiveObjects(ss()), before) << c.name;
    }
}

TEST_F(CollectorTest, WhatIsHeldFromOutsideTheScopeStaysWhole) {
    SCObject kept;
    std::unique_ptr<DeathProbe> keptProbe, innerProbe, globalProbe;
    {
        SCReleaseScope scope(ss());
        // A cycle the host holds, with another cycle inside it, and one a global (the root table, made before
        // the scope) holds.
        ASSERT_TRUE(Run("local t = {}; t.me <- t; t.inner <- [null]; t.inner[0] = t.inner; return t", &kept))
            << LastError();
        ASSERT_TRUE(Run("::g <- {}; ::g.me <- ::g")) << LastError();
        keptProbe = std::make_unique<DeathProbe>(kept);
        innerProbe = std::make_unique<DeathProbe>(*kept.Table()->FindValue(Str("inner")));
        globalProbe = std::make_unique<DeathProbe>(RootValue("g"));
    }
    EXPECT_TRUE(keptProbe->Alive());
    EXPECT_TRUE(innerProbe->Alive());
    EXPECT_TRUE(globalProbe->Alive());
    EXPECT_EQ(kept.Table()->FindValue(Str("me"))->Table(), kept.Table());
    SCObject result;
    ASSERT_TRUE(Run("return ::g.me == ::g", &result)) << LastError();
    EXPECT_TRUE(result.Bool());
    // Once let go, a later scope's end does not see them (they were made before it began); the VM's close does.
    ASSERT_TRUE(Run("::g = null"));
    kept.Null();
    { SCReleaseScope scope(ss()); }
    EXPECT_TRUE(keptProbe->Alive());
    EXPECT_TRUE(globalProbe->Alive());
}

namespace {
int g_releasedInstances = 0;
int32_t CountRelease(void*, int32_t) {
    ++g_releasedInstances;
    return 0;
}
}  // namespace

// Closing a VM frees the cycles its scripts left (and runs their release hooks), threads among them.
TEST(CollectorCloseTest, ClosingTheVMReleasesEveryCycle) {
    g_releasedInstances = 0;
    HSCRIPTVM vm = sc_open(64);
    SCSharedState* ss = vm->m_pSharedState;
    {
        SCObject cls(SCClass::Create(ss, nullptr));
        SCObject key(SCString::Create(ss, "other"));
        ASSERT_TRUE(cls.Class()->NewSlot(ss, key, SCObject(), false));
        SCObject a(cls.Class()->CreateInstance()), b(cls.Class()->CreateInstance());
        a.Instance()->m_pHook = CountRelease;
        b.Instance()->m_pHook = CountRelease;
        ASSERT_TRUE(a.Instance()->Set(key, b));
        ASSERT_TRUE(b.Instance()->Set(key, a));
        // A thread whose root table holds the thread.
        SCObject thread(SCVM::Create(ss));
        ASSERT_TRUE(thread.Thread()->Init(nullptr, 16));
        thread.Thread()->m_RootTable.Table()->NewSlot(key, thread);
    }
    EXPECT_EQ(g_releasedInstances, 0);
    sc_close(vm);
    EXPECT_EQ(g_releasedInstances, 2);
}
