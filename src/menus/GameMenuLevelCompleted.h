// CGameMenuLevelCompleted: the level statistics page (benchmark results, in-game statistics, end of a level,
// death in survival).
#pragma once

// The form picks the page: -1 benchmark results, -2 the in-game statistics (no buttons, rows shown at once),
// any other value the end of a level, the id of the script object told when the player continues. Rows are
// built with their final texts and invisible; once HUD messages leave room the page shows and the rows count
// up one after another on the engine clock; the buttons come alive 2 s after the start. Main thread only.

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "menus/GameMenu.h"
#include "ui/UIContainerGrid.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlComboBox.h"
#include "ui/controls/UIControlLabel.h"

// The form the statistics page takes next, kept across a visit to the video options page; 0 none.
extern int32_t g_restore_statistics_form;

class CGameMenuLevelCompleted : public CGameMenu {
public:
    // The text forms of a row's value.
    enum EFormat : int32_t { Time = 0, Percent = 1, Count = 2, Integer = 3, Decimal = 4, Ratio = 5 };

    struct CStatRow {
        Ptr<CUIControl> icon;
        Ptr<CUIControl> value;
        int32_t format = 0;
        float finalValue = 0.0f;
        float maximum = 0.0f;
        String shownText;
        String fontName;
        float widestWidth = 0.0f;
    };
    using TRows = TDynArray<CStatRow, TaggedAllocator<MEMTAG_DYNARRAY>>;

    explicit CGameMenuLevelCompleted(int32_t pageForm);
    ~CGameMenuLevelCompleted() override;
    const char* GetClassName() const override { return "CGameMenuLevelCompleted"; }
    int32_t GetArgument() const { return form; }

    // The text of a value in a format; `current` for a format outside 0 to 5.
    static String FormatValue(int32_t format, float value, float maximum, const String& current);

    void AddStatRow(int32_t row, int32_t format, float value, float maximum, bool large, bool centred,
                    const Ptr<CUIContainerGrid>& grid, const String& caption, const String& iconName);
    void UpdateStatRow(CStatRow& row, float progress, bool show);

    bool OnEvent(const String& event, uintptr_t parameter, uint32_t framesSincePosted,
                 float secondsSincePosted) override;
    void OnItemActivated(const Ptr<CUIItem>& item) override;
    // Draws the page; rows that outgrow the frame grow it for the next frame.
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;

    Ptr<CUIControlButton> continueButton, restartButton, returnButton, videoButton;
    Ptr<CUIControlComboBox> difficultyCombo;
    int32_t form = 0;
    Ptr<CUIContainerGrid> statsGrid, gridA, gridB, gridC, gridD;
    Ptr<CUIContainerOrder> buttonColumn;
    float iconWidth = 0.0f;
    float iconHeight = 0.0f;
    TRows rows;
    float rowStartTime = 0.0f;
    int32_t currentRow = -1;
};
