// Message boxes: the recorder sees every box; without a display or under CI they go to stderr at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/os/MessageBox.h"

namespace {

// Keeps its own copies of the caption and text, so the checks do not depend on how long the
// caller's pointers stay valid.
struct ShownBox {
    iq::os::MessageBoxIcon icon;
    std::string caption;
    std::string text;
};

// Global because the presenter is a plain function with no place for context; SetUp empties it
// before each test.
std::vector<ShownBox> s_presented;

void Present(iq::os::MessageBoxIcon icon, const char* caption, const char* text) {
    s_presented.push_back({icon, caption, text});
}

class MessageBoxTest : public ::testing::Test {
protected:
    // A build server normally sets CI, which would send every box to stderr, so the variable is
    // removed and its old value kept for TearDown.
    void SetUp() override {
        const char* ci = getenv("CI");
        m_hadCi = ci != nullptr;
        if (m_hadCi) m_ci = ci;
        unsetenv("CI");
        s_presented.clear();
    }
    // The presenter is global state in the library; taking it out lets the next test start without
    // a display again.
    void TearDown() override {
        iq::os::SetMessageBoxPresenter(nullptr);
        if (m_hadCi)
            setenv("CI", m_ci.c_str(), 1);
        else
            unsetenv("CI");
    }

    bool m_hadCi = false;
    std::string m_ci;
};

// With no presenter installed there is nobody to close a box, so it is written as "[caption] text"
// with a newline added, and inner newlines are kept.
TEST_F(MessageBoxTest, WithoutDisplayTheBoxGoesToStderr) {
    EXPECT_FALSE(iq::os::MessageBoxesMayBlock());
    testing::internal::CaptureStderr();
    iq::os::PresentMessageBox(iq::os::MessageBoxIcon::Error, "Error occured!", "disk full\n\ndetail");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Error occured!] disk full\n\ndetail\n");
}

TEST_F(MessageBoxTest, DisplayPresenterShowsTheBoxUnlessCiIsSet) {
    iq::os::SetMessageBoxPresenter(Present);
    EXPECT_TRUE(iq::os::MessageBoxesMayBlock());
    iq::os::PresentMessageBox(iq::os::MessageBoxIcon::Warning, "Warning!", "low memory");
    ASSERT_EQ(s_presented.size(), 1u);
    EXPECT_EQ(s_presented[0].icon, iq::os::MessageBoxIcon::Warning);
    EXPECT_EQ(s_presented[0].caption, "Warning!");
    EXPECT_EQ(s_presented[0].text, "low memory");

    // CI is consulted on each call and outranks the installed presenter: the count stays at 1 from
    // the first box.
    setenv("CI", "true", 1);
    EXPECT_FALSE(iq::os::MessageBoxesMayBlock());
    testing::internal::CaptureStderr();
    iq::os::PresentMessageBox(iq::os::MessageBoxIcon::Warning, "Warning!", "under ci");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Warning!] under ci\n");
    EXPECT_EQ(s_presented.size(), 1u);
}

TEST_F(MessageBoxTest, RecorderTakesEveryBoxInPlaceOfPresenterAndStderr) {
    iq::os::SetMessageBoxPresenter(Present);
    std::vector<ShownBox> recorded;
    // A lambda passed as a plain function pointer cannot capture the local list, so it reaches it
    // through this static pointer.
    static std::vector<ShownBox>* sink = nullptr;
    sink = &recorded;
    iq::os::MessageBoxPresenter previous =
        iq::os::SetMessageBoxRecorder([](iq::os::MessageBoxIcon icon, const char* caption, const char* text) {
            sink->push_back({icon, caption, text});
        });
    testing::internal::CaptureStderr();
    // Null caption and text arrive at the recorder as empty strings; building a std::string from a
    // null pointer would be invalid.
    iq::os::PresentMessageBox(iq::os::MessageBoxIcon::Error, nullptr, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Must happen before the local list goes out of scope, since the recorder writes into it and
    // TearDown resets only the presenter.
    iq::os::SetMessageBoxRecorder(previous);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].caption, "");
    EXPECT_EQ(recorded[0].text, "");
    EXPECT_TRUE(s_presented.empty());
}

}  // namespace
