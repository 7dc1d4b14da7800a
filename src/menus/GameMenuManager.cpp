// CGameMenuManager: construction, Init and its window skin, the menu stack and the handshake with the scripts.
#include "menus/GameMenuManager.h"

#include <cstdio>
#include <cstring>

#include "animatix/AnimatixManager.h"
#include "console/CVarTable.h"
#include "core/ShellTrace.h"
#include "menus/GameMenuFast.h"
#include "menus/GameMenuLoad.h"
#include "menus/GameMenuOptionsBase.h"
#include "menus/MenuIds.h"
#include "menus/MenuWindow.h"
#include "render/VideoPlayer.h"
#include "render/scene/Draw2D.h"
#include "saves/SaveSystem.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptNames.h"
#include "script/vm/SCObject.h"
#include "ui/UIFormsManager.h"
#include "ui/UIStrings.h"
#include "ui/UIWindowSkin.h"
#include "ui/controls/UIDialog.h"

namespace GameMenuManagerLocal {

// Connects the C++ menu windows with the menu stack that lives in the scripts. Init builds the
// skin and fetches the stack object; until it has finished, ShowMenu only queues ids, which
// ReplayQueuedMenus later sends through ShowMenu again. A request is then either pushed on the
// script stack at once or stored as the deferred id while the current window closes; HideAnimReady
// picks the deferred id up and calls ShowMenu once more. StartMenu creates the window for an id or
// starts its show animation. Without a stack object the script calls are skipped and their answers
// stay null.
const String kEventViewportResized("eventViewportResized");
// "escape": a page's own way out.
constexpr int kKeyEscape = 27;

// A script answer counts as non-zero when its value word is not 0 (null, false, 0 and 0.0 are zero).
bool IsNonZero(const ScriptObject& answer) { return answer.m_Payload != 0; }

}  // namespace GameMenuManagerLocal

CGameMenuManager::CGameMenuManager() {
    // Placeholder to console command, in the order HUD texts are scanned.
    struct CPlaceholder {
        const char* placeholder;
        // The command may carry an argument, as in "select_weapon 1", and is stored as one string.
        const char* command;
    };
    static const CPlaceholder kPlaceholders[] = {
        {"$KEY_JUMP$", "+jump"},
        {"$KEY_MOVE_FORWARD$", "+move_forward"},
        {"$KEY_MOVE_BACKWARD$", "+move_back"},
        {"$KEY_MOVE_LEFT$", "+move_left"},
        {"$KEY_MOVE_RIGHT$", "+move_right"},
        {"$KEY_ATTACK_PRIMARY$", "+attack"},
        {"$KEY_ATTACK_SECONDARY$", "+attack2"},
        {"$KEY_SPRINT$", "+sprint"},
        {"$KEY_WEAPON_1$", "select_weapon 1"},
        {"$KEY_WEAPON_2$", "select_weapon 2"},
        {"$KEY_WEAPON_MODE_1$", "weapon_mode 1"},
        {"$KEY_WEAPON_MODE_2$", "weapon_mode 2"},
        {"$KEY_WEAPON_MODE_3$", "weapon_mode 3"},
        {"$KEY_WEAPON_MODE_4$", "weapon_mode 4"},
        {"$KEY_WEAPON_MODE_5$", "weapon_mode 5"},
        {"$KEY_OBJECTIVES$", "menu_objectives"},
        {"$KEY_PDA$", "menu_pda"},
        {"$STICKS$", ""},
    };
    m_loadingLock = CLowLevelMutex::Create();
    if (m_loadingLock) {
        m_loadingLock->Init();
    }
    for (const CPlaceholder& entry : kPlaceholders) {
        m_keyPlaceholders.Set(String(entry.placeholder), String(entry.command));
    }
    // The manager is built on the first call of GetGameMenuManager, which may come before the
    // event manager exists; Init therefore registers too.
    if (g_eventManager) {
        g_eventManager->RegisterListener(this, GameMenuManagerLocal::kEventViewportResized);
    }
}

CGameMenuManager::~CGameMenuManager() {
    // A loading thread still running at exit reads this manager: it is asked to end first. One that does not end
    // within the kill wait may still hold the lock, and is left to the process's end.
    if (m_loadingThread != nullptr) {
        EndLoadingThread();
    }
    // Tested again rather than in an else branch: a pointer still set after EndLoadingThread means
    // that the thread did not end, and the lock must then survive.
    if (m_loadingThread == nullptr) {
        DestroyLowLevelMutex(&m_loadingLock);
    }
}

// The result points into the manager's own table and is not a copy, so callers must not keep it
// beyond the manager.
const String* CGameMenuManager::FindKeyPlaceholderCommand(const String& placeholder) const {
    return m_keyPlaceholders.FindValue(placeholder);
}

// --- Start-up

void CGameMenuManager::BuildWindowSkin() {
    // The skin is filled through this local pointer and stored in m_windowSkin only when complete.
    // If it cannot be made, the previous skin stays in place.
    Ptr<CUIWindowSkin> skin(new CUIWindowSkin());
    if (!skin) {
        return;
    }
    const String select("gui/gui/sfx/select");
    skin->sounds.Set(g_strSndButtonClicked, String("gui/gui/sfx/selected-load"));
    for (const String* key : {&g_strSndComboBoxClicked, &g_strSndFocusNext, &g_strSndCheckBoxClicked,
                              &g_strSndListBoxClicked, &g_strSndSliderClicked, &g_strSndLineEditKeys}) {
        skin->sounds.Set(*key, select);
    }
    skin->sounds.Set(g_strSndWindowCreated, String("gui/gui/misc/menu_fade_in"));
    skin->sounds.Set(g_strSndWindowDestroyed, String("gui/gui/misc/menu_fade_out"));

    skin->buttonBackground = false;
    skin->inactiveOpacity = 1.0f;
    skin->topGapFactor = 0.0f;
    skin->drawBorder = true;
    skin->titleAlignment = 2;

    // Copies the whole default table first; the menu's own colours are set afterwards and replace
    // entries with the same key. In the other order the defaults would overwrite them.
    if (const Ptr<CUIWindowSkin> defaults = GetUIFormsManager().GetDefaultSkin()) {
        skin->values = defaults->values;
    }
    // The family is read once per build, so a later change of ui_font does not reach this skin. A
    // family "menu" gives "menu_32", "menu_36" and so on, and fonts with those names must exist.
    const String family = ui_font.GetValue();
    skin->fontName = String::Format("%s_32", family.c_str());
    skin->labelFontName = String::Format("%s_36", family.c_str());
    skin->captionFontName = String::Format("%s_34", family.c_str());
    skin->fontName4 = String::Format("%s_34", family.c_str());
    skin->fontName5 = String::Format("%s_30", family.c_str());
    skin->fontName6 = String::Format("%s_28", family.c_str());
    skin->frameAnimatixName = String("hud\\menu_window_3x1_medium");

    skin->values.Set(g_strSkinPrimary, 0xFF7ECCC1u);
    skin->values.Set(g_strSkinPrimaryFocus, 0xFF7ECCC1u);
    skin->values.Set(g_strSkinPrimaryRO, 0xFF2E7268u);
    skin->values.Set(g_strSkinWindowBorder, 0xFF7ECCC1u);
    skin->values.Set(g_strSkinWindowTop, 0u);
    skin->values.Set(g_strSkinWindowInside, 0u);
    skin->values.Set(g_strSkinFocus, 0x007ECCC1u);
    skin->values.Set(g_strSkinComboBackground, 0xFF204141u);
    skin->values.Set(g_strSkinCursor, 0xFF508181u);

    // The jitter amplitude (spacing) keeps the constructor's value; the per-frame upkeep moves the offset.
    skin->shadow = true;
    skin->shadowOffset = {0.0f, 0.0f};
    skin->shadowAlpha = 0.18f;

    m_windowSkin = skin;
    // Repeats the g_strSkinPrimaryFocus value from the table above; change both together.
    m_primaryFocusColour = 0xFF7ECCC1u;
}

void CGameMenuManager::Init() {
    ShellTrace("CGameMenuManager::Init");
    if (g_eventManager) {
        g_eventManager->RegisterListener(this, GameMenuManagerLocal::kEventViewportResized);
    }
    BuildWindowSkin();
    ScriptObject root;
    GetScriptRootTable(root);
    // A missing root table or q_menuManager leaves the stack null. Init still completes, but later
    // pushes then report failure.
    m_menuStack = root.IsNull() ? ScriptObject() : root.GetValueByName("q_menuManager");
    if (!m_menuStack.IsNull()) {
        CScriptCall().BeginMethodByName(m_menuStack, "Init").Finish();
    }
    // The save list is scanned here, on the init thread, so the first menus find it cached; before the flag,
    // since the main thread's menus read the same counts once it is set.
    g_saveSystem.EnsureSaveInfoLoaded(false);
    // Set last: the main thread reads it, and may use the stack object once it is set. The queued ids are
    // replayed by the main thread's next frame, not here, so no window is built on the init thread.
    m_initialized = true;
}

// False while there is no stack object, and also when the scripts answer null, false or zero.
bool CGameMenuManager::IsInitReady() {
    if (m_menuStack.IsNull()) {
        return false;
    }
    ScriptObject answer;
    CScriptCall().BeginMethodByName(m_menuStack, "InitReady").CallWithResult(answer);
    return !answer.IsNull() && answer.m_Payload != 0;
}

void CGameMenuManager::StartInitAnimation() {
    ShellTrace("StartInitAnimation");
    CallStack(ScriptNames::StartInitAnimation);
}

// Does nothing until Init has set its flag. Each id then passes through the normal checks of
// ShowMenu, which can still refuse it.
void CGameMenuManager::ReplayQueuedMenus() {
    if (!m_initialized || m_queuedMenuIds.Count() == 0) {
        return;
    }
    // The list must be copied and emptied before the loop, because ShowMenu queues a request
    // whenever the list is not empty. With "a" and "b" still in it, ShowMenu("a") would append "a"
    // again and show nothing, and the list would never run out.
    const TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>> queued = m_queuedMenuIds;
    m_queuedMenuIds.Clear();
    for (uint32_t i = 0; i < queued.Count(); ++i) {
        ShowMenu(queued[i], 0);
    }
}

void CGameMenuManager::UpdateQueuedEvents() { CallStack(ScriptNames::UpdateQueuedEvents); }

// Drops object references but leaves m_initialized and the other state fields alone, unlike
// ResetState. Afterwards CallStack answers null.
void CGameMenuManager::ReleaseScriptObjects() {
    m_menuStack.SetNull();
    ReleaseGameMenuFast();
    m_currentWindow.Release();
    m_windowSkin.Release();
    if (m_survivalHud) {
        // Cleared before the release, so the content goes even if another holder keeps the object
        // alive.
        m_survivalHud->ClearContent();
        m_survivalHud.Release();
    }
}

// Returns the manager to its state before Init, so that ShowMenu queues again. The key
// placeholders and the loading lock are left alone, since the constructor sets them up and Init
// does not.
void CGameMenuManager::ResetState() {
    m_initialized = false;
    m_queuedMenuIds.Clear();
    m_menuStack.SetNull();
    m_animatixSuffix = String();
    m_fadeIn = m_fadeOut = 0.0f;
    m_reverseOnDestroy = false;
    m_windowSkin.Release();
    ReleaseGameMenuFast();
    m_currentMenuId = m_deferredMenuId = m_currentMenuName = m_pendingMenuName = m_pendingNotice = String();
    m_currentParameter = m_deferredParameter = 0;
    m_currentWindow.Release();
    m_benchmarkRun = false;
    m_levelCompleted = false;
    m_hud = CGameMenuHudState();
    if (m_survivalHud) {
        m_survivalHud->ClearContent();
        m_survivalHud.Release();
    }
    m_keyboardNavigation = m_padConnected = false;
    if (m_loadingThread) {
        // The request must be raised before the join, and the join must come before the scene and
        // the loading fields are reset, because a running loading thread uses this manager. The
        // flag is lowered again further down, after the join.
        m_loadingKillRequest = true;
        JoinLoadingThread();
    }
    if (m_loadingScene) {
        m_loadingScene->ClearContent();
        m_loadingScene = nullptr;
    }
    m_loadingState = 0;
    m_loadingScreenKind = 0;
    m_loadStep = 0;
    // Idle is expressed by finished and closed both being true, unlike the request flags, which
    // rest at false.
    m_loadingFinished = true;
    m_loadingClosed = true;
    m_loadingStopRequest = false;
    m_loadingKillRequest = false;
    m_progressShown = m_progressBase = m_progressTarget = 0.0f;
    m_sceneFadeLeft = m_sceneTime = 0.0f;
    m_postLoadCountdown = 0.0f;
    m_mostPendingJobs = 0;
    m_videoMode = 0;
    m_videoAgentId = -1;
    m_videoSkipDelay = 0.0f;
    m_videoOverlay = -1;
    m_loadingVideoName = String();
    m_killWaitMs = 5000;
    m_jitterTimer = m_jitterInterval = 0.0f;
    m_jitterPrevious[0] = m_jitterPrevious[1] = m_jitterNext[0] = m_jitterNext[1] = 0.0f;
}

// Calls a stack method that takes no arguments. The answer is null when there is no stack object,
// so callers need no check of their own: GetMenuStackSize then gives 0 and GetTopMenuId an empty
// string.
ScriptObject CGameMenuManager::CallStack(const SCRawObject& method) const {
    ScriptObject answer;
    if (!m_menuStack.IsNull()) {
        CScriptCall().BeginMethod(m_menuStack, method).CallWithResult(answer);
    }
    return answer;
}

// Walks from the root table to q_World and asks it for its area. A null at any step ends as a null
// result, which ShowMenu takes to mean that there is no level.
ScriptObject CGameMenuManager::GetWorldArea() {
    ScriptObject world;
    GetScriptRootTable(world);
    if (world.IsNull()) {
        return world;
    }
    world = world.GetValue(ScriptNames::q_World);
    ScriptObject area;
    if (!world.IsNull()) {
        CScriptCall().BeginMethod(world, ScriptNames::GetArea).CallWithResult(area);
    }
    return area;
}

// --- The menu stack

bool CGameMenuManager::ShowMenu(const String& menuId, int32_t parameter) {
    using GameMenuManagerLocal::IsNonZero;
    using GameMenuManagerLocal::kKeyEscape;
    // Used for the trace only; a long id is cut here, while the request keeps the full one.
    char text[300];
    std::snprintf(text, sizeof(text), "%s %d", menuId.c_str(), int(parameter));
    ShellTrace("ShowMenu", text);

    // A request refused here or by the read-only test is dropped, not queued, and the caller
    // learns of it from the false result.
    if (CUIDialog::s_nOpenDialogs != 0) {
        return false;
    }
    // A page that left by itself to the game (a Back that empties the stack) stays here until it has closed; from
    // then on it is no page on screen and holds nothing back.
    if (m_currentWindow && m_currentWindow->closed) {
        m_currentWindow.Release();
    }
    if (m_currentWindow && m_currentWindow->readOnly) {
        return false;
    }
    // Requests keep their order: while earlier ones wait for the replay, a new one waits behind them.
    if (!m_initialized || m_queuedMenuIds.Count() != 0) {
        // Only the id is stored. The replay passes 0, so a parameter given before Init has
        // finished is lost, and true means accepted, not shown.
        m_queuedMenuIds.Add(menuId);
        return true;
    }
    // A request for the in-game menu also serves as a Back request. The bottom entry tells which
    // kind of stack is up and the size tells whether there is anything to go back to. Cases that
    // neither return nor set goBack, such as an empty stack, continue to the ordinary show below.
    if (menuId == g_strMenuInGame) {
        if (IsNonZero(CallStack(ScriptNames::IsPlaying))) {
            return false;
        }
        // With neither a level nor a page on screen there is nothing to open the menu over or to
        // go back from.
        if (GetWorldArea().IsNull() && !m_currentWindow) {
            return false;
        }
        const String bottom = GetBottomMenuId();
        const int32_t size = GetMenuStackSize();
        bool goBack = false;
        // Left empty on purpose of the order: a lone in-game entry goes on to the ordinary show,
        // so this test must precede the later one for the same id, which goes back.
        if (bottom == g_strMenuInGame && size == 1) {
        } else if (bottom == g_strMenuDeath || bottom == g_strMenuLevelCompleted) {
            // The request is swallowed: true is returned, yet nothing opens over these two pages.
            return true;
        } else if (bottom == g_strMenuMain) {
            // On the main page alone there is nothing to go back to, so the exit question is
            // requested instead. With two or more entries the request goes back one page. The
            // nested call cannot return to this branch, as its id is a different one.
            if (size == 1) {
                return ShowMenu(g_strMenuExit, 0);
            }
            goBack = true;
        } else if (bottom == g_strMenuInGame) {
            goBack = true;
        } else if ((bottom == g_strMenuObjectives || bottom == g_strMenuPda) && size > 1) {
            goBack = true;
        } else if (size != 1) {
        } else if (bottom == g_strMenuHints || bottom == g_strMenuAchievements || bottom == g_strMenuObjectives ||
                   bottom == g_strMenuPda) {
            // Reached with exactly one entry. The bottom id is pushed again in place of the
            // in-game id, at once and without the deferral below: a lone PDA page leads to a push
            // of the PDA id.
            ScriptObject pushed;
            if (!m_menuStack.IsNull()) {
                CScriptCall()
                    .BeginMethodByName(m_menuStack, "Push")
                    .PushString(bottom.c_str())
                    .PushInt(parameter)
                    .CallWithResult(pushed);
            }
            return IsNonZero(pushed);
        }
        if (goBack) {
            // A page on screen leaves the stack only by its own way out: a pop under it would leave it shown
            // and live over the page the scripts show next, and the stack would no longer match the screen.
            if (m_currentWindow) {
                // A local reference is needed because the page's escape handling may make the
                // manager release m_currentWindow while OnKey is still running.
                const Ptr<CUIWindow> page = m_currentWindow;
                page->OnKey(kKeyEscape, true);
                return true;
            }
            const String top = GetTopMenuId();
            // The exit and return-to-main entries are not popped here, nor is the last entry. The
            // request still counts as handled.
            if (top != g_strMenuExit && top != g_strMenuReturnToMain && size > 1) {
                PopMenu();
            }
            return true;
        }
    }
    // When the scripts report the animation as hidden, there is nothing to wait for and the menu
    // can be pushed straight away.
    const bool hidden = IsNonZero(CallStack(ScriptNames::IsAnimHidden));
    // These ids do not wait for the hide animation. A new game does so only with a parameter:
    // while a menu is visible, (g_strMenuNewGame, 0) is deferred and (g_strMenuNewGame, 1) is
    // pushed at once.
    const bool atOnce = menuId == g_strMenuCreditsVideo || menuId == g_strMenuRestartLevel ||
                        menuId == g_strMenuResumeGame || menuId == g_strMenuExit || menuId == g_strMenuReturnToMain ||
                        (menuId == g_strMenuNewGame && parameter != 0);
    if (atOnce || hidden) {
        ScriptObject pushed;
        if (!m_menuStack.IsNull()) {
            CScriptCall()
                .BeginMethodByName(m_menuStack, "Push")
                .PushString(menuId.c_str())
                .PushInt(parameter)
                .CallWithResult(pushed);
        }
        return IsNonZero(pushed);
    }
    // There is a single slot, so a second request before the hide animation ends replaces the
    // first. Both fields are set before the close, which starts that animation. The close also
    // restores the old values of an options page.
    m_deferredMenuId = menuId;
    m_deferredParameter = parameter;
    CloseCurrentMenuWindow(false, true);
    return true;
}

// Before Init has finished this records nothing and returns true. Otherwise it returns false for
// the resume id alone.
bool CGameMenuManager::StartMenu(int32_t parameter, const String& menuId) {
    if (!m_initialized) {
        return true;
    }
    m_currentMenuId = menuId;
    m_currentParameter = parameter;
    // Ids that are kept open get their window here directly; the others go through the scripts'
    // show animation first.
    if (IsMenuIdKeptOpen(menuId)) {
        CreateMenuWindow();
    } else {
        // The scripts receive 0 for the ids in this list and 1 for the rest, so the main menu
        // passes 0 and the load menu 1. A new full-screen page must be added here.
        const bool fullScreen = menuId == g_strMenuLevelSelect || menuId == g_strMenuNewGame ||
                                menuId == g_strMenuNewCampaign || menuId == g_strMenuNewSurvival ||
                                menuId == g_strMenuNewGamePlus || menuId == g_strMenuInGame ||
                                menuId == g_strMenuOptions || menuId == g_strMenuExtras || menuId == g_strMenuMain ||
                                menuId == g_strMenuProfileChange;
        if (!m_menuStack.IsNull()) {
            CScriptCall()
                .BeginMethodByName(m_menuStack, "StartShowAnim")
                .PushString(menuId.c_str())
                .PushInt(fullScreen ? 0 : 1)
                .Finish();
        }
    }
    return menuId != g_strMenuResumeGame;
}

bool CGameMenuManager::HideAnimReady() {
    if (!m_deferredMenuId.IsEmpty()) {
        // Copied and cleared before the call, because ShowMenu may defer the request again;
        // clearing afterwards would wipe that new entry.
        const String menuId = m_deferredMenuId;
        m_deferredMenuId = String();
        ShowMenu(menuId, m_deferredParameter);
    } else if (!m_menuStack.IsNull()) {
        // No menu is waiting, so the scripts are just told that the animation is over.
        CScriptCall().BeginMethodByName(m_menuStack, "SetPlaying").PushBool(0).Finish();
    }
    return true;
}

// Closes the window, if there is one, and then starts the scripts' hide animation in either case.
// The immediate flag affects the window alone; the script call is the same with or without it.
void CGameMenuManager::CloseCurrentMenuWindow(bool immediate, bool discardOptionChanges) {
    if (m_currentWindow) {
        const Ptr<CUIWindow> window = m_currentWindow;
        if (immediate) {
            // Set before CloseWindowLater, so that the close finds no blend time, animation or
            // sound.
            window->closeBlendTime = 0.0f;
            window->animateClose = false;
            window->playSounds = false;
        }
        // Other pages give null here and skip this step. An options page either puts its old
        // values back or applies the new ones.
        if (CGameMenuOptionsBase* options = dynamic_cast<CGameMenuOptionsBase*>(window.Get())) {
            if (discardOptionChanges) {
                options->RestoreValues();
            } else {
                options->ApplyOnClose();
            }
        }
        // The window outlives this call, so it is made read-only to take no more input while it
        // closes.
        window->SetReadOnly(true);
        m_pendingMenuName = m_currentMenuName;
        CUIFormsManager::CloseWindowLater(window);
        // The manager must let go of the window now. If it kept it, the read-only test in ShowMenu
        // would refuse the deferred request when HideAnimReady repeats it.
        m_currentWindow.Release();
    }
    // Events queued in the scripts are cleared before the hide animation starts, so that they do
    // not carry over to the next menu.
    CallStack(ScriptNames::ClearQueuedEvents);
    if (!m_menuStack.IsNull()) {
        CScriptCall().BeginMethodByName(m_menuStack, "StartHideAnim").PushBool(1).Finish();
    }
}

// The fast menu window goes together with the stack; the main page makes a new one when it is next
// built.
void CGameMenuManager::ClearMenuStack(bool flag) {
    ReleaseGameMenuFast();
    if (!m_menuStack.IsNull()) {
        CScriptCall().BeginMethodByName(m_menuStack, "Clear").PushBool(0).PushBool(flag ? 1 : 0).Finish();
    }
}

void CGameMenuManager::PopMenu() {
    // Saved before the call, since the scripts may set another current menu while they handle Pop.
    m_pendingMenuName = m_currentMenuName;
    CallStack(ScriptNames::Pop);
}

int32_t CGameMenuManager::GetMenuStackSize() const {
    const ScriptObject size = CallStack(ScriptNames::Size);
    if (size.m_Type == SCTYPE_INTEGER) {
        return size.Integer();
    }
    // A script number may arrive as a float; it is cut towards zero, so 2.0 counts as 2. Any other
    // type, null included, counts as an empty stack.
    if (size.m_Type == SCTYPE_FLOAT) {
        return int32_t(size.Float());
    }
    return 0;
}

String CGameMenuManager::GetTopMenuId() const {
    const ScriptObject top = CallStack(ScriptNames::Top);
    return top.m_Type == SCTYPE_STRING ? String(sc_objtostring(top)) : String();
}

// Compares with the script string in place. An answer that is not a string matches no id, not even
// an empty one, unlike a comparison with the result of GetTopMenuId.
bool CGameMenuManager::IsTopMenu(const String& menuId) const {
    const ScriptObject top = CallStack(ScriptNames::Top);
    return top.m_Type == SCTYPE_STRING && std::strcmp(sc_objtostring(top), menuId.c_str()) == 0;
}

String CGameMenuManager::GetBottomMenuId() const {
    const ScriptObject bottom = CallStack(ScriptNames::Bottom);
    return bottom.m_Type == SCTYPE_STRING ? String(sc_objtostring(bottom)) : String();
}

// --- Accessors

String CGameMenuManager::GetCurrentMenuName() const {
    ShellTrace("GetCurrentMenuName");
    return m_currentMenuName;
}

void CGameMenuManager::SetCurrentMenuWindow(const String& name, const Ptr<CUIWindow>& window) {
    m_currentMenuName = name;
    // A window that is not an IMenuWindow is not kept, though its name is. Later calls then act as
    // if no page were on screen.
    m_currentWindow = dynamic_cast<IMenuWindow*>(window.Get()) ? window : Ptr<CUIWindow>();
}

Ptr<IMenuWindow> CGameMenuManager::GetCurrentMenuWindow() const {
    return Ptr<IMenuWindow>(dynamic_cast<IMenuWindow*>(m_currentWindow.Get()));
}

Ptr<CUIWindowSkin> CGameMenuManager::GetWindowSkin() const { return m_windowSkin; }

void CGameMenuManager::SetMenuWindowFadeTimes(float fadeIn, float fadeOut) {
    m_fadeIn = fadeIn;
    m_fadeOut = fadeOut;
}

// Takes pixels and passes on fractions of the screen: x = 640 on a width of 1280 becomes 0.5. A
// window without an animatix is left alone, and a zero screen size is caught before the division.
void CGameMenuManager::SetCurrentMenuWindowPosition(float x, float y) {
    if (!m_currentWindow || m_currentWindow->animatixHandle == -1) {
        return;
    }
    const IDraw2D& draw = GetDraw2D();
    const float width = float(draw.GetScreenWidth());
    const float height = float(draw.GetScreenHeight());
    if (width <= 0.0f || height <= 0.0f) {
        return;
    }
    GetAnimatixManager().SetPosition(m_currentWindow->animatixHandle, x / width, y / height);
}

void CGameMenuManager::PostEventToCurrentMenuWindow(const String& event) {
    ShellTrace("PostEventToCurrentMenuWindow", event.c_str());
    IMenuWindow* window = dynamic_cast<IMenuWindow*>(m_currentWindow.Get());
    // The event is addressed to this one window. It is dropped when there is no current window or
    // when the window is detached.
    if (window && !window->detached && g_eventManager) {
        g_eventManager->PostEvent(event, 0, static_cast<IEventListener*>(window));
    }
}

// Built on the first call, so other start-up code can use it regardless of the order of global
// objects. It is destroyed at exit, when its destructor deals with a loading thread that is still
// running.
CGameMenuManager& GetGameMenuManager() {
    static CGameMenuManager s_gameMenuManager;
    return s_gameMenuManager;
}
