// The achievements page: its label column, the shown achievement's texts, the fades, the arrow keys, and the
// manager's two script entry points that reach it.
#include "menus/GameMenuAchievements.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "console/CVarTable.h"
#include "core/EventManager.h"
#include "menus/GameMenuHud.h"
#include "menus/GameMenuManager.h"
#include "menus/MenuShellServices.h"
#include "menus/MenuText.h"
#include "render/scene/Draw2D.h"
#include "script/host/ScriptCall.h"
#include "script/vm/SCApi.h"
#include "ui/UIContainerOrder.h"
#include "ui/UIWindowSkin.h"

namespace GameMenuAchievementsLocal {

const String kEventStart("start");
const String kEventShow;
constexpr float kFadeTime = 0.2f;
// The arrow keys reach the scene only after this long, so the key that opened the page does not.
constexpr double kKeyGuardTime = 1.0;
constexpr int kKeyArrowLeft = 134;
constexpr int kKeyArrowRight = 135;

String LocalizeKey(const char* key) { return Localize(String(key ? key : "")); }

// q_menuManager.AnimatixEvent(object, event); the answer is dropped.
void SendAnimatixEvent(const char* object, const char* event) {
    const ScriptObject stack = GetGameMenuManager().GetScriptObject();
    if (!stack.IsNull()) {
        CScriptCall().BeginMethodByName(stack, "AnimatixEvent").PushString(object).PushString(event).Finish();
    }
}

// q_World.qm_User.<method>(id); anything but a string gives the empty String.
String AskUser(const char* method, const String& id) {
    const ScriptObject user = GameMenuHud::GetQUser();
    ScriptObject answer;
    if (!user.IsNull()) {
        CScriptCall().BeginMethodByName(user, method).PushString(id.c_str()).CallWithResult(answer);
    }
    const char* text = answer.m_Type == SCTYPE_STRING ? sc_objtostring(answer) : nullptr;
    return String(text ? text : "");
}

Ptr<CUIControlLabel> MakeLabel(float width, const Ptr<CUIContainerOrder>& column) {
    // The text starts empty and the caller fixes the width. The rows of the column stand in the
    // order of these calls, and the returned pointer lets the page change the text later.
    Ptr<CUIControlLabel> label = CUIControlLabel::CUIControlLabelFixed(0xFFFFFFFFu, 2, String());
    label->fixedWidth = width;
    label->Invalidate(false);
    column->AddUnnamedItem(2, true, Ptr<CUIItem>(static_cast<CUIItem*>(label.Get())));
    return label;
}

// The measured width is also the widest the label gets.
void LockWidth(CUIControlLabel& label) {
    label.maximumWidthIsPreferred = true;
    label.Invalidate(false);
}

void SetColour(CUIControlLabel& label, const CVar& colour) {
    label.customTextColour = true;
    // The signed value keeps its bits in the cast, so -1 becomes 0xFFFFFFFF.
    label.textColour = uint32_t(colour.GetInt());
}

void SetText(CUIControlLabel& label, const String& text) { label.SetValueFromString(text); }

}  // namespace GameMenuAchievementsLocal

CGameMenuAchievements::CGameMenuAchievements(int32_t) : CGameMenu(true, Localize(String("UI_menu_achievements"))) {
    using namespace GameMenuAchievementsLocal;
    // The base constructor has already given its own extra reference back, so the counted links
    // made below need a new one.
    ++refCount;
    // The base got true, but the flag is read only in FinishConstruction, so clearing it before
    // FinishAndShow is enough to leave the spacer out.
    pinLastEntry = false;
    CGameMenuManager& menus = GetGameMenuManager();
    const String suffix = menus.GetMenuAnimatixSuffix();
    SetAnimatixName(String::Format("hud\\menu_window_3x2_big_achievements%s", suffix.c_str()));

    Ptr<CUIContainerOrder> column(new CUIContainerOrder(UIAlign(-1)));
    column->SetSpacing(CUIWindowSkin::GetPadding(skin));
    column->DisableHorizontalScroll();
    column->SetVerticalScrollAllowed(false);

    // Taken once from the screen height: 1080 pixels give labels 756 wide. A later change of
    // resolution does not reach an open page.
    const float width = 0.7f * float(GetDraw2D().GetScreenHeight());
    const String fifthFont = skin ? skin->fontName5 : String();
    titleLabel = MakeLabel(width, column);
    titleLabel->SetFontName(GameMenuHud::SecondFont(skin));
    LockWidth(*titleLabel);
    descriptionLabel = MakeLabel(width, column);
    LockWidth(*descriptionLabel);
    // Rows that may have no text collapse; the show code takes a row away by setting its text
    // empty.
    descriptionLabel->SetCollapseWhenEmpty(true);
    pointsLabel = MakeLabel(width, column);
    pointsLabel->SetCollapseWhenEmpty(true);
    pointsLabel->SetFontName(fifthFont);
    progressLabel = MakeLabel(width, column);
    progressLabel->SetCollapseWhenEmpty(true);
    progressLabel->SetFontName(fifthFont);

    // Copied once: later changes of the variables do not reach an open page.
    SetColour(*titleLabel, g_color_objective_title);
    SetColour(*descriptionLabel, g_color_objective_description);
    SetColour(*pointsLabel, g_color_objective_completed_description);
    SetColour(*progressLabel, g_color_objective_failed_description);

    // The four labels count as one stretching entry, so the page has two rows: this column and
    // Back.
    AddControlEntry(UIAlign(-1), true, Ptr<CUIItem>(static_cast<CUIItem*>(column.Get())), String());
    AddLinkEntry(4, 8, Localize(String("UI_label_back")), g_strMenuBack);
    creationTime = MenuShellRealTime();
    if (g_eventManager) {
        // Parameter 1 lets the start event go on into showing the current achievement once the
        // scene is activated. A suffix that is not empty gives the longer wait, 0.5 s against 0.05
        // s.
        g_eventManager->PostEventDelayed(kEventStart, suffix.IsEmpty() ? 0.05f : 0.5f, 1, this);
    }
    FinishAndShow();
    --refCount;
}

CGameMenuAchievements::~CGameMenuAchievements() = default;

void CGameMenuAchievements::SetCurrentAchievement(const ScriptObject& achievement, bool isUnlocked, float delay) {
    // Stored before either path, since the event carries only the parameter and OnEvent reads
    // these members. With A due after 0.5 s and B shown at once meanwhile, the late event shows B
    // a second time.
    currentAchievement = achievement;
    unlocked = isUnlocked;
    if (delay == 0.0f) {
        OnEvent(GameMenuAchievementsLocal::kEventShow, 1, 0, 0.0f);
    } else if (g_eventManager) {
        g_eventManager->PostEventDelayed(GameMenuAchievementsLocal::kEventShow, delay, 1, this);
    }
}

void CGameMenuAchievements::ClearCurrentAchievement(float delay) {
    // Does not withdraw a show already posted: that one still brings the labels back when it
    // arrives.
    if (delay == 0.0f) {
        OnEvent(GameMenuAchievementsLocal::kEventShow, 0, 0, 0.0f);
    } else if (g_eventManager) {
        g_eventManager->PostEventDelayed(GameMenuAchievementsLocal::kEventShow, delay, 0, this);
    }
}

String CGameMenuAchievements::FormatPoints(const String& points, const String& tierKey) {
    using namespace GameMenuAchievementsLocal;
    // The answer is a range or one number: "10,50" takes the range text with 10 and 50, "25" the
    // plain text with 25. An empty answer, "0" or a word all give 0 from atoi, and so the special
    // text.
    const char* text = points.c_str();
    String shown;
    if (const char* comma = std::strchr(text, ',')) {
        const std::string low(text, size_t(comma - text));
        shown = FormatMenuText(LocalizeKey("ach_points_range"),
                               {int32_t(std::atoi(low.c_str())), int32_t(std::atoi(comma + 1))});
    } else if (const int32_t n = int32_t(std::atoi(text)); n != 0) {
        shown = FormatMenuText(LocalizeKey("ach_points"), {n});
    } else {
        shown = LocalizeKey("ach_special");
    }
    if (!tierKey.IsEmpty()) {
        shown = GameMenuHud::Append(GameMenuHud::Append(shown, String("\n")), Localize(tierKey));
    }
    return shown;
}

bool CGameMenuAchievements::OnEvent(const String& event, uintptr_t parameter, uint32_t framesSincePosted,
                                    float secondsSincePosted) {
    using namespace GameMenuAchievementsLocal;
    // The base goes first: it ends the call for a detached page and for the focus restore.
    if (CGameMenu::OnEvent(event, parameter, framesSincePosted, secondsSincePosted)) {
        return true;
    }
    if (event == kEventStart) {
        SendAnimatixEvent("#", "activate");
    }
    // From here on the name of the event does not matter, only the parameter.
    if (parameter == 0) {
        for (CUIControlLabel* label :
             {titleLabel.Get(), descriptionLabel.Get(), progressLabel.Get(), pointsLabel.Get()}) {
            label->StartFade(kFadeTime, 0.0f);
        }
        return true;
    }
    const ScriptObject& achievement = currentAchievement;
    SetText(*titleLabel, LocalizeKey(achievement.GetSlotChecked("qm_Name")));
    titleLabel->StartFade(kFadeTime, 1.0f);
    // A locked achievement whose object does not allow details shows just its name and the hidden
    // text. Description and points are emptied, since they may still hold the texts of the one
    // shown before.
    if (!unlocked && !achievement.GetBoolByName("qm_ShowUnlockedDetails")) {
        SetText(*descriptionLabel, String());
        progressLabel->StartFade(kFadeTime, 1.0f);
        SetText(*progressLabel, LocalizeKey("UI_label_achiev_hidden"));
        SetText(*pointsLabel, String());
        return true;
    }
    const ScriptObject idValue = achievement.GetValueByName("qm_Id");
    const char* idText = idValue.m_Type == SCTYPE_STRING ? sc_objtostring(idValue) : nullptr;
    const String id(idText ? idText : "");
    const String points = AskUser("GetAchievementPoints", id);
    const String tier = AskUser("GetAchievementTier", id);
    SetText(*pointsLabel, FormatPoints(points, tier));
    pointsLabel->StartFade(kFadeTime, 1.0f);
    SetText(*descriptionLabel, LocalizeKey(achievement.GetSlotChecked("qm_Description")));
    descriptionLabel->StartFade(kFadeTime, 1.0f);
    // An unlocked achievement has no progress to tell, so the player object is not asked for it.
    if (unlocked) {
        SetText(*progressLabel, String());
        return true;
    }
    const String progress = AskUser("GetAchievementProgress", id);
    if (progress.IsEmpty()) {
        SetText(*progressLabel, String());
    } else {
        SetText(*progressLabel, GameMenuHud::Append(LocalizeKey("UI_prefix_progress"), progress));
        progressLabel->StartFade(kFadeTime, 1.0f);
    }
    return true;
}

bool CGameMenuAchievements::OnKeyDown(int key, bool pressed) {
    using namespace GameMenuAchievementsLocal;
    // A page made at 12.0 s passes the arrows to the scene from 13.0 s on; before that they go to
    // the base like other keys. Press and release are sent as mouse events of a scene button, and
    // the key counts as used even when there is no script object to take it.
    if (MenuShellRealTime() >= creationTime + kKeyGuardTime) {
        const char* event = pressed ? "mouse_down" : "mouse_up";
        if (key == kKeyArrowLeft) {
            SendAnimatixEvent("button_right", event);
            return true;
        }
        if (key == kKeyArrowRight) {
            SendAnimatixEvent("button_left", event);
            return true;
        }
    }
    return CGameMenu::OnKeyDown(key, pressed);
}

void CGameMenuAchievements::OnDialogClosed(int, int) { GetGameMenuManager().PopMenu(); }

void CGameMenuManager::SetCurrentAchievement(bool unlocked, const ScriptObject& achievement, float delay) {
    // The cast is the test for the right page: with another page or none as the current window the
    // call does nothing, and the achievement is not kept for later.
    if (auto* page = dynamic_cast<CGameMenuAchievements*>(GetCurrentMenuWindow().Get())) {
        page->SetCurrentAchievement(achievement, unlocked, delay);
    }
}

void CGameMenuManager::ClearCurrentAchievement(float delay) {
    if (auto* page = dynamic_cast<CGameMenuAchievements*>(GetCurrentMenuWindow().Get())) {
        page->ClearCurrentAchievement(delay);
    }
}
