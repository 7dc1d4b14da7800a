// The controls action list: its entries, labels and keys, and the default keys it binds.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "TestScriptWorld.h"
#include "app/InputManager.h"

namespace {

using TestScriptWorldSupport::TestScriptWorld;

class ActionList : public testing::Test {
protected:
    ActionList() { input.RegisterKeyNames(); }

    void Bind(const char* keyText, const char* command, bool flag = true) {
        ASSERT_TRUE(input.BindKey(flag, String(keyText), String(command))) << keyText;
    }
    // Every binding as key text -> command (flag "0" appended when false).
    std::map<std::string, std::string> Bindings() const {
        TKeyBindingMap map;
        input.FormatKeyBindings(map);
        std::map<std::string, std::string> bindings;
        for (TMapIterator<String, CCommandBind, TaggedAllocator<MEMTAG_MAP>> it(map); !it.IsEnd(); it.Advance()) {
            bindings[it->key.c_str()] = std::string(it->value.command.c_str()) + (it->value.flag ? "" : " 0");
        }
        return bindings;
    }
    const CInputManager::CActionEntry& Entry(int number) const { return input.GetActionList()[number - 1]; }
    std::pair<std::string, std::string> Shown(int number) const {
        return {Entry(number).shownKey1.c_str(), Entry(number).shownKey2.c_str()};
    }

    TestScriptWorld scripts;
    CInputManager input;
};

using ActionKeys = std::pair<std::string, std::string>;

}  // namespace

TEST_F(ActionList, AFreshProfileGetsEveryDefaultKey) {
    input.BuildActionList();
    ASSERT_EQ(input.GetActionList().Count(), 31u);
    EXPECT_STREQ(Entry(1).label.c_str(), "L:UI_option_controls_combat");
    EXPECT_STREQ(Entry(30).label.c_str(), "L:UI_option_controls_key_ingame_stats");
    // The game menu's key shows like any other binding.
    EXPECT_STREQ(Entry(31).label.c_str(), "L:UI_option_controls_key_menu");

    const std::map<std::string, std::string> bindings = Bindings();
    EXPECT_EQ(bindings.size(), 41u);  // 28 presses, 13 releases
    const std::pair<const char*, const char*> expected[] = {
        {"+mouse_left", "+attack"},
        {"-mouse_left", "-attack"},
        {"+mouse_right", "+attack2"},
        {"+q", "select_weapon 1"},
        {"+5", "weapon_mode 5"},
        {"+mouse_wheel_up", "weapon_mode_next"},
        {"+mouse_wheel_down", "weapon_mode_prev"},
        {"+shift_left", "+sprint"},
        {"-arrow_down", "-look_down"},
        {"+f9", "load"},
        {"+tab", "ingame_stats"},
        {"-tab", "ingame_stats"},
        {"+escape", "menu"},
    };
    for (const auto& [key, command] : expected) {
        ASSERT_EQ(bindings.count(key), 1u) << key;
        EXPECT_EQ(bindings.at(key), command) << key;
    }
    EXPECT_EQ(bindings.count("+]"), 0u);
    EXPECT_EQ(bindings.count("+["), 0u);

    int withKeys = 0;
    for (const CInputManager::CActionEntry& entry : input.GetActionList()) {
        EXPECT_EQ(entry.shownKey1, entry.appliedKey1);
        EXPECT_EQ(entry.shownKey1, entry.defaultKey1);
        EXPECT_TRUE(entry.shownKey2.IsEmpty());
        withKeys += entry.shownKey1.IsEmpty() ? 0 : 1;
    }
    EXPECT_EQ(withKeys, 28);
    EXPECT_EQ(Entry(12).defaultKey2, String("]"));
    EXPECT_TRUE(Entry(14).pressCommand.IsEmpty());  // the movement heading

    // A second build finds every action bound and binds nothing.
    input.BuildActionList();
    EXPECT_EQ(Bindings(), bindings);
    EXPECT_EQ(input.GetActionList().Count(), 31u);
    EXPECT_EQ(Shown(2), (ActionKeys{"mouse_left", ""}));
}

TEST_F(ActionList, ADefaultKeyInUseIsLeftAlone) {
    // Only the press command names the action; attack2's default key is taken by attack.
    Bind("+mouse_right", "+attack");
    // Bound with a modifier only, the key still counts as used.
    Bind("+shift+f", "t_other");
    input.BuildActionList();
    EXPECT_EQ(Shown(2), (ActionKeys{"mouse_right", ""}));
    EXPECT_EQ(Shown(3), (ActionKeys{"", ""}));
    EXPECT_EQ(Shown(6), (ActionKeys{"", ""}));
    const std::map<std::string, std::string> bindings = Bindings();
    EXPECT_EQ(bindings.count("+mouse_left"), 0u);
    EXPECT_EQ(bindings.count("-mouse_right"), 0u);
    EXPECT_EQ(bindings.count("+f"), 0u);

    // An action that lost its keys gets its default back once the key is free.
    input.BindKey(true, String("+shift+f"), String());
    input.BuildActionList();
    EXPECT_EQ(Shown(6), (ActionKeys{"f", ""}));
}

TEST_F(ActionList, ShownKeysAreTheFirstTwoWithAFlaggedKeyFirst) {
    Bind("+x", "+jump");
    Bind("+space", "+jump");
    Bind("+shift+z", "+jump");
    Bind("+j", "+move_left", false);
    Bind("+k", "+move_left");
    input.BuildActionList();
    EXPECT_EQ(Shown(21), (ActionKeys{"space", "x"}));
    EXPECT_EQ(Entry(21).appliedKey2, String("x"));
    EXPECT_EQ(Shown(17), (ActionKeys{"k", "j"}));
    // Only the press command is searched: a key bound only to "-move_right" shows nowhere.
    Bind("-y", "-move_right");
    Bind("+d", "t_other");
    input.BuildActionList();
    EXPECT_EQ(Shown(18), (ActionKeys{"", ""}));
    // Headings never get keys.
    for (int heading : {1, 14, 25}) {
        EXPECT_EQ(Shown(heading), (ActionKeys{"", ""})) << heading;
    }
}

TEST_F(ActionList, ModifiedKeysShowTheirDisplayPrefix) {
    Bind("+ctrl+q", "select_weapon 1");
    input.BuildActionList();
    EXPECT_EQ(Shown(4), (ActionKeys{std::string(FormatModifierPrefix(MODIFIER_CTRL).c_str()) + "q", ""}));
    EXPECT_EQ(Bindings().count("+q"), 0u);
}
