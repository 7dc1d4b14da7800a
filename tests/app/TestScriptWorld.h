// A small script world for the input tests: the player table "qm_User" in the registered world and in the
// root table's "q_World", a menu stack "q_menuManager" and a string table; every player call is logged.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menus/GameMenuManager.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "script/host/ScriptObject.h"
#include "script/vm/SCString.h"
#include "script/vm/SCVM.h"

namespace TestScriptWorldSupport {

inline const char* const kPlayerFunctions[] = {
    "IsPlayerActive",    "IsCameraFree",       "AllowJump",      "PCFire",        "PCFireStop",
    "AllowChangeWeapon", "PCSelectWeaponMode", "PCSelectWeapon", "GetWeaponSlot", "IsWeaponHolstered",
    "GetAutoAimCurrent", "AllowAutoAim",       "OnLand"};

// A table of the player functions; each logs "<prefix><name> <args>" and answers from ::answers.
inline std::string PlayerTableSource(const std::string& prefix) {
    std::string source = "{\n";
    for (const char* name : kPlayerFunctions) {
        source += std::string("    ") + name +
                  " = function(...) { local a = []; for (local i = 0; i < vargc; i++) a.append(vargv[i]); "
                  "return ::Record(\"" +
                  prefix + "\", \"" + name + "\", a) }\n";
    }
    return source + "}";
}

// Starts the script host with the world; stops it again when destroyed.
class TestScriptWorld {
public:
    TestScriptWorld() {
        g_scriptSinkTestHooks.compileError = [](const char* desc, const char*, int32_t line, int32_t column) {
            ADD_FAILURE() << "script compile error: " << desc << " at " << line << ":" << column;
        };
        ScriptSystemStartup();
        const std::string source = R"(
            calls <- []
            answers <- {}
            menuSize <- 0
            menuTop <- ""
            function Record(prefix, name, args) {
                local line = prefix + name
                foreach (a in args) line += " " + a
                ::calls.append(line)
                return name in ::answers ? ::answers[name] : null
            }
            function AgentEvent(...) {
                local a = []
                for (local i = 0; i < vargc; i++) a.append(vargv[i])
                return ::Record("", "AgentEvent", a)
            }
            q_menuManager <- { Size = function() { return ::menuSize }, Top = function() { return ::menuTop } }
            q_StringTable <- { Get = function(key) { return key == "unknown" ? null : "L:" + key } }
            world <- { qm_User = )" +
                                   PlayerTableSource("qm_User.") + R"( }
            q_World <- { qm_User = )" +
                                   PlayerTableSource("q_World.qm_User.") + R"( }
        )";
        EXPECT_TRUE(Run(source));
        g_pScriptHost->rootTable = ScriptObject(g_pScriptVM->m_RootTable);
        SetRegisteredWorld(Root().GetValueByName("world"));
        // The menus read the stack through their menu-stack object, as after their Init.
        GetGameMenuManager().m_menuStack = Root().GetValueByName("q_menuManager");
    }
    ~TestScriptWorld() {
        GetGameMenuManager().ReleaseScriptObjects();
        DestroyScriptHost();
        g_scriptSinkTestHooks = ScriptSinkTestHooks();
    }
    TestScriptWorld(const TestScriptWorld&) = delete;
    TestScriptWorld& operator=(const TestScriptWorld&) = delete;

    // Compiles and runs the text with the root table as this; false when it does not compile.
    static bool Run(const std::string& source) {
        ScriptObject main = sc_compilebuffer(source.data(), int32_t(source.size()), "input_test.nut");
        if (main.IsNull()) return false;
        CScriptCall().BeginClosure(main).Finish();
        return true;
    }
    static ScriptObject Root() { return ScriptObject(g_pScriptVM->m_RootTable); }

    // The player function answers with the script expression from now on ("1", "null", "\"W1\"").
    static void Answer(const char* function, const char* expression) {
        EXPECT_TRUE(Run(std::string("::answers.") + function + " <- " + expression));
    }
    static void SetMenuStackSize(int size) { EXPECT_TRUE(Run("::menuSize = " + std::to_string(size))); }
    static void SetMenuStackTop(const char* id) { EXPECT_TRUE(Run(std::string("::menuTop = \"") + id + "\"")); }
    // The player calls logged since the last take.
    static std::vector<std::string> TakeCalls() {
        std::vector<std::string> taken;
        ScriptObject calls = Root().GetValueByName("calls");
        for (int32_t i = 0; i < calls.Len(); ++i) {
            const char* text = sc_objtostring(calls.GetValueAt(i));
            taken.push_back(text ? text : "<not a string>");
        }
        Run("::calls.clear()");
        return taken;
    }
};

}  // namespace TestScriptWorldSupport
