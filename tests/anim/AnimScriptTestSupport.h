// Running script text on the script host's VM from the animation tests, and reading the value of an expression.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "script/vm/SCApi.h"
#include "script/vm/SCVM.h"

namespace AnimScriptTestSupport {

inline ScriptObject Root() { return ScriptObject(g_pScriptVM->m_RootTable); }

// Compiles the text under `sourceName` and runs it; false when it does not compile.
inline bool Run(const std::string& source, const char* sourceName) {
    ScriptObject main = sc_compilebuffer(source.data(), int32_t(source.size()), sourceName);
    if (main.IsNull()) return false;
    CScriptCall().BeginClosure(main).Finish();
    return true;
}

// The value of a script expression.
inline ScriptObject Eval(const std::string& expression, const char* sourceName) {
    EXPECT_TRUE(Run("_evalResult <- (" + expression + ")", sourceName)) << expression;
    return Root().GetValueByName("_evalResult");
}

}  // namespace AnimScriptTestSupport
