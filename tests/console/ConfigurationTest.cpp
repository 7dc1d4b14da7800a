// Tests of the configuration files: seeding a profile, running files and writing only what changed.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../platform/TempFolder.h"
#include "console/CVar.h"
#include "console/CVarTable.h"
#include "console/Commands.h"
#include "console/Configuration.h"
#include "console/Console.h"
#include "console/InputHooks.h"
#include "core/FileSystem.h"
#include "saves/SaveSystem.h"

namespace ConfigurationTestLocal {

namespace fs = std::filesystem;

CVarDesc Desc(ECVarType type) { return CVarDesc("", int32_t(type), -1.0f, -1.0f); }

// Binary mode keeps "\r\n" as it is, so line ends can be compared. A file that does not open also
// gives "", so an empty result alone does not show that the file exists.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Mixes a comment, blank lines, both kinds of line end and two lines that fail. The read-only
// t_cfg_locked refuses 9, and the lines after it still run. In the last line t_cfg_unknown fails
// first, so t_cfg_after never gets its 1.
const std::string kDefaults =
    "# shipped defaults\r\n"
    "\r\n"
    "   \t \r\n"
    "t_cfg_float 1\r\n"
    "t_cfg_close 1\r\n"
    "t_cfg_int 4;t_cfg_text \"hello world\"\r\n"
    "t_cfg_locked 9\r\n"
    "t_cfg_bool 1\n"
    "t_cfg_unknown 1;t_cfg_after 1\n";

// A binding table keyed by key text stands in for the input layer: the writer reaches it through the
// formatter hook, the files fill it through "bind".
TKeyBindingMap& TestBindings() {
    static TKeyBindingMap bindings;
    return bindings;
}

// Takes a key, a command and an optional fourth word. The flag is on unless that word is exactly
// "0": in kBinds, "+w" gets 1 and "-f1" gets 0. Calls with fewer than three words are accepted and
// do nothing.
bool TestBindCommand(int mode, const TCommandWords* words, TConstKeyPair<String, String>*) {
    if (mode != int(ECommandMode::Execute) || words->Count() < 3) {
        return true;
    }
    CCommandBind bind;
    bind.command = (*words)[2];
    bind.flag = !(words->Count() > 3 && (*words)[3] == String("0"));
    return TestBindings().Set((*words)[1], bind);
}

void FormatTestBindings(TKeyBindingMap& out) {
    for (TTreeIterator<TKeyBindingMap> it(TestBindings()); !it.IsEnd(); it.Advance()) {
        out.Set(it->key, it->value);
    }
}

void FormatKeyBinding(TKeyBindingMap& out) { FormatInstalledKeyBindings(out); }

void ClearKeyBindings() { TestBindings().Clear(); }

const std::string kBinds = "bind +w \"+move_forward\"\r\nbind -f1 \"say \\\"x\\\"\" \"0\"\r\n";

// The variables are members, so each test gets fresh ones, registered before SetUp runs. Their
// starting values differ from those in kDefaults, which makes it visible whether a file has run.
// Save system, file system and formatter hook are global, so TearDown undoes what SetUp put there.
class Configuration : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_temp.Root().empty()) << "no private temporary folder";
        m_root = m_temp.Root();
        fs::create_directories(m_root / "p1");
        g_saveSystem.profilesBasePath = m_root.string().c_str();
        g_saveSystem.profileName = "p1";
        ClearKeyBindings();
        CCommands::Register(&TestBindCommand, "bind");
        KeyBindingFormatter = &FormatTestBindings;
        ASSERT_NE(g_fileSystem, nullptr);
        // Takes the place of the shipped defaults. The text is a constant of the whole program, so
        // the registered pointer stays valid until TearDown withdraws the file.
        g_fileSystem->RegisterMemoryFile("data\\default.cfg", kDefaults.data(), int(kDefaults.size()));
        g_fileSystem->RegisterMemoryFile("data\\binds.cfg", kBinds.data(), int(kBinds.size()));
    }
    void TearDown() override {
        g_fileSystem->UnregisterMemoryFile("data\\default.cfg");
        g_fileSystem->UnregisterMemoryFile("data\\binds.cfg");
        g_saveSystem.profileName = "";
        ClearKeyBindings();
        KeyBindingFormatter = nullptr;
    }
    fs::path Profile() const { return m_root / "p1"; }

    CVar m_float{0, "t_cfg_float", "0", Desc(ECVarType::Float)};
    CVar m_close{0, "t_cfg_close", "0", Desc(ECVarType::Float)};
    CVar m_int{0, "t_cfg_int", "0", Desc(ECVarType::Int)};
    CVar m_text{0, "t_cfg_text", "", Desc(ECVarType::Text)};
    CVar m_bool{0, "t_cfg_bool", "0", Desc(ECVarType::Bool)};
    CVar m_after{0, "t_cfg_after", "0", Desc(ECVarType::Int)};
    CVar m_locked{uint32_t(ECVarFlag::ReadOnly), "t_cfg_locked", "2", Desc(ECVarType::Int)};
    TempFolder m_temp;
    fs::path m_root;
};

// The seeded files are exact copies, comments and line ends included, and running them gives the
// values checked here.
TEST_F(Configuration, FirstStartSeedsTheProfileFromTheDefaultsAndRunsThem) {
    EXPECT_TRUE(LoadConfiguration());
    EXPECT_EQ(ReadFile(Profile() / "config.cfg"), kDefaults);
    EXPECT_EQ(ReadFile(Profile() / "binds.cfg"), kBinds);

    EXPECT_EQ(float(m_float.floatValue), 1.0f);
    EXPECT_EQ(int32_t(m_int.intValue), 4);
    EXPECT_STREQ(m_text.value.c_str(), "hello world");
    EXPECT_STREQ(m_bool.value.c_str(), "1");
    EXPECT_STREQ(m_locked.value.c_str(), "2");  // a read-only line fails without effect
    EXPECT_STREQ(m_after.value.c_str(), "0");   // a failed command stops the rest of its line

    TKeyBindingMap bindings;
    FormatKeyBinding(bindings);
    ASSERT_EQ(bindings.Count(), 2u);
    EXPECT_STREQ(bindings.FindValue("-f1")->command.c_str(), "say \"x\"");
    EXPECT_EQ(bindings.FindValue("-f1")->flag, 0);
    EXPECT_EQ(bindings.FindValue("+w")->flag, 1);

    // The profile's files ran after the baseline: its variables match the defaults, but its bindings were
    // not in force after the shipped defaults, so they are all written.
    ASSERT_TRUE(WriteConfigFile(""));
    // No variable differs from the baseline, so the seeded text is replaced by an empty file.
    EXPECT_EQ(ReadFile(Profile() / "config.cfg"), "");
    EXPECT_EQ(ReadFile(Profile() / "binds.cfg"), "bind +w \"+move_forward\"\r\nbind -f1 \"say \\\"x\\\"\" \"0\"\r\n");
}

// Each file is seeded on its own: config.cfg exists and stays untouched, while binds.cfg is still
// copied from its default.
TEST_F(Configuration, AnExistingProfileFileIsRunInsteadOfTheDefault) {
    WriteFile(Profile() / "config.cfg", "t_cfg_int 12\n");
    LoadConfiguration();
    EXPECT_EQ(int32_t(m_int.intValue), 12);
    EXPECT_EQ(ReadFile(Profile() / "config.cfg"), "t_cfg_int 12\n");
    EXPECT_EQ(ReadFile(Profile() / "binds.cfg"), kBinds);
}

// Values are compared by the rule of their type, so 1.00005 against 1 and "04" against 4 are left
// out, while 1.001 is written. A changed default gets its own line with the default: prefix, and
// sorting goes by the variable's name without that prefix.
TEST_F(Configuration, WritesOnlyWhatDiffersFromTheBaselineSortedByName) {
    LoadConfiguration();
    m_float.Set("1.00005");
    m_close.Set("1.001");
    m_int.Set("04");  // the same integer
    m_bool.Set("0");
    m_after.SetDefault("5");
    // The value is off its baseline, yet no line appears for it below; when run, such a line would
    // be refused anyway.
    m_locked.Set("7");
    r_vsync.Set("1");
    CCommands::ExecuteString("bind +a \"jump\" \"0\"; bind +w \"+move_forward\"; bind -f1 \"say \\\"x\\\"\"");

    ASSERT_TRUE(WriteConfigFile(""));
    EXPECT_EQ(ReadFile(Profile() / "config.cfg"),
              "r_vsync \"1\"\r\n"
              "default:t_cfg_after \"5\"\r\n"
              "t_cfg_bool \"0\"\r\n"
              "t_cfg_close \"1.001\"\r\n");
    EXPECT_EQ(ReadFile(Profile() / "binds.cfg"),
              "bind +a \"jump\" \"0\"\r\n"
              "bind +w \"+move_forward\"\r\n"
              "bind -f1 \"say \\\"x\\\"\"\r\n");
    // This variable does not belong to the fixture, so its value would carry over into other
    // tests.
    r_vsync.Set("0");
}

// Written unescaped, the quote after x would end the argument and "r_vsync 1" would run as a
// command. The writer puts a backslash before each quote and drops line breaks, so quotes survive
// the round trip, while "a\r\nr_vsync 1" comes back as "ar_vsync 1".
TEST_F(Configuration, QuotesAndLineBreaksInValuesCannotStartOtherCommands) {
    LoadConfiguration();
    m_text.Set("x\";r_vsync 1;\"");
    m_text.SetDefault("a\r\nr_vsync 1");
    CCommands::ExecuteString("bind +q \"say \\\";r_vsync 1;\"");
    ASSERT_TRUE(WriteConfigFile(""));
    EXPECT_EQ(ReadFile(Profile() / "config.cfg"),
              "t_cfg_text \"x\\\";r_vsync 1;\\\"\"\r\n"
              "default:t_cfg_text \"ar_vsync 1\"\r\n");

    // Moves everything off the written values, so that the checks below can pass only if the files
    // restore them.
    m_text.Set("other");
    m_text.SetDefault("");
    ClearKeyBindings();
    ASSERT_TRUE(ExecConfigFile((Profile() / "config.cfg").c_str()));
    ASSERT_TRUE(ExecConfigFile((Profile() / "binds.cfg").c_str()));
    EXPECT_STREQ(m_text.value.c_str(), "x\";r_vsync 1;\"");
    EXPECT_STREQ(m_text.defaultValue.c_str(), "ar_vsync 1");
    TKeyBindingMap bindings;
    FormatKeyBinding(bindings);
    ASSERT_NE(bindings.FindValue("+q"), nullptr);
    EXPECT_STREQ(bindings.FindValue("+q")->command.c_str(), "say \";r_vsync 1;");
    EXPECT_STREQ(r_vsync.value.c_str(), "0");
}

TEST_F(Configuration, ALineLongerThanTheFormatBufferIsWrittenWhole) {
    LoadConfiguration();
    const std::string longText(20000, 'v');
    m_text.Set(longText.c_str());
    ASSERT_TRUE(WriteConfigFile(""));
    EXPECT_EQ(ReadFile(Profile() / "config.cfg"), "t_cfg_text \"" + longText + "\"\r\n");
    m_text.Set("");
    ExecConfigFile((Profile() / "config.cfg").c_str());
    EXPECT_EQ(m_text.value.c_str(), longText);
}

TEST_F(Configuration, WritingFailsWhenAFileDoesNotOpenOrALineIsNotWritten) {
    LoadConfiguration();
    m_int.Set("99");

    // binds.cfg cannot be opened: config.cfg stays written.
    fs::remove(Profile() / "binds.cfg");
    // A folder of that name cannot be opened as a file, which makes the second of the two files
    // fail after the first is written.
    fs::create_directory(Profile() / "binds.cfg");
    EXPECT_FALSE(WriteConfigFile(""));
    EXPECT_EQ(ReadFile(Profile() / "config.cfg"), "t_cfg_int \"99\"\r\n");
    fs::remove(Profile() / "binds.cfg");

    // A line that the file system does not take whole: the size limit cuts the write short.
    const std::string longText(20000, 'v');
    m_text.Set(longText.c_str());
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the size limit raises SIGXFSZ, which by default ends the process. It has to be
    // ignored before the limit is lowered, so that the write returns short instead.
    void (*savedHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered; with the hard limit unchanged, the process may raise it
    // again. The 20000 characters cannot fit into 4096 bytes.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after limit and signal handler are restored, so a failed
    // check does not report under the small limit.
    const bool written = WriteConfigFile("");
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, savedHandler);
    EXPECT_FALSE(written);
    // Back to the baseline value, which leaves t_cfg_int as the one difference in the explicit
    // folder.
    m_text.Set("hello world");

    g_saveSystem.profileName = "";
    EXPECT_FALSE(WriteConfigFile(""));
    // An explicit folder needs no profile.
    fs::create_directories(m_root / "explicit");
    EXPECT_TRUE(WriteConfigFile((m_root / "explicit").c_str()));
    EXPECT_EQ(ReadFile(m_root / "explicit" / "config.cfg"), "t_cfg_int \"99\"\r\n");
}

// The shipped bindings take effect only through a profile's copy, so there are none here, although
// data\binds.cfg is registered.
TEST_F(Configuration, WithoutAProfileOnlyTheDefaultsRun) {
    g_saveSystem.profileName = "";
    EXPECT_TRUE(LoadConfiguration());
    EXPECT_EQ(int32_t(m_int.intValue), 4);
    EXPECT_FALSE(fs::exists(Profile() / "config.cfg"));
    TKeyBindingMap bindings;
    FormatKeyBinding(bindings);
    EXPECT_EQ(bindings.Count(), 0u);
}

TEST_F(Configuration, MissingOrEmptyFilesRunNothing) {
    EXPECT_FALSE(ExecConfigFile((Profile() / "nothing.cfg").c_str()));
    WriteFile(Profile() / "empty.cfg", "");
    EXPECT_FALSE(ExecConfigFile((Profile() / "empty.cfg").c_str()));
    // The last line needs no line end to be run.
    WriteFile(Profile() / "one.cfg", "t_cfg_int 5");
    EXPECT_TRUE(ExecConfigFile((Profile() / "one.cfg").c_str()));
    EXPECT_EQ(int32_t(m_int.intValue), 5);

    // A missing shipped default seeds an empty profile file.
    g_fileSystem->UnregisterMemoryFile("data\\binds.cfg");
    LoadConfiguration();
    // Checked separately because ReadFile gives "" for a file that does not exist, too.
    EXPECT_TRUE(fs::exists(Profile() / "binds.cfg"));
    EXPECT_EQ(ReadFile(Profile() / "binds.cfg"), "");
}

// Ignores the result of the nested run and returns true, so a refused file does not also count as
// a failing line of the file that named it.
bool TestExecCommand(int mode, const TCommandWords* words, TConstKeyPair<String, String>*) {
    if (mode == int(ECommandMode::Execute) && words->Count() > 1) {
        ExecConfigFile((*words)[1]);
    }
    return true;
}

int CountConsoleLines(const char* part) {
    int count = 0;
    for (int back = 0; g_console.GetLine(back); ++back) {
        const char* text = g_console.GetLine(back)->text;
        count += text && std::strstr(text, part) ? 1 : 0;
    }
    return count;
}

// A file that runs itself, or two files that run each other (twice each, which would multiply the runs),
// stop at a fixed depth with one console line naming the refused file, and the outer lines still run.
TEST_F(Configuration, FilesThatRunThemselvesStopAtAFixedDepth) {
    CCommands::Register(&TestExecCommand, "exec");
    // Memory files: short names keep the console line on one row.
    static const std::string self = "exec self.cfg\nt_cfg_int 7\n";
    // Two calls per file would reach the seventeenth place 2^16 = 65536 times. The lines after the
    // exec calls show that the outer files still finish.
    static const std::string a = "exec b.cfg\nexec b.cfg\nt_cfg_after 3\n";
    static const std::string b = "exec a.cfg\nexec a.cfg\nt_cfg_text done\n";
    g_fileSystem->RegisterMemoryFile("self.cfg", self.data(), int(self.size()));
    g_fileSystem->RegisterMemoryFile("a.cfg", a.data(), int(a.size()));
    g_fileSystem->RegisterMemoryFile("b.cfg", b.data(), int(b.size()));
    for (const char* file : {"self.cfg", "a.cfg"}) {
        // The seventeenth file of the chain is the one refused: the first file again in both chains.
        const std::string line = std::string("\"") + file + "\" is not run";
        // Lines of earlier runs stay in the console, so only the growth counts. In the second
        // chain a.cfg holds the odd places, and 17 is odd.
        const int before = CountConsoleLines("is not run");
        const int beforeFile = CountConsoleLines(line.c_str());
        EXPECT_TRUE(ExecConfigFile(file)) << file;
        EXPECT_EQ(CountConsoleLines("is not run"), before + 1) << file;
        EXPECT_EQ(CountConsoleLines(line.c_str()), beforeFile + 1) << file;
    }
    EXPECT_EQ(int32_t(m_int.intValue), 7);
    EXPECT_EQ(int32_t(m_after.intValue), 3);
    EXPECT_STREQ(m_text.value.c_str(), "done");
    // Once the outer run has ended, nesting works again.
    static const std::string c = "exec d.cfg\n";
    static const std::string d = "t_cfg_after 4\n";
    g_fileSystem->RegisterMemoryFile("c.cfg", c.data(), int(c.size()));
    g_fileSystem->RegisterMemoryFile("d.cfg", d.data(), int(d.size()));
    EXPECT_TRUE(ExecConfigFile("c.cfg"));
    EXPECT_EQ(int32_t(m_after.intValue), 4);
    for (const char* file : {"self.cfg", "a.cfg", "b.cfg", "c.cfg", "d.cfg"}) {
        g_fileSystem->UnregisterMemoryFile(file);
    }
}

// A failing line of a file says so with the file and the line, whatever runs the file; with echo (autoexec.cfg)
// every line and its result show as a typed line's do. Lines after a failure still run.
TEST_F(Configuration, FailingLinesNameTheirFileAndLineAndEchoShowsEveryLine) {
    static const std::string text = "# a comment\nno_such_command 1\n\nt_cfg_int 6\nt_cfg_int\n";
    g_fileSystem->RegisterMemoryFile("lines.cfg", text.data(), int(text.size()));
    const int unknown = CountConsoleLines("Error: \"lines.cfg\", line 2: ");
    const int echoed = CountConsoleLines("> t_cfg_int 6");
    EXPECT_TRUE(ExecConfigFile("lines.cfg"));
    EXPECT_EQ(int32_t(m_int.intValue), 6);
    EXPECT_EQ(CountConsoleLines("Error: \"lines.cfg\", line 2: "), unknown + 1);
    EXPECT_EQ(CountConsoleLines("> t_cfg_int 6"), echoed) << "only echo shows the lines";

    EXPECT_TRUE(ExecConfigFile("lines.cfg", true));
    EXPECT_EQ(CountConsoleLines("Error: \"lines.cfg\", line 2: "), unknown + 2);
    EXPECT_EQ(CountConsoleLines("> t_cfg_int 6"), echoed + 1);
    EXPECT_EQ(CountConsoleLines("> no_such_command 1"), 1);
    EXPECT_EQ(CountConsoleLines("> # a comment"), 0) << "comments and blank lines are not run";
    g_fileSystem->UnregisterMemoryFile("lines.cfg");
}

// Names are matched exactly, so "CONFIG.CFG" has no default, and neither has autoexec.cfg, which
// is not among the user files.
TEST(ConfigurationNames, UserFilesAndTheirDefaults) {
    TDynArray<String> names;
    GetUserConfigFileNames(names);
    ASSERT_EQ(names.Count(), 2u);
    EXPECT_STREQ(names[0].c_str(), "config.cfg");
    EXPECT_STREQ(names[1].c_str(), "binds.cfg");
    EXPECT_STREQ(GetDefaultConfigFileName("config.cfg").c_str(), "data\\default.cfg");
    EXPECT_STREQ(GetDefaultConfigFileName("binds.cfg").c_str(), "data\\binds.cfg");
    EXPECT_STREQ(GetDefaultConfigFileName("CONFIG.CFG").c_str(), "");
    EXPECT_STREQ(GetDefaultConfigFileName("autoexec.cfg").c_str(), "");
}

// The folder needs both parts: a base path without a profile name still gives the empty text.
TEST(ConfigurationNames, ProfileFolder) {
    CSaveSystem saves;
    EXPECT_STREQ(saves.GetProfileFolder().c_str(), "");
    saves.profilesBasePath = "profiles";
    EXPECT_STREQ(saves.GetProfileFolder().c_str(), "");
    saves.profileName = "anna";
    EXPECT_STREQ(saves.GetProfileFolder().c_str(), "profiles\\anna");
}

}  // namespace ConfigurationTestLocal
