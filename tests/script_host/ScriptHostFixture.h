// Test fixture: the script host started for each test and destroyed after it, with the sinks captured.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "script/host/ScriptObject.h"
#include "script/vm/SCString.h"
#include "script/vm/SCVM.h"

class ScriptHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_printed.clear();
        s_compileErrors.clear();
        g_scriptSinkTestHooks.print = [](const char* text) { s_printed += text; };
        g_scriptSinkTestHooks.compileError = [](const char* desc, const char*, int32_t, int32_t) {
            s_compileErrors += desc;
            s_compileErrors += "\n";
        };
        ScriptSystemStartup();
        ASSERT_NE(g_pScriptVM, nullptr);
    }
    void TearDown() override {
        DestroyScriptHost();
        g_scriptSinkTestHooks = ScriptSinkTestHooks();
    }

    static HSCRIPTVM vm() { return g_pScriptVM; }
    static ScriptObject Root() { return ScriptObject(g_pScriptVM->m_RootTable); }
    // Compiles and runs the text with the root table as this; false when it does not compile.
    static bool Run(const std::string& source, const char* name = "test.nut") {
        ScriptObject main = sc_compilebuffer(source.data(), int32_t(source.size()), name);
        if (main.IsNull()) return false;
        CScriptCall().BeginClosure(main).Finish();
        return true;
    }
    static ScriptObject Global(const char* name) { return Root().GetValueByName(name); }
    static std::string LastError() {
        const SCObject& e = g_pScriptVM->m_LastError;
        return e.IsString() ? e.String()->Text() : std::string("<none>");
    }
    static int32_t Top() { return g_pScriptVM->m_nTop; }

    static inline std::string s_printed;
    static inline std::string s_compileErrors;
};
