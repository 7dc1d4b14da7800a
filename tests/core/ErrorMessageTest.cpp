// Error and warning boxes: captions, icons, the composed text, cutting, and the fatal error's report.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>
#include <cstdlib>

#include <string>
#include <vector>

#include "core/ErrorMessage.h"

namespace {

struct ShownBox {
    iq::os::MessageBoxIcon icon;
    std::string caption;
    std::string text;
};

std::vector<ShownBox> s_shown;

void Record(iq::os::MessageBoxIcon icon, const char* caption, const char* text) {
    s_shown.push_back({icon, caption, text});
}

class ErrorMessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_shown.clear();
        m_previous = iq::os::SetMessageBoxRecorder(Record);
    }
    void TearDown() override { iq::os::SetMessageBoxRecorder(m_previous); }

    iq::os::MessageBoxPresenter m_previous = nullptr;
};

TEST_F(ErrorMessageTest, ErrorAndWarningBoxes) {
    EXPECT_TRUE(ShowError("Cannot open level"));
    ShowWarning("Low disk space");
    ASSERT_EQ(s_shown.size(), 2u);
    EXPECT_EQ(s_shown[0].icon, iq::os::MessageBoxIcon::Error);
    EXPECT_EQ(s_shown[0].caption, "Error occured!");
    EXPECT_EQ(s_shown[0].text, "Cannot open level");
    EXPECT_EQ(s_shown[1].icon, iq::os::MessageBoxIcon::Warning);
    EXPECT_EQ(s_shown[1].caption, "Warning!");
    EXPECT_EQ(s_shown[1].text, "Low disk space\n\n");  // the empty detail still brings its separator
}

TEST_F(ErrorMessageTest, DetailFollowsTwoLineFeedsAndLongMessagesAreCut) {
    EXPECT_TRUE(ShowMessageBox("text", iq::os::MessageBoxIcon::Information, "Caption", "detail"));
    EXPECT_TRUE(ShowMessageBox("only text", iq::os::MessageBoxIcon::Information, "Caption", nullptr));
    const std::string longText(5000, 'x');
    EXPECT_TRUE(ShowMessageBox(longText.c_str(), iq::os::MessageBoxIcon::Error, "Caption", "lost"));
    ASSERT_EQ(s_shown.size(), 3u);
    EXPECT_EQ(s_shown[0].text, "text\n\ndetail");
    EXPECT_EQ(s_shown[1].text, "only text");
    EXPECT_EQ(s_shown[2].text, std::string(4095, 'x'));
}

TEST(ErrorMessageDeathTest, FatalErrorShowsItsBoxThenBreaks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No crash handler here: the breakpoint itself ends the process (the report is covered with the
    // crash handler's tests). The box goes to stderr because a test program has no display.
    auto fatal = [] {
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        ShowFatalError("Navigation mesh is broken");
    };
    EXPECT_EXIT(fatal(), testing::KilledBySignal(SIGTRAP), "\\[Error occured!\\] Navigation mesh is broken");
}

TEST(ErrorMessageDeathTest, FatalErrorUnderCiNeverWaitsForTheDisplay) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A presenter stands for an open display; under CI it must not be asked, or the run would wait for
    // a click that never comes.
    auto fatal = [] {
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        setenv("CI", "1", 1);
        iq::os::SetMessageBoxPresenter([](iq::os::MessageBoxIcon, const char*, const char*) { _exit(42); });
        ShowFatalError("Save data is damaged");
    };
    EXPECT_EXIT(fatal(), testing::KilledBySignal(SIGTRAP), "\\[Error occured!\\] Save data is damaged");
}

}  // namespace
