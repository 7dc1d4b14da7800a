// The built-in console commands: registration, the execute and help behaviour of each.
#include "app/BuiltinCommands.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/BuildVersion.h"
#include "app/ShellSteps.h"
#include "app/System.h"
#include "console/CVar.h"
#include "console/CVarTable.h"
#include "console/CommandNames.h"
#include "console/Configuration.h"
#include "console/Console.h"
#include "core/DynArray.h"
#include "menus/GameMenuManager.h"
#include "render/Renderer.h"
#include "saves/SaveSystem.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "script/host/ScriptObject.h"
#include "script/vm/SCObject.h"
#include "script/vm/SCString.h"
#include "ui/controls/UIDialog.h"

namespace BuiltinCommandsLocal {

constexpr int32_t kInitComplete = 5;
// The buffer the debug script's path is formed in, its terminating zero included.
constexpr size_t kDebugScriptPathSize = 260;
constexpr const char kBenchmarkMap[] = "level2benchmark";

using TResult = TConstKeyPair<String, String>;

// Word i, or the empty String when the command has fewer words.
const String& Word(const TCommandWords& words, uint32_t i) { return i < words.Count() ? words[i] : g_emptyString; }

// The texts one after another as one String.
String Joined(const char* a, const char* b, const char* c = "") {
    const size_t n = std::strlen(a) + std::strlen(b) + std::strlen(c);
    TDynArray<char> text;
    text.Resize(uint32_t(n + 1));
    if (text.Count() != n + 1) {
        return g_emptyString;
    }
    std::snprintf(text.Data(), n + 1, "%s%s%s", a, b, c);
    return String(text.Data());
}

// --- Script calls; each does nothing while the scripts do not offer the object.

ScriptObject ScriptWorld() {
    ScriptObject world;
    GetScriptWorld(world);
    return world;
}

ScriptObject ScriptRoot() {
    ScriptObject root;
    GetScriptRootTable(root);
    return root;
}

ScriptObject ScriptCommon() {
    ScriptObject common = ScriptRoot();
    if (!common.IsNull()) {
        common = common.GetValueByName("q_Common");
    }
    return common;
}

void CallWorldSetDifficulty(int32_t difficulty) {
    const ScriptObject world = ScriptWorld();
    if (!world.IsNull()) {
        CScriptCall().BeginMethodByName(world, "SetDifficulty").PushInt(difficulty).Finish();
    }
}

void CallWorld(const char* function) {
    const ScriptObject world = ScriptWorld();
    if (!world.IsNull()) {
        CScriptCall().BeginMethodByName(world, function).Finish();
    }
}

// The map command's call: a map the scripts cannot load leaves the game where it was, so the reason goes back to
// the caller in one line. "LoadMap" answers a String saying why it cannot load the map, or false; an error it
// throws counts the same. Empty when the load was asked for (or there are no scripts yet to ask).
String LoadMapFailure(const String& name) {
    const ScriptObject root = ScriptRoot();
    if (root.IsNull()) {
        return String();
    }
    if (root.GetValueByName("LoadMap").IsNull()) {
        return String::Format("Cannot load the map \"%s\": the scripts define no \"LoadMap\"", name.c_str());
    }
    CScriptCall call;
    ScriptObject answer;
    call.BeginMethodByName(root, "LoadMap").PushString(name.c_str()).CallWithResult(answer);
    String why;
    if (call.Failed()) {
        why = GetLastScriptError();
    } else if (answer.IsString()) {
        why = String(answer.String()->Text());
    } else if (answer.m_Type != SCTYPE_BOOL || answer.Bool()) {
        return String();
    }
    if (why.IsEmpty()) {
        return String::Format("Cannot load the map \"%s\": \"LoadMap\" failed", name.c_str());
    }
    return String::Format("Cannot load the map \"%s\": %s", name.c_str(), why.c_str());
}

// q_Common.ExternalSetParams with the command's words from the third on, each as a string.
void CallExternalSetParams(const TCommandWords& words) {
    const ScriptObject common = ScriptCommon();
    if (common.IsNull()) {
        return;
    }
    CScriptCall call;
    call.BeginMethodByName(common, "ExternalSetParams");
    for (uint32_t i = 2; i < words.Count(); ++i) {
        call.PushString(words[i].c_str());
    }
    call.Finish();
}

void CallImmortal(bool on) {
    const ScriptObject common = ScriptCommon();
    if (!common.IsNull()) {
        CScriptCall().BeginMethodByName(common, "immortal").PushBool(on ? 1 : 0).Finish();
    }
}

// The save runs later from the script world's event queue, not inside the command.
void QueueManualSave(bool unsafe) {
    const String text =
        String::Format("::q_World.TrySaveGame(\"checkpoint_manual\",true,%s)", unsafe ? "true" : "false");
    const ScriptObject save = sc_compilebuffer(text.c_str(), text.Length(), "save command");
    const ScriptObject world = ScriptWorld();
    if (world.IsNull() || save.IsNull()) {
        return;
    }
    CScriptCall().BeginMethodByName(world, "AddGlobalEvent").PushFloat(0.0f).PushObject(save).Finish();
}

// --- Commands with more than one step

void StartLevel(const TCommandWords& words) {
    // A dialog holds the front end: the menus open no page until it is answered.
    if (CUIDialog::s_nOpenDialogs != 0) {
        g_console.Print(nullptr, CConsole::kFailureColour,
                        "Error: no level starts while a dialog is open: answer it first\n");
        return;
    }
    const int32_t level = words.Count() > 1 ? std::atoi(words[1].c_str()) : 0;
    const int32_t difficulty = words.Count() > 2 ? std::atoi(words[2].c_str()) : 1;
    CallWorldSetDifficulty(difficulty);
    g_difficulty.SetInt(difficulty);
    g_enable_arrow.SetInt(0);
    GetGameMenuManager().ShowMenu(String("new_game"), level + 1);
}

void Save(const TCommandWords& words) {
    CGameMenuManager& menus = GetGameMenuManager();
    if (menus.GetLoadingThreadState(nullptr) != 0 || menus.GetMenuStackSize() != 0 || menus.IsSurvivalHudActive() ||
        menus.IsBenchmarkRun()) {
        return;
    }
    // Exact bytes: "UNSAFE" is an ordinary save.
    QueueManualSave(words.Count() > 1 && std::strcmp(words[1].c_str(), "unsafe") == 0);
}

void Load(const TCommandWords& words) {
    if (GetGameMenuManager().GetLoadingThreadState(nullptr) != 0) {
        g_console.Print(nullptr, CConsole::kFailureColour, "Error: nothing is loaded while a level is loading\n");
        return;
    }
    if (words.Count() > 1) {
        g_saveSystem.Load(words[1], true);
    } else if (g_saveSystem.CanResumeGame()) {
        g_saveSystem.ResumeGame();
    } else {
        g_console.Print(nullptr, CConsole::kFailureColour, "Error: there is no last save to load\n");
    }
}

bool Toggle(const TCommandWords& words, TResult& result) {
    if (words.Count() < 2) {
        return true;
    }
    const String& name = words[1];
    CVar* variable = CVar::FindOrNull(name);
    if (variable == nullptr) {
        result.value = Joined("Unknown variable: ", name.c_str());
        return false;
    }
    if (!variable->TrySetInt(variable->GetInt() == 0 ? 1 : 0)) {
        result.value = Joined(name.c_str(), " is readonly");
        return false;
    }
    const String value = variable->GetValue();
    const String quoted = Joined("=\"", value.c_str(), "\"");
    result.value = Joined(name.c_str(), quoted.c_str());
    return true;
}

void MenuInLevel(const char* menuId) {
    if (ScriptWorldHasArea()) {
        GetGameMenuManager().ShowMenu(String(menuId), 0);
    }
}

void MenuAchievements() {
    if (!ScriptWorldHasArea()) {
        return;
    }
    CGameMenuManager& menus = GetGameMenuManager();
    const int32_t open = menus.GetMenuStackSize();
    if (open == 0) {
        menus.ShowMenu(String("achievements"), 0);
        return;
    }
    if (open == 1) {
        NotifyShellStep(EShellStep::GetTopMenuId);
        if (menus.GetTopMenuId() == String("achievements")) {
            menus.ShowMenu(String("achievements"), 0);
        }
    }
}

void RestartLevel() {
    if (ScriptWorldHasArea()) {
        NotifyShellStep(EShellStep::ClearMenuStack);
        const ScriptObject& menuStack = GetGameMenuManager().m_menuStack;
        if (!menuStack.IsNull()) {
            CScriptCall().BeginMethodByName(menuStack, "Clear").Finish();
        }
        CallWorld("RestartGame");
    }
}

// A map that does not load leaves no run whose statistics page would clear the flag: the flag goes down again and
// the reason goes to the screen, since the menu page that runs this command shows no result. A program started to
// run the benchmark has nothing else to show then: it ends with the reason on stderr and a failing exit code, so
// the script that started it does not take the missing results for a run.
void RunBenchmark() {
    CGameMenuManager& menus = GetGameMenuManager();
    NotifyShellStepFlag(EShellStep::SetBenchmarkRun, true);
    menus.SetBenchmarkRun(true);
    const String failure = LoadMapFailure(String(kBenchmarkMap));
    if (failure.IsEmpty()) {
        return;
    }
    NotifyShellStepFlag(EShellStep::SetBenchmarkRun, false);
    menus.SetBenchmarkRun(false);
    g_console.Print(nullptr, CConsole::kFailureColour, "Error: the benchmark cannot run. %s\n", failure.c_str());
    CSystem& system = GetSystem();
    if (system.m_benchmarkMode) {
        std::fprintf(stderr, "The benchmark cannot run. %s\n", failure.c_str());
        system.m_exitCode = 1;
        system.Quit(true);
    }
}

// Asks the frame state being filled for a video restart and ends the frame at once, so the renderer restarts
// the video mode and device (unless the device is lost). Without a device only the request is left.
void RestartVideo() {
    NotifyShellStep(EShellStep::VideoRestart);
    if (g_renderer == nullptr) {
        return;
    }
    g_renderer->GetWritingFrameState()->modeChangeRequested = 1;
    if (g_renderer->GetDevice() != nullptr) {
        g_renderer->EndFrame();
    }
}

bool Execute(const TCommandWords& words, TResult& result) {
    const String& name = words[0];
    if (name == g_cmdQuit) {
        GetSystem().Quit(true);
    } else if (name == g_cmdMenu) {
        GetGameMenuManager().ShowMenu(String("ingame"), 0);
    } else if (name == g_cmdIngameStats) {
        NotifyShellStep(EShellStep::ToggleLevelStatistics);
        GetGameMenuManager().ToggleLevelStatistics();
    } else if (name == g_cmdMenuObjectives) {
        MenuInLevel("objectives");
    } else if (name == g_cmdMenuPda) {
        MenuInLevel("pda");
    } else if (name == g_cmdMenuAchievements) {
        MenuAchievements();
    } else if (name == g_cmdStartLevel) {
        StartLevel(words);
    } else if (name == g_cmdRestart) {
        RestartLevel();
    } else if (name == g_cmdMap) {
        if (words.Count() < 2) {
            return false;
        }
        result.value = LoadMapFailure(words[1]);
        if (!result.value.IsEmpty()) {
            return false;
        }
    } else if (name == g_cmdBenchmark) {
        RunBenchmark();
    } else if (name == g_cmdExec) {
        if (words.Count() < 2) {
            result.value = String::Format("Usage: %s <file>", g_cmdExec.c_str());
            return false;
        }
        NotifyShellStep(EShellStep::ExecConfigFile, words[1].c_str());
        ExecConfigFile(words[1], false);
    } else if (name == g_cmdVidRestart) {
        RestartVideo();
    } else if (name == g_cmdImbad) {
        CallImmortal(words.Count() > 1 ? words[1].ToBool() : true);
    } else if (name == g_cmdScrun) {
        String path;
        if (!FormatDebugScriptPath(Word(words, 1), path)) {
            return false;
        }
        CallExternalSetParams(words);
        NotifyShellStep(EShellStep::DoScriptFile, path.c_str());
        DoScriptFile(path.c_str());
    } else if (name == g_cmdSave) {
        Save(words);
    } else if (name == g_cmdLoad) {
        Load(words);
    } else if (name == g_cmdToggle) {
        return Toggle(words, result);
    } else if (name == g_cmdVersion) {
        const String version = GetBuildVersionText();
        result.value = Joined("Version: ", version.c_str());
    }
    return true;
}

// "toggle" in help mode completes the variable's name in the input line.
void CompleteToggle(const TCommandWords& words, TResult& result) {
    if (words.Count() < 2) {
        result.value = "Usage: toggle <variable>";
        return;
    }
    int count = 0;
    String prefix;
    const String* names = CVar::CompleteName(count, prefix, words[1]);
    if (count == 1) {
        result.key = Joined("toggle ", names[0].c_str(), " ");
    } else if (count > 1) {
        result.key = Joined("toggle ", prefix.c_str());
        TDynArray<char, TaggedAllocator<MEMTAG_DYNARRAY>> columns;
        CVar::FormatNameColumns(names, count, columns);
        result.value = String(columns.Data());
    }
}

// The help literal that follows the command's name; null for commands without one.
const char* HelpLiteral(const String& name) {
    if (name == g_cmdScrun) {
        return " <file> *<param1> *<param2> ...\nRun external script file (by default in data/scripts/debug "
               "directory).";
    }
    if (name == g_cmdImbad) {
        return "\nMakes player immortal.";
    }
    if (name == g_cmdRestart) {
        return "\nRestarts current level.";
    }
    if (name == g_cmdSave) {
        return "\nSaves game.";
    }
    if (name == g_cmdLoad) {
        return "\nLoads game.";
    }
    if (name == g_cmdMap) {
        return " <name>        Load map from quill mesh.";
    }
    return nullptr;
}

void Describe(const TCommandWords& words, TResult& result) {
    const String& name = words[0];
    if (name == g_cmdToggle) {
        CompleteToggle(words, result);
        return;
    }
    if (const char* literal = HelpLiteral(name); literal != nullptr) {
        result.value = Joined(name.c_str(), literal);
    }
}

// Registers the commands while the globals are built, before the application starts.
struct CBuiltinCommandsRegistrar {
    CBuiltinCommandsRegistrar() { RegisterBuiltinCommands(); }
};
CBuiltinCommandsRegistrar g_builtinCommandsRegistrar;

}  // namespace BuiltinCommandsLocal

void RegisterBuiltinCommands() {
    const String* const order[] = {&g_cmdQuit,
                                   &g_cmdMenu,
                                   &g_cmdIngameStats,
                                   &g_cmdStartLevel,
                                   &g_cmdMenuObjectives,
                                   &g_cmdMenuPda,
                                   &g_cmdMenuAchievements,
                                   &g_cmdVidRestart,
                                   &g_cmdExec,
                                   &g_cmdSave,
                                   &g_cmdLoad,
                                   &g_cmdRestart,
                                   &g_cmdHelp,
                                   &g_cmdVersion,
                                   &g_cmdToggle,
                                   &g_cmdBenchmark,
                                   &g_cmdMap,
                                   &g_cmdImbad,
                                   &g_cmdScrun};
    for (const String* name : order) {
        CCommands::Register(*name == g_cmdHelp ? &HandleHelpCommand : &HandleBuiltinCommand, *name);
    }
}

bool HandleHelpCommand(int mode, const TCommandWords*, TConstKeyPair<String, String>* result) {
    if (mode != int(ECommandMode::Execute)) {
        result->value = BuiltinCommandsLocal::Joined(g_cmdHelp.c_str(), "\nPrints list of all console commands.");
    }
    return true;
}

bool HandleBuiltinCommand(int mode, const TCommandWords* words, TConstKeyPair<String, String>* result) {
    using namespace BuiltinCommandsLocal;
    if (words == nullptr || words->IsEmpty()) {
        return false;
    }
    if (mode != int(ECommandMode::Execute)) {
        Describe(*words, *result);
        return true;
    }
    if (GetSystem().m_initState.load() < kInitComplete) {
        return false;
    }
    return Execute(*words, *result);
}

bool FormatDebugScriptPath(const String& name, String& path) {
    const char* text = name.c_str();
    const bool drive = std::isalpha(static_cast<unsigned char>(text[0])) != 0 && text[1] == ':';
    if (name.IsEmpty() || std::strstr(text, "..") != nullptr || text[0] == '/' || text[0] == '\\' || drive) {
        return false;
    }
    char buffer[BuiltinCommandsLocal::kDebugScriptPathSize];
    const int written = std::snprintf(buffer, sizeof(buffer), "gameplay/debug/%s.nut", text);
    if (written < 0 || size_t(written) >= sizeof(buffer)) {
        return false;
    }
    path = String(buffer);
    return true;
}
