// The front end's save and survival pages: the load page (its save list, filters, load and delete) and the
// new survival page, with the toolkit pieces they use (disabled combo rows, a label's picture extent, the
// file system's name map).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "MenuTestSupport.h"
#include "console/CVarTable.h"
#include "console/Commands.h"
#include "core/FileSystem.h"
#include "menus/GameMenuNewSurvival.h"
#include "saves/SaveSystem.h"
#include "ui/controls/UIControlComboBox.h"
#include "ui/controls/UIControlLabel.h"
#include "ui/controls/UIControlListBox.h"

namespace SavePagesTestLocal {

std::vector<std::string> g_commands;

// Stands in for the game's "map" command: records its words.
bool MapCommand(int, const TCommandWords* words, TConstKeyPair<String, String>*) {
    std::string line;
    for (const String& word : *words) line += (line.empty() ? "" : " ") + std::string(word.c_str());
    g_commands.push_back(line);
    return true;
}

const char* const kScripts = R"(
    q_World.SetDifficulty <- function(d) { ::Log("SetDifficulty", [d]) }
)";

}  // namespace SavePagesTestLocal

namespace {

using Calls = std::vector<std::string>;
using SavePagesTestLocal::g_commands;

class SavePagesTest : public MenuTestSupport::MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        GetSystem().m_initState = 5;
        ASSERT_TRUE(Run(SavePagesTestLocal::kScripts));
        InitMenus();
        Run("::hidden = true");
        g_commands.clear();
        CCommands::CRegisteredFunction& map = CCommands::GetRegistry().FindOrInsert(String("map")).element->value;
        savedMap = map;
        map.handler = &SavePagesTestLocal::MapCommand;
        map.modes = 3;
    }
    void TearDown() override {
        CCommands::GetRegistry().FindOrInsert(String("map")).element->value = savedMap;
        g_difficulty.SetInt(1);
        g_enable_arrow.SetInt(1);
        for (const Ptr<CUIDialogQuestion>& question : Questions()) question->ClearContent();
        GetSystem().m_initState = 0;
        MenuFixture::TearDown();
    }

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

    CCommands::CRegisteredFunction savedMap;
};

// --- Toolkit pieces

TEST_F(SavePagesTest, ComboDisabledValuesReachTheDropDownAndCannotBeChosen) {
    TUIListRows rows;
    for (const char* key : {"0", "1", "2"}) rows.Add(TUIListRow(String(key), String(key)));
    Ptr<CUIControlComboBox> box(new CUIControlComboBox(rows, String("0")));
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
    list->disabledKeys = box->disabledValues;
    EXPECT_FALSE(list->SelectKey(String("1")));
    EXPECT_TRUE(list->SelectKey(String("2")));
    list->ClearContent();

    // Stepping through the closed box skips the disabled row.
    box->SelectNeighbour(true);
    EXPECT_STREQ(box->GetValueText().c_str(), "2");
    box->SetItemDisabled(String("1"), false);
    EXPECT_EQ(box->disabledValues.Count(), 0u);
    box->SelectNeighbour(false);
    EXPECT_STREQ(box->GetValueText().c_str(), "1");
    box->ClearContent();
}

TEST_F(SavePagesTest, LabelMaxExtentRelaysOnlyOnChange) {
    Ptr<CUIControlLabel> label(new CUIControlLabel(String("x")));
    label->SetMaxExtent({99999.0f, 99999.0f});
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
    EXPECT_FALSE(g_fileSystem->RemoveMappedName(String("save_other")));
    EXPECT_STREQ(g_fileSystem->FindPackageName(String("save_shot")).c_str(), "save_shot");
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
        EXPECT_EQ(TakeCalls(), Calls{"SetDifficulty " + std::to_string(c.difficulty)});
        EXPECT_EQ(g_difficulty.GetInt(), c.difficulty);
        EXPECT_EQ(g_enable_arrow.GetInt(), 0);
        EXPECT_EQ(g_commands, std::vector<std::string>{c.command});
        EXPECT_GT(CUIItem::GetReleaseListCount(), released);
        Frame();
    }
}

TEST_F(SavePagesTest, SurvivalBackPopsAndLeavesThePageReadOnly) {
    CGameMenuNewSurvival* page = Open<CGameMenuNewSurvival>("new_survival");
    ASSERT_NE(page, nullptr);
    page->OnItemActivated(page->FindEntry(5)->control);
    EXPECT_EQ(TakeCalls(), Calls{"Pop"});
    EXPECT_TRUE(page->readOnly);
    EXPECT_TRUE(g_commands.empty());
}

}  // namespace
