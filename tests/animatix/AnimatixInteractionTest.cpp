// Scenes meeting the pointer and the scripts: hover and button events, the script methods of objects and the
// scene functions.
#include <algorithm>
#include <cmath>

#include "AnimatixSceneFixture.h"
#include "animatix/AnimatixScriptInterface.h"
#include "app/InputManager.h"

namespace AnimatixInteractionTestLocal {

// A full-screen root "r" with two items side by side, "a" on the left and "b" on the right.
const char* const kTwoItems =
    "<animatix id=\"r\" timeline_length=\"9\">"
    "<object id=\"a\" base_size=\"(0.25,0.5)\"><curve id=\"position\"><node position=\"(0.25,0.5)\" /></curve></object>"
    "<object id=\"b\" base_size=\"(0.25,0.5)\"><curve id=\"position\"><node position=\"(0.75,0.5)\" /></curve></object>"
    "</animatix>";

class AnimatixInteractionTest : public AnimatixSceneFixture {
protected:
    void SetUp() override {
        AnimatixSceneFixture::SetUp();
        // Holds the left button for the whole test, because a frame update releases a pressed
        // scene as soon as this key is no longer held. The mouse starts outside the 800x600
        // screen, so nothing is hovered until a test moves it.
        GetInputManager().GetKeyState(164).held = true;
        MouseAt(Vec2{-50.0f, -50.0f});
    }
    void TearDown() override {
        GetInputManager().GetKeyState(164).held = false;
        AnimatixSceneFixture::TearDown();
    }
    // Puts the mouse over a point given y upwards.
    static void MouseAt(const Vec2& at) {
        GetInputManager().m_cursorX = at.x;
        // Scene centers count y from the bottom and the cursor from the top of the 600-pixel
        // screen: a point at y 450 becomes cursor y 150.
        GetInputManager().m_cursorY = 600.0f - at.y;
    }
    // Used where one action posts to several objects and the test does not fix the order between
    // them.
    static std::vector<std::string> Sorted(std::vector<std::string> events) {
        std::sort(events.begin(), events.end());
        return events;
    }
    static CAnimatixManager& M() { return GetAnimatixManager(); }
};

// TakeEvents dispatches the queue and empties the record, while Events shows only what has been
// delivered so far. Comparing the two separates mouse_moved, which is delivered inside the move
// call, from the hover events, which wait in the queue.
TEST_F(AnimatixInteractionTest, HoverPostsMovedAtOnceThenInsBeforeOuts) {
    AnimatixObjectPtr root = Read(kTwoItems);
    const int32_t handle = Play(root);
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"5 r mouse_moved"})) << "the script id brings a hover update";
    const Vec2 a = root->FindItem("a")->playInfo.center;
    const Vec2 b = root->FindItem("b")->playInfo.center;
    ASSERT_LT(a.x, b.x);

    // OnMouseMove takes screen coordinates with y downwards, hence the flip of the center's y.
    M().OnMouseMove(a.x, 600.0f - a.y);
    EXPECT_EQ(Events(), (std::vector<std::string>{"5 r mouse_moved"})) << "delivered before any queued event";
    EXPECT_EQ(Sorted(TakeEvents()), Sorted({"5 r mouse_moved", "5 a mouse_hover_in", "5 r mouse_hover_in"}));
    M().OnMouseMove(b.x, 600.0f - b.y);
    // The root stays under the mouse while it goes from "a" to "b", so it gets neither an in nor
    // an out event. The order is compared unsorted here: the new item's in comes before the old
    // item's out.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"5 r mouse_moved", "5 b mouse_hover_in", "5 a mouse_hover_out"}));
    M().OnMouseMove(b.x, 600.0f - b.y);
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"5 r mouse_moved"})) << "no change, no hover events";

    // A window's frame gets the hover in window pixels; a handle that is not playing takes nothing.
    EXPECT_TRUE(M().UpdateHoverByHandle(handle, a.x, 600.0f - a.y));
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"5 r mouse_moved", "5 a mouse_hover_in", "5 b mouse_hover_out"}));
    EXPECT_FALSE(M().UpdateHoverByHandle(handle + 100, a.x, 600.0f - a.y));
    // A paused scene is not hit-tested.
    M().SetPaused(handle, true);
    // The move to "b" would post both a move and hover events if the scene were running; with the
    // pause not even mouse_moved arrives.
    M().OnMouseMove(b.x, 600.0f - b.y);
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(AnimatixInteractionTest, ButtonsPressAndAlwaysRelease) {
    AnimatixObjectPtr quiet = Read(kTwoItems);
    // Started directly and given no script id, so the press below finds an item under the mouse
    // but has no script to tell.
    M().StartObject(0.0f, 0.0f, false, false, quiet);
    const Vec2 a = quiet->FindItem("a")->playInfo.center;
    // OnMouseKey gets no position; it works with the cursor stored in the input manager, so that
    // has to be set first.
    MouseAt(a);
    EXPECT_FALSE(M().OnMouseKey(true, 164)) << "a scene without a script takes no click";
    EXPECT_EQ(M().GetQueuedEventCount(), 0u);

    AnimatixObjectPtr root = Read(kTwoItems);
    const int32_t handle = Play(root);
    TakeEvents();
    struct Case {
        int32_t key;
        bool taken;
        const char* down;
        const char* up;
    };
    // The left and right buttons each have their own pair of event names, and 165 is ignored. A
    // release returns false even when it posts its up events, so the result of OnMouseKey tells
    // only whether a press was taken.
    for (const Case& c : {Case{164, true, "mouse_down", "mouse_up"},
                          Case{166, true, "mouse_right_down", "mouse_right_up"}, Case{165, false, nullptr, nullptr}}) {
        EXPECT_EQ(M().OnMouseKey(true, c.key), c.taken) << c.key;
        EXPECT_FALSE(M().OnMouseKey(false, c.key)) << c.key;
        std::vector<std::string> expected;
        if (c.down) {
            // Both the item under the mouse and the root above it hear the press and the release.
            // For the ignored key the list stays empty, which demands that nothing was posted.
            expected = {std::string("5 a ") + c.down, std::string("5 r ") + c.down, std::string("5 a ") + c.up,
                        std::string("5 r ") + c.up};
        }
        EXPECT_EQ(Sorted(TakeEvents()), Sorted(expected)) << c.key;
    }

    // A press whose release was missed is released by the next frame without the left button held.
    EXPECT_TRUE(M().OnMouseKey(true, 164));
    TakeEvents();
    // A frame of zero length is enough to check the button, as the release depends on the key
    // state and not on elapsed time.
    M().Update(0.0f, 0.0f);
    EXPECT_TRUE(TakeEvents().empty()) << "still held";
    GetInputManager().GetKeyState(164).held = false;
    M().Update(0.0f, 0.0f);
    EXPECT_EQ(Sorted(TakeEvents()), Sorted({"5 a mouse_up", "5 r mouse_up"}));
    M().Update(0.0f, 0.0f);
    EXPECT_TRUE(TakeEvents().empty()) << "released once";

    // A window's frame takes the left button only, at the mouse.
    EXPECT_FALSE(M().OnMouseKeyByHandle(handle, 166, true));
    EXPECT_TRUE(M().OnMouseKeyByHandle(handle, 164, true));
    EXPECT_FALSE(M().OnMouseKeyByHandle(handle + 100, 164, true));
}

TEST_F(AnimatixInteractionTest, ScriptsMayStopAndStartScenesWhileTheMouseMoves) {
    // The delivery function below is a lambda without captures, so what it needs has to sit in
    // statics.
    static int32_t s_first;
    static AnimatixObjectPtr* s_extra;
    AnimatixObjectPtr extra = Read(kTwoItems);
    s_extra = &extra;
    s_first = Play(Read(kTwoItems));
    const int32_t second = Play(Read(kTwoItems));
    TakeEvents();
    CAnimatixManager::SetEventDelivery([](int32_t scriptId, CAnimatixObject* object, const String& name) {
        RecordEvent(scriptId, object, name);
        // Stop succeeds only while the first scene is still playing. The first mouse_moved
        // therefore stops it and starts the extra scene, and later ones change nothing, so the
        // scene list is altered exactly once in the middle of the manager's own walk.
        if (std::string(name.c_str()) == "mouse_moved" && M().Stop(s_first, 0.0f)) {
            M().StartObject(0.0f, 0.0f, false, false, *s_extra);
        }
    });
    M().OnMouseMove(100.0f, 100.0f);
    M().OnMouseKey(true, 164);
    // Puts the plain recorder back before the checks, so no later event runs the lambda with its
    // pointer to a local.
    CAnimatixManager::SetEventDelivery(&RecordEvent);
    EXPECT_EQ(M().GetObject(s_first), nullptr);
    EXPECT_NE(M().GetObject(second), nullptr);
    EXPECT_FALSE(TakeEvents().empty());
    s_extra = nullptr;
}

TEST_F(AnimatixInteractionTest, ScriptMethodsRestartPauseAndWalkTheTree) {
    AnimatixObjectPtr root = Read(
        "<animatix id=\"r\" timeline_length=\"4\">"
        "<object id=\"c\" timeline_length=\"2\"><object id=\"g\" timeline_length=\"1\" /></object>"
        "</animatix>");
    const int32_t handle = Play(root);
    M().Update(3.0f, 3.0f);
    CAnimatixObject* c = root->FindItem("c");
    CAnimatixObject* g = root->FindItem("g");
    ASSERT_TRUE(c && g);

    // The factor 0.5 scales the loaded lengths: "c" goes from 2 s to 1 s and its child "g" from 1
    // s to 0.5 s. The root's clock stands at 3 s from the update above.
    c->ForceStartReversed(0.5f);
    EXPECT_TRUE(c->IsReversed());
    EXPECT_FLOAT_EQ(c->timelineLength, 1.0f);
    EXPECT_FLOAT_EQ(c->timelineStart, 3.0f) << "starts at the parent's current time";
    EXPECT_FLOAT_EQ(g->timelineLength, 0.5f) << "children restart with the factor from their loaded length";
    EXPECT_TRUE(c->IsVisible());

    c->ForceStartWithDelta(-0.25f);
    EXPECT_FALSE(c->IsReversed());
    EXPECT_FLOAT_EQ(c->playInfo.timeOffset, 1.0f) << "a quarter of the parent's 4 s";

    // Pausing twice and resuming once continues from where it stopped.
    M().Update(0.5f, 0.5f);
    const float before = c->localTime;
    c->SetPaused(true);
    c->SetPaused(true);
    M().Update(0.25f, 0.25f);
    EXPECT_FLOAT_EQ(c->localTime, before);
    c->SetPaused(false);
    M().Update(0.125f, 0.125f);
    // The 0.25 s that passed during the pause must not count: the time is before + 0.125, not
    // before + 0.375.
    EXPECT_NEAR(c->localTime, before + 0.125f, 1e-4f);

    // Curve setters.
    c->SetRotation(3.14159265f);
    ASSERT_EQ(c->curves[AIX_CHANNEL_ROTATION]->nodes.Count(), 1u);
    // The angle is given in radians but stored as a fraction of a full turn, so pi becomes 0.5. A
    // constant is a single node at x 0 with the value in y.
    EXPECT_FLOAT_EQ(c->curves[AIX_CHANNEL_ROTATION]->nodes[0].value.x, 0.0f);
    EXPECT_NEAR(c->curves[AIX_CHANNEL_ROTATION]->nodes[0].value.y, 0.5f, 1e-6f);
    c->SetAlpha(0.5f);
    EXPECT_TRUE(c->curves[AIX_CHANNEL_ALPHA]->useXAsTime) << "alpha is sampled by time";
    c->SetPosition(0.2f, 0.3f);
    EXPECT_FALSE(c->curves[AIX_CHANNEL_POSITION]->useXAsTime) << "position is sampled along its length";
    c->BlendAlpha(0.0f, 1.0f);
    // Blending needs a start and an end, so the curve now has exactly two nodes in place of the
    // constant set above.
    EXPECT_EQ(c->curves[AIX_CHANNEL_ALPHA]->nodes.Count(), 2u);

    // The external scene name: the same name does not evaluate, another one does.
    c->SetAnimName("none");
    // Plants a center that no evaluation would give. If it survives a call, the object was not
    // evaluated; if it changes, it was.
    c->playInfo.center = Vec2{-1.0f, -1.0f};
    c->SetAnimName("none");
    EXPECT_EQ(c->playInfo.center.x, -1.0f);
    c->SetAnimName("other");
    EXPECT_NE(c->playInfo.center.x, -1.0f);

    // Walks up the tree.
    EXPECT_EQ(root->GetParent(0), nullptr);
    EXPECT_STREQ(root->GetParentName(0), "");
    // Level 0 is the direct parent and each further level goes one step up. Past the root the
    // pointer is null, whereas the root's own parent name is an empty string and not null.
    EXPECT_EQ(g->GetParent(0), c);
    EXPECT_EQ(g->GetParent(1), root.Get());
    EXPECT_STREQ(g->GetParentName(1), "r");
    EXPECT_EQ(g->GetParent(2), nullptr);
    EXPECT_EQ(CAnimatixObject::GetById(handle), root.Get());
}

TEST_F(AnimatixInteractionTest, HoverQueriesAndPointersFromScripts) {
    AnimatixObjectPtr root = Read(kTwoItems);
    Play(root);
    CAnimatixObject* a = root->FindItem("a");
    MouseAt(a->playInfo.center);
    EXPECT_TRUE(a->IsHovered());
    EXPECT_FALSE(root->FindItem("b")->IsHovered());
    a->SetVisible(false);
    EXPECT_FALSE(a->IsHovered()) << "an invisible object is never hovered";

    // Pointers handed back by scripts are checked against the live objects.
    EXPECT_EQ(CAnimatixObject::GetByPointer(a).Get(), a);
    // Any address may be passed in, even one that never belonged to an object; the lookup compares
    // it with the live objects.
    int notAnObject = 0;
    EXPECT_FALSE(CAnimatixObject::GetByPointer(&notAnObject));
    EXPECT_FALSE(CAnimatixObject::GetByPointer(nullptr));
    const void* gone = nullptr;
    {
        AnimatixObjectPtr temporary(new CAnimatixObject());
        // Only the address is kept. The object dies with its sole owner at the end of the block,
        // so the lookup has to reject the pointer without reading through it.
        gone = temporary.Get();
    }
    EXPECT_FALSE(CAnimatixObject::GetByPointer(gone));
}

TEST_F(AnimatixInteractionTest, SceneFunctionsTakeTheScriptsArguments) {
    Scene("hud\\two.aix", kTwoItems);
    EXPECT_TRUE(CAnimatix::PreLoad(String("hud\\two")));
    EXPECT_FALSE(CAnimatix::PreLoad(String("hud\\none")));
    // Both calls play the same file, which shows in the alpha right after starting: the plain
    // start is at 1 at once, the blended one at 0.
    const int32_t plain = CAnimatix::Start(String("hud\\two"), 2.0f);
    const int32_t blended = CAnimatix::StartBlended(String("hud\\two"), 1.0f, 3.0f, true);
    ASSERT_NE(plain, -1);
    ASSERT_NE(blended, -1);
    EXPECT_EQ(M().GetAlpha(plain), 1.0f);
    EXPECT_EQ(M().GetAlpha(blended), 0.0f) << "fading in";
    EXPECT_TRUE(CAnimatix::SetSize(plain, -1.0f, 300.0f));
    // The width of -1 gives 800, the full-screen width, while the height is set as passed.
    EXPECT_EQ(M().FindByHandle(plain)->rootInfo.size.x, 800.0f);
    EXPECT_TRUE(CAnimatix::SetProperty(plain, String("a"), String("texture"), String("t")));
    EXPECT_FALSE(CAnimatix::SetProperty(plain, String("zz"), String("texture"), String("t")));
    const Vec3 cursor = CAnimatix::GetCursorPosition(plain);
    EXPECT_EQ(cursor.z, 0.0f) << "a screen scene has no entity cursor";
    EXPECT_TRUE(CAnimatix::SetStereoDepthCrosshair(plain));
    EXPECT_EQ(M().GetObject(plain)->stereoDistance, 0.0f) << "no stereo camera";
    // A blended stop leaves the object in place until the fade is over. The plain stop below
    // removes its scene immediately, so a second stop finds nothing and returns false.
    EXPECT_TRUE(CAnimatix::StopBlended(plain, 1.0f));
    EXPECT_NE(M().GetObject(plain), nullptr) << "fading out";
    EXPECT_TRUE(CAnimatix::Stop(blended));
    EXPECT_FALSE(CAnimatix::Stop(blended));
}

}  // namespace AnimatixInteractionTestLocal
