// Briefings and floating messages: when a briefing starts, its scene, sounds, voice wait and end; floating messages'
// layout, reading time, paging, "arrows", typing, colour, clipping, pausing and freezing behind a briefing.
#include <gtest/gtest.h>

#include "HudTestSupport.h"

namespace {

using Calls = std::vector<std::string>;

class HudBriefingTest : public HudTestSupport::HudFixture {
protected:
    // Hidden in the scene as written and as played.
    static void Hide(CAnimatixObject* part) {
        part->visible = false;
        part->visibleLoaded = false;
    }
    // The briefing scene: its five objects, the text box centred at (512, 400), 400 x 120 pixels (y upwards).
    void ShipBriefingScene(bool withArrows = true) {
        AddFramePart("portrait_anim", Vec2{100.0f, 400.0f}, Vec2{64.0f, 64.0f}, 1.0f);
        Hide(AddFramePart("caption_hint", Vec2{512.0f, 480.0f}, Vec2{200.0f, 30.0f}, 1.0f));
        Hide(AddFramePart("caption_message", Vec2{512.0f, 480.0f}, Vec2{200.0f, 30.0f}, 1.0f));
        AddFramePart("text", Vec2{512.0f, 400.0f}, Vec2{400.0f, 120.0f}, 1.0f);
        if (withArrows) {
            Hide(AddFramePart("arrows", Vec2{700.0f, 350.0f}, Vec2{20.0f, 20.0f}, 1.0f));
        }
        ShipFrame("hud\\briefing");
    }
    // A playing scene with a "text" box of the size, centred at (512, 400).
    int32_t PlayTextScene(Vec2 box, float textAlpha = 1.0f) {
        AddFramePart("text", Vec2{512.0f, 400.0f}, box, textAlpha);
        AddFramePart("arrows", Vec2{700.0f, 350.0f}, Vec2{20.0f, 20.0f}, 1.0f)->visible = false;
        return PlayFrame();
    }
    static CFloatingMessage* Message(int32_t id) { return Hud().floatingMessages.FindValue(id); }
    // Frames of dt until the condition holds (a generous cap); false when it never did.
    template <typename F>
    bool RunUntil(F done, float dt = 0.1f) {
        for (int i = 0; i < 1000; ++i) {
            if (done()) return true;
            HudFrame(dt);
        }
        return done();
    }
};

TEST_F(HudBriefingTest, StartsOnlyWhenTheMessageAreaIsQuietAndTheScriptsAllow) {
    ShipBriefingScene();
    CGameMenuManager& menus = GetGameMenuManager();
    menus.AddBriefing(false, 5, String("brief_key"), String("Hello there"), String("alice"));
    menus.AddMessage(0, -1, String("hud line"), String());
    HudFrame(0.03f);
    EXPECT_EQ(Hud().briefings[0].animatixHandle, -1);
    // Typed out but younger than 2 s: still busy.
    ASSERT_TRUE(RunUntil([] { return Hud().queued.IsEmpty() && Hud().displayState == 0; }, 0.03f));
    HudFrame(0.03f);
    EXPECT_EQ(Hud().briefings[0].animatixHandle, -1);
    // Shown at all (0 lines may show).
    Hud().slots[0].timer = 2.5f;
    ASSERT_TRUE(Run("::allow = 0"));
    HudFrame(0.03f);
    EXPECT_EQ(Hud().briefings[0].animatixHandle, -1);
    Hud().slots[0].message.text = String();
    TakeCalls();
    HudFrame(0.03f);
    EXPECT_EQ(TakeCalls(), (Calls{"AllowBriefing"}));
    EXPECT_EQ(Hud().briefings[0].animatixHandle, -1);
    ASSERT_TRUE(Run("::allow = 1"));
    s_sounds.clear();
    HudFrame(0.03f);
    const CBriefing& briefing = Hud().briefings[0];
    ASSERT_NE(briefing.animatixHandle, -1);
    // The same frame lays the text out: its voice and the first click follow.
    ASSERT_FALSE(s_sounds.empty());
    EXPECT_EQ(s_sounds[0], "gui/gui/sfx/message_fade_in_2D");
    CAnimatixObject* root = GetAnimatixManager().GetObject(briefing.animatixHandle);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->FindItemRecursive(String("portrait_anim"), false)->sprite.c_str(), "frame_anim_alice");
    EXPECT_TRUE(root->FindItemRecursive(String("caption_message"), false)->visible);
    EXPECT_FALSE(root->FindItemRecursive(String("caption_hint"), false)->visible);
    EXPECT_FALSE(GetAnimatixManager().FindByHandle(briefing.animatixHandle)->drawInPause);
    const CFloatingMessage* message = Message(briefing.floatingMessageId);
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->briefing);
    EXPECT_STREQ(message->text.c_str(), "Hello there");
    EXPECT_STREQ(message->textKey.c_str(), "brief_key");
}

// The end comes at the later of the reading time and 1 s after the voice stopped; "BriefingEnd" once; the
// briefing leaves the queue half a second after its scene has gone.
TEST_F(HudBriefingTest, EndsAtTheLaterOfReadingTimeAndVoice) {
    ShipBriefingScene();
    CGameMenuManager& menus = GetGameMenuManager();
    ASSERT_TRUE(Run("::voice = \"brief_vo\""));
    s_startable.insert("VO/strings/brief_vo");
    struct Case {
        float voiceStops;  // game time after the start
        float expectedEnd;
    };
    for (const Case& c : {Case{4.0f, 5.0f}, Case{1.0f, 3.0f}}) {
        menus.ClearMessages(true);
        s_playing = {"VO/strings/brief_vo"};
        // One line of four words: 3.0 s of reading time.
        menus.AddBriefing(false, 5, String("k"), String("one two three four"), String("bob"));
        s_sounds.clear();
        HudFrame(0.05f);
        const double start = s_gameTime;
        ASSERT_NE(Hud().briefings[0].animatixHandle, -1);
        TakeCalls();
        double ended = -1.0;
        for (int i = 0; i < 400 && !Hud().briefings.IsEmpty(); ++i) {
            if (s_gameTime - start >= c.voiceStops) s_playing.clear();
            HudFrame(0.05f);
            if (ended < 0.0 && !Hud().briefings.IsEmpty() && Hud().briefings[0].animatixHandle == -1) {
                ended = s_gameTime - start;
            }
        }
        EXPECT_NEAR(ended, c.expectedEnd, 0.11) << c.voiceStops;
        EXPECT_EQ(TakeCalls(), (Calls{"AgentEvent 5 23 BriefingEnd"}));
        EXPECT_EQ(CountSounds("VO/strings/brief_vo"), 1);
        EXPECT_EQ(CountSounds("gui/gui/sfx/message_fade_out_2D"), 1);
        EXPECT_TRUE(Hud().briefings.IsEmpty());
    }
}

// A hint while hints are off starts and ends at its next update, without "BriefingEnd"; a scene that cannot start
// leaves a briefing that goes after 0.5 s, silently.
TEST_F(HudBriefingTest, SkippedHintsAndFailedScenes) {
    CGameMenuManager& menus = GetGameMenuManager();
    menus.AddBriefing(false, 8, String("k"), String("no scene"), String("x"));
    HudFrame(0.1f);
    EXPECT_EQ(Hud().briefings[0].animatixHandle, -1);
    EXPECT_NE(Hud().briefings[0].floatingMessageId, -1);
    s_sounds.clear();
    TakeCalls();
    ASSERT_TRUE(RunUntil([] { return Hud().briefings.IsEmpty(); }));
    EXPECT_NEAR(s_gameTime, 0.6, 0.11);
    EXPECT_TRUE(s_sounds.empty());
    EXPECT_TRUE(TakeCalls().empty());

    ShipBriefingScene();
    g_enable_hints.SetInt(0);
    menus.AddBriefing(true, 9, String("k"), String("a hint"), String("x"));
    HudFrame(0.1f);
    ASSERT_NE(Hud().briefings[0].animatixHandle, -1);
    CAnimatixObject* root = GetAnimatixManager().GetObject(Hud().briefings[0].animatixHandle);
    EXPECT_TRUE(root->FindItemRecursive(String("caption_hint"), false)->visible);
    HudFrame(0.1f);
    EXPECT_EQ(Hud().briefings[0].animatixHandle, -1);
    EXPECT_EQ(CountSounds("gui/gui/sfx/hint_fade_in_2D"), 1);
    EXPECT_EQ(CountSounds("gui/gui/sfx/hint_fade_out_2D"), 1);
    TakeCalls();
    ASSERT_TRUE(RunUntil([] { return Hud().briefings.IsEmpty(); }));
    EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(HudBriefingTest, ReadingTimeOfAFloatingMessage) {
    CGameMenuManager& menus = GetGameMenuManager();
    struct Case {
        const char* text;
        float time;
    };
    for (const Case& c : {Case{"one two three four", 3.0f}, Case{"one two", 2.5f}, Case{"\n\n", 2.0f}}) {
        const int32_t handle = PlayTextScene(Vec2{800.0f, 120.0f});
        const int32_t id = menus.CreateFloatingMessage(handle, String("k"), String(c.text));
        EXPECT_EQ(menus.GetFloatingMessageTime(id), 10.0f);
        HudFrame(0.0f);
        EXPECT_FLOAT_EQ(menus.GetFloatingMessageTime(id), c.time) << c.text;
        GetAnimatixManager().Stop(handle, 0.0f);
        ReleaseFrame();
        frameLayout.clear();
    }
    // A text without lines draws nothing.
    EXPECT_TRUE(DrawnTexts().empty());
    EXPECT_EQ(menus.GetFloatingMessageTime(12345), 0.0f);
}

// Seven lines in a box of three: the font shrinks to 6 sizes below, then the text pages by two lines after 3 s,
// gliding in 0.4 s, with "arrows" shown while more lines wait.
TEST_F(HudBriefingTest, LongTextsShrinkThenPage) {
    CGameMenuManager& menus = GetGameMenuManager();
    const int32_t handle = PlayTextScene(Vec2{400.0f, 120.0f});
    const int32_t id = menus.CreateFloatingMessage(handle, String("k"), String("l0\nl1\nl2\nl3\nl4\nl5\nl6"));
    HudFrame(0.0f);
    CFloatingMessage* message = Message(id);
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(message->font.c_str(), "velmora_30");
    EXPECT_EQ(message->lines.Count(), 7u);
    // 2.25 + 3 x 2 for the first page, 3.2 x 2 + 3 for the rest.
    EXPECT_FLOAT_EQ(message->displayTime, 17.65f);
    CAnimatixObject* arrows = GetAnimatixManager().GetObject(handle)->FindItemRecursive(String("arrows"), false);

    ASSERT_TRUE(RunUntil([&] { return message->pageWaiting; }, 0.05f));
    EXPECT_EQ(message->currentLine, 2);
    EXPECT_EQ(message->scroll, 0.0f);
    HudFrame(0.05f);
    EXPECT_TRUE(arrows->visible);
    // The page stays 3 s, then glides two rows (2 x 34 pixels) in 0.4 s.
    ASSERT_TRUE(RunUntil([&] { return message->pageTimer > 3.0f; }, 0.05f));
    EXPECT_EQ(message->scroll, 0.0f);
    ASSERT_TRUE(RunUntil([&] { return !message->pageWaiting; }, 0.05f));
    EXPECT_FLOAT_EQ(message->scroll, 68.0f);
    ASSERT_TRUE(RunUntil([&] { return message->currentLine == 4 && message->pageWaiting; }, 0.05f));
    // The lines typed so far, moved up by the scroll; the top ones are cut by the clip rectangle.
    HudFrame(0.0f);
    const auto texts = recorder.CallsOf(CDraw2DRecorder::EOp::Text);
    ASSERT_EQ(texts.size(), 5u);
    const float top = 400.0f + 60.0f + 68.0f;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(texts[i].text, "l" + std::to_string(i));
        EXPECT_FLOAT_EQ(texts[i].points[0].y, top - 34.0f * float(i));
        EXPECT_EQ(texts[i].font, "velmora_30");
        EXPECT_TRUE(texts[i].clipEnabled);
    }
    EXPECT_EQ(texts[0].clip.left, 312);
    // The last page: all remaining lines fit, the arrows go.
    ASSERT_TRUE(RunUntil([&] { return message->currentLine == 6; }, 0.05f));
    HudFrame(0.05f);
    EXPECT_FALSE(arrows->visible);
}

TEST_F(HudBriefingTest, ColourPauseAndFreezing) {
    CGameMenuManager& menus = GetGameMenuManager();
    const int32_t handle = PlayTextScene(Vec2{400.0f, 120.0f}, 0.5f);
    GetAnimatixManager().SetAlpha(handle, 0.5f);
    const int32_t id = menus.CreateFloatingMessage(handle, String("k"), String("typing goes on"));
    HudFrame(0.05f);
    auto texts = recorder.CallsOf(CDraw2DRecorder::EOp::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].colours[0], 0x4019DDF4u);
    EXPECT_FLOAT_EQ(texts[0].points[0].x, 312.0f);

    menus.PauseFloatingMessage(id, true);
    const int32_t shown = Message(id)->currentChar;
    for (int i = 0; i < 10; ++i) HudFrame(0.1f);
    EXPECT_EQ(Message(id)->currentChar, shown);
    menus.PauseFloatingMessage(id, false);
    HudFrame(0.1f);
    EXPECT_GT(Message(id)->currentChar, shown);

    // While a briefing's message exists, the others are frozen and not drawn.
    ReleaseFrame();
    frameLayout.clear();
    ShipBriefingScene(false);
    menus.AddBriefing(false, -1, String("k"), String("briefing text"), String("p"));
    HudFrame(0.05f);
    HudFrame(0.05f);
    EXPECT_TRUE(GetAnimatixManager().FindByHandle(handle)->frozen);
    EXPECT_FALSE(GetAnimatixManager().FindByHandle(handle)->instanceFlag);
    for (const std::string& text : DrawnTexts()) EXPECT_EQ(text.find("typing"), std::string::npos) << text;
    const int32_t briefingHandle = Hud().briefings[0].animatixHandle;
    EXPECT_TRUE(GetAnimatixManager().FindByHandle(briefingHandle)->instanceFlag);
    menus.ClearMessages(false);
    EXPECT_EQ(GetAnimatixManager().GetObject(briefingHandle), nullptr);
}

// QMenu's HUD rows reach the manager with localised texts.
TEST_F(HudBriefingTest, QMenuRowsReachTheHud) {
    SetText("msg", "Hello");
    SetText("brief", "Briefing text");
    SetText("float", "Floating text");
    ASSERT_TRUE(
        Run("QMenu.AddMessage(\"msg\", 3)\n"
            "QMenu.SecretFound()\n"
            "QMenu.LevelUp(4)\n"
            "QMenu.ObjectiveRemoved(\"obj\", \"Completed\")\n"
            "QMenu.AchievementLocked(\"a1\")\n"
            "QMenu.DeleteFloatingMessage(0)\n"
            "QMenu.AchievementUnlocked(\"a1\", \"name\", -1, false)\n"
            "::floating <- QMenu.CreateFloatingMessage(\"float\", 77)\n"
            "QMenu.AddBriefing(\"brief\", \"alice\", true, 6)\n"
            "QMenu.PauseFloatingMessage(::floating, true)\n"
            "::time <- QMenu.FloatingMessageTime(::floating)\n"));
    EXPECT_EQ(QueuedTexts(), (Calls{"Hello", "UI_msg_secret_found", "UI_msg_level_up", "UI_msg_achiev_unlocked"}));
    const CFloatingMessage* message = Message(Root().GetValueByName("floating").Integer());
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(message->text.c_str(), "Floating text");
    EXPECT_STREQ(message->textKey.c_str(), "float");
    EXPECT_EQ(message->animatixHandle, 77);
    EXPECT_TRUE(message->paused);
    EXPECT_EQ(Root().GetFloatByName("time"), 10.0f);
    ASSERT_EQ(Hud().briefings.Count(), 1u);
    EXPECT_TRUE(Hud().briefings[0].hint);
    EXPECT_EQ(Hud().briefings[0].agentId, 6);
    EXPECT_STREQ(Hud().briefings[0].text.c_str(), "Briefing text");
    EXPECT_STREQ(Hud().briefings[0].portrait.c_str(), "alice");
    ASSERT_TRUE(Run("QMenu.ClearMessages()"));
    EXPECT_EQ(QueuedTexts(), (Calls{"UI_msg_achiev_unlocked"}));
    EXPECT_TRUE(Hud().briefings.IsEmpty());
}

}  // namespace
