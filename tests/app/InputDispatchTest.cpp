// The per-frame input: draining the ring, key and mouse-move routing, the per-frame step and the look.
#include <cmath>

#include "InputDispatchFixture.h"
#include "ai/Agent.h"
#include "ai/behaviours/CreatureMoveBehavior.h"
#include "menus/CatchKey.h"
#include "render/VideoPlayer.h"
#include "world/World.h"

namespace {

using InputDispatch = InputDispatchFixture;
using TestScriptWorldSupport::TestScriptWorld;

// The platform's virtual-key code of W. The engine's own code for the key is 'w'; a key event
// carries both, the engine code in code and this one in extra.
constexpr int kDispatchVkW = 0x57;
constexpr float kDispatchPi = 3.14159265358979f;

// Records what reaches the catcher; takes is its answer and decides whether the key goes on to the
// bindings.
class CatchingKeysPage : public ICatchKey {
public:
    bool OnKeyCaught(int32_t code, int32_t extra) override {
        caught.push_back({code, extra});
        return takes;
    }
    std::vector<std::pair<int32_t, int32_t>> caught;
    bool takes = true;
};

// Keeps a copy of the controls of each call, so that a test can count the calls and look at the
// values after the frame.
class InputFrameBehavior : public CMovementBehavior {
public:
    bool ApplyInput(const CPlayerControls& controls) override {
        applied.push_back(controls);
        return true;
    }
    std::vector<CPlayerControls> applied;
};

}  // namespace

// An inactive player sets the counter to 2 whatever it was before, and each active drain takes one
// off until it is 0. While it is above 0 the look is held at zero.
TEST_F(InputDispatch, TheHoldCounterFollowsThePlayersActivity) {
    struct Step {
        const char* what;
        uint32_t pauseFlags;
        const char* isPlayerActive;
        int32_t counterBefore;
        int32_t counterAfter;
    };
    const Step steps[] = {
        {"active counts down", 0, "true", 2, 1},
        {"and stops at 0", 0, "1", 0, 0},
        {"any pause flag, also the debug pause", 0x0002, "true", 0, 2},
        {"the script says no", 0, "false", 1, 2},
        {"no answer", 0, "null", 0, 2},
    };
    for (const Step& step : steps) {
        system.m_pauseFlags = step.pauseFlags;
        TestScriptWorld::Answer("IsPlayerActive", step.isPlayerActive);
        input.m_inputHoldCounter = step.counterBefore;
        system.ProcessInputEvents();
        EXPECT_EQ(input.m_inputHoldCounter, step.counterAfter) << step.what;
    }
    // Paused, the scripts are not asked.
    TestScriptWorld::TakeCalls();
    system.m_pauseFlags = 0x0001;
    system.ProcessInputEvents();
    EXPECT_TRUE(TestScriptWorld::TakeCalls().empty());
}

// One drain handles the queue in order and sends each type its own way: the key to the bindings,
// the character to the UI, the move to the cursor. For a move, the code and value fields carry x
// and y.
TEST_F(InputDispatch, DrainingRoutesEveryEventAndDiscardsAfterAClear) {
    Bind("+w", "t_rec w");
    system.PushInputEvent(CInputEvent::KEY, 'w', 1, kDispatchVkW);
    system.PushInputEvent(CInputEvent::CHARACTER, 'w', 0, 0);
    system.PushInputEvent(CInputEvent::MOUSE_MOVE, 30, 40, 0);
    system.ProcessInputEvents();
    EXPECT_EQ(TakeRuns(), (Runs{"w"}));
    EXPECT_EQ(input.m_cursorX, 30.0f);
    EXPECT_EQ(input.m_cursorY, 40.0f);
    EXPECT_EQ(system.QueuedInputEventCount(), 0u);
    Trace routed = TakeTrace();
    // 119 is the character code of 'w'.
    EXPECT_NE(std::find(routed.begin(), routed.end(), "CUIFormsManager::OnChar 119"), routed.end());

    // Cleared input is thrown away by the next drain, which clears the flag again.
    system.PushInputEvent(CInputEvent::KEY, 'w', 0, kDispatchVkW);
    system.ClearInputEvents();
    // Pushed after the clear but before the drain, so it is thrown away too: the cursor stays at
    // 30, and 'w' stays held because its release is lost as well.
    system.PushInputEvent(CInputEvent::MOUSE_MOVE, 5, 6, 0);
    system.ProcessInputEvents();
    EXPECT_EQ(input.m_cursorX, 30.0f);
    EXPECT_TRUE(input.GetKeyState('w').held);
    EXPECT_FALSE(system.m_discardEvents);
    system.PushInputEvent(CInputEvent::MOUSE_MOVE, 5, 6, 0);
    system.ProcessInputEvents();
    EXPECT_EQ(input.m_cursorX, 5.0f);
}

// A character has one taker at most: the open console, or else the UI. Blocked input and a held
// right button drop it before the UI sees it.
TEST_F(InputDispatch, CharactersGoToTheConsoleThenTheUiUnlessBlockedOrSteering) {
    struct Case {
        const char* what;
        bool blocked;
        bool rightHeld;
        bool consoleOpen;
        Trace expected;
    };
    const Case cases[] = {
        {"to the UI", false, false, false, {"CUIFormsManager::OnChar 97"}},
        {"the open console takes it", false, false, true, {}},
        {"blocked", true, false, false, {}},
        {"right button held", false, true, false, {}},
    };
    for (const Case& c : cases) {
        system.m_inputBlocked = c.blocked;
        // Set directly instead of through a key event, so that no dispatch adds calls to the
        // trace.
        input.GetKeyState(KEY_MOUSE_RIGHT).held = c.rightHeld;
        g_console.open = c.consoleOpen;
        g_console.input = String();
        g_console.cursor = 0;
        TakeTrace();
        system.PushInputEvent(CInputEvent::CHARACTER, 'a', 0, 0);
        system.ProcessInputEvents();
        EXPECT_EQ(TakeTrace(), c.expected) << c.what;
        EXPECT_STREQ(g_console.input.c_str(), c.consoleOpen ? "a" : "") << c.what;
    }
}

// In both cases the press is swallowed without effect and the release is what continues, so the
// key is not left held and its binding does not run.
TEST_F(InputDispatch, AFinishedLoadOrAVideoTakesKeysFirst) {
    Bind("+w", "t_rec w");
    GetGameMenuManager().m_loadingState = 3;
    Key('w', true);
    EXPECT_TRUE(TakeTrace().empty());
    Key('w', false);
    EXPECT_EQ(TakeTrace(), (Trace{"CGameMenuManager::ContinueAfterLoading"}));
    EXPECT_FALSE(input.GetKeyState('w').held);

    // A loading screen of kind 4 does not wait for a key.
    GetGameMenuManager().m_loadingScreenKind = 4;
    // The loading state is still 3 here; the kind of the screen alone lets the key through to its
    // binding.
    Key('w', true);
    EXPECT_EQ(TakeRuns(), (Runs{"w"}));
    // Ends the hold, so that the next press of 'w' would be a fresh one and could run its binding
    // if the video did not take it.
    Key('w', false);

    GetGameMenuManager().m_loadingState = 0;
    g_videoPlayer.active = true;
    TakeTrace();
    Key('w', true);
    EXPECT_TRUE(TakeRuns().empty());
    Key('w', false);
    EXPECT_EQ(TakeTrace(), (Trace{"CGameMenuManager::OnLoadingScreenInput"}));
    // While a load runs the video belongs to the loading screen, keys go on.
    GetGameMenuManager().m_loadingState = 1;
    Key('w', true);
    EXPECT_EQ(TakeRuns(), (Runs{"w"}));
    g_videoPlayer.active = false;
}

// A release dropped by the block leaves the key held and its "-w" command pending. The next
// release that gets through finds the key still held and runs it.
TEST_F(InputDispatch, BlockedInputIgnoresReleasesUntilALaterOne) {
    Bind("+w", "t_rec down");
    Bind("-w", "t_rec up");
    Key('w', true);
    system.m_inputBlocked = true;
    Key('w', false);
    EXPECT_TRUE(input.GetKeyState('w').held);
    EXPECT_EQ(TakeRuns(), (Runs{"down"}));
    system.m_inputBlocked = false;
    Key('w', false);
    EXPECT_EQ(TakeRuns(), (Runs{"up"}));
}

// The extra value tells the devices apart: -1 marks a key of the pad, other values are virtual-key
// codes. A pad key other than escape is neither caught nor passed to the bindings.
TEST_F(InputDispatch, AKeyCatcherGetsPressesButOfThePadOnlyEscape) {
    Bind("+w", "t_rec w");
    Bind("+escape", "t_rec escape");
    CatchingKeysPage catcher;
    input.m_keyCatcher = &catcher;
    Key('w', true, kDispatchVkW);
    Key('w', false, kDispatchVkW);  // releases pass by the catcher
    Key('w', true, -1);             // the pad's key is dropped
    Key(KEY_ESCAPE, true, -1);
    EXPECT_EQ(catcher.caught, (std::vector<std::pair<int32_t, int32_t>>{{'w', kDispatchVkW}, {KEY_ESCAPE, -1}}));
    EXPECT_TRUE(TakeRuns().empty());
    EXPECT_FALSE(input.GetKeyState('w').held);

    // A catcher that does not take the key lets it go on to the bindings.
    Key(KEY_ESCAPE, false, -1);
    catcher.takes = false;
    Key(KEY_ESCAPE, true, 0x1B);
    EXPECT_EQ(TakeRuns(), (Runs{"escape"}));
    // The catcher is a local object, so the pointer must be cleared before it goes out of scope.
    input.m_keyCatcher = nullptr;
}

// A key pressed before the console opened must still run its release command, or the action it
// started would stay on.
TEST_F(InputDispatch, TheOpenConsoleKeepsPressesFromTheBindingsButReleasesStillRun) {
    Bind("+w", "t_rec down");
    Bind("-w", "t_rec up");
    Key('w', true);
    g_console.open = true;
    Key('w', false);
    EXPECT_EQ(TakeRuns(), (Runs{"down", "up"}));
    // This press is kept by the console and does not mark the key as held (the repeat count stays
    // 0), so the release after it has nothing to end and runs no command.
    Key('w', true);
    Key('w', false);
    EXPECT_TRUE(TakeRuns().empty());
    EXPECT_EQ(input.GetKeyState('w').repeatCount, 0);
    EXPECT_STREQ(g_console.input.c_str(), "");  // keys are not characters
}

// The UI is first asked whether it wants the key and then given it, for the press and for the
// release; 102 is the code of 'f'. Only what it leaves goes to the 2D animations and then to the
// bindings.
TEST_F(InputDispatch, TheUiAndThe2dAnimationsTakeKeysBeforeTheBindings) {
    Bind("+mouse_left", "t_rec left");
    Bind("+f", "t_rec f");
    OpenUIWindow(true);
    Key('f', true);
    Key('f', false);
    EXPECT_TRUE(TakeRuns().empty());
    EXPECT_EQ(TakeTrace(), (Trace{"CUIFormsManager::WantsKey 102", "CUIFormsManager::OnKey 102 1",
                                  "CUIFormsManager::WantsKey 102", "CUIFormsManager::OnKey 102 0"}));

    // While the right button is held the UI is not asked.
    input.GetKeyState(KEY_MOUSE_RIGHT).held = true;
    Key('f', true);
    EXPECT_EQ(TakeRuns(), (Runs{"f"}));
    Key('f', false);
    input.GetKeyState(KEY_MOUSE_RIGHT).held = false;

    ResetUI();
    steering.animatixTakesButtons = true;
    TakeTrace();
    Key(KEY_MOUSE_LEFT, true);
    EXPECT_TRUE(TakeRuns().empty());
    // The UI is asked first even though it has just been shut down and disabled; as it does not
    // want the button, the animations get it.
    EXPECT_EQ(TakeTrace(), (Trace{"CUIFormsManager::WantsKey 164", "CAnimatixManager::OnMouseButton 1"}));
    Key(KEY_MOUSE_LEFT, false);
    steering.animatixTakesButtons = false;
    Key(KEY_MOUSE_LEFT, true);
    EXPECT_EQ(TakeRuns(), (Runs{"left"}));
}

// A fresh press runs the "+" command and then the plain one. Pressing a held key again only raises
// the repeat count.
TEST_F(InputDispatch, OnlyFreshPressesRunBindingsAndTheRightButtonOnlyWhileCaptured) {
    Bind("+w", "t_rec press");
    Bind("w", "t_rec plain");
    Bind("+shift+w", "t_rec shifted");
    Bind("+mouse_right", "t_rec attack2");
    Key('w', true);
    Key('w', true);  // a repeated press of a held key
    EXPECT_EQ(TakeRuns(), (Runs{"press", "plain"}));
    EXPECT_EQ(input.GetKeyState('w').repeatCount, 2);
    // 1 is the extra value the Key helper passes when a test gives none; the press stores it as
    // the virtual key.
    EXPECT_EQ(input.GetKeyState('w').virtualKey, 1);
    Key('w', false);
    Key(KEY_SHIFT_LEFT, true);
    Key('w', true);
    EXPECT_EQ(TakeRuns(), (Runs{"shifted", "plain"}));  // the press of set 1, the plain command of set 0
    Key('w', false);
    Key(KEY_SHIFT_LEFT, false);

    Key(KEY_MOUSE_RIGHT, true);
    Key(KEY_MOUSE_RIGHT, false);
    EXPECT_TRUE(TakeRuns().empty());
    // The binding of the right button runs only with the mouse captured, because over a free
    // cursor the button is used to start mouse look.
    capture.m_captured = true;
    Key(KEY_MOUSE_RIGHT, true);
    EXPECT_EQ(TakeRuns(), (Runs{"attack2"}));
}

// The button alone changes nothing: capture starts with the first move after the press and ends
// with the first move after the release.
TEST_F(InputDispatch, TheRightButtonOverAFreeCursorTurnsMouseLookOnUntilItIsLetGo) {
    capture.m_captureWanted = true;
    Key(KEY_MOUSE_RIGHT, true);
    // These numbers are still a cursor position, not a movement. Added to the look they would make
    // it jump by 100 counts.
    system.DispatchMouseMove(input, 100.0f, 50.0f);
    EXPECT_TRUE(capture.m_captured);
    EXPECT_TRUE(input.m_rightButtonCapture);
    EXPECT_EQ(input.m_mouseLookX, 0.0f);  // the capturing move is dropped

    system.DispatchMouseMove(input, 3.0f, -2.0f);
    system.DispatchMouseMove(input, 4.0f, 1.0f);
    // Captured moves are relative and add up until the look is updated: 3 + 4 = 7 and -2 + 1 = -1.
    // The cursor position reads -1 meanwhile.
    EXPECT_EQ(input.m_mouseLookX, 7.0f);
    EXPECT_EQ(input.m_mouseLookY, -1.0f);
    EXPECT_EQ(input.m_cursorX, -1.0f);
    EXPECT_EQ(input.m_cursorY, -1.0f);

    Key(KEY_MOUSE_RIGHT, false);
    EXPECT_TRUE(capture.m_captured);  // until the next move
    // The move that ends the capture is a position again, so the sum stays at 7.
    system.DispatchMouseMove(input, 9.0f, 9.0f);
    EXPECT_FALSE(capture.m_captured);
    EXPECT_FALSE(input.m_rightButtonCapture);
    EXPECT_EQ(input.m_mouseLookX, 7.0f);

    // A capture the scripts asked for stays when the button is not involved.
    capture.m_captured = true;
    system.DispatchMouseMove(input, 1.0f, 1.0f);
    EXPECT_TRUE(capture.m_captured);
    EXPECT_EQ(input.m_mouseLookX, 8.0f);
}

// Each taker is asked only if the one before it refused. In the last row the window would take the
// move too, but the console ends the chain first.
TEST_F(InputDispatch, FreeMovesGoToTheConsoleTheUiAndThe2dAnimationsInTurn) {
    struct Case {
        const char* what;
        bool console;
        bool ui;
        Trace expected;
    };
    const Case cases[] = {
        {"nobody takes it",
         false,
         false,
         {"CConsole::OnMouseMove 12 34", "CUIFormsManager::OnMouseMove 12 34", "CAnimatixManager::OnMouseMove 12 34"}},
        {"the UI takes it", false, true, {"CConsole::OnMouseMove 12 34", "CUIFormsManager::OnMouseMove 12 34"}},
        {"the console takes it", true, true, {"CConsole::OnMouseMove 12 34"}},
    };
    for (const Case& c : cases) {
        steering.consoleTakesMoves = c.console;
        ResetUI();
        OpenUIWindow(c.ui);
        TakeTrace();
        system.DispatchMouseMove(input, 12.0f, 34.0f);
        EXPECT_EQ(TakeTrace(), c.expected) << c.what;
        // The cursor position is stored whoever takes the move; only blocked input leaves it as it
        // was.
        EXPECT_EQ(input.m_cursorX, 12.0f);
    }
    system.m_inputBlocked = true;
    system.DispatchMouseMove(input, 1.0f, 1.0f);
    EXPECT_EQ(input.m_cursorX, 12.0f);
    EXPECT_TRUE(TakeTrace().empty());
}

// The cursor is visible while the platform's display count is 0 or more, so hiding it must bring
// the count below 0 and the move must bring it back up.
TEST_F(InputDispatch, AMouseMoveBringsBackTheCursorThePadHid) {
    capture.HideCursorForPad(true);
    EXPECT_LT(platform.CursorDisplayCount(), 0);
    system.DispatchMouseMove(input, 1.0f, 1.0f);
    EXPECT_FALSE(capture.m_cursorHiddenForPad);
    EXPECT_GE(platform.CursorDisplayCount(), 0);
}

TEST_F(InputDispatch, KeysReleasedWithoutAMessageAreReleasedTheNextFrame) {
    Bind("-w", "t_rec up");
    Bind("+w", "t_rec down");
    Bind("+space", "t_rec jump");
    Bind("-space", "t_rec land");
    // Goes through the platform's message queue, not the Key helper, so that the table of keys
    // that are down is filled as well.
    platform.QueueMessage(iq::window::EPlatformMessage::KeyDown, kDispatchVkW, 0x11);
    system.ProcessInputEvents();
    ASSERT_TRUE(input.GetKeyState('w').held);
    Key(KEY_SPACE, true, -1);  // the pad's key
    EXPECT_EQ(TakeRuns(), (Runs{"down", "jump"}));

    // The pad's key was held through the dispatch alone and the platform does not report it as
    // down, so the frame queues its release.
    system.UpdateInputFrame();
    EXPECT_EQ(system.QueuedInputEventCount(), 1u);  // the pad's key only: w is still down
    // The platform key goes up with no message; only the comparison in the next frame can notice
    // it.
    platform.ReleaseKeyUnseen(kDispatchVkW);
    system.ProcessInputEvents();
    system.UpdateInputFrame();
    EXPECT_EQ(system.m_keyDown[kDispatchVkW], 0);
    // The release of 'w' is queued but not yet dispatched, and the test drains it itself. That is
    // why only "land", the pad key's release from the drain before, has run.
    std::vector<CInputEvent> queued = DrainRing();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].code, 'w');
    EXPECT_EQ(queued[0].value, 0);
    EXPECT_EQ(queued[0].extra, kDispatchVkW);
    EXPECT_EQ(TakeRuns(), (Runs{"land"}));
}

// The press runs the command at once and a hold repeats it every 0.5 seconds: at 0.1 seconds a
// frame, in frames 5 and 10 of the twelve.
TEST_F(InputDispatch, HeldKeysRepeatTheirPlainCommand) {
    Bind("f5", "t_rec save");
    system.m_realFrameTime = 0.1f;
    Key(KEY_F1 + 4, true);
    EXPECT_EQ(TakeRuns(), (Runs{"save"}));
    for (int frame = 1; frame <= 12; ++frame) {
        system.UpdateInputFrame();
        EXPECT_EQ(TakeRuns().size(), frame % 5 == 0 ? 1u : 0u) << frame;
    }
    // The console being open holds repeats back.
    g_console.open = true;
    for (int frame = 0; frame < 10; ++frame) {
        system.UpdateInputFrame();
    }
    EXPECT_TRUE(TakeRuns().empty());
    g_console.open = false;
    // A further press while held switches to 0.1 s.
    Key(KEY_F1 + 4, true);
    // With the timer at 0, a single frame of 0.1 seconds is just enough for the shorter interval.
    input.GetKeyState(KEY_F1 + 4).repeatTimer = 0.0f;
    system.UpdateInputFrame();
    EXPECT_EQ(TakeRuns(), (Runs{"save"}));
    Key(KEY_F1 + 4, false);
    system.UpdateInputFrame();
    EXPECT_EQ(input.GetKeyState(KEY_F1 + 4).repeatTimer, 0.0f);
}

TEST_F(InputDispatch, MenusSeeHeldArrowsPressedAgain) {
    system.m_realFrameTime = 0.05f;
    // Runs one frame and hands the queued arrow presses back to the dispatch as the normal drain
    // would, so that the key's repeat count grows. Returns how many there were.
    const auto arrowPresses = [this] {
        system.UpdateInputFrame();
        int presses = 0;
        for (const CInputEvent& event : DrainRing()) {
            if (event.type == CInputEvent::KEY && event.code == KEY_ARROW_DOWN && event.value == 1) {
                system.DispatchKeyEvent(input, event.code, true, event.extra);
                ++presses;
            }
        }
        return presses;
    };
    Key(KEY_ARROW_DOWN, true, 0x28);
    int total = 0;
    for (int frame = 0; frame < 20; ++frame) total += arrowPresses();
    EXPECT_EQ(total, 0);  // no menu open

    // Released and pressed again, so that the hold is timed from the moment the menu is open.
    Key(KEY_ARROW_DOWN, false, 0x28);
    TestScriptWorld::SetMenuStackSize(1);
    Key(KEY_ARROW_DOWN, true, 0x28);
    std::vector<int> pressFrames;
    for (int frame = 1; frame <= 20; ++frame) {
        if (arrowPresses() > 0) pressFrames.push_back(frame);
    }
    // 0.5 s, then every 0.1 s.
    EXPECT_EQ(pressFrames, (std::vector<int>{10, 12, 14, 16, 18, 20}));
    EXPECT_GT(input.GetKeyState(KEY_ARROW_DOWN).repeatCount, 1);
}

// The controls go to the agent whose id the input holds. Of the four ids tried, 0, -1 and 6 match
// no registered agent, so only the last frame delivers anything.
TEST_F(InputDispatch, ThePlayersAgentReceivesTheInputEveryFrame) {
    InputFrameBehavior behavior;
    CAgent agent;
    agent.id = 5;
    agent.movement = &behavior;
    CWorld world;
    CWorld* previousWorld = g_world;
    g_world = &world;
    world.RegisterAgent(&agent);
    input.SetActionHeld(ACTION_JUMP, true);
    input.SetActionHeld(ACTION_MOVE_BACK, true);
    for (int32_t id : {0, -1, 6, 5}) {
        input.m_playerAgentId = id;
        system.UpdateInputFrame();
    }
    ASSERT_EQ(behavior.applied.size(), 1u);
    const CPlayerControls& controls = behavior.applied[0];
    EXPECT_EQ(controls.jump, 1);
    // Held actions are packed as one bit each, at the position given by the action's number.
    EXPECT_EQ(controls.actions, (1u << ACTION_JUMP) | (1u << ACTION_MOVE_BACK));
    EXPECT_EQ(controls.movement.z, 1.0f) << "backwards is positive";
    input.m_playerAgentId = 0;
    // The world is a local object, so the global pointer has to be put back before the test
    // returns.
    g_world = previousWorld;
}

// Follows one mouse movement through a whole frame: the counts become a look angle, and the
// agent's movement behaviour turns that into a yaw and a rotation.
TEST_F(InputDispatch, TheMouseTurnsThePlayersCreature) {
    CAgent agent(5, BEHAVIOR_PLAYER_CREATURE);
    CWorld world;
    CWorld* previousWorld = g_world;
    g_world = &world;
    world.RegisterAgent(&agent);
    input.m_playerAgentId = 5;
    // A counter above 0 or a gameplay pause would keep the mouse from turning the look.
    input.m_inputHoldCounter = 0;
    system.m_pauseFlags = 0;
    input.m_mouseLookX = 40.0f;
    system.UpdateInputFrame();
    const float turned = input.m_lookYaw;
    ASSERT_NE(turned, 0.0f);
    // The creature's yaw is the negated look; its rotation is that yaw about z.
    auto* player = static_cast<CCreatureMoveBehavior*>(agent.movement);
    EXPECT_FLOAT_EQ(player->yaw, -turned);
    // The rotation is a quaternion with w first and z last, so a turn about z by an angle holds
    // the cosine and sine of half of it.
    EXPECT_NEAR(agent.rotation[0], std::cos(-turned * 0.5f), 1e-6f);
    EXPECT_NEAR(agent.rotation[3], std::sin(-turned * 0.5f), 1e-6f);
    input.m_playerAgentId = 0;
    world.UnregisterAgent(&agent);
    g_world = previousWorld;
}

// An update sets the turn for that frame and does not add to the one before. A held key turns at
// 90 degrees a second: in 1/60 second that is pi/120, and pi/60 at twice the speed scale, not the
// sum of both.
TEST_F(InputDispatch, TheLookTurnsByKeysMouseAndPad) {
    const float frame = 1.0f / 60.0f;
    input.SetActionHeld(ACTION_ROTATE_LEFT, true);
    input.UpdateLook(0, frame, 0.0f, 0.0f);
    EXPECT_NEAR(input.m_lookYaw, kDispatchPi / 120.0f, 1e-6f);
    input.m_lookSpeedScale = 2.0f;
    input.UpdateLook(0, frame, 0.0f, 0.0f);
    EXPECT_NEAR(input.m_lookYaw, kDispatchPi / 60.0f, 1e-6f);
    input.m_lookSpeedScale = 1.0f;
    input.SetActionHeld(ACTION_ROTATE_LEFT, false);

    // Mouse: 0.1 degree per count at sensitivity 1; 0 counts as the lowest setting, 0.1.
    const struct {
        const char* sensitivity;
        float degreesPerCount;
    } scales[] = {{"1", 0.1f}, {"2", 0.2f}, {"0", 0.01f}};
    for (const auto& scale : scales) {
        s_mouse_sensitivity.Set(String(scale.sensitivity));
        input.m_mouseLookX = 10.0f;
        input.m_mouseLookY = -20.0f;
        // The last two arguments are the pad's share, added as they are. At sensitivity 2, 10
        // counts to the right give -2 degrees of yaw plus 0.25 radians, and -20 counts give 4
        // degrees of pitch plus 0.5.
        input.UpdateLook(0, frame, 0.25f, 0.5f);
        const float radians = scale.degreesPerCount * kDispatchPi / 180.0f;
        EXPECT_NEAR(input.m_lookYaw, -10.0f * radians + 0.25f, 1e-6f) << scale.sensitivity;
        EXPECT_NEAR(input.m_lookPitch, 20.0f * radians + 0.5f, 1e-6f) << scale.sensitivity;
        EXPECT_EQ(input.m_lookRoll, 0.0f);
        // The update uses the counts up; left in place, they would turn the look again next frame.
        EXPECT_EQ(input.m_mouseLookX, 0.0f);
        EXPECT_EQ(input.m_mouseLookY, 0.0f);
    }

    input.SetActionHeld(ACTION_LOOK_DOWN, true);
    input.UpdateLook(0, 0.5f, 0.0f, 0.0f);
    // Half a second at 90 degrees a second is 45 degrees, negative for looking down.
    EXPECT_NEAR(input.m_lookPitch, -kDispatchPi / 4.0f, 1e-6f);
}

// Flag 0x0001 keeps the last look, 0x0002 does not, and the hold counter sets it to zero.
TEST_F(InputDispatch, TheLookIsHeldBackAndKeptWhilePaused) {
    input.SetActionHeld(ACTION_ROTATE_RIGHT, true);
    input.UpdateLook(0, 0.1f, 0.0f, 0.0f);
    const float turning = input.m_lookYaw;
    ASSERT_LT(turning, 0.0f);

    // Gameplay paused: the last value stays unless the scripts' camera is free; the debug pause looks on.
    input.SetActionHeld(ACTION_ROTATE_RIGHT, false);
    input.m_mouseLookX = 5.0f;
    input.UpdateLook(0x0001, 0.1f, 0.0f, 0.0f);
    EXPECT_EQ(input.m_lookYaw, turning);
    // The mouse counts are dropped although the look is kept, so movement made during a pause does
    // not turn the view afterwards.
    EXPECT_EQ(input.m_mouseLookX, 0.0f);
    // One call for two updates: the scripts are asked about the camera only under the gameplay
    // pause, not by the first update.
    EXPECT_EQ(TestScriptWorld::TakeCalls(), (std::vector<std::string>{"qm_User.IsCameraFree"}));
    TestScriptWorld::Answer("IsCameraFree", "true");
    input.UpdateLook(0x0001, 0.1f, 0.0f, 0.0f);
    // With a free camera the look is worked out anew, and with no key held and no counts left it
    // comes to 0.
    EXPECT_EQ(input.m_lookYaw, 0.0f);
    input.SetActionHeld(ACTION_ROTATE_RIGHT, true);
    input.UpdateLook(0x0002, 0.1f, 0.0f, 0.0f);
    EXPECT_EQ(input.m_lookYaw, turning);

    // The hold counter zeroes everything.
    input.m_inputHoldCounter = 1;
    input.m_mouseLookY = 3.0f;
    // The pad's share of 1.0 on both axes is dropped along with the keys and the mouse.
    input.UpdateLook(0, 0.1f, 1.0f, 1.0f);
    EXPECT_EQ(input.m_lookYaw, 0.0f);
    EXPECT_EQ(input.m_lookPitch, 0.0f);
    EXPECT_EQ(input.m_mouseLookY, 0.0f);
}

// The inactive drain sets the counter to 2. The first active frame lowers it to 1, which still
// blocks the look; the second reaches 0 and the held key turns it. The drain has to come before
// the frame's update, as it does the counting.
TEST_F(InputDispatch, PlayerInputComesBackTwoFramesAfterThePlayerBecomesActive) {
    TestScriptWorld::Answer("IsPlayerActive", "false");
    system.ProcessInputEvents();
    TestScriptWorld::Answer("IsPlayerActive", "true");
    input.SetActionHeld(ACTION_ROTATE_LEFT, true);
    system.m_realFrameTime = 0.1f;
    std::vector<bool> turned;
    for (int frame = 0; frame < 3; ++frame) {
        system.ProcessInputEvents();
        system.UpdateInputFrame();
        turned.push_back(input.m_lookYaw != 0.0f);
    }
    EXPECT_EQ(turned, (std::vector<bool>{false, true, true}));
}
