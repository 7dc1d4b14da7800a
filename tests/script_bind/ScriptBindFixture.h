// Test fixture: the script host started (with the engine's classes declared) for each test, and small helpers.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ScriptApiTestSupport.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "script/host/ScriptObject.h"
#include "script/vm/SCApi.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCString.h"
#include "script/vm/SCVM.h"

class ScriptBindTest : public ::testing::Test {
protected:
    void SetUp() override {
        ScriptSystemStartup();
        ASSERT_NE(g_pScriptVM, nullptr);
    }
    void TearDown() override { DestroyScriptHost(); }

    static HSCRIPTVM vm() { return g_pScriptVM; }
    static ScriptObject Root() { return ScriptObject(g_pScriptVM->m_RootTable); }
    static ScriptObject Global(const char* name) { return Root().GetValueByName(name); }
    // Compiles and runs the text with the root table as this; false when it does not compile.
    static bool Run(const std::string& source) { return ScriptApiTestSupport::Run(source, "bindtest.nut"); }
    // The text a global holds, or "<not a string>".
    static std::string GlobalText(const char* name) {
        const ScriptObject value = Global(name);
        return value.IsString() ? value.String()->Text() : std::string("<not a string>");
    }
    static std::string LastError() { return ScriptApiTestSupport::LastError(); }
    static int32_t Top() { return g_pScriptVM->m_nTop; }
    static void* TagOf(const SCRawObject& o) {
        void* tag = nullptr;
        sc_getobjtypetag(o, &tag);
        return tag;
    }
    static SCInstance* AsInstance(const SCRawObject& o) { return o.m_Type == SCTYPE_INSTANCE ? o.Instance() : nullptr; }
};
