// Tests of the command registry: the command-text grammar, calls, whole texts and registration.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/Commands.h"
#include "console/InputHooks.h"
#include "core/Map.h"

namespace {

using Parsed = std::vector<std::pair<int, std::vector<std::string>>>;

// Turns the map into plain vectors that gtest can compare and print. Each pair holds the command's
// index and its words; an index may be absent, as in ";b", which has a command 1 but no command 0.
Parsed Parse(const std::string& text) {
    TParsedCommands commands;
    CCommands::ParseCommands(String(text.c_str()), commands);
    Parsed out;
    for (TTreeIterator<TParsedCommands> it(commands); !it.IsEnd(); it.Advance()) {
        std::vector<std::string> words;
        for (const String& word : it->value) {
            words.emplace_back(word.c_str());
        }
        out.emplace_back(it->key, std::move(words));
    }
    return out;
}

struct ParseCase {
    const char* text;
    Parsed expected;
};

// In "a ; b" the blank after "a" begins a new word, and the semicolon ends it while it is still
// empty, hence {"a", ""}. The blank after a semicolon begins none, so "a; b" has no such word. An
// escaped semicolon or blank does not split and keeps its backslash. A quote left open runs to the
// end of the text.
TEST(CommandParse, SplitsTextsIntoCommandsAndWords) {
    const ParseCase cases[] = {
        {"bind x \"say hello; go\"", {{0, {"bind", "x", "say hello; go"}}}},
        {"a;b", {{0, {"a"}}, {1, {"b"}}}},
        {"a; b", {{0, {"a"}}, {1, {"b"}}}},
        // A blank before ";" or the end passes an empty argument.
        {"a ; b", {{0, {"a", ""}}, {1, {"b"}}}},
        {"r_foo ", {{0, {"r_foo", ""}}}},
        {"a;", {{0, {"a"}}, {1, {}}}},
        {";b", {{1, {"b"}}}},
        {"a;;b", {{0, {"a"}}, {1, {}}, {2, {"b"}}}},
        // Escaped quotes lose their backslash inside and outside quotes; other escapes keep it.
        {"say \\\"hi\\\"", {{0, {"say", "\"hi\""}}}},
        {"say \\'x\\'", {{0, {"say", "'x'"}}}},
        {"\"a\\\"b\" c", {{0, {"a\"b", "c"}}}},
        {"a\\;b c\\ d", {{0, {"a\\;b", "c\\ d"}}}},
        {"a\\nb", {{0, {"a\\nb"}}}},
        // Two double quotes make an empty word, two single quotes none.
        {"a \"\" b", {{0, {"a", "", "b"}}}},
        {"a '' b", {{0, {"a", "b"}}}},
        {"say \"hello world", {{0, {"say", "hello world"}}}},
        {"'a \"b\" c'", {{0, {"a \"b\" c"}}}},
        // A quote inside a word opens quoting without ending the word; a closing quote ends it.
        {"x\"y z\"w", {{0, {"xy z", "w"}}}},
        {"a\tb", {{0, {"a", "b"}}}},
        {"", {}},
        {" ", {}},
        {"  ", {{0, {""}}}},
    };
    for (const ParseCase& c : cases) {
        EXPECT_EQ(Parse(c.text), c.expected) << "text: [" << c.text << "]";
    }
}

// Covers both ways a long word can end, at a blank and at a closing quote. Different letters and
// lengths would reveal text carried over from one word to the other.
TEST(CommandParse, KeepsAWordLongerThanTheWordBufferWhole) {
    const std::string longWord(5000, 'w');
    const std::string quoted(6000, 'q');
    const Parsed parsed = Parse("set " + longWord + " \"" + quoted + " x\"");
    ASSERT_EQ(parsed.size(), 1u);
    ASSERT_EQ(parsed[0].second.size(), 3u);
    EXPECT_EQ(parsed[0].second[1], longWord);
    EXPECT_EQ(parsed[0].second[2], quoted + " x");
}

// Test commands: t_rec records its words, t_fail fails with a message.
std::vector<std::string> g_calls;

// Joins the words with blanks, the command's own name first. An empty last word shows as a blank
// at the end: "t_rec", "v" and "" give "t_rec v ".
bool RecordCommand(int mode, const TCommandWords* words, TConstKeyPair<String, String>* result) {
    EXPECT_EQ(mode, int(ECommandMode::Execute));
    std::string line;
    for (const String& word : *words) {
        line += line.empty() ? "" : " ";
        line += word.c_str();
    }
    g_calls.push_back(line);
    result->value = "recorded";
    return true;
}

bool FailCommand(int, const TCommandWords*, TConstKeyPair<String, String>* result) {
    g_calls.push_back("fail");
    result->value = "failed";
    return false;
}

class CommandRun : public testing::Test {
protected:
    // Once for the suite is enough, because entries stay in the registry between tests and a
    // second registration under the same name is refused.
    static void SetUpTestSuite() {
        CCommands::Register(&RecordCommand, "t_rec");
        CCommands::Register(&FailCommand, "t_fail");
    }
    void SetUp() override { g_calls.clear(); }
};

// An index without an entry is passed over, so ";t_rec b" succeeds, while a command that has no
// words fails: "t_rec a;" runs the first command and still returns false. No commands at all count
// as success, so "" and " " return true, but two blanks make one empty word, which names no
// command.
TEST_F(CommandRun, ExecuteStringRunsCommandsUntilTheFirstFailure) {
    struct Case {
        const char* text;
        bool result;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"t_rec 1;t_rec 2", true, {"t_rec 1", "t_rec 2"}},
        {"t_rec a;", false, {"t_rec a"}},
        {";t_rec b", true, {"t_rec b"}},
        {"t_rec a;;t_rec b", false, {"t_rec a"}},
        {"t_fail;t_rec x", false, {"fail"}},
        {"t_rec v ", true, {"t_rec v "}},
        {"T_REC x", false, {}},
        {"", true, {}},
        {" ", true, {}},
        {"  ", false, {}},
    };
    for (const Case& c : cases) {
        // SetUp clears the log once per test, but here each case needs an empty one.
        g_calls.clear();
        EXPECT_EQ(CCommands::ExecuteString(c.text), c.result) << "text: [" << c.text << "]";
        EXPECT_EQ(g_calls, c.calls) << "text: [" << c.text << "]";
    }
}

// A call that never reaches a handler gets its message from Call itself. Otherwise the handler's
// own message and result are passed on.
TEST_F(CommandRun, CallReportsWhyACommandDidNotRun) {
    struct Case {
        std::vector<const char*> words;
        bool result;
        const char* message;
    };
    const Case cases[] = {
        {{}, false, "Parse error"},    {{"nope"}, false, "Unknown function: nope"}, {{""}, false, "Unknown function: "},
        {{"t_fail"}, false, "failed"}, {{"t_rec", "x"}, true, "recorded"},
    };
    for (const Case& c : cases) {
        TCommandWords words;
        for (const char* word : c.words) {
            words.Add(word);
        }
        TConstKeyPair<String, String> result;
        EXPECT_EQ(CCommands::Call(words, result), c.result);
        EXPECT_STREQ(result.value.c_str(), c.message);
        EXPECT_TRUE(result.key.IsEmpty());
    }
}

TEST_F(CommandRun, CallRefusesACommandWithoutTheExecuteMode) {
    ASSERT_TRUE(CCommands::Register(&RecordCommand, "t_help_only"));
    // Changes the entry inside the registry, which starts with modes 3. With 2 the Execute mode is
    // gone, and Call must refuse before the handler can log anything.
    CCommands::GetRegistry().FindValue("t_help_only")->modes = 2;
    TCommandWords words;
    words.Add("t_help_only");
    TConstKeyPair<String, String> result;
    EXPECT_FALSE(CCommands::Call(words, result));
    EXPECT_STREQ(result.value.c_str(), "Unsupported call mode: Execute");
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(CommandRun, ASecondRegistrationKeepsTheFirstHandler) {
    EXPECT_TRUE(CCommands::Register(&RecordCommand, "t_twice"));
    EXPECT_FALSE(CCommands::Register(&FailCommand, "t_twice"));
    const auto* entry = CCommands::GetRegistry().FindValue("t_twice");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->handler, &RecordCommand);
    EXPECT_EQ(entry->modes, 3u);
    // The true result also tells the handlers apart, since FailCommand would return false.
    EXPECT_TRUE(CCommands::ExecuteString("t_twice"));
}

bool StandInBindHandler(int, const TCommandWords*, TConstKeyPair<String, String>*) { return true; }

// Commands are picked by their handler, not by name, so both entries that share it go, while those
// of RecordCommand stay, among them t_rec, which the other tests of the suite need.
TEST_F(CommandRun, RemoveBindHandlerCommandsRemovesOnlyTheBindHandler) {
    CCommands::Register(&StandInBindHandler, "t_bind_a");
    CCommands::Register(&StandInBindHandler, "t_bind_b");
    CCommands::Register(&RecordCommand, "t_not_bind");
    // Nothing is removed until the application names its handler.
    CCommands::RemoveBindHandlerCommands();
    EXPECT_NE(CCommands::GetRegistry().FindValue("t_bind_a"), nullptr);
    BindCommandHandler = &StandInBindHandler;
    CCommands::RemoveBindHandlerCommands();
    // The hook is global, so it is put back to null for the tests that follow.
    BindCommandHandler = nullptr;
    EXPECT_EQ(CCommands::GetRegistry().FindValue("t_bind_a"), nullptr);
    EXPECT_EQ(CCommands::GetRegistry().FindValue("t_bind_b"), nullptr);
    EXPECT_NE(CCommands::GetRegistry().FindValue("t_not_bind"), nullptr);
    EXPECT_NE(CCommands::GetRegistry().FindValue("t_rec"), nullptr);
}

}  // namespace
