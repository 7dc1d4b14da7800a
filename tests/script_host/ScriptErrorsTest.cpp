// Script error reports: binding errors through the print callback and the crash report's call stack.
#include <cstring>
#include <string>

#include "ScriptHostFixture.h"
#include "core/CrashReport.h"
#include "script/host/ScriptErrors.h"
#include "script/vm/SCApi.h"
#include "script/vm/SCSharedState.h"

namespace {

// Gives the scripts a function `native` that produces both reports while script frames are on the
// stack, so that a test can compare the printed and the written text.
class ScriptErrorsTest : public ScriptHostTest {
protected:
    void SetUp() override {
        ScriptHostTest::SetUp();
        // The members are static and outlive a test, so text and size left by the one before are
        // reset here.
        s_written.clear();
        s_bufferSize = 2048;
        // The native reports a binding error and writes the crash report's section, as a crash there would.
        sc_newclosure(
            vm(),
            [](HSCRIPTVM) -> int32_t {
                // A native function is a plain function pointer and cannot capture the fixture,
                // which is why the size comes in and the text goes out through static members.
                ReportBindingError("x");
                char buffer[4096];
                // Zeroed first, so that the text taken from the buffer always ends, wherever the
                // provider stops.
                memset(buffer, 0, sizeof(buffer));
                ScriptCallStackProvider(buffer, s_bufferSize);
                s_written = buffer;
                return 0;
            },
            0);
        sc_setnativeclosurename(vm(), "native");
        // Takes a reference to the closure before the pop removes it from the stack.
        ScriptObject native(vm()->Top());
        vm()->Pop();
        Root().SetObjectByName("native", native);
    }
    // Source whose line 12 calls the native inside f, which g calls on line 14.
    static std::string TwelveLineSource(const std::string& name = "f") {
        std::string source;
        for (int line = 1; line <= 10; ++line) source += "// padding\n";
        source += "function " + name + "() {\n";
        source += "    native()\n";
        source += "}\n";
        source += "function g() { " + name + "() }\n";
        return source;
    }
    static void CallG() { CScriptCall().BeginClosure(Global("g")).Finish(); }

    static inline std::string s_written;
    static inline size_t s_bufferSize = 2048;
};

TEST_F(ScriptErrorsTest, TheCallStackStartsAtTheCallerOfTheNative) {
    ASSERT_TRUE(Run(TwelveLineSource(), "test.nut"));
    CallG();
    // The native's own frame is left out: the first line names f, at the line of the call.
    EXPECT_EQ(s_written.substr(0, std::strlen("*FUNCTION [f()] test.nut line [12]\n")),
              "*FUNCTION [f()] test.nut line [12]\n");
    EXPECT_NE(s_written.find("*FUNCTION [g()] test.nut line [14]\n"), std::string::npos);
    EXPECT_EQ(s_printed.substr(0, std::strlen("ScriptBind error!\nx\n*FUNCTION [f()] test.nut line [12]\n")),
              "ScriptBind error!\nx\n*FUNCTION [f()] test.nut line [12]\n");
}

TEST_F(ScriptErrorsTest, NoScriptFrameWritesEmpty) {
    char buffer[64] = {};
    WriteScriptCallStack(buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "EMPTY\n");
    DestroyScriptHost();
    char again[64] = {};
    WriteScriptCallStack(again, sizeof(again));
    EXPECT_STREQ(again, "EMPTY\n");
    // The host was destroyed inside the test and is started again, because the fixture's TearDown
    // still follows.
    ScriptSystemStartup();
}

TEST_F(ScriptErrorsTest, OutputIsCutAtTheBufferSize) {
    ASSERT_TRUE(Run(TwelveLineSource(), "test.nut"));
    CallG();
    const std::string whole = s_written;
    s_bufferSize = 20;
    CallG();
    // 20 bytes hold 19 characters and the terminator; the text is the start of the full report
    // from the first call.
    EXPECT_EQ(s_written, whole.substr(0, 19));
}

TEST_F(ScriptErrorsTest, AnOverLongLineIsCutAndKeepsItsEnd) {
    ASSERT_TRUE(Run(TwelveLineSource(std::string(1100, 'h')), "test.nut"));
    CallG();
    const size_t end = s_written.find('\n');
    ASSERT_NE(end, std::string::npos);
    // The line including its newline is 1023 characters, which with the terminator fills 1024
    // bytes. The cut falls inside the line and not at its end, so the next frame still starts on a
    // line of its own.
    EXPECT_EQ(end + 1, 1023u);
    EXPECT_EQ(s_written.compare(0, 14, "*FUNCTION [hhh"), 0);
    EXPECT_EQ(s_written.compare(end + 1, 15, "*FUNCTION [g()]"), 0);
    // The printed report cuts its lines the same way.
    const size_t printedLine = s_printed.find("*FUNCTION");
    ASSERT_NE(printedLine, std::string::npos);
    EXPECT_EQ(s_printed.find('\n', printedLine) - printedLine + 1, 1023u);
}

TEST_F(ScriptErrorsTest, MissingNamesAreWrittenUnknown) {
    // An anonymous function compiled without a source name.
    ASSERT_TRUE(Run("g <- function() { native() }", nullptr));
    CallG();
    // Only the first line is compared; it is the frame of the anonymous function.
    const std::string first = s_written.substr(0, s_written.find('\n') + 1);
    EXPECT_EQ(first, "*FUNCTION [unknown()] unknown line [1]\n");
}

TEST_F(ScriptErrorsTest, WithoutAPrintCallbackNothingIsPrinted) {
    // Both report functions have to test the callback themselves, since a call through this null
    // pointer would crash.
    vm()->m_pSharedState->m_pPrintFunc = nullptr;
    ReportBindingError("x");
    PrintScriptCallStack();
    EXPECT_TRUE(s_printed.empty());
}

TEST(ScriptFormatTest, FormatToBuffer1024CutsAndTerminates) {
    char buffer[1100];
    // Filled with a visible character, so that a write past the limit would show.
    memset(buffer, 'z', sizeof(buffer));
    const std::string longText(2000, 'a');
    FormatToBuffer1024(buffer, sizeof(buffer), "%s", longText.c_str());
    // The buffer has 1100 bytes, yet the text stops at 1023 characters: the limit of 1024 holds
    // even when there is more room.
    EXPECT_EQ(std::strlen(buffer), 1023u);
    EXPECT_EQ(buffer[1024], 'z') << "nothing past 1024 bytes is written";
    char small[8];
    FormatToBuffer1024(small, sizeof(small), "%d-%s", 12, "abcdef");
    // The full text "12-abcdef" has 9 characters. A size below 1024 is the limit itself, so 7
    // characters and the terminator remain.
    EXPECT_STREQ(small, "12-abcd");
}

}  // namespace
