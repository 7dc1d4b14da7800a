// Test helpers: a shared state per test, and weak-reference probes that tell whether an object still lives.
#pragma once

#include <gtest/gtest.h>

#include "script/vm/SCObject.h"
#include "script/vm/SCSharedState.h"
#include "script/vm/SCString.h"

// A fully initialised shared state, torn down after the test. Tests release their own records before.
class ScriptStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ss = new SCSharedState();
        ss->Init();
    }
    void TearDown() override { delete ss; }

    SCObject Str(const char* text, int32_t length = -1) { return SCObject(SCString::Create(ss, text, length)); }

    SCSharedState* ss = nullptr;
};

// Holds an object's weak reference; Alive() turns false once the object is destroyed.
class DeathProbe {
public:
    explicit DeathProbe(const SCRawObject& o) : m_Ref(o.RefCounted()->GetWeakRef(o.m_Type)) {}
    bool Alive() const { return !m_Ref.WeakRef()->m_Obj.IsNull(); }

private:
    SCObject m_Ref;
};
