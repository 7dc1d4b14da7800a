// The load game page: the profile's saves, filtered by difficulty and level, each with load and delete.
#pragma once

// "load_game" lists the ordinary saves, "load_game_plus" the final saves a new game plus continues from.
// The list is read again on "refresh": the page turns read-only behind a please-wait box and rebuilds 0.3 s
// later. Loading from a running game or deleting asks first. The save list registers every screenshot under
// its save's name (an in-memory file and a name-map entry); the page gives those back when it goes.
// Main thread only.

#include <cstdint>

#include "core/DynArray.h"
#include "core/Map.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "menus/GameMenu.h"
#include "saves/SaveSystem.h"
#include "ui/UIContainerOrder.h"
#include "ui/controls/UIControlComboBox.h"
#include "ui/controls/UIDialog.h"
#include "ui/controls/UIDialogQuestion.h"

class CGameMenuLoad : public CGameMenu, public CUIDialogObserver {
public:
    static constexpr int kLoadQuestionTag = 0;
    static constexpr int kDeleteQuestionTag = 1;
    static constexpr int32_t kDifficulties = 5;

    // The save system's calls the page makes; tests put their own in.
    struct CSaveCalls {
        void (*listSaves)(CSaveSystem::CSaveArray& rows, bool isFinal) = nullptr;
        bool (*deleteSave)(const String& name) = nullptr;
        bool (*load)(const String& name, bool setDifficulty) = nullptr;
    };
    // Null (or a null member) restores the save system's own.
    static void SetSaveCalls(const CSaveCalls* calls);

    using TSaveOfButton = TMap<Ptr<CUIItem>, CSaveSystem::CSave, TaggedAllocator<MEMTAG_MAP>>;
    using TNameOfButton = TMap<Ptr<CUIItem>, String, TaggedAllocator<MEMTAG_MAP>>;
    using TLevelIds = TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>>;
    using TLoadButtons = TDynArray<Ptr<CUIItem>, TaggedAllocator<MEMTAG_DYNARRAY>>;

    // Argument 1: the final saves ("load_game_plus").
    explicit CGameMenuLoad(int32_t pageArgument = 0);
    ~CGameMenuLoad() override;
    const char* GetClassName() const override { return "CGameMenuLoad"; }
    // Closes the window, gives back the listed screenshots and closes an open question.
    void ClearContent() override;

    // "refresh" and "refresh_do" after the base's focus restore.
    bool OnEvent(const String& event, uintptr_t parameter, uint32_t framesSincePosted,
                 float secondsSincePosted) override;
    // Load and delete buttons (and Back through the base).
    void OnItemActivated(const Ptr<CUIItem>& item) override;
    // A filter box took a new value.
    void OnItemChanged(const Ptr<CUIItem>& item) override;
    // Tag 0 the load question, tag 1 the delete question; button 0 confirms.
    void OnDialogClosed(int tag, int button) override;

    // Posts "refresh" after the delay unless a refresh is under way.
    static void PostRefresh(CGameMenuLoad& page, float delay);
    void RequestRefresh(float delay) { PostRefresh(*this, delay); }

    // The final save that the new game plus continues from, chosen on the load page's new-game-plus form.
    static String s_newGamePlusSaveName;

    bool IsPlusMode() const { return m_plusMode; }
    bool IsRefreshing() const { return m_refreshing; }
    int32_t GetSelectedDifficulty() const { return m_selectedDifficulty; }
    const String& GetSelectedLevel() const { return m_selectedLevel; }
    const TLevelIds& GetLevelIds() const { return m_levelIds; }
    Ptr<CUIControlComboBox> GetDifficultyBox() const { return m_difficultyBox; }
    Ptr<CUIControlComboBox> GetLevelBox() const { return m_levelBox; }
    Ptr<CUIContainerOrder> GetListBox() const { return m_listBox; }
    Ptr<CUIDialogQuestion> GetPleaseWaitBox() const { return m_pleaseWait; }
    Ptr<CUIDialogQuestion> GetDeleteQuestion() const { return m_deleteQuestion; }
    const TLoadButtons& GetLoadButtons() const { return m_loadButtons; }
    const TSaveOfButton& GetSaveOfLoadButton() const { return m_saveOfLoadButton; }
    const TNameOfButton& GetNameOfDeleteButton() const { return m_nameOfDeleteButton; }
    Ptr<CUIItem> GetPendingFocus() const { return m_pendingFocus; }
    const String& GetPendingDeleteName() const { return m_pendingDeleteName; }

    // The date and time of a save as the list shows them ("%x %X" in the environment's LC_TIME).
    static String FormatSaveTime(int64_t timestamp);
    // The level's shown name: its "levelname_" text, else the id with a capital first letter.
    static String LevelDisplayName(const String& level);

private:
    void Rebuild();
    void AddSaveEntry(const CSaveSystem::CSave& row, float lineHeight);
    void ClearButtonMaps();
    Ptr<CUIItem> FirstLinkButton() const;

    TLoadButtons m_loadButtons;
    TSaveOfButton m_saveOfLoadButton;
    TNameOfButton m_nameOfDeleteButton;
    Ptr<CUIContainerOrder> m_listBox;
    String m_pendingDeleteName;
    Ptr<CUIItem> m_chosenLoadButton;
    bool m_plusMode = false;
    Ptr<CUIDialogQuestion> m_deleteQuestion;
    Ptr<CUIItem> m_pendingFocus;
    Ptr<CUIControlComboBox> m_difficultyBox;
    Ptr<CUIControlComboBox> m_levelBox;
    int32_t m_selectedDifficulty = -1;
    String m_selectedLevel;
    TLevelIds m_levelIds;
    Ptr<CUIDialogQuestion> m_pleaseWait;
    bool m_refreshing = false;
};
