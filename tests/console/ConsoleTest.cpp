// Tests of the console: the output ring, running typed lines, the persisted history and the keys.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "console/CVarTable.h"
#include "console/Commands.h"
#include "console/Console.h"
#include "console/ConsoleKeys.h"
#include "console/InputHooks.h"

namespace {

bool SayCommand(int, const TCommandWords* words, TConstKeyPair<String, String>* result) {
    result->value = words->Count() > 1 ? (*words)[1] : String();
    return true;
}

bool SuggestCommand(int, const TCommandWords*, TConstKeyPair<String, String>* result) {
    result->key = "suggested line";
    return true;
}

bool SilentFailure(int, const TCommandWords*, TConstKeyPair<String, String>*) { return false; }

// The input layer's Ctrl key, seen through the key-held hook.
bool g_ctrlHeld = false;
bool CtrlHeldQuery(int code) { return code == ConsoleKey::Ctrl && g_ctrlHeld; }

int g_thirdRuns = 0;
bool ThirdCommand(int, const TCommandWords*, TConstKeyPair<String, String>*) {
    ++g_thirdRuns;
    return true;
}

class Console : public testing::Test {
protected:
    void SetUp() override {
        CCommands::Register(&SayCommand, "t_say");
        CCommands::Register(&SuggestCommand, "t_suggest");
        CCommands::Register(&SilentFailure, "t_silent");
        CCommands::Register(&ThirdCommand, "t_third");
        s_console_commands_history.Set("");
        s_console_show_custom_logs.Set("");
        // The terminal copy is tested on its own; elsewhere it would only flood the test log.
        s_console_stdout.SetInt(0);
        console_ = std::make_unique<CConsole>();
        console_->Init();
        console_->open = true;
        g_ctrlHeld = false;
        KeyHeldQuery = &CtrlHeldQuery;
    }
    void TearDown() override {
        KeyHeldQuery = nullptr;
        console_.reset();
        s_console_commands_history.Set("");
        s_console_show_custom_logs.Set("");
        s_console_stdout.SetInt(1);
    }

    // The ring's texts, oldest first.
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (int back = console_->lineCount - 1; back >= 0; --back) {
            out.emplace_back(console_->GetLine(back)->text);
        }
        return out;
    }
    uint32_t ColourOf(int back) const { return console_->GetLine(back)->colour; }

    void Type(const std::string& text) {
        for (char c : text) {
            console_->HandleChar(c);
        }
    }
    void Enter(const std::string& line) {
        Type(line);
        console_->HandleChar(ConsoleKey::Enter);
    }

    std::unique_ptr<CConsole> console_;
};

TEST_F(Console, PrintingFillsLinesAndKeepsTheLastOneOpen) {
    console_->Print(nullptr, 0xFFFFFFFF, "a\nb");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"a", "b"}));
    console_->Print(nullptr, 0xFFFFFFFF, "c\n");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"a", "bc", ""}));

    // A line takes the colour of its last piece.
    console_->Print(nullptr, 0xFFFFFFFF, "x");
    console_->Print(nullptr, 0xFFFF0000, "y\n");
    EXPECT_EQ(console_->GetLine(1)->text, std::string("xy"));
    EXPECT_EQ(ColourOf(1), 0xFFFF0000u);
}

TEST_F(Console, LongTextsWrapAtTheColumnCount) {
    console_->Print(nullptr, 0xFFFFFFFF, "%s", std::string(200, 'w').c_str());
    EXPECT_EQ(Lines(), (std::vector<std::string>{std::string(80, 'w'), std::string(80, 'w'), std::string(40, 'w')}));
    console_->Print(nullptr, 0xFFFFFFFF, "%s", std::string(50, 'v').c_str());
    EXPECT_EQ(console_->GetLine(1)->text, std::string(40, 'w') + std::string(40, 'v'));
    EXPECT_EQ(console_->GetLine(0)->text, std::string(10, 'v'));

    // A text longer than the print buffer is cut, not overrun.
    console_->Print(nullptr, 0xFFFFFFFF, "\n%s", std::string(20000, 'z').c_str());
    int total = 0;
    for (int back = 0; back < console_->lineCount && console_->GetLine(back)->text[0] == 'z'; ++back) {
        total += int(std::string(console_->GetLine(back)->text).size());
    }
    EXPECT_EQ(total, 16383 - 1);
}

TEST_F(Console, TheRingReusesItsOldestSlot) {
    for (int i = 0; i < 1005; ++i) {
        console_->Print(nullptr, 0xFFFFFFFF, "line %d\n", i);
    }
    EXPECT_EQ(console_->lineCount, 1000);
    EXPECT_EQ(console_->GetLine(1)->text, std::string("line 1004"));
    EXPECT_EQ(console_->GetLine(999)->text, std::string("line 6"));
}

TEST_F(Console, ACustomChannelIsShownOnlyWhenListed) {
    console_->Print("net", 0xFFFFFFFF, "hidden\n");
    EXPECT_EQ(console_->lineCount, 0);
    s_console_show_custom_logs.Set("ai,net");
    console_->Print("net", 0xFFFFFFFF, "shown\n");
    console_->Print("physics", 0xFFFFFFFF, "hidden\n");
    console_->Print(nullptr, 0xFFFFFFFF, "plain\n");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"shown", "plain", ""}));
    EXPECT_STREQ(console_->GetLine(2)->channel, "net");
    EXPECT_EQ(console_->GetLine(1)->channel, nullptr);
}

TEST_F(Console, ALineIsEchoedAndEachResultPrintedInItsColour) {
    Enter("t_say one; nope; t_third");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"> t_say one; nope; t_third", "one", "Unknown function: nope", ""}));
    EXPECT_EQ(ColourOf(3), CConsole::kEchoColour);
    EXPECT_EQ(ColourOf(2), CConsole::kSuccessColour);
    EXPECT_EQ(ColourOf(1), CConsole::kFailureColour);
    EXPECT_EQ(g_thirdRuns, 0);

    EXPECT_FALSE(console_->Execute("t_silent"));
    EXPECT_EQ(console_->GetLine(1)->text, std::string("Unknown error"));

    // A suggested input line replaces the input.
    Enter("t_suggest");
    EXPECT_STREQ(console_->input.c_str(), "suggested line");
    EXPECT_EQ(console_->cursor, 14);

    // Blank lines do nothing at all.
    const int before = console_->lineCount;
    console_->input = "";
    Enter("   ");
    EXPECT_EQ(console_->lineCount, before);
}

// The terminal sees each shown line once, whole and uncoloured; hidden channels and the switched-off copy
// write nothing.
TEST_F(Console, ShownLinesAreCopiedToStandardOutput) {
    s_console_stdout.SetInt(1);
    testing::internal::CaptureStdout();
    Enter("t_say one; nope");
    console_->Print(nullptr, 0xFFFF0000, "a");
    console_->Print(nullptr, 0xFFFFFFFF, "b\n%s\n", std::string(100, 'w').c_str());
    console_->Print("net", 0xFFFFFFFF, "hidden channel\n");
    console_->Print(nullptr, 0xFFFFFFFF, "bell\a esc\x1b[31mred\r\ttab\n");
    s_console_stdout.SetInt(0);
    console_->Print(nullptr, 0xFFFFFFFF, "switched off\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "> t_say one; nope\none\nUnknown function: nope\nab\n" +
                                                          std::string(100, 'w') + "\nbell esc[31mred\ttab\n");
    EXPECT_EQ(console_->GetLine(1)->text, std::string("switched off"));
}

TEST_F(Console, HistoryPersistsThroughItsVariable) {
    Enter("t_say a");
    Enter("t_say a");
    Enter("t_say {b}");
    EXPECT_STREQ(s_console_commands_history.value.c_str(), "{t_say \\{b}}{t_say a}");

    // A restart: a new console reads the history back from the variable.
    console_ = std::make_unique<CConsole>();
    console_->Init();
    console_->open = true;
    EXPECT_EQ(console_->historyNewest, 1);
    EXPECT_STREQ(console_->history[1].c_str(), "t_say {b}");
    EXPECT_STREQ(console_->history[0].c_str(), "t_say a");

    for (int i = 0; i < 35; ++i) {
        Enter("t_say " + std::to_string(i));
    }
    int browsable = 0;
    std::string oldest;
    for (int i = 0; i < 40; ++i) {
        console_->HandleKey(ConsoleKey::ArrowUp, true);
        if (oldest != console_->input.c_str()) {
            ++browsable;
            oldest = console_->input.c_str();
        }
    }
    EXPECT_EQ(browsable, 30);
    EXPECT_EQ(oldest, "t_say 5");
}

TEST_F(Console, BrowsingTheHistoryBringsBackTheTypedLine) {
    Enter("t_say 1");
    Enter("t_say 2");
    Type("draft");
    console_->HandleKey(ConsoleKey::ArrowUp, true);
    EXPECT_STREQ(console_->input.c_str(), "t_say 2");
    console_->HandleKey(ConsoleKey::ArrowUp, true);
    console_->HandleKey(ConsoleKey::ArrowUp, true);
    EXPECT_STREQ(console_->input.c_str(), "t_say 1");
    EXPECT_EQ(console_->cursor, 7);
    console_->HandleKey(ConsoleKey::ArrowDown, true);
    EXPECT_STREQ(console_->input.c_str(), "t_say 2");
    console_->HandleKey(ConsoleKey::ArrowDown, true);
    EXPECT_STREQ(console_->input.c_str(), "draft");
    EXPECT_EQ(console_->cursor, 5);
}

TEST_F(Console, EditingKeysAndCharacters) {
    Type("abd");
    console_->HandleKey(ConsoleKey::ArrowLeft, true);
    Type("c");
    EXPECT_STREQ(console_->input.c_str(), "abcd");
    console_->HandleKey(ConsoleKey::Home, true);
    console_->HandleKey(ConsoleKey::Del, true);
    EXPECT_STREQ(console_->input.c_str(), "bcd");
    console_->HandleKey(ConsoleKey::End, true);
    console_->HandleChar(ConsoleKey::Backspace);
    EXPECT_STREQ(console_->input.c_str(), "bc");
    EXPECT_EQ(console_->cursor, 2);
    EXPECT_FALSE(console_->HandleChar(ConsoleKey::Backquote));
    EXPECT_STREQ(console_->input.c_str(), "bc");
    // A cursor past the end (as a restored line can leave it) inserts at the end.
    console_->cursor = 10;
    Type("x");
    EXPECT_STREQ(console_->input.c_str(), "bcx");
    console_->HandleChar(ConsoleKey::Backspace);
    EXPECT_STREQ(console_->input.c_str(), "bcx");
    EXPECT_EQ(console_->cursor, 10);
}

TEST_F(Console, ScrollingStaysWithinTheLines) {
    console_->HandleKey(ConsoleKey::PageUp, true);
    EXPECT_EQ(console_->scroll, 0);
    for (int i = 0; i < 30; ++i) {
        console_->Print(nullptr, 0xFFFFFFFF, "%d\n", i);
    }
    for (int i = 0; i < 5; ++i) {
        console_->HandleKey(ConsoleKey::MouseWheelUp, true);
    }
    EXPECT_EQ(console_->scroll, 31 - 25 + 1);
    console_->HandleKey(ConsoleKey::PageDown, true);
    EXPECT_EQ(console_->scroll, 6);
    console_->HandleKey(ConsoleKey::MouseWheelDown, true);
    console_->HandleKey(ConsoleKey::MouseWheelDown, true);
    EXPECT_EQ(console_->scroll, 0);
}

TEST_F(Console, CtrlBackquoteOpensAndClosesAndAClosedConsoleTakesNothing) {
    console_->open = false;
    EXPECT_FALSE(console_->AcceptsKey('a'));
    EXPECT_FALSE(console_->AcceptsKey(ConsoleKey::Backquote));
    EXPECT_FALSE(console_->HandleChar('a'));
    EXPECT_FALSE(console_->HandleKey(ConsoleKey::Home, true));

    g_ctrlHeld = true;
    EXPECT_TRUE(console_->AcceptsKey(ConsoleKey::Backquote));
    EXPECT_TRUE(console_->HandleKey(ConsoleKey::Backquote, true));
    EXPECT_TRUE(console_->IsOpen());
    g_ctrlHeld = false;

    for (int code : std::initializer_list<int>{
             8, 13, 32, 125, ConsoleKey::Del, ConsoleKey::PageUp, ConsoleKey::PageDown, ConsoleKey::MouseWheelUp,
             ConsoleKey::MouseWheelDown, ConsoleKey::ArrowLeft, ConsoleKey::ArrowRight, ConsoleKey::ArrowUp,
             ConsoleKey::ArrowDown, ConsoleKey::MouseLeft, ConsoleKey::Home, ConsoleKey::End}) {
        EXPECT_TRUE(console_->AcceptsKey(code)) << code;
    }
    for (int code : std::initializer_list<int>{0, 9, 126, ConsoleKey::Ctrl, 200}) {
        EXPECT_FALSE(console_->AcceptsKey(code)) << code;
    }
    EXPECT_TRUE(console_->HandleKey('a', false));

    g_ctrlHeld = true;
    console_->HandleKey(ConsoleKey::Backquote, true);
    EXPECT_FALSE(console_->IsOpen());
    g_ctrlHeld = false;
}

}  // namespace
