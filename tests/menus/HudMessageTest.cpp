// HUD message lines: queueing and wrapping, the message kinds, key placeholders, difficulty names, clearing, and
// the typing display (reveal, scroll, fade, pause, achievement notices).
#include <gtest/gtest.h>

#include <cmath>

#include "HudTestSupport.h"
#include "ui/UICoords.h"

namespace {

using Calls = std::vector<std::string>;

class HudMessageTest : public HudTestSupport::HudFixture {
protected:
    // Frames of dt until the display is idle with nothing queued (a generous cap).
    void RunUntilIdle(float dt = 0.03f) {
        for (int i = 0; i < 2000; ++i) {
            if (Hud().displayState == CGameMenuHudState::Idle && Hud().queued.IsEmpty()) {
                return;
            }
            HudFrame(dt);
        }
        FAIL() << "the display never went idle";
    }
};

TEST_F(HudMessageTest, AddMessageQueuesTrimmedWrappedLines) {
    CGameMenuManager& menus = GetGameMenuManager();
    s_bindings["+jump"] = {{"space", true}};
    menus.AddMessage(0, 7, String("Press $KEY_JUMP$\n   second  \nthird"), String("extra"));
    EXPECT_EQ(QueuedTexts(), (Calls{"Press SPACE", "second", "third"}));
    std::vector<CHudMessage> lines;
    for (TMapIterator<int32_t, CHudMessage> it(Hud().queued); !it.IsEnd(); it.Advance()) lines.push_back(it->value);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_STREQ(lines[0].extra.c_str(), "extra");
    EXPECT_EQ(lines[0].agentId, -1);
    EXPECT_EQ(lines[0].spacing, 1.1f);
    EXPECT_STREQ(lines[1].extra.c_str(), "");
    EXPECT_EQ(lines[1].agentId, -1);
    EXPECT_EQ(lines[1].spacing, 1.1f);
    EXPECT_EQ(lines[2].agentId, 7);
    EXPECT_EQ(lines[2].spacing, 1.5f);

    // A long piece wraps to 0.7 x the screen height in the skin's second font (18 pixels a character here).
    Hud().queued.Clear();
    menus.AddMessage(0, -1, String("alpha beta gamma delta epsilon zeta eta theta iota kappa"), String());
    const Calls wrapped = QueuedTexts();
    ASSERT_GE(wrapped.size(), 2u);
    for (const std::string& line : wrapped) {
        EXPECT_LE(recorder.GetTextWidth(String("velmora_36"), line.c_str()), 0.7f * 768.0f) << line;
    }

    // A text without lines queues nothing.
    Hud().queued.Clear();
    menus.AddMessage(0, 3, String(""), String("x"));
    EXPECT_TRUE(Hud().queued.IsEmpty());
}

TEST_F(HudMessageTest, MessageKindsAndTheirTexts) {
    CGameMenuManager& menus = GetGameMenuManager();
    SetText("UI_prefix_hint", "Hint: ");
    SetText("UI_message_objective_completed", "Done: %s");
    SetText("UI_message_objective_failed", "Lost: %s");
    SetText("UI_message_objective_added", "New: %s");
    SetText("UI_msg_achiev_unlocked_tier", "%s on %s");
    SetText("UI_msg_achiev_unlocked", "%s!");
    SetText("UI_difficulty_3", "Hard");
    SetText("ach_name", "Sharpshooter");
    SetText("UI_msg_level_up", "Level up");
    SetText("UI_msg_secret_found", "Secret");
    struct Case {
        const char* what;
        std::function<void()> call;
        int kind;  // -1: nothing queued
        const char* text;
        const char* extra;
    };
    const std::vector<Case> cases = {
        {"hint", [&] { menus.AddHint(1, String("jump")); }, 1, "Hint: jump", ""},
        {"hint, hints off",
         [&] {
             g_enable_hints.SetInt(0);
             menus.AddHint(1, String("jump"));
             g_enable_hints.SetInt(1);
         },
         -1, "", ""},
        {"completed", [&] { menus.OnObjectiveChanged(String("Bridge"), String("Completed")); }, 3, "Done: Bridge", ""},
        {"failed", [&] { menus.OnObjectiveChanged(String("Bridge"), String("Failed")); }, 3, "Lost: Bridge", ""},
        {"status with a blank", [&] { menus.OnObjectiveChanged(String("Bridge"), String("Completed ")); }, -1, "", ""},
        {"status in lower case", [&] { menus.OnObjectiveChanged(String("Bridge"), String("completed")); }, -1, "", ""},
        {"added", [&] { menus.OnObjectiveAdded(String("Bridge"), String("Available")); }, 3, "New: Bridge", ""},
        {"added, other status", [&] { menus.OnObjectiveAdded(String("Bridge"), String("Completed")); }, -1, "", ""},
        {"tier 7", [&] { menus.OnAchievementUnlocked(7, false, String("a1"), String("ach_name")); }, 4,
         "Sharpshooter on Hard", "a1"},
        {"no tier", [&] { menus.OnAchievementUnlocked(-1, false, String("a2"), String("ach_name")); }, 4,
         "Sharpshooter!", "a2"},
        {"silent", [&] { menus.OnAchievementUnlocked(2, true, String("a3"), String("ach_name")); }, -1, "", ""},
        {"level up", [&] { menus.OnLevelUp(); }, 2, "Level up", ""},
        {"secret", [&] { menus.OnSecretFound(); }, 5, "Secret", ""},
    };
    for (const Case& c : cases) {
        Hud().queued.Clear();
        c.call();
        if (c.kind < 0) {
            EXPECT_TRUE(Hud().queued.IsEmpty()) << c.what;
            continue;
        }
        ASSERT_EQ(Hud().queued.Count(), 1u) << c.what;
        const CHudMessage& line = TMapIterator<int32_t, CHudMessage>(Hud().queued)->value;
        EXPECT_EQ(line.kind, c.kind) << c.what;
        EXPECT_STREQ(line.text.c_str(), c.text) << c.what;
        EXPECT_STREQ(line.extra.c_str(), c.extra) << c.what;
    }
}

TEST_F(HudMessageTest, KeyPlaceholdersNameTheBoundKeys) {
    CGameMenuManager& menus = GetGameMenuManager();
    s_bindings["+jump"] = {{"space", true}};
    s_bindings["+move_forward"] = {{"w", true}};
    // The first key's flag is clear: the first two change places.
    s_bindings["+attack"] = {{"mouse_left", false}, {"ctrl+k", true}};
    s_bindings["+attack2"] = {{"a", true}, {"b", false}};
    SetText("UI_keyname_w", "Up");
    SetText("UI_keyname_unassigned", "None");
    EXPECT_STREQ(menus
                     .ReplaceKeyPlaceholders(String("$KEY_JUMP$ or $KEY_JUMP$, $KEY_ATTACK_PRIMARY$, "
                                                    "$KEY_ATTACK_SECONDARY$, $KEY_MOVE_FORWARD$, $KEY_SPRINT$, "
                                                    "[$STICKS$], $KEY_ARROW_TOGGLE$"))
                     .c_str(),
                 "SPACE or SPACE, CTRL+K, A, UP, None, [], $KEY_ARROW_TOGGLE$");
    EXPECT_STREQ(menus.ReplaceKeyPlaceholders(String("no keys here")).c_str(), "no keys here");
}

TEST_F(HudMessageTest, DifficultyNamesOnlyForZeroToFour) {
    CGameMenuManager& menus = GetGameMenuManager();
    SetText("UI_difficulty_0", "Easy");
    SetText("UI_difficulty_4", "Insane");
    EXPECT_STREQ(menus.GetDifficultyName(0).c_str(), "Easy");
    EXPECT_STREQ(menus.GetDifficultyName(2).c_str(), "UI_difficulty_2");
    EXPECT_STREQ(menus.GetDifficultyName(4).c_str(), "Insane");
    EXPECT_STREQ(menus.GetDifficultyName(5).c_str(), "");
    EXPECT_STREQ(menus.GetDifficultyName(-1).c_str(), "");
    EXPECT_STREQ(menus.GetDifficultyName(7).c_str(), "");
}

TEST_F(HudMessageTest, ClearMessagesKeepsAchievementsOrOnlyClearsTheScenes) {
    CGameMenuManager& menus = GetGameMenuManager();
    auto fill = [&] {
        Hud().queued.Clear();
        menus.AddMessage(0, -1, String("plain"), String());
        menus.AddMessage(4, -1, String("trophy"), String("a1"));
        Hud().slots[3].message.text = String("shown");
        Hud().achievementNotices.Add(String("a0"));
        menus.CreateFloatingMessage(-1, String("k"), String("floating"));
        menus.AddBriefing(false, 1, String("k"), String("briefing"), String("p"));
        r_show_grid.SetInt(1);
    };
    fill();
    menus.ClearMessages(false);
    EXPECT_EQ(QueuedTexts(), (Calls{"plain", "trophy"}));
    EXPECT_STREQ(Hud().slots[3].message.text.c_str(), "shown");
    EXPECT_TRUE(Hud().floatingMessages.IsEmpty());
    EXPECT_TRUE(Hud().briefings.IsEmpty());
    EXPECT_EQ(r_show_grid.GetInt(), 0);

    fill();
    menus.ClearMessages(true);
    EXPECT_EQ(QueuedTexts(), (Calls{"trophy"}));
    EXPECT_STREQ(Hud().slots[3].message.text.c_str(), "");
    EXPECT_EQ(Hud().achievementNotices.Count(), 2u);
    EXPECT_TRUE(Hud().floatingMessages.IsEmpty());
    EXPECT_EQ(r_show_grid.GetInt(), 0);
}

TEST_F(HudMessageTest, BusyWhileQueuedYoungOrTooManyShown) {
    CGameMenuManager& menus = GetGameMenuManager();
    EXPECT_FALSE(menus.IsHudMessageAreaBusy(0));
    menus.AddMessage(0, -1, String("x"), String());
    EXPECT_TRUE(menus.IsHudMessageAreaBusy(5));
    Hud().queued.Clear();
    Hud().slots[0].message.text = String("a");
    Hud().slots[0].timer = 1.9f;
    EXPECT_TRUE(menus.IsHudMessageAreaBusy(5));
    Hud().slots[0].timer = 2.0f;
    Hud().slots[1].message.text = String("b");
    Hud().slots[1].timer = 5.0f;
    EXPECT_FALSE(menus.IsHudMessageAreaBusy(2));
    EXPECT_TRUE(menus.IsHudMessageAreaBusy(1));
}

// A message's first line waits with the cursor alone, later lines type at once; a click per character; the agent
// hears "MessageShown" once, when the last line is typed out.
TEST_F(HudMessageTest, LinesTypeOutAndTellTheAgentOnce) {
    CGameMenuManager& menus = GetGameMenuManager();
    menus.AddMessage(0, 9, String("ab\ncde"), String());
    TakeCalls();
    HudFrame(0.03f);
    ASSERT_EQ(Hud().displayState, CGameMenuHudState::Typing);
    ASSERT_STREQ(Hud().slots[0].message.text.c_str(), "ab");
    const int32_t firstReveal = Hud().revealCount;
    EXPECT_GE(firstReveal, -4);
    EXPECT_LE(firstReveal, -1);
    // The cursor blinks alone for (1 - reveal) intervals of 0.2 s before the first character.
    float waited = 0.0f;
    while (Hud().revealCount < 1 && waited < 5.0f) {
        HudFrame(0.03f);
        waited += 0.03f;
    }
    EXPECT_NEAR(waited, 0.2f * float(1 - firstReveal), 0.04f);

    int32_t secondReveal = 100;
    for (int i = 0; i < 2000 && !(Hud().displayState == CGameMenuHudState::Idle && Hud().queued.IsEmpty()); ++i) {
        HudFrame(0.03f);
        if (secondReveal == 100 && Hud().displayState == CGameMenuHudState::Typing &&
            Hud().slots[0].message.text == String("cde")) {
            secondReveal = Hud().revealCount;
        }
    }
    EXPECT_EQ(secondReveal, 0);
    EXPECT_EQ(CountSounds("gui/gui/sfx/select"), 5);
    EXPECT_EQ(TakeCalls(), (Calls{"AgentEvent 9 23 MessageShown"}));
    EXPECT_STREQ(Hud().slots[1].message.text.c_str(), "ab");
    EXPECT_STREQ(Hud().slots[0].message.text.c_str(), "cde");
}

// Emptying the slots while a line types leaves the typing running: it still ends and tells its agent.
TEST_F(HudMessageTest, ALineClearedWhileTypingStillEnds) {
    CGameMenuManager& menus = GetGameMenuManager();
    menus.AddMessage(0, 4, String("hello"), String());
    HudFrame(0.03f);
    TakeCalls();
    menus.ClearMessages(true);
    RunUntilIdle();
    EXPECT_TRUE(DrawnTexts().empty());
    EXPECT_EQ(TakeCalls(), (Calls{"AgentEvent 4 23 MessageShown"}));
}

// A long frame is taken in steps of 0.03 s: it reveals exactly what the same steps do as separate frames.
TEST_F(HudMessageTest, OneLongFrameEqualsItsSteps) {
    CGameMenuManager& menus = GetGameMenuManager();
    auto run = [&](bool longFrames) {
        menus.ResetState();
        menus.Init();
        CrtSRand(5);
        s_sounds.clear();
        menus.AddMessage(0, -1, String("the quick brown fox jumps"), String());
        for (int frame = 0; frame < 4; ++frame) {
            if (longFrames) {
                HudFrame(0.5f);
            } else {
                for (int i = 0; i < 16; ++i) HudFrame(0.03f);
                HudFrame(0.02f);
            }
        }
        return std::make_tuple(Hud().revealCount, Hud().displayState, s_sounds.size(), Hud().blinkAccumulator);
    };
    const auto steps = run(false);
    const auto longFrames = run(true);
    EXPECT_EQ(std::get<0>(steps), std::get<0>(longFrames));
    EXPECT_EQ(std::get<1>(steps), std::get<1>(longFrames));
    EXPECT_EQ(std::get<2>(steps), std::get<2>(longFrames));
    EXPECT_NEAR(std::get<3>(steps), std::get<3>(longFrames), 1e-4f);
    EXPECT_GT(std::get<2>(steps), 10u);
}

TEST_F(HudMessageTest, DisplayTimeByLengthAndTheLineBefore) {
    CGameMenuManager& menus = GetGameMenuManager();
    const std::string fifty(50, 'x');
    recorder.SetCharAdvance('x', 1.0f);  // fifty of them fit one line
    struct Case {
        std::string before;
        std::string line;
        float duration;
    };
    for (const Case& c :
         {Case{"", "short line", 3.0f}, Case{"", fifty, 4.0f}, Case{std::string(37, 'y'), "0123456789", 3.0f},
          Case{std::string(45, 'y'), "0123456789", 3.6f}}) {
        menus.ResetState();
        menus.Init();
        Hud().slots[1].message.text = String(c.before.c_str());
        Hud().slots[1].message.spacing = 1.5f;
        Hud().slots[1].timer = 100.0f;  // ages out at the first frame
        menus.AddMessage(0, -1, String(c.line.c_str()), String());
        HudFrame(0.03f);
        EXPECT_FLOAT_EQ(Hud().slots[0].duration, c.duration) << c.line;
    }
}

// Drawing: the newest line at 0.82 H, centred, in the skin's "Primary" colour and second font; the cursor blinks;
// the line fades over 0.3 s after its display time.
TEST_F(HudMessageTest, LinesDrawAtTheBaseLineAndFade) {
    CGameMenuManager& menus = GetGameMenuManager();
    menus.AddMessage(0, -1, String("abc"), String());
    RunUntilIdle();
    // Typed out; the line ages in slot 0.
    Hud().slots[0].timer = 0.0f;
    HudFrame(0.03f);
    const auto texts = recorder.CallsOf(CDraw2DRecorder::EOp::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "abc");
    EXPECT_EQ(texts[0].font, "velmora_36");
    EXPECT_EQ(texts[0].list, 23u);
    EXPECT_EQ(texts[0].colours[0], 0xFF7ECCC1u);
    const Vec2 expected = UIToScreenPixel(Vec2{(1024.0f - 3.0f * 18.0f) / 2.0f, 0.82f * 768.0f});
    EXPECT_EQ(texts[0].points[0].x, expected.x);
    EXPECT_EQ(texts[0].points[0].y, expected.y);

    Hud().slots[0].timer = 3.0f + 0.15f - 0.03f;  // half way through the fade after this frame
    HudFrame(0.03f);
    ASSERT_EQ(recorder.CallsOf(CDraw2DRecorder::EOp::Text).size(), 1u);
    EXPECT_NEAR(double(recorder.CallsOf(CDraw2DRecorder::EOp::Text)[0].colours[0] >> 24), 128.0, 1.0);
    Hud().slots[0].timer = 3.29f;
    HudFrame(0.03f);
    EXPECT_TRUE(DrawnTexts().empty());
    EXPECT_STREQ(Hud().slots[0].message.text.c_str(), "");

    // While typing, the first characters and the blinking cursor.
    menus.AddMessage(0, -1, String("hello"), String());
    HudFrame(0.03f);
    Hud().revealCount = 2;
    Hud().blinkAccumulator = 0.0f;
    Hud().slots[0].timer = 0.0f;
    Hud().revealInterval = 1.0f;
    HudFrame(0.03f);
    EXPECT_EQ(DrawnTexts(), (Calls{"he_"}));
    Hud().blinkAccumulator = 0.25f;
    HudFrame(0.03f);
    EXPECT_EQ(DrawnTexts(), (Calls{"he"}));
}

// The eleventh line pushes the oldest out when its scroll ends; from idle a scroll only starts with slot 9 free.
TEST_F(HudMessageTest, TenSlotsAndTheScroll) {
    CGameMenuManager& menus = GetGameMenuManager();
    for (int i = 0; i < CGameMenuHudState::kSlotCount; ++i) {
        Hud().slots[i].message.text = String::Format("L%d", i);
        Hud().slots[i].message.spacing = 1.5f;
        Hud().slots[i].duration = 100.0f;
    }
    menus.AddMessage(0, -1, String("new"), String());
    HudFrame(0.1f);
    EXPECT_EQ(Hud().displayState, CGameMenuHudState::Idle);
    Hud().slots[9].message.text = String();
    HudFrame(0.03f);
    ASSERT_EQ(Hud().displayState, CGameMenuHudState::Scrolling);
    EXPECT_FLOAT_EQ(Hud().scrollDuration, 0.45f);
    // Half way (the scroll's clock runs at twice the rate) the lines are lifted by sin(pi/4) of the distance
    // (1.5 line heights).
    HudFrame(0.1125f);
    EXPECT_NEAR(Hud().drawOffset, 1.5f * 36.0f * std::sin(float(M_PI) / 4.0f), 0.5f);
    HudFrame(0.15f);
    EXPECT_EQ(Hud().displayState, CGameMenuHudState::Typing);
    EXPECT_STREQ(Hud().slots[0].message.text.c_str(), "new");
    EXPECT_STREQ(Hud().slots[1].message.text.c_str(), "L0");
    EXPECT_STREQ(Hud().slots[9].message.text.c_str(), "L8");
    EXPECT_FLOAT_EQ(Hud().slots[1].yOffset, -54.0f);

    // A line finished with another waiting scrolls even with slot 9 in use: slot 9's line is dropped.
    menus.AddMessage(0, -1, String("next"), String());
    RunUntilIdle();
    EXPECT_STREQ(Hud().slots[0].message.text.c_str(), "next");
    EXPECT_STREQ(Hud().slots[1].message.text.c_str(), "new");
    EXPECT_STREQ(Hud().slots[9].message.text.c_str(), "L7");
}

// A pause freezes the display unless the level-completed flag is set; achievement notices go out once per 2 s of
// real time, pause or not, in the order their lines reached the display.
TEST_F(HudMessageTest, PauseAndAchievementNotices) {
    CGameMenuManager& menus = GetGameMenuManager();
    menus.AddMessage(4, -1, String("first trophy"), String("a1"));
    menus.AddMessage(4, -1, String("second trophy"), String("a2"));
    HudFrame(0.03f);
    const float stateTimer = Hud().stateTimer;
    s_pauseFlags = 1;
    HudFrame(0.5f);
    EXPECT_EQ(Hud().stateTimer, stateTimer);
    EXPECT_TRUE(DrawnTexts().empty());
    menus.m_levelCompleted = true;
    HudFrame(0.03f);
    EXPECT_GT(Hud().stateTimer, stateTimer);
    menus.m_levelCompleted = false;

    // Paused: the first line's notice goes out at 2 s of real time; the second line has not reached the display.
    std::vector<std::pair<std::string, double>> notices;
    auto collect = [&] {
        for (const std::string& call : TakeCalls()) notices.emplace_back(call, s_realTime);
    };
    TakeCalls();
    while (s_realTime < 6.0) {
        HudFrame(0.1f);
        collect();
    }
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].first, "ShowAchievementUnlocked a1");
    EXPECT_NEAR(notices[0].second, 2.0, 0.11);
    s_pauseFlags = 0;
    for (int i = 0; i < 400 && notices.size() < 2; ++i) {
        HudFrame(0.1f);
        collect();
    }
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].first, "ShowAchievementUnlocked a2");
    EXPECT_GE(notices[1].second, notices[0].second + 2.0 - 1e-6);
}

}  // namespace
