// Display-mode tables, the video option lists, mode validation and application, and the safe region.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/CVarTable.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/window/HeadlessPlatform.h"
#include "render/Renderer.h"

namespace VideoModesTestLocal {

constexpr uint32_t kX8 = gfx::FMT_X8R8G8B8;

// TableReady is handed over as a bare function address and takes no argument, so its answer lives
// at namespace scope. SetUp puts it back to false, which keeps one test's ready table from leaking
// into the next.
bool g_tableReady = false;
bool TableReady() { return g_tableReady; }
// The angle brackets make a localized label recognizable: a label in brackets shows both that the
// hook was called and which key it was given.
String LocalizeKey(const String& key) { return String((std::string("<") + key.c_str() + ">").c_str()); }

// Reads the stored value of each option, while Labels reads the text shown for it. Order is kept,
// so comparing the result checks the order of the options as well as their content.
std::vector<std::string> Values(const CVar& v) {
    std::vector<std::string> out;
    for (const TCVarEntry& e : v.desc.entries) {
        out.push_back(e.first.c_str());
    }
    return out;
}

std::vector<std::string> Labels(const CVar& v) {
    std::vector<std::string> out;
    for (const TCVarEntry& e : v.desc.entries) {
        out.push_back(e.second.c_str());
    }
    return out;
}

class VideoModesTest : public ::testing::Test {
protected:
    // The platform is installed before the renderer is made and removed after it is destroyed, so
    // the renderer never outlives the platform that it may ask.
    void SetUp() override {
        iq::window::SetPlatform(&platform);
        renderer = std::make_unique<CRenderer>();
        system = new gfx::RecordingSystem();
        renderer->SetSystem(system);
        g_tableReady = false;
        renderer->shellHooks.stringTableAvailable = &TableReady;
        renderer->shellHooks.localize = &LocalizeKey;
        // The variables are globals shared by all tests. Emptying them makes the list builders
        // treat each one as unset. The monitor is among them, so its "0" has to be written after
        // this loop.
        for (CVar* v : Touched()) {
            v->Set(String(""));
        }
        r_fullscreen_monitor.Set(String("0"));
    }
    void TearDown() override {
        renderer.reset();
        iq::window::SetPlatform(nullptr);
        // The list builders may have given the variables defaults; they go back to the table's.
        for (CVar* v : Touched()) {
            // The default goes back first because the next line copies it into the value. In the
            // other order the value would keep a default that a list builder had put there.
            v->SetDefault(String(v == &r_fullscreen_monitor ? "0" : ""));
            v->Set(v->GetDefault());
        }
        r_fullscreen.Set(r_fullscreen.GetDefault());
        r_win_width.Set(r_win_width.GetDefault());
        r_win_height.Set(r_win_height.GetDefault());
    }
    // The variables whose values SetUp clears and whose values and defaults TearDown restores. A
    // test that leaves another variable changed has to restore it elsewhere, as TearDown does for
    // the three window settings.
    static std::vector<CVar*> Touched() {
        return {&r_fullscreen_modes, &r_fullscreen_refreshes, &r_fullscreen_aspect, &r_fullscreen_monitor};
    }
    // Replaces the first adapter's modes with one size at the given rates, kept in the given order
    // so that sorting is left to the renderer. Nothing is rebuilt here: the lists change only at
    // the next BuildVideoModeLists.
    void OneModeWithRates(const std::vector<uint32_t>& rates) {
        system->adapters[0].modes.clear();
        for (uint32_t rate : rates) {
            system->adapters[0].modes.push_back(gfx::DisplayMode{1280, 720, rate, kX8});
        }
        r_fullscreen_modes.Set(String("1280x720"));
    }

    iq::window::CHeadlessPlatform platform = iq::window::CHeadlessPlatform::MakeForTests();
    std::unique_ptr<CRenderer> renderer;
    // Kept beside the renderer so that tests can edit the adapters after the system is handed
    // over. The fixture never deletes it and must not use it once the renderer is gone.
    gfx::RecordingSystem* system = nullptr;
};

// The expected classes follow width divided by height: 1.25 and 1.33 give 0, 1.6 and 1.67 give 1,
// 1.78 gives 2, and 2.37 or 5.33 gives 3. 1366 x 768 is 1.779, not exactly 16:9, and still lands
// in class 2, so ranges decide rather than equality.
TEST(VideoModeAspectTest, ClassesFollowTheRatioWindowsInOrder) {
    const struct {
        uint32_t width, height;
        int32_t aspect;
    } cases[] = {{1280, 1024, 0}, {1024, 768, 0}, {1600, 1200, 0}, {1680, 1050, 1}, {1920, 1200, 1},
                 {1920, 1080, 2}, {1366, 768, 2}, {1600, 960, 1},  {5760, 1080, 3}, {2560, 1080, 3}};
    for (const auto& c : cases) {
        VideoModeRecord mode;
        mode.width = c.width;
        mode.height = c.height;
        EXPECT_EQ(CRenderer::GetAspectClass(mode), c.aspect) << c.width << " x " << c.height;
    }
}

TEST(VideoModeDescTest, EnumFromListCopiesExactlyItsOptions) {
    TCVarEntries pairs;
    for (int i = 0; i < 5; ++i) {
        pairs.Add(TCVarEntry(String::Format("%d", i), String::Format("label %d", i)));
    }
    const CVarDesc desc = CVarDesc::CreateEnumFromList(String("Title"), pairs);
    EXPECT_STREQ(desc.description.c_str(), "Title");
    EXPECT_EQ(desc.type, int32_t(ECVarType::Enum));
    EXPECT_FLOAT_EQ(desc.minValue, -1.0f);
    EXPECT_FLOAT_EQ(desc.maxValue, -1.0f);
    EXPECT_EQ(desc.entries.Count(), 5u);
    // Capacity is compared as well as count: the descriptor must hold room for its five options
    // and no spare slots. The empty list below must likewise reserve nothing.
    EXPECT_EQ(desc.entries.Capacity(), 5u);
    EXPECT_STREQ(desc.entries[4].second.c_str(), "label 4");
    const CVarDesc empty = CVarDesc::CreateEnumFromList(String("None"), TCVarEntries());
    EXPECT_EQ(empty.entries.Capacity(), 0u);
}

TEST_F(VideoModesTest, TablesKeepWideModesSortedWithTheirRatesAndNameTwinAdapters) {
    system->adapters.resize(2);
    // The input is deliberately out of order, with the widest mode first and the rates falling.
    // 800 x 600 must not reach the table, which leaves two sizes on the first adapter and one on
    // the second, three records in all.
    std::vector<gfx::DisplayMode> modes = {{1920, 1080, 60, kX8}, {800, 600, 60, kX8}};
    // The rates run from 100 down to 66, so the lowest ones arrive last. Keeping the first 31 seen
    // would be wrong: the record must end up with 66 to 96 and lose 97 to 100.
    for (uint32_t rate = 100; rate > 65; --rate) {
        modes.push_back(gfx::DisplayMode{1280, 720, rate, kX8});  // 35 more rates of one size
    }
    system->adapters[0].modes = modes;
    system->adapters[1].modes = {{1024, 768, 60, kX8}};
    renderer->BuildVideoModeLists();

    ASSERT_EQ(renderer->videoModes.Count(), 3u);
    const VideoModeRecord& first = renderer->videoModes[0];
    EXPECT_EQ(first.width, 1280u);
    EXPECT_EQ(first.refreshRates[0], 66u);
    EXPECT_EQ(first.refreshRates[30], 96u) << "only the lowest 31 rates stay";
    EXPECT_EQ(first.spare, 0u);
    EXPECT_EQ(renderer->videoModes[1].width, 1920u);
    // 1024 x 768 is narrower than both other modes yet comes last, so records are ordered by
    // adapter before width.
    EXPECT_EQ(renderer->videoModes[2].adapter, 1u);

    ASSERT_EQ(renderer->videoAdapters.Count(), 2u);
    EXPECT_STREQ(renderer->videoAdapters[0].name.c_str(), "Ironquill recording adapter(#0)");
    EXPECT_STREQ(renderer->videoAdapters[1].name.c_str(), "Ironquill recording adapter(#1)");
    EXPECT_EQ(renderer->videoAdapters[1].desktopWidth, 1920);
    EXPECT_EQ(Values(r_fullscreen_monitor), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(Labels(r_fullscreen_monitor)[1], "Ironquill recording adapter(#1)");
    EXPECT_STREQ(r_fullscreen_monitor.desc.description.c_str(), "Full screen monitors");

    // The desktop's mode is the default; an empty value fails the list's check and takes the first option.
    EXPECT_STREQ(r_fullscreen_modes.GetDefault().c_str(), "1920x1080");
    EXPECT_STREQ(r_fullscreen_modes.GetValue().c_str(), "1280x720");
    EXPECT_STREQ(r_fullscreen_aspect.GetValue().c_str(), "2");
    // Both sizes have a ratio of 1.78, so they belong to aspect class 2, which was just selected,
    // and both are offered. The second adapter's mode stays out because the monitor setting is
    // "0".
    EXPECT_EQ(Values(r_fullscreen_modes), (std::vector<std::string>{"1280x720", "1920x1080"}));
    EXPECT_STREQ(r_fullscreen_modes.desc.description.c_str(), "Full screen modes");
    EXPECT_EQ(renderer->BuildFullscreenModeList(1, -1), String("1024x768")) << "no desktop mode: the first";
}

TEST_F(VideoModesTest, RefreshListOffersTheDefaultThenEachRateAndReturnsTheOneClosestTo60) {
    // The rates are given unsorted to show that the options come out ascending, with "0" placed
    // ahead of them as the default.
    OneModeWithRates({75, 50, 60, 59});
    EXPECT_EQ(renderer->BuildVideoModeLists(), 60u);
    EXPECT_EQ(Values(r_fullscreen_refreshes), (std::vector<std::string>{"0", "50", "59", "60", "75"}));
    EXPECT_EQ(Labels(r_fullscreen_refreshes), (std::vector<std::string>{"", "50Hz", "59Hz", "60Hz", "75Hz"}))
        << "no string table yet: the default's label is empty";
    EXPECT_STREQ(r_fullscreen_refreshes.desc.description.c_str(), "Fullscreen refresh rates for current mode");
    EXPECT_STREQ(r_fullscreen_refreshes.GetValue().c_str(), "0");

    const struct {
        std::vector<uint32_t> rates;
        uint32_t closest;
    } cases[] = {{{59, 61}, 61}, {{144}, 0}, {{120, 144}, 120}, {{60}, 60}};
    for (const auto& c : cases) {
        OneModeWithRates(c.rates);
        EXPECT_EQ(renderer->BuildVideoModeLists(), c.closest);
    }
    EXPECT_EQ(renderer->BuildRefreshRateList(0, -1, String("1600x900")), 0u) << "a mode the table lacks";
}

TEST_F(VideoModesTest, AspectListWaitsForTheStringTable) {
    // One mode for each of the classes 0, 1 and 2, with ratios 1.25, 1.6 and 1.78.
    system->adapters[0].modes = {{1280, 1024, 60, kX8}, {1680, 1050, 60, kX8}, {1920, 1080, 60, kX8}};
    // TearDown restores values and defaults but not descriptors, so options built by an earlier
    // test could still be attached. An empty descriptor makes the zero count below meaningful.
    r_fullscreen_aspect.SetDescriptor(CVarDesc(String("Fullscreen aspect"), int32_t(ECVarType::Enum), -1, -1));
    renderer->BuildVideoModeLists();
    EXPECT_EQ(r_fullscreen_aspect.desc.entries.Count(), 0u);
    EXPECT_STREQ(r_fullscreen_aspect.GetValue().c_str(), "2") << "the desktop's class is the default";

    // The lists are not refreshed by the table becoming available; they have to be built again.
    // This second build fills in the aspect options and the refresh default's label, which were
    // missing before.
    g_tableReady = true;
    renderer->BuildVideoModeLists();
    EXPECT_EQ(Values(r_fullscreen_aspect), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(Labels(r_fullscreen_aspect)[1], "<UI_option_video_full_screen_aspect_1>");
    EXPECT_STREQ(r_fullscreen_aspect.desc.description.c_str(), "Full screen aspect");
    EXPECT_EQ(Labels(r_fullscreen_refreshes)[0], "<UI_option_video_full_screen_refresh_rate_default>");
    EXPECT_EQ(Values(r_fullscreen_modes), (std::vector<std::string>{"1920x1080"})) << "class 2 only";
}

TEST_F(VideoModesTest, ApplyingTheModeTakesTheDesktopWhenUnsetAndClampsAWindow) {
    system->adapters.resize(2);
    // The rectangle holds left, top, right and bottom, so this desktop is 3200 - 1920 = 1280 wide
    // and 1024 high. Its mode is listed second, which keeps a fallback to the first mode from
    // passing by accident.
    system->adapters[1].monitor = gfx::Rect{1920, 0, 3200, 1024};
    system->adapters[1].modes = {{1024, 768, 60, kX8}, {1280, 1024, 60, kX8}};
    r_fullscreen.SetInt(1);
    r_fullscreen_monitor.SetInt(1);
    // The mode variable is still empty from SetUp, so the size comes from the second monitor's
    // desktop and is also written back to the variable.
    renderer->ApplyVideoMode(false);
    EXPECT_TRUE(renderer->fullscreen);
    EXPECT_EQ(renderer->adapterIndex, 1u);
    EXPECT_STREQ(r_fullscreen_modes.GetValue().c_str(), "1280x1024");
    EXPECT_EQ(renderer->backBufferWidth, 1280u);
    EXPECT_EQ(renderer->backBufferHeight, 1024u);

    r_fullscreen.SetInt(0);
    r_fullscreen_monitor.SetInt(0);
    r_fullscreen_modes.Set(String("1920x1080"));
    r_win_width.SetInt(1280);
    r_win_height.SetInt(720);
    renderer->ApplyVideoMode(true);
    EXPECT_EQ(renderer->backBufferWidth, 1280u);
    EXPECT_EQ(renderer->backBufferHeight, 720u);
    renderer->ApplyVideoMode(false);
    EXPECT_EQ(renderer->backBufferWidth, 1280u) << "a window's mode is the window, not the desktop";
    uint32_t width = 0;
    uint32_t height = 0;
    renderer->GetWindowedBackBufferSize(&width, &height);
    EXPECT_EQ(width, 1280u);
    EXPECT_EQ(height, 720u);
    // This size is larger than the 1280 x 720 window and is not the desktop's, so it separates the
    // two calls: false leaves 1600 wide, true brings it down to the window.
    r_fullscreen_modes.Set(String("1600x900"));
    renderer->ApplyVideoMode(false);
    EXPECT_EQ(renderer->backBufferWidth, 1600u) << "without the clamp a chosen mode stands";
    renderer->ApplyVideoMode(true);
    EXPECT_EQ(renderer->backBufferWidth, 1280u);
    EXPECT_EQ(renderer->backBufferHeight, 720u);

    // The index is 0 from the windowed calls above. With the monitor now set to 1, an unlocked
    // renderer would move to adapter 1, so staying at 0 proves the lock.
    renderer->adapterLocked = true;
    r_fullscreen_monitor.SetInt(1);
    renderer->ApplyVideoMode(false);
    EXPECT_EQ(renderer->adapterIndex, 0u) << "a locked adapter ignores the monitor setting";
}

TEST_F(VideoModesTest, ValidationCorrectsAdapterModeAndRate) {
    system->adapters[0].modes = {{1280, 720, 60, kX8}, {1280, 720, 75, kX8}, {1920, 1080, 60, kX8}};
    renderer->BuildVideoModeLists();
    // No adapter has index 4, so validation must settle on adapter 0. Only there can 1280 x 720 at
    // 75 Hz be found and kept.
    renderer->adapterIndex = 4;
    renderer->presentParameters.backBufferWidth = 1280;
    renderer->presentParameters.backBufferHeight = 720;
    renderer->presentParameters.fullScreenRefreshRate = 75;
    r_fullscreen_refreshes.Set(String("75"));
    renderer->ValidateFullscreenMode();
    EXPECT_EQ(renderer->adapterIndex, 0u);
    EXPECT_EQ(renderer->presentParameters.fullScreenRefreshRate, 75u) << "an offered rate stays";

    // The present parameters still hold the valid 75, so their drop to 0 shows that the variable's
    // 85 is what gets checked. Variable and parameter are reset together.
    r_fullscreen_refreshes.Set(String("85"));
    renderer->ValidateFullscreenMode();
    EXPECT_EQ(renderer->presentParameters.fullScreenRefreshRate, 0u);
    EXPECT_STREQ(r_fullscreen_refreshes.GetValue().c_str(), "0");

    // A size missing from the table is replaced by 1920 x 1080, in the present parameters and in
    // the variable alike, so the two cannot disagree afterwards.
    renderer->presentParameters.backBufferWidth = 1600;
    renderer->presentParameters.backBufferHeight = 900;
    renderer->ValidateFullscreenMode();
    EXPECT_EQ(renderer->presentParameters.backBufferWidth, 1920u);
    EXPECT_EQ(renderer->presentParameters.backBufferHeight, 1080u);
    EXPECT_STREQ(r_fullscreen_modes.GetValue().c_str(), "1920x1080");
}

// Display layouts fed to the safe region.
class FakeSpannedDisplays : public ISpannedDisplayProvider {
public:
    std::vector<SpannedDisplayRect> rects;
    // Appends to the caller's array and answers false when there is no layout. The two size
    // arguments are ignored, so a test has to keep the rectangles in step with the mode size
    // itself.
    bool GetDisplayRects(uint32_t, uint32_t,
                         TDynArray<SpannedDisplayRect, TaggedAllocator<MEMTAG_RENDER>>& out) override {
        for (const SpannedDisplayRect& r : rects) {
            out.Add(r);
        }
        return !rects.empty();
    }
};

class FakeDisplayGroup : public IDisplayGroupProvider {
public:
    std::vector<DisplayGroupEntry> displays;
    bool GetActiveGroup(TDynArray<DisplayGroupEntry, TaggedAllocator<MEMTAG_RENDER>>& out) override {
        for (const DisplayGroupEntry& d : displays) {
            out.Add(d);
        }
        return !displays.empty();
    }
};

TEST_F(VideoModesTest, SafeRegionIsTheMiddleOfARowOrThePreferredGroupDisplay) {
    FakeSpannedDisplays spanned;
    FakeDisplayGroup group;
    renderer->spannedDisplays = &spanned;
    renderer->displayGroups = &group;
    renderer->modeWidth = 5760;
    renderer->modeHeight = 1080;
    renderer->fullscreen = true;

    renderer->UpdateSafeRegion();
    EXPECT_EQ(renderer->GetSafeRegion().width, 5760) << "no drivers: the whole mode";

    // These rectangles have inclusive edges: the middle display is 3839 - 1920 + 1 = 1920 wide and
    // 1079 + 1 = 1080 high. The all-zero fourth one must be left out of the count, otherwise the
    // row would have no middle display.
    spanned.rects = {{0, 0, 1919, 1079}, {1920, 0, 3839, 1079}, {3840, 0, 5759, 1079}, {0, 0, 0, 0}};
    renderer->UpdateSafeRegion();
    const RenderSafeRegion& r = renderer->GetSafeRegion();
    EXPECT_EQ(r.x, 1920);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.width, 1920);
    EXPECT_EQ(r.height, 1080);

    renderer->fullscreen = false;
    renderer->UpdateSafeRegion();
    EXPECT_EQ(renderer->GetSafeRegion().x, 0) << "a window keeps the whole mode";
    renderer->fullscreen = true;

    // An even row has no middle display, so the region falls back to the whole 3840.
    spanned.rects = {{0, 0, 1919, 1079}, {1920, 0, 3839, 1079}};
    renderer->modeWidth = 3840;
    renderer->UpdateSafeRegion();
    EXPECT_EQ(renderer->GetSafeRegion().width, 3840) << "two displays: the full size";

    spanned.rects = {{0, 0, 1919, 1079}, {1920, 0, 3839, 1079}, {3840, 0, 5759, 1079}};
    renderer->modeWidth = 5760;
    // Group entries give a position and a size, not inclusive edges. The flagged entry's second
    // rectangle becomes the region: x is 1930 rather than the 1920 that the row of three would
    // give, which shows that the group wins.
    group.displays = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, false},
                      {{1920, 0, 1920, 1080}, {1930, 10, 1900, 1060}, true}};
    renderer->UpdateSafeRegion();
    EXPECT_EQ(renderer->GetSafeRegion().x, 1930) << "the AMD preferred display overrides";
    EXPECT_EQ(renderer->GetSafeRegion().height, 1060);
}

}  // namespace VideoModesTestLocal
