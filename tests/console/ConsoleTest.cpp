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

// Word 0 is the command's own name, so "t_say one" answers "one" and a bare "t_say" answers an
// empty text.
bool SayCommand(int, const TCommandWords* words, TConstKeyPair<String, String>* result) {
    result->value = words->Count() > 1 ? (*words)[1] : String();
    return true;
}

// Answers through the key instead of the value: the console takes the key as its next input line.
bool SuggestCommand(int, const TCommandWords*, TConstKeyPair<String, String>* result) {
    result->key = "suggested line";
    return true;
}

// Fails without filling in a result, which makes the console supply an error text of its own.
bool SilentFailure(int, const TCommandWords*, TConstKeyPair<String, String>*) { return false; }

// The input layer's Ctrl key, seen through the key-held hook.
bool g_ctrlHeld = false;
bool CtrlHeldQuery(int code) { return code == ConsoleKey::Ctrl && g_ctrlHeld; }

// Counts over the whole run and is not reset in SetUp. The one test that reads it expects 0, as
// its line fails before t_third is reached.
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
        // Emptied before Init, which reads the history from this variable; commands left there
        // would otherwise turn up in the new console.
        s_console_commands_history.Set("");
        s_console_show_custom_logs.Set("");
        // The terminal copy is tested on its own; elsewhere it would only flood the test log.
        s_console_stdout.SetInt(0);
        m_console = std::make_unique<CConsole>();
        m_console->Init();
        // Set directly, without SetOpen, so the tests start with a console that takes keys at
        // once. No window is created either, so the sizes here are the console's initial ones: 80
        // columns and 25 rows.
        m_console->open = true;
        g_ctrlHeld = false;
        KeyHeldQuery = &CtrlHeldQuery;
    }
    void TearDown() override {
        KeyHeldQuery = nullptr;
        m_console.reset();
        // These variables outlive the console, so they are put back for whichever test runs next.
        s_console_commands_history.Set("");
        s_console_show_custom_logs.Set("");
        s_console_stdout.SetInt(1);
    }

    // The ring's texts, oldest first.
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        // GetLine counts back from the newest slot, 0, so the walk starts at lineCount - 1. The
        // slot still open for the next print is included, which is why a text ending in a newline
        // leaves a trailing "" in the result.
        for (int back = m_console->lineCount - 1; back >= 0; --back) {
            out.emplace_back(m_console->GetLine(back)->text);
        }
        return out;
    }
    uint32_t ColourOf(int back) const { return m_console->GetLine(back)->colour; }

    void Type(const std::string& text) {
        for (char c : text) {
            m_console->HandleChar(c);
        }
    }
    // Types at the current cursor into whatever the input already holds, then runs it; a test that
    // needs a fresh line has to empty the input first.
    void Enter(const std::string& line) {
        Type(line);
        m_console->HandleChar(ConsoleKey::Enter);
    }

    std::unique_ptr<CConsole> m_console;
};

TEST_F(Console, PrintingFillsLinesAndKeepsTheLastOneOpen) {
    m_console->Print(nullptr, 0xFFFFFFFF, "a\nb");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"a", "b"}));
    // The piece continues the open line "b", and its newline then opens a new, empty slot.
    m_console->Print(nullptr, 0xFFFFFFFF, "c\n");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"a", "bc", ""}));

    // A line takes the colour of its last piece.
    m_console->Print(nullptr, 0xFFFFFFFF, "x");
    m_console->Print(nullptr, 0xFFFF0000, "y\n");
    EXPECT_EQ(m_console->GetLine(1)->text, std::string("xy"));
    EXPECT_EQ(ColourOf(1), 0xFFFF0000u);
}

TEST_F(Console, LongTextsWrapAtTheColumnCount) {
    m_console->Print(nullptr, 0xFFFFFFFF, "%s", std::string(200, 'w').c_str());
    EXPECT_EQ(Lines(), (std::vector<std::string>{std::string(80, 'w'), std::string(80, 'w'), std::string(40, 'w')}));
    // The open line already holds 40 characters, so 40 more fill it to the 80 columns and the
    // remaining 10 start the next line.
    m_console->Print(nullptr, 0xFFFFFFFF, "%s", std::string(50, 'v').c_str());
    EXPECT_EQ(m_console->GetLine(1)->text, std::string(40, 'w') + std::string(40, 'v'));
    EXPECT_EQ(m_console->GetLine(0)->text, std::string(10, 'v'));

    // A text longer than the print buffer is cut, not overrun.
    m_console->Print(nullptr, 0xFFFFFFFF, "\n%s", std::string(20000, 'z').c_str());
    int total = 0;
    for (int back = 0; back < m_console->lineCount && m_console->GetLine(back)->text[0] == 'z'; ++back) {
        total += int(std::string(m_console->GetLine(back)->text).size());
    }
    // The buffer keeps 16383 characters of the text; one is the leading newline, which leaves
    // 16382 z's.
    EXPECT_EQ(total, 16383 - 1);
}

TEST_F(Console, TheRingReusesItsOldestSlot) {
    for (int i = 0; i < 1005; ++i) {
        m_console->Print(nullptr, 0xFFFFFFFF, "line %d\n", i);
    }
    EXPECT_EQ(m_console->lineCount, 1000);
    EXPECT_EQ(m_console->GetLine(1)->text, std::string("line 1004"));
    EXPECT_EQ(m_console->GetLine(999)->text, std::string("line 6"));
}

TEST_F(Console, ACustomChannelIsShownOnlyWhenListed) {
    m_console->Print("net", 0xFFFFFFFF, "hidden\n");
    // A hidden print does not even take a slot, so it cannot push older lines out of the ring.
    EXPECT_EQ(m_console->lineCount, 0);
    s_console_show_custom_logs.Set("ai,net");
    m_console->Print("net", 0xFFFFFFFF, "shown\n");
    m_console->Print("physics", 0xFFFFFFFF, "hidden\n");
    m_console->Print(nullptr, 0xFFFFFFFF, "plain\n");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"shown", "plain", ""}));
    EXPECT_STREQ(m_console->GetLine(2)->channel, "net");
    EXPECT_EQ(m_console->GetLine(1)->channel, nullptr);
}

TEST_F(Console, ALineIsEchoedAndEachResultPrintedInItsColour) {
    Enter("t_say one; nope; t_third");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"> t_say one; nope; t_third", "one", "Unknown function: nope", ""}));
    EXPECT_EQ(ColourOf(3), CConsole::kEchoColour);
    EXPECT_EQ(ColourOf(2), CConsole::kSuccessColour);
    EXPECT_EQ(ColourOf(1), CConsole::kFailureColour);
    // The first failing command ends the line: "nope" is unknown, so t_third after it is not run.
    EXPECT_EQ(g_thirdRuns, 0);

    EXPECT_FALSE(m_console->Execute("t_silent"));
    EXPECT_EQ(m_console->GetLine(1)->text, std::string("Unknown error"));

    // A suggested input line replaces the input.
    Enter("t_suggest");
    EXPECT_STREQ(m_console->input.c_str(), "suggested line");
    // The cursor goes to the end of the suggestion, which is 14 characters long.
    EXPECT_EQ(m_console->cursor, 14);

    // Blank lines do nothing at all.
    const int before = m_console->lineCount;
    // The suggestion is still in the input; without this the spaces would be added to it and the
    // line would not be blank.
    m_console->input = "";
    Enter("   ");
    EXPECT_EQ(m_console->lineCount, before);
}

// The terminal sees each shown line once, whole and uncoloured; hidden channels and the switched-off copy
// write nothing.
TEST_F(Console, ShownLinesAreCopiedToStandardOutput) {
    s_console_stdout.SetInt(1);
    testing::internal::CaptureStdout();
    Enter("t_say one; nope");
    // No newline yet, so nothing is written until the next print completes the line as "ab". The
    // colour change between the two pieces leaves no trace in the copy.
    m_console->Print(nullptr, 0xFFFF0000, "a");
    // The 100 characters wrap at 80 columns in the ring but reach the terminal as one line.
    m_console->Print(nullptr, 0xFFFFFFFF, "b\n%s\n", std::string(100, 'w').c_str());
    m_console->Print("net", 0xFFFFFFFF, "hidden channel\n");
    // The bell, escape and carriage return characters are dropped and the tab is kept; the rest of
    // the colour sequence, "[31m", stays as plain text.
    m_console->Print(nullptr, 0xFFFFFFFF, "bell\a esc\x1b[31mred\r\ttab\n");
    s_console_stdout.SetInt(0);
    m_console->Print(nullptr, 0xFFFFFFFF, "switched off\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "> t_say one; nope\none\nUnknown function: nope\nab\n" +
                                                          std::string(100, 'w') + "\nbell esc[31mred\ttab\n");
    EXPECT_EQ(m_console->GetLine(1)->text, std::string("switched off"));
}

TEST_F(Console, HistoryPersistsThroughItsVariable) {
    Enter("t_say a");
    Enter("t_say a");
    Enter("t_say {b}");
    // Newest first, each entry in braces, with an opening brace inside an entry escaped by a
    // backslash. Running the same line twice in a row stores it once.
    EXPECT_STREQ(s_console_commands_history.value.c_str(), "{t_say \\{b}}{t_say a}");

    // A restart: a new console reads the history back from the variable.
    m_console = std::make_unique<CConsole>();
    m_console->Init();
    m_console->open = true;
    // The variable lists the newest entry first, but the array is filled oldest first, so the
    // newest of the two sits at index 1.
    EXPECT_EQ(m_console->historyNewest, 1);
    EXPECT_STREQ(m_console->history[1].c_str(), "t_say {b}");
    EXPECT_STREQ(m_console->history[0].c_str(), "t_say a");

    for (int i = 0; i < 35; ++i) {
        Enter("t_say " + std::to_string(i));
    }
    int browsable = 0;
    std::string oldest;
    // More presses than there are entries: once the oldest is reached the input stops changing, so
    // only real steps are counted. Of the 35 lines just entered the last 30 remain, "t_say 5" to
    // "t_say 34".
    for (int i = 0; i < 40; ++i) {
        m_console->HandleKey(ConsoleKey::ArrowUp, true);
        if (oldest != m_console->input.c_str()) {
            ++browsable;
            oldest = m_console->input.c_str();
        }
    }
    EXPECT_EQ(browsable, 30);
    EXPECT_EQ(oldest, "t_say 5");
}

TEST_F(Console, BrowsingTheHistoryBringsBackTheTypedLine) {
    Enter("t_say 1");
    Enter("t_say 2");
    Type("draft");
    m_console->HandleKey(ConsoleKey::ArrowUp, true);
    EXPECT_STREQ(m_console->input.c_str(), "t_say 2");
    m_console->HandleKey(ConsoleKey::ArrowUp, true);
    // One press more than there are entries; it stays on the oldest.
    m_console->HandleKey(ConsoleKey::ArrowUp, true);
    EXPECT_STREQ(m_console->input.c_str(), "t_say 1");
    EXPECT_EQ(m_console->cursor, 7);
    m_console->HandleKey(ConsoleKey::ArrowDown, true);
    EXPECT_STREQ(m_console->input.c_str(), "t_say 2");
    // Stepping down past the newest entry restores the unfinished line that was set aside when
    // browsing began, with the cursor at its end.
    m_console->HandleKey(ConsoleKey::ArrowDown, true);
    EXPECT_STREQ(m_console->input.c_str(), "draft");
    EXPECT_EQ(m_console->cursor, 5);
}

TEST_F(Console, EditingKeysAndCharacters) {
    Type("abd");
    // Moves the cursor between "b" and "d", so the next character is inserted there and not
    // appended.
    m_console->HandleKey(ConsoleKey::ArrowLeft, true);
    Type("c");
    EXPECT_STREQ(m_console->input.c_str(), "abcd");
    m_console->HandleKey(ConsoleKey::Home, true);
    m_console->HandleKey(ConsoleKey::Del, true);
    EXPECT_STREQ(m_console->input.c_str(), "bcd");
    m_console->HandleKey(ConsoleKey::End, true);
    m_console->HandleChar(ConsoleKey::Backspace);
    EXPECT_STREQ(m_console->input.c_str(), "bc");
    EXPECT_EQ(m_console->cursor, 2);
    EXPECT_FALSE(m_console->HandleChar(ConsoleKey::Backquote));
    EXPECT_STREQ(m_console->input.c_str(), "bc");
    // A cursor past the end (as a restored line can leave it) inserts at the end.
    m_console->cursor = 10;
    Type("x");
    EXPECT_STREQ(m_console->input.c_str(), "bcx");
    // The cursor still lies beyond the three characters, so there is nothing before it to remove.
    m_console->HandleChar(ConsoleKey::Backspace);
    EXPECT_STREQ(m_console->input.c_str(), "bcx");
    EXPECT_EQ(m_console->cursor, 10);
}

TEST_F(Console, ScrollingStaysWithinTheLines) {
    m_console->HandleKey(ConsoleKey::PageUp, true);
    EXPECT_EQ(m_console->scroll, 0);
    for (int i = 0; i < 30; ++i) {
        m_console->Print(nullptr, 0xFFFFFFFF, "%d\n", i);
    }
    for (int i = 0; i < 5; ++i) {
        m_console->HandleKey(ConsoleKey::MouseWheelUp, true);
    }
    // 30 prints and the open line make 31 lines; with 25 rows the limit is 31 - 25 + 1 = 7, where
    // the five wheel steps are stopped.
    EXPECT_EQ(m_console->scroll, 31 - 25 + 1);
    // PageDown moves by a single line, 7 to 6, while two wheel steps are enough to cover the
    // remaining six.
    m_console->HandleKey(ConsoleKey::PageDown, true);
    EXPECT_EQ(m_console->scroll, 6);
    m_console->HandleKey(ConsoleKey::MouseWheelDown, true);
    m_console->HandleKey(ConsoleKey::MouseWheelDown, true);
    EXPECT_EQ(m_console->scroll, 0);
}

TEST_F(Console, CtrlBackquoteOpensAndClosesAndAClosedConsoleTakesNothing) {
    m_console->open = false;
    EXPECT_FALSE(m_console->AcceptsKey('a'));
    // The backquote alone is refused; it takes Ctrl, read through the hook, to make it the opening
    // key.
    EXPECT_FALSE(m_console->AcceptsKey(ConsoleKey::Backquote));
    EXPECT_FALSE(m_console->HandleChar('a'));
    EXPECT_FALSE(m_console->HandleKey(ConsoleKey::Home, true));

    g_ctrlHeld = true;
    EXPECT_TRUE(m_console->AcceptsKey(ConsoleKey::Backquote));
    EXPECT_TRUE(m_console->HandleKey(ConsoleKey::Backquote, true));
    EXPECT_TRUE(m_console->IsOpen());
    g_ctrlHeld = false;

    // 32 and 125 are the ends of the accepted character range, so 126 in the next list lies just
    // outside it. Ctrl on its own is refused as well.
    for (int code : std::initializer_list<int>{
             8, 13, 32, 125, ConsoleKey::Del, ConsoleKey::PageUp, ConsoleKey::PageDown, ConsoleKey::MouseWheelUp,
             ConsoleKey::MouseWheelDown, ConsoleKey::ArrowLeft, ConsoleKey::ArrowRight, ConsoleKey::ArrowUp,
             ConsoleKey::ArrowDown, ConsoleKey::MouseLeft, ConsoleKey::Home, ConsoleKey::End}) {
        EXPECT_TRUE(m_console->AcceptsKey(code)) << code;
    }
    for (int code : std::initializer_list<int>{0, 9, 126, ConsoleKey::Ctrl, 200}) {
        EXPECT_FALSE(m_console->AcceptsKey(code)) << code;
    }
    // An open console also takes the release of a key.
    EXPECT_TRUE(m_console->HandleKey('a', false));

    g_ctrlHeld = true;
    m_console->HandleKey(ConsoleKey::Backquote, true);
    EXPECT_FALSE(m_console->IsOpen());
    g_ctrlHeld = false;
}

}  // namespace
