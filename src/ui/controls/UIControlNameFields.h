// CUIControlSoundField and CUIControlFileField: a text value chosen through the sound chooser or the file
// dialog, shown in one row with a choose button "..." and a "Clear" button.
#pragma once

// Both are text controls (a bound String holds the value) and grids holding a display label and the two
// buttons. "..." opens the chooser with the field as its observer and the field's window as owner; the
// field keeps no reference to the dialog. An answer, and Clear, store the text and commit it (Clear also
// when the value was already empty); a cancelled dialog leaves the value alone. The file field shows its
// path whole, as the file name alone, or below the start folder. Main thread only.

#include <cstdint>

#include "core/Ptr.h"
#include "core/String.h"
#include "ui/UIContainerGrid.h"
#include "ui/controls/UIControl.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlLabel.h"
#include "ui/controls/UIDialog.h"

// What the two fields share: the row of display and buttons, Clear, storing answers, the container's input.
class CUIControlNameField : public CUIControl,
                            public CUIItemObserver,
                            public CUIDialogObserver,
                            public CUIContainerGrid {
public:
    CUIControlNameField();
    ~CUIControlNameField() override;
    const char* GetClassName() const override { return "CUIControlNameField"; }
    String GetTypeName() override { return String(); }
    // The grid's content, the item's links and the three parts.
    void ClearContent() override;

    // The choose button opens the chooser, the clear button empties the value.
    void OnItemChanged(const Ptr<CUIItem>& item) override;
    // The text the display shows for the value.
    virtual String GetDisplayText(const String& text) { return text; }

    void Draw(float x, float y, float width, float height, const Rect16* clip) override;
    bool IsControl() override { return true; }
    IQ_UI_CONTROL_INPUT_FROM(CUIContainerGrid)

    Ptr<CUIControlButton> chooseButton;
    Ptr<CUIControlLabel> display;
    Ptr<CUIControlButton> clearButton;

protected:
    virtual void OpenChooser() = 0;
    // Stores the text in the value and commits it.
    void TakeAnswer(const String& text);
};

class CUIControlSoundField : public CUIControlNameField {
public:
    // kind 0 sound events, 1 reverb presets.
    explicit CUIControlSoundField(int32_t kind);
    const char* GetClassName() const override { return "CUIControlSoundField"; }
    void OnSoundChosen(int tag, String eventName) override;

    int32_t soundKind;

protected:
    void OpenChooser() override;
};

class CUIControlFileField : public CUIControlNameField {
public:
    CUIControlFileField(const String& folder, const String& fileMask, bool restrict, bool fileNameOnly, bool relative,
                        bool nameEdit);
    const char* GetClassName() const override { return "CUIControlFileField"; }
    void OnFileChosen(int tag, String path) override;
    // The file name alone (after the last "/" or "\\"), else under the restriction the text below the start
    // folder, else the text.
    String GetDisplayText(const String& text) override;

    String startFolder;
    String mask;
    bool restrictToStartFolder;
    bool showFileNameOnly;
    bool relativeToStartFolder;
    bool showNameEdit;

protected:
    void OpenChooser() override;
};
