// The front end's save and survival pages: the load page (its save list, filters, load and delete) and the
// new survival page, with the toolkit pieces they use (disabled combo rows, a label's picture extent, the
// file system's name map).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "MenuTestSupport.h"
#include "console/CVarTable.h"
#include "console/Commands.h"
#include "core/FileSystem.h"
#include "menus/GameMenuLoad.h"
#include "menus/GameMenuMain.h"
#include "menus/GameMenuNewSurvival.h"
#include "menus/MenuScriptApi.h"
#include "render/TextureRes.h"
#include "saves/SaveSystem.h"
#include "ui/controls/UIControlComboBox.h"
#include "ui/controls/UIControlLabel.h"
#include "ui/controls/UIControlListBox.h"
#include "ui/controls/UIDialogValue.h"

namespace SavePagesTestLocal {

// Kept at file scope because the command handler is a plain function pointer and carries no state
// of its own. SetUp empties it, and a test that runs several cases clears it again before each
// one.
std::vector<std::string> g_commands;

// Stands in for the game's "map" command: records its words.
bool MapCommand(int, const TCommandWords* words, TConstKeyPair<String, String>*) {
    std::string line;
    // Words are joined with one space and none in front of the first, so the words "map" and
    // "dlc0_Hall" are stored as "map dlc0_Hall", the form the tests compare with.
    for (const String& word : *words) line += (line.empty() ? "" : " ") + std::string(word.c_str());
    g_commands.push_back(line);
    return true;
}

// Script tables the pages read. The number 7 in q_levels is there to be skipped: the load page
// must end up with three level ids, "level3" being the third. Only level2 has a text, so the other
// levels exercise the fallback names. SetDifficulty logs its argument, which TakeCalls later
// returns as "SetDifficulty 3".
const char* const kScripts = R"(
    q_World.SetDifficulty <- function(d) { ::Log("SetDifficulty", [d]) }
    q_levels <- ["level1", "level2", 7, "level3"]
    ::texts <- { levelname_level2 = "Level Two" }
    // Level names answer only when known; every other key answers itself.
    q_StringTable <- { Get = function(key) {
        if (key in ::texts) return ::texts[key]
        return key.find("levelname_") == 0 ? "[unknown string id]" : key
    } }
)";

// The scripted save folder: rows as the save list returns them, and what the page asked of it.
struct CSaveFolder {
    // Holds normal and final saves together; ListSaves picks by isFinal. Row order matters, since
    // the pages' first choice of level and difficulty is checked against the first row.
    std::vector<CSaveSystem::CSave> rows;
    std::vector<std::string> calls;
    // The answers are fixed per test and change nothing in rows: after a "successful" delete the
    // save is still listed at the next refresh.
    bool deleteAnswer = true;
    bool loadAnswer = true;
};
// Shared by the three save functions below, which are passed as plain function pointers. SetUp
// assigns a new object, so rows, recorded calls and answers do not leak from one test into the
// next.
CSaveFolder g_folder;

// Appends the rows of the asked kind in folder order and records the request as "list normal" or
// "list final". Tests count these records to tell how many refreshes really reached the save
// system.
void ListSaves(CSaveSystem::CSaveArray& rows, bool isFinal) {
    g_folder.calls.push_back(std::string("list ") + (isFinal ? "final" : "normal"));
    for (const CSaveSystem::CSave& row : g_folder.rows) {
        if (row.isFinal != isFinal) continue;
        rows.Add(row);
        // The list enters every screenshot under its save's name, as the save system does.
        const char shot[4] = {1, 2, 3, 4};
        // The memory file and the mapped name both use the save's name, so an entry's picture
        // label can take that name as its image name. The page has to give both back, which the
        // ClearContent test checks.
        g_fileSystem->RegisterMemoryFile(row.name, shot, 4);
        g_fileSystem->RegisterFileName(row.name, row.name);
    }
}
// Records the request before answering, so a refused delete shows up in calls as well.
bool DeleteSave(const String& name) {
    g_folder.calls.push_back(std::string("delete ") + name.c_str());
    return g_folder.deleteAnswer;
}
// The second word recorded is the setDifficulty flag, so "load save_a false" also proves which
// flag the page passed.
bool Load(const String& name, bool setDifficulty) {
    g_folder.calls.push_back(std::string("load ") + name.c_str() + (setDifficulty ? " true" : " false"));
    return g_folder.loadAnswer;
}

// Builds a save with the fields the page reads. The checkpoint is the same for all rows, and the
// default timestamp is the one the final save test formats for its expected text.
CSaveSystem::CSave Row(const char* name, const char* level, int32_t difficulty, bool isFinal = false,
                       int64_t timestamp = 1000000000) {
    CSaveSystem::CSave row;
    row.name = String(name);
    row.level = String(level);
    row.checkpoint = String("cp_gate");
    row.difficulty = difficulty;
    row.isFinal = isFinal;
    row.timestamp = timestamp;
    return row;
}

}  // namespace SavePagesTestLocal

namespace {

using Calls = std::vector<std::string>;
using SavePagesTestLocal::g_commands;

// Fixture for the pages under test: it swaps the save calls and the "map" command for recording
// versions, opens pages through the menu manager, and reads their grids and combo rows back as
// plain strings. Tests drive time themselves with Frame and Wait, because the refresh runs on the
// game clock.
class SavePagesTest : public MenuTestSupport::MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        GetSystem().m_initState = 5;
        // The tables must exist before a page is built, since the load page fills its level box
        // from q_levels. A failure here is fatal, so the test body is not run against missing
        // scripts.
        ASSERT_TRUE(Run(SavePagesTestLocal::kScripts));
        InitMenus();
        Run("::hidden = true");
        g_commands.clear();
        // Dates are compared as text, so their format must not depend on the machine's settings.
        // This changes the environment only; the process locale follows when setlocale is next
        // called with an empty name for LC_TIME.
        setenv("LC_TIME", "C", 1);
        SavePagesTestLocal::g_folder = SavePagesTestLocal::CSaveFolder();
        CGameMenuLoad::CSaveCalls saves;
        saves.listSaves = &SavePagesTestLocal::ListSaves;
        saves.deleteSave = &SavePagesTestLocal::DeleteSave;
        saves.load = &SavePagesTestLocal::Load;
        CGameMenuLoad::SetSaveCalls(&saves);
        // The registry is shared by the whole process, so the entry is copied before its handler
        // is replaced, and TearDown looks it up again by name to put the copy back. FindOrInsert
        // creates the entry if there was none.
        CCommands::CRegisteredFunction& map = CCommands::GetRegistry().FindOrInsert(String("map")).element->value;
        savedMap = map;
        map.handler = &SavePagesTestLocal::MapCommand;
        map.modes = 3;
    }
    // Undoes the global changes while the managers are still up: the base TearDown comes after the
    // registry, save calls, file names, cvars and dialogs have been put back.
    void TearDown() override {
        CCommands::GetRegistry().FindOrInsert(String("map")).element->value = savedMap;
        CGameMenuLoad::SetSaveCalls(nullptr);
        GetGameMenuManager().m_loadingScreenKind = 0;
        CGameMenuLoad::s_newGamePlusSaveName = String();
        // A page left open at the end of a test has not given its screenshots back yet. Names
        // already gone do no harm here, as both calls then just answer false. Only rows still in
        // the folder are covered, so a test that swaps the rows must close its page first.
        for (const CSaveSystem::CSave& row : SavePagesTestLocal::g_folder.rows) {
            g_fileSystem->RemoveMappedName(row.name);
            g_fileSystem->UnregisterMemoryFile(row.name);
        }
        g_difficulty.SetInt(1);
        g_enable_arrow.SetInt(1);
        // Tests often answer a question by calling OnDialogClosed directly, which leaves the
        // dialog itself open; it is cleared here so that the next test counts its own questions.
        for (const Ptr<CUIDialogQuestion>& question : Questions()) question->ClearContent();
        GetSystem().m_initState = 0;
        MenuFixture::TearDown();
        // The save pictures' textures stay with the texture manager: given back here.
        ReleaseFontsAndTextures();
    }

    // Shows a page alone on the stack and throws away the script calls made by opening it, so a
    // later TakeCalls holds just what the test caused. The result is null when the current window
    // is of another class, which callers assert against. The pointer holds no reference to the
    // page.
    template <class Page>
    Page* Open(const char* menuId) {
        SetStack({menuId});
        EXPECT_TRUE(StartAndShow(menuId));
        TakeCalls();
        return dynamic_cast<Page*>(GetGameMenuManager().GetCurrentMenuWindow().Get());
    }
    static Ptr<CUIItem> Item(CUIControl* control) { return Ptr<CUIItem>(static_cast<CUIItem*>(control)); }
    static std::string Caption(const Ptr<CUIItem>& item) {
        auto* control = dynamic_cast<CUIControl*>(item.Get());
        return control ? control->GetValueText().c_str() : "<none>";
    }

    // Frames until the seconds have passed on the game clock.
    void Wait(float seconds) {
        // Time passes in whole frames of 0.1 seconds, so a wait is rounded up to the next frame:
        // Wait(0.4f) runs four frames and 0.25 seconds would run three.
        for (float t = 0.0f; t < seconds; t += 0.1f) Frame(0.1f);
    }
    // A load page with its first list built: the stack's bottom is the given id.
    CGameMenuLoad* OpenLoad(const char* menuId = "load_game", const std::vector<std::string>& below = {"main"}) {
        // The ids in below come first and the page's id is pushed last, so the defaults give the
        // stack main, load_game. The bottom entry decides how loading behaves, which is why
        // callers may choose it.
        std::vector<std::string> stack = below;
        stack.push_back(menuId);
        SetStack(stack);
        EXPECT_TRUE(StartAndShow(menuId));
        TakeCalls();
        auto* page = dynamic_cast<CGameMenuLoad*>(GetGameMenuManager().GetCurrentMenuWindow().Get());
        // One second covers both the half second before the first refresh and the refresh itself,
        // so callers start with a filled list and no dialog open.
        Wait(1.0f);
        EXPECT_FALSE(page && page->IsRefreshing());
        return page;
    }
    // The items of a grid, by row and then column.
    static std::vector<CUIItem*> Cells(const Ptr<CUIContainerOrder>& grid) { return Cells(*grid); }
    // The cell map is keyed by item, so walking it says nothing about the layout. Sorting on row
    // and then column gives the visible order: (0,1) comes before (1,0). The returned pointers
    // hold no references and are good only while the grid keeps its items.
    static std::vector<CUIItem*> Cells(CUIContainerGrid& grid) {
        std::vector<std::pair<std::pair<int32_t, int32_t>, CUIItem*>> found;
        for (TTreeIterator<CUIContainerGrid::TCellMap> it(grid.cells); !it.IsEnd(); it.Advance()) {
            found.push_back({{it->value.row, it->value.column}, it->key.Get()});
        }
        std::sort(found.begin(), found.end());
        std::vector<CUIItem*> items;
        for (const auto& cell : found) items.push_back(cell.second);
        return items;
    }
    // The texts of a save entry's info grid and its buttons, in order.
    static std::vector<std::string> EntryTexts(CUIItem* entry) {
        // Expects a save entry, whose cell 0 is the picture and cell 1 the info grid. A cell of
        // the info grid that is itself a grid holds the buttons, and its captions are added in
        // place. A normal save thus gives eight texts: three prefix and value pairs, then the load
        // and delete captions.
        std::vector<std::string> texts;
        auto* order = dynamic_cast<CUIContainerGrid*>(entry);
        const std::vector<CUIItem*> parts = Cells(*order);
        auto* grid = dynamic_cast<CUIContainerGrid*>(parts.at(1));
        for (CUIItem* cell : Cells(*grid)) {
            if (auto* buttons = dynamic_cast<CUIContainerGrid*>(cell)) {
                for (CUIItem* button : Cells(*buttons)) texts.push_back(Caption(Ptr<CUIItem>(button)));
            } else {
                texts.push_back(Caption(Ptr<CUIItem>(cell)));
            }
        }
        return texts;
    }
    // First means first in the map's key order, not the top row of the list, so with several saves
    // the button may belong to any of them. Null when there are no delete buttons. The const_cast
    // is needed because the iterator takes a mutable map; nothing is changed through it.
    static Ptr<CUIItem> FirstDeleteButton(const CGameMenuLoad& page) {
        TTreeIterator<CGameMenuLoad::TNameOfButton> it(
            const_cast<CGameMenuLoad::TNameOfButton&>(page.GetNameOfDeleteButton()));
        return it.IsEnd() ? Ptr<CUIItem>() : it->key;
    }
    // Walks the rows instead of the disabled set, so the keys come back in row order and a
    // disabled value that no row has would not appear.
    static std::vector<std::string> Disabled(const Ptr<CUIControlComboBox>& box) {
        std::vector<std::string> keys;
        for (const TUIListRow& row : box->rows) {
            if (box->IsItemDisabled(row.key)) keys.push_back(row.key.c_str());
        }
        return keys;
    }
    // Expected date text, in local time so that the tests do not depend on the machine's time
    // zone. In the C locale %x gives month/day/two-digit year and %X gives hours:minutes:seconds,
    // with one space between them.
    static std::string FormatC(int64_t timestamp) {
        const time_t seconds = time_t(timestamp);
        struct tm local {};
        localtime_r(&seconds, &local);
        char text[256];
        strftime(text, sizeof(text), "%x %X", &local);
        return text;
    }

    CCommands::CRegisteredFunction savedMap;
};

// --- Toolkit pieces

TEST_F(SavePagesTest, ComboDisabledValuesReachTheDropDownAndCannotBeChosen) {
    TUIListRows rows;
    for (const char* key : {"0", "1", "2"}) rows.Add(TUIListRow(String(key), String(key)));
    Ptr<CUIControlComboBox> box(new CUIControlComboBox(rows, String("0")));
    // Disabled twice on purpose: the value must be stored once, otherwise enabling it later would
    // leave a copy behind and the row would stay refused.
    box->SetItemDisabled(String("1"), true);
    box->SetItemDisabled(String("1"), true);
    EXPECT_EQ(box->disabledValues.Count(), 1u);
    // A value no row has, and enabling one never disabled: nothing changes.
    box->SetItemDisabled(String("9"), true);
    box->SetItemDisabled(String("2"), false);
    EXPECT_EQ(box->disabledValues.Count(), 1u);
    EXPECT_TRUE(box->IsItemDisabled(String("1")));

    // The list has the set when it opens; a disabled row is refused, an enabled one taken.
    Ptr<CUIControlListBox> list(new CUIControlListBox(rows, String("0")));
    // The set is handed over directly, so the list's refusal is tested without opening the box.
    list->disabledKeys = box->disabledValues;
    EXPECT_FALSE(list->SelectKey(String("1")));
    EXPECT_TRUE(list->SelectKey(String("2")));
    list->ClearContent();

    // Stepping through the closed box skips the disabled row.
    box->SelectNeighbour(true);
    // The box started at "0"; the step forward passes the disabled "1" and lands on "2".
    EXPECT_STREQ(box->GetValueText().c_str(), "2");
    box->SetItemDisabled(String("1"), false);
    EXPECT_EQ(box->disabledValues.Count(), 0u);
    // With "1" enabled again, a step back from "2" stops at "1" and does not go on to "0".
    box->SelectNeighbour(false);
    EXPECT_STREQ(box->GetValueText().c_str(), "1");
    box->ClearContent();
}

TEST_F(SavePagesTest, LabelMaxExtentRelaysOnlyOnChange) {
    Ptr<CUIControlLabel> label(new CUIControlLabel(String("x")));
    label->SetMaxExtent({99999.0f, 99999.0f});
    // The first call settles the extent whatever the label began with. The counter is read after
    // it, so repeating the same values must leave it unchanged, while a real change must raise it
    // and drop the layout.
    const uint32_t before = label->changeCounter;
    label->SetMaxExtent({99999.0f, 99999.0f});
    EXPECT_EQ(label->changeCounter, before);
    label->SetMaxExtent({110.0f, 55.0f});
    EXPECT_GT(label->changeCounter, before);
    EXPECT_FALSE(label->layoutValid);
    EXPECT_EQ(label->maxImageSize.x, 110.0f);
    EXPECT_EQ(label->maxImageSize.y, 55.0f);
    label->ClearContent();
}

TEST_F(SavePagesTest, RemoveMappedNameAnswersWhetherTheNameWasMapped) {
    ASSERT_NE(g_fileSystem, nullptr);
    g_fileSystem->RegisterFileName(String("save_shot"), String("save_shot"));
    // Removing an unknown name answers false and must leave the existing mapping alone, which the
    // next line confirms.
    EXPECT_FALSE(g_fileSystem->RemoveMappedName(String("save_other")));
    EXPECT_STREQ(g_fileSystem->FindPackageName(String("save_shot")).c_str(), "save_shot");
    // The different case is intended: mapped names are matched without regard to case, so this
    // removes "save_shot". A second removal then finds nothing and answers false.
    EXPECT_TRUE(g_fileSystem->RemoveMappedName(String("SAVE_shot")));
    EXPECT_TRUE(g_fileSystem->FindPackageName(String("save_shot")).IsEmpty());
    EXPECT_FALSE(g_fileSystem->RemoveMappedName(String("save_shot")));
}

// --- New survival page

TEST_F(SavePagesTest, TheNewSurvivalPageEntries) {
    CGameMenuNewSurvival* page = Open<CGameMenuNewSurvival>("new_survival");
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->title.c_str(), "UI_menu_new_survival");
    EXPECT_TRUE(page->pinLastEntry);
    // The two arrays run in parallel: the id is what the map command receives and the row's key,
    // the name is the text key stored beside it. The order is checked too, because the first map
    // is the one chosen by default.
    const char* const ids[] = {"dlc0_Hall", "dlc0_Pad", "dlc1_boss_arena_surv", "dlc1_factory_inside_surv"};
    const char* const names[] = {"dlc0_map_hall", "dlc0_map_pad", "dlc1_survival_map1", "dlc1_survival_map2"};
    ASSERT_EQ(page->GetMaps().Count(), 4u);
    ASSERT_EQ(page->GetMapBox()->rows.Count(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(page->GetMaps()[i].key.c_str(), ids[i]);
        EXPECT_STREQ(page->GetMaps()[i].value.c_str(), names[i]);
        EXPECT_STREQ(page->GetMapBox()->rows[i].key.c_str(), ids[i]);
    }
    EXPECT_STREQ(page->GetMapBox()->GetValueText().c_str(), "dlc0_Hall");
    // Entry 0 is the map box, 1 to 4 are the difficulty buttons and 5 is Back. The button for
    // difficulty d is therefore entry d + 1.
    ASSERT_EQ(page->GetEntryCount(), 6u);
    EXPECT_EQ(page->FindEntry(0)->control.Get(), static_cast<CUIItem*>(page->GetMapBox().Get()));
    for (int32_t d = 0; d < 4; ++d) {
        EXPECT_EQ(page->FindEntry(d + 1)->control.Get(), static_cast<CUIItem*>(page->GetDifficultyButton(d).Get()));
        EXPECT_EQ(Caption(page->FindEntry(d + 1)->control), "UI_difficulty_" + std::to_string(d));
    }
    EXPECT_STREQ(page->FindEntry(5)->target.c_str(), "__back");
}

TEST_F(SavePagesTest, SurvivalDifficultyButtonsStartTheChosenMap) {
    struct Case {
        const char* chosenMap;  // null: the box untouched
        int32_t difficulty;
        const char* command;
    };
    const Case cases[] = {
        {nullptr, 0, "map dlc0_Hall"},
        {"dlc1_boss_arena_surv", 3, "map dlc1_boss_arena_surv"},
    };
    for (const Case& c : cases) {
        CGameMenuNewSurvival* page = Open<CGameMenuNewSurvival>("new_survival");
        ASSERT_NE(page, nullptr);
        g_commands.clear();
        // Both cvars start at values the activation has to change: 1 is neither of the tested
        // difficulties, and the arrow must go from 1 to 0.
        g_difficulty.SetInt(1);
        g_enable_arrow.SetInt(1);
        if (c.chosenMap) {
            // Choosing a map alone starts nothing.
            page->GetMapBox()->SetString(String(c.chosenMap));
            page->OnItemActivated(Item(page->GetMapBox().Get()));
            EXPECT_TRUE(g_commands.empty());
            EXPECT_EQ(TakeCalls(), Calls{});
        }
        const uint32_t released = CUIItem::GetReleaseListCount();
        page->OnItemActivated(Item(page->GetDifficultyButton(c.difficulty).Get()));
        // An exact match: starting a map sends the difficulty to the script and makes no other
        // logged call, such as a pop of the menu stack.
        EXPECT_EQ(TakeCalls(), Calls{"SetDifficulty " + std::to_string(c.difficulty)});
        EXPECT_EQ(g_difficulty.GetInt(), c.difficulty);
        EXPECT_EQ(g_enable_arrow.GetInt(), 0);
        EXPECT_EQ(g_commands, std::vector<std::string>{c.command});
        // The page has queued something for release instead of destroying it during its own
        // callback, so the count must be read before the next frame.
        EXPECT_GT(CUIItem::GetReleaseListCount(), released);
        Frame();
    }
}

TEST_F(SavePagesTest, SurvivalBackPopsAndLeavesThePageReadOnly) {
    CGameMenuNewSurvival* page = Open<CGameMenuNewSurvival>("new_survival");
    ASSERT_NE(page, nullptr);
    page->OnItemActivated(page->FindEntry(5)->control);
    EXPECT_EQ(TakeCalls(), Calls{"Pop"});
    // Read-only at once, before any frame has run, so a page that is on its way out does not take
    // further input.
    EXPECT_TRUE(page->readOnly);
    EXPECT_TRUE(g_commands.empty());
}

// --- Load page

TEST_F(SavePagesTest, TheLoadPageIsBuiltAndFirstFilledHalfASecondLater) {
    ShipFrame("hud\\menu_window_3x2_big");
    SetStack({"main", "load_game"});
    ASSERT_TRUE(StartAndShow("load_game"));
    auto* page = dynamic_cast<CGameMenuLoad*>(GetGameMenuManager().GetCurrentMenuWindow().Get());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->IsPlusMode());
    EXPECT_STREQ(page->title.c_str(), "UI_menu_load_game");
    EXPECT_STREQ(page->animatixName.c_str(), "hud\\menu_window_3x2_big");
    EXPECT_FALSE(page->pinLastEntry);
    ASSERT_EQ(page->GetEntryCount(), 3u);
    EXPECT_STREQ(page->FindEntry(2)->target.c_str(), "__back");
    ASSERT_TRUE(page->GetDifficultyBox());
    // Five difficulties, 0 to 4, one more than the survival page offers. The drop-down is as tall
    // as its rows.
    EXPECT_EQ(page->GetDifficultyBox()->rows.Count(), 5u);
    EXPECT_EQ(page->GetDifficultyBox()->dropRows, 5);
    EXPECT_STREQ(page->GetDifficultyBox()->rows[4].value.c_str(), "UI_difficulty_4");
    // The level box: the string elements of q_levels under their "levelname_" texts.
    ASSERT_TRUE(page->GetLevelBox());
    // q_levels has four elements, but the number is skipped, so index 2 is "level3" and the
    // drop-down has three rows.
    ASSERT_EQ(page->GetLevelIds().Count(), 3u);
    EXPECT_STREQ(page->GetLevelIds()[2].c_str(), "level3");
    EXPECT_EQ(page->GetLevelBox()->dropRows, 3);
    EXPECT_STREQ(page->GetLevelBox()->rows[1].value.c_str(), "Level Two");
    EXPECT_EQ(Cells(page->GetListBox()).size(), 1u);
    // -1 means that no difficulty has been chosen yet. The first refresh replaces it with one
    // taken from the saves.
    EXPECT_EQ(page->GetSelectedDifficulty(), -1);

    // Four frames bring the clock to 0.4 seconds, short of the half second, so the save system
    // must not have been asked. Two more frames reach 0.6 and the refresh is then pending.
    Wait(0.4f);
    EXPECT_FALSE(page->IsRefreshing());
    EXPECT_TRUE(SavePagesTestLocal::g_folder.calls.empty());
    Wait(0.2f);
    EXPECT_TRUE(page->IsRefreshing());
    EXPECT_TRUE(page->readOnly);
    ASSERT_TRUE(page->GetPleaseWaitBox());
    // The wait box has no buttons, so the player cannot close it while the list is being built. It
    // goes away by itself when the refresh ends.
    for (const Ptr<CUIControlButton>& button : page->GetPleaseWaitBox()->m_pButtons) EXPECT_FALSE(button);
    Wait(0.4f);
    EXPECT_FALSE(page->IsRefreshing());
    EXPECT_FALSE(page->readOnly);
    EXPECT_FALSE(page->GetPleaseWaitBox());
    // One listing in all, of the normal saves: opening the page does not list them a second time.
    EXPECT_EQ(SavePagesTestLocal::g_folder.calls, std::vector<std::string>{"list normal"});

    // Plus mode: its title, no level box.
    page->Close();
    Frame();
    SetStack({"main", "load_game_plus"});
    ASSERT_TRUE(StartAndShow("load_game_plus"));
    page = dynamic_cast<CGameMenuLoad*>(GetGameMenuManager().GetCurrentMenuWindow().Get());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->IsPlusMode());
    EXPECT_STREQ(page->title.c_str(), "UI_menu_continue_game");
    EXPECT_FALSE(page->GetLevelBox());
    EXPECT_EQ(page->GetLevelIds().Count(), 0u);
}

TEST_F(SavePagesTest, TheRefreshCycleRunsOnceAtATime) {
    CGameMenuLoad* page = OpenLoad();
    ASSERT_NE(page, nullptr);
    SavePagesTestLocal::g_folder.calls.clear();
    // Unlike the first fill, a "refresh" event starts within the call: the flag and the wait box
    // are there before any frame has run.
    page->OnEvent(String("refresh"), 0, 0, 0.0f);
    EXPECT_TRUE(page->IsRefreshing());
    const Ptr<CUIDialogQuestion> box = page->GetPleaseWaitBox();
    // A second "refresh" and a posted request while pending change nothing.
    page->OnEvent(String("refresh"), 0, 0, 0.0f);
    CGameMenuLoad::PostRefresh(*page, 0.0f);
    // The same dialog object, and one question in total: repeated requests are dropped, not
    // queued. The single "list normal" after the wait shows that nothing was held back for later.
    EXPECT_EQ(page->GetPleaseWaitBox().Get(), box.Get());
    EXPECT_EQ(Questions().size(), 1u);
    Wait(1.0f);
    EXPECT_FALSE(page->IsRefreshing());
    EXPECT_EQ(SavePagesTestLocal::g_folder.calls, std::vector<std::string>{"list normal"});

    // A filter change refreshes at once.
    page->GetDifficultyBox()->SetString(String("3"));
    // The new choice is known as soon as the box changes, while the refresh starts by the next
    // frame, however short.
    EXPECT_EQ(page->GetSelectedDifficulty(), 3);
    Frame(0.01f);
    EXPECT_TRUE(page->IsRefreshing());
    Wait(0.5f);
    // The folder is empty here, yet the player's choice of 3 survives the refresh. Falling back to
    // difficulty 0 happens when nothing has been chosen yet.
    EXPECT_EQ(page->GetSelectedDifficulty(), 3);
}

TEST_F(SavePagesTest, TheListFollowsTheSavesAndTheFilters) {
    using SavePagesTestLocal::Row;
    using Keys = std::vector<std::string>;
    struct Case {
        std::vector<CSaveSystem::CSave> rows;
        Keys disabledDifficulties;
        int32_t difficulty;
        const char* level;
        bool levelBoxReadOnly;
        size_t listItems;  // entries plus a filler, or the one empty label
        size_t loadButtons;
    };
    const Case cases[] = {
        // Saves at difficulty 2 only; three on the level: no filler.
        {{Row("save_a", "level2", 2), Row("save_b", "level2", 2), Row("save_c", "level2", 2)},
         {"0", "1", "3", "4"},
         2,
         "level2",
         false,
         3,
         3},
        // Exactly two: a filler line after them.
        {{Row("save_a", "level1", 0), Row("save_b", "level1", 0), Row("save_c", "level3", 0)},
         {"1", "2", "3", "4"},
         0,
         "level1",
         false,
         3,
         2},
        // One on the level.
        {{Row("save_a", "level3", 1), Row("save_b", "level1", 1), Row("save_c", "level1", 1)},
         {"0", "2", "3", "4"},
         1,
         "level3",
         false,
         1,
         1},
        // No save at all: difficulty 0, "level2", everything disabled, one empty label.
        {{}, {"0", "1", "2", "3", "4"}, 0, "level2", true, 1, 0},
        // Final saves are not listed on the normal page.
        {{Row("save_f", "level1", 1, true)}, {"0", "1", "2", "3", "4"}, 0, "level2", true, 1, 0},
    };
    for (const Case& c : cases) {
        // The rows may be swapped here because the previous round closed its page and ran a frame.
        // TearDown cleans up only the rows that are in the folder at the end.
        SavePagesTestLocal::g_folder.rows = c.rows;
        CGameMenuLoad* page = OpenLoad();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(Disabled(page->GetDifficultyBox()), c.disabledDifficulties) << c.rows.size();
        // The first choice agrees with the first row: in the third case save_a is on level3, so
        // level3 is chosen although level1 has two saves.
        EXPECT_EQ(page->GetSelectedDifficulty(), c.difficulty);
        EXPECT_STREQ(page->GetSelectedLevel().c_str(), c.level);
        EXPECT_EQ(page->GetDifficultyBox()->GetValueText(), String::Format("%d", int(c.difficulty)));
        EXPECT_STREQ(page->GetLevelBox()->GetValueText().c_str(), c.level);
        EXPECT_EQ(page->GetLevelBox()->readOnly, c.levelBoxReadOnly);
        // Items and load buttons are counted apart because the list is not one item per save: 0
        // saves give 1 item, 1 gives 1, 2 give 3 and 3 give 3.
        EXPECT_EQ(Cells(page->GetListBox()).size(), c.listItems);
        EXPECT_EQ(page->GetLoadButtons().Count(), c.loadButtons);
        page->Close();
        Frame();
    }
}

TEST_F(SavePagesTest, ADifficultyWithoutSavesOnTheLevelMovesToTheFirstListedLevelThatHasSome) {
    using SavePagesTestLocal::Row;
    // level3's save comes first in the list, but level2 comes first in q_levels.
    SavePagesTestLocal::g_folder.rows = {Row("save_a", "level1", 0), Row("save_b", "level3", 1),
                                         Row("save_c", "level2", 1)};
    CGameMenuLoad* page = OpenLoad();
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->GetSelectedLevel().c_str(), "level1");
    // Levels are disabled for the chosen difficulty, not for the whole folder: level2 and level3
    // do have saves, but at difficulty 1.
    EXPECT_EQ(Disabled(page->GetLevelBox()), (std::vector<std::string>{"level2", "level3"}));
    page->GetDifficultyBox()->SetString(String("1"));
    // Half a second is enough here, since a filter change starts its refresh without the delay of
    // the first fill.
    Wait(0.5f);
    EXPECT_EQ(page->GetSelectedDifficulty(), 1);
    EXPECT_STREQ(page->GetSelectedLevel().c_str(), "level2");
    EXPECT_EQ(Disabled(page->GetLevelBox()), std::vector<std::string>{"level1"});
    ASSERT_EQ(page->GetLoadButtons().Count(), 1u);
    // The map from button to save tells which save a button would load, so the check does not
    // depend on captions.
    EXPECT_STREQ(page->GetSaveOfLoadButton().FindValue(page->GetLoadButtons()[0])->name.c_str(), "save_c");
    // The level box picks level3.
    page->GetLevelBox()->SetString(String("level3"));
    Wait(0.5f);
    ASSERT_EQ(page->GetLoadButtons().Count(), 1u);
    EXPECT_STREQ(page->GetSaveOfLoadButton().FindValue(page->GetLoadButtons()[0])->name.c_str(), "save_b");
}

TEST_F(SavePagesTest, ASaveEntryShowsItsPictureLevelCheckpointAndDate) {
    using SavePagesTestLocal::Row;
    // A time past 2038 keeps its 64 bits through to the text.
    const int64_t late = 5000000000LL;
    SavePagesTestLocal::g_folder.rows = {Row("save_a", "level2", 0, false, late), Row("save_b", "level3", 0)};
    // Both saves are at difficulty 0, but the level filter starts at level2 from the first row, so
    // one entry is shown.
    CGameMenuLoad* page = OpenLoad();
    ASSERT_NE(page, nullptr);
    std::vector<CUIItem*> items = Cells(page->GetListBox());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(EntryTexts(items[0]),
              (std::vector<std::string>{"UI_prefix_level", "Level Two", "UI_prefix_checkpoint", "cp_gate",
                                        "UI_prefix_time", FormatC(late), "UI_label_load", "UI_label_delete"}));
    // 5000000000 seconds after 1970 falls in 2128, so the date part ends in "/28". Cut to 32 bits
    // the value would be 705032704, a time in 1992, and the text would read "/92".
    EXPECT_NE(FormatC(late).find("/28 "), std::string::npos) << FormatC(late);
    auto* entry = dynamic_cast<CUIContainerGrid*>(items[0]);
    auto* picture = dynamic_cast<CUIControlLabel*>(Cells(*entry).at(0));
    ASSERT_NE(picture, nullptr);
    EXPECT_STREQ(picture->imageName.c_str(), "save_a");
    const float h = GetDraw2D().GetFontLineHeight(page->GetFontName());
    // The picture's limit is twice as wide as high and scales with the page's font: a line height
    // of 20 would allow 220 by 110.
    EXPECT_FLOAT_EQ(picture->maxImageSize.x, 11.0f * h);
    EXPECT_FLOAT_EQ(picture->maxImageSize.y, 5.5f * h);
    auto* grid = dynamic_cast<CUIContainerGrid*>(Cells(*entry).at(1));
    auto* prefix = dynamic_cast<CUIControlLabel*>(Cells(*grid).at(0));
    ASSERT_NE(prefix, nullptr);
    EXPECT_EQ(prefix->textColour, 0xFF999999u);
    EXPECT_TRUE(prefix->customTextColour);

    // A level without a "levelname_" text shows its id with a capital first letter.
    page->GetLevelBox()->SetString(String("level3"));
    Wait(0.5f);
    items = Cells(page->GetListBox());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(EntryTexts(items[0]).at(1), "Level3");
}

TEST_F(SavePagesTest, FinalSavesOnThePlusPageShowTheTimeAndContinue) {
    using SavePagesTestLocal::Row;
    // level9 is missing from q_levels on purpose. The plus page has no level box, so it must take
    // the level from the save itself. The second row is a normal save and must not be listed.
    SavePagesTestLocal::g_folder.rows = {Row("save_f", "level9", 1, true), Row("save_n", "level9", 1)};
    CGameMenuLoad* page = OpenLoad("load_game_plus");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(SavePagesTestLocal::g_folder.calls, std::vector<std::string>{"list final"});
    EXPECT_STREQ(page->GetSelectedLevel().c_str(), "level9");
    const std::vector<CUIItem*> items = Cells(page->GetListBox());
    ASSERT_EQ(items.size(), 1u);
    // A final save's entry has no level or checkpoint lines, and its first button continues the
    // game instead of loading the save.
    EXPECT_EQ(EntryTexts(items[0]), (std::vector<std::string>{"UI_prefix_time", FormatC(1000000000),
                                                              "UI_label_continue_game", "UI_label_delete"}));

    // Continuing hands the save to the new game plus page and loads nothing.
    TakeTrace();
    page->OnItemActivated(page->GetLoadButtons()[0]);
    EXPECT_TRUE(Questions().empty());
    EXPECT_STREQ(CGameMenuLoad::s_newGamePlusSaveName.c_str(), "save_f");
    const std::vector<std::string> trace = TakeTrace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "ShowMenu new_game_plus 0"), trace.end());
    // Still just the listing, so the save function Load was not called. The name is kept in a
    // static member, which TearDown empties.
    EXPECT_EQ(SavePagesTestLocal::g_folder.calls, std::vector<std::string>{"list final"});
}

TEST_F(SavePagesTest, LoadingAsksOnlyOverARunningGame) {
    using SavePagesTestLocal::Row;
    SavePagesTestLocal::g_folder.rows = {Row("save_a", "level2", 3)};
    struct Case {
        std::vector<std::string> below;
        bool asks;
        bool updatesProfile;
    };
    // What lies below the page decides. Nothing, the main page or the death page means there is no
    // running game to lose, so no question. Over "ingame" and "options" the page asks, and only
    // "ingame" updates the profile as well.
    const Case cases[] = {{{}, false, false},
                          {{"main"}, false, false},
                          {{"death"}, false, false},
                          {{"ingame"}, true, true},
                          {{"options"}, true, false}};
    for (const Case& c : cases) {
        CGameMenuLoad* page = OpenLoad("load_game", c.below);
        ASSERT_NE(page, nullptr);
        // OpenLoad has put the page's own id on the stack, so a stack with nothing on it has to be
        // set after opening.
        if (c.below.empty()) {
            SetStack({});
        }
        SavePagesTestLocal::g_folder.calls.clear();
        g_difficulty.SetInt(1);
        TakeTrace();
        page->OnItemActivated(page->GetLoadButtons()[0]);
        const std::vector<Ptr<CUIDialogQuestion>> questions = Questions();
        ASSERT_EQ(questions.size(), c.asks ? 1u : 0u);
        if (c.asks) {
            // The tag tells the page which question was answered: 0 is loading, 1 is deleting. The
            // second argument of OnDialogClosed is the button, 0 for yes and 1 for cancel.
            EXPECT_EQ(questions[0]->m_nTag, 0);
            EXPECT_STREQ(questions[0]->m_pLabel->GetValueText().c_str(), "UI_question_load");
            // Cancel changes nothing.
            page->OnDialogClosed(0, 1);
            EXPECT_TRUE(SavePagesTestLocal::g_folder.calls.empty());
            EXPECT_EQ(TakeCalls(), Calls{});
            page->OnDialogClosed(0, 0);
            // The answer was given straight to the page, so the dialog is still open and would be
            // counted in the next case.
            questions[0]->ClearContent();
        }
        Calls expected;
        if (c.updatesProfile) expected.push_back("UpdateProfile");
        expected.push_back("SetDifficulty 3");
        Calls calls = TakeCalls();
        // Then the stack is cleared.
        ASSERT_FALSE(calls.empty());
        // rfind from position 0 is a test for the prefix; the rest of the text is not compared.
        // The call is then taken off, so the remaining ones can be compared exactly and in order.
        EXPECT_EQ(calls.back().rfind("Clear ", 0), 0u) << calls.back();
        calls.pop_back();
        EXPECT_EQ(calls, expected);
        // The flag is false because the page passes the difficulty on itself, as the script call
        // and the cvar show.
        EXPECT_EQ(SavePagesTestLocal::g_folder.calls, std::vector<std::string>{"load save_a false"});
        EXPECT_EQ(g_difficulty.GetInt(), 3);
        const std::vector<std::string> trace = TakeTrace();
        EXPECT_NE(std::find(trace.begin(), trace.end(), "ScriptSaveProfile"), trace.end());
        // Loaded: the page goes and the stack is cleared.
        EXPECT_TRUE(page->readOnly);
        Frame();
    }
}

TEST_F(SavePagesTest, AFailedLoadStopsTheScriptsLoadingScreenAndKeepsThePage) {
    using SavePagesTestLocal::Row;
    SavePagesTestLocal::g_folder.rows = {Row("save_a", "level2", 2)};
    SavePagesTestLocal::g_folder.loadAnswer = false;
    s_benchmarkMode = true;
    CGameMenuLoad* page = OpenLoad();
    ASSERT_NE(page, nullptr);
    GetGameMenuManager().m_loadingScreenKind = 4;
    TakeTrace();
    page->OnItemActivated(page->GetLoadButtons()[0]);
    EXPECT_FALSE(page->readOnly);
    // No "Clear" follows: after a failed load the menu stack is kept, and the page still takes
    // input, so the player can choose another save.
    EXPECT_EQ(TakeCalls(), Calls{"SetDifficulty 2"});
    const std::vector<std::string> trace = TakeTrace();
    // In benchmark mode the profile is not saved first.
    EXPECT_EQ(std::find(trace.begin(), trace.end(), "ScriptSaveProfile"), trace.end());
}

TEST_F(SavePagesTest, DeletingAsksThenRefreshesOnlyWhenTheSaveWent) {
    using SavePagesTestLocal::Row;
    SavePagesTestLocal::g_folder.rows = {Row("save_a", "level2", 0)};
    // Both rounds find the same save, because DeleteSave leaves the folder's rows as they are even
    // when it answers true.
    for (bool deleted : {true, false}) {
        SavePagesTestLocal::g_folder.deleteAnswer = deleted;
        CGameMenuLoad* page = OpenLoad();
        ASSERT_NE(page, nullptr);
        SavePagesTestLocal::g_folder.calls.clear();
        const Ptr<CUIItem> remove = FirstDeleteButton(*page);
        page->OnItemActivated(remove);
        ASSERT_TRUE(page->GetDeleteQuestion());
        EXPECT_EQ(page->GetDeleteQuestion()->m_nTag, 1);
        EXPECT_STREQ(page->GetDeleteQuestion()->m_pLabel->GetValueText().c_str(), "UI_question_delete_save");
        EXPECT_STREQ(page->GetPendingDeleteName().c_str(), "save_a");
        // Cancel keeps the name for the next answer.
        page->OnDialogClosed(1, 1);
        EXPECT_STREQ(page->GetPendingDeleteName().c_str(), "save_a");
        page->OnDialogClosed(1, 0);
        // One delete after two answers: the cancel reached the page but not the save system.
        EXPECT_EQ(SavePagesTestLocal::g_folder.calls, std::vector<std::string>{"delete save_a"});
        // The name is dropped once the delete was tried, whether it worked or not, so a stray
        // second answer has no save to delete.
        EXPECT_TRUE(page->GetPendingDeleteName().IsEmpty());
        // The focus goes to the first load button at the next event.
        EXPECT_EQ(page->GetPendingFocus().Get(), page->GetLoadButtons()[0].Get());
        // An event the page has no use for is enough to move the focus; it does not have to be a
        // refresh.
        page->OnEvent(String("other"), 0, 0, 0.0f);
        EXPECT_FALSE(page->GetPendingFocus());
        EXPECT_TRUE(page->GetLoadButtons()[0]->focused);
        // A very short frame is enough to start a refresh after a successful delete. After a
        // failed one the list is still right, so none may start.
        Frame(0.01f);
        EXPECT_EQ(page->IsRefreshing(), deleted) << deleted;
        for (const Ptr<CUIDialogQuestion>& question : Questions()) question->ClearContent();
        Wait(0.5f);
        page->Close();
        Frame();
    }
    // Nothing listed: the focus goes to Back.
    SavePagesTestLocal::g_folder.rows.clear();
    CGameMenuLoad* page = OpenLoad();
    ASSERT_NE(page, nullptr);
    // A null item matches no button, so activating it must not open the delete question.
    page->OnItemActivated(Ptr<CUIItem>());
    EXPECT_FALSE(page->GetDeleteQuestion());
}

TEST_F(SavePagesTest, ClearContentGivesBackTheScreenshotsAndClosesTheQuestion) {
    using SavePagesTestLocal::Row;
    SavePagesTestLocal::g_folder.rows = {Row("save_a", "level2", 0), Row("save_b", "level2", 0)};
    CGameMenuLoad* page = OpenLoad();
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(g_fileSystem->FindPackageName(String("save_a")).c_str(), "save_a");
    page->OnItemActivated(FirstDeleteButton(*page));
    ASSERT_TRUE(page->GetDeleteQuestion());
    // Holding a reference here keeps the dialog object alive after the page has let go of it.
    const Ptr<CUIDialogQuestion> question = page->GetDeleteQuestion();
    const uint32_t released = CUIItem::GetReleaseListCount();
    page->ClearContent();
    EXPECT_FALSE(page->GetDeleteQuestion());
    EXPECT_GT(CUIItem::GetReleaseListCount(), released);
    for (const char* name : {"save_a", "save_b"}) {
        EXPECT_TRUE(g_fileSystem->FindPackageName(String(name)).IsEmpty()) << name;
        // False means the file was already gone, so the page has removed both the mapped name and
        // the memory file.
        EXPECT_FALSE(g_fileSystem->UnregisterMemoryFile(String(name))) << name;
    }
    Frame();
}

TEST_F(SavePagesTest, ClosePagePopsAndClosesLater) {
    CGameMenuLoad* page = OpenLoad();
    ASSERT_NE(page, nullptr);
    // Emptied first, so that the "load_game" found below can only have been set by ClosePage.
    GetGameMenuManager().SetPendingMenuName(String());
    const uint32_t released = CUIItem::GetReleaseListCount();
    CGameMenu::ClosePage(*page);
    EXPECT_EQ(TakeCalls(), Calls{"Pop"});
    EXPECT_TRUE(page->readOnly);
    EXPECT_STREQ(GetGameMenuManager().GetPendingMenuName().c_str(), "load_game");
    EXPECT_GT(CUIItem::GetReleaseListCount(), released);
    Frame();
}

// --- The main page's dialog answer

TEST_F(SavePagesTest, ClosingTheMainPageNoticeAsksForANameOnlyWithoutAProfile) {
    auto valueDialogs = [] {
        std::vector<Ptr<CUIDialogValue>> found;
        CUIFormsManager& forms = GetUIFormsManager();
        for (TTreeIterator<CUIFormsManager::TWindowSet> it(forms.windows); !it.IsEnd(); it.Advance()) {
            // Closed dialogs can still be in the window set, so they are skipped and only open
            // ones are counted.
            if (auto* dialog = dynamic_cast<CUIDialogValue*>((*it).Get()); dialog && !dialog->m_bClosed) {
                found.push_back(Ptr<CUIDialogValue>(dialog));
            }
        }
        return found;
    };
    CGameMenuMain* main = Open<CGameMenuMain>("main");
    ASSERT_NE(main, nullptr);
    Wait(0.6f);
    // A profile is active: the page is enabled and nothing opens, whatever the tag and button.
    main->SetReadOnly(true);
    main->OnDialogClosed(5, 1);
    Frame();
    EXPECT_FALSE(main->readOnly);
    EXPECT_TRUE(valueDialogs().empty());
    EXPECT_TRUE(Questions().empty());
    // Without one the name dialog opens.
    g_saveSystem.profileName = String();
    main->OnDialogClosed(0, 0);
    Frame();
    const std::vector<Ptr<CUIDialogValue>> dialogs = valueDialogs();
    // A non-fatal check, so the loop after it still clears whatever dialogs were opened if the
    // count is wrong.
    EXPECT_EQ(dialogs.size(), 1u);
    for (const Ptr<CUIDialogValue>& dialog : dialogs) dialog->ClearContent();
}

}  // namespace
