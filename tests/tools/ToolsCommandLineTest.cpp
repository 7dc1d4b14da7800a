// Tests of the developer tools' command lines: help, refused arguments, and the paths named in write errors.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../platform/TempFolder.h"

extern char** environ;
extern const char iqAixgenPath[];
extern const char iqSoundgenPath[];
extern const char iqVideogenPath[];
extern const char iqQsrunPath[];
extern const char iqKitpackPath[];
extern const char iqBodygenPath[];
extern const char iqFontgenPath[];

namespace ToolsCommandLineTestLocal {

struct ToolRun {
    int status = -1;  // the exit code; -1 when the tool did not end normally
    std::string out, err;
};

// Runs the tool with the arguments, its output streams caught in files of the folder.
ToolRun RunTool(const TempFolder& folder, const std::string& tool, const std::vector<std::string>& args) {
    std::vector<std::string> words = {tool};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string outPath = folder.Path("tool.out");
    const std::string errPath = folder.Path("tool.err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    ToolRun run;
    const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << tool;
    int status = 0;
    if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.out = folder.ReadFile("tool.out");
    run.err = folder.ReadFile("tool.err");
    return run;
}

struct Tool {
    const char* name;
    const char* path;
};

std::vector<Tool> BuiltTools() {
    std::vector<Tool> tools = {{"aixgen", iqAixgenPath}, {"soundgen", iqSoundgenPath}, {"videogen", iqVideogenPath},
                               {"qsrun", iqQsrunPath},   {"kitpack", iqKitpackPath},   {"bodygen", iqBodygenPath}};
    if (iqFontgenPath[0] != '\0') tools.push_back({"fontgen", iqFontgenPath});
    return tools;
}

// --help and -h print the usage on stdout and succeed; an unknown option is refused with the usage on stderr,
// and nothing is written under its name.
TEST(ToolsCommandLine, HelpSucceedsAndUnknownOptionsAreRefused) {
    TempFolder folder;
    ASSERT_FALSE(folder.Root().empty());
    // The tools run in the folder, where a misread option would become a file or folder.
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(folder.Root());
    for (const Tool& tool : BuiltTools()) {
        SCOPED_TRACE(tool.name);
        const std::string usage = std::string("usage: ") + tool.name;
        for (const char* help : {"--help", "-h"}) {
            const ToolRun run = RunTool(folder, tool.path, {help});
            EXPECT_EQ(run.status, 0) << help;
            EXPECT_EQ(run.out.rfind(usage, 0), 0u) << help << ": " << run.out;
            EXPECT_EQ(run.err, "") << help;
        }
        const ToolRun bogus = RunTool(folder, tool.path, {"--bogus"});
        EXPECT_EQ(bogus.status, 2);
        EXPECT_EQ(bogus.out, "");
        EXPECT_NE(bogus.err.find(usage), std::string::npos) << bogus.err;
        EXPECT_FALSE(folder.Exists("--bogus"));
        EXPECT_FALSE(folder.Exists("--help"));
    }
    std::filesystem::current_path(saved);
}

// A folder or file that cannot be written is named in the error, and the run fails.
TEST(ToolsCommandLine, WriteErrorsNameThePath) {
    TempFolder folder;
    ASSERT_FALSE(folder.Root().empty());
    folder.WriteFile("plain", "a file where a folder is wanted");
    const std::string blocked = folder.Path("plain/out");
    struct Case {
        const char* name;
        std::string path;
        std::vector<std::string> args;
    } const cases[] = {
        {"aixgen", iqAixgenPath, {blocked}},
        {"soundgen", iqSoundgenPath, {blocked}},
        {"videogen", iqVideogenPath, {blocked + "/clip.bik"}},
        {"kitpack",
         iqKitpackPath,
         {"build", std::string(IQ_TEST_DATA_DIR) + "/../../tools/kitpack/samples/hinge.xml", blocked + "/hinge.hkx"}},
        {"bodygen", iqBodygenPath, {std::string(IQ_TEST_DATA_DIR) + "/../../tools/bodygen/walker.xml", blocked}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = RunTool(folder, c.path, c.args);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(blocked), std::string::npos) << run.err;
    }
}

// fontgen takes only a whole pixel size in its range, and makes its output folder.
TEST(ToolsCommandLine, FontgenChecksThePixelSizeAndMakesItsFolder) {
    if (iqFontgenPath[0] == '\0') GTEST_SKIP() << "fontgen is not built";
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(font)) GTEST_SKIP() << font << " is not installed";
    TempFolder folder;
    ASSERT_FALSE(folder.Root().empty());
    for (const char* size : {"14.5", "0", "3", "129", "1000000000000", "-14", "", "14px"}) {
        const ToolRun run = RunTool(folder, iqFontgenPath, {font, size, folder.Path("fonts"), "f"});
        EXPECT_EQ(run.status, 2) << size;
        EXPECT_NE(run.err.find("is not a whole number from 4 to 128"), std::string::npos) << size << ": " << run.err;
    }
    EXPECT_FALSE(folder.Exists("fonts"));

    for (const char* size : {"4", "128"}) {
        const ToolRun run = RunTool(folder, iqFontgenPath, {font, size, folder.Path("fonts/new"), "f"});
        EXPECT_EQ(run.status, 0) << size << ": " << run.err;
        EXPECT_TRUE(folder.Exists("fonts/new/f.fnt")) << size;
        EXPECT_TRUE(folder.Exists("fonts/new/f_0.png")) << size;
    }
    const ToolRun blocked = RunTool(folder, iqFontgenPath, {font, "14", folder.Path("fonts/new/f.fnt/sub"), "f"});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_NE(blocked.err.find(folder.Path("fonts/new/f.fnt/sub")), std::string::npos) << blocked.err;
}

}  // namespace ToolsCommandLineTestLocal
