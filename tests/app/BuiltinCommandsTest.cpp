// The built-in console commands: registration, the start-up gate, help texts and each command's effects on the
// menus, the saves, the scripts, the console variables and the renderer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "ShellCallTrace.h"
#include "TestScriptWorld.h"
#include "app/BuiltinCommands.h"
#include "app/System.h"
#include "console/CVar.h"
#include "console/CVarTable.h"
#include "console/CommandNames.h"
#include "console/Console.h"
#include "menus/GameMenuManager.h"
#include "render/Renderer.h"
#include "saves/SaveArchiveWriter.h"
#include "saves/SaveSystem.h"

namespace BuiltinCommandsTestLocal {

using Lines = std::vector<std::string>;
using TestScriptWorldSupport::TestScriptWorld;

// What the commands report: the handler's answer and both result texts.
struct Outcome {
    // Stays false when Run finds no handler for the first word, so an unregistered name never
    // looks like a success.
    bool ok = false;
    // The completed input line. Among these tests only help mode on "toggle" fills it; executed
    // commands leave it empty.
    std::string key;
    // The text for the user: a usage line, an error, the new value of a toggled variable or a list
    // of completions.
    std::string value;
};

// The conditions a command checks before it acts.
struct Conditions {
    // Decides whether world.GetArea returns an empty table or null, which the commands take as
    // being in a level or outside one.
    bool area = false;
    int menus = 0;
    // Matters to menu_achievements only while exactly one menu is open; with two open the command
    // does not ask for the top menu.
    const char* topMenu = "";
    // Any value but zero stands for a load in progress; the cases use 1 and 2.
    int loading = 0;
    bool survivalHud = false;
    bool benchmark = false;
};

// A script world that logs every call the commands make into it; the test's own script folder; the shell's
// call trace; init state 5. Shared state is put back afterwards.
class BuiltinCommands : public ::testing::Test {
protected:
    // Builds the script side first, then points the shell's globals at it. Whatever is changed
    // outside m_world outlives the fixture, so the destructor has to put it back.
    BuiltinCommands() {
        // Log joins a function's name and its arguments with spaces, so one call becomes one line
        // such as "SetDifficulty 2". AddGlobalEvent runs its function at once instead of queueing
        // it, which puts the effect of a delayed command in the log before Run returns.
        EXPECT_TRUE(TestScriptWorld::Run(R"(
            log <- []
            area <- null
            function Log(name, args) {
                local line = name
                foreach (a in args) line += " " + a
                ::log.append(line)
            }
            world.GetArea <- function() { return ::area }
            world.AddGlobalEvent <- function(delay, f) { ::Log("AddGlobalEvent", [delay == 0.0 ? "0.0" : "other"]); f() }
            q_Common <- {}
        )"));
        // Each function only where the commands must look for it.
        const char* const functions[] = {"world.SetDifficulty", "world.RestartGame", "q_World.TrySaveGame",
                                         "q_menuManager.Clear", "LoadMap",           "q_Common.ExternalSetParams",
                                         "q_Common.immortal"};
        for (const std::string function : functions) {
            // Keeps the part after the dot: "world.SetDifficulty" is logged as "SetDifficulty".
            // "LoadMap" has no dot, so find gives npos, adding 1 wraps to 0 and the whole name
            // stays.
            const std::string name = function.substr(function.find('.') + 1);
            EXPECT_TRUE(TestScriptWorld::Run("::" + function +
                                             " <- function(...) { local a = []; for (local i = 0; "
                                             "i < vargc; i++) a.append(vargv[i]); ::Log(\"" +
                                             name + "\", a) }"));
        }
        // Lets the manager's menu stack calls reach the script table whose Clear was just
        // replaced; the restart case expects that "Clear" in the log.
        GetGameMenuManager().m_menuStack = TestScriptWorld::Root().GetValueByName("q_menuManager");
        m_savedInitState = GetSystem().m_initState.load();
        m_savedRunning = GetSystem().m_running;
        // The commands act at 5 and refuse at 4, as the start-up test below shows.
        GetSystem().m_initState = 5;
        // The sink keeps a plain pointer to this fixture, so it must be removed before the fixture
        // goes away.
        SetShellCallSink(&BuiltinCommands::Record, this);
    }
    // Removes the sink first so that the clean-up calls are not recorded. The body runs before the
    // members are destroyed, so m_world still exists while the menu manager lets go of its script
    // objects.
    ~BuiltinCommands() override {
        SetShellCallSink(nullptr, nullptr);
        DropSurvivalHud();
        GetGameMenuManager().SetBenchmarkRun(false);
        CGameMenuManager& menus = GetGameMenuManager();
        menus.ReleaseScriptObjects();
        menus.m_currentMenuName = String();
        menus.m_loadingState = 0;
        GetSystem().m_initState = m_savedInitState;
        GetSystem().m_running = m_savedRunning;
        // The two variables that start_level and toggle change here. A test that sets other
        // variables has to reset them itself.
        for (CVar* v : {&g_difficulty, &g_enable_arrow}) v->Set(v->GetDefault());
    }

    // Static because the sink takes a plain function; the context is the fixture passed to
    // SetShellCallSink. Empty arguments add no trailing space, so a call without any reads
    // "GetArea" and one with some reads "ShowMenu pda 0".
    static void Record(void* context, const char* callee, const char* args) {
        std::string line = callee;
        if (*args != '\0') line += std::string(" ") + args;
        static_cast<BuiltinCommands*>(context)->m_trace.push_back(line);
    }

    // Applies every condition, the defaults included, so a table case inherits nothing from the
    // one before it. An earlier HUD is dropped before a new one may be built.
    void Set(const Conditions& c) {
        EXPECT_TRUE(TestScriptWorld::Run(c.area ? "::area = {}" : "::area = null"));
        TestScriptWorld::SetMenuStackSize(c.menus);
        TestScriptWorld::SetMenuStackTop(c.topMenu);
        CGameMenuManager& menus = GetGameMenuManager();
        menus.m_loadingState = c.loading;
        DropSurvivalHud();
        if (c.survivalHud) {
            // A level with a survival controller: the manager builds its HUD.
            EXPECT_TRUE(TestScriptWorld::Run(R"(
                q_World.GetArea <- function() { return {} }
                q_World.qm_Area <- { GetObjectByTags = function(tag) {
                    return { qm_Template = { InfoObject = { IsValid = function() { return true } } } } } }
            )"));
            // The script tables above must be in place first, because the manager looks there for
            // a valid survival controller. The check that follows catches a HUD that was not
            // built, which would make the save case test nothing.
            menus.CreateSurvivalHud();
            EXPECT_TRUE(menus.IsSurvivalHudActive());
        }
        GetGameMenuManager().SetBenchmarkRun(c.benchmark);
        // Setting the conditions can itself leave entries in the trace and the log. Emptying both
        // here means that a test sees just what its command did.
        Take();
        TakeLog();
    }

    // Runs the words through the registered handler in the mode.
    static Outcome Run(const Lines& words, int mode = int(ECommandMode::Execute)) {
        // Word 0 is the command's own name and the key for the registry lookup, so the list must
        // not be empty. The handler gets the full list, name included.
        TCommandWords list;
        for (const std::string& w : words) list.Add(String(w.c_str()));
        const CCommands::CRegisteredFunction* function = CCommands::GetRegistry().FindValue(list[0]);
        EXPECT_NE(function, nullptr) << words[0];
        // The expectation above only records the failure and goes on, so this return is what
        // prevents a call through a null pointer.
        if (function == nullptr) return {};
        TConstKeyPair<String, String> result;
        const bool ok = function->handler(mode, &list, &result);
        // Copies both texts into std::string, since the result pair ends with this function.
        return {ok, result.key.c_str(), result.value.c_str()};
    }

    // Does nothing when there is no HUD, so Set and the destructor can call it without checking.
    static void DropSurvivalHud() {
        CGameMenuManager& menus = GetGameMenuManager();
        if (const Ptr<CUIWindow> hud = menus.GetSurvivalHud()) {
            hud->ClearContent();
            menus.DropSurvivalHud();
        }
    }

    // Swapping leaves m_trace empty, so each call returns what was recorded since the previous
    // one.
    Lines Take() {
        Lines taken;
        taken.swap(m_trace);
        return taken;
    }
    static Lines TakeLog() {
        Lines taken;
        ScriptObject log = TestScriptWorld::Root().GetValueByName("log");
        for (int32_t i = 0; i < log.Len(); ++i) {
            // A log entry that is not a string gives null here. The placeholder makes it show up
            // in a failed comparison, where building a std::string from null would be undefined.
            const char* text = sc_objtostring(log.GetValueAt(i));
            taken.push_back(text ? text : "<not a string>");
        }
        // Runs after the copy loop and empties the array in place, so the next call starts from
        // nothing.
        TestScriptWorld::Run("::log.clear()");
        return taken;
    }

    // Declared first, so it is built before the constructor body runs script code and is destroyed
    // after the other members.
    TestScriptWorld m_world;
    Lines m_trace;
    int32_t m_savedInitState = 0;
    bool m_savedRunning = false;
};

TEST_F(BuiltinCommands, AllNineteenAreRegisteredForExecuteAndHelp) {
    const char* const names[] = {"quit",
                                 "menu",
                                 "ingame_stats",
                                 "start_level",
                                 "menu_objectives",
                                 "menu_pda",
                                 "menu_achievements",
                                 "vid_restart",
                                 "exec",
                                 "save",
                                 "load",
                                 "restart",
                                 "help",
                                 "_version",
                                 "toggle",
                                 "benchmark",
                                 "map",
                                 "imbad",
                                 "scrun"};
    for (const char* name : names) {
        const CCommands::CRegisteredFunction* f = CCommands::GetRegistry().FindValue(String(name));
        ASSERT_NE(f, nullptr) << name;
        // 3 is both mode bits together, so the registry offers each command for execution as well
        // as for help.
        EXPECT_EQ(f->modes, 3u) << name;
        // Help has a handler of its own; the other eighteen share one, which has to tell them
        // apart by their first word.
        EXPECT_EQ(f->handler, std::string(name) == "help" ? &HandleHelpCommand : &HandleBuiltinCommand) << name;
    }
    // A second registration keeps the handlers that are there.
    RegisterBuiltinCommands();
    EXPECT_EQ(CCommands::GetRegistry().FindValue(g_cmdQuit)->handler, &HandleBuiltinCommand);
    // The constants are the names' interned texts.
    EXPECT_EQ(g_cmdVersion, String("_version"));
    EXPECT_EQ(g_cmdMoveForwardOn, String("+move_forward"));
    EXPECT_EQ(g_cmdDefaultPrefix, String("default:"));
}

TEST_F(BuiltinCommands, NothingButHelpActsBeforeTheStartUpHasFinished) {
    Set({.area = true});
    // One step below the state at which the commands act, the closest value that must still be
    // refused.
    GetSystem().m_initState = 4;
    GetSystem().m_running = true;
    for (const char* name : {"quit", "menu", "ingame_stats", "start_level", "menu_objectives", "menu_pda",
                             "menu_achievements", "vid_restart", "exec", "save", "load", "restart", "_version",
                             "toggle", "benchmark", "map", "imbad", "scrun"}) {
        // The second word gives toggle a variable that exists and can be written. Without the gate
        // the toggle would succeed, and the value check after the loop would find "1" instead of
        // "0".
        const Outcome out = Run({name, "g_enable_arrow"});
        EXPECT_FALSE(out.ok) << name;
        // The joined text is empty only if both parts are, so a refusal gives no reason in either.
        EXPECT_EQ(out.key + out.value, "") << name;
    }
    EXPECT_EQ(Take(), Lines{});
    EXPECT_EQ(TakeLog(), Lines{});
    // Shows that quit was held back too, since it works by clearing this flag.
    EXPECT_TRUE(GetSystem().m_running);
    EXPECT_EQ(g_enable_arrow.GetValue(), String("0"));
    EXPECT_TRUE(Run({"help"}).ok);
    // Help texts do not wait for the start-up.
    GetSystem().m_initState = 0;
    EXPECT_EQ(Run({"save"}, int(ECommandMode::Help)).value, "save\nSaves game.");
}

TEST_F(BuiltinCommands, HelpModeGivesTheTextsAndCompletesToggle) {
    struct Case {
        Lines words;
        std::string key;
        std::string value;
    };
    // One match completes the word and adds a space: "r_show_fp" becomes "toggle r_show_fps ".
    // Several matches extend the key only as far as they agree, here "r_show_f", and list the
    // names in columns of 20: "r_show_flares" has 13 letters and 7 spaces after it. No match
    // leaves both texts empty.
    const Case cases[] = {
        {{"help"}, "", "help\nPrints list of all console commands."},
        {{"scrun"},
         "",
         "scrun <file> *<param1> *<param2> ...\nRun external script file (by default in data/scripts/debug "
         "directory)."},
        {{"imbad"}, "", "imbad\nMakes player immortal."},
        {{"restart"}, "", "restart\nRestarts current level."},
        {{"save", "x"}, "", "save\nSaves game."},
        {{"load"}, "", "load\nLoads game."},
        {{"map"}, "", "map <name>        Load map from quill mesh."},
        {{"quit"}, "", ""},
        {{"_version"}, "", ""},
        {{"toggle"}, "", "Usage: toggle <variable>"},
        {{"toggle", "r_show_fp"}, "toggle r_show_fps ", ""},
        {{"toggle", "r_show_f"}, "toggle r_show_f", "r_show_flares       r_show_fps          "},
        {{"toggle", "no_such_prefix"}, "", ""},
        // Read-only variables are not offered.
        {{"toggle", "s_scripts_compiled_u"}, "", ""},
    };
    for (const Case& c : cases) {
        // 2 is help alone and 3 is help together with execute; both must give the same answer.
        for (int mode : {2, 3}) {
            const Outcome out = Run(c.words, mode);
            EXPECT_TRUE(out.ok) << c.words[0];
            EXPECT_EQ(out.key, c.key) << c.words[0] << " " << c.words.size();
            EXPECT_EQ(out.value, c.value) << c.words[0] << " " << c.words.size();
        }
    }
    // When executed, help leaves its result empty; the usage text belongs to help mode.
    EXPECT_EQ(Run({"help"}).value, "");
}

// Each command through the neighbours it calls: the call trace (menus, saves, renderer, files) and the script
// world's log, under the conditions the command checks.
TEST_F(BuiltinCommands, EachCommandCallsItsNeighboursWhenItsConditionsHold) {
    struct Case {
        const char* what;
        Conditions conditions;
        Lines words;
        bool ok;
        std::string message;
        // The shell calls in the order they must happen, so a check that fails early shows as a
        // shorter list.
        Lines trace;
        // The script calls in order. The two lists are recorded apart, so the order between a
        // shell call and a script call is not tested.
        Lines script;
    };
    const Conditions level{.area = true};
    // start_level shows its first number plus one: "3" gives "new_game 4", while a missing or
    // unreadable number counts as 0 and gives "new_game 1". The second number is the difficulty, 1
    // when absent. For save, only the exact lower-case word "unsafe" turns the last argument of
    // TrySaveGame to true. Commands whose conditions do not hold still report success and merely
    // do nothing.
    const Case cases[] = {
        {"menu", {}, {"menu", "extra"}, true, "", {"ShowMenu ingame 0"}, {}},
        {"ingame_stats", {}, {"ingame_stats"}, true, "", {"ToggleLevelStatistics", "ShowMenu level_completed -2"}, {}},
        {"objectives in a level", level, {"menu_objectives"}, true, "", {"GetArea", "ShowMenu objectives 0"}, {}},
        {"objectives outside", {}, {"menu_objectives"}, true, "", {"GetArea"}, {}},
        {"pda in a level", level, {"menu_pda"}, true, "", {"GetArea", "ShowMenu pda 0"}, {}},
        {"pda outside", {}, {"menu_pda"}, true, "", {"GetArea"}, {}},
        {"achievements, no menu", level, {"menu_achievements"}, true, "", {"GetArea", "ShowMenu achievements 0"}, {}},
        {"achievements over itself",
         {.area = true, .menus = 1, .topMenu = "achievements"},
         {"menu_achievements"},
         true,
         "",
         {"GetArea", "GetTopMenuId", "ShowMenu achievements 0"},
         {}},
        {"achievements over another menu",
         {.area = true, .menus = 1, .topMenu = "pda"},
         {"menu_achievements"},
         true,
         "",
         {"GetArea", "GetTopMenuId"},
         {}},
        {"achievements over two menus",
         {.area = true, .menus = 2, .topMenu = "achievements"},
         {"menu_achievements"},
         true,
         "",
         {"GetArea"},
         {}},
        {"achievements outside", {}, {"menu_achievements"}, true, "", {"GetArea"}, {}},
        {"start_level defaults", {}, {"start_level"}, true, "", {"ShowMenu new_game 1"}, {"SetDifficulty 1"}},
        {"start_level 3 2", {}, {"start_level", "3", "2", "9"}, true, "", {"ShowMenu new_game 4"}, {"SetDifficulty 2"}},
        {"start_level not a number",
         {},
         {"start_level", "abc"},
         true,
         "",
         {"ShowMenu new_game 1"},
         {"SetDifficulty 1"}},
        {"restart in a level",
         {.area = true, .menus = 1},
         {"restart"},
         true,
         "",
         {"GetArea", "MenuStack.Clear"},
         {"Clear", "RestartGame"}},
        {"restart outside", {}, {"restart"}, true, "", {"GetArea"}, {}},
        {"map without a name", {}, {"map"}, false, "", {}, {}},
        {"map with two names", {}, {"map", "level1", "level2"}, true, "", {}, {"LoadMap level1"}},
        {"benchmark", {}, {"benchmark", "ignored"}, true, "", {"SetBenchmarkRun true"}, {"LoadMap level2benchmark"}},
        {"exec without a file", {}, {"exec"}, false, "Usage: exec <file>", {}, {}},
        {"exec of a missing file", {}, {"exec", "missing.cfg"}, true, "", {"ExecConfigFile missing.cfg"}, {}},
        {"vid_restart", {}, {"vid_restart"}, true, "", {"VideoRestart"}, {}},
        {"imbad", {}, {"imbad"}, true, "", {}, {"immortal true"}},
        {"imbad 0", {}, {"imbad", "0"}, true, "", {}, {"immortal false"}},
        {"imbad 1", {}, {"imbad", "1"}, true, "", {}, {"immortal true"}},
        {"scrun without a name", {}, {"scrun"}, false, "", {}, {}},
        {"scrun out of its folder", {}, {"scrun", "../init", "a"}, false, "", {}, {}},
        {"save", {}, {"save"}, true, "", {}, {"AddGlobalEvent 0.0", "TrySaveGame checkpoint_manual true false"}},
        {"save unsafe",
         {},
         {"save", "unsafe"},
         true,
         "",
         {},
         {"AddGlobalEvent 0.0", "TrySaveGame checkpoint_manual true true"}},
        {"save UNSAFE",
         {},
         {"save", "UNSAFE"},
         true,
         "",
         {},
         {"AddGlobalEvent 0.0", "TrySaveGame checkpoint_manual true false"}},
        {"save with a menu open", {.menus = 1}, {"save"}, true, "", {}, {}},
        {"save during a load", {.loading = 2}, {"save"}, true, "", {}, {}},
        {"save with a survival HUD", {.survivalHud = true}, {"save"}, true, "", {}, {}},
        {"save during a benchmark", {.benchmark = true}, {"save"}, true, "", {}, {}},
        // Without an active profile there is nothing to load (the save system's own tests load real saves).
        {"load by name", {}, {"load", "slot1", "extra"}, true, "", {}, {}},
        {"load, nothing to resume", {}, {"load"}, true, "", {}, {}},
        {"load during a load", {.loading = 1}, {"load", "slot1"}, true, "", {}, {}},
        {"a built-in name with no effect", {}, {"help", "x"}, true, "", {}, {}},
    };
    for (const Case& c : cases) {
        Set(c.conditions);
        const Outcome out = Run(c.words);
        EXPECT_EQ(out.ok, c.ok) << c.what;
        EXPECT_EQ(out.key, "") << c.what;
        EXPECT_EQ(out.value, c.message) << c.what;
        Lines trace = Take();
        // Lowering the benchmark flag is not part of what the cases describe, so such entries are
        // dropped wherever they occur. The "benchmark" case still has to show the flag being
        // raised.
        std::erase(trace, "SetBenchmarkRun false");
        EXPECT_EQ(trace, c.trace) << c.what;
        EXPECT_EQ(TakeLog(), c.script) << c.what;
    }
}

TEST_F(BuiltinCommands, MapSaysWhyALoadMapCallFailed) {
    struct Case {
        const char* what;
        const char* script;
        bool ok;
        std::string message;
    };
    // The order matters: the cases share one script world, and the delete needs the LoadMap that
    // the constructor defined. The later cases create it again. A thrown text ends up in the
    // message, while a thrown 7 has no text and gives the general wording.
    const Case cases[] = {
        {"no LoadMap", "delete ::LoadMap", false, "Cannot load the map \"hall\": the scripts define no \"LoadMap\""},
        {"LoadMap throws", "::LoadMap <- function(name) { throw \"no map \" + name }", false,
         "Cannot load the map \"hall\": no map hall"},
        {"LoadMap fails on no text", "::LoadMap <- function(name) { throw 7 }", false,
         "Cannot load the map \"hall\": \"LoadMap\" failed"},
        {"LoadMap runs", "::LoadMap <- function(name) { ::Log(\"LoadMap\", [name]) }", true, ""},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(TestScriptWorld::Run(c.script)) << c.what;
        TakeLog();
        const Outcome out = Run({"map", "hall"});
        EXPECT_EQ(out.ok, c.ok) << c.what;
        EXPECT_EQ(out.value, c.message) << c.what;
        // Only the last LoadMap writes to the log, so the failing cases must leave it empty.
        EXPECT_EQ(TakeLog(), c.ok ? Lines{"LoadMap hall"} : Lines{}) << c.what;
    }
}

// A benchmark whose map does not load leaves no run behind: the flag that stops saves and the automatic pause goes
// down again and the reason is the console's one new line (shown on screen while the console is closed). Started
// as a benchmark program, which shows nothing else, the program ends; a loading map keeps the flag up.
TEST_F(BuiltinCommands, BenchmarkWhoseMapDoesNotLoadClearsItsFlagAndSaysWhy) {
    struct Case {
        const char* what;
        const char* script;
        bool benchmarkMode;
        // Empty when the map is expected to load; the loop takes success or failure from this.
        std::string line;
    };
    const Case cases[] = {
        {"no LoadMap", "delete ::LoadMap", false,
         "Error: the benchmark cannot run. Cannot load the map \"level2benchmark\": the scripts define no \"LoadMap\""},
        {"LoadMap throws", "::LoadMap <- function(name) { throw \"no map \" + name }", false,
         "Error: the benchmark cannot run. Cannot load the map \"level2benchmark\": no map level2benchmark"},
        {"in benchmark mode", "::LoadMap <- function(name) { throw \"no map \" + name }", true,
         "Error: the benchmark cannot run. Cannot load the map \"level2benchmark\": no map level2benchmark"},
        {"LoadMap runs", "::LoadMap <- function(name) { ::Log(\"LoadMap\", [name]) }", false, ""},
    };
    CSystem& system = GetSystem();
    const bool savedMode = system.m_benchmarkMode;
    for (const Case& c : cases) {
        EXPECT_TRUE(TestScriptWorld::Run(c.script)) << c.what;
        // Also lowers the flag that a previous case may have left up, so the check below sees the
        // result of this run.
        Set({});
        system.m_benchmarkMode = c.benchmarkMode;
        system.m_running = true;
        const int newest = g_console.newestLine;
        // The command reports success even when the map fails; the reason goes to the console and
        // not into the result.
        EXPECT_TRUE(Run({"benchmark"}).ok) << c.what;
        const bool failed = !c.line.empty();
        EXPECT_EQ(GetGameMenuManager().IsBenchmarkRun(), !failed) << c.what;
        // The program stops only when both hold: the map failed and it was started as a benchmark
        // program.
        EXPECT_EQ(system.m_running, !(failed && c.benchmarkMode)) << c.what;
        if (!failed) {
            EXPECT_EQ(g_console.newestLine, newest) << c.what;
            EXPECT_EQ(TakeLog(), Lines{"LoadMap level2benchmark"}) << c.what;
            continue;
        }
        // The console wraps a long line at its width: the newest rows make up the message, which comes last
        // (after what the script's failure printed of itself).
        ASSERT_NE(g_console.newestLine, newest) << c.what << ": no console line";
        // The row that was newest may have been an empty one that the message took.
        std::string added;
        // The console rows form a ring, so after the last index the walk goes on at 0 and stops
        // once it has added the newest row. Adding kLineCount before the remainder turns a
        // starting value of -1 into the last row instead of a negative index.
        for (int i = (newest + CConsole::kLineCount) % CConsole::kLineCount;; i = (i + 1) % CConsole::kLineCount) {
            added += g_console.lines[i].text ? g_console.lines[i].text : "";
            if (i == g_console.newestLine) break;
        }
        // Only the end is compared, because the first row may hold older text and the script's own
        // error output comes before the message.
        EXPECT_TRUE(added.ends_with(c.line)) << c.what << ": " << added;
    }
    // The fixture does not save this flag, so the test puts it back itself.
    system.m_benchmarkMode = savedMode;
}

TEST_F(BuiltinCommands, StartLevelSetsDifficultyAndClearsTheArrow) {
    // Raised first, so that the "0" below can only come from start_level.
    g_enable_arrow.Set("1");
    EXPECT_TRUE(Run({"start_level", "3", "2"}).ok);
    EXPECT_EQ(g_difficulty.GetValue(), String("2"));
    EXPECT_EQ(g_enable_arrow.GetValue(), String("0"));
    EXPECT_TRUE(Run({"start_level"}).ok);
    // Without numbers the command sets the difficulty to 1 again and does not keep the 2 from the
    // previous call.
    EXPECT_EQ(g_difficulty.GetValue(), String("1"));
}

TEST_F(BuiltinCommands, ToggleFlipsBetweenZeroAndOne) {
    // Toggle finds the variable by name although it is local to this test. Its 7 shows that a
    // value other than 0 and 1 turns into 0.
    CVar seven(0, "t_builtin_seven", "7", CVarDesc("", int32_t(ECVarType::Int), -1.0f, -1.0f));
    struct Case {
        Lines words;
        bool ok;
        std::string message;
    };
    // The cases depend on their order: g_enable_arrow starts at 0, the first toggle makes it 1 and
    // the next one 0 again, with the extra word ignored. Names are matched by case, so the
    // upper-case spelling is unknown.
    const Case cases[] = {
        {{"toggle"}, true, ""},
        {{"toggle", "nosuch"}, false, "Unknown variable: nosuch"},
        {{"toggle", "s_scripts_compiled_use"}, false, "s_scripts_compiled_use is readonly"},
        {{"toggle", "g_enable_arrow"}, true, "g_enable_arrow=\"1\""},
        {{"toggle", "g_enable_arrow", "extra"}, true, "g_enable_arrow=\"0\""},
        {{"toggle", "G_ENABLE_ARROW"}, false, "Unknown variable: G_ENABLE_ARROW"},
        {{"toggle", "t_builtin_seven"}, true, "t_builtin_seven=\"0\""},
    };
    for (const Case& c : cases) {
        const Outcome out = Run(c.words);
        EXPECT_EQ(out.ok, c.ok) << out.value;
        EXPECT_EQ(out.value, c.message);
        EXPECT_EQ(out.key, "");
    }
    // The refused toggle must also have left the read-only variable as it was.
    EXPECT_EQ(s_scripts_compiled_use.GetValue(), String("1"));
}

TEST_F(BuiltinCommands, QuitEndsTheMainLoopWithoutAQuestion) {
    // An open level is the situation in which a question before leaving could be expected.
    Set({.area = true});
    GetSystem().m_running = true;
    EXPECT_TRUE(Run({"quit", "now"}).ok);
    EXPECT_FALSE(GetSystem().m_running);
    const Lines trace = Take();
    // Other calls may appear in the trace; only the exit menu must be absent.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "ShowMenu exit 0"), 0);
}

TEST_F(BuiltinCommands, VersionShowsTheBuildsVersionDateAndTime) {
    const Outcome out = Run({"_version"});
    EXPECT_TRUE(out.ok);
    // The date and time have the form of the __DATE__ and __TIME__ macros, where a day below 10 is
    // padded with a space. That is why the day's first character may be a blank.
    EXPECT_TRUE(std::regex_match(
        out.value,
        std::regex(
            R"(Version: Final 1\.5 \((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123]\d \d{4} [0-2]\d:[0-5]\d:[0-5]\d\))")))
        << out.value;
}

TEST_F(BuiltinCommands, VideoRestartAsksTheFrameBeingFilled) {
    CRenderer renderer;
    CRenderer* const saved = g_renderer;
    // The global points at a local object until the end of the test. The checks in between are
    // EXPECT and not ASSERT, so a failure cannot return early and leave the pointer dangling.
    g_renderer = &renderer;
    EXPECT_TRUE(Run({"vid_restart"}).ok);
    // No device here: the request waits for the next end of frame.
    EXPECT_EQ(renderer.GetWritingFrameState()->modeChangeRequested, 1);
    g_renderer = saved;
}

TEST_F(BuiltinCommands, ScrunPassesTheParametersThenRunsTheDebugScript) {
    const std::filesystem::path saved = std::filesystem::current_path();
    // The debug scripts are found relative to the working directory. The directory belongs to the
    // whole process, so it is restored at the end for the tests that follow.
    std::filesystem::current_path(std::string(IQ_TEST_DATA_DIR) + "/BuiltinCommandsData");
    EXPECT_TRUE(Run({"scrun", "test", "a", "b"}).ok);
    // The parameters must arrive before the script runs, because the script can read them only if
    // they are already set.
    EXPECT_EQ(TakeLog(), (Lines{"ExternalSetParams a b", "test.nut ran"}));
    EXPECT_TRUE(Run({"scrun", "test"}).ok);
    // Without parameters the call is still made, with no arguments.
    EXPECT_EQ(TakeLog(), (Lines{"ExternalSetParams", "test.nut ran"}));
    // Take was not called in between, so the trace holds both runs.
    EXPECT_EQ(Take(), (Lines{"DoScriptFile gameplay/debug/test.nut", "DoScriptFile gameplay/debug/test.nut"}));
    // A missing script is no failure of the command.
    EXPECT_TRUE(Run({"scrun", "missing"}).ok);
    // The parameters are handed over before the file is looked for, so this call is logged
    // although no script runs.
    EXPECT_EQ(TakeLog(), (Lines{"ExternalSetParams"}));
    std::filesystem::current_path(saved);
}

TEST(BuiltinCommandsScriptPath, NamesThatCouldLeaveTheDebugFolderAreRefused) {
    struct Case {
        std::string name;
        bool ok;
        std::string path;
    };
    const Case cases[] = {
        {"test", true, "gameplay/debug/test.nut"},
        {"sub/inner", true, "gameplay/debug/sub/inner.nut"},
        {"a.b", true, "gameplay/debug/a.b.nut"},
        {"", false, ""},
        {"..", false, ""},
        {"../init", false, ""},
        {"sub/../../init", false, ""},
        {"/etc/passwd", false, ""},
        {"\\init", false, ""},
        {"C:init", false, ""},
        {"c:\\init", false, ""},
        // The path with its zero fits 260 characters: 15 of prefix, 4 of extension.
        {std::string(240, 'x'), true, "gameplay/debug/" + std::string(240, 'x') + ".nut"},
        {std::string(241, 'x'), false, ""},
    };
    for (const Case& c : cases) {
        // The starting text reveals a refusal that still writes to the output; a refused name must
        // leave the caller's string as it was.
        String path("unchanged");
        EXPECT_EQ(FormatDebugScriptPath(String(c.name.c_str()), path), c.ok) << c.name;
        EXPECT_EQ(std::string(path.c_str()), c.ok ? c.path : "unchanged") << c.name;
    }
}

TEST_F(BuiltinCommands, LoadRunsTheSaveSystemOnTheActiveProfile) {
    char pattern[] = "/tmp/iq_load_cmd_XXXXXX";
    // mkdtemp writes the final name into the array itself, which is why the pattern is not a
    // constant. It returns null on failure; the empty root then stops the test before it creates
    // anything.
    const std::string root = mkdtemp(pattern) ? pattern : "";
    ASSERT_FALSE(root.empty());
    std::filesystem::create_directories(root + "/anna");
    CSaveArchiveWriter archive;
    // The save's content is script text that returns a table. The a = 1 in it is what LoadWorld
    // logs later, which proves that the file was read and run.
    const std::string bin = "return {a = 1}";
    ASSERT_TRUE(archive.WriteEntry("bin", bin.data(), uint32_t(bin.size())));
    ASSERT_TRUE(archive.Finish());
    // Both files hold the same bytes, one to be loaded by name and one through g_last_savegame.
    for (const char* name : {"/anna/save_x.bin", "/anna/save_last.bin"}) {
        std::ofstream(root + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(archive.Bytes().data()), std::streamsize(archive.Bytes().size()));
    }
    g_saveSystem.profilesBasePath = root.c_str();
    g_saveSystem.profileName = "anna";
    // Returns true to report a loaded world, and logs value.a so that the test can see which data
    // arrived.
    EXPECT_TRUE(
        TestScriptWorld::Run("::world.LoadWorld <- function(value, initial) { ::Log(\"LoadWorld\", [value.a]); "
                             "return true }"));
    g_last_savegame.Set("");

    EXPECT_TRUE(Run({"load", "save_x"}).ok);
    EXPECT_EQ(TakeLog(), (Lines{"LoadWorld 1"}));
    // The variable keeps the name without its "save_" prefix: loading "save_x" stores "x".
    EXPECT_STREQ(g_last_savegame.GetValue().c_str(), "x");

    // Without a name the command takes this value and puts the prefix back, so "last" leads to
    // save_last.bin.
    g_last_savegame.Set("last");
    EXPECT_TRUE(Run({"load"}).ok);
    EXPECT_EQ(TakeLog(), (Lines{"LoadWorld 1"})) << "no meta entry: no difficulty";
    // No file matches this name. The command still reports success, and the empty log shows that
    // nothing was loaded.
    g_last_savegame.Set("gone");
    EXPECT_TRUE(Run({"load"}).ok);
    EXPECT_TRUE(TakeLog().empty());

    // The fixture restores neither this variable nor the profile name, and a profile left active
    // would change what the load cases of other tests do.
    g_last_savegame.Set("");
    g_saveSystem.profileName = "";
    std::error_code ignored;
    // The overload with an error code does not throw, so a failed clean-up cannot fail the test.
    std::filesystem::remove_all(root, ignored);
}

}  // namespace BuiltinCommandsTestLocal
