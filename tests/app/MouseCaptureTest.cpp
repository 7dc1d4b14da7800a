// The mouse capture: window geometry, taking and freeing the cursor, and reading mouse movement.
#include "SystemFixture.h"

namespace {

using CaptureCalls = std::vector<std::string>;

// Fixture with an 800x600 client area whose frame makes the window 820x640, so the centre of the
// window, (510, 370), differs from that of the client area, (510, 380). The tests drive the
// capture against the recording platform, then compare the exact order of its calls or the mouse
// events it queued in the system.
class MouseCapture : public SystemFixture {
protected:
    MouseCapture() {
        iq::window::SGameWindowDesc desc;
        desc.clientWidth = 800;
        desc.clientHeight = 600;
        platform.CreateGameWindow(desc);
        platform.SetFrameInsets({10, 30, 10, 10});
        platform.MoveGameWindow(100, 50);  // window (100, 50)-(920, 690), client (110, 80)-(910, 680)
        capture.UpdateWindowCenter();
        platform.ClearRecordedCalls();
        // An arbitrary handle that is easy to recognise: freeing the cursor has to show up as
        // SetCursor(7).
        system.m_gameCursor = 7;
    }
    ~MouseCapture() override {
        for (CVar* var : {&s_mouse_invert, &s_mouse_smooth, &ol_hide_cursor}) {
            // These variables are global and outlive the fixture. The flags are cleared first so
            // that none of them can hold back the return to the default.
            var->flags = 0;
            var->Set(var->GetDefault());
        }
    }
    CaptureCalls TakeCalls() {
        // Reading also empties the record, so each check covers only the calls made since the one
        // before it.
        CaptureCalls calls = platform.RecordedCalls();
        platform.ClearRecordedCalls();
        return calls;
    }
    // The mouse moves queued since the last look, as (x, y).
    std::vector<std::pair<int32_t, int32_t>> TakeMoves() {
        std::vector<std::pair<int32_t, int32_t>> moves;
        while (system.QueuedInputEventCount() > 0) {
            CInputEvent event = system.FetchInputEvent();
            // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in
            // a method that returns one. A move carries x in code and y in value.
            EXPECT_EQ(event.type, CInputEvent::MOUSE_MOVE);
            moves.push_back({event.code, event.value});
        }
        return moves;
    }
    // Sets both flags directly instead of going through SetMouseCaptured and Apply, so the
    // captured state is reached without a platform call landing in the record.
    void Look() {
        capture.m_captureWanted = true;
        capture.m_captured = true;
    }
};

using CaptureMoves = std::vector<std::pair<int32_t, int32_t>>;

}  // namespace

TEST_F(MouseCapture, TheCentreIsTheWindowsTruncatedTowardsZero) {
    EXPECT_EQ(capture.m_windowRect, (iq::window::SPlatformRect{100, 50, 920, 690}));
    EXPECT_EQ(capture.m_clientRect, (iq::window::SPlatformRect{110, 80, 910, 680}));
    EXPECT_EQ(capture.m_centreX, 510);
    // (50 + 690) / 2 is 370. The client rectangle would give 380, so this ties the centre to the
    // outer window.
    EXPECT_EQ(capture.m_centreY, 370);
    platform.MoveGameWindow(-1641, -1281);  // right -821, bottom -641
    capture.UpdateWindowCenter();
    EXPECT_EQ(capture.m_centreX, -1231);
    EXPECT_EQ(capture.m_centreY, -961);  // -1922 / 2; floor would differ for odd sums
    platform.MoveGameWindow(-1640, -1280);
    capture.UpdateWindowCenter();
    EXPECT_EQ(capture.m_centreX, -1230);  // -2461 / 2 truncates to -1230
    EXPECT_EQ(capture.m_centreY, -960);   // -1921 / 2 truncates to -960
    EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(MouseCapture, CapturedHoldsTheCursorAtTheCentreAndFreeShowsTheGameCursor) {
    // The cursor is put at the centre before it is confined and hidden. The clip uses the window
    // rectangle, frame included, not the client area.
    capture.SetMouseCaptured(true);
    EXPECT_EQ(TakeCalls(), (CaptureCalls{"SetCursorPos(510, 370)", "ClipCursor(100, 50, 920, 690)", "ShowCursor(false)",
                                         "SetRelativeMouseMode(true)"}));
    capture.SetMouseCaptured(true);  // no change, nothing done
    EXPECT_TRUE(TakeCalls().empty());

    capture.SetMouseCaptured(false);
    EXPECT_EQ(TakeCalls(),
              (CaptureCalls{"SetRelativeMouseMode(false)", "ClipCursor(none)", "SetCursor(7)", "ShowCursor(true)"}));
    // The display count is a counter, not a flag: the capture took it from 0 to -1 and freeing
    // brought it back to 0, so the two calls balance.
    EXPECT_EQ(platform.CursorDisplayCount(), 0);

    // Without raw input the cursor is warped back instead of the platform's relative mode.
    s_mouse_raw_input.SetInt(0);
    // The count starts at -2 here, yet the capture below still issues one ShowCursor(false), so
    // the recorded sequence does not depend on whether the cursor was hidden already.
    platform.ShowCursor(false);
    platform.ShowCursor(false);
    platform.ClearRecordedCalls();
    capture.SetMouseCaptured(true);
    EXPECT_EQ(TakeCalls(), (CaptureCalls{"SetCursorPos(510, 370)", "ClipCursor(100, 50, 920, 690)", "ShowCursor(false)",
                                         "SetRelativeMouseMode(false)"}));
    EXPECT_LT(platform.CursorDisplayCount(), 0);

    // The free cursor stays hidden for the remote-play setting and for the pad.
    for (int hiddenBy = 0; hiddenBy < 2; ++hiddenBy) {
        // Round 0 tests the variable alone and round 1 the pad flag alone, so each reason has to
        // be enough by itself.
        ol_hide_cursor.SetInt(hiddenBy == 0 ? 1 : 0);
        capture.m_cursorHiddenForPad = hiddenBy == 1;
        capture.m_captured = false;
        platform.ShowCursor(true);
        platform.ShowCursor(true);
        capture.UpdateMouseCapture();
        EXPECT_LT(platform.CursorDisplayCount(), 0) << hiddenBy;
    }
}

TEST_F(MouseCapture, TheCaptureIsTakenAndGivenBackOnceFollowingTheWish) {
    capture.m_captureWanted = true;
    // Holding the capture and locking the cursor are separate states. m_captured is still false,
    // so taking the capture runs the same four calls as freeing the cursor does.
    capture.Apply();
    EXPECT_TRUE(capture.m_captureHeld);
    EXPECT_EQ(TakeCalls(),
              (CaptureCalls{"SetRelativeMouseMode(false)", "ClipCursor(none)", "SetCursor(7)", "ShowCursor(true)"}));
    capture.Apply();
    EXPECT_TRUE(TakeCalls().empty());

    capture.m_captureWanted = false;
    for (int i = 0; i < 3; ++i) platform.ShowCursor(false);  // the count goes from 1 to -2
    platform.ClearRecordedCalls();
    // Giving the capture back raises the count only until the cursor is visible: from -2 that
    // takes two ShowCursor(true) calls, ending at 0.
    capture.Apply();
    EXPECT_FALSE(capture.m_captureHeld);
    EXPECT_EQ(TakeCalls(), (CaptureCalls{"SetRelativeMouseMode(false)", "ClipCursor(none)", "ReleaseCapture()",
                                         "ShowCursor(true)", "ShowCursor(true)"}));
    capture.Release();
    EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(MouseCapture, TheCursorHiddenForThePadChangesOnlyTheFreeCursor) {
    capture.HideCursorForPad(true);
    EXPECT_EQ(TakeCalls(), (CaptureCalls{"ShowCursor(false)"}));
    capture.HideCursorForPad(true);
    EXPECT_TRUE(TakeCalls().empty());
    capture.HideCursorForPad(false);
    EXPECT_EQ(TakeCalls(), (CaptureCalls{"ShowCursor(true)"}));
    // While captured the cursor is hidden anyway, so only the flag is stored. UpdateMouseCapture
    // takes it into account once the cursor is free.
    capture.m_captured = true;
    capture.HideCursorForPad(true);
    EXPECT_TRUE(capture.m_cursorHiddenForPad);
    EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(MouseCapture, RawDeltasAreQueuedWhileCaptured) {
    capture.OnMouseInput(true, 5, 6);  // the capture is not wanted
    EXPECT_TRUE(TakeMoves().empty());
    Look();
    capture.OnMouseInput(true, 5, -6);
    EXPECT_EQ(TakeMoves(), (CaptureMoves{{5, -6}}));
    // The cursor is warped back to the centre even though the raw delta does not depend on its
    // position.
    EXPECT_EQ(TakeCalls(), (CaptureCalls{"SetCursorPos(510, 370)"}));
    capture.OnMouseInput(true, 0, 0);
    EXPECT_TRUE(TakeMoves().empty());

    // Inverting changes the sign of y only: (5, -6) is queued as (5, 6).
    s_mouse_invert.SetInt(1);
    capture.OnMouseInput(true, 5, -6);
    EXPECT_EQ(TakeMoves(), (CaptureMoves{{5, 6}}));
}

TEST_F(MouseCapture, WithoutRawInputTheDistanceFromTheCentreIsTheDelta) {
    Look();
    platform.MoveCursorByUser(510, 370);
    capture.OnMouseInput(false, 0, 0);
    EXPECT_TRUE(TakeMoves().empty());
    EXPECT_TRUE(TakeCalls().empty());  // exactly at the centre: no warp either

    platform.MoveCursorByUser(500, 400);
    // The delta arguments are 0, so the movement comes from the cursor position: 500 - 510 is -10
    // and 400 - 370 is 30.
    capture.OnMouseInput(false, 0, 0);
    EXPECT_EQ(TakeMoves(), (CaptureMoves{{-10, 30}}));
    EXPECT_EQ(TakeCalls(), (CaptureCalls{"SetCursorPos(510, 370)"}));
    capture.OnMouseInput(false, 0, 0);  // the warp put it back
    EXPECT_TRUE(TakeMoves().empty());
}

TEST_F(MouseCapture, SmoothingAveragesWithThePreviousRawDeltaTruncating) {
    Look();
    s_mouse_smooth.SetInt(1);
    capture.OnMouseInput(true, 10, -10);
    // The average uses the raw delta before it, so no movement after 10 still gives (0 + 10) / 2 =
    // 5. Had the smoothed 5 been kept instead, this step would give 2.
    capture.OnMouseInput(true, 0, 0);
    capture.OnMouseInput(true, 1, 1);
    EXPECT_EQ(TakeMoves(), (CaptureMoves{{5, -5}, {5, -5}}));  // 1 after 0 averages to 0 and queues nothing
    EXPECT_EQ(capture.m_previousDeltaX, 1);
}

TEST_F(MouseCapture, TheFreeCursorIsReadInClientCoordinatesWithinTheClientArea) {
    // Only the wish is set and m_captured stays false, which selects absolute positions: (300,
    // 200) less the client corner (110, 80) is (190, 120). Positions outside are clamped, and the
    // far edges 800 and 600 are themselves allowed.
    capture.m_captureWanted = true;
    const struct {
        int32_t x, y;
        CaptureMoves expected;
    } cases[] = {
        {300, 200, {{190, 120}}},
        {110, 80, {}},  // the top-left corner reads as no movement
        {50, 900, {{0, 600}}},
        {2000, 10, {{800, 0}}},
    };
    for (const auto& c : cases) {
        platform.MoveCursorByUser(c.x, c.y);
        capture.OnMouseInput(false, 0, 0);
        EXPECT_EQ(TakeMoves(), c.expected) << c.x << ", " << c.y;
    }
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_EQ(system.m_lastInputTime, system.m_runningTime);
}
