// The level statistics page: its grids, rows and buttons for each form, the counting rows and the clicks.
#include "menus/GameMenuLevelCompleted.h"

#include <algorithm>
#include <cmath>

#include "console/CVarTable.h"
#include "core/EventManager.h"
#include "core/MemoryStats.h"
#include "menus/GameMenuHud.h"
#include "menus/GameMenuManager.h"
#include "menus/GameMenuSurvival.h"
#include "menus/MenuIds.h"
#include "menus/MenuPageFit.h"
#include "menus/MenuShellServices.h"
#include "menus/MenuText.h"
#include "render/scene/Draw2D.h"
#include "saves/SaveSystem.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/vm/SCApi.h"
#include "ui/UIContainerOrder.h"
#include "ui/UIFormsManager.h"
#include "ui/UIWindowSkin.h"

// Builds the statistics page in one of three forms picked by number: benchmark results (-1),
// in-game statistics (-2) or a finished level (the rest), which has a survival variant. The
// constructor makes the grids and buttons and records one row per statistic. The in-game form
// shows at once; the others post a start event, after which OnEvent shows the page, counts the
// rows up one by one on ticks it posts to itself, and unlocks the buttons. This global carries the
// form number across a visit to the video options and is used up by the next page built.
int32_t g_restore_statistics_form = 0;

namespace GameMenuLevelCompletedLocal {

const String kEventStart("start");
const String kEventReadOnly("readonly");
const String kEventTick;
// Taken off the start time, this lets the first row begin half a second after the page shows, not
// a full second.
constexpr float kRowDelay = 0.5f;
constexpr float kRowTime = 1.0f;
// A row counts up in 0.75 s of its second.
constexpr float kCountRate = 1.3333334f;
// Each tick posts the next, so a counting value is refreshed at most about 50 times a second.
constexpr float kTickDelay = 0.02f;
constexpr float kReadOnlyDelay = 2.0f;

String LocalizeKey(const char* key) { return Localize(String(key)); }

// Values that are not numbers, null included, read as 0, so a missing statistic shows as zero.
float AsFloat(const ScriptObject& value) {
    return value.m_Type == SCTYPE_INTEGER || value.m_Type == SCTYPE_FLOAT ? sc_objtofloat(value) : 0.0f;
}

// Integers come straight from the payload and skip the rounding of a float; floats are cut towards
// zero, so 2.9 gives 2.
int32_t AsInt(const ScriptObject& value) {
    if (value.m_Type == SCTYPE_INTEGER) {
        return int32_t(value.m_Payload);
    }
    return value.m_Type == SCTYPE_FLOAT ? int32_t(sc_objtofloat(value)) : 0;
}

// A null object gives back an untouched answer, so lookups can be chained without checks at every
// step.
ScriptObject Call(const ScriptObject& object, const char* method) {
    ScriptObject answer;
    if (!object.IsNull()) {
        CScriptCall().BeginMethodByName(object, method).CallWithResult(answer);
    }
    return answer;
}

ScriptObject CallWithBool(const ScriptObject& object, const char* method, bool argument) {
    ScriptObject answer;
    if (!object.IsNull()) {
        CScriptCall().BeginMethodByName(object, method).PushBool(argument ? 1 : 0).CallWithResult(answer);
    }
    return answer;
}

ScriptObject Member(const ScriptObject& object, const char* name) {
    return object.IsNull() ? object : object.GetValueByName(name);
}

// The fraction is dropped before formatting: 12345.6 goes in as 12345.
String SizeText(float v) {
    char buffer[32];
    return String(FormatSizeDecimal(int64_t(v), buffer, sizeof(buffer)));
}

// "  " + the localised text + "  "; an empty text stays empty.
Ptr<CUIControlButton> MakeButton(const char* key, CUIItemObserver* observer) {
    const String text = LocalizeKey(key);
    const String caption = text.IsEmpty() ? text : String::Format("  %s  ", text.c_str());
    Ptr<CUIControlButton> button(new CUIControlButton(caption));
    if (button) {
        // The observer is registered here for each button, so the page has to remove itself from
        // each one in its destructor.
        button->AddObserver(observer);
        button->SetMinWidthChars(9);
    }
    return button;
}

Ptr<CUIItem> AsItem(CUIItem* item) { return Ptr<CUIItem>(item); }

// A grid of the page: the alignment value, spacing of the skin's padding, never a horizontal scroll bar.
Ptr<CUIContainerGrid> MakeGrid(UIAlign align, float padding, bool leaders, bool captionFont) {
    Ptr<CUIContainerGrid> grid(new CUIContainerGrid(-1.0f, align));
    if (grid) {
        grid->SetSpacing(padding, padding);
        grid->DisableHorizontalScroll();
        grid->dottedLeaders = leaders;
        if (captionFont) {
            grid->UseSecondFontForCaptions();
        }
    }
    return grid;
}

// The empty label that holds a grid's value column at a minimum width.
void AddWidthHolder(const Ptr<CUIContainerGrid>& grid, float width, bool collapse) {
    Ptr<CUIControlLabel> holder(new CUIControlLabel(Vec2{99999.0f, 99999.0f}, 0xFFFFFFFFu, String(), String()));
    holder->fixedWidth = width;
    holder->SetCollapseWhenEmpty(collapse);
    holder->Invalidate(false);
    // The holder takes row 0 of column 1, the value column, which is why the statistics in gridC
    // and gridD start at row 1.
    grid->SetItem(AsItem(holder.Get()), 0, 1, 1, 1, UIAlign(-1), String());
    // Row 0 is there only for its width, so it should not share in spare height.
    grid->ClearRowStretch(0);
}

void PlayStatsSound(const char* event) { GameMenuHud::PlaySound(String(event)); }

}  // namespace GameMenuLevelCompletedLocal

// Turns a value, often a partly counted one, into the row's text. An unknown format returns the
// current text, so the row stays unchanged.
String CGameMenuLevelCompleted::FormatValue(int32_t format, float v, float maximum, const String& current) {
    using namespace GameMenuLevelCompletedLocal;
    switch (format) {
        case Time: {
            // For 3725 seconds, h is 1, m is floor(125 / 60) = 2 and s is 3725 - 3600 - 120 = 5.
            const float h = std::floor(v / 3600.0f);
            const float m = std::floor((v - 3600.0f * h) / 60.0f);
            const int32_t s = int32_t(v - 3600.0f * h - 60.0f * m);
            return FormatMenuText(LocalizeKey("UI_time_format"), {int32_t(h), int32_t(m), s});
        }
        case Percent: {
            // Rounding up makes any progress visible: 1 of 300 is 0.33 and shows as 1%. A maximum
            // of zero gives 0% instead of a division by zero.
            float p = maximum > 0.0f ? std::ceil(v / maximum * 100.0f) : 0.0f;
            // A value above its maximum still shows 100%: 120 of 100 is cut back from 120.
            p = std::clamp(p, 0.0f, 100.0f);
            return String::Format("%i%%", int(p));
        }
        case Count:
            // 9999 is written in full; from 10000 on the shorter size text is used.
            return v < 10000.0f ? String::Format("%d", int(int32_t(v))) : SizeText(v);
        case Integer:
            return String::Format("%d", int(int32_t(v)));
        case Decimal:
            return v < 10000.0f ? CStringBuffer::FromFloat(v, 1, false) : SizeText(v);
        case Ratio:
            // Only v grows during the count while the maximum stays fixed: 12.7 of 20 shows as "12
            // / 20".
            return String::Format("%i / %i", int(int32_t(v)), int(int32_t(maximum)));
        default:
            return current;
    }
}

CGameMenuLevelCompleted::CGameMenuLevelCompleted(int32_t pageForm) : CGameMenu(true, String(" ")), form(pageForm) {
    using namespace GameMenuLevelCompletedLocal;
    // The page hands itself out as an observer and event target below, so it holds a count of its
    // own until construction ends.
    ++refCount;
    CGameMenuManager& menus = GetGameMenuManager();
    // Keeps the number the caller passed, since form may be replaced by the restored one further
    // down.
    const int32_t createdForm = pageForm;
    if (createdForm == -1) {
        if (MenuShellIsInputBlocked()) {
            MenuShellSetInputBlocked(false);
            // Input events gathered while input was blocked are dropped, so they do not act on the
            // new page.
            MenuShellClearInputEvents();
        }
        // The run is over once its results page is built; the restart button sets the flag again.
        menus.SetBenchmarkRun(false);
    }
    const char* titleKey = createdForm == -1   ? "UI_menu_benchmark_completed"
                           : createdForm == -2 ? "UI_menu_ingame_stats"
                                               : "UI_menu_level_completed";
    SetTitle(LocalizeKey(titleKey));
    // Zero means there is nothing to restore. The value is cleared as it is taken, so it affects
    // one page only.
    if (g_restore_statistics_form != 0) {
        form = g_restore_statistics_form;
        g_restore_statistics_form = 0;
    }
    const String suffix = menus.GetMenuAnimatixSuffix();
    SetAnimatixName(String::Format("hud\\menu_window_3x2_big%s", suffix.c_str()));

    const bool benchmark = form == -1;
    const bool inGame = form == -2;
    // Every number but -1 and -2 counts as a level, so exactly one of the three flags is true.
    const bool levelForm = form >= 0 || form < -2;
    // The cast gives null both for no HUD and for a HUD of another type; either way the page is
    // not the survival variant.
    auto* survivalHud = dynamic_cast<CGameMenuSurvival*>(menus.GetSurvivalHud().Get());
    const bool survival = survivalHud != nullptr;
    const float padding = CUIWindowSkin::GetPadding(skin);
    IDraw2D& draw = GetDraw2D();
    const float screenHeight = float(draw.GetScreenHeight());

    statsGrid = MakeGrid(1024, padding, false, false);
    if (!benchmark) {
        gridA = MakeGrid(1024, padding, true, false);
        gridB = MakeGrid(1024, padding, true, false);
        // statsGrid has two columns: gridA and gridB stand side by side in row 0, while the grids
        // below span both.
        statsGrid->SetItem(AsItem(gridA.Get()), 0, 0, 1, 1, 2, String());
        statsGrid->SetItem(AsItem(gridB.Get()), 0, 1, 1, 1, 2, String());
        if (inGame) {
            pinLastEntry = false;
            spacerStretches = false;
        }
    } else {
        pinLastEntry = false;
        spacerStretches = false;
        gridC = MakeGrid(1024, padding, true, true);
        // The width follows the screen height, not its width: at a height of 1080 the value column
        // is held at 324.
        AddWidthHolder(gridC, 0.3f * screenHeight, true);
        statsGrid->SetItem(AsItem(gridC.Get()), 1, 0, 1, 2, 2, String());
    }
    gridD = MakeGrid(form < 0 ? UIAlign(-1) : UIAlign(1024), padding, true, true);
    // At a height of 1080 this holds 432. The holder may collapse only for forms of zero and up.
    AddWidthHolder(gridD, 0.4f * screenHeight, form >= 0);
    // The grid's scroll extent keeps half a padding more than the room it asks for: given just that room, a grid
    // of rows would show a bar of its own. The page's frame grows instead (Draw).
    for (const Ptr<CUIContainerGrid>& grid : {gridA, gridB, gridC, gridD}) {
        if (grid) {
            grid->SetVerticalScrollAllowed(false);
        }
    }
    // The main result goes below everything else: row 2 under gridC, or row 1 when there is no
    // gridC.
    statsGrid->SetItem(AsItem(gridD.Get()), gridC ? 2 : 1, 0, 1, 2, 0x2002, String());

    buttonColumn = Ptr<CUIContainerOrder>(new CUIContainerOrder(true, 0.0f, 0x1000));
    buttonColumn->SetSpacing(padding);

    if (survival) {
        g_saveSystem.RequestSave(1, true, false, false, String(), String(), String());
    }

    // The in-game form gets no buttons, so these pointers stay null and code shared by the forms
    // has to check them.
    if (!inGame) {
        returnButton = MakeButton("UI_label_return_to_main", this);
        restartButton = MakeButton(benchmark ? "UI_label_restart_benchmark" : "UI_label_restart_level", this);
    }
    if (benchmark) {
        videoButton = MakeButton("UI_menu_label_options_video", this);
        buttonColumn->AddUnnamedItem(UIAlign(-1), false, AsItem(restartButton.Get()));
        buttonColumn->AddUnnamedItem(UIAlign(-1), false, AsItem(videoButton.Get()));
        buttonColumn->AddUnnamedItem(UIAlign(-1), false, AsItem(returnButton.Get()));
    } else if (levelForm) {
        // The buttons start locked and are freed by the read-only event, two seconds after the
        // page shows.
        returnButton->SetReadOnly(true);
        restartButton->SetReadOnly(true);
        buttonColumn->AddUnnamedItem(UIAlign(-1), false, AsItem(restartButton.Get()));
        if (survival) {
            TUIListRows choices;
            for (int32_t d = 0; d < 4; ++d) {
                // The row key is the difficulty number as text, which lets GetValueAsInt return it
                // directly when the level is restarted.
                choices.Add(TUIListRow(CStringBuffer::FromInt(d), menus.GetDifficultyName(d)));
            }
            difficultyCombo =
                Ptr<CUIControlComboBox>(new CUIControlComboBox(choices, CStringBuffer::FromInt(g_difficulty.GetInt())));
            difficultyCombo->SetReadOnly(true);
            difficultyCombo->AddObserver(this);
            buttonColumn->AddUnnamedItem(UIAlign(-1), false, AsItem(difficultyCombo.Get()));
            SetTitle(LocalizeKey("UI_menu_survival_death"));
        } else {
            // Only a finished level outside survival can be continued; elsewhere continueButton
            // stays null.
            continueButton = MakeButton("UI_label_continue", this);
            continueButton->SetReadOnly(true);
        }
        buttonColumn->AddUnnamedItem(UIAlign(-1), false, AsItem(returnButton.Get()));
        if (continueButton) {
            buttonColumn->AddUnnamedItem(UIAlign(-1), false, AsItem(continueButton.Get()));
        }
    }

    // Without a skin the height is 0, so the icons get no size.
    const float lineHeight = skin ? draw.GetFontLineHeight(skin->fontName) : 0.0f;
    // Icons are two text lines high: a line of 20 gives 40, and 48 in a large row, which scales by
    // 1.2. This must be set before the first AddStatRow.
    iconWidth = iconHeight = 2.0f * lineHeight;

    // The statistics.
    const ScriptObject world = GameMenuHud::GetQWorld();
    // If the world is null, so are user and area, and the values read through them become 0.
    const ScriptObject user = Member(world, "qm_User");
    const ScriptObject area = Member(world, "qm_Area");
    if (!benchmark) {
        if (inGame) {
            // Has to run before the statistics are fetched below, as the level is still being
            // played.
            CallWithBool(area, "RecalculateLevelStats", true);
        }
        const ScriptObject stats = Call(area, "GetPlayerStatistics");
        const ScriptObject profile = Member(user, "qm_Profile");
        const auto stat = [&stats](const char* name) { return AsFloat(Member(stats, name)); };
        const float levelTime = AsFloat(CallWithBool(profile, "GetPlaythroughtLevelTime", inGame));
        AddStatRow(0, Time, levelTime, 0.0f, false, false, gridA, LocalizeKey("UI_label_stats_time"),
                   String("gui_icon_time"));
        // The next free row of gridA: time, deaths, experience and secrets fill 0 to 3, while
        // survival fills only 0 and 1.
        int32_t next = 4;
        if (survival) {
            AddStatRow(1, Count, float(survivalHud->GetCompletedWaves()), 0.0f, false, false, gridA,
                       LocalizeKey("UI_label_stats_waves"), String("gui_icon_exp"));
            next = 2;
        } else {
            AddStatRow(1, Count, float(AsInt(Call(profile, "GetPlaythroughtDeaths"))), 0.0f, false, false, gridA,
                       LocalizeKey("UI_label_stats_deaths"), String("gui_icon_deaths"));
            AddStatRow(2, Percent, stat("XP"), AsFloat(Call(area, "GetExpTotal")), false, false, gridA,
                       LocalizeKey("UI_label_stats_exp"), String("gui_icon_exp"));
            AddStatRow(3, Ratio, float(AsInt(Member(stats, "Secrets"))), float(AsInt(Call(area, "GetSecretsTotal"))),
                       false, false, gridA, LocalizeKey("UI_label_stats_secrets"), String("gui_icon_secrets"));
        }
        const ScriptObject achievements = Member(stats, "AchievementsUnlocked");
        // Len is asked only of an existing list; a null one counts as no achievements.
        AddStatRow(next, Count, achievements.IsNull() ? 0.0f : float(achievements.Len()), 0.0f, false, false, gridA,
                   LocalizeKey("UI_label_stats_achiev"), String("gui_icon_ach"));
        const float destructions = float(AsInt(Member(stats, "Destructions")));
        if (survival) {
            // Survival puts destructions in gridA, after the achievements; the other forms put
            // them in row 2 of gridB.
            AddStatRow(next + 1, Count, destructions, 0.0f, false, false, gridA, LocalizeKey("UI_label_stats_destr"),
                       String("gui_icon_destr"));
        }
        const float kills = float(AsInt(Member(stats, "Kills")));
        AddStatRow(0, Count, kills, 0.0f, false, false, gridB, LocalizeKey("UI_label_stats_enemies"),
                   String("gui_icon_kills"));
        // Shows the share of all kills: 5 of 20 gives 25%. With no kills the maximum becomes 1, so
        // the result stays 0%.
        AddStatRow(1, Percent, float(AsInt(Member(stats, "KillsByEnv"))), kills > 0.0f ? kills : 1.0f, false, false,
                   gridB, LocalizeKey("UI_label_stats_enemies_env"), String("gui_icon_kills_by_env"));
        if (!survival) {
            AddStatRow(2, Count, destructions, 0.0f, false, false, gridB, LocalizeKey("UI_label_stats_destr"),
                       String("gui_icon_destr"));
        }
        AddStatRow(3, Decimal, stat("DamageApplied"), 0.0f, false, false, gridB, LocalizeKey("UI_label_stats_dmg_done"),
                   String("gui_icon_dmg1"));
        AddStatRow(4, Decimal, float(AsInt(Member(stats, "DamageReceived"))), 0.0f, false, false, gridB,
                   LocalizeKey("UI_label_stats_dmg_received"), String("gui_icon_dmg2"));
        if (survival) {
            // Row 0 of gridD belongs to the width holder. Being added last, this row is also the
            // last to count up.
            AddStatRow(1, Integer, survivalHud->GetPoints(), 0.0f, true, false, gridD, LocalizeKey("dlc0_total_score"),
                       String("gui_icon_mission_points"));
        } else {
            // The in-game form shows the maximum only: the level's points are counted at its end.
            const float points = inGame ? 0.0f : AsFloat(Call(user, "GetLevelTotalPoints"));
            AddStatRow(1, Ratio, points, AsFloat(Call(user, "GetLevelTotalPointsMax")), true, false, gridD,
                       LocalizeKey("UI_label_stats_mission_points"), String("gui_icon_mission_points"));
        }
    } else {
        // Results 0, 1 and 2 are the minimum, maximum and average; the average goes large into
        // gridD.
        AddStatRow(1, Decimal, menus.GetBenchmarkResult(0), 0.0f, false, true, gridC,
                   LocalizeKey("UI_label_benchmark_fps_min"), String("gui_icon_deaths"));
        AddStatRow(2, Decimal, menus.GetBenchmarkResult(1), 0.0f, false, true, gridC,
                   LocalizeKey("UI_label_benchmark_fps_max"), String("gui_icon_total_points"));
        AddStatRow(1, Decimal, menus.GetBenchmarkResult(2), 0.0f, true, false, gridD,
                   LocalizeKey("UI_label_benchmark_fps_avg"), String("gui_icon_time"));
    }

    AddControlEntry(UIAlign(-1), true, AsItem(statsGrid.Get()), String());
    AddControlEntry(UIAlign(-1), false, AsItem(buttonColumn.Get()), String());
    menus.m_levelCompleted = true;
    if (inGame) {
        // Nothing counts up in this form. The rows already hold their final texts, so making them
        // visible is enough, and no row sounds play.
        for (uint32_t i = 0; i < rows.Count(); ++i) {
            rows[i].value->itemVisible = true;
            if (rows[i].icon) {
                rows[i].icon->itemVisible = true;
            }
        }
        FinishAndShow();
    } else if (g_eventManager) {
        // The page is not shown yet: the start event does that once the HUD message area is free.
        g_eventManager->PostEventAfterFrames(kEventStart, 0, this);
    }
    // A plain decrement, so the page survives a count of zero until its creator takes hold of it.
    --refCount;
}

CGameMenuLevelCompleted::~CGameMenuLevelCompleted() {
    // A page closed before it was shown never put its grids into the window: their counted parent links
    // are dropped here.
    for (CUIItem* item : {static_cast<CUIItem*>(statsGrid.Get()), static_cast<CUIItem*>(buttonColumn.Get())}) {
        if (item) {
            item->ClearContent();
        }
    }
    for (CUIControl* control :
         {static_cast<CUIControl*>(continueButton.Get()), static_cast<CUIControl*>(restartButton.Get()),
          static_cast<CUIControl*>(returnButton.Get()), static_cast<CUIControl*>(videoButton.Get()),
          static_cast<CUIControl*>(difficultyCombo.Get())}) {
        // Which controls exist depends on the form, so each may be null.
        if (control) {
            control->RemoveObserver(this);
        }
    }
}

// Puts an icon in column 0 and a captioned value in column 1, both hidden, and appends a record to
// rows. Rows later count up in the order of these calls, not by grid position.
void CGameMenuLevelCompleted::AddStatRow(int32_t row, int32_t format, float value, float maximum, bool large,
                                         bool centred, const Ptr<CUIContainerGrid>& grid, const String& caption,
                                         const String& iconName) {
    using namespace GameMenuLevelCompletedLocal;
    if (!grid) {
        return;
    }
    CStatRow record;
    if (!iconName.IsEmpty()) {
        const float s = large ? 1.2f : 1.0f;
        Ptr<CUIControlLabel> icon(
            new CUIControlLabel(Vec2{iconWidth * s, iconHeight * s}, 0xFFFFFFFFu, String(), iconName));
        icon->itemVisible = false;
        grid->SetItem(AsItem(icon.Get()), row, 0, 1, 1, UIAlign(-1), String());
        record.icon = Ptr<CUIControl>(icon.Get());
    }
    Ptr<CUIControlLabel> label(new CUIControlLabel(Vec2{99999.0f, 99999.0f}, 0xFFFFFFFFu, String(), String()));
    // The width follows the widest text shown, never the cell.
    label->minimumWidthIsPreferred = true;
    label->maximumWidthIsPreferred = true;
    // The font is also kept in the record, because UpdateStatRow measures the text with it.
    const String font = large ? GameMenuHud::SecondFont(skin) : (skin ? skin->fontName : String());
    label->SetFontName(font);
    label->itemVisible = false;
    grid->SetItem(AsItem(label.Get()), row, 1, 1, 1, large || centred ? UIAlign(0x804) : UIAlign(-1), caption);
    record.value = Ptr<CUIControl>(label.Get());
    record.fontName = font;
    record.format = format;
    record.finalValue = value;
    record.maximum = maximum;
    // Writes the final text while the row stays hidden, with no sound and no width change. The
    // in-game form shows this text as it is.
    UpdateStatRow(record, 1.0f, false);
    rows.Add(record);
}

void CGameMenuLevelCompleted::UpdateStatRow(CStatRow& row, float progress, bool show) {
    using namespace GameMenuLevelCompletedLocal;
    if (!row.value) {
        return;
    }
    // The count runs faster than the row's time: at 0.9 s progress is 1.2 and is cut to 1, so the
    // final value stands for the last quarter second.
    progress = std::clamp(progress, 0.0f, 1.0f);
    // A final value of 40 at progress 0.5 is formatted as 20; the maximum is not scaled.
    const String text = FormatValue(row.format, row.finalValue * progress, row.maximum, row.value->GetValueText());
    row.value->SetValueFromString(text);
    if (show) {
        bool played = false;
        // itemVisible still holds the state of the previous call, so the appearance sound plays
        // once per row.
        if (!row.value->itemVisible) {
            PlayStatsSound("gui/gui/sfx/item-stats");
            played = true;
        }
        const String shown = row.value->GetValueText();
        const float width = GetDraw2D().GetTextWidth(row.fontName, shown.c_str());
        // The width only grows, so a narrower text later in the count does not make the column
        // jump back.
        if (width > row.widestWidth) {
            row.widestWidth = width;
            if (auto* label = dynamic_cast<CUIControlLabel*>(row.value.Get())) {
                label->fixedWidth = width;
                label->Invalidate(false);
            }
        }
        // The tick sound follows the visible text, not the calls: a count up to 3 changes only a
        // few times however many ticks arrive.
        if (shown != row.shownText) {
            if (!played) {
                PlayStatsSound("gui/gui/sfx/select");
            }
            row.shownText = shown;
        }
    }
    // Set after the check above, which needs the old visibility.
    row.value->itemVisible = show;
    if (row.icon) {
        row.icon->itemVisible = show;
    }
}

bool CGameMenuLevelCompleted::OnEvent(const String& event, uintptr_t parameter, uint32_t framesSincePosted,
                                      float secondsSincePosted) {
    using namespace GameMenuLevelCompletedLocal;
    if (CGameMenu::OnEvent(event, parameter, framesSincePosted, secondsSincePosted)) {
        return true;
    }
    // A page closed before its events came does not show or count again.
    if (closed || closing) {
        // Returning without posting again ends the chain of ticks for a closed page.
        return true;
    }
    const float now = float(MenuShellRealTime());
    if (event == kEventStart) {
        if (GetGameMenuManager().IsHudMessageAreaBusy(2)) {
            // While the message area is busy the event posts itself again, and the page stays
            // hidden until the area is free.
            g_eventManager->PostEventAfterFrames(kEventStart, 0, this);
            return true;
        }
        FinishAndShow();
        // -1 means no row has started; the first step forward makes it 0.
        currentRow = -1;
        // Shown at 100, the start time is 99.5, so row 0 begins once the clock passes 100.5.
        rowStartTime = now - kRowDelay;
        g_eventManager->PostEventAfterFrames(kEventTick, 0, this);
        // The unlock does not wait for the count: the eleven rows of a normal level need over
        // eleven seconds, but the buttons work after two.
        g_eventManager->PostEventDelayed(kEventReadOnly, kReadOnlyDelay, 0, this);
        return true;
    }
    if (event == kEventReadOnly) {
        for (CUIControl* control :
             {static_cast<CUIControl*>(continueButton.Get()), static_cast<CUIControl*>(restartButton.Get()),
              static_cast<CUIControl*>(returnButton.Get()), static_cast<CUIControl*>(videoButton.Get()),
              static_cast<CUIControl*>(difficultyCombo.Get())}) {
            // Touches only controls that are locked; the benchmark buttons never were.
            if (control && control->readOnly) {
                control->SetReadOnly(false);
            }
        }
        // The focus goes to Continue if there is one, otherwise to the return button, as in
        // survival and benchmark.
        if (continueButton) {
            continueButton->Focus();
        } else if (returnButton) {
            returnButton->Focus();
        }
        return true;
    }
    // Any event that gets this far counts as a tick. The cast matters: compared as unsigned, -1
    // would be a huge number and the count would never start.
    if (currentRow < int32_t(rows.Count())) {
        if (now > rowStartTime + kRowTime) {
            if (currentRow >= 0) {
                // Sets the exact final value before moving on, even if ticks came too rarely to
                // reach it.
                UpdateStatRow(rows[uint32_t(currentRow)], 1.0f, true);
            }
            ++currentRow;
            rowStartTime = now;
        } else if (currentRow >= 0) {
            // After 0.3 s the progress is 0.4, so a final value of 50 shows as 20.
            UpdateStatRow(rows[uint32_t(currentRow)], (now - rowStartTime) * kCountRate, true);
        }
        // After the last row one more tick still comes; it finds currentRow equal to the row count
        // and posts nothing further.
        g_eventManager->PostEventDelayed(kEventTick, kTickDelay, 0, this);
    }
    return true;
}

void CGameMenuLevelCompleted::OnItemActivated(const Ptr<CUIItem>& item) {
    using namespace GameMenuLevelCompletedLocal;
    // The manager calls below may drop their reference to the page, while LeavePage still has to
    // run on it.
    const Ptr<CUIWindow> self(this);
    CGameMenu::OnItemActivated(item);
    CGameMenuManager& menus = GetGameMenuManager();
    CUIItem* clicked = item.Get();
    const auto is = [clicked](const auto& control) {
        // A button missing from this form never matches, not even when item is null.
        return control && clicked == static_cast<CUIItem*>(control.Get());
    };
    if (is(continueButton)) {
        // The page is locked first, then the script is told with the form number, and only then is
        // the menu popped.
        SetReadOnly(true);
        GameMenuHud::CallAgentEvent(form, "OnLevelStatisticsClosed");
        menus.PopMenu();
    } else if (is(returnButton)) {
        menus.ShowMenu(g_strMenuReturnToMain, 1);
    } else if (is(restartButton)) {
        if (form == -1) {
            // The constructor cleared this flag, so it must be set again before the level
            // restarts.
            menus.SetBenchmarkRun(true);
        }
        // Only survival has this box. The choice goes to the script world, if there is one, and to
        // the console variable, both before RestartLevel.
        if (difficultyCombo) {
            const int32_t difficulty = difficultyCombo->GetValueAsInt();
            const ScriptObject world = GameMenuHud::GetQWorld();
            if (!world.IsNull()) {
                CScriptCall().BeginMethodByName(world, "SetDifficulty").PushInt(difficulty).Finish();
            }
            g_difficulty.SetInt(difficulty);
        }
        menus.RestartLevel();
        menus.ClearMenuStack(true);
    } else if (is(videoButton)) {
        // Saved before the options open, so the statistics page built afterwards takes the same
        // form.
        g_restore_statistics_form = form;
        menus.ShowMenu(g_strMenuOptionsVideo, 0);
    } else {
        // Other items, the difficulty box among them, must not leave the page.
        return;
    }
    LeavePage();
}

void CGameMenuLevelCompleted::Draw(float x, float y, float width, float height, const Rect16* clip) {
    // The base draws first; the frame is then checked on every draw, because values can widen
    // while they count.
    CGameMenu::Draw(x, y, width, height, clip);
    // The rows are sized from the screen height, the frame from the screen: it grows until every value shows.
    MenuPageFit::GrowFrameToContent(*this);
}
