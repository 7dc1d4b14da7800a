// Tests of console variables: readings, setters, validation, comparisons, callbacks and their commands.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "console/CVar.h"
#include "console/Commands.h"

namespace {

// Leaving both bounds at -1 describes a variable without a range: GetTypeText then prints plain
// "float", while 0 and 2 give "float [0,2]".
CVarDesc Desc(ECVarType type, float minValue = -1.0f, float maxValue = -1.0f, const char* description = "") {
    return CVarDesc(description, int32_t(type), minValue, maxValue);
}

struct Reading {
    std::string value;
    int32_t intValue;
    float floatValue;
};

// The std::string on the right makes the first check compare characters, not pointers. Floats are
// compared exactly, so a NaN reading would fail even against NaN.
void ExpectReading(const CVar& v, const Reading& expected, const std::string& context) {
    EXPECT_EQ(v.value.c_str(), expected.value) << context;
    EXPECT_EQ(int32_t(v.intValue), expected.intValue) << context;
    EXPECT_EQ(float(v.floatValue), expected.floatValue) << context;
}

// Each text enters a variable both through the constructor and through Set, and must give the same
// reading. A Bool is reduced to "1" or "0" by its number: "5" and "01" become "1", while "true"
// has no number and becomes "0". A color reads hex only after a lowercase 0x, so "0X10" stops at
// the X and reads 0, while "255" reads as decimal.
TEST(CVarReadings, EachTypeParsesItsText) {
    struct Case {
        ECVarType type;
        const char* text;
        Reading expected;
    };
    // The value is above INT32_MAX, so as a signed integer it is 0xFF38384D - 2^32 = -13092787.
    const int32_t alphaColor = int32_t(0xFF38384Du);
    const Case cases[] = {
        {ECVarType::Int, "2", {"2", 2, 2.0f}},
        {ECVarType::Int, "7", {"7", 7, 7.0f}},  // the range 0..3 below is not enforced
        {ECVarType::Float, "0.5", {"0.5", 0, 0.5f}},
        {ECVarType::Text, "12abc", {"12abc", 12, 12.0f}},
        {ECVarType::Bool, "2", {"1", 1, 1.0f}},
        {ECVarType::Bool, "5", {"1", 1, 1.0f}},
        {ECVarType::Bool, "true", {"0", 0, 0.0f}},
        {ECVarType::Bool, "01", {"1", 1, 1.0f}},
        {ECVarType::Color, "0xFF38384D", {"0xFF38384D", alphaColor, float(alphaColor)}},
        {ECVarType::ColorAlpha, "0x5500ff00", {"0x5500ff00", 0x5500ff00, float(0x5500ff00)}},
        {ECVarType::Color, "0X10", {"0X10", 0, 0.0f}},
        {ECVarType::Color, "0x", {"0x", 0, 0.0f}},
        {ECVarType::Color, "255", {"255", 255, 255.0f}},
        {ECVarType::Enum, "7", {"7", 7, 7.0f}},
    };
    for (const Case& c : cases) {
        CVar v(0, "t_reading", c.text, Desc(c.type, 0.0f, 3.0f));
        ExpectReading(v, c.expected, std::string("default ") + c.text);

        CVar w(0, "t_reading_set", "", Desc(c.type, 0.0f, 3.0f));
        w.Set(c.text);
        ExpectReading(w, c.expected, std::string("set ") + c.text);
    }
}

// The number setters go from the number to the text, and the type decides its form: eight hex
// digits after 0x for a color, decimal for Int and Float, "0" or "1" for a Bool. An Int keeps the
// fraction in its text and float reading; only the integer is cut, 2.75 to 2.
TEST(CVarReadings, NumberSettersWriteTheTextOfTheType) {
    CVar color(0, "t_color", "0", Desc(ECVarType::Color));
    color.SetInt(255);
    ExpectReading(color, {"0x000000FF", 255, 255.0f}, "color SetInt");
    color.SetInt(-1);
    ExpectReading(color, {"0xFFFFFFFF", -1, -1.0f}, "color SetInt -1");

    CVar integer(0, "t_int", "0", Desc(ECVarType::Int));
    integer.SetInt(255);
    ExpectReading(integer, {"255", 255, 255.0f}, "int SetInt");
    integer.SetFloat(2.75f);
    ExpectReading(integer, {"2.75", 2, 2.75f}, "int SetFloat");

    CVar real(0, "t_float", "1", Desc(ECVarType::Float));
    real.SetFloat(0.5f);
    ExpectReading(real, {"0.5", 0, 0.5f}, "float SetFloat");
    real.SetFloat(-1.5f);
    ExpectReading(real, {"-1.5", -1, -1.5f}, "float truncates toward zero");
    // C++ leaves the conversion of NaN to an integer undefined, so the test pins one fixed result.
    real.SetFloat(NAN);
    EXPECT_EQ(int32_t(real.intValue), INT32_MIN);

    CVar flag(0, "t_bool", "1", Desc(ECVarType::Bool));
    flag.SetFloat(0.5f);
    ExpectReading(flag, {"0", 0, 0.0f}, "bool SetFloat");
    flag.SetInt(9);
    ExpectReading(flag, {"1", 1, 1.0f}, "bool SetInt");
}

std::vector<std::string> g_log;

// Records the text and the integer as they are during the call, so an entry such as "a:t_cb=3/3"
// shows that both had been updated before the callbacks ran.
void LogA(String name, CVar* v) {
    g_log.push_back(std::string("a:") + name.c_str() + "=" + v->value.c_str() + "/" + std::to_string(v->intValue));
}
void LogB(String name, CVar*) { g_log.push_back(std::string("b:") + name.c_str()); }
void LogC(String, CVar*) { g_log.push_back("c"); }
void RemovesItself(String, CVar* v) {
    g_log.push_back("self");
    v->RemoveChangeCallback(&RemovesItself);
}

class CVarCallbacks : public testing::Test {
protected:
    void SetUp() override { g_log.clear(); }
};

TEST_F(CVarCallbacks, RunInOrderAfterTheReadingsOnlyWhenSomethingChanged) {
    CVar v(0, "t_cb", "1", Desc(ECVarType::Int));
    EXPECT_TRUE(v.AddChangeCallback(&LogA));
    EXPECT_TRUE(v.AddChangeCallback(&LogB));
    EXPECT_FALSE(v.AddChangeCallback(&LogA));

    v.Set("1");
    v.SetInt(1);
    v.SetFloat(1.0f);
    EXPECT_TRUE(g_log.empty());

    v.Set("3");
    EXPECT_EQ(g_log, (std::vector<std::string>{"a:t_cb=3/3", "b:t_cb"}));

    // The same reading with another text: the number setter does nothing.
    g_log.clear();
    // Set compares texts, so "03" is a change from "3". SetInt compares integers, finds 3 already
    // held and leaves the text "03" alone.
    v.Set("03");
    v.SetInt(3);
    EXPECT_EQ(g_log, (std::vector<std::string>{"a:t_cb=03/3", "b:t_cb"}));

    EXPECT_TRUE(v.RemoveChangeCallback(&LogA));
    EXPECT_FALSE(v.RemoveChangeCallback(&LogA));
    g_log.clear();
    v.SetInt(4);
    EXPECT_EQ(g_log, (std::vector<std::string>{"b:t_cb"}));
}

// The list starts as LogA, RemovesItself, LogB, LogC. When the second entry removes itself, LogB
// moves up into its place while the walk goes on to the third, now LogC, so LogB misses this
// round. At the next change the list is LogA, LogB, LogC and all three run.
TEST_F(CVarCallbacks, ACallbackThatRemovesItselfMakesTheNextOneSkipThatRound) {
    CVar v(0, "t_cb_self", "0", Desc(ECVarType::Int));
    v.AddChangeCallback(&LogA);
    v.AddChangeCallback(&RemovesItself);
    v.AddChangeCallback(&LogB);
    v.AddChangeCallback(&LogC);
    v.SetInt(1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"a:t_cb_self=1/1", "self", "c"}));
    g_log.clear();
    v.SetInt(2);
    EXPECT_EQ(g_log, (std::vector<std::string>{"a:t_cb_self=2/2", "b:t_cb_self", "c"}));
}

// Set does not look at the options, so "7" is held although only "0", "1" and "2" are listed.
// SetDescriptor does look: it replaces a text that is not an option with the first one, or with
// the empty text when there are no entries.
TEST_F(CVarCallbacks, EnumerationsAcceptAnyTextUntilTheDescriptorChecksThem) {
    const CVarDesc options = CVarDesc::CreateEnum("Mode", {"0", "low"}, {"1", "mid"}, {"2", "high"});
    CVar v(0, "t_enum", "1", options);
    v.AddChangeCallback(&LogC);
    v.Set("7");
    EXPECT_STREQ(v.value.c_str(), "7");
    g_log.clear();

    EXPECT_TRUE(v.SetDescriptor(options));
    EXPECT_STREQ(v.value.c_str(), "0");
    EXPECT_EQ(g_log.size(), 2u);  // once inside the set, once for the descriptor

    g_log.clear();
    v.SetDescriptor(options);
    EXPECT_STREQ(v.value.c_str(), "0");
    EXPECT_EQ(g_log.size(), 1u);

    CVarDesc none = Desc(ECVarType::Enum);
    v.SetDescriptor(none);
    EXPECT_STREQ(v.value.c_str(), "");
}

TEST(CVarDescriptor, EnumerationBuilders) {
    const CVarDesc two = CVarDesc::CreateEnum("Two", {"a", "A"}, {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""});
    EXPECT_EQ(two.entries.Count(), 2u);  // the first two are kept even when empty
    EXPECT_EQ(two.type, int32_t(ECVarType::Enum));
    EXPECT_EQ(two.minValue, -1.0f);
    EXPECT_EQ(two.maxValue, -1.0f);

    // From the third pair on, a pair is dropped only when key and label are both empty. The label
    // alone keeps "Nothing", the key alone keeps "d", and the dropped fourth pair leaves no gap,
    // so "d" lands at index 3.
    const CVarDesc labelled = CVarDesc::CreateEnum("L", {"a", "A"}, {"b", "B"}, {"", "Nothing"}, {"", ""}, {"d", ""});
    ASSERT_EQ(labelled.entries.Count(), 4u);
    EXPECT_STREQ(labelled.entries[2].second.c_str(), "Nothing");
    EXPECT_STREQ(labelled.entries[3].first.c_str(), "d");

    const CVarDesc indexed = CVarDesc::CreateIndexedEnum("Debug render mode");
    ASSERT_EQ(indexed.entries.Count(), 14u);
    EXPECT_STREQ(indexed.description.c_str(), "Debug render mode");
    EXPECT_STREQ(indexed.entries[0].first.c_str(), "0");
    EXPECT_STREQ(indexed.entries[0].second.c_str(), "standard");
    EXPECT_STREQ(indexed.entries[13].first.c_str(), "13");
    EXPECT_STREQ(indexed.entries[13].second.c_str(), "depth");
}

// A range is printed only for Float, and only when the minimum is below the maximum: 5 and 1 give
// plain "float", and an Int with 0 and 3 stays "int".
TEST(CVarDescriptor, TypeText) {
    struct Case {
        CVarDesc desc;
        const char* text;
    };
    const Case cases[] = {
        {Desc(ECVarType::Text), "text"},
        {Desc(ECVarType::Int, 0, 3), "int"},
        {Desc(ECVarType::Bool), "bool"},
        {Desc(ECVarType::Color), "color"},
        {Desc(ECVarType::ColorAlpha), "color with alpha"},
        {Desc(ECVarType::Float, 0, 2), "float [0,2]"},
        {Desc(ECVarType::Float, 0.25f, 1e6f), "float [0.25,1e+006]"},
        {Desc(ECVarType::Float), "float"},
        {Desc(ECVarType::Float, 5, 1), "float"},
        {CVarDesc::CreateEnum("", {"0", "off"}, {"1", "on"}), "options:\n  \"0\" = \"off\"\n  \"1\" = \"on\""},
        {CVarDesc("", 3, -1, -1), "unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(CVar::GetTypeText(c.desc).c_str(), c.text);
    }
}

// Float allows a small difference: 0.00005 counts as equal, 0.001 does not. Int compares whole
// numbers, so "3.9" equals 3. The other types here compare characters, so "0xFF" and "255" differ
// although both read as 255.
TEST(CVarCompare, ByTheRuleOfTheType) {
    struct Case {
        ECVarType type;
        const char* held;
        const char* other;
        bool equal;
    };
    const Case cases[] = {
        {ECVarType::Float, "1", "1.00005", true}, {ECVarType::Float, "1", "1.001", false},
        {ECVarType::Int, "3", "03", true},        {ECVarType::Int, "3", "3.9", true},
        {ECVarType::Int, "3", "4", false},        {ECVarType::Bool, "1", "01", false},
        {ECVarType::Color, "0xFF", "255", false}, {ECVarType::Text, "abc", "abc", true},
        {ECVarType::Text, "abc", "ABC", false},
    };
    for (const Case& c : cases) {
        CVar v(0, "t_compare", c.held, Desc(c.type));
        EXPECT_EQ(v.ValueEquals(c.other), c.equal) << c.held << " vs " << c.other;
        // The constructor's text is both value and default, so the two comparisons must agree.
        EXPECT_EQ(v.DefaultEquals(c.other), c.equal) << c.held << " vs " << c.other;
    }
}

// A name leads to one variable at a time. A newer namesake takes the entry over, and the older
// variable keeps its value but cannot be found by name, even after the newer one is gone.
TEST(CVarRegistry, FindsByExactNameAndTheLaterOfTwoNamesakes) {
    EXPECT_EQ(CVar::Find("t_nobody"), nullptr);
    EXPECT_EQ(CVar::FindOrNull("t_nobody"), nullptr);
    CVar first(0, "t_twin", "1", Desc(ECVarType::Int));
    EXPECT_EQ(CVar::Find("t_twin"), &first);
    EXPECT_EQ(CVar::Find("T_TWIN"), nullptr);
    {
        CVar second(0, "t_twin", "2", Desc(ECVarType::Int));
        EXPECT_EQ(CVar::Find("t_twin"), &second);
        EXPECT_TRUE(CCommands::ExecuteString("t_twin 5"));
        EXPECT_EQ(int32_t(second.intValue), 5);
        EXPECT_EQ(int32_t(first.intValue), 1);
    }
    // The destroyed variable took the entry with it; its command now fails instead of reaching it.
    EXPECT_EQ(CVar::Find("t_twin"), nullptr);
    EXPECT_FALSE(CCommands::ExecuteString("t_twin 6"));
}

TEST(CVarRegistry, RestoreAllDefaultsSkipsReadOnlyVariables) {
    CVar writable(0, "t_restore_w", "1", Desc(ECVarType::Int));
    CVar readOnly(uint32_t(ECVarFlag::ReadOnly), "t_restore_r", "1", Desc(ECVarType::Int));
    writable.Set("5");
    // Set writes even a read-only variable. Without this step, a skipped restore and a done one
    // would both leave "1".
    readOnly.Set("5");
    EXPECT_FALSE(readOnly.TrySet("6"));
    EXPECT_FALSE(readOnly.TrySetInt(6));
    EXPECT_FALSE(readOnly.TrySetFloat(6.0f));
    EXPECT_EQ(int32_t(readOnly.intValue), 5);
    CVar::RestoreAllDefaults();
    EXPECT_STREQ(writable.value.c_str(), "1");
    EXPECT_STREQ(readOnly.value.c_str(), "5");
}

struct CommandResult {
    bool ok;
    std::string message;
};

// The first word names the command, the rest are its arguments. Execute mode goes through
// CCommands::Call and the registry, any other mode straight to the variables' handler. On success
// and on failure alike, the message is in the value of the pair and the key stays empty.
CommandResult RunWords(std::vector<const char*> words, int mode = int(ECommandMode::Execute)) {
    TCommandWords list;
    for (const char* word : words) {
        list.Add(word);
    }
    TConstKeyPair<String, String> result;
    const bool ok =
        mode == int(ECommandMode::Execute) ? CCommands::Call(list, result) : CVar::HandleCommand(mode, &list, &result);
    EXPECT_TRUE(result.key.IsEmpty());
    return {ok, result.value.c_str()};
}

// The cases share two variables and run in order, so later ones depend on earlier ones: the last
// help text shows the default 2 and the value 0.5 set just before it. The default: prefix
// redirects a set to the default but makes no difference to the help text.
TEST(CVarCommand, ShowsSetsAndRefuses) {
    CVar example(0, "r_example", "1", Desc(ECVarType::Float, 0, 2, "Example"));
    CVar locked(uint32_t(ECVarFlag::ReadOnly), "r_locked", "3", Desc(ECVarType::Int, -1, -1, "Locked"));
    const std::string help = "Example\nr_example = \"1\"\nfloat [0,2]\ndefault = \"1\"";
    struct Case {
        std::vector<const char*> words;
        bool ok;
        std::string message;
    };
    const Case cases[] = {
        {{"r_example"}, true, help},
        {{"default:r_example"}, true, help},
        {{"r_example", "a", "b"}, false, "Too many parameters"},
        {{"default:r_example", "a", "b"}, false, "Too many parameters"},
        {{"r_locked"}, true, "Locked\nr_locked = \"3\"\nint\ndefault = \"3\""},
        {{"r_locked", "1"}, false, "r_locked is readonly"},
        {{"default:r_locked", "1"}, false, "r_locked is readonly"},
        {{"default:r_example", "2"}, true, "default r_example=\"2\""},
        {{"r_example", "0.5"}, true, "r_example=\"0.5\""},
        {{"r_example"}, true, "Example\nr_example = \"0.5\"\nfloat [0,2]\ndefault = \"2\""},
    };
    for (const Case& c : cases) {
        const CommandResult r = RunWords(c.words);
        EXPECT_EQ(r.ok, c.ok) << c.words[0];
        EXPECT_EQ(r.message, c.message) << c.words[0];
    }
    EXPECT_EQ(float(example.floatValue), 0.5f);
    EXPECT_STREQ(example.defaultValue.c_str(), "2");
    EXPECT_STREQ(locked.value.c_str(), "3");

    const CommandResult usage = RunWords({"default:r_example"}, int(ECommandMode::Help));
    EXPECT_TRUE(usage.ok);
    EXPECT_EQ(usage.message, "Usage: default:r_example <value>");
    // A mode that is neither Execute nor Help still has its words counted, but a single word then
    // produces no message.
    const CommandResult other = RunWords({"r_example", "a", "b"}, 7);
    EXPECT_FALSE(other.ok);
    EXPECT_EQ(other.message, "Too many parameters");
    EXPECT_EQ(RunWords({"r_example"}, 7).message, "");
}

// The blank at the end passes an empty argument, so the command sets the text; without it there
// would be one word, which only shows the variable. Inside quotes, the blank and the semicolon are
// plain characters.
TEST(CVarCommand, AnEmptyArgumentSetsTheEmptyText) {
    CVar text(0, "t_text", "abc", Desc(ECVarType::Text));
    EXPECT_TRUE(CCommands::ExecuteString("t_text "));
    EXPECT_STREQ(text.value.c_str(), "");
    EXPECT_TRUE(CCommands::ExecuteString("t_text \"a b;c\""));
    EXPECT_STREQ(text.value.c_str(), "a b;c");
}

// A set may fall between the reader's two steps, so the integer and the text are not expected to
// agree. Each is checked on its own: the integer against 0 to 2000, the text for not being empty.
TEST(CVarThreads, ReadingsStayWholeWhileAnotherThreadSets) {
    CVar v(0, "t_threads", "0", Desc(ECVarType::Int));
    std::atomic<bool> done{false};
    std::atomic<int> badReadings{0};
    std::thread reader([&] {
        while (!done.load()) {
            const int32_t n = v.intValue;
            const String text = v.GetValue();
            const std::string s = text.c_str();
            if (n < 0 || n > 2000 || s.empty()) {
                ++badReadings;
            }
        }
    });
    for (int32_t i = 1; i <= 2000; ++i) {
        v.SetInt(i);
    }
    // The reader loops until it sees this flag, so it must be set before join, which would
    // otherwise never return.
    done = true;
    reader.join();
    EXPECT_EQ(badReadings.load(), 0);
    EXPECT_STREQ(v.GetValue().c_str(), "2000");
}

}  // namespace
