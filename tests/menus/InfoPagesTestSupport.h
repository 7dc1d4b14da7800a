// The fixture of the in-game information pages (achievements, PDA, hints, objectives): the HUD fixture with
// the event clock on the test's real time, an area the test fills, and readers of the pages' grids.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "HudTestSupport.h"
#include "menus/MenuWindow.h"
#include "ui/UIContainerGrid.h"
#include "ui/controls/UIControl.h"

namespace InfoPagesTestSupport {

class InfoPageFixture : public HudTestSupport::HudFixture {
protected:
    void SetUp() override {
        HudFixture::SetUp();
        GetSystem().m_initState = 5;
        g_eventManager->SetRealTimeSource([] { return float(s_realTime); });
        Run("::hidden = true");
    }
    void TearDown() override {
        if (const Ptr<IMenuWindow> window = GetGameMenuManager().GetCurrentMenuWindow()) {
            window->ClearContent();
        }
        GetGameMenuManager().ClearMenuStack(true);
        for (int i = 0; i < 3; ++i) Step();
        // The application's clock goes back in (as the system installs it), for the tests that come after.
        g_eventManager->SetRealTimeSource([] { return float(GetSystem().m_runningTime); });
        GetSystem().m_initState = 0;
        HudFixture::TearDown();
    }
    // Opens the menu id through the factory; the page, or null when it is of another class.
    template <class Page>
    Page* Open(const char* menuId) {
        SetStack({menuId});
        EXPECT_TRUE(StartAndShow(menuId));
        TakeCalls();
        return dynamic_cast<Page*>(GetGameMenuManager().GetCurrentMenuWindow().Get());
    }
    // One frame on the engine clock: events, releases.
    void Step(float dt = 0.05f) {
        s_realTime += dt;
        s_realFrameTime = dt;
        g_eventManager->Update();
        CUIItem::FlushReleaseList();
    }
    // The items of a grid by row, then column.
    static std::vector<CUIItem*> Cells(CUIContainerGrid& grid) {
        std::vector<std::pair<std::pair<int32_t, int32_t>, CUIItem*>> cells;
        for (TMapIterator<Ptr<CUIItem>, CUIContainerGrid::CChildExtraInfo> it(grid.cells); !it.IsEnd(); it.Advance()) {
            cells.push_back({{it->value.row, it->value.column}, it->key.Get()});
        }
        std::sort(cells.begin(), cells.end());
        std::vector<CUIItem*> items;
        for (const auto& cell : cells) items.push_back(cell.second);
        return items;
    }
    static const CUIContainerGrid::CChildExtraInfo& Cell(const CUIContainerGrid& grid, CUIItem* item) {
        const CUIContainerGrid::CChildExtraInfo* info = grid.cells.FindValue(Ptr<CUIItem>(item));
        static const CUIContainerGrid::CChildExtraInfo none;
        EXPECT_NE(info, nullptr);
        return info ? *info : none;
    }
    static std::string Text(CUIItem* item) {
        auto* control = dynamic_cast<CUIControl*>(item);
        return control ? control->GetValueText().c_str() : "<no control>";
    }
    template <class T>
    static T* As(CUIItem* item) {
        return dynamic_cast<T*>(item);
    }
};

}  // namespace InfoPagesTestSupport
