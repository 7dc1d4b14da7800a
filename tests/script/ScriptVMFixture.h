// Test fixture: an open VM (root thread and shared state), closed after the test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "script/vm/SCApi.h"
#include "script/vm/SCClosure.h"
#include "script/vm/SCSharedState.h"
#include "script/vm/SCString.h"
#include "script/vm/SCVM.h"

// The helpers create strings and native closures in the shared state of v, so they work only
// between SetUp and TearDown. A derived fixture that overrides SetUp must call this one before it
// touches v.
class ScriptVMTest : public ::testing::Test {
protected:
    void SetUp() override { v = sc_open(64); }
    void TearDown() override { sc_close(v); }

    SCSharedState* ss() const { return v->m_pSharedState; }
    SCObject Str(const char* text) { return SCObject(SCString::Create(ss(), text)); }
    SCObject Native(SCFUNCTION f, int32_t check = 0, const char* mask = nullptr) {
        SCObject c(SCNativeClosure::Create(ss(), f));
        c.NativeClosure()->m_nParamsCheck = check;
        if (mask) CompileTypemask(mask, c.NativeClosure()->m_TypeCheck);
        return c;
    }
    std::string LastError() const {
        return v->m_LastError.IsString() ? v->m_LastError.String()->Text() : std::string("<none>");
    }
    int32_t FrameSize() const { return v->m_nTop - v->m_nStackBase; }

    HSCRIPTVM v = nullptr;
};
