// Tests of the forms manager's cursors (arrow by screen height, sizing cursors) and the text clipboard,
// through a window layer that records what it is asked for.
#include <gtest/gtest.h>

#include <vector>

#include "UIWindowTestSupport.h"
#include "app/System.h"
#include "platform/window/HeadlessPlatform.h"

namespace UICursorsTestLocal {

using iq::window::ESystemCursor;
using iq::window::PlatformCursor;
using iq::window::SPlatformBitmap;

// Bitmaps are their resource numbers; colour cursors are 1000 + the bitmap's first pixel; system cursors
// 100 + their kind.
class CCursorPlatform : public iq::window::CHeadlessPlatform {
public:
    CCursorPlatform() : CHeadlessPlatform(EClock::Manual) {}
    // Reads only 104 to 106, the numbers SetUp() hands out. Other values fail, which makes the
    // arrow fall back to the system cursor.
    bool ReadBitmapPixels(uintptr_t bitmap, SPlatformBitmap& out) override {
        if (bitmap < 104 || bitmap > 106) {
            return false;
        }
        out.width = 2;
        out.height = 1;
        // The first pixel carries the bitmap's number and is not black, the second is black, so
        // the expected mask is {0, 1}.
        out.pixels = {uint32_t(bitmap), 0};
        return true;
    }
    PlatformCursor LoadSystemCursor(ESystemCursor kind) override { return 100 + PlatformCursor(kind); }
    PlatformCursor CreateColorCursor(const SPlatformBitmap& image, const std::vector<uint8_t>& transparent,
                                     int32_t hotX, int32_t hotY) override {
        masks.push_back(transparent);
        // Packs both coordinates into one number: for coordinates that are not negative, 0 means x
        // and y are both 0.
        hotSpots.push_back(hotX * 100 + hotY);
        return 1000 + image.pixels[0];
    }
    std::vector<std::vector<uint8_t>> masks;
    std::vector<int32_t> hotSpots;
};

class UICursorsTest : public UIWindowTestSupport::UIWindowFixture {
protected:
    void SetUp() override {
        UIWindowFixture::SetUp();
        iq::window::SetPlatform(&platform);
        CSystem& system = GetSystem();
        for (int i = 0; i < 3; ++i) {
            // The slots get 104, 105 and 106, one for each range of screen heights.
            system.m_arrowCursorBitmaps[i] = uintptr_t(104 + i);
        }
    }
    void TearDown() override {
        CUIFormsManager& forms = GetUIFormsManager();
        // These handles are numbers made up by the test platform, so they are cleared before that
        // platform is taken away.
        for (uintptr_t& cursor : forms.cursors) {
            cursor = 0;
        }
        forms.currentCursor = 0;
        forms.cursorRequestPending = false;
        CSystem& system = GetSystem();
        for (uintptr_t& bitmap : system.m_arrowCursorBitmaps) {
            bitmap = 0;
        }
        system.m_gameCursor = 0;
        recorder.SetScreenSize(1024, 768);
        // The platform is a member of this fixture, so the global pointer to it must go before the
        // fixture does.
        iq::window::SetPlatform(nullptr);
        UIWindowFixture::TearDown();
    }

    CCursorPlatform platform;
};

TEST_F(UICursorsTest, ArrowFollowsTheScreenHeight) {
    CUIFormsManager& forms = GetUIFormsManager();
    // Heights on both sides of each limit: 767 still gives bitmap 104, 768 gives 105, 1023 still
    // 105 and 1024 gives 106.
    const std::pair<uint32_t, uintptr_t> cases[] = {{600, 1104}, {767, 1104}, {768, 1105}, {1023, 1105}, {1024, 1106}};
    for (const auto& [height, cursor] : cases) {
        recorder.SetScreenSize(1280, height);
        forms.LoadArrowCursor();
        EXPECT_EQ(forms.cursors[0], cursor) << height;
        // The forms manager, the system and the window layer each keep the cursor, and all three
        // must agree.
        EXPECT_EQ(GetSystem().m_gameCursor, cursor);
        EXPECT_EQ(platform.GetCursor(), cursor);
    }
    // Black is transparent; the hot spot is the top-left pixel.
    EXPECT_EQ(platform.masks.back(), (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(platform.hotSpots.back(), 0);

    // Without a readable bitmap: the system arrow.
    GetSystem().m_arrowCursorBitmaps[2] = 0;
    // The screen is still 1024 high from the last case, so the slot just emptied is the one
    // chosen.
    forms.LoadArrowCursor();
    EXPECT_EQ(forms.cursors[0], 100u + PlatformCursor(ESystemCursor::Arrow));
}

TEST_F(UICursorsTest, InitAsksTheMainThreadForTheSizingCursors) {
    CUIFormsManager& forms = GetUIFormsManager();
    EXPECT_TRUE(forms.cursorRequestPending);
    EXPECT_EQ(forms.cursors[1], 0u);  // nothing loaded on the init thread
    // The request left by the setup is served here, in the forms manager's own update, which loads
    // the arrow and the sizing cursors together.
    forms.Update();
    EXPECT_FALSE(forms.cursorRequestPending);
    EXPECT_EQ(forms.cursors[0], 1105u);
    struct CCase {
        Vec2 direction;
        int index;
    };
    // Opposite corners share a cursor: (1, 1) and (-1, -1) both give index 3, while (1, -1) gives
    // 4. A zero direction goes back to the arrow at index 0.
    const CCase cases[] = {{{1, 0}, 2}, {{0, -1}, 1}, {{1, 1}, 3}, {{-1, -1}, 3}, {{1, -1}, 4}, {{0, 0}, 0}};
    for (const CCase& c : cases) {
        forms.SetResizeCursor(c.direction);
        EXPECT_EQ(forms.currentCursor, forms.cursors[c.index]) << c.index;
        EXPECT_EQ(GetSystem().m_gameCursor, forms.cursors[c.index]);
    }
    EXPECT_EQ(forms.cursors[4], 100u + PlatformCursor(ESystemCursor::SizeNorthEastSouthWest));
}

TEST_F(UICursorsTest, ClipboardTextRoundTrip) {
    EXPECT_TRUE(GetClipboardText().IsEmpty());
    // The byte E9 lies outside ASCII and is not valid UTF-8 by itself, so the trip through the
    // clipboard has to keep single bytes as they are.
    EXPECT_TRUE(SetClipboardText(String("copied \xE9 text")));
    EXPECT_EQ(GetClipboardText(), String("copied \xE9 text"));
}

}  // namespace UICursorsTestLocal
