// Tests of the script runner behind qsrun: exit status, where errors go, script arguments, the round trip.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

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
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("qsrun_test_" + std::to_string(getpid()) + ".nut");
    std::ofstream(path, std::ios::binary) << text;
    ScriptRunOptions options;
    options.path = path.string();
    options.args = std::move(args);
    options.roundTrip = roundTrip;
    options.out = std::tmpfile();
    options.err = std::tmpfile();
    RunResult r{RunScriptFile(options), RunnerReadAll(options.out), RunnerReadAll(options.err)};
    std::fclose(options.out);
    std::fclose(options.err);
    std::filesystem::remove(path);
    return r;
}

}  // namespace

TEST(ScriptRunnerTest, StatusAndStreams) {
    for (bool roundTrip : {false, true}) {
        RunResult ok = RunText("print(\"hi \" + ARGV.len() + ARGV[1] + \"\\n\")", {"a", "b"}, roundTrip);
        EXPECT_EQ(ok.status, 0);
        EXPECT_EQ(ok.out, "hi 2b\n");
        EXPECT_EQ(ok.err, "");

        RunResult thrown = RunText("print(\"before\\n\"); throw \"boom\"", {}, roundTrip);
        EXPECT_EQ(thrown.status, 1);
        EXPECT_EQ(thrown.out, "before\n");
        EXPECT_EQ(thrown.err, "AN ERROR HAS OCCURED [boom]\n");
    }
    RunResult bad = RunText("print(1)\nlocal = 2");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("qsrun_test"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("line = (2) column = ("), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find(": error expected 'IDENTIFIER'\n"), std::string::npos) << bad.err;

    ScriptRunOptions missing;
    missing.path = "/nonexistent/none.nut";
    missing.err = std::tmpfile();
    EXPECT_EQ(RunScriptFile(missing), 1);
    EXPECT_EQ(RunnerReadAll(missing.err), "cannot open /nonexistent/none.nut\n");
    std::fclose(missing.err);
}
