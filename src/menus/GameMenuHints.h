// CGameMenuHints: the in-game page listing the level's gameplay hints, newest first.
#pragma once

// The hints are the localisation keys in the area template's "Hints", read once when the page is built; each
// is wrapped into lines of labels, with an empty line between hints. Main thread only.

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "core/String.h"
#include "menus/GameMenu.h"

class CGameMenuHints : public CGameMenu {
public:
    using THintKeys = TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>>;

    // The factory's argument is not used.
    explicit CGameMenuHints(int32_t pageArgument = 0);
    const char* GetClassName() const override { return "CGameMenuHints"; }

    // The keys of area."qm_Template"."Hints" in container order; a value that is no string gives "".
    static THintKeys CollectHints();
};
