// The PDA page: entries read from the area, the navigation row's states, the entry's scene and sound on every
// show, reporting entries read once, and closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../sound/NullSoundScope.h"
#include "InfoPagesTestSupport.h"
#include "animatix/AnimatixManager.h"
#include "console/Console.h"
#include "menus/GameMenuPDA.h"
#include "render/Renderer.h"
#include "sound/SoundInstance.h"
#include "ui/UIContainerOrder.h"
#include "ui/UIStrings.h"
#include "world/World.h"
#include "world/entities/EntityCamera.h"

namespace PdaPageTestLocal {

const char* const kArea = R"(
    texts.UI_label_pda_info <- "%d / %d"
    reads <- []
    function Entry(n, read, sound) { return { AnimatixId = "hud\\pda_" + n, SoundId = sound, Read = read } }
    area = {
        qm_Template = { MissionPDA = [] }
        SetPDAEntryRead = function(id) { ::reads.append(id) }
    }
)";

const char* const kSounds = R"(<soundproject format="1" name="global">
<category name="gui"/>
<group name="pda"><event name="v1_menu" category="gui" loop="1"><sound file="click.wav"/></event>
<event name="v2_menu" category="gui" loop="1"><sound file="click.wav"/></event></group>
</soundproject>)";

}  // namespace PdaPageTestLocal

namespace {

using Calls = std::vector<std::string>;

class PdaPageTest : public InfoPagesTestSupport::InfoPageFixture {
protected:
    void SetUp() override {
        InfoPageFixture::SetUp();
        ASSERT_TRUE(Run(PdaPageTestLocal::kArea));
        // The entry scenes: a root that tints its children, lasting long enough to be seen playing.
        frameRoot = new CAnimatixObject();
        frameRoot->colorFromParent = true;
        frameRoot->timelineLength = frameRoot->timelineLengthBase = 10.0f;
        for (int i = 1; i <= 5; ++i) ShipFrame(("hud\\pda_" + std::to_string(i)).c_str());
    }
    // The area's entries: "n read sound" per entry.
    void SetEntries(const std::string& list) { ASSERT_TRUE(Run("::area.qm_Template.MissionPDA = [" + list + "]")); }
    // The entries reported read since the last take.
    static std::vector<std::string> TakeReads() {
        std::vector<std::string> taken;
        const ScriptObject reads = Root().GetValueByName("reads");
        for (int32_t i = 0; i < reads.Len(); ++i) taken.push_back(sc_objtostring(reads.GetValueAt(i)));
        Run("::reads.clear()");
        return taken;
    }
    static bool Disabled(const Ptr<CUIControlButton>& button) { return button->readOnly; }
    static std::vector<bool> Navigation(const CGameMenuPDA& page) {
        return {Disabled(page.firstButton), Disabled(page.prevButton), Disabled(page.nextButton),
                Disabled(page.lastButton)};
    }
    static void Click(CGameMenuPDA& page, const Ptr<CUIControlButton>& button) {
        page.OnItemActivated(Ptr<CUIItem>(static_cast<CUIItem*>(button.Get())));
    }
    // The scene stops the trace recorded since the last take.
    std::vector<std::string> TakeStops() {
        std::vector<std::string> stops;
        for (const std::string& line : TakeTrace()) {
            if (line.rfind("CAnimatixManager::Stop ", 0) == 0) stops.push_back(line.substr(23));
        }
        return stops;
    }
};

TEST_F(PdaPageTest, FiveEntriesOpenAtTheNewestAndEachShowRestartsItsScene) {
    SetEntries(
        "Entry(1, false, \"\"), Entry(2, true, \"\"), Entry(3, false, \"\"), Entry(4, false, \"\"), "
        "Entry(5, false, \"\")");
    CGameMenuPDA* page = Open<CGameMenuPDA>("pda");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->title.IsEmpty());
    EXPECT_FALSE(page->pinLastEntry);
    ASSERT_EQ(page->entries.Count(), 5u);
    EXPECT_STREQ(page->entries[1].animatixId.c_str(), "hud\\pda_2");
    EXPECT_TRUE(page->entries[1].read);
    EXPECT_EQ(page->current, 4);
    EXPECT_EQ(Text(page->pageLabel.Get()), "5 / 5");
    EXPECT_EQ(Navigation(*page), (std::vector<bool>{false, false, true, true}));

    // Layout: the outer column (navigation, separator, entry area) and the close row.
    ASSERT_EQ(page->GetEntryCount(), 2u);
    auto* outer = As<CUIContainerOrder>(page->FindEntry(0)->control.Get());
    ASSERT_NE(outer, nullptr);
    EXPECT_FALSE(outer->hScrollAllowed || outer->vScrollAllowed);
    const std::vector<CUIItem*> rows = Cells(*outer);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2], static_cast<CUIItem*>(page->entryArea.Get()));
    auto* navigation = As<CUIContainerOrder>(rows[0]);
    ASSERT_NE(navigation, nullptr);
    EXPECT_EQ(Cells(*navigation),
              (std::vector<CUIItem*>{page->firstButton.Get(), page->prevButton.Get(), page->pageLabel.Get(),
                                     page->nextButton.Get(), page->lastButton.Get()}));
    EXPECT_EQ(Cell(*navigation, page->pageLabel.Get()).align, NormaliseUIAlign(8));
    EXPECT_EQ(page->firstButton->minimumWidth, 5);
    EXPECT_EQ(Text(page->firstButton.Get()), "UI_label_pda_first");
    EXPECT_EQ(page->closeButton->minimumWidth, 7);
    EXPECT_FALSE(page->FindEntry(1)->stretch);

    // The newest entry's scene: depth, sound suffix, engine clock, a square of the safe region and the tint.
    ASSERT_NE(page->entryAnimatix, -1);
    CAnimatixManager& animatix = GetAnimatixManager();
    CAnimatixManager::CPlaying* scene = animatix.FindByHandle(page->entryAnimatix);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->depth, 2001.0f);
    EXPECT_TRUE(scene->soundEnabled);
    EXPECT_TRUE(scene->useEngineClock);
    EXPECT_STREQ(scene->soundSuffix.c_str(), "_menu");
    const float side = 0.41f * (g_renderer ? float(g_renderer->GetSafeRegion().height) : 768.0f);
    EXPECT_EQ(scene->rootInfo.size.x, side);
    EXPECT_EQ(scene->rootInfo.size.y, side);
    EXPECT_EQ(animatix.GetObject(page->entryAnimatix)->startColor, page->GetSkinValue(g_strSkinPrimary));
    EXPECT_FALSE(animatix.GetObject(page->entryAnimatix)->colorFromParent);
    EXPECT_EQ(TakeReads(), std::vector<std::string>{"hud\\pda_5"});
    EXPECT_TRUE(page->entries[4].read);

    // First: entry 1, reported read once; showing it again restarts its scene but reports nothing.
    TakeTrace();
    int32_t shown = page->entryAnimatix;
    Click(*page, page->firstButton);
    EXPECT_EQ(page->current, 0);
    EXPECT_EQ(Text(page->pageLabel.Get()), "1 / 5");
    EXPECT_EQ(Navigation(*page), (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(TakeReads(), std::vector<std::string>{"hud\\pda_1"});
    EXPECT_EQ(TakeStops(), std::vector<std::string>{std::to_string(shown) + " 0.2"});
    shown = page->entryAnimatix;
    Click(*page, page->firstButton);
    EXPECT_EQ(page->current, 0);
    EXPECT_NE(page->entryAnimatix, shown);
    EXPECT_EQ(TakeStops(), std::vector<std::string>{std::to_string(shown) + " 0.2"});
    // Previous at the first entry stays there; next reaches entry 2, which the scripts had read already.
    Click(*page, page->prevButton);
    EXPECT_EQ(page->current, 0);
    Click(*page, page->nextButton);
    EXPECT_EQ(page->current, 1);
    Click(*page, page->lastButton);
    EXPECT_EQ(page->current, 4);
    Click(*page, page->nextButton);
    EXPECT_EQ(page->current, 4);
    EXPECT_EQ(TakeReads(), std::vector<std::string>{});
}

TEST_F(PdaPageTest, OneEntryAndNone) {
    SetEntries("Entry(1, true, \"\")");
    CGameMenuPDA* page = Open<CGameMenuPDA>("pda");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Text(page->pageLabel.Get()), "1 / 1");
    EXPECT_EQ(Navigation(*page), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(TakeReads(), std::vector<std::string>{});
    page->ClearContent();
    Step();

    // Slots of the wrong type read as empty (a "Read" that is no bool as unread): nothing can play.
    SetEntries("{ AnimatixId = 5, SoundId = \"\", Read = 1 }");
    page = Open<CGameMenuPDA>("pda");
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->entries.Count(), 1u);
    EXPECT_TRUE(page->entries[0].animatixId.IsEmpty());
    EXPECT_EQ(page->entryAnimatix, -1);
    EXPECT_EQ(TakeReads(), std::vector<std::string>{""});
    page->ClearContent();
    Step();

    // No area at all: the no-entries text in the read-only colour, nothing playing.
    ASSERT_TRUE(Run("::area = null"));
    TakeTrace();
    page = Open<CGameMenuPDA>("pda");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->current, -1);
    EXPECT_EQ(page->entryAnimatix, -1);
    EXPECT_FALSE(page->entryArea);
    EXPECT_EQ(Text(page->pageLabel.Get()), "0 / 0");
    EXPECT_EQ(Navigation(*page), (std::vector<bool>{true, true, true, true}));
    auto* outer = As<CUIContainerOrder>(page->FindEntry(0)->control.Get());
    ASSERT_NE(outer, nullptr);
    const std::vector<CUIItem*> rows = Cells(*outer);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(Text(rows[2]), "UI_label_no_pda");
    EXPECT_EQ(uint32_t(As<CUIControlLabel>(rows[2])->textColour), page->GetSkinValue(g_strSkinPrimaryRO));
    EXPECT_EQ(Cell(*outer, rows[2]).align, NormaliseUIAlign(2));
    EXPECT_TRUE(TakeStops().empty());
}

TEST_F(PdaPageTest, EntrySoundsStopOnEachShowAndWhenThePageCloses) {
    // The sound scope's own file system holds its project; the entry scenes are shipped there too.
    CNullSoundScope sound(PdaPageTestLocal::kSounds);
    ASSERT_TRUE(sound.started);
    for (int i = 1; i <= 3; ++i) ShipFrame(("hud\\pda_" + std::to_string(i)).c_str());
    SetEntries(
        "Entry(1, true, \"global/pda/v1\"), Entry(2, true, \"global/pda/v2\"), Entry(3, true, \"global/pda/missing\")");
    CGameMenuPDA* page = Open<CGameMenuPDA>("pda");
    ASSERT_NE(page, nullptr);
    // The newest entry's sound cannot start: none is kept.
    EXPECT_EQ(page->entrySound, 0u);
    // Entry sounds play where the world's camera is.
    CWorld* world = new CWorld();
    g_world = world;
    g_worldHierarchy = &world->m_hierarchy;
    world->CreateDefaultCamera();
    world->GetDefaultCamera()->SetPosition(Vec3{1.0f, 2.0f, 3.0f});
    world->m_hierarchy.UpdateAll();
    Click(*page, page->prevButton);
    g_world = nullptr;
    g_worldHierarchy = nullptr;
    delete world;
    EXPECT_EQ(sound.Started(), std::vector<std::string>{"global/pda/v2_menu:gui"});
    const uint32_t v2 = page->entrySound;
    ASSERT_NE(v2, 0u);
    bool found = false;
    for (uint32_t i = 0; i < sound.engine->m_instances.Count(); ++i) {
        if (CSoundInstance* instance = sound.engine->m_instances[i]; instance && instance->GetId() == v2) {
            found = true;
            EXPECT_EQ(instance->position.x, 1.0f);
            EXPECT_EQ(instance->position.y, 2.0f);
            EXPECT_EQ(instance->position.z, 3.0f);
        }
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(sound.engine->IsPlayingById(v2));
    Click(*page, page->prevButton);
    EXPECT_FALSE(sound.engine->IsPlayingById(v2));
    const uint32_t v1 = page->entrySound;
    ASSERT_NE(v1, 0u);
    EXPECT_EQ(sound.Started().back(), "global/pda/v1_menu:gui");

    // Close: back in the stack, the page leaves, its sound and scene stop.
    TakeTrace();
    const int32_t scene = page->entryAnimatix;
    Run("::hidden = false");
    Click(*page, page->closeButton);
    EXPECT_EQ(TakeCalls(), Calls{"Pop"});
    EXPECT_TRUE(page->readOnly);
    Step();
    EXPECT_FALSE(sound.engine->IsPlayingById(v1));
    EXPECT_EQ(page->entrySound, 0u);
    EXPECT_EQ(page->entryAnimatix, -1);
    EXPECT_EQ(TakeStops(), std::vector<std::string>{std::to_string(scene) + " 0.2"});
}

}  // namespace

TEST_F(PdaPageTest, AnEntryWhoseSceneIsMissingSaysSoInTheConsole) {
    const int columns = g_console.columns;
    g_console.columns = 200;
    SetEntries("Entry(\"missing\", true, \"\")");
    CGameMenuPDA* page = Open<CGameMenuPDA>("pda");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->entryAnimatix, -1);
    // The newest printed line (the one being written is still empty).
    const CConsole::CLine* said = nullptr;
    for (int back = 0; back < 4 && !said; ++back) {
        const CConsole::CLine* line = g_console.GetLine(back);
        if (line && line->text && *line->text) said = line;
    }
    g_console.columns = columns;
    ASSERT_NE(said, nullptr);
    EXPECT_STREQ(said->text, "The PDA entry's scene \"hud\\pda_missing\" cannot be started");
    EXPECT_EQ(said->colour, CConsole::kFailureColour);
    page->ClearContent();
    Step();
}
