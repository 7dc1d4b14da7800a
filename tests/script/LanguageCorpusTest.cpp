// The language corpus: every lang/*.nut runs through the script runner and its output must equal the .out file,
// compiled directly and through a compiled stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "qsrun/ScriptRunner.h"

namespace LanguageCorpusTestLocal {

namespace fs = std::filesystem;

// Builds two cases for each .nut script in the corpus directory, one with roundTrip off and one
// with it on, and runs them through RunScriptFile with output and errors captured in temporary
// files. AllCases supplies the parameters by scanning the directory, so adding a script with its
// .out file adds tests without a list to edit. A case passes when the status is 0 and the captured
// output equals the .out file.
struct CorpusCase {
    std::string name;  // file stem
    bool roundTrip;
};

void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.name << (c.roundTrip ? " (round trip)" : ""); }

std::string CorpusDir() { return std::string(IQ_TEST_DATA_DIR) + "/lang"; }

std::vector<CorpusCase> AllCases() {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(CorpusDir()))
        if (e.path().extension() == ".nut") names.push_back(e.path().stem().string());
    // Directory iteration has no specified order, so sorting keeps the test order stable.
    std::sort(names.begin(), names.end());
    std::vector<CorpusCase> cases;
    for (const std::string& n : names) {
        cases.push_back({n, false});
        cases.push_back({n, true});
    }
    return cases;
}

std::string ReadAll(FILE* f) {
    std::string s;
    // The stream was just written, so it must be repositioned before fread can return the text
    // from its start.
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
}

std::string ReadFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string, which only a script without output
    // would match.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class LanguageCorpusTest : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(LanguageCorpusTest, PrintsTheExpectedOutput) {
    const CorpusCase& c = GetParam();
    const std::string base = CorpusDir() + "/" + c.name;
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    ScriptRunOptions options;
    options.path = base + ".nut";
    options.roundTrip = c.roundTrip;
    options.out = out;
    options.err = err;
    int status = RunScriptFile(options);
    std::string printed = ReadAll(out), errors = ReadAll(err);
    std::fclose(out);
    std::fclose(err);
    EXPECT_EQ(status, 0) << errors;
    EXPECT_EQ(printed, ReadFile(base + ".out")) << errors;
}

INSTANTIATE_TEST_SUITE_P(Lang, LanguageCorpusTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<CorpusCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // script file stems must keep to them.
                             return info.param.name + (info.param.roundTrip ? "_RoundTrip" : "_Direct");
                         });

}  // namespace LanguageCorpusTestLocal
