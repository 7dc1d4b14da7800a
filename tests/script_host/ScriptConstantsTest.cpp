// Tests of the exported engine constants: what scripts compile against, and the script text form.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../platform/TempFolder.h"
#include "ScriptHostFixture.h"
#include "core/FilePosix.h"
#include "script/host/ScriptConstants.h"
#include "script/vm/SCSharedState.h"

namespace ScriptConstantsTestLocal {

// Reads in binary mode so that line ends are compared as written. A file that cannot be opened
// gives an empty string.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the exporter's calls into a fresh file of a private folder and gives back the text written; a file that
// could not be written fails the test rather than letting it compare whatever lies there.
template <class Fn>
void WriteWith(Fn&& issue, std::string* written) {
    TempFolder folder;
    // A fatal assertion returns only from the function it stands in and needs a void one. That is
    // why the text goes out through a pointer and the callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_FALSE(folder.Root().empty()) << "no private temporary folder";
    const std::string path = folder.Path("constants.nut");
    {
        // Writer and sink live in a block of their own, so both are gone before the file is read
        // back; reading earlier could miss text not yet written out.
        Ptr<CFileWriterContainer> writer(new CFileWriterContainer(CFilePosix::CreateForWriting(path.c_str())));
        ASSERT_TRUE(writer->file->IsOpen()) << path;
        CExporterImplFile sink(writer);
        issue(sink);
    }
    ASSERT_TRUE(folder.Exists("constants.nut")) << path;
    *written = ReadWholeFile(path);
}

using ScriptConstantsTest = ScriptHostTest;

TEST_F(ScriptConstantsTest, ScriptsCompileAgainstTheConstants) {
    ASSERT_TRUE(
        Run("glass <- EPhysicsLayer.EPL_Glass; water <- EAgentEvents.COLLIDEWATER; invalid <- INVALID_ID;"
            "loc <- LOCSTRING_INVALID; range <- AGENT_MAX_VISIBILITY_RANGE; version <- CONST_VERSION_RUNTIME;"
            "blended <- ESteeringConstants.BLENDED_TURNS_MIN_ANGLE; lineDefault <- ELinetestFlags.DEFAULT;"
            "triggerDefault <- ETriggerFlags.DEFAULT; flyer <- EAgentBehaviorType.FLYER;"
            "triggerFlyer <- ETriggerType.FLYER; editor <- IS_EDITOR_SUPPORTED;"))
        << s_compileErrors;
    ScriptObject root = Root();
    struct Case {
        const char* name;
        int32_t value;
    } const ints[] = {{"glass", 67108864}, {"water", 34},         {"invalid", -1}, {"version", 2},     {"blended", 12},
                      {"lineDefault", 0},  {"triggerDefault", 1}, {"flyer", 129},  {"triggerFlyer", 3}};
    for (const Case& c : ints) {
        ScriptObject value = Global(c.name);
        // Comparing as floats is exact for these values: the largest, 67108864, is 2 to the power
        // 26.
        EXPECT_EQ(sc_objtofloat(value), float(c.value)) << c.name;
    }
    ScriptObject loc = Global("loc");
    ASSERT_TRUE(loc.IsString());
    EXPECT_STREQ(loc.String()->Text(), "[unknown string id]");
    EXPECT_FLOAT_EQ(root.GetFloatByName("range"), 150.0f);
    EXPECT_FALSE(root.GetBoolByName("editor"));

    // The version is a root value, not a constant the compiler folds in.
    ScriptObject consts(g_pScriptVM->m_pSharedState->m_ConstsTable);
    // DEBUG is looked up next to it to show that the constants table is the right place to search,
    // so the missing version is not just an empty table.
    EXPECT_FALSE(consts.Exists("CONST_VERSION_RUNTIME"));
    EXPECT_TRUE(consts.Exists("DEBUG"));
    // The steering parameters skip 11.
    ScriptObject steering = consts.GetValueByName("ESteeringConstants");
    // The count makes sure the loop below has entries to look at; on an empty table it would pass
    // without checking anything.
    EXPECT_EQ(steering.Len(), 12);
    ScriptIteration it;
    ScriptObject::BeginIteration(steering, it);
    while (ScriptObject::Next(it)) EXPECT_NE(sc_objtofloat(it.value), 11.0f);
    // Closes the iteration opened by BeginIteration, once Next has returned false.
    ScriptObject::EndIteration(it);
}

TEST(ScriptConstantsText, TheWholeExportMatchesTheGoldenText) {
    std::string written;
    // Runs without the fixture: the exporter only writes to the sink, so no VM is involved.
    ASSERT_NO_FATAL_FAILURE(WriteWith([](IExporterImpl& sink) { ExportEngineConstants(sink); }, &written));
    // If the golden file cannot be read the expected text is empty, and the comparison fails
    // instead of passing unnoticed.
    EXPECT_EQ(written, ReadWholeFile(std::string(IQ_TEST_DATA_DIR) + "/data/engine-constants.nut"));
}

TEST(ScriptConstantsText, EveryKindHasItsForm) {
    const auto everyForm = [](IExporterImpl& sink) {
        // The same bool has two forms: 1 as a constant, but the word true inside an enum.
        sink.ExportConstBool("YES", true);
        sink.ExportConstInt("BIG", 2147483647);
        // Negative integers are written as the hexadecimal of their 32 bits, so -2 becomes
        // 0xfffffffe, while the largest positive integer stays decimal.
        sink.ExportConstInt("NEG", -2);
        sink.ExportConstString("S", "text");
        sink.BeginEnum("E");
        sink.ExportEnumBool("T", true);
        sink.ExportEnumBool("F", false);
        // Floats are written with six decimals, so 0.5 becomes 0.500000.
        sink.ExportEnumFloat("R", 0.5f);
        sink.ExportEnumInt("N", -1);
        sink.ExportEnumString("W", "word");
        sink.EndEnum();
    };
    std::string written;
    ASSERT_NO_FATAL_FAILURE(WriteWith(everyForm, &written));
    EXPECT_EQ(written,
              "const YES = 1\n\nconst BIG = 2147483647\n\nconst NEG = 0xfffffffe\n\nconst S = \"text\"\n\n"
              "enum E\n{\n\tT = true,\n\tF = false,\n\tR = 0.500000,\n\tN = 0xffffffff,\n\tW = \"word\",\n}\n\n");
}

}  // namespace ScriptConstantsTestLocal
