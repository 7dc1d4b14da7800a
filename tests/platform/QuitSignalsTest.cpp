// Tests of the quit signals: a signal is recorded once and taken once, the handler is good for one signal, and
// restoring puts the earlier handlers back.
#include <gtest/gtest.h>

#include <csignal>

#include "platform/os/QuitSignals.h"

namespace QuitSignalsTestLocal {

using namespace iq::os;

int g_earlierHandlerRuns = 0;
void EarlierHandler(int) { ++g_earlierHandlerRuns; }

void (*CurrentHandler(int signal))(int) {
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

TEST(QuitSignals, EachSignalIsTakenOnceThenTheEarlierHandlersComeBack) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        g_earlierHandlerRuns = 0;
        void (*saved)(int) = std::signal(signal, EarlierHandler);
        ASSERT_TRUE(InstallQuitSignalHandlers());
        EXPECT_EQ(TakeQuitSignal(), 0);
        ASSERT_EQ(raise(signal), 0);
        EXPECT_EQ(TakeQuitSignal(), signal);
        EXPECT_EQ(TakeQuitSignal(), 0);
        // A second signal would end the process the default way.
        EXPECT_EQ(CurrentHandler(signal), SIG_DFL);

        RestoreQuitSignalHandlers();
        EXPECT_EQ(CurrentHandler(signal), &EarlierHandler);
        ASSERT_EQ(raise(signal), 0);
        EXPECT_EQ(g_earlierHandlerRuns, 1);
        EXPECT_EQ(TakeQuitSignal(), 0);
        std::signal(signal, saved);
    }
}

TEST(QuitSignals, RestoringForgetsASignalNotTaken) {
    void (*saved)(int) = std::signal(SIGTERM, EarlierHandler);
    ASSERT_TRUE(InstallQuitSignalHandlers());
    ASSERT_EQ(raise(SIGTERM), 0);
    RestoreQuitSignalHandlers();
    EXPECT_EQ(TakeQuitSignal(), 0);
    std::signal(SIGTERM, saved);
}

}  // namespace QuitSignalsTestLocal
