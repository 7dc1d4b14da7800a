// The objectives page: the objectives read from the area, sorted, each a block of check box and lines.
#include "menus/GameMenuObjectives.h"

#include "console/CVarTable.h"
#include "core/HeapSort.h"
#include "menus/GameMenuManager.h"
#include "menus/MenuTextWrap.h"
#include "render/scene/Draw2D.h"
#include "script/host/ScriptCall.h"
#include "script/vm/SCApi.h"
#include "ui/UIContainerGrid.h"
#include "ui/UIStrings.h"
#include "ui/UIWindowSkin.h"
#include "ui/controls/UIControlCheckBox.h"
#include "ui/controls/UIControlLabel.h"

namespace GameMenuObjectivesLocal {

// Titles wrap at this part of the display height, less kWrapStep per depth; each depth indents three blanks.
constexpr float kWrapWidth = 0.7f;
constexpr float kWrapStep = 0.05f;
const char* const kIndent = "   ";

Ptr<CUIItem> AsItem(CUIItem* item) { return Ptr<CUIItem>(item); }

// The elements of the container as (value, key) pairs, by ascending OrderId.
CGameMenuObjectives::TObjectives Collect(const ScriptObject& container) {
    // The elements are gathered in iteration order first, because a script container gives no
    // promise of OrderId order. Sorting happens afterwards on a small side array.
    CGameMenuObjectives::TObjectives list;
    // A null container yields an empty list, so a failed Member lookup can be passed straight in.
    if (container.IsNull()) {
        return list;
    }
    ScriptIteration it;
    ScriptObject::BeginIteration(container, it);
    while (ScriptObject::Next(it)) {
        CGameMenuObjectives::CObjective entry;
        entry.objective = it.value;
        // A key that is not a string leaves the pointer null and becomes an empty String. The
        // element is still listed, since the page needs its value and not its key.
        const char* key = it.key.m_Type == SCTYPE_STRING ? sc_objtostring(it.key) : nullptr;
        entry.key = String(key ? key : "");
        list.Add(entry);
    }
    ScriptObject::EndIteration(it);
    // Each id is read once; the pairs are then taken in the sorted order of their ids.
    struct CKeyed {
        int32_t orderId;
        uint32_t index;
    };
    TDynArray<CKeyed, TaggedAllocator<MEMTAG_DYNARRAY>> keyed;
    for (uint32_t i = 0; i < list.Count(); ++i) {
        // The index is a position in list, so list must stay unchanged until the sorted copy has
        // been made.
        keyed.Add(CKeyed{GetScriptOrderId(list[i].objective), i});
    }
    // Nothing needs sorting below two entries. The return also keeps &keyed[0] below from being
    // taken on an empty array.
    if (keyed.Count() < 2) {
        return list;
    }
    // The ids are compared and not subtracted, because a difference of two far-apart int32 values
    // could overflow. Equal ids give 0, so nothing here decides which of them comes first.
    HeapSortAscending(&keyed[0], &keyed[0] + keyed.Count(), [](const CKeyed& a, const CKeyed& b) {
        return a.orderId < b.orderId ? -1 : a.orderId > b.orderId ? 1 : 0;
    });
    CGameMenuObjectives::TObjectives sorted;
    for (uint32_t i = 0; i < keyed.Count(); ++i) {
        // With ids 30, 10, 20 the sorted pairs are (10, 1), (20, 2), (30, 0), so this copies
        // list[1], list[2] and then list[0].
        sorted.Add(list[keyed[i].index]);
    }
    return sorted;
}

// Hands a null object back unchanged, so lookups can be nested without a check between them: a
// null area passes through both levels and Collect turns it into an empty list.
ScriptObject Member(const ScriptObject& object, const char* name) {
    return object.IsNull() ? object : object.GetValueByName(name);
}

// Reads a text slot as a localisation key. A slot that is absent or not a string is treated as an
// empty key, and the caller decides whether the resulting text is worth a row.
String LocalizeSlot(const ScriptObject& objective, const char* name) {
    const ScriptObject value = objective.GetValueByName(name);
    const char* key = value.m_Type == SCTYPE_STRING ? sc_objtostring(value) : nullptr;
    return Localize(String(key ? key : ""));
}

Ptr<CUIControlLabel> LineLabel(const String& text, uint32_t colour) {
    Ptr<CUIControlLabel> label(new CUIControlLabel(Vec2{99999.0f, 99999.0f}, 0xFFFFFFFFu, text, String()));
    label->customTextColour = true;
    label->textColour = colour;
    return label;
}

}  // namespace GameMenuObjectivesLocal

// Walks from the world area to its template and on to the objectives. If the area is null the
// result is empty, and the page then shows its "no objectives" label.
CGameMenuObjectives::TObjectives CGameMenuObjectives::CollectObjectives() {
    using namespace GameMenuObjectivesLocal;
    const ScriptObject area = CGameMenuManager::GetWorldArea();
    return Collect(Member(Member(area, "qm_Template"), "MissionObjectives"));
}

CGameMenuObjectives::TObjectives CGameMenuObjectives::CollectSubObjectives(const ScriptObject& objective) {
    using namespace GameMenuObjectivesLocal;
    return Collect(Member(objective, "SubObjectives"));
}

// A missing or non-string "Status" becomes an empty text and ends as Other. AddObjective gives
// Other the colours of an open objective, but neither a tick nor a description.
int32_t CGameMenuObjectives::GetStatus(const ScriptObject& objective) {
    const ScriptObject value = objective.GetValueByName("Status");
    const char* text = value.m_Type == SCTYPE_STRING ? sc_objtostring(value) : nullptr;
    const String status(text ? text : "");
    if (status == String("Available")) {
        return Available;
    }
    if (status == String("Completed")) {
        return Completed;
    }
    return status == String("Failed") ? Failed : Other;
}

CGameMenuObjectives::CGameMenuObjectives(int32_t) : CGameMenu(false, Localize(String("UI_menu_objectives"))) {
    using namespace GameMenuObjectivesLocal;
    // The page holds a reference to itself while it is being built, so a temporary Ptr to it that
    // is dropped meanwhile cannot bring the count to zero and delete it. The plain decrement at
    // the end gives the reference back without deleting.
    ++refCount;
    const String suffix = GetGameMenuManager().GetMenuAnimatixSuffix();
    SetAnimatixName(String::Format("hud\\menu_window_3x2_big%s", suffix.c_str()));
    const float padding = CUIWindowSkin::GetPadding(skin);

    Ptr<CUIContainerOrder> list(new CUIContainerOrder(UIAlign(-1)));
    list->SetSpacing(padding);
    list->DisableHorizontalScroll();
    const TObjectives objectives = CollectObjectives();
    if (objectives.Count() == 0) {
        list->AddUnnamedItem(UIAlign(-1), true,
                             AsItem(CUIControlLabel::CUIControlLabelFixed(GetSkinValue(g_strSkinPrimaryRO), 1,
                                                                          Localize(String("UI_label_no_objectives")))
                                        .Get()));
    } else {
        // One counter serves the whole page: it is passed by reference through the recursion, so
        // just the very first block goes without a separator, not the first one of each parent.
        int32_t shown = 0;
        for (const CObjective& objective : objectives) {
            AddObjective(objective.objective, 0, shown, list);
        }
    }
    AddControlEntry(UIAlign(-1), true, AsItem(list.Get()), String());

    Ptr<CUIContainerOrder> bottom(new CUIContainerOrder(false, 0.0f, 4));
    bottom->SetSpacing(padding);
    backButton = Ptr<CUIControlButton>(new CUIControlButton(Localize(String("UI_label_back"))));
    backButton->AddObserver(this);
    backButton->SetMinWidthChars(7);
    bottom->AddUnnamedItem(UIAlign(-1), true, AsItem(backButton.Get()));
    AddControlEntry(UIAlign(-1), false, AsItem(bottom.Get()), String());
    SetWayOut(AsItem(backButton.Get()));
    FinishAndShow();
    --refCount;
}

CGameMenuObjectives::~CGameMenuObjectives() {
    // The button may outlive the page if something else holds a Ptr to it, so the raw observer
    // pointer registered in the constructor has to be taken out.
    if (backButton) {
        backButton->RemoveObserver(this);
    }
}

// Adds the parent first and then its sub-objectives to the same flat list. Objective A with subs
// A1 and A2, followed by B, gives the blocks A, A1, A2, B at depths 0, 1, 1, 0 with three
// separators. The recursion ends where CollectSubObjectives returns an empty list.
void CGameMenuObjectives::AddObjective(const ScriptObject& objective, int32_t depth, int32_t& shownCount,
                                       const Ptr<CUIContainerOrder>& list) {
    using namespace GameMenuObjectivesLocal;
    if (shownCount >= 1) {
        Ptr<CUIControlLabel> separator(new CUIControlLabel(String()));
        separator->SetCollapseWhenEmpty(true);
        list->AddUnnamedItem(UIAlign(-1), true, AsItem(separator.Get()));
    }
    const float padding = CUIWindowSkin::GetPadding(skin);
    Ptr<CUIContainerGrid> block(new CUIContainerGrid(-1.0f, UIAlign(-1)));
    block->SetSpacing(padding, padding);
    block->DisableHorizontalScroll();

    const int32_t status = GetStatus(objective);
    const CVar& titleColour = status == Completed ? g_color_objective_completed_title
                              : status == Failed  ? g_color_objective_failed_title
                                                  : g_color_objective_title;
    const CVar& descriptionColour = status == Completed ? g_color_objective_completed_description
                                    : status == Failed  ? g_color_objective_failed_description
                                                        : g_color_objective_description;
    Ptr<CUIControlCheckBox> box(new CUIControlCheckBox(status == Completed));
    box->SetReadOnly(true);
    box->customColour = true;
    box->colour = uint32_t(titleColour.GetInt());
    block->SetItem(AsItem(box.Get()), 0, 0, 1, 1, UIAlign(-1), String());

    const String font = skin ? skin->fontName : String();
    // On a display 1080 high, depth 0 wraps at 756, depth 1 at 702 and depth 2 at 648.
    const float width = (kWrapWidth - kWrapStep * float(depth)) * float(GetDraw2D().GetScreenHeight());
    // The row runs on from title to description, both in column 1 beside the check box. Without a
    // title the description starts at row 0, level with the box.
    int32_t row = 0;
    const String title = LocalizeSlot(objective, "Title");
    if (!title.IsEmpty()) {
        String indent;
        for (int32_t i = 0; i < depth; ++i) {
            indent = String::Format("%s%s", indent.c_str(), kIndent);
        }
        TUITextLines lines;
        WrapMenuText(String::Format("%s%s", indent.c_str(), title.c_str()), font, width, lines);
        // Wrapping trims the lines; the first one keeps its indentation (it was measured with it). Where only
        // the indentation fitted, that empty line is dropped and the next one is not indented (it would not fit).
        const uint32_t first = lines.Count() > 1 && lines[0].IsEmpty() ? 1 : 0;
        // The blanks go back on the first line alone; further lines of a wrapped title start at
        // the column's left edge.
        if (first == 0 && lines.Count() > 0 && !indent.IsEmpty()) {
            lines[first] = String::Format("%s%s", indent.c_str(), lines[first].c_str());
        }
        for (uint32_t i = first; i < lines.Count(); ++i) {
            Ptr<CUIControlLabel> label = LineLabel(lines[i], uint32_t(titleColour.GetInt()));
            label->SetStrikeThrough(status == Failed);
            block->SetItem(AsItem(label.Get()), row++, 1, 1, 1, UIAlign(-1), String());
        }
    }
    if (status == Available) {
        const String description = LocalizeSlot(objective, "Description");
        TUITextLines lines;
        WrapMenuText(description, font, width, lines);
        for (const String& line : lines) {
            block->SetItem(AsItem(LineLabel(line, uint32_t(descriptionColour.GetInt())).Get()), row++, 1, 1, 1,
                           UIAlign(-1), String());
        }
    }
    list->AddUnnamedItem(UIAlign(-1), true, AsItem(block.Get()));
    // Counted before the recursion, so that the first sub-objective already gets a separator from
    // its parent.
    ++shownCount;
    // Sub-objectives are listed whatever the parent's status is, also under a completed or failed
    // one.
    for (const CObjective& sub : CollectSubObjectives(objective)) {
        AddObjective(sub.objective, depth + 1, shownCount, list);
    }
}

void CGameMenuObjectives::OnItemActivated(const Ptr<CUIItem>& item) {
    // Closing may drop the last outside reference to the page, so this one keeps it alive until
    // the handler returns.
    const Ptr<CUIWindow> self(this);
    CGameMenu::OnItemActivated(item);
    if (backButton && item.Get() == static_cast<CUIItem*>(backButton.Get())) {
        ClosePage(*this);
    }
}
