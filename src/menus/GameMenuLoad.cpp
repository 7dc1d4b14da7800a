// The load game page: building the save list, the refresh cycle, loading, continuing and deleting.
#include "menus/GameMenuLoad.h"

#include <clocale>
#include <ctime>

#include <locale.h>

#include "console/CVarTable.h"
#include "core/EventManager.h"
#include "core/FileSystem.h"
#include "menus/GameMenuManager.h"
#include "menus/MenuIds.h"
#include "menus/MenuShellServices.h"
#include "render/scene/Draw2D.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "ui/UIFormsManager.h"
#include "ui/UIWindowSkin.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlLabel.h"

// Lists the saves that match the selected difficulty and level, and lets the player load, continue
// from or delete one. A changed filter or a deletion asks for a refresh: its first event locks the
// page behind a please-wait box, and a second, delayed one has Rebuild read the saves and remake
// filters and entries. Two maps tie the load and delete buttons to their saves, and questions
// about them are answered in OnDialogClosed. The string here keeps the name of the final save
// chosen last, set just before the new game plus page opens.
String CGameMenuLoad::s_newGamePlusSaveName;

namespace GameMenuLoadLocal {

constexpr Color kPrefixColour = 0xFF999999u;
// Time between locking the page and Rebuild, which leaves room for the please-wait box to be drawn
// before the listing runs.
constexpr float kRefreshDoDelay = 0.3f;
constexpr float kFirstRefreshDelay = 0.5f;

// Free functions, because a member function of g_saveSystem cannot be stored as a plain function
// pointer in the table below.
void ListSavesOfSystem(CSaveSystem::CSaveArray& rows, bool isFinal) { g_saveSystem.ListSaves(rows, isFinal); }
bool DeleteSaveOfSystem(const String& name) { return g_saveSystem.DeleteSave(name); }
bool LoadOfSystem(const String& name, bool setDifficulty) { return g_saveSystem.Load(name, setDifficulty); }

// Listing, deleting and loading go through this table; the profile save in OnDialogClosed calls
// g_saveSystem directly and is not affected by SetSaveCalls.
CGameMenuLoad::CSaveCalls g_saveCalls{&ListSavesOfSystem, &DeleteSaveOfSystem, &LoadOfSystem};

// Built on first use, so it does not depend on the order in which static objects are constructed;
// posting and comparing share the one string.
const String& EventRefresh() {
    static const String name("refresh");
    return name;
}

const String& EventRefreshDo() {
    static const String name("refresh_do");
    return name;
}

String LocalizeKey(const char* key) { return Localize(String(key)); }

Ptr<CUIItem> AsItem(CUIItem* item) { return Ptr<CUIItem>(item); }

// q_World.<method>(d) through the root table; nothing without a world.
void CallWorldWithInt(const char* method, int32_t value) {
    ScriptObject world;
    GetScriptRootTable(world);
    // A null root stays null, so the second test covers both a missing root table and a missing
    // world.
    if (!world.IsNull()) {
        world = world.GetValueByName("q_World");
    }
    if (!world.IsNull()) {
        CScriptCall().BeginMethodByName(world, method).PushInt(value).Finish();
    }
}

// q_World.qm_User.UpdateProfile(): the scripts bring the profile up to date with the running game.
void CallUserUpdateProfile() {
    ScriptObject user;
    GetScriptRootTable(user);
    // Walks root, q_World, qm_User in one variable; once a step yields null the remaining ones are
    // skipped and nothing is called.
    for (const char* name : {"q_World", "qm_User"}) {
        if (!user.IsNull()) {
            user = user.GetValueByName(name);
        }
    }
    if (!user.IsNull()) {
        CScriptCall().BeginMethodByName(user, "UpdateProfile").Finish();
    }
}

// The string elements of the root table's "q_levels", in iteration order.
void ReadLevelIds(CGameMenuLoad::TLevelIds& ids) {
    ScriptObject root;
    GetScriptRootTable(root);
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
        // Elements of other types are dropped, so an id's place here can differ from its place in
        // q_levels: "a", 5, "b" gives two ids. The level box is keyed by the id itself, not by
        // position.
        if (it.value.m_Type == SCTYPE_STRING) {
            const char* text = sc_objtostring(it.value);
            ids.Add(String(text ? text : ""));
        }
    }
    ScriptObject::EndIteration(it);
}

Ptr<CUIControlComboBox> MakeFilterBox(const TUIListRows& rows, CUIItemObserver* observer) {
    // The first row is the starting value; the Count test keeps an empty list, such as a missing
    // q_levels, from being indexed.
    Ptr<CUIControlComboBox> box(new CUIControlComboBox(rows, rows.Count() > 0 ? rows[0].key : String()));
    if (box) {
        box->dropRows = int32_t(rows.Count());
        box->AddObserver(observer);
    }
    return box;
}

// Stands in for the entries while there are none to show, and serves Rebuild as filler.
Ptr<CUIItem> EmptyLabel() {
    Ptr<CUIControlLabel> label(new CUIControlLabel(String()));
    return AsItem(label.Get());
}

}  // namespace GameMenuLoadLocal

// Each call is replaced on its own: a null table restores all three defaults, and a null entry
// restores that one default instead of keeping the function set earlier. The pointers are copied,
// so the caller's table need not outlive this call.
void CGameMenuLoad::SetSaveCalls(const CSaveCalls* calls) {
    using namespace GameMenuLoadLocal;
    g_saveCalls.listSaves = calls && calls->listSaves ? calls->listSaves : &ListSavesOfSystem;
    g_saveCalls.deleteSave = calls && calls->deleteSave ? calls->deleteSave : &DeleteSaveOfSystem;
    g_saveCalls.load = calls && calls->load ? calls->load : &LoadOfSystem;
}

String CGameMenuLoad::FormatSaveTime(int64_t timestamp) {
    // The environment's date and time style, without touching the process locale.
    locale_t timeLocale = newlocale(LC_TIME_MASK, "", locale_t(0));
    // newlocale fails when the environment names a locale that is not installed; the "C" locale
    // then gives the form mm/dd/yy HH:MM:SS.
    if (timeLocale == locale_t(0)) {
        timeLocale = newlocale(LC_TIME_MASK, "C", locale_t(0));
    }
    const time_t seconds = time_t(timestamp);
    struct tm local {};
    char text[256] = {};
    // The buffer starts zeroed, so a timestamp that cannot be converted gives an empty text.
    if (localtime_r(&seconds, &local) && timeLocale != locale_t(0)) {
        strftime_l(text, sizeof(text), "%x %X", &local, timeLocale);
    }
    if (timeLocale != locale_t(0)) {
        freelocale(timeLocale);
    }
    return String(text);
}

String CGameMenuLoad::LevelDisplayName(const String& level) {
    std::string lower = level.c_str();
    for (char& c : lower) {
        // The cast matters: tolower is undefined for the negative values that a plain char can
        // hold for non-ASCII bytes.
        c = char(tolower(static_cast<unsigned char>(c)));
    }
    const String shown = Localize(String::Format("levelname_%s", lower.c_str()));
    // Localize answers an unknown key with this marker text. The level's own id is shown instead,
    // in lower case with a capital first letter: "LEVEL2" becomes "Level2".
    if (shown != String("[unknown string id]")) {
        return shown;
    }
    if (!lower.empty()) {
        lower[0] = char(toupper(static_cast<unsigned char>(lower[0])));
    }
    return String(lower.c_str());
}

// Builds the frame with an empty list; no saves are read until the first refresh. A non-zero
// argument selects plus mode, which works on final saves and has no level box.
CGameMenuLoad::CGameMenuLoad(int32_t pageArgument)
    : CGameMenu(false,
                GameMenuLoadLocal::LocalizeKey(pageArgument != 0 ? "UI_menu_continue_game" : "UI_menu_load_game")),
      m_plusMode(pageArgument != 0) {
    using namespace GameMenuLoadLocal;
    // Temporary Ptrs to the page can come and go during construction; without this extra count the
    // last of them to go would delete it.
    ++refCount;
    CGameMenuManager& menus = GetGameMenuManager();
    SetAnimatixName(String::Format("hud\\menu_window_3x2_big%s", menus.GetMenuAnimatixSuffix().c_str()));
    const float padding = CUIWindowSkin::GetPadding(skin);

    Ptr<CUIContainerOrder> filters(new CUIContainerOrder(false, 0.0f, UIAlign(-1)));
    if (filters) {
        filters->SetSpacing(padding);
    }
    TUIListRows difficultyRows;
    for (int32_t d = 0; d < kDifficulties; ++d) {
        // The key is the difficulty's number as text, which OnItemChanged reads back with
        // GetValueAsInt.
        difficultyRows.Add(TUIListRow(String::Format("%d", int(d)), menus.GetDifficultyName(d)));
    }
    m_difficultyBox = MakeFilterBox(difficultyRows, this);
    if (filters && m_difficultyBox) {
        filters->AddItem(UIAlign(-1), true, AsItem(m_difficultyBox.Get()), LocalizeKey("UI_prefix_difficulty"));
    }
    if (!m_plusMode) {
        ReadLevelIds(m_levelIds);
        TUIListRows levelRows;
        for (const String& id : m_levelIds) {
            levelRows.Add(TUIListRow(id, Localize(String::Format("levelname_%s", id.c_str()))));
        }
        m_levelBox = MakeFilterBox(levelRows, this);
        if (filters && m_levelBox) {
            filters->AddItem(UIAlign(-1), true, AsItem(m_levelBox.Get()), LocalizeKey("UI_prefix_level"));
        }
    }
    // Marks that nothing is chosen yet; the first Rebuild then takes the difficulty of the first
    // save listed.
    m_selectedDifficulty = -1;

    m_listBox = Ptr<CUIContainerOrder>(new CUIContainerOrder(true, 0.0f, UIAlign(-1)));
    if (m_listBox) {
        m_listBox->SetSpacing(padding);
        m_listBox->AddUnnamedItem(UIAlign(-1), true, EmptyLabel());
    }
    if (filters) {
        AddControlEntry(UIAlign(-1), false, AsItem(filters.Get()), String());
    }
    if (m_listBox) {
        AddControlEntry(UIAlign(-1), true, AsItem(m_listBox.Get()), String());
    }
    AddLinkEntry(-1, -1, LocalizeKey("UI_menu_back"), g_strMenuBack);
    FinishAndShow();
    RequestRefresh(kFirstRefreshDelay);
    // A bare decrement, so that the count can return to zero here without deleting the page.
    --refCount;
}

// The filter boxes and entry buttons hold the page as an observer and may be referenced elsewhere,
// so each has to forget it before it is gone.
CGameMenuLoad::~CGameMenuLoad() {
    if (m_difficultyBox) {
        m_difficultyBox->RemoveObserver(this);
    }
    if (m_levelBox) {
        m_levelBox->RemoveObserver(this);
    }
    ClearButtonMaps();
}

// The observers go first, since the page finds its buttons through the maps and could no longer
// reach them after Clear. Used both by the destructor and before new entries are made.
void CGameMenuLoad::ClearButtonMaps() {
    for (TTreeIterator<TSaveOfButton> it(m_saveOfLoadButton); !it.IsEnd(); it.Advance()) {
        it->key->RemoveObserver(this);
    }
    for (TTreeIterator<TNameOfButton> it(m_nameOfDeleteButton); !it.IsEnd(); it.Advance()) {
        it->key->RemoveObserver(this);
    }
    m_saveOfLoadButton.Clear();
    m_nameOfDeleteButton.Clear();
    m_loadButtons.Clear();
}

// Closes the window, then takes the shown saves' names out of the file system and closes any box
// still open. It reads the names from the button map, so it has to run before ClearButtonMaps
// empties that map.
void CGameMenuLoad::ClearContent() {
    const Ptr<CUIWindow> self(this);
    CUIWindow::Close();
    if (g_fileSystem) {
        for (TTreeIterator<TSaveOfButton> it(m_saveOfLoadButton); !it.IsEnd(); it.Advance()) {
            g_fileSystem->RemoveMappedName(it->value.name);
            g_fileSystem->UnregisterMemoryFile(it->value.name);
        }
    }
    if (m_deleteQuestion) {
        // The closing is deferred and gets its own Ptr, so the member can be released straight
        // away.
        CUIFormsManager::CloseWindowLater(Ptr<CUIWindow>(m_deleteQuestion.Get()));
        m_deleteQuestion.Release();
    }
    // A please-wait box has no button: left open it would hold the screen for good.
    if (m_pleaseWait) {
        CUIFormsManager::CloseWindowLater(Ptr<CUIWindow>(m_pleaseWait.Get()));
        m_pleaseWait.Release();
    }
}

void CGameMenuLoad::PostRefresh(CGameMenuLoad& page, float delay) {
    // A request made while a refresh is running is dropped, not queued: the flag stays set from
    // the first event until Rebuild has returned.
    if (page.m_refreshing || !g_eventManager) {
        return;
    }
    g_eventManager->PostEventDelayed(GameMenuLoadLocal::EventRefresh(), delay, 0, static_cast<IEventListener*>(&page));
}

bool CGameMenuLoad::OnEvent(const String& event, uintptr_t parameter, uint32_t framesSincePosted,
                            float secondsSincePosted) {
    using namespace GameMenuLoadLocal;
    if (CGameMenu::OnEvent(event, parameter, framesSincePosted, secondsSincePosted)) {
        return true;
    }
    const Ptr<CUIWindow> self(this);
    if (m_pendingFocus) {
        // Focus chosen after a deletion is applied by the next event that arrives, ahead of a
        // refresh that would remove the button. The member is emptied before Focus, so an event
        // raised from there cannot apply it twice.
        const Ptr<CUIItem> focus = m_pendingFocus;
        m_pendingFocus.Release();
        focus->Focus();
    }
    if (event == EventRefresh()) {
        // Several refresh events may have been posted before the first was handled; those arriving
        // during the delay are swallowed here, so there is one rebuild and one box.
        if (m_refreshing) {
            return true;
        }
        m_refreshing = true;
        if (!m_pleaseWait) {
            m_pleaseWait = CUIDialogQuestion::ShowMessage(nullptr, AsItem(this), String(),
                                                          LocalizeKey("UI_info_please_wait"), String(), skin);
        }
        // Keeps the player from pressing buttons that are about to be replaced; Rebuild lifts it
        // first thing.
        SetReadOnly(true);
        if (g_eventManager) {
            g_eventManager->PostEventDelayed(EventRefreshDo(), kRefreshDoDelay, 0, static_cast<IEventListener*>(this));
        }
    } else if (event == EventRefreshDo()) {
        // The flag is cleared only after Rebuild, so PostRefresh ignores requests made while
        // Rebuild writes new values into the filter boxes.
        Rebuild();
        m_refreshing = false;
    }
    // Every event that gets this far counts as handled, whether or not it was one of the two
    // refresh events.
    return true;
}

// Works in a fixed order: list the saves, count them per difficulty and level, settle the
// selection, update the filter boxes, then make the entries. The boxes and the entries both depend
// on the selection settled in the middle.
void CGameMenuLoad::Rebuild() {
    using namespace GameMenuLoadLocal;
    SetReadOnly(false);
    if (m_pleaseWait) {
        CUIFormsManager::CloseWindowLater(Ptr<CUIWindow>(m_pleaseWait.Get()));
        m_pleaseWait.Release();
    }
    CSaveSystem::CSaveArray rows;
    g_saveCalls.listSaves(rows, m_plusMode);

    TMap<String, int32_t> counts[kDifficulties];
    int32_t totals[kDifficulties] = {};
    for (const CSaveSystem::CSave& row : rows) {
        // The range test protects the two arrays indexed below; a save of the other kind or with
        // an odd difficulty counts nowhere and so enables no filter row.
        if (row.isFinal != m_plusMode || row.difficulty < 0 || row.difficulty >= kDifficulties) {
            continue;
        }
        auto slot = counts[row.difficulty].FindOrInsert(row.level);
        if (slot.element) {
            ++slot.element->value;
        }
        ++totals[row.difficulty];
    }
    // Gives 0 for a difficulty out of range and for a level without saves, so the callers below
    // need no checks of their own.
    auto countOf = [&counts](int32_t difficulty, const String& level) {
        if (difficulty < 0 || difficulty >= kDifficulties) {
            return 0;
        }
        const int32_t* count = counts[difficulty].FindValue(level);
        return count ? *count : 0;
    };

    // Happens on the first refresh only; afterwards the player's choice is kept, even when its
    // last save has been deleted.
    if (m_selectedDifficulty == -1) {
        m_selectedDifficulty = rows.Count() > 0 ? rows[0].difficulty : 0;
    }
    // The value may come unchecked from the first listed save, so it is tested before it indexes
    // totals.
    const bool difficultyValid = m_selectedDifficulty >= 0 && m_selectedDifficulty < kDifficulties;
    const int32_t selectedTotal = difficultyValid ? totals[m_selectedDifficulty] : 0;
    if (m_difficultyBox) {
        for (int32_t d = 0; d < kDifficulties; ++d) {
            // With three saves, all at difficulty 1, every row but "1" is disabled.
            m_difficultyBox->SetItemDisabled(String::Format("%d", int(d)), totals[d] == 0);
        }
    }
    if (m_levelBox) {
        for (const String& id : m_levelIds) {
            // Levels are judged at the chosen difficulty alone: one with saves only at difficulty
            // 2 is disabled while 0 is selected.
            m_levelBox->SetItemDisabled(id, selectedTotal == 0 || countOf(m_selectedDifficulty, id) == 0);
        }
    }
    if (m_selectedLevel.IsEmpty()) {
        m_selectedLevel = rows.Count() > 0 ? rows[0].level : String("level2");
    }
    // Moves off a level that has no save at this difficulty, to the first in q_levels order that
    // has one. If "b" was chosen and the new difficulty has saves of "c" and "d" only, "c" is
    // selected. With no saves at all, or without level ids as in plus mode, the level stays as it
    // was.
    if (selectedTotal > 0 && countOf(m_selectedDifficulty, m_selectedLevel) == 0) {
        for (const String& id : m_levelIds) {
            if (countOf(m_selectedDifficulty, id) > 0) {
                m_selectedLevel = id;
                break;
            }
        }
    }
    if (m_difficultyBox) {
        m_difficultyBox->StoreBoundString(String::Format("%d", int(m_selectedDifficulty)));
        m_difficultyBox->Invalidate(false);
    }
    if (m_levelBox) {
        // An earlier rebuild may have left the box read-only, so this is lifted before the value
        // is stored and set again if the difficulty has no saves.
        m_levelBox->SetReadOnly(false);
        m_levelBox->StoreBoundString(m_selectedLevel);
        m_levelBox->Invalidate(false);
        if (selectedTotal == 0) {
            m_levelBox->SetReadOnly(true);
        }
    }

    if (!m_listBox) {
        return;
    }
    m_listBox->RemoveAllItems(true);
    m_listBox->SetVerticalScrollAllowed(true);
    m_listBox->DisableHorizontalScroll();
    // Drops the removed buttons, so that the maps describe just the entries that AddSaveEntry
    // makes below. The early return after this leaves them empty.
    ClearButtonMaps();
    if (countOf(m_selectedDifficulty, m_selectedLevel) == 0) {
        m_listBox->AddUnnamedItem(UIAlign(-1), true, EmptyLabel());
        return;
    }
    const float lineHeight = GetDraw2D().GetFontLineHeight(GetFontName());
    int32_t added = 0;
    for (const CSaveSystem::CSave& row : rows) {
        // The same three conditions as in the count above, so a count above zero means at least
        // one row passes here.
        if (row.isFinal == m_plusMode && row.difficulty == m_selectedDifficulty && row.level == m_selectedLevel) {
            AddSaveEntry(row, lineHeight);
            ++added;
        }
    }
    // Two entries alone would stretch apart: a filler line keeps them together.
    if (added == 2) {
        m_listBox->AddUnnamedItem(UIAlign(0x1000), true, EmptyLabel());
    }
}

// Makes one entry: the picture, then a grid with the information rows and the two buttons beneath
// them. If one of the four main parts cannot be made, the save gets no entry and its buttons are
// never registered.
void CGameMenuLoad::AddSaveEntry(const CSaveSystem::CSave& row, float lineHeight) {
    using namespace GameMenuLoadLocal;
    const float padding = CUIWindowSkin::GetPadding(skin);
    Ptr<CUIContainerOrder> entry(new CUIContainerOrder(false, 0.0f, UIAlign(-1)));
    Ptr<CUIContainerGrid> grid(new CUIContainerGrid(0.0f, UIAlign(-1)));
    Ptr<CUIContainerOrder> buttons(new CUIContainerOrder(false, 0.0f, UIAlign(-1)));
    Ptr<CUIControlLabel> picture(new CUIControlLabel(String()));
    if (!entry || !grid || !buttons || !picture) {
        return;
    }
    entry->SetSpacing(padding);
    // The save's name serves as the image name too; ClearContent removes this same name from the
    // file system when the page closes.
    picture->SetImage(row.name);
    picture->SetStretchImageToWidth(true);
    // The limit follows the font, at twice as wide as high: a line height of 20 allows 220 by 110.
    picture->SetMaxExtent({11.0f * lineHeight, 5.5f * lineHeight});
    entry->AddUnnamedItem(UIAlign(0x800), false, AsItem(picture.Get()));

    grid->SetSpacing(padding, padding);
    int32_t gridRow = 0;
    // Adds one prefix and value pair and moves gridRow on; it is captured by reference, so the
    // buttons later find the next free row in it.
    auto addInfo = [&](const char* prefixKey, const String& value) {
        const Ptr<CUIControlLabel> prefix =
            CUIControlLabel::CUIControlLabelFixed(kPrefixColour, 1, LocalizeKey(prefixKey));
        Ptr<CUIControlLabel> text(new CUIControlLabel(value));
        if (text) {
            text->minimumWidthIsPreferred = true;
        }
        grid->SetItem1x1(gridRow, 0, UIAlign(-1), AsItem(prefix.Get()), String());
        grid->SetItem1x1(gridRow, 1, UIAlign(-1), AsItem(text.Get()), String());
        grid->ClearRowStretch(gridRow);
        ++gridRow;
    };
    // A final save shows its time alone, without level or checkpoint.
    if (!row.isFinal) {
        addInfo("UI_prefix_level", LevelDisplayName(row.level));
        std::string checkpoint = row.checkpoint.c_str();
        for (char& c : checkpoint) {
            c = char(tolower(static_cast<unsigned char>(c)));
        }
        addInfo("UI_prefix_checkpoint", Localize(String(checkpoint.c_str())));
    }
    addInfo("UI_prefix_time", FormatSaveTime(row.timestamp));
    grid->SetColumnStretch(0, false);

    buttons->SetSpacing(padding);
    Ptr<CUIControlButton> load(
        new CUIControlButton(LocalizeKey(row.isFinal ? "UI_label_continue_game" : "UI_label_load")));
    Ptr<CUIControlButton> remove(new CUIControlButton(LocalizeKey("UI_label_delete")));
    for (CUIControlButton* button : {load.Get(), remove.Get()}) {
        if (button) {
            button->shrinkFontToFit = true;
            button->AddObserver(this);
            buttons->AddUnnamedItem(UIAlign(-1), true, AsItem(button));
        }
    }
    if (load) {
        // The map keeps its own copy of the save, because the array in Rebuild is gone by the time
        // the button is pressed.
        m_saveOfLoadButton.Set(AsItem(load.Get()), row);
        // Keeps the order in which the entries are shown, so the first element is the top entry,
        // which takes the focus after a deletion.
        m_loadButtons.Add(AsItem(load.Get()));
    }
    if (remove) {
        m_nameOfDeleteButton.Set(AsItem(remove.Get()), row.name);
    }
    // gridRow is now 3 for an ordinary save, after level, checkpoint and time, and 1 for a final
    // one.
    grid->SetItem(AsItem(buttons.Get()), gridRow, 0, 1, 2, UIAlign(0x1000), String());
    entry->AddUnnamedItem(UIAlign(-1), true, AsItem(grid.Get()));
    m_listBox->AddUnnamedItem(UIAlign(0x400), true, AsItem(entry.Get()));
}

// Gives the focus a target when no load button is left. An empty result is allowed: OnEvent then
// leaves the focus alone.
Ptr<CUIItem> CGameMenuLoad::FirstLinkButton() const {
    for (int32_t i = 0; i < int32_t(GetEntryCount()); ++i) {
        const CItem* entry = FindEntry(i);
        if (entry && entry->kind == 0 && entry->control) {
            return entry->control;
        }
    }
    return Ptr<CUIItem>();
}

// Only notes the choice and asks for a refresh, so the boxes are not rewritten from inside their
// own notification. Rebuild may still replace the level if it has no save at the new difficulty.
void CGameMenuLoad::OnItemChanged(const Ptr<CUIItem>& item) {
    if (m_difficultyBox && item.Get() == static_cast<CUIItem*>(m_difficultyBox.Get())) {
        m_selectedDifficulty = m_difficultyBox->GetValueAsInt();
        RequestRefresh(0.0f);
    } else if (m_levelBox && item.Get() == static_cast<CUIItem*>(m_levelBox.Get())) {
        m_selectedLevel = m_levelBox->GetValueText();
        RequestRefresh(0.0f);
    }
}

void CGameMenuLoad::OnItemActivated(const Ptr<CUIItem>& item) {
    using namespace GameMenuLoadLocal;
    const Ptr<CUIWindow> self(this);
    CGameMenu::OnItemActivated(item);
    if (m_saveOfLoadButton.FindValue(item)) {
        // Remembers the button, not the save; OnDialogClosed looks the save up again once the
        // question is answered.
        m_chosenLoadButton = item;
        CGameMenuManager& menus = GetGameMenuManager();
        const String bottom = menus.GetBottomMenuId();
        if (menus.GetMenuStackSize() == 0 || bottom == g_strMenuMain || bottom == g_strMenuDeath) {
            // With an empty menu stack, or the main or death menu at its bottom, no question is
            // asked: the handler runs as though button 0 had been pressed.
            OnDialogClosed(kLoadQuestionTag, 0);
            return;
        }
        const Ptr<CUIDialogQuestion> question =
            CUIDialogQuestion::Ask(this, AsItem(this), String(), LocalizeKey("UI_question_load"),
                                   LocalizeKey("UI_label_load"), LocalizeKey("UI_label_cancel"), skin);
        if (question) {
            question->m_nTag = kLoadQuestionTag;
        }
        return;
    }
    if (const String* name = m_nameOfDeleteButton.FindValue(item)) {
        // Copied now, because the pointer leads into a map that a refresh can clear before the
        // question is answered.
        m_pendingDeleteName = *name;
        m_deleteQuestion = CUIDialogQuestion::Ask(this, AsItem(this), String(), LocalizeKey("UI_question_delete_save"),
                                                  LocalizeKey("UI_label_ok"), LocalizeKey("UI_label_cancel"), skin);
        if (m_deleteQuestion) {
            m_deleteQuestion->m_nTag = kDeleteQuestionTag;
        }
    }
}

// Receives the answers to both questions, told apart by tag, and is also called directly by
// OnItemActivated. Button 0 accepts; any other button changes no save.
void CGameMenuLoad::OnDialogClosed(int tag, int button) {
    using namespace GameMenuLoadLocal;
    const Ptr<CUIWindow> self(this);
    CGameMenuManager& menus = GetGameMenuManager();
    if (tag == kLoadQuestionTag) {
        if (button != 0) {
            return;
        }
        const Ptr<CUIItem> chosen = m_chosenLoadButton;
        // Emptied before anything else happens, so one press leads to at most one load.
        m_chosenLoadButton.Release();
        if (menus.GetBottomMenuId() == g_strMenuInGame) {
            // Has to come before the profile is saved below, so that the progress of the running
            // game is part of what is written, and before the load replaces that game.
            CallUserUpdateProfile();
        }
        if (!MenuShellIsBenchmarkMode()) {
            g_saveSystem.ScriptSaveProfile();
            g_saveSystem.DataFinalize();
        }
        const CSaveSystem::CSave* found = chosen ? m_saveOfLoadButton.FindValue(chosen) : nullptr;
        // The button is unknown if the list was rebuilt while the question was open; nothing is
        // loaded then, though the profile has already been saved.
        if (!found) {
            return;
        }
        // A copy, since the found save lives in the button map and must stay valid while the page
        // is being left.
        const CSaveSystem::CSave save = *found;
        if (save.isFinal) {
            s_newGamePlusSaveName = save.name;
            menus.ShowMenu(g_strMenuNewGamePlus, 0);
            return;
        }
        menus.SetLoadingVideoName(String());
        CallWorldWithInt("SetDifficulty", save.difficulty);
        // The difficulty is set in the script world and in the console variable before loading,
        // which is why the load call is told not to set it: a save at difficulty 2 sets both to 2
        // first.
        g_difficulty.SetInt(save.difficulty);
        if (g_saveCalls.load(save.name, false)) {
            // The page is left only after a successful load; after a failed one it stays open, so
            // the player can choose another save.
            LeavePage();
            menus.ClearMenuStack(true);
        } else if (menus.m_loadingScreenKind.load() == 4) {
            menus.LoadingStop();
        }
        return;
    }
    if (tag == kDeleteQuestionTag) {
        // The question is closing by itself, so the reference is dropped for either answer and
        // ClearContent will not close it again.
        m_deleteQuestion.Release();
        if (m_pendingDeleteName.IsEmpty() || button != 0) {
            return;
        }
        const bool deleted = g_saveCalls.deleteSave(m_pendingDeleteName);
        m_pendingDeleteName = String();
        // The pressed delete button disappears with the refresh, so the focus goes to the first
        // entry, or to a link button if there are no entries. OnEvent applies it later.
        m_pendingFocus = m_loadButtons.Count() > 0 ? m_loadButtons[0] : FirstLinkButton();
        // A failed deletion leaves the list as it is, with no refresh.
        if (deleted) {
            RequestRefresh(0.0f);
        }
    }
}
