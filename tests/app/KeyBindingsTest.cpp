// Tests of the binding records, how bindings run, and the "bind" command with binds.cfg.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../platform/TempFolder.h"
#include "InputTestSupport.h"
#include "app/InputManager.h"
#include "console/Configuration.h"
#include "console/Console.h"

namespace {

using InputTestSupport::Recorded;

// Checks how bindings are stored, how press, plain and release commands run, and the console's
// bind command up to a round trip through binds.cfg. Each test starts from a freshly reset global
// input manager and gets its own m_input, which knows the key names but has no bindings. Tests of
// the slot rules work on m_input, while those that go through console hooks or commands use
// GetInputManager(), the object these reach. Either way a bound t_rec ends up in the one shared
// Recorded() list, so the reset has to come before every test.
class Bindings : public testing::Test {
protected:
    void SetUp() override {
        InputTestSupport::ResetGlobalInput();
        // A key text is resolved through the registered names, so without this call the binds
        // below would be refused like "foo".
        m_input.RegisterKeyNames();
    }
    CInputManager m_input;
};

TEST_F(Bindings, BindKeyFillsOneSlotAndTheFlagIsPerKey) {
    EXPECT_TRUE(m_input.BindKey(true, "+shift+w", "+sprint"));
    EXPECT_TRUE(m_input.BindKey(false, "-w", "-move_forward"));
    EXPECT_TRUE(m_input.BindKey(true, "ctrl+alt+space", "jump"));
    EXPECT_FALSE(m_input.BindKey(true, "foo", "x"));
    EXPECT_FALSE(m_input.GetKeyBindings('w').flag);  // the last bind of w set it for all its slots

    TKeyBindingMap map;
    m_input.FormatKeyBindings(map);
    // Three filled slots: two of w and one of space. The refused "foo" leaves no entry behind.
    ASSERT_EQ(map.Count(), 3u);
    EXPECT_STREQ(map.FindValue("+shift+w")->command.c_str(), "+sprint");
    // This slot was bound with true, but the later bind of "-w" passed false and the flag belongs
    // to the whole key.
    EXPECT_FALSE(map.FindValue("+shift+w")->flag);
    EXPECT_STREQ(map.FindValue("-w")->command.c_str(), "-move_forward");
    EXPECT_TRUE(map.FindValue("ctrl+alt+space")->flag);

    // An empty command empties the slot.
    EXPECT_TRUE(m_input.BindKey(true, "+shift+w", ""));
    // The release command under "-w" still fills a slot, so the key counts as bound until that one
    // is emptied too.
    EXPECT_TRUE(m_input.GetKeyBindings('w').HasCommands());
    EXPECT_TRUE(m_input.BindKey(true, "-w", ""));
    EXPECT_FALSE(m_input.GetKeyBindings('w').HasCommands());

    m_input.ClearBindings();
    EXPECT_FALSE(m_input.GetKeyBindings(' ').HasCommands());
    EXPECT_TRUE(m_input.GetKeyBindings('w').flag);
    EXPECT_STREQ(m_input.GetKeyState(' ').name.c_str(), "space");  // names stay
}

// The order comes from the key code and then the modifier bits (shift 1, alt 2, ctrl 4), not from
// the order of binding: a is 97 and w is 119, and w with set 0 precedes w with set 1. The display
// text drops the sign, so a press and a release binding look alike, and it writes Ctrl before Alt
// however the bind spelled them.
TEST_F(Bindings, KeysBoundToACommandComeByCodeThenModifierAsDisplayTexts) {
    m_input.BindKey(true, "+shift+w", "+move_forward");
    m_input.BindKey(true, "+w", "+move_forward");
    m_input.BindKey(false, "-arrow_up", "+move_forward");
    m_input.BindKey(true, "alt+ctrl+a", "+move_forward");
    m_input.BindKey(true, "b", "+move_back");
    const TCommandBindArray keys = m_input.GetKeysBoundTo("+move_forward");
    ASSERT_EQ(keys.Count(), 4u);
    EXPECT_STREQ(keys[0].command.c_str(), "Ctrl+Alt+a");
    EXPECT_STREQ(keys[1].command.c_str(), "w");
    EXPECT_STREQ(keys[2].command.c_str(), "Shift+w");
    EXPECT_STREQ(keys[3].command.c_str(), "arrow_up");
    EXPECT_FALSE(keys[3].flag);
    EXPECT_EQ(m_input.GetKeysBoundTo("nothing").Count(), 0u);
}

TEST_F(Bindings, PressRunsTheSetsCommandElseSetZerosThenThePlainCommand) {
    m_input.BindKey(true, "+mouse_left", "t_rec attack");
    m_input.BindKey(true, "+shift+mouse_left", "t_rec attack2");
    m_input.BindKey(true, "mouse_left", "t_rec plain");
    // Set 1 has its own press command, so attack2 runs in place of attack. The plain command was
    // bound without modifiers, yet it follows in all three presses.
    m_input.RunPressBindings(KEY_MOUSE_LEFT, MODIFIER_SHIFT);
    m_input.RunPressBindings(KEY_MOUSE_LEFT, 0);
    m_input.RunPressBindings(KEY_MOUSE_LEFT, MODIFIER_CTRL);  // falls back to set 0
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"t_rec attack2", "t_rec plain", "t_rec attack", "t_rec plain",
                                                    "t_rec attack", "t_rec plain"}));
    EXPECT_TRUE(m_input.GetKeyState(KEY_MOUSE_LEFT).pressCommandRan);

    // A plain command alone does not make a release due.
    m_input.BindKey(true, "x", "t_rec x");
    m_input.RunPressBindings('x', 0);
    EXPECT_FALSE(m_input.GetKeyState('x').pressCommandRan);
}

// A release command is due only while pressCommandRan is set, which a press command does and a
// found release command undoes. The modifier set is the one passed at release, not the one
// remembered from the press, so "-shift+w" stays unused when Shift goes up first.
TEST_F(Bindings, ReleaseRunsOnlyAfterAPressWithTheSetHeldAtRelease) {
    m_input.BindKey(true, "+shift+w", "t_rec sprint");
    m_input.BindKey(true, "-shift+w", "t_rec -sprint");
    m_input.BindKey(true, "-w", "t_rec -forward");

    m_input.RunReleaseBinding('w', 0);  // no press ran
    EXPECT_TRUE(Recorded().empty());

    // Shift+W down, Shift up, W up: set 0's release runs.
    m_input.RunPressBindings('w', MODIFIER_SHIFT);
    m_input.RunReleaseBinding('w', 0);
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"t_rec sprint", "t_rec -forward"}));
    EXPECT_FALSE(m_input.GetKeyState('w').pressCommandRan);

    // With no release command at all the flag stays until a later release finds one.
    m_input.BindKey(true, "+e", "t_rec use");
    m_input.RunPressBindings('e', 0);
    m_input.RunReleaseBinding('e', 0);
    EXPECT_TRUE(m_input.GetKeyState('e').pressCommandRan);
    m_input.BindKey(true, "-e", "t_rec -use");
    m_input.RunReleaseBinding('e', 0);
    EXPECT_FALSE(m_input.GetKeyState('e').pressCommandRan);
    EXPECT_EQ(Recorded().back(), "t_rec -use");
}

TEST_F(Bindings, TheConsoleReadsKeysAndBindingsThroughTheInstalledHooks) {
    // The hooks read the global manager, so binding or holding keys on m_input would not show up
    // here.
    CInputManager& input = GetInputManager();
    input.BindKey(true, "+f5", "t_rec save");
    input.GetKeyState(KEY_CTRL).held = true;
    EXPECT_TRUE(IsInputKeyHeld(KEY_CTRL));
    input.GetKeyState(KEY_CTRL).held = false;
    EXPECT_FALSE(IsInputKeyHeld(KEY_CTRL));
    TKeyBindingMap map;
    FormatInstalledKeyBindings(map);
    // Exactly one entry is right only because the reset cleared bindings left by earlier tests.
    ASSERT_EQ(map.Count(), 1u);
    EXPECT_STREQ(map.FindValue("+f5")->command.c_str(), "t_rec save");
    EXPECT_EQ(BindCommandHandler, &HandleBindCommand);
    EXPECT_EQ(CCommands::GetRegistry().FindValue("tex_report")->handler, &HandleBindCommand);
}

// --- The bind command, on the global input manager ---

std::vector<std::string> ConsoleLinesSince(int before) {
    std::vector<std::string> lines;
    // A console that has printed before holds an open line, which the next print continues.
    const int open = before > 0 ? 1 : 0;
    // GetLine counts back from the newest line, which is 0, so the loop runs from oldest to
    // newest. With 10 lines before and 14 after four printed lines, it starts at 14 - 10 - 1 + 1 =
    // 4 and returns five lines: the four printed, the first of them on the line that was open, and
    // the new open line, which is empty.
    for (int back = g_console.lineCount - before - 1 + open; back >= 0; --back) {
        const CConsole::CLine* line = g_console.GetLine(back);
        lines.emplace_back(line && line->text ? line->text : "");
    }
    return lines;
}

TEST_F(Bindings, BindCommandStoresFlagsRefusesUnknownKeysAndLists) {
    CInputManager& input = GetInputManager();
    // The optional last word is the flag: "0" clears it, and leaving it out, as in the next bind,
    // sets it again for the whole key.
    EXPECT_TRUE(CCommands::ExecuteString("bind a \"say\" 0"));
    EXPECT_FALSE(input.GetKeyBindings('a').flag);
    EXPECT_STREQ(input.GetKeyBindings('a').plain[0].c_str(), "say");
    EXPECT_TRUE(CCommands::ExecuteString("bind -a x"));
    EXPECT_TRUE(input.GetKeyBindings('a').flag);
    // A key without a command empties just the slot it names. The "-a" command survives and
    // appears in the listing below.
    EXPECT_TRUE(CCommands::ExecuteString("bind a"));
    EXPECT_TRUE(input.GetKeyBindings('a').plain[0].IsEmpty());

    // The words are built by hand and passed to Call because the error text comes back in the
    // result pair, which ExecuteString does not hand out.
    TCommandWords words;
    words.Add("bind");
    words.Add("foo");
    TConstKeyPair<String, String> result;
    EXPECT_FALSE(CCommands::Call(words, result));
    EXPECT_STREQ(result.value.c_str(), "Unknown key code: foo");
    words[1] = "";
    EXPECT_FALSE(CCommands::Call(words, result));
    EXPECT_STREQ(result.value.c_str(), "Unknown key code: ");

    EXPECT_TRUE(CCommands::ExecuteString("achievements; achievements x y"));

    CCommands::ExecuteString("bind +shift+ctrl+mouse_left \"+attack2\"; bind space jump; bind -alt+space land");
    const int before = g_console.lineCount;
    EXPECT_TRUE(CCommands::ExecuteString("bind"));
    // The listing goes by key code, space 32, a 97, mouse_left 164, whatever the order of binding.
    // Sorting by key text would have put "+shift+ctrl+mouse_left" first. The closing empty string
    // is the open line after the last print.
    EXPECT_EQ(ConsoleLinesSince(before),
              (std::vector<std::string>{"bind space \"jump\"", "bind -alt+space \"land\"", "bind -a \"x\"",
                                        "bind +shift+ctrl+mouse_left \"+attack2\"", ""}));
}

TEST_F(Bindings, BindHelpListsTheUsageAndEveryNameInTenColumnFields) {
    TCommandWords words;
    words.Add("bind");
    TConstKeyPair<String, String> result;
    EXPECT_TRUE(HandleBindCommand(int(ECommandMode::Help), &words, &result));
    const std::string help = result.value.c_str();
    const std::string usage = "usage: bind [+|-][shift+][ctrl+][alt+]<key> <command>\nkey codes:\n";
    ASSERT_EQ(help.substr(0, usage.size()), usage);
    const std::string names = help.substr(usage.size());
    // Sorted by text: "'" first, then "*", ","... "mouse_double_click" (18 characters) takes 20 columns.
    EXPECT_EQ(names.substr(0, 30), "'         *         ,         ");
    EXPECT_NE(names.find("mouse_double_click  mouse_left"), std::string::npos);
    EXPECT_EQ(names.find('\n'), std::string::npos);
    // The last name is padded like the others, so the length stays a multiple of ten.
    EXPECT_EQ(names.size() % 10, 0u);

    // With further words after "bind", help still succeeds but leaves the text empty.
    words.Add("a");
    words.Add("b");
    result = TConstKeyPair<String, String>();
    EXPECT_TRUE(HandleBindCommand(int(ECommandMode::Help), &words, &result));
    EXPECT_TRUE(result.value.IsEmpty());
}

// Every key name survives binds.cfg in every mode, except "\", which no spelling can bring back.
TEST_F(Bindings, EveryKeyTextSurvivesBindsCfg) {
    namespace fs = std::filesystem;
    TempFolder temp;
    ASSERT_FALSE(temp.Root().empty());
    const fs::path folder = temp.Root();
    // ExecConfigFile runs the bind lines through the console, so the bindings have to be on the
    // global manager.
    CInputManager& input = GetInputManager();
    CKeyNameEntry table[kKeyNameCount];
    GetKeyNameTable(table, kKeyNameCount);
    for (const CKeyNameEntry& entry : table) {
        const std::string name = entry.name;
        ASSERT_TRUE(input.BindKey(true, ("+" + name).c_str(), ("t_rec down " + name).c_str())) << name;
        ASSERT_TRUE(input.BindKey(true, ("-shift+" + name).c_str(), "t_rec up")) << name;
        // This is the last bind of each key, so its flag holds for all three slots: q ends with
        // false, every other key with true.
        ASSERT_TRUE(input.BindKey(entry.code != 'q', ("ctrl+alt+" + name).c_str(), "t_rec \"x\"")) << name;
    }
    TKeyBindingMap before;
    FormatKeyBinding(before);
    ASSERT_EQ(before.Count(), 3u * 107u);

    // The baseline is emptied before the write, and the counts below rely on all bindings except
    // those of "\" reaching the file.
    GetConfigBaseline().bindings.Clear();
    WriteConfigFile(folder.c_str());
    ASSERT_TRUE(temp.Exists("binds.cfg"));
    // Binary mode keeps the "\r\n" line ends as they are in the file, since the searches below
    // include them.
    std::ifstream in(folder / "binds.cfg", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("bind \"+'\" \"t_rec down '\"\r\n"), std::string::npos);
    // Quotes inside a command are escaped, and a cleared flag is written as a trailing "0".
    EXPECT_NE(text.str().find("bind ctrl+alt+q \"t_rec \\\"x\\\"\" \"0\"\r\n"), std::string::npos);
    EXPECT_EQ(text.str().find('\\' + std::string(" ")), std::string::npos);

    input.ClearBindings();
    ASSERT_TRUE(ExecConfigFile((folder / "binds.cfg").c_str()));
    TKeyBindingMap after;
    FormatKeyBinding(after);
    // The three slots of "\" are lost, so 321 bindings become 318.
    EXPECT_EQ(after.Count(), 3u * 106u);
    for (TTreeIterator<TKeyBindingMap> it(before); !it.IsEnd(); it.Advance()) {
        const CCommandBind* read = after.FindValue(it->key);
        // The key text alone decides what may be missing; any other absent key fails the test
        // below.
        if (std::string(it->key.c_str()).find('\\') != std::string::npos) {
            EXPECT_EQ(read, nullptr);
            continue;
        }
        ASSERT_NE(read, nullptr) << it->key.c_str();
        EXPECT_EQ(read->command, it->value.command) << it->key.c_str();
        EXPECT_EQ(read->flag, it->value.flag) << it->key.c_str();
    }
    input.ClearBindings();
}

}  // namespace
