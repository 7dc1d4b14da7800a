// The new survival page: a survival map and the difficulty that starts it.
#pragma once

// A difficulty button starts the chosen map at once and closes the page (a map that cannot load keeps the page,
// with the reason over it); the map box only records the choice. Main thread only.

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/TConstKeyPair.h"
#include "menus/GameMenu.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlComboBox.h"

// "new_survival": the map box, one button per difficulty 0 to 3, and Back.
class CGameMenuNewSurvival : public CGameMenu {
public:
    static constexpr int32_t kDifficulties = 4;
    // (map id, shown name)
    using TMapList = TDynArray<TConstKeyPair<String, String>, TaggedAllocator<MEMTAG_DYNARRAY>>;

    explicit CGameMenuNewSurvival(int32_t pageArgument = 0);
    ~CGameMenuNewSurvival() override;
    const char* GetClassName() const override { return "CGameMenuNewSurvival"; }

    void OnItemActivated(const Ptr<CUIItem>& item) override;

    Ptr<CUIControlComboBox> GetMapBox() const { return m_mapBox; }
    Ptr<CUIControlButton> GetDifficultyButton(int32_t difficulty) const {
        return difficulty >= 0 && difficulty < kDifficulties ? m_buttons[difficulty] : Ptr<CUIControlButton>();
    }
    const TMapList& GetMaps() const { return m_maps; }

private:
    Ptr<CUIControlComboBox> m_mapBox;
    Ptr<CUIControlButton> m_buttons[kDifficulties];
    TMapList m_maps;
};
