// Tests of the key names, the binding key text grammar and the modifier set of a key event.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/InputManager.h"
#include "app/KeyNames.h"

namespace {

// Checks the name table, the reading and writing of key texts, and the modifier set worked out
// from held keys. Each test has its own manager with the names registered, which both directions
// need: name to code for parsing, code to name for formatting. Keys are held by setting their
// state directly, so no key events are involved.
class KeyNames : public testing::Test {
protected:
    void SetUp() override { m_input.RegisterKeyNames(); }
    CInputManager m_input;
};

TEST_F(KeyNames, TheTableHoldsTheNamesInInsertionOrderAndEveryCodeKnowsItsName) {
    // One entry more than there are names: the call must return 107, not the capacity of 108, and
    // the spare entry keeps its null name, which the loop below skips.
    CKeyNameEntry table[kKeyNameCount + 1] = {};
    ASSERT_EQ(GetKeyNameTable(table, kKeyNameCount + 1), 107);
    EXPECT_STREQ(table[0].name, "a");
    EXPECT_STREQ(table[26].name, "0");
    EXPECT_STREQ(table[36].name, "num_5");
    EXPECT_STREQ(table[97].name, "numpad1");
    // Order in the table is not order by code: numpad1 with 173 stands before numpad0 with 172.
    EXPECT_EQ(table[97].code, 173);
    EXPECT_STREQ(table[106].name, "numpad0");
    EXPECT_EQ(table[106].code, 172);

    EXPECT_EQ(m_input.GetKeyNames().Count(), 107u);
    std::set<int> codes;
    for (const CKeyNameEntry& entry : table) {
        if (entry.name == nullptr) {
            continue;
        }
        EXPECT_EQ(m_input.FindKeyCode(entry.name), entry.code) << entry.name;
        EXPECT_STREQ(m_input.GetKeyState(entry.code).name.c_str(), entry.name);
        codes.insert(entry.code);
    }
    // As many codes as names means that no two names share a code.
    EXPECT_EQ(codes.size(), 107u);
    EXPECT_STREQ(m_input.GetKeyState(0).name.c_str(), "");
    EXPECT_STREQ(m_input.GetKeyState(200).name.c_str(), "");
    EXPECT_EQ(m_input.FindKeyCode("Space"), -1);  // names are exact
    EXPECT_EQ(m_input.FindKeyCode("shift"), -1);
}

TEST_F(KeyNames, RegisteringAgainChangesNothing) {
    m_input.RegisterKeyNames();
    EXPECT_EQ(m_input.GetKeyNames().Count(), 107u);
    EXPECT_EQ(m_input.FindKeyCode("mouse_double_click"), 165);
}

// For a row with valid false, the mode, modifiers and code are placeholders that are not compared.
struct KeyTextCase {
    const char* text;
    bool valid;
    EBindingMode mode;
    int modifiers;
    int code;
};

TEST_F(KeyNames, KeyTextsReadIntoModeModifiersAndCode) {
    // A leading sign picks the mode, the last word is the key, and the words between add modifier
    // bits: "+shift+ctrl+f" gives 1 + 4 = 5. So "-" is a sign without a key, while "--" releases
    // the key "-". Words are case-sensitive, which leaves "Shift+a" with no modifier, and a
    // repeated word sets the same bit once.
    const KeyTextCase cases[] = {
        {"+shift+ctrl+f", true, EBindingMode::Press, 5, 'f'},
        {"-mouse_left", true, EBindingMode::Release, 0, 164},
        {"alt+x+y", true, EBindingMode::Plain, 2, 'y'},  // x is not a modifier word: ignored
        {"-", false, EBindingMode::Plain, 0, 0},
        {"--", true, EBindingMode::Release, 0, '-'},
        {"+-", true, EBindingMode::Press, 0, '-'},
        {"+shift", false, EBindingMode::Plain, 0, 0},
        {"Shift+a", true, EBindingMode::Plain, 0, 'a'},
        {"shift+shift+a", true, EBindingMode::Plain, 1, 'a'},
        {"ctrl+alt+shift+'", true, EBindingMode::Plain, 7, '\''},
        {"", false, EBindingMode::Plain, 0, 0},
        {"a+", false, EBindingMode::Plain, 0, 0},
        {"foo", false, EBindingMode::Plain, 0, 0},
        {"numpad5", true, EBindingMode::Plain, 0, 177},
    };
    for (const KeyTextCase& c : cases) {
        CKeyText key;
        // A value no key has, so that a failed parse writing to its output would be noticed.
        key.code = -7;
        ASSERT_EQ(m_input.ParseKeyText(c.text, key), c.valid) << c.text;
        if (!c.valid) {
            EXPECT_EQ(key.code, -7) << c.text;  // untouched
            continue;
        }
        EXPECT_EQ(key.mode, c.mode) << c.text;
        EXPECT_EQ(key.modifiers, c.modifiers) << c.text;
        EXPECT_EQ(key.code, c.code) << c.text;
    }
}

TEST_F(KeyNames, FormattingWritesSignThenShiftCtrlAltThenName) {
    EXPECT_STREQ(m_input.FormatKeyText(EBindingMode::Press, 7, 'f').c_str(), "+shift+ctrl+alt+f");
    EXPECT_STREQ(m_input.FormatKeyText(EBindingMode::Release, 2, 164).c_str(), "-alt+mouse_left");
    EXPECT_STREQ(m_input.FormatKeyText(EBindingMode::Plain, 4, '-').c_str(), "ctrl+-");
    // The display prefix uses capitals but the same order as the key text.
    EXPECT_STREQ(FormatModifierPrefix(7).c_str(), "Shift+Ctrl+Alt+");
    EXPECT_STREQ(FormatModifierPrefix(6).c_str(), "Ctrl+Alt+");
    EXPECT_STREQ(FormatModifierPrefix(0).c_str(), "");

    // Every slot's text reads back to the same slot.
    for (int code = 0; code < 256; ++code) {
        if (m_input.GetKeyState(code).name.IsEmpty()) {
            continue;
        }
        for (EBindingMode mode : {EBindingMode::Press, EBindingMode::Release, EBindingMode::Plain}) {
            // Set 5 is shift and ctrl, so each text carries modifier words between the sign and
            // the name.
            const String text = m_input.FormatKeyText(mode, 5, code);
            CKeyText key;
            ASSERT_TRUE(m_input.ParseKeyText(text, key)) << text.c_str();
            EXPECT_EQ(key.code, code);
            EXPECT_EQ(key.mode, mode);
            EXPECT_EQ(key.modifiers, 5);
        }
    }
}

TEST_F(KeyNames, AModifierKeyNeverCountsForItself) {
    m_input.GetKeyState(KEY_SHIFT_LEFT).held = true;
    m_input.GetKeyState(KEY_SHIFT_RIGHT).held = true;
    m_input.GetKeyState(KEY_CTRL).held = true;
    // 1 | 4 = 5, with both Shift keys sharing one bit.
    EXPECT_EQ(m_input.GetModifierSet('w'), MODIFIER_SHIFT | MODIFIER_CTRL);
    EXPECT_EQ(m_input.GetModifierSet(KEY_SHIFT_RIGHT), MODIFIER_CTRL);  // even with the other Shift held
    EXPECT_EQ(m_input.GetModifierSet(KEY_CTRL), MODIFIER_SHIFT);
    m_input.GetKeyState(KEY_ALT).held = true;
    EXPECT_EQ(m_input.GetModifierSet(KEY_ALT), MODIFIER_SHIFT | MODIFIER_CTRL);
    // A key that is no modifier sees all three: 1 + 2 + 4 = 7.
    EXPECT_EQ(m_input.GetModifierSet(KEY_MOUSE_LEFT), 7);
}

}  // namespace
