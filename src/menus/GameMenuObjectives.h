// CGameMenuObjectives: the in-game page listing the level's mission objectives and their sub-objectives.
#pragma once

// Each objective is a block: a read-only check box ticked when it is completed, its title coloured by status
// (struck through when failed) and, while it is still open, its description. Sub-objectives follow their
// parent, indented and wrapped narrower. Everything is read from the area template's "MissionObjectives"
// when the page is built, ordered by "OrderId". Main thread only.

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "menus/GameMenu.h"
#include "script/host/ScriptObject.h"
#include "ui/UIContainerOrder.h"
#include "ui/controls/UIControlButton.h"

class CGameMenuObjectives : public CGameMenu {
public:
    enum EStatus : int32_t { Available = 0, Completed = 1, Failed = 2, Other = 3 };

    struct CObjective {
        ScriptObject objective;
        // The element's key when it is a string, else empty.
        String key;
    };
    using TObjectives = TDynArray<CObjective, TaggedAllocator<MEMTAG_DYNARRAY>>;

    // The factory's argument is not used.
    explicit CGameMenuObjectives(int32_t pageArgument = 0);
    ~CGameMenuObjectives() override;
    const char* GetClassName() const override { return "CGameMenuObjectives"; }

    // area."qm_Template"."MissionObjectives", sorted by OrderId.
    static TObjectives CollectObjectives();
    // objective."SubObjectives", sorted the same way.
    static TObjectives CollectSubObjectives(const ScriptObject& objective);
    // The "Status" text by exact comparison.
    static int32_t GetStatus(const ScriptObject& objective);
    // One block (after a separator unless it is the first) and, below it, its sub-objectives.
    void AddObjective(const ScriptObject& objective, int32_t depth, int32_t& shownCount,
                      const Ptr<CUIContainerOrder>& list);

    // Back pops the menu and leaves.
    void OnItemActivated(const Ptr<CUIItem>& item) override;

    Ptr<CUIControlButton> backButton;
};
