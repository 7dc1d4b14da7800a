// Tests of the script runner behind qsrun: exit status, where errors go, script arguments, the round trip.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../platform/TempFolder.h"
#include "qsrun/ScriptRunner.h"

namespace {

struct RunResult {
    int status;
    std::string out, err;
};

std::string RunnerReadAll(FILE* f) {
    std::string s;
    std::rewind(f);
    char buf[1024];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
}

RunResult RunText(const std::string& text, std::vector<std::string> args = {}, bool roundTrip = false) {
    TempFolder folder;
    const std::string path = folder.Path("qsrun_test_script.nut");
    EXPECT_TRUE(static_cast<bool>(std::ofstream(path, std::ios::binary) << text)) << path;
    ScriptRunOptions options;
    options.path = path;
    options.args = std::move(args);
    options.roundTrip = roundTrip;
    options.out = std::tmpfile();
    options.err = std::tmpfile();
    RunResult r{RunScriptFile(options), RunnerReadAll(options.out), RunnerReadAll(options.err)};
    std::fclose(options.out);
    std::fclose(options.err);
    return r;
}

}  // namespace

TEST(ScriptRunnerTest, StatusAndStreams) {
    for (bool roundTrip : {false, true}) {
        RunResult ok = RunText("print(\"hi \" + ARGV.len() + ARGV[1] + \"\\n\")", {"a", "b"}, roundTrip);
        EXPECT_EQ(ok.status, 0);
        EXPECT_EQ(ok.out, "hi 2b\n");
        EXPECT_EQ(ok.err, "");
    }
    RunResult bad = RunText("print(1)\nlocal = 2");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("qsrun_test"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("line = (2) column = ("), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find(": error expected 'IDENTIFIER'\n"), std::string::npos) << bad.err;
}

// A run-time error names the file and line of the innermost script frame, then the call stack follows on the
// error stream; what was printed before stays on the output stream, and the round trip keeps the lines.
TEST(ScriptRunnerTest, RuntimeErrorsGiveFileLineAndCallStack) {
    const std::string script =
        "function inner(n) {\n  if (n > 1) throw \"boom\"\n  return n\n}\n"
        "print(\"before\\n\")\ninner(2)\n";
    for (bool roundTrip : {false, true}) {
        RunResult r = RunText(script, {}, roundTrip);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "before\n");
        const std::string first = r.err.substr(0, r.err.find('\n'));
        EXPECT_NE(first.find("qsrun_test_"), std::string::npos) << r.err;
        EXPECT_NE(first.find(".nut:2: boom"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\nCALLSTACK\n*FUNCTION [inner()] "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(" line [2]\n*FUNCTION [main()] "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\nLOCALS\n[n] 2\n"), std::string::npos) << r.err;
    }
    // An error raised inside a library function is placed at the script line that called it; a value that is
    // not a string is shown as text.
    RunResult native = RunText("local a = []\na.pop()\n");
    EXPECT_EQ(native.status, 1);
    EXPECT_NE(native.err.find(".nut:2: "), std::string::npos) << native.err;
    RunResult thrownNumber = RunText("throw 7\n");
    EXPECT_NE(thrownNumber.err.find(".nut:1: 7\n"), std::string::npos) << thrownNumber.err;
    // A caught error reports nothing.
    RunResult caught = RunText("try { throw \"x\" } catch (e) { print(e) }");
    EXPECT_EQ(caught.status, 0);
    EXPECT_EQ(caught.out, "x");
    EXPECT_EQ(caught.err, "");
}

// Paths that are not a readable script file end the run with one line on the error stream.
TEST(ScriptRunnerTest, UnusablePathsGiveOneLine) {
    TempFolder folder;
    ASSERT_FALSE(folder.Root().empty());
    const std::filesystem::path dir = folder.Root();
    const std::filesystem::path locked = dir / "locked.nut";
    ASSERT_TRUE(static_cast<bool>(std::ofstream(locked) << "print(1)"));
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    struct PathCase {
        std::string path;
        std::string line;
    };
    std::vector<PathCase> cases = {
        {"/nonexistent/none.nut", "qsrun: cannot open /nonexistent/none.nut: No such file or directory\n"},
        {dir.string(), "qsrun: cannot run " + dir.string() + ": it is a folder, not a script file\n"},
    };
    if (access(locked.c_str(), R_OK) != 0)  // the superuser reads it anyway
        cases.push_back({locked.string(), "qsrun: cannot open " + locked.string() + ": Permission denied\n"});
    for (const PathCase& c : cases) {
        ScriptRunOptions options;
        options.path = c.path;
        options.out = std::tmpfile();
        options.err = std::tmpfile();
        EXPECT_EQ(RunScriptFile(options), 1) << c.path;
        EXPECT_EQ(RunnerReadAll(options.err), c.line);
        EXPECT_EQ(RunnerReadAll(options.out), "");
        std::fclose(options.out);
        std::fclose(options.err);
    }
}
