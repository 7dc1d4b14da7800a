// The page base: the window look, finishing the entries into rows, focus restore and entry activation.
#include <gtest/gtest.h>

#include "MenuTestSupport.h"
#include "console/Commands.h"
#include "menus/GameMenu.h"
#include "ui/UIContainerOrder.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlLabel.h"

namespace GameMenuTestLocal {

// Exercises the base that menu pages are built on, through a page that adds nothing to it but a
// way to construct it. A test makes the page current in the manager, adds entries, and calls
// FinishConstruction or FinishAndShow, which turns the entries into controls laid out in rows.
// Entries therefore have to be added before finishing. Clicks are passed straight to
// OnItemActivated, and their effect is read from the recorded script calls and from whether the
// page became read-only.
class CTestPage : public CGameMenu {
public:
    CTestPage(bool pin, const char* title) : CGameMenu(pin, String(title)) {}
};

// "test_open_page <id>": asks the manager for a page, as a console command of an entry would.
bool OpenPageCommand(int mode, const TCommandWords* words, TConstKeyPair<String, String>*) {
    // The first word is the command itself, so "test_open_page extras" has two words and the page
    // id is the second. Calls in other modes, or without an id, have no effect but still answer
    // true.
    if (mode == int(ECommandMode::Execute) && words->Count() > 1) {
        GetGameMenuManager().ShowMenu((*words)[1], 0);
    }
    return true;
}
// The variable exists for its initialiser, which registers the command during static
// initialisation, before any test runs it.
const bool g_openPageRegistered = CCommands::Register(&OpenPageCommand, String("test_open_page"));

}  // namespace GameMenuTestLocal

namespace {

using Calls = std::vector<std::string>;
using GameMenuTestLocal::CTestPage;

class GameMenuTest : public MenuTestSupport::MenuFixture {
protected:
    // The base fixture comes first, then Init: pages take their skin from the manager, which has
    // none before that.
    void SetUp() override {
        MenuFixture::SetUp();
        InitMenus();
    }
    // Pages are closed and released before the base fixture is torn down, while the menu system
    // they belong to still exists.
    void TearDown() override {
        for (Ptr<CTestPage>& page : pages) {
            if (page) page->Close();
        }
        pages.clear();
        MenuFixture::TearDown();
    }
    // A page made current under the name, as the factory would.
    Ptr<CTestPage> MakePage(bool pin, const char* title, const char* currentName = "main") {
        Ptr<CTestPage> page(new CTestPage(pin, title));
        // The list keeps the page alive and lets TearDown close it even when a failed ASSERT ends
        // the test early.
        pages.push_back(page);
        GetGameMenuManager().SetCurrentMenuWindow(String(currentName), Ptr<CUIWindow>(page.Get()));
        return page;
    }
    // Gives null if the container is of another type; the page look test asserts the type for the
    // rest.
    static Ptr<CUIContainerOrder> Order(CTestPage& page) {
        return Ptr<CUIContainerOrder>(dynamic_cast<CUIContainerOrder*>(page.container.Get()));
    }
    // -1 means the item was not placed in the container, which cannot be mistaken for a row since
    // rows count from 0.
    static int32_t RowOf(CTestPage& page, const Ptr<CUIItem>& item) {
        const CUIContainerGrid::CChildExtraInfo* info = Order(page)->cells.FindValue(item);
        return info ? info->row : -1;
    }
    // Skips mouse and focus handling and reports the entry's control as activated. The index is
    // the one returned when the entry was added.
    static void Click(CTestPage& page, int32_t index) { page.OnItemActivated(page.FindEntry(index)->control); }

    std::vector<Ptr<CTestPage>> pages;
};

TEST_F(GameMenuTest, ThePageLook) {
    const Ptr<CTestPage> titled = MakePage(false, "Title");
    const Ptr<CTestPage> untitled = MakePage(false, "");
    // The 0x08 bit depends on the title: a titled page has 0xE8 in all, and one with an empty
    // title 0xE0.
    EXPECT_EQ(titled->styleFlags, 0x80u | 0x08u | 0x20u | 0x40u);
    EXPECT_EQ(untitled->styleFlags, 0x80u | 0x20u | 0x40u);
    // Comparing addresses shows that pages share the manager's skin object and do not hold copies.
    EXPECT_EQ(titled->skin.Get(), GetGameMenuManager().GetWindowSkin().Get());
    ASSERT_TRUE(Order(*titled));
    EXPECT_TRUE(Order(*titled)->vertical);
}

TEST_F(GameMenuTest, FinishingBuildsTheRowsOnce) {
    struct Case {
        bool pin;
        int entries;
        int spacerRow;  // -1: none
    };
    // Pinning sets the last entry apart with a spacer row in front of it, which takes at least two
    // entries. With three, the entries land in rows 0, 1 and 3 and the spacer in row 2; unpinned,
    // they take rows 0 to 2.
    for (const Case& c : {Case{true, 1, -1}, Case{true, 2, 1}, Case{true, 3, 2}, Case{false, 3, -1}}) {
        const Ptr<CTestPage> page = MakePage(c.pin, "Page");
        for (int i = 0; i < c.entries; ++i) {
            page->AddLinkEntry(-1, -1, String::Format("Entry %d", i), String("options"));
        }
        page->FinishConstruction();
        // The second call is deliberate: it must not build the rows again, which would show in the
        // number of children.
        page->FinishConstruction();
        const Ptr<CUIContainerOrder> order = Order(*page);
        EXPECT_FALSE(order->vScrollAllowed);
        EXPECT_EQ(order->children.Count(), uint32_t(c.entries + (c.spacerRow >= 0 ? 1 : 0))) << c.entries;
        int32_t expectedRow = 0;
        for (int i = 0; i < c.entries; ++i, ++expectedRow) {
            // Steps over the spacer, so the entry after it is expected one row further down.
            if (expectedRow == c.spacerRow) ++expectedRow;
            EXPECT_EQ(RowOf(*page, page->FindEntry(i)->control), expectedRow) << c.entries << " entry " << i;
        }
        if (c.spacerRow >= 0) {
            // The spacer stretches; the entries do not.
            const bool* spacerStretch = order->rowStretch.FindValue(c.spacerRow);
            // Stretching is the default for a row, so a missing record counts as true. Entry rows
            // need an explicit false, which is why the check below requires a record.
            EXPECT_TRUE(!spacerStretch || *spacerStretch);
            const bool* entryStretch = order->rowStretch.FindValue(0);
            ASSERT_NE(entryStretch, nullptr);
            EXPECT_FALSE(*entryStretch);
        }
    }
}

TEST_F(GameMenuTest, EntriesOfEveryKind) {
    const Ptr<CTestPage> page = MakePage(true, "Page");
    Ptr<CUIControlLabel> own(new CUIControlLabel(String("own")));
    // The returned indices count up from 0 across all kinds of entries, and the later calls
    // address entries by them.
    EXPECT_EQ(page->AddLinkEntry(0x1004, 8, String("Back"), String("__back")), 0);
    EXPECT_EQ(page->AddLinkEntry(0x1004, 8, String("A much longer caption"), String("options")), 1);
    EXPECT_EQ(page->AddCommandEntry(String("Run"), String("test_open_page extras")), 2);
    EXPECT_EQ(page->AddControlEntry(8, true, Ptr<CUIItem>(own.Get()), String("own")), 3);
    // This entry has no button yet; the flag is remembered and applied when finishing creates one.
    page->SetEntryDisabled(2, true);
    // An index beyond the table is ignored.
    page->SetEntryDisabled(99, true);
    // A control entry has its control already: the flag applies at once, and finishing leaves it alone.
    page->SetEntryDisabled(3, true);
    EXPECT_TRUE(own->readOnly);
    // Clearing the flag behind the page's back makes it visible if finishing were to apply the
    // entry's disabled state a second time.
    own->SetReadOnly(false);
    page->FinishAndShow();
    EXPECT_TRUE(page->visible);

    auto* back = dynamic_cast<CUIControlButton*>(page->FindEntry(0)->control.Get());
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->shrinkFontToFit);
    // The width of 8 serves as both minimum and maximum, which fixes the button's size; the
    // command entry was given no width and may grow up to 9999.
    EXPECT_EQ(back->minimumWidth, 8);
    EXPECT_EQ(back->maximumWidth, 8);
    EXPECT_STREQ(back->GetValueText().c_str(), "Back");
    auto* run = dynamic_cast<CUIControlButton*>(page->FindEntry(2)->control.Get());
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->maximumWidth, 9999);
    EXPECT_TRUE(run->readOnly);
    EXPECT_FALSE(own->readOnly);
    page->SetEntryDisabled(3, false);
    page->SetEntryDisabled(2, false);
    EXPECT_FALSE(run->readOnly);
    // The page uses the very control it was given. The cast brings both sides to the same base
    // type, so the addresses can be compared.
    EXPECT_EQ(page->FindEntry(3)->control.Get(), static_cast<CUIItem*>(own.Get()));

    // Eight characters wide whatever the caption.
    Frame();
    const CUIItem& longer = *page->FindEntry(1)->control;
    // Drawn widths are known after a frame. Without this check two widths of 0 would also pass as
    // equal.
    EXPECT_GT(back->drawWidth, 0.0f);
    EXPECT_EQ(back->drawWidth, longer.drawWidth);
}

TEST_F(GameMenuTest, FocusReturnsToTheEntryOfTheMenuLeft) {
    CGameMenuManager& menus = GetGameMenuManager();
    // Set before the page is shown, because the page looks for the entry to focus during its first
    // frames.
    menus.SetPendingMenuName(String("options"));
    const Ptr<CTestPage> page = MakePage(true, "Main");
    page->AddLinkEntry(-1, -1, String("New"), String("new_game"));
    page->AddLinkEntry(-1, -1, String("Options"), String("options"));
    page->AddLinkEntry(-1, -1, String("Options again"), String("options"));
    page->FinishAndShow();
    Frame();
    Frame();
    // Two entries lead to "options"; the first one added gets the focus.
    EXPECT_TRUE(page->FindEntry(1)->control->focused);
    EXPECT_FALSE(page->FindEntry(2)->control->focused);
    EXPECT_TRUE(menus.GetPendingMenuName().IsEmpty());

    // A named item comes first; a name nobody has keeps the focus where it is.
    Ptr<CUIControlButton> extra(new CUIControlButton(String("Extra")));
    Order(*page)->AddItem(-1, false, Ptr<CUIItem>(extra.Get()), String());
    // The name now matches both this item and entry 1, so the next event shows which of the two is
    // preferred.
    page->AddNamedItem(String("options"), Ptr<CUIItem>(extra.Get()));
    menus.SetPendingMenuName(String("options"));
    EXPECT_TRUE(page->OnEvent(g_strEventNameFocusPrevious, 0, 0, 0.0f));
    EXPECT_TRUE(extra->focused);
    menus.SetPendingMenuName(String("nothing"));
    // The event counts as handled even when no entry matches; the answer does not tell whether the
    // focus moved.
    EXPECT_TRUE(page->OnEvent(g_strEventNameFocusPrevious, 0, 0, 0.0f));
    EXPECT_TRUE(extra->focused);
    EXPECT_FALSE(page->OnEvent(String("otherEvent"), 0, 0, 0.0f));

    // A detached page answers handled and leaves the pending name alone.
    menus.SetPendingMenuName(String("options"));
    page->Detach();
    EXPECT_TRUE(page->OnEvent(g_strEventNameFocusPrevious, 0, 0, 0.0f));
    EXPECT_STREQ(menus.GetPendingMenuName().c_str(), "options");
}

TEST_F(GameMenuTest, ActivatingEntries) {
    // "refuse" makes the manager turn the request down. "leaves" is checked in three ways: the
    // page is read-only, it waits on the release list, and its name is pending.
    struct Case {
        const char* name;
        const char* target;
        const char* command;
        bool refuse;
        bool leaves;
        Calls calls;
    };
    // A page leaves when the manager accepts a switch away from it. "exit" is pushed on top
    // instead, so the page beneath has to stay usable. A command is judged by its effect: "echo x"
    // opens nothing, while "test_open_page extras" starts a hide just as a link would.
    const Case cases[] = {
        {"back pops and leaves", "__back", "", false, true, {"Pop"}},
        {"exit stays behind the question", "exit", "", false, false, {"Push exit 0"}},
        {"a refused page stays", "options", "", true, false, {}},
        {"a page leaves", "options", "", false, true, {"ClearQueuedEvents", "StartHideAnim true"}},
        {"a command that opens nothing stays", "", "echo x", false, false, {}},
        {"a command that opens a page leaves",
         "",
         "test_open_page extras",
         false,
         true,
         {"ClearQueuedEvents", "StartHideAnim true"}},
    };
    for (const Case& c : cases) {
        GetGameMenuManager().ResetState();
        InitMenus();
        SetStack({"main"});
        const Ptr<CTestPage> page = MakePage(true, "Main", "main");
        page->AddLinkEntry(-1, -1, String("Entry"), String(c.target));
        // The link entry is added in all cases, so a command entry gets index 1, and the click
        // below picks its index accordingly.
        if (*c.command) page->AddCommandEntry(String("Command"), String(c.command));
        page->FinishAndShow();
        TakeCalls();
        // The raised dialog count makes ShowMenu refuse; it covers the click alone, so the next
        // case starts without it.
        if (c.refuse) ++CUIDialog::s_nOpenDialogs;
        Click(*page, *c.command ? 1 : 0);
        if (c.refuse) --CUIDialog::s_nOpenDialogs;
        EXPECT_EQ(TakeCalls(), c.calls) << c.name;
        EXPECT_EQ(page->readOnly, c.leaves) << c.name;
        // The release list is shared by all items, so one left over from an earlier case would
        // make a page that stays look as if it had left.
        EXPECT_EQ(CUIItem::GetReleaseListCount() > 0, c.leaves) << c.name;
        if (c.leaves) {
            EXPECT_STREQ(GetGameMenuManager().GetPendingMenuName().c_str(), "main") << c.name;
        }
        Frame();
    }
    // A control outside the entry table changes nothing.
    const Ptr<CTestPage> page = MakePage(true, "Main");
    // The button belongs to no entry, so the page finds no target or command for it and has to
    // stay as it is.
    Ptr<CUIControlButton> loose(new CUIControlButton(String("Loose")));
    page->FinishAndShow();
    TakeCalls();
    page->OnItemActivated(Ptr<CUIItem>(loose.Get()));
    EXPECT_EQ(TakeCalls(), Calls{});
    EXPECT_FALSE(page->readOnly);
}

}  // namespace
