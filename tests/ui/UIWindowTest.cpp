// Tests of the window: construction, keys, caption buttons, dragging, layout and drawing on the recorder.
#include <gtest/gtest.h>

#include <memory>

#include "UIWindowTestSupport.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/scene/Draw2D.h"
#include "render/scene/SceneRendering.h"
#include "ui/UIContainerGrid.h"
#include "ui/UIStrings.h"

namespace UIWindowTestLocal {

using UIWindowTestSupport::CTestWindow;
using EOp = CDraw2DRecorder::EOp;

// Drives windows through layout, input, closing and drawing, and reads the results from their
// fields, from the recording client item and from the recorded draw calls. Draw brings the layout
// up to date by itself; tests that send input without drawing call Layout first. The screen is
// 1024 by 768, and window positions count down from the top while recorded points count up from
// the bottom, hence the many "768 - y" values. Windows, menus and frames live in shared managers,
// so several tests close windows or drop references before they end.
class UIWindowTest : public UIWindowTestSupport::UIWindowFixture {
protected:
    // A skin with known colours and an inactive opacity of 0.7.
    static Ptr<CUIWindowSkin> MakeSkin() {
        Ptr<CUIWindowSkin> skin(new CUIWindowSkin());
        // The colours are changed on a copy, so the default skin held by the manager stays as it
        // is for other windows.
        skin->Assign(*GetUIFormsManager().GetDefaultSkin());
        skin->inactiveOpacity = 0.7f;
        skin->values.Set(g_strSkinPrimary, 0xFFFFFFFFu);
        skin->values.Set(g_strSkinWindowTop, 0xFF0000FFu);
        skin->values.Set(g_strSkinWindowInside, 0xFF102030u);
        skin->values.Set(g_strSkinWindowBorder, 0xFF00FF00u);
        return skin;
    }
    static void Layout(CUIWindow& window) {
        // UpdateLayout works out the minimum sizes and the caption width; ArrangeWindow then fits
        // the content to the given size, which also cuts the title. The order matters because the
        // second step builds on the first.
        window.UpdateLayout();
        window.ArrangeWindow(window.size);
    }
};

TEST_F(UIWindowTest, DefaultsAndRegistration) {
    Ptr<CUIWindow> window(new CUIWindow(uint32_t(-1), uint32_t(-1), String("w")));
    // The -1 arguments ask for the defaults, which turn out as 0x7F for the style and 0x802 for
    // the placement.
    EXPECT_EQ(window->styleFlags, 0x7Fu);
    EXPECT_EQ(window->placementFlags, 0x802u);
    EXPECT_EQ(window->paddingX, 8.0f);  // half the line height of "generic"
    EXPECT_EQ(window->buttonInset, 6.0f);
    EXPECT_EQ(window->size.x, -1.0f);
    EXPECT_FALSE(window->visible);
    // The constructor alone enters the window in the manager's list; nothing here has passed it
    // on.
    EXPECT_TRUE(GetUIFormsManager().windows.Find(window));
    // Without a container a window cannot be activated.
    window->SetVisible(true);
    window->SetActive(true, true);
    EXPECT_FALSE(window->focused);
    window->Close();
}

TEST_F(UIWindowTest, KeysAcceptedAndRefused) {
    Ptr<CTestWindow> window = Open("keys", {20, 20}, {100, 80});
    const struct {
        int key;
        bool accepted;
    } cases[] = {{126, false}, {32, true},  {27, false}, {125, true}, {164, true}, {165, true},
                 {136, false}, {141, true}, {171, true}, {8, true},   {166, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(window->IsKeyAccepted(c.key), c.accepted) << c.key;
    }

    window->SetReadOnly(true);
    // A read-only window reports the key as handled but keeps it from the client, whereas a
    // character is refused outright.
    EXPECT_TRUE(window->OnKey('a', true));  // swallowed
    EXPECT_FALSE(window->OnChar('a'));
    window->SetReadOnly(false);
    EXPECT_TRUE(window->OnKey('a', true));
    // A closing window refuses keys and characters alike, so input can no longer change its
    // content.
    window->closing = true;
    EXPECT_FALSE(window->OnKey('b', true));
    EXPECT_FALSE(window->OnChar('b'));
    window->closing = false;
    // One 'a' from three key presses: the read-only and the closing window passed nothing on.
    EXPECT_EQ(window->Client().keys, (std::vector<int>{'a'}));

    // In a game menu the first navigation key only switches the menus to the keyboard.
    menus.menuStackSize = 1;
    // This press is used up by the switch to keyboard navigation, so the client gets 133 from the
    // second press only.
    EXPECT_TRUE(window->OnKey(133, true));
    EXPECT_TRUE(menus.keyboardNavigation);
    window->OnKey(133, true);
    EXPECT_EQ(window->Client().keys, (std::vector<int>{'a', 133}));
    menus.keyboardNavigation = false;
    // Keyboard navigation is off again but a pad is connected, and key 13 reaches the client at
    // the first press.
    menus.padConnected = true;
    window->OnKey(13, true);
    EXPECT_EQ(window->Client().keys.back(), 13);
}

TEST_F(UIWindowTest, CaptionSquaresCloseAndMinimize) {
    // 200 wide, caption 2 x 8 + 16 = 32 high, inset 6: the right square spans x 174-194, the left 142-168.
    struct Case {
        uint32_t style;
        float x;
        bool hidden;
        bool minimized;
    };
    // With 0x06 both squares exist: 180 hits close and 150 hits minimize. With 0x02 alone the
    // minimize square takes the right-hand place, so 180 minimizes and 150 meets bare caption.
    const Case cases[] = {
        {0x06 | 0x08, 180.0f, true, false},  {0x06 | 0x08, 150.0f, false, true}, {0x02 | 0x08, 180.0f, false, true},
        {0x02 | 0x08, 150.0f, false, false}, {0x08, 100.0f, false, false},  // not movable: consumed without a drag
    };
    for (const Case& c : cases) {
        Ptr<CTestWindow> window = Open("caption", {20, 20}, {200, 100}, c.style);
        // The caption squares are hit by their arranged positions, and no Draw has run that would
        // have arranged them.
        Layout(*window);
        EXPECT_TRUE(window->OnMouseButton({c.x, 10.0f}, true));
        EXPECT_EQ(!window->visible, c.hidden) << c.style << " " << c.x;
        EXPECT_EQ(window->minimized, c.minimized) << c.style << " " << c.x;
        EXPECT_FALSE(window->dragging);
        // A press on the caption is handled by the window and must not reach the client, whichever
        // square it meets.
        EXPECT_TRUE(window->Client().presses.empty());
        window->Close();
    }
}

TEST_F(UIWindowTest, DraggingMovesByTheOffsetAndEndsAutoPlacement) {
    Ptr<CTestWindow> window = Open("drag", {100, 100}, {200, 100}, 0x3F);
    window->autoPlace = true;
    Layout(*window);
    // Read after the layout, since automatic placement may have moved the window away from (100,
    // 100). The expected positions below are offsets from this point.
    const Vec2 start = window->position;
    EXPECT_TRUE(window->OnMouseButton({50.0f, 10.0f}, true));
    EXPECT_TRUE(window->dragging);
    // While dragging, the second argument, the movement, is what counts; the point (0, 0) has no
    // influence. The call returns false even though the window moved.
    EXPECT_FALSE(window->OnMouseMove({0, 0}, {700.0f, 30.0f}));
    EXPECT_EQ(window->position.x, start.x + 700.0f);
    EXPECT_EQ(window->position.y, start.y + 30.0f);
    // Dragging has to switch automatic placement off, or a later arrange would centre the window
    // again and undo the move.
    EXPECT_FALSE(window->autoPlace);
    window->OnMouseButton({50.0f, 10.0f}, false);
    EXPECT_FALSE(window->dragging);
    // Past the right edge it stays until the next arrange, which clamps it to the margin.
    window->Draw(0, 0, 0, 0, nullptr);
    EXPECT_EQ(window->position.x, start.x + 700.0f);
    // Marks the layout as outdated, so the next Draw arranges and clamps: 1024 less the margin of
    // 10 and the width of 200 gives 814.
    window->Invalidate(false);
    window->Draw(0, 0, 0, 0, nullptr);
    EXPECT_EQ(window->position.x, 1024.0f - 10.0f - 200.0f);
}

TEST_F(UIWindowTest, ClientPointsTakeTheSkinsTopGap) {
    Ptr<CTestWindow> window = Open("client", {100, 100}, {200, 150}, 0x3F);
    Ptr<CUIWindowSkin> skin = MakeSkin();
    skin->topGapFactor = 2.0f;
    window->SetSkin(skin);
    Layout(*window);
    // Caption 32, top gap 2 x 8: the client starts 48 below the window's top and 8 right of its left edge.
    EXPECT_TRUE(window->OnMouseButton({58.0f, 60.0f}, true));
    ASSERT_EQ(window->Client().presses.size(), 1u);
    // Button points are relative to the window: 58 - 8 = 50 across and 60 - 48 = 12 down.
    EXPECT_EQ(window->Client().presses[0].x, 50.0f);
    EXPECT_EQ(window->Client().presses[0].y, 12.0f);
    window->OnMouseButton({58.0f, 60.0f}, false);
    // Move points are screen positions, unlike button points, so the window's own position is
    // taken off too: 160 - 100 - 48 = 12.
    window->OnMouseMove({158.0f, 160.0f}, {0, 0});
    ASSERT_EQ(window->Client().moves.size(), 1u);
    EXPECT_EQ(window->Client().moves[0].y, 12.0f);
    // The child may be null, because the origin is the same for the whole client area: 100 + 8 and
    // 100 + 48.
    const Vec2 origin = window->GetChildScreenPosition(Ptr<CUIItem>());
    EXPECT_EQ(origin.x, 108.0f);
    EXPECT_EQ(origin.y, 148.0f);
    // Leaving the client area tells the container once.
    window->OnMouseMove({90.0f, 160.0f}, {0, 0});
    window->OnMouseMove({80.0f, 160.0f}, {0, 0});
    // Both moves lie left of the window at x = 100. The first one ends the hover and the second
    // finds nothing left to end.
    EXPECT_EQ(window->Client().leaves, 1);
}

TEST_F(UIWindowTest, CloseAnimatesOnceOrRemovesAndFocusesTheOwner) {
    AddFramePart("window", {100, 600}, {50, 50}, 1.0f);
    AddFramePart("window_border", {100, 600}, {50, 50}, 1.0f);
    ShipFrame("frame");
    Ptr<CTestWindow> framed(new CTestWindow(uint32_t(-1), String("framed")));
    framed->SetAnimatixName(String("frame"));
    framed->SetVisible(true);
    // The frame starts when the window becomes visible, not when its name is set, so the handle is
    // valid only from here on.
    ASSERT_NE(framed->animatixHandle, -1);
    CAnimatixObject* root = GetAnimatixManager().GetObject(framed->animatixHandle);
    ASSERT_NE(root, nullptr);
    CAnimatixObject* part = root->FindItemRecursive(String("window"), false);
    CAnimatixObject* border = root->FindItemRecursive(String("window_border"), false);
    ASSERT_TRUE(part && border);
    EXPECT_EQ(part->window.Get(), framed.Get());  // the scene draws the window at its depth
    framed->animateClose = true;
    framed->Close();
    EXPECT_TRUE(framed->closing);
    EXPECT_TRUE(part->reversed);
    EXPECT_TRUE(border->reversed);
    // Cleared by hand as a marker: if the second Close started the closing animation again, the
    // flag would be set once more.
    part->reversed = false;
    framed->Close();  // a second close does nothing
    EXPECT_FALSE(part->reversed);
    // With a closing animation the window is only closing; it is not yet closed while the frame
    // plays backwards, and it already refuses keys.
    EXPECT_FALSE(framed->closed);
    EXPECT_FALSE(framed->OnKey('a', true));
    // The frame part holds a reference to the window. Without this release the window would stay
    // alive after the test's own pointer is gone.
    part->window.Release();

    // A frame that fails to start leaves the plain look.
    Ptr<CTestWindow> plain(new CTestWindow(uint32_t(-1), String("plain")));
    plain->SetAnimatixName(String("missing"));
    plain->SetVisible(true);
    // The name is cleared when the frame cannot start. If it stayed, the window would count as
    // framed but not playing, and Draw would show nothing at all.
    EXPECT_TRUE(plain->animatixName.IsEmpty());

    Ptr<CTestWindow> owner = Open("owner", {20, 20}, {100, 80});
    Ptr<UITestItems::CLeaf> leaf(new UITestItems::CLeaf());
    owner->container->InsertChild(0, leaf);
    // The owner is an item inside another window. On closing, the focus goes to that item, and its
    // window becomes the active one with it.
    plain->SetOwner(leaf);
    plain->SetActive(true, true);
    plain->Close();
    // Nothing is animated here, so Close finishes at once and also lets go of the container.
    EXPECT_TRUE(plain->closed);
    EXPECT_FALSE(plain->container);
    EXPECT_TRUE(leaf->focused);
    EXPECT_TRUE(owner->focused);
    EXPECT_EQ(GetUIFormsManager().GetActiveWindow().Get(), owner.Get());
}

TEST_F(UIWindowTest, ReactivationGivesTheFocusBackAndFocusCyclesWrap) {
    Ptr<CTestWindow> window = Open("focus", {20, 20}, {100, 80}, 0x7F | 0x80);
    Ptr<UITestItems::CLeaf> first(new UITestItems::CLeaf());
    Ptr<UITestItems::CLeaf> second(new UITestItems::CLeaf());
    // Both leaves get fixed places, first before second, so a forward step from second can reach
    // first only by wrapping round.
    window->container->InsertChild(0, first);
    window->container->InsertChild(1, second);
    second->Focus();
    EXPECT_TRUE(window->focused);
    // Deactivation takes the focus from the leaf, but the window remembers which item had it and
    // hands it back when activated again.
    window->SetActive(false, true);
    EXPECT_FALSE(second->focused);
    window->SetActive(true, true);
    EXPECT_TRUE(second->focused);
    // With the local cycle the focus wraps inside the window.
    EXPECT_TRUE(window->FocusNext(second, true, 0));
    EXPECT_TRUE(first->focused);
    EXPECT_TRUE(window->focused);
}

TEST_F(UIWindowTest, CaptionReservesTwentyGlyphsAndCutsLongTitles) {
    Ptr<CTestWindow> shortTitle = Open("short", {20, 20}, {300, 100});
    shortTitle->UpdateLayout();
    // Five letters would need only 40 pixels, but room for 20 glyphs of 8 is reserved: 160 plus 16
    // of padding is 176.
    EXPECT_EQ(shortTitle->captionMinWidth, 20 * 8 + 16.0f);
    // The caption's 32 pixels plus the padding of 8 above and below the client give the minimum
    // height of 48.
    EXPECT_EQ(shortTitle->minimumSize.y, 16.0f + 32.0f);
    Ptr<CTestWindow> longTitle = Open("abcdefghijklmnopqrstuvwxyz0123", {20, 20}, {200, 100});
    longTitle->UpdateLayout();
    // Above 20 glyphs the title's real length counts: 30 x 8 + 16 = 256, more than the window's
    // 200, which is why the title is cut below.
    EXPECT_EQ(longTitle->captionMinWidth, 30 * 8 + 16.0f);

    // 200 less the two buttons leaves 130 for the caption, 114 for the title: 14 glyphs, 11 and "...".
    longTitle->ArrangeWindow(longTitle->size);
    EXPECT_STREQ(longTitle->displayTitle.c_str(), "abcdefghijk...");
    // Drops whatever was recorded so far, so the single text expected below comes from this Draw.
    recorder.Clear();
    longTitle->SetActive(true, true);
    longTitle->Draw(0, 0, 0, 0, nullptr);
    const auto texts = recorder.CallsOf(EOp::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "abcdefghijk...");
    // The text starts one padding inside the window: 20 + 8 = 28 from the left and 28 from the
    // top.
    EXPECT_EQ(texts[0].points[0].x, 28.0f);
    EXPECT_EQ(texts[0].points[0].y, 768.0f - 28.0f);
    shortTitle->ArrangeWindow(shortTitle->size);
    // 300 less 70 for the buttons and 16 of padding leaves 214, and "short" needs 40, so it stays
    // whole.
    EXPECT_STREQ(shortTitle->displayTitle.c_str(), "short");
}

TEST_F(UIWindowTest, AutoPlacementCentresAndClampingKeepsTheMargins) {
    Ptr<CTestWindow> centred = Open("centred", {0, 0}, {300, 200});
    centred->autoPlace = true;
    // Draw is enough to place the window: (1024 - 300) / 2 = 362 and (768 - 200) / 2 = 284.
    centred->Draw(0, 0, 0, 0, nullptr);
    EXPECT_EQ(centred->position.x, 362.0f);
    EXPECT_EQ(centred->position.y, 284.0f);

    // The window is 100 by 50 and the margin 10, so x stays within 10 to 914 and y within 10 to
    // 708. That is why 700 is kept while 720 becomes 708. The added bit 0x40 in the last style
    // lifts the limits.
    const struct {
        uint32_t style;
        Vec2 at;
        Vec2 expected;
    } cases[] = {
        {0x3F, {1000, 5}, {914, 10}},
        {0x3F, {-50, 700}, {10, 700}},
        {0x3F, {-50, 720}, {10, 708}},
        {0x7F, {1000, 5}, {1000, 5}},  // free placement
    };
    for (const auto& c : cases) {
        Ptr<CTestWindow> window = Open("clamped", c.at, {100, 50}, c.style);
        window->Draw(0, 0, 0, 0, nullptr);
        EXPECT_EQ(window->position.x, c.expected.x) << c.style;
        EXPECT_EQ(window->position.y, c.expected.y) << c.style;
        window->Close();
    }
}

TEST_F(UIWindowTest, PlainLookFadesWhileInactive) {
    Ptr<CTestWindow> window = Open("plain", {100, 100}, {200, 150}, 0x3F);
    window->SetSkin(MakeSkin());
    // The zeros given to Draw are not used: the window draws at its own position and size, as the
    // points below show.
    window->Draw(0, 0, 0, 0, nullptr);
    auto rects = recorder.CallsOf(EOp::Rect);
    ASSERT_EQ(rects.size(), 2u);
    // The skin's colours are opaque, so the alpha comes from the opacity alone: 0.7 x 255 = 178.5,
    // rounded to 179, which is 0xB3.
    EXPECT_EQ(rects[0].colours[0], 0xB30000FFu);  // caption bar at 70 %
    EXPECT_EQ(rects[1].colours[0], 0xB3102030u);  // inside
    // The inside begins right under the caption bar: 100 + 32 = 132 from the top of the screen.
    EXPECT_EQ(rects[1].points[0].y, 768.0f - 132.0f);
    EXPECT_FALSE(rects[0].clipEnabled);
    const auto outlines = recorder.CallsOf(EOp::RectOutline);
    ASSERT_GE(outlines.size(), 3u);  // border, close and minimize squares
    EXPECT_EQ(outlines[0].colours[0], 0xB300FF00u);
    EXPECT_EQ(recorder.CallsOf(EOp::PrimitiveItem).size(), 1u);  // the close cross
    EXPECT_EQ(recorder.CallsOf(EOp::Line).size(), 1u);           // the minimize bar
    // The client is drawn inside the frame: 8 in, below the 32-pixel caption and the 8-pixel top gap.
    ASSERT_EQ(window->Client().draws.size(), 1u);
    EXPECT_EQ(window->Client().draws[0].x, 108.0f);
    EXPECT_EQ(window->Client().draws[0].y, 140.0f);
    // The client loses 8 pixels at each side, 200 - 16 = 184, and in height the caption, the top
    // gap and the bottom padding, 32 + 8 + 8 = 48.
    EXPECT_EQ(window->Client().drawSizes[0].x, 184.0f);
    EXPECT_EQ(window->Client().drawSizes[0].y, 150.0f - 48.0f);

    recorder.Clear();
    window->SetActive(true, true);
    window->Draw(0, 0, 0, 0, nullptr);
    rects = recorder.CallsOf(EOp::Rect);
    // An active window ignores the inactive opacity, so the skin's full alpha FF is back.
    EXPECT_EQ(rects[1].colours[0], 0xFF102030u);
}

TEST_F(UIWindowTest, DrawnThroughTheEngineDrawerItAppendsHudItems) {
    // A renderer without a device or shaders: the primitive items are appended all the same.
    auto renderer = std::make_unique<CRenderer>();
    CRenderer* savedRenderer = g_renderer;
    g_renderer = renderer.get();
    CFileSystem* savedFileSystem = g_fileSystem;
    // The folder does not exist, so no shader file can be found and drawing has to manage without.
    CFileSystem fileSystem(String("/nonexistent"), String(""));
    g_fileSystem = &fileSystem;
    InitPrimitiveRendering();
    // Taking the recorder out makes GetDraw2D return the engine's own drawer, which then needs the
    // same screen size as the recorder's tests.
    SetDraw2D(nullptr);
    GetDraw2D().SetScreenSize(1024, 768);

    Ptr<CTestWindow> window = Open("plain", {100, 100}, {200, 150}, 0x3F);
    window->SetSkin(MakeSkin());
    window->Draw(0, 0, 0, 0, nullptr);
    const RenderFrameState& frame = *renderer->GetWritingFrameState();
    EXPECT_GE(frame.items.Count(), 5u) << "caption, inside, border and the caption squares";
    for (const RenderItem& item : frame.items) {
        EXPECT_EQ(item.list, 23u);
    }
    // An empty recorder proves that the window drew through GetDraw2D and kept no pointer to the
    // earlier drawer.
    EXPECT_TRUE(recorder.CallsOf(EOp::Rect).empty());

    // The recorder goes back in before the window closes. The primitives and shaders are then shut
    // down while the test's renderer and file system are still installed, and the saved globals
    // return last, before those local objects are destroyed.
    SetDraw2D(&recorder);
    window->Close();
    ShutdownPrimitiveRendering();
    g_shaderManager.DestroyAll();
    g_fileSystem = savedFileSystem;
    g_renderer = savedRenderer;
}

TEST_F(UIWindowTest, AnimatixLookFollowsTheFramePartsOrDrawsNothing) {
    Ptr<CTestWindow> window(new CTestWindow(0x20, String("framed")));
    window->SetSkin(MakeSkin());
    // Activated so that the skin's 0.7 for inactive windows does not mix into the alpha checked
    // below.
    window->SetActive(true, true);
    window->SetAnimatixName(String("frame"));
    // Forces the state between naming and playing. Draw must then show neither the plain look nor
    // the client, because the frame decides where the window is.
    window->animatixHandle = -1;
    window->Draw(0, 0, 0, 0, nullptr);
    EXPECT_TRUE(recorder.calls.empty());  // named but not playing
    EXPECT_TRUE(window->Client().draws.empty());

    AddFramePart("window", {200, 568}, {100, 80}, 1.0f);
    ShipFrame("frame");
    window->openBlendTime = 0.0f;  // fully shown at once: the alpha is the user alpha
    window->SetVisible(true);
    ASSERT_NE(window->animatixHandle, -1);
    // The frame has to be laid out before Draw, which takes the window's position and size from
    // the part.
    LayOutPlaying(window->animatixHandle);
    GetAnimatixManager().SetAlpha(window->animatixHandle, 0.5f);
    window->Draw(0, 0, 0, 0, nullptr);
    // The part's position is its centre, counted from the bottom: 200 - 50 = 150 across, and 768 -
    // 568 - 40 = 160 down.
    EXPECT_EQ(window->position.x, 150.0f);
    EXPECT_EQ(window->position.y, 160.0f);
    EXPECT_EQ(window->size.x, 100.0f);
    EXPECT_EQ(window->opacity, 0.5f);
    const auto rects = recorder.CallsOf(EOp::Rect);
    ASSERT_EQ(rects.size(), 1u);
    // The user alpha of 0.5 gives 127.5, rounded to 128, which is 0x80. The inside is the one
    // rectangle, as the frame itself stands for border and caption.
    EXPECT_EQ(rects[0].colours[0], 0x80102030u);
    // Without a caption part the frame leaves a top gap as wide as the side border.
    EXPECT_EQ(window->captionHeight, 8.0f);
    // Draw leaves the drawer's shared opacities at 1; otherwise whatever is drawn next would fade
    // along with this window.
    EXPECT_EQ(recorder.GetPrimitiveOpacity(), 1.0f);
    EXPECT_EQ(recorder.GetTextOpacity(), 1.0f);
    GetAnimatixManager()
        .GetObject(window->animatixHandle)
        ->FindItemRecursive(String("window"), false)
        ->window.Release();
}

TEST_F(UIWindowTest, EmptyWindowsPlayTheirSoundOnceAndDebugOutlinesAreRed) {
    // A width of 0 makes the window empty: nothing is drawn, yet the sound and the layout take
    // their course.
    Ptr<CTestWindow> empty = Open("empty", {20, 20}, {0, 50});
    empty->playSounds = true;
    empty->Draw(0, 0, 0, 0, nullptr);
    EXPECT_TRUE(empty->openSoundPlayed);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(empty->minimumSize.y, 48.0f);  // the layout still ran

    d_ui_forms.SetInt(1);
    empty->Draw(0, 0, 0, 0, nullptr);
    EXPECT_TRUE(recorder.calls.empty());  // not even the debug outline
    Ptr<CTestWindow> window = Open("debug", {100, 100}, {200, 150}, 0x08);
    window->Draw(0, 0, 0, 0, nullptr);
    const auto outlines = recorder.CallsOf(EOp::RectOutline);
    // The debug outline comes last, over the window's own outlines, so it is looked up at the back
    // of the list.
    ASSERT_FALSE(outlines.empty());
    EXPECT_EQ(outlines.back().colours[0], 0xFFFF0000u);
    EXPECT_EQ(outlines.back().points[0].x, 100.0f);
    EXPECT_FALSE(outlines.back().clipEnabled);
}

TEST_F(UIWindowTest, ClosingOrReplacingTheClientRunsItsOwnCleanUp) {
    for (const bool close : {true, false}) {
        // The test keeps its own reference to the grid, so the grid outlives its removal from the
        // window and its emptied lists can still be read.
        Ptr<CUIContainerGrid> grid(new CUIContainerGrid(0.0f, -1));
        grid->SetItem1x1(0, 0, -1, Ptr<CUIItem>(new UITestItems::CLeaf()), String());
        Ptr<CUIWindow> window(new CUIWindow(uint32_t(-1), Ptr<CUIContainer>(grid.Get()), String("w")));
        if (close) {
            window->Close();
        } else {
            // Replacing the container must clean up the old one just as closing does, hence the
            // two rounds of the loop.
            window->SetContainer(Ptr<CUIContainer>(new CUIContainerGrid(0.0f, -1)));
        }
        // The grid's clean-up empties its cells too, which hold the children.
        EXPECT_TRUE(grid->childInfos.IsEmpty()) << close;
        EXPECT_TRUE(grid->cells.IsEmpty()) << close;
        // In the first round this is a second Close, which has to be harmless; in the second round
        // it is the window's only one.
        window->Close();
    }
}

TEST_F(UIWindowTest, ShortRectsPutTheirCornersInOrder) {
    // The corners arrive in reverse order and are sorted per axis. Fractions are cut towards zero,
    // so 10.9 becomes 10 and -5.5 becomes -5, not -6.
    const Rect16 r = ShortRect::FromFloatCorners(30.7f, 40.2f, 10.9f, -5.5f);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.right, 30);
    EXPECT_EQ(r.top, -5);
    EXPECT_EQ(r.bottom, 40);
}

}  // namespace UIWindowTestLocal
