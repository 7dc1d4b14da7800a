// CGameMenuPDA: the mission PDA page, the level's entries browsed one at a time.
#pragma once

// Each entry is an Animatix scene, shown in the page's square with its own sound, and its identity towards
// the scripts. The entries are read once from the area template's "MissionPDA"; the page opens at the newest.
// The first time an entry is shown on this page it is reported read to the area. Closing the page stops the
// entry's scene and sound. Main thread only.

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "menus/GameMenu.h"
#include "ui/UIContainerGrid.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlLabel.h"

class CGameMenuPDA : public CGameMenu {
public:
    struct PdaEntry {
        // The scene's name, also the entry's name towards the scripts.
        String animatixId;
        // Base name of the entry's sound event; empty for none.
        String soundId;
        bool read = false;
    };
    using TEntries = TDynArray<PdaEntry, TaggedAllocator<MEMTAG_DYNARRAY>>;

    // The factory's argument is not used.
    explicit CGameMenuPDA(int32_t pageArgument = 0);
    ~CGameMenuPDA() override;
    const char* GetClassName() const override { return "CGameMenuPDA"; }
    // Closes the window, then stops the entry's sound and scene.
    void ClearContent() override;

    // Shows the entry `current` (restarting its scene and sound), or the empty state.
    void ShowEntry();
    // The navigation and close buttons.
    void OnItemActivated(const Ptr<CUIItem>& item) override;

    Ptr<CUIControlButton> closeButton;
    Ptr<CUIControlButton> firstButton, prevButton, nextButton, lastButton;
    Ptr<CUIControlLabel> pageLabel;
    Ptr<CUIContainerGrid> entryArea;
    int32_t current = -1;
    // The sound system's id of the entry's sound; 0 for none.
    uint32_t entrySound = 0;
    int32_t entryAnimatix = -1;
    TEntries entries;

private:
    void StopEntry();
};
