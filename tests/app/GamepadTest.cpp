// The game pad: poll and dead zones, unplugging, motors, the per-frame gates, menus, play and aim assistance.
#include <cmath>

#include "InputDispatchFixture.h"
#include "platform/pad/FakePadBackend.h"
#include "render/Renderer.h"
#include "render/VideoPlayer.h"
#include "world/World.h"
#include "world/entities/EntityCamera.h"

namespace {

using iq::pad::SPadState;
using TestScriptWorldSupport::TestScriptWorld;
using namespace iq::pad;

// Commands the pad runs, redirected to the recorder while a test runs.
const char* const kPadCommands[] = {
    "+attack",          "-attack",         "+attack2", "-attack2",        "+jump",    "-jump",
    "+sprint",          "-sprint",         "menu",     "menu_objectives", "menu_pda", "select_weapon",
    "weapon_mode_next", "weapon_mode_prev"};

// The sticks and triggers stay at rest, so a change between two such states is a button edge only.
SPadState Buttons(uint16_t buttons) {
    SPadState state;
    state.buttons = buttons;
    return state;
}

// Takes the raw 16-bit stick values, before any dead zone is applied.
SPadState Sticks(int16_t lx, int16_t ly, int16_t rx, int16_t ry) {
    SPadState state;
    state.thumbLX = lx;
    state.thumbLY = ly;
    state.thumbRX = rx;
    state.thumbRY = ry;
    return state;
}

SPadState Triggers(uint8_t left, uint8_t right, uint16_t buttons = 0) {
    SPadState state;
    state.leftTrigger = left;
    state.rightTrigger = right;
    state.buttons = buttons;
    return state;
}

class Gamepad : public InputDispatchFixture {
protected:
    // The fake is attached and plugged before Detect(true), since the first poll has to be forced:
    // a pad that is not connected is skipped by an ordinary one. After that the pad is connected,
    // start-up counts as complete, and no menu is open.
    Gamepad() {
        pad.AttachBackend(&backend);
        backend.Plug();
        system.m_initState = 5;
        system.m_runningTime = 100.0;
        // Look speeds are multiplied by this frame time; the curve tests read it back from here.
        system.m_realFrameTime = 0.02f;
        CCommands::Registry& registry = CCommands::GetRegistry();
        for (const char* name : kPadCommands) {
            CCommands::CRegisteredFunction* function = registry.FindValue(String(name));
            if (function != nullptr) {
                // The whole entry is copied before its handler is swapped, so the destructor can
                // put it back unchanged. Commands that are not registered yet are added, and their
                // names noted for removal.
                m_saved.push_back({name, *function});
                function->handler = &InputTestSupport::RecordCommand;
            } else {
                CCommands::Register(&InputTestSupport::RecordCommand, name);
                m_added.push_back(name);
            }
        }
        // Key presses and releases the pad dispatches, as "<key>+" and "<key>-".
        for (const char* key :
             {"space", "escape", "arrow_up", "arrow_down", "arrow_left", "arrow_right", "mouse_left"}) {
            Bind((std::string("+") + key).c_str(), (std::string("t_rec ") + key + "+").c_str());
            Bind((std::string("-") + key).c_str(), (std::string("t_rec ") + key + "-").c_str());
        }
        // Forced, because the pad does not count as connected before its first successful poll.
        pad.Detect(true);
        TestScriptWorld::SetMenuStackSize(0);
    }
    // Command registry and console variables are global, so anything left changed here would reach
    // the tests that run later in the program.
    ~Gamepad() override {
        pad.AttachBackend(nullptr);  // the fake goes first
        CCommands::Registry& registry = CCommands::GetRegistry();
        // Entries that existed are restored from their copy; those the constructor added are
        // removed. Removing them all would take away real commands.
        for (const auto& [name, function] : m_saved) {
            *registry.FindValue(String(name)) = function;
        }
        for (const char* name : m_added) {
            registry.Remove(String(name));
        }
        for (CVar* var : {&s_pad_vibration, &s_pad_layout_buttons, &s_pad_layout_sticks, &s_pad_look_invert,
                          &s_pad_autoaim, &ui_windows_visible}) {
            var->Set(var->GetDefault());
        }
        // Zero is the headless state from which the aim test starts.
        g_renderer->backBufferWidth = 0;
        g_renderer->backBufferHeight = 0;
    }

    // One main-loop poll of the state and one frame step.
    void Frame(const SPadState& state) {
        // The poll is not forced, so a pad that has been unplugged stays silent. Passing the same
        // state twice gives no button edges on the second call.
        backend.SetCurrentState(state);
        pad.Detect(false);
        pad.UpdateFrame();
    }

    // The recorded command runs and key events, in order; key events without their "t_rec".
    static Runs Taken() {
        // Reading also empties the record, so each check sees only what ran since the one before.
        // The prefix "t_rec " has six characters, hence substr(6): "t_rec space+" becomes
        // "space+", while command runs are kept as they are.
        Runs runs;
        for (const std::string& run : InputTestSupport::Recorded()) {
            runs.push_back(run.rfind("t_rec ", 0) == 0 ? run.substr(6) : run);
        }
        InputTestSupport::Recorded().clear();
        return runs;
    }

    // A member of this class and therefore destroyed before the base fixture and its pad, which is
    // why the destructor detaches it.
    CFakePadBackend backend;

private:
    std::vector<std::pair<const char*, CCommands::CRegisteredFunction>> m_saved;
    std::vector<const char*> m_added;
};

}  // namespace

TEST(GamepadDeadZone, AxesAreCutAndStretchedOnTheirOwn) {
    struct Case {
        float value, deadZone, maximum, lower, expected;
    };
    // The distance past the dead zone is divided by the rest of the range: (20308 - 7849) / (32767
    // - 7849) = 12459 / 24918 = 0.5, and for a trigger (142.5 - 30) / (255 - 30) = 0.5. A value
    // exactly on the edge gives 0. The lower limit is -1 for stick axes and 0 for triggers.
    const Case cases[] = {
        {7849, 7849, 32767, -1, 0.0f},    {-7849, 7849, 32767, -1, 0.0f}, {32767, 7849, 32767, -1, 1.0f},
        {-32768, 7849, 32767, -1, -1.0f}, {0, 7849, 32767, -1, 0.0f},     {8689, 8689, 32767, -1, 0.0f},
        {20308, 7849, 32767, -1, 0.5f},   {30, 30, 255, 0, 0.0f},         {255, 30, 255, 0, 1.0f},
        {142.5f, 30, 255, 0, 0.5f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(CGamepad::ApplyDeadZone(c.value, c.deadZone, c.maximum, c.lower), c.expected, 1e-4f)
            << c.value << " in " << c.deadZone;
    }
}

TEST_F(Gamepad, PollConvertsSticksAndTriggersWithTheirOwnDeadZones) {
    // Each x sits exactly on its own stick's dead zone, 7849 on the left and 8689 on the right, so
    // both must read 0. The y of -32768 reaches slightly past -1 when scaled, -24079 / 24078, and
    // is cut back to exactly -1.
    SPadState state = Sticks(7849, 32767, 8689, -32768);
    state.leftTrigger = 30;
    state.rightTrigger = 31;
    backend.SetCurrentState(state);
    pad.Detect(false);
    EXPECT_EQ(pad.m_leftStick.x, 0.0f);
    EXPECT_EQ(pad.m_leftStick.y, 1.0f);
    EXPECT_EQ(pad.m_rightStick.x, 0.0f);
    EXPECT_EQ(pad.m_rightStick.y, -1.0f);
    EXPECT_EQ(pad.m_current.leftTrigger, 0.0f);
    // 31 is one step past the dead zone of 30 and gives 1 / 225, about 0.0044. That is enough for
    // the trigger to count as a pressed button in the mask checks below.
    EXPECT_GT(pad.m_current.rightTrigger, 0.0001f);
    EXPECT_FALSE(CGamepad::IsButtonDown(pad.m_current, CGamepad::kMaskLeftTrigger));
    EXPECT_TRUE(CGamepad::IsButtonDown(pad.m_current, CGamepad::kMaskRightTrigger));
    EXPECT_TRUE(pad.WasPressed(CGamepad::kMaskRightTrigger));
}

TEST_F(Gamepad, AnAbsentPadIsPolledOnlyWhenForced) {
    // A second pad that has never been polled, so it starts out as not connected although the
    // fixture's own pad is.
    CGamepad fresh;
    fresh.Attach(&system);
    fresh.AttachBackend(&backend);
    backend.Unplug();
    // The fixture's constructor has polled this backend already, so calls are counted relative to
    // here.
    const int before = backend.GetStateCalls();
    fresh.Detect(false);
    EXPECT_EQ(backend.GetStateCalls(), before);
    fresh.Detect(true);
    EXPECT_EQ(backend.GetStateCalls(), before + 1);
    EXPECT_FALSE(fresh.m_connected);

    backend.Plug();
    fresh.Detect(false);
    EXPECT_EQ(backend.GetStateCalls(), before + 1);  // plugged, but nothing looks until a device change
    // The device change polls the pad that belongs to the system, not the fresh one, which still
    // has to be forced below.
    system.WindowProc(iq::window::SPlatformMessage{iq::window::EPlatformMessage::DeviceChange});
    EXPECT_TRUE(pad.m_connected);  // the application object's own pad got the forced poll
    fresh.Detect(true);
    EXPECT_TRUE(fresh.m_connected);
    fresh.Detect(false);
    // Four polls since the start: the forced one while unplugged, the device change, the forced
    // one after plugging, and this ordinary one, which goes through because the pad is now
    // connected.
    EXPECT_EQ(backend.GetStateCalls(), before + 4);
}

TEST_F(Gamepad, UnpluggingReleasesWhatThePadHeldOnce) {
    Frame(Triggers(255, 0, PAD_A | PAD_LEFT_THUMB));  // play; the primary trigger is the right one
    EXPECT_EQ(Taken(), (Runs{"+attack2", "+jump", "+sprint"}));
    Frame(Triggers(255, 255, PAD_A | PAD_LEFT_THUMB));
    EXPECT_EQ(Taken(), (Runs{"+attack"}));

    // Remembered so that exactly one more call, the one that stops the motors, can be asserted
    // after unplugging.
    const size_t motorCalls = backend.MotorCalls().size();
    backend.Unplug();
    // The failed poll alone releases everything; UpdateFrame is not called here. Without these
    // releases the player would go on firing and sprinting with no pad to stop it.
    pad.Detect(false);
    EXPECT_EQ(Taken(), (Runs{"-attack", "-attack2", "-jump", "-sprint"}));
    EXPECT_FALSE(pad.m_connected);
    EXPECT_EQ(pad.m_rightStick.x, 0.0f);
    // Both states are cleared, not just the current one, so nothing the old pad held can appear as
    // an edge later.
    EXPECT_EQ(pad.m_current.raw, SPadState{});
    EXPECT_EQ(pad.m_previous.raw, SPadState{});
    EXPECT_EQ(pad.m_primaryTriggerFlag, 0.0f);
    ASSERT_EQ(backend.MotorCalls().size(), motorCalls + 1);
    EXPECT_EQ(backend.MotorCalls().back(), (CFakePadBackend::SMotorCall{0, 0, 0}));

    // Once the loss has been handled, further steps neither poll the backend nor send the releases
    // a second time.
    const int polls = backend.GetStateCalls();
    pad.Detect(false);
    pad.UpdateFrame();
    EXPECT_EQ(backend.GetStateCalls(), polls);
    EXPECT_TRUE(Taken().empty());
    EXPECT_FALSE(GetGameMenuManager().m_padConnected);
}

TEST_F(Gamepad, MotorSpeedsAreClampedAndOnlySentWhileConnected) {
    struct Case {
        float left, right;
        int vibration;
        uint16_t expectedLeft, expectedRight;
    };
    // Speeds are limited to 0..1 and scaled to 65535 with the fraction cut off: 0.5 * 65535 =
    // 32767.5 becomes 32767. With vibration switched off a zero is still sent, so motors that are
    // already running stop.
    const Case cases[] = {
        {0.5f, 0.5f, 1, 32767, 32767},
        {1.5f, -0.5f, 1, 65535, 0},
        {1.0f, 0.25f, 0, 0, 0},
    };
    for (const Case& c : cases) {
        s_pad_vibration.SetInt(c.vibration);
        pad.SetVibration(c.left, c.right);
        ASSERT_FALSE(backend.MotorCalls().empty());
        EXPECT_EQ(backend.MotorCalls().back(), (CFakePadBackend::SMotorCall{0, c.expectedLeft, c.expectedRight}))
            << c.left << " " << c.right;
    }
    // Set by hand to test the connection check alone, without the motor stop that real unplugging
    // sends.
    pad.m_connected = false;
    const size_t calls = backend.MotorCalls().size();
    pad.SetVibration(1.0f, 1.0f);
    EXPECT_EQ(backend.MotorCalls().size(), calls);
}

TEST_F(Gamepad, TheFrameStepWaitsForTheLoadingScreenVideoAndStartUp) {
    CGameMenuManager& menus = GetGameMenuManager();
    struct Case {
        const char* what;
        int32_t loadingState, loadingKind;
        bool video;
        int32_t initState;
        bool blocked;
        Trace expected;
        bool reachesPlay;
    };
    // Each row sets up one gate of the frame step, and the last one opens them all. Start is used
    // for every row because its command in play is "menu", so the list of commands shows whether
    // the step got as far as play.
    const Case cases[] = {
        {"a finished load continues", 3, 0, false, 5, false, {"CGameMenuManager::ContinueAfterLoading"}, false},
        {"kind 4 does not wait: the load still blocks", 3, 4, false, 5, false, {}, false},
        {"loading thread busy", 2, 0, false, 5, false, {}, false},
        {"a video is skipped", 0, 0, true, 5, false, {"CGameMenuManager::OnLoadingScreenInput"}, false},
        {"start-up not complete", 0, 0, false, 4, false, {}, false},
        {"input blocked", 0, 0, false, 5, true, {}, false},
        {"play", 0, 0, false, 5, false, {}, true},
    };
    for (const Case& c : cases) {
        menus.m_loadingState = c.loadingState;
        menus.m_loadingScreenKind = c.loadingKind;
        g_videoPlayer.active = c.video;
        system.m_initState = c.initState;
        system.m_inputBlocked = c.blocked;
        Frame(Buttons(PAD_START));
        EXPECT_EQ(TakeTrace(), c.expected) << c.what;
        EXPECT_EQ(Taken(), c.reachesPlay ? Runs{"menu"} : Runs{}) << c.what;
        // Releases Start so that the next row sees a new press, and throws away whatever the
        // release caused.
        Frame(Buttons(0));
        TakeTrace();
        Taken();
    }
    // The video player is global, so it is switched off again for the tests that follow.
    g_videoPlayer.active = false;
    EXPECT_TRUE(menus.m_padConnected);
}

TEST_F(Gamepad, AChangedStateHidesTheCursorAndStampsTheInputTime) {
    // Set to 0 so that the stamp, the running time of 100.0, can be told from an untouched value.
    system.m_lastInputTime = 0.0;
    Frame(SPadState{});
    EXPECT_FALSE(capture.m_cursorHiddenForPad);
    EXPECT_EQ(system.m_lastInputTime, 0.0);
    // The raw states are compared, not the stick values after the dead zone, which are 0 in both
    // frames.
    Frame(Sticks(100, 0, 0, 0));  // inside the dead zone, still a change
    EXPECT_TRUE(capture.m_cursorHiddenForPad);
    // As with ShowCursor on Windows, the cursor is hidden while its display count is below zero.
    EXPECT_LT(platform.CursorDisplayCount(), 0);
    EXPECT_EQ(system.m_lastInputTime, 100.0);
}

TEST_F(Gamepad, TheLeftStickRepeatsArrowKeysInMenus) {
    TestScriptWorld::SetMenuStackSize(1);
    struct Step {
        double time;
        int16_t x, y;
        Runs expected;
    };
    // A tilt clicks at once, stays silent at 0.1 s and repeats by 0.25 s. Returning to the centre
    // ends the wait, so the tilt at 100.35 clicks although the last click was only 0.1 s earlier.
    // Each axis keeps its own state: up fires 0.05 s after left. A direct flip from up to down
    // gives nothing; -20000 is about -0.49 after the dead zone, below 0.8, and lets the next tilt
    // through.
    const Step steps[] = {
        {100.0, 32767, 0, {"arrow_right+", "arrow_right-"}},
        {100.1, 32767, 0, {}},
        {100.25, 32767, 0, {"arrow_right+", "arrow_right-"}},
        {100.3, 0, 0, {}},
        {100.35, -32768, 0, {"arrow_left+", "arrow_left-"}},  // tilted again: at once
        {100.4, 0, 32767, {"arrow_up+", "arrow_up-"}},
        {100.45, 0, -32768, {}},  // the y axis never left 0.8
        {100.5, 0, -20000, {}},
        {100.55, 0, -32768, {"arrow_down+", "arrow_down-"}},
    };
    for (const Step& step : steps) {
        // The clock is moved by hand, so the repeat timing does not depend on how fast the test
        // runs.
        system.m_runningTime = step.time;
        Frame(Sticks(step.x, step.y, 0, 0));
        EXPECT_EQ(Taken(), step.expected) << step.time;
    }
}

TEST_F(Gamepad, MenuButtonsClickOrHoldKeys) {
    TestScriptWorld::SetMenuStackSize(1);
    struct Step {
        const char* what;
        uint16_t buttons;
        Runs expected;
    };
    // A, B, Back and Start send press and release in the same frame, while the D-pad keeps its key
    // down until the button comes up. The first of up and down to be pressed owns the vertical
    // direction: the other one is ignored, on its press as well as on its release, until the owner
    // lets go.
    const Step steps[] = {
        {"A clicks Space", PAD_A, {"space+", "space-"}},
        {"released", 0, {}},
        {"B clicks Escape", PAD_B, {"escape+", "escape-"}},
        {"Back", PAD_BACK, {"escape+", "escape-"}},
        {"Start", PAD_START, {"escape+", "escape-"}},
        {"D-pad up holds", PAD_DPAD_UP, {"arrow_up+"}},
        {"down while up is held: nothing", PAD_DPAD_UP | PAD_DPAD_DOWN, {}},
        {"down's release: nothing", PAD_DPAD_UP, {}},
        {"up released", 0, {"arrow_up-"}},
        {"down alone", PAD_DPAD_DOWN, {"arrow_down+"}},
        {"up pressed while down is held", PAD_DPAD_DOWN | PAD_DPAD_UP, {}},
    };
    for (const Step& step : steps) {
        Frame(Buttons(step.buttons));
        EXPECT_EQ(Taken(), step.expected) << step.what;
    }
    // The last step leaves the D-pad's down key held. A key the pad presses carries -1 in place of
    // a virtual key.
    EXPECT_EQ(input.GetKeyState(KEY_ARROW_DOWN).virtualKey, -1);
    EXPECT_EQ(backend.MotorCalls().back(), (CFakePadBackend::SMotorCall{0, 0, 0}));
}

TEST_F(Gamepad, ClickedButtonsAreOfferedAsCharactersFirst) {
    TestScriptWorld::SetMenuStackSize(1);
    OpenUIWindow(true);
    Frame(Buttons(PAD_A));
    EXPECT_TRUE(Taken().empty());  // the UI typed a blank
    // Lets go of A so that the next press is an edge again.
    Frame(Buttons(0));

    ui_windows_visible.SetInt(0);  // hidden windows take no characters from the pad's buttons
    Frame(Buttons(PAD_A));
    EXPECT_EQ(Taken(), (Runs{"space+", "space-"}));
    Frame(Buttons(0));
    ui_windows_visible.SetInt(1);

    input.GetKeyState(KEY_MOUSE_RIGHT).held = true;  // never offered while steering with the right button
    Frame(Buttons(PAD_B));
    EXPECT_EQ(Taken(), (Runs{"escape+", "escape-"}));
    input.GetKeyState(KEY_MOUSE_RIGHT).held = false;
}

TEST_F(Gamepad, LeavingTheMenusReleasesTheKeysHeldThere) {
    TestScriptWorld::SetMenuStackSize(1);
    Frame(Buttons(PAD_DPAD_LEFT));
    EXPECT_EQ(Taken(), (Runs{"arrow_left+"}));
    // The menu closes while the D-pad is still down, so no button edge will arrive to release the
    // arrow key.
    TestScriptWorld::SetMenuStackSize(0);
    Frame(Buttons(PAD_DPAD_LEFT));
    EXPECT_EQ(Taken(), (Runs{"arrow_left-"}));  // still held: no press in play
    // The key state is cleared along with the event; otherwise the arrow would count as held for
    // as long as the game is played.
    EXPECT_FALSE(input.IsKeyHeld(KEY_ARROW_LEFT));
}

TEST_F(Gamepad, PlayButtonsRunTheirCommandsOncePerEdge) {
    struct Step {
        const char* what;
        SPadState state;
        Runs expected;
    };
    // The rows build on one another: each state is compared with the one before it. The trigger
    // moving from 200 to 255 runs nothing, since it was down already. B and D-pad right share
    // select_weapon 1, and pressed together they run it once.
    const Step steps[] = {
        {"right trigger", Triggers(0, 200), {"+attack"}},
        {"held", Triggers(0, 255), {}},
        {"left too", Triggers(100, 255), {"+attack2"}},
        {"both up", Triggers(0, 0), {"-attack", "-attack2"}},
        {"A", Buttons(PAD_A), {"+jump"}},
        {"A up, left thumb", Buttons(PAD_LEFT_THUMB), {"-jump", "+sprint"}},
        {"thumb up", Buttons(0), {"-sprint"}},
        {"Start, Back, Y", Buttons(PAD_START | PAD_BACK | PAD_Y), {"menu", "menu_objectives", "menu_pda"}},
        {"shoulders", Buttons(PAD_RIGHT_SHOULDER | PAD_LEFT_SHOULDER), {"weapon_mode_next", "weapon_mode_prev"}},
        {"D-pad right and B: once", Buttons(PAD_DPAD_RIGHT | PAD_B), {"select_weapon 1"}},
        {"X", Buttons(PAD_X), {"select_weapon 2"}},
        {"D-pad up and down", Buttons(PAD_DPAD_UP | PAD_DPAD_DOWN), {"weapon_mode_next", "weapon_mode_prev"}},
    };
    for (const Step& step : steps) {
        Frame(step.state);
        EXPECT_EQ(Taken(), step.expected) << step.what;
    }
}

TEST_F(Gamepad, TheButtonLayoutSwapsTriggersAndShoulders) {
    // With layout "1" the left trigger fires the primary attack and the right one the secondary,
    // and the shoulders swap their directions. In the second frame the left trigger is still held,
    // so only the right one gives a new command.
    s_pad_layout_buttons.Set(String("1"));
    Frame(Triggers(255, 0, PAD_RIGHT_SHOULDER));
    EXPECT_EQ(Taken(), (Runs{"+attack", "weapon_mode_prev"}));
    Frame(Triggers(255, 255, PAD_LEFT_SHOULDER));
    EXPECT_EQ(Taken(), (Runs{"+attack2", "weapon_mode_next"}));
}

TEST_F(Gamepad, AHolsteredWeaponTurnsAIntoTheLeftMouseButton) {
    // The pad asks the script world whether the weapon is holstered; this sets the answer it gets.
    TestScriptWorld::Answer("IsWeaponHolstered", "true");
    Frame(Buttons(PAD_A | PAD_X));
    EXPECT_EQ(Taken(), (Runs{"mouse_left+", "select_weapon 2"}));
    // Remembers that this press of A went to the mouse button, so that its end is sent as a mouse
    // release and not as -jump.
    EXPECT_EQ(pad.m_aClickState, CGamepad::A_CLICK_HELD);
    Frame(Triggers(0, 255, PAD_A));  // no attack while holstered
    EXPECT_TRUE(Taken().empty());
    TestScriptWorld::Answer("IsWeaponHolstered", "false");
    // Drawing the weapon ends the click although A stays down, and that same press does not turn
    // into a jump; A has to be pressed anew for that.
    Frame(Buttons(PAD_A));  // drawn while A is held: the button comes up, the trigger is down no more
    EXPECT_EQ(Taken(), (Runs{"mouse_left-"}));
    EXPECT_EQ(pad.m_aClickState, CGamepad::A_CLICK_NONE);
}

TEST_F(Gamepad, SticksLookAlongTheCurveAndMove) {
    // Aim assistance adds to the look, so it is switched off to leave the bare stick curve.
    s_pad_autoaim.Set(String("0"));
    const float frameTime = system.m_realFrameTime;
    // Mixes a linear part with a power so that small tilts turn slowly: for yaw at full tilt 1 * 5
    // * 0.02 = 0.1, for pitch at half tilt (0.2 * 0.5 + 0.8 * 0.5^6) * 4 * 0.02 = 0.009. The
    // constants repeat the pad's own tuning, so both must be changed together.
    const auto curve = [frameTime](float a, float ratio, float power, float speed, float scale) {
        return (ratio * a + (1.0f - ratio) * std::pow(a, power)) * speed * frameTime * scale;
    };
    // The right stick fully right and half up (after its dead zone); the left stick moves.
    const int16_t halfRight = int16_t(8689 + (32767 - 8689) / 2);
    Frame(Sticks(32767, -32768, 32767, halfRight));
    const float half = pad.m_rightStick.y;
    // Pushing right gives a negative yaw, hence the minus sign here and in the checks below.
    EXPECT_NEAR(pad.m_lookYaw, -curve(1.0f, 0.5f, 6.0f, 5.0f, 1.0f), 1e-6f);
    EXPECT_NEAR(pad.m_lookPitch, curve(half, 0.2f, 6.0f, 4.0f, 1.0f), 1e-6f);
    EXPECT_EQ(pad.m_movement.x, 1.0f);
    EXPECT_EQ(pad.m_movement.y, 0.0f);
    // Pulling the left stick back moves along positive z; pushing forward gives -1, as the last
    // check shows.
    EXPECT_EQ(pad.m_movement.z, 1.0f);

    CWorld world;
    CWorld* previousWorld = g_world;
    // The world lives on the stack, so the old pointer must be put back before the test returns.
    g_world = &world;
    world.CreateDefaultCamera();
    struct Case {
        const char* what;
        const char* holstered;
        float fov;
        float scale;
    };
    // A holstered weapon always looks at half speed, even with the field of view at 0.3. Otherwise
    // the field-of-view multiplier itself scales the look, so zooming in slows it, but it is
    // capped at 1 and a wide view of 1.5 does not speed it up.
    const Case cases[] = {
        {"holstered", "true", 0.3f, 0.5f}, {"zoomed in", "false", 0.3f, 0.3f}, {"wide", "false", 1.5f, 1.0f}};
    for (const Case& c : cases) {
        TestScriptWorld::Answer("IsWeaponHolstered", c.holstered);
        world.GetDefaultCamera()->m_fovMultiplier = c.fov;
        Frame(Sticks(0, 0, 32767, 0));
        EXPECT_NEAR(pad.m_lookYaw, -curve(1.0f, 0.5f, 6.0f, 5.0f, c.scale), 1e-6f) << c.what;
        EXPECT_EQ(pad.m_lookPitch, 0.0f) << c.what;
    }

    s_pad_look_invert.SetInt(1);
    s_pad_layout_sticks.Set(String("1"));
    Frame(Sticks(-32768, 32767, 0, 32767));  // the left stick looks now, pitch inverted
    // Left now gives a positive yaw, and full up with the inverted look gives a negative pitch.
    // The right stick has taken over the movement.
    EXPECT_NEAR(pad.m_lookYaw, curve(1.0f, 0.5f, 6.0f, 5.0f, 1.0f), 1e-6f);
    EXPECT_NEAR(pad.m_lookPitch, -curve(1.0f, 0.2f, 6.0f, 4.0f, 1.0f), 1e-6f);
    EXPECT_EQ(pad.m_movement.z, -1.0f);
    g_world = previousWorld;
}

TEST_F(Gamepad, AimAssistanceIsAskedOnlyWhenItCouldApply) {
    struct Case {
        const char* what;
        const char* mode;
        const char* allow;
        float primary, secondary;
        bool moving;
        bool expected;
        std::vector<std::string> calls;
    };
    // Mode 0 never asks the script. Mode 1 passes on which trigger is down and follows the answer.
    // Mode 2 asks with "true false" whatever the triggers do, but a yes counts only while the
    // player moves or fires, so the idle row asks and still returns false.
    const Case cases[] = {
        {"off", "0", "true", 1, 0, false, false, {}},
        {"firing only, idle", "1", "true", 0, 0, false, false, {"qm_User.AllowAutoAim false false"}},
        {"firing only, firing", "1", "true", 1, 0, false, true, {"qm_User.AllowAutoAim true false"}},
        {"secondary", "1", "true", 0, 1, false, true, {"qm_User.AllowAutoAim false true"}},
        {"the script says no", "1", "0", 1, 0, false, false, {"qm_User.AllowAutoAim true false"}},
        {"always, idle", "2", "true", 0, 0, false, false, {"qm_User.AllowAutoAim true false"}},
        {"always, moving", "2", "true", 0, 0, true, true, {"qm_User.AllowAutoAim true false"}},
    };
    for (const Case& c : cases) {
        s_pad_autoaim.Set(String(c.mode));
        TestScriptWorld::Answer("AllowAutoAim", c.allow);
        // The trigger flags and the movement are set directly, so QueryAutoAim is tested without a
        // frame step that would work them out again.
        pad.m_primaryTriggerFlag = c.primary;
        pad.m_secondaryTriggerFlag = c.secondary;
        pad.m_movement = {c.moving ? 0.5f : 0.0f, 0.0f, 0.0f};
        // Drops the calls of the previous row, so the list below holds this query alone.
        TestScriptWorld::TakeCalls();
        EXPECT_EQ(pad.QueryAutoAim(), c.expected) << c.what;
        EXPECT_EQ(TestScriptWorld::TakeCalls(), c.calls) << c.what;
    }
}

TEST_F(Gamepad, AimAssistancePullsTheLookTowardTheTarget) {
    s_pad_autoaim.Set(String("2"));
    TestScriptWorld::Answer("AllowAutoAim", "true");
    TestScriptWorld::Answer("GetAutoAimCurrent", "{ X = 700.0, Y = 300.0 }");
    const float frameTime = system.m_realFrameTime;

    // No back buffer (headless): no screen to aim on, and no NaN in the look.
    pad.m_primaryTriggerFlag = 1.0f;
    Frame(Triggers(0, 255));
    EXPECT_EQ(pad.m_lookYaw, 0.0f);
    EXPECT_EQ(pad.m_lookPitch, 0.0f);

    // The target 300 px right of and level with the centre of 800 x 600: k = 300 / 500.
    g_renderer->backBufferWidth = 800;
    g_renderer->backBufferHeight = 600;
    // 500 is the distance from the centre to a corner, the root of 400^2 + 300^2, so k = 0.6.
    Frame(Triggers(0, 255));
    // 5 * 0.6 * 0.02 = 0.06, negative because the target lies to the right, the same sign as
    // pushing the stick that way. The target is level with the centre, so the pitch stays 0.
    EXPECT_NEAR(pad.m_lookYaw, 5.0f * 1.0f * 0.6f * frameTime * -1.0f, 1e-6f);
    EXPECT_NEAR(pad.m_lookPitch, 0.0f, 1e-7f);

    TestScriptWorld::Answer("GetAutoAimCurrent", "{ X = 400.0, Y = -1000.0 }");  // no target
    Frame(Triggers(0, 255));
    EXPECT_EQ(pad.m_lookYaw, 0.0f);
}

TEST_F(Gamepad, ItsKeysAreReleasedByTheLostReleaseCheck) {
    // The pad's step is the first of the per-frame input; a held D-pad key is one press for the bindings.
    TestScriptWorld::SetMenuStackSize(1);
    // Polled by hand and not through Frame, because UpdateInputFrame runs the pad's step itself
    // and a second step would use up the press.
    backend.SetCurrentState(Buttons(PAD_DPAD_UP));
    pad.Detect(false);
    system.UpdateInputFrame();
    // No "arrow_up-" follows: the key the pad holds stays down through the same input update that
    // pressed it.
    EXPECT_EQ(Taken(), (Runs{"arrow_up+"}));
    const std::vector<CInputEvent> events = DrainRing();
    // A single event in the ring means that the held key was reported once, with neither a repeat
    // nor a release behind it.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, CInputEvent::KEY);
    EXPECT_EQ(events[0].code, KEY_ARROW_UP);
    EXPECT_EQ(events[0].value, 0);
    EXPECT_EQ(events[0].extra, -1);
}
