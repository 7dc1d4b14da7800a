// The profile statistics page: its head line, buttons and view switch, and the two views' grids.
#include "menus/GameMenuProfile.h"

#include <cmath>
#include <cstdint>

#include "console/CVarTable.h"
#include "core/MemoryStats.h"
#include "menus/GameMenuManager.h"
#include "menus/MenuIds.h"
#include "menus/MenuPageFit.h"
#include "menus/MenuProfileCalls.h"
#include "menus/MenuText.h"
#include "render/scene/Draw2D.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/vm/SCApi.h"
#include "ui/UIContainerOrder.h"
#include "ui/UIStrings.h"
#include "ui/UIWindowSkin.h"

namespace GameMenuProfileLocal {

// Gathers a player's statistics from the save system and the scripts and lays them out as a basic
// or a detailed view. The constructor builds the fixed parts, the head line, an empty grid and the
// button row, then calls OnEvent directly to fill the grid. OnEvent does that once per build,
// guarded by m_built, and m_details chooses the view and the icon size. The view button flips
// m_details and calls Rebuild, which clears the guard and goes through OnEvent again. Script
// objects that are missing travel as nulls through the helpers, so their callers need few checks.
const String kEmptyEvent;
constexpr float kBuildSeconds = 0.01f;
constexpr float kValueExtent = 99999.0f;
constexpr Color kNoTint = 0xFFFFFFFFu;
constexpr float kDetailsIconScale = 0.8f;

String LocalizeKey(const char* key) { return Localize(String(key)); }

Ptr<CUIItem> AsItem(CUIItem* item) { return Ptr<CUIItem>(item); }

bool Is(const Ptr<CUIItem>& item, const Ptr<CUIControlButton>& button) {
    // A button that was not made matches nothing. The button is cast to CUIItem before the
    // comparison so that both sides point at the same base.
    return button && item.Get() == static_cast<CUIItem*>(button.Get());
}

Ptr<CUIControlButton> MakeButton(const char* key, CUIItemObserver* observer) {
    Ptr<CUIControlButton> button(new CUIControlButton(LocalizeKey(key)));
    if (button) {
        button->AddObserver(observer);
    }
    return button;
}

Ptr<CUIControlLabel> MakeIcon(const char* image, float size, Color tint = kNoTint) {
    return Ptr<CUIControlLabel>(new CUIControlLabel(Vec2{size, size}, tint, String(), String(image)));
}

Ptr<CUIControlLabel> MakeValue(const String& text) {
    return Ptr<CUIControlLabel>(new CUIControlLabel(Vec2{kValueExtent, kValueExtent}, kNoTint, text, String()));
}

// An empty label used for its width: it holds a grid column open at least that far. fixedWidth is
// a plain field, so the label is invalidated by hand after the change.
Ptr<CUIControlLabel> MakeSpacer(float width, bool collapse) {
    Ptr<CUIControlLabel> spacer = MakeValue(String());
    if (spacer) {
        spacer->fixedWidth = width;
        spacer->SetCollapseWhenEmpty(collapse);
        spacer->Invalidate(false);
    }
    return spacer;
}

// A grid of one view: the given cell spacing and dot leaders between captions and values.
Ptr<CUIContainerGrid> MakeSubGrid(float spacing) {
    Ptr<CUIContainerGrid> grid(new CUIContainerGrid(0.0f, UIAlign(1024)));
    if (grid) {
        grid->SetSpacing(spacing, spacing);
        grid->dottedLeaders = true;
    }
    return grid;
}

// Puts the item into the grid; a missing grid or item leaves the cell out.
void Put(const Ptr<CUIContainerGrid>& grid, const Ptr<CUIItem>& item, int32_t row, int32_t column, int32_t columnSpan,
         UIAlign align, const String& caption = String()) {
    if (grid && item) {
        grid->SetItem(item, row, column, 1, columnSpan, align, caption);
    }
}

Ptr<CUIItem> Item(const Ptr<CUIControlLabel>& label) { return AsItem(label.Get()); }
Ptr<CUIItem> Item(const Ptr<CUIContainerGrid>& grid) { return AsItem(grid.Get()); }

// Passes a null object on instead of looking into it, so lookups can be nested and tested once at
// the end.
ScriptObject Member(const ScriptObject& object, const char* name) {
    return object.IsNull() ? object : object.GetValueByName(name);
}

ScriptObject UserObject() {
    ScriptObject root;
    GetScriptRootTable(root);
    return Member(Member(root, "q_World"), "qm_User");
}

ScriptObject ProfileObject() { return Member(UserObject(), "qm_Profile"); }

// profile.method(argument...) read as an int; what a failed call reads as otherwise.
int32_t CallForInt(const ScriptObject& profile, const char* method, const int32_t* argument = nullptr) {
    ScriptObject result;
    if (!profile.IsNull()) {
        CScriptCall call;
        call.BeginMethodByName(profile, method);
        // The argument comes as a pointer so that null can mean "no argument"; level index 0 is
        // still pushed as a real 0.
        if (argument) {
            call.PushInt(*argument);
        }
        call.CallWithResult(result);
    }
    return sc_objtointeger(result);
}

// The "levelname_" key of every element of the root table's q_levels, in iteration order; an element that
// is not a string keeps its place with an empty key, so the indices stay those the scripts count.
void ReadLevelKeys(TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>>& keys) {
    ScriptObject root;
    GetScriptRootTable(root);
    // The slot is tested before it is read; without q_levels the key list stays empty and the
    // details view shows no level rows.
    if (root.IsNull() || !root.Exists("q_levels")) {
        return;
    }
    const ScriptObject levels = root.GetValueByName("q_levels");
    if (levels.IsNull()) {
        return;
    }
    ScriptIteration it;
    ScriptObject::BeginIteration(levels, it);
    while (ScriptObject::Next(it)) {
        const char* text = it.value.m_Type == SCTYPE_STRING ? sc_objtostring(it.value) : nullptr;
        keys.Add(text ? String::Format("levelname_%s", text) : String());
    }
    ScriptObject::EndIteration(it);
}

String Ratio(int32_t value, int32_t maximum) { return String::Format("%i / %i", int(value), int(maximum)); }

}  // namespace GameMenuProfileLocal

// Splits the time by taking whole hours, then whole minutes of the rest. 3725 seconds give 1 hour
// and a rest of 125, which gives 2 minutes and 5 seconds; fractions of a second are cut off.
String CGameMenuProfile::PlayTimeText(float seconds) {
    const float hours = std::floor(seconds * (1.0f / 3600.0f));
    const float rest = seconds - hours * 3600.0f;
    const float minutes = std::floor(rest * (1.0f / 60.0f));
    const float secs = rest - minutes * 60.0f;
    const auto toInt = [](float v) {
        // 2147483520 is the largest float below 2^31, so the cast stays in range. NaN is tested
        // first because fmin would ignore it and return the limit. An infinite time shows that
        // limit as hours and 0 for the others, since infinity minus infinity is NaN.
        return std::isnan(v) ? 0 : int32_t(std::fmax(std::fmin(v, 2147483520.0f), -2147483648.0f));
    };
    return FormatMenuText(GameMenuProfileLocal::LocalizeKey("UI_time_format"),
                          {toInt(hours), toInt(minutes), toInt(secs)});
}

// The share is cut to a whole percent: 3 of 8 kills give 300 / 8, shown as 37%. With no kills the
// divisor is 1, which avoids a division by zero, so 0 of 0 gives 0%.
String CGameMenuProfile::KillsByEnvironmentText(int32_t kills, int32_t killsByEnvironment) {
    // Wide enough that no count overflows; the share is shown as the int it comes to.
    const int64_t percent = int64_t(killsByEnvironment) * 100 / (kills > 0 ? kills : 1);
    const int64_t shown = percent > INT32_MAX ? INT32_MAX : (percent < INT32_MIN ? INT32_MIN : percent);
    return String::Format("%i%%", int(shown));
}

// NaN counts as 0. Values under 10000, negative ones included, are printed as floats; from 10000
// on the fraction is dropped, 12345.6 becoming 12345, and the whole number goes to the size
// formatter.
String CGameMenuProfile::DamageText(float damage) {
    if (std::isnan(damage)) {
        damage = 0.0f;
    }
    if (damage < 10000.0f) {
        return CStringBuffer::FromFloat(damage, 1, false);
    }
    // Casting a float of 2^63 or more to int64 is undefined, so values from 9.2e18, just under
    // that bound, are replaced by the largest int64.
    const int64_t whole = damage >= 9.2e18f ? INT64_MAX : int64_t(damage);
    char buffer[32];
    return String(FormatSizeDecimal(whole, buffer, sizeof(buffer)));
}

// An argument of 0 gives the page its profiles button; with another value m_profiles stays null,
// which the click handler, the named items and the destructor allow for.
CGameMenuProfile::CGameMenuProfile(int32_t pageArgument) : CGameMenu(false, String()) {
    using namespace GameMenuProfileLocal;
    // The page is handed to observers before its creator holds it.
    ++refCount;
    CGameMenuManager& menus = GetGameMenuManager();
    if (menus.GetBottomMenuId() == g_strMenuInGame) {
        // Opened during a game: the profile takes in the running game's numbers first.
        const ScriptObject user = UserObject();
        // Without a user object the update is skipped and the page shows the numbers as they
        // stand.
        if (!user.IsNull()) {
            CScriptCall().BeginMethodByName(user, "UpdateProfile").Finish();
        }
    }
    const String suffix = menus.GetMenuAnimatixSuffix();
    SetAnimatixName(String::Format("hud\\menu_window_3x2_big%s", suffix.c_str()));
    const float padding = CUIWindowSkin::GetPadding(skin);

    m_grid = Ptr<CUIContainerGrid>(new CUIContainerGrid(0.0f, UIAlign(-1)));
    if (m_grid) {
        m_grid->SetSpacing(padding, padding);
    }

    Ptr<CUIContainerOrder> head(new CUIContainerOrder(false, 0.0f, UIAlign(-1)));
    // Starts without a width of its own; Draw gives it the view button's width once that is laid
    // out.
    m_headLabel = MakeValue(String());
    const char* prefixKey = s_use_steam.GetInt() == 1 ? "UI_prefix_profile_local" : "UI_prefix_profile";
    const String name = CStringBuffer::MakeCapitalized(g_saveSystem.GetCurrentProfileName().c_str());
    m_titleLabel =
        Ptr<CUIControlLabel>(new CUIControlLabel(String::Format("%s%s", LocalizeKey(prefixKey).c_str(), name.c_str())));
    if (m_titleLabel) {
        m_titleLabel->alignment = 2;
    }
    m_details = false;
    // The caption names the view the button leads to, not the one on show, so it starts as
    // "details" while m_details is false. Both are flipped together in OnItemActivated.
    m_view = MakeButton("UI_label_stats_details", this);
    if (head) {
        head->AddItem(UIAlign(-1), false, Item(m_headLabel), String());
        head->AddItem(UIAlign(-1), true, Item(m_titleLabel), String());
        head->AddItem(UIAlign(-1), false, AsItem(m_view.Get()), String());
        AddControlEntry(UIAlign(-1), false, AsItem(head.Get()), String());
    }

    if (m_grid) {
        // A temporary cell: the build clears the grid before it adds a view, and both views place
        // their parts from row 1 down.
        Put(m_grid, Item(MakeValue(String())), 0, 0, 1, UIAlign(-1));
        AddControlEntry(UIAlign(-1), true, Item(m_grid), String());
    }

    Ptr<CUIContainerOrder> row(new CUIContainerOrder(false, 0.0f, UIAlign(-1)));
    // The row is kept through a pointer to its grid base; both pointers share the one object.
    m_buttonRow = Ptr<CUIContainerGrid>(row.Get());
    m_back = MakeButton("UI_label_back", this);
    m_achievements = MakeButton("UI_label_achiev", this);
    if (pageArgument == 0) {
        m_profiles = MakeButton("UI_label_profiles", this);
    }
    if (row) {
        row->SetSpacing(padding);
        row->AddItem(UIAlign(-1), true, AsItem(m_back.Get()), String());
        row->AddItem(UIAlign(-1), true, AsItem(m_achievements.Get()), String());
        if (m_profiles) {
            row->AddItem(UIAlign(-1), true, AsItem(m_profiles.Get()), String());
        } else {
            // Two empty labels hold the row's shape where the profiles button would be.
            row->AddItem(UIAlign(-1), true, Item(MakeValue(String())), String());
            row->AddItem(UIAlign(-1), true, Item(MakeValue(String())), String());
        }
        AddControlEntry(UIAlign(-1), false, AsItem(row.Get()), String());
    }
    SetWayOut(AsItem(m_back.Get()));
    // Coming back from those pages puts the focus on the button that led there.
    if (m_profiles) {
        AddNamedItem(g_strMenuProfileChange, AsItem(m_profiles.Get()));
    }
    if (m_achievements) {
        AddNamedItem(g_strMenuAchievements, AsItem(m_achievements.Get()));
    }

    // Called directly rather than posted, so the first view is in the grid before FinishAndShow.
    // It needs m_grid and m_details, which are set above.
    OnEvent(kEmptyEvent, 0, 0, kBuildSeconds);
    FinishAndShow();
    // A bare decrement, undoing the one at the top without deleting the page when the count
    // reaches zero.
    --refCount;
}

CGameMenuProfile::~CGameMenuProfile() {
    // The buttons hold the page as a plain observer pointer, so they must forget it here in case
    // another reference keeps them alive longer.
    for (const Ptr<CUIControlButton>& button : {m_back, m_profiles, m_achievements, m_view}) {
        if (button) {
            button->RemoveObserver(this);
        }
    }
}

// Two text lines high, less a fifth in the details view: a line height of 20 gives 40 in the basic
// view and 32 in the details. Without a window skin the size is 0.
float CGameMenuProfile::IconSize() const {
    const Ptr<CUIWindowSkin> windowSkin = GetGameMenuManager().GetWindowSkin();
    const float lineHeight = windowSkin ? GetDraw2D().GetFontLineHeight(windowSkin->fontName) : 0.0f;
    return 2.0f * lineHeight * (m_details ? GameMenuProfileLocal::kDetailsIconScale : 1.0f);
}

bool CGameMenuProfile::OnEvent(const String& event, uintptr_t parameter, uint32_t framesSincePosted,
                               float secondsSincePosted) {
    // The base class sees the event first. The event's name is not looked at: the first one the
    // base does not take triggers the build, and once m_built is set later ones are reported as
    // handled without building.
    if (CGameMenu::OnEvent(event, parameter, framesSincePosted, secondsSincePosted) || m_built) {
        return true;
    }
    // Set before the work starts, so an event arriving during the build cannot start a second one.
    // A page without a grid counts as built too.
    m_built = true;
    if (!m_grid) {
        return true;
    }
    const Ptr<CUIWindow> self(this);
    m_grid->RemoveAllItems(true);
    const float iconSize = IconSize();
    CSaveSystem::CProfileStats stats;
    // Collected anew for every build, so switching the view also brings the numbers up to date.
    MenuCollectProfileStats(stats);
    if (m_details) {
        BuildDetailsView(stats, iconSize);
    } else {
        BuildBasicView(stats, iconSize);
    }
    stats.Clear();
    return true;
}

// Two columns of figures stand side by side in row 1 of the page grid, with the total in row 2
// across both. The sub-grids are put in place while still empty and filled afterwards through the
// same pointers.
void CGameMenuProfile::BuildBasicView(CSaveSystem::CProfileStats& stats, float iconSize) {
    using namespace GameMenuProfileLocal;
    const float padding = CUIWindowSkin::GetPadding(skin);
    const Ptr<CUIContainerGrid> a = MakeSubGrid(padding);
    const Ptr<CUIContainerGrid> b = MakeSubGrid(padding);
    const Ptr<CUIContainerGrid> total = MakeSubGrid(padding);
    Put(m_grid, Item(a), 1, 0, 1, UIAlign(2));
    Put(m_grid, Item(b), 1, 1, 1, UIAlign(2));
    Put(m_grid, Item(total), 2, 0, 2, UIAlign(2));

    const auto number = [&stats](const char* key) { return stats.Get(String(key)).AsFloat(); };
    const auto integer = [&stats](const char* key) { return stats.Get(String(key)).AsInt(); };
    // Current values come from the collected stats, while the maximum of a ratio is asked from the
    // script profile.
    const ScriptObject profile = ProfileObject();
    struct CRow {
        const Ptr<CUIContainerGrid>* grid;
        const char* icon;
        const char* captionKey;
        String text;
    };
    // Rows hold the address of the local a or b, which also tells the loop which counter to use;
    // both outlive the array. Adding a line here is enough to add a figure, and its place within
    // its column follows the order of the list.
    const CRow rows[] = {
        {&a, "gui_icon_time", "UI_label_stats_time", PlayTimeText(number("Time"))},
        {&a, "gui_icon_deaths", "UI_label_stats_deaths", CStringBuffer::FromInt(integer("Deaths"))},
        {&a, "gui_icon_secrets", "UI_label_stats_secrets",
         Ratio(integer("Secrets"), CallForInt(profile, "SecretsMax"))},
        {&a, "gui_icon_ach", "UI_label_stats_achiev",
         Ratio(integer("Achievements"), CallForInt(profile, "AchievementsMax"))},
        {&a, "gui_icon_ach_points", "UI_label_stats_achiev_pts",
         Ratio(integer("AchievementsPoints"), CallForInt(profile, "AchievementsPointsMax"))},
        {&b, "gui_icon_kills", "UI_label_stats_enemies", CStringBuffer::FromInt(integer("Kills"))},
        {&b, "gui_icon_kills_by_env", "UI_label_stats_enemies_env",
         KillsByEnvironmentText(integer("Kills"), integer("KillsByEnv"))},
        {&b, "gui_icon_destr", "UI_label_stats_destr", CStringBuffer::FromInt(integer("Destructions"))},
        {&b, "gui_icon_dmg1", "UI_label_stats_dmg_done", DamageText(number("DmgApplied"))},
        {&b, "gui_icon_dmg2", "UI_label_stats_dmg_received", DamageText(number("DmgReceived"))},
    };
    int32_t rowA = 0;
    int32_t rowB = 0;
    for (const CRow& row : rows) {
        // The two grids count their rows separately, so the kills line lands in row 0 of b
        // although five lines for a come before it.
        int32_t& at = row.grid == &a ? rowA : rowB;
        Put(*row.grid, Item(MakeIcon(row.icon, iconSize)), at, 0, 1, UIAlign(-1));
        // The caption is handed over with the value's cell, and the grid draws the dots between
        // the two.
        Put(*row.grid, Item(MakeValue(row.text)), at, 1, 1, UIAlign(4), LocalizeKey(row.captionKey));
        ++at;
    }

    if (!total) {
        return;
    }
    const float screenHeight = float(GetDraw2D().GetScreenHeight());
    // The empty label in row 0 sets the width of the value column from the screen's height: 0.4 of
    // 1000 is 400. The total itself therefore starts in row 1.
    Put(total, Item(MakeSpacer(0.4f * screenHeight, false)), 0, 1, 1, UIAlign(-1));
    total->ClearRowStretch(0);
    total->UseSecondFontForCaptions();
    Put(total, Item(MakeIcon("gui_icon_total_points", iconSize)), 1, 0, 1, UIAlign(-1));
    const Ptr<CUIControlLabel> points = MakeValue(CStringBuffer::FromInt(integer("TotalPoints")));
    if (points) {
        // The points keep their measured width.
        points->maximumWidthIsPreferred = true;
        points->SetFontName(skin ? skin->labelFontName : String());
        points->Invalidate(false);
    }
    Put(total, Item(points), 1, 1, 1, UIAlign(4), LocalizeKey("UI_label_stats_total_points"));
}

// Campaign points stand above, survival points below, each as a pair of sub-grids. Row 0 of every
// sub-grid holds a width spacer, so a campaign's header goes into row 1 and its levels from row 2,
// while survival scores start in row 1.
void CGameMenuProfile::BuildDetailsView(CSaveSystem::CProfileStats& stats, float iconSize) {
    using namespace GameMenuProfileLocal;
    const float padding = CUIWindowSkin::GetPadding(skin);
    const float half = 0.5f * padding;
    const float screenHeight = float(GetDraw2D().GetScreenHeight());
    const String headerFont = skin ? skin->labelFontName : String();
    const Ptr<CUIContainerGrid> c1 = MakeSubGrid(half);
    const Ptr<CUIContainerGrid> c2 = MakeSubGrid(half);
    const Ptr<CUIContainerGrid> s1 = MakeSubGrid(half);
    const Ptr<CUIContainerGrid> s2 = MakeSubGrid(half);
    // The spacer gives the four grids the same base width, 0.3 of the screen height, so that the
    // upper and lower pairs line up.
    for (const Ptr<CUIContainerGrid>& grid : {c1, c2, s1, s2}) {
        if (grid) {
            const Ptr<CUIControlLabel> spacer = MakeSpacer(0.3f * screenHeight, true);
            grid->SetColumnStretch(0, false);
            Put(grid, Item(spacer), 0, 0, 1, UIAlign(-1));
        }
    }

    // An icon and a caption side by side.
    const auto header = [half](const Ptr<CUIControlLabel>& icon, const Ptr<CUIControlLabel>& caption) {
        Ptr<CUIContainerOrder> order(new CUIContainerOrder(false, 0.0f, UIAlign(-1)));
        if (order) {
            order->SetSpacing(half);
            order->AddItem(UIAlign(-1), true, Item(icon), String());
            order->AddItem(UIAlign(-1), true, Item(caption), String());
        }
        // If the container could not be made this wraps a null, which Put then leaves out.
        return AsItem(order.Get());
    };
    const auto campaignCaption = [&headerFont](const char* key) {
        const Ptr<CUIControlLabel> caption = MakeValue(LocalizeKey(key));
        if (caption) {
            caption->SetFontName(headerFont);
        }
        return caption;
    };
    Put(c1, header(MakeIcon("gui_icon_total_points", iconSize), campaignCaption("UI_label_campaign_bezoar")), 1, 0, 1,
        UIAlign(2));
    Put(c2, header(MakeIcon("gui_icon_mission_points", iconSize), campaignCaption("UI_label_campaign_barrens")), 1, 0,
        1, UIAlign(2));
    Put(m_grid, Item(c1), 1, 0, 1, UIAlign(2));
    Put(m_grid, Item(c2), 1, 1, 1, UIAlign(2));

    TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>> levels;
    ReadLevelKeys(levels);
    const ScriptObject profile = ProfileObject();
    const int32_t count = int32_t(levels.Count());
    // The index i serves both as the place in levels and as the level number given to the script,
    // so ReadLevelKeys must not drop or reorder elements.
    for (int32_t i = 0; i < count; ++i) {
        const int32_t points = CallForInt(profile, "LevelPoints", &i);
        const String& key = levels[uint32_t(i)];
        // An element without a key still gets its row with points, just with no caption.
        const String caption = key.IsEmpty() ? String() : Localize(key);
        if (i < kFirstCampaignLevels) {
            Put(c1, Item(MakeValue(Ratio(points, kFirstCampaignPoints))), i + 2, 0, 1, UIAlign(4), caption);
        } else {
            // The second campaign's rows start over: the level with index kFirstCampaignLevels
            // goes into row 2, the next into row 3. The 2 skips the spacer and the header.
            Put(c2, Item(MakeValue(Ratio(points, kSecondCampaignPoints))), i - kFirstCampaignLevels + 2, 0, 1,
                UIAlign(4), caption);
        }
    }

    const Ptr<CUIControlLabel> gap = MakeValue(String());
    if (gap) {
        gap->SetCollapseWhenEmpty(true);
    }
    Put(m_grid, Item(gap), 2, 0, 2, UIAlign(-1));
    Put(m_grid,
        header(MakeIcon("dlc0_enemy", iconSize, GetSkinValue(g_strSkinPrimary)),
               MakeValue(LocalizeKey("UI_label_survival"))),
        3, 0, 2, UIAlign(2));
    Put(m_grid, Item(s1), 4, 0, 1, UIAlign(2));
    Put(m_grid, Item(s2), 4, 1, 1, UIAlign(2));

    struct CSurvivalCell {
        const Ptr<CUIContainerGrid>* grid;
        int32_t row;
        const char* stat;
        const char* captionKey;
    };
    // Odd and even score numbers are split between the columns, so maps 0 and 1 share the first
    // line and 2 and 3 the second.
    const CSurvivalCell cells[] = {
        {&s1, 1, "SurvivalPoints0", "dlc0_map_hall"},
        {&s1, 2, "SurvivalPoints2", "dlc1_survival_map1"},
        {&s2, 1, "SurvivalPoints1", "dlc0_map_pad"},
        {&s2, 2, "SurvivalPoints3", "dlc1_survival_map2"},
    };
    for (const CSurvivalCell& cell : cells) {
        const String text = CStringBuffer::FromInt(stats.Get(String(cell.stat)).AsInt());
        Put(*cell.grid, Item(MakeValue(text)), cell.row, 0, 1, UIAlign(4), LocalizeKey(cell.captionKey));
    }
}

// OnEvent does nothing while m_built is set, so the flag has to be cleared first. The old view's
// items are removed there, not here.
void CGameMenuProfile::Rebuild() {
    m_built = false;
    OnEvent(GameMenuProfileLocal::kEmptyEvent, 0, 0, GameMenuProfileLocal::kBuildSeconds);
}

void CGameMenuProfile::OnItemActivated(const Ptr<CUIItem>& item) {
    using namespace GameMenuProfileLocal;
    // Holds the page until the method ends, because popping the menu or leaving the page may
    // release the last other reference.
    const Ptr<CUIWindow> self(this);
    CGameMenu::OnItemActivated(item);
    CGameMenuManager& menus = GetGameMenuManager();
    if (Is(item, m_back)) {
        menus.PopMenu();
        LeavePage();
    } else if (Is(item, m_profiles)) {
        // The page is left only once the next menu has really opened; if ShowMenu fails, the page
        // stays and can still be used.
        if (menus.ShowMenu(g_strMenuProfileChange, 0)) {
            LeavePage();
        }
    } else if (Is(item, m_achievements)) {
        if (menus.ShowMenu(g_strMenuAchievements, 0)) {
            LeavePage();
        }
    } else if (Is(item, m_view)) {
        // Flipped before the rebuild, because the choice of view and the icon size are both read
        // from it there.
        m_details = !m_details;
        m_view->SetString(LocalizeKey(m_details ? "UI_label_stats_basic" : "UI_label_stats_details"));
        Rebuild();
    }
}

void CGameMenuProfile::Draw(float x, float y, float width, float height, const Rect16* clip) {
    CGameMenu::Draw(x, y, width, height, clip);
    // The content is sized from the screen height, the frame from the screen: it grows until every value shows.
    MenuPageFit::GrowFrameToContent(*this);
    // The head label mirrors the view button so the title between them stays centred.
    if (m_headLabel && m_view && m_headLabel->fixedWidth != m_view->size.x) {
        // The button's width is known only after a layout, so the label follows it here and the
        // new layout is used from a later draw. Changing the button's caption alters its width,
        // and this picks that up as well. Comparing first avoids invalidating the label on every
        // frame.
        m_headLabel->fixedWidth = m_view->size.x;
        m_headLabel->Invalidate(false);
    }
}
