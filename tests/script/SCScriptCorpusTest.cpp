// Script corpus: each program under lang/ runs on a fresh VM and prints exactly its .out file.
#include <fstream>
#include <sstream>

#include "ScriptBaseLibFixture.h"

namespace SCScriptCorpusTestLocal {
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ScriptCorpusTest : public BaseLibTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ScriptCorpusTest, PrintsTheExpectedOutput) {
    std::string base = std::string(IQ_TEST_DATA_DIR) + "/lang/" + GetParam();
    std::string source = ReadFile(base + ".nut");
    ASSERT_FALSE(source.empty());
    ASSERT_TRUE(Run(source)) << LastError() << "\nprinted so far:\n" << s_Printed;
    EXPECT_EQ(s_Printed, ReadFile(base + ".out"));
}

// Programs that need only the base library (the math and string libraries register elsewhere).
INSTANTIATE_TEST_SUITE_P(Programs, ScriptCorpusTest,
                         ::testing::Values("arithmetic", "arrays", "base", "bitwise", "class_hooks", "classes", "clone",
                                           "comparisons", "compile_errors", "delegates", "enums", "exceptions",
                                           "floats", "functions", "generators", "locals", "logic", "loops",
                                           "metamethods", "stackinfos", "strings", "switch", "table_order", "tables",
                                           "threads", "typeof"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
}  // namespace SCScriptCorpusTestLocal
