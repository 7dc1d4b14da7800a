// The sound and file name fields: their row of display and buttons, choosing, clearing and the display text.
#include "ui/controls/UIControlNameFields.h"

#include <cstring>

#include "ui/UIWindow.h"
#include "ui/controls/UIDialogChooseSound.h"
#include "ui/controls/UIDialogFile.h"

namespace UIControlNameFieldsLocal {

constexpr int32_t kNameFieldDisplayChars = 24;

// Going through CUIControl gives one address per object, which OnItemChanged needs when it
// compares the sender with the buttons.
CUIItem* NameFieldItem(CUIControl* control) { return static_cast<CUIItem*>(control); }

}  // namespace UIControlNameFieldsLocal

CUIControlNameField::CUIControlNameField() : CUIControl(kUIValueText), CUIContainerGrid(0.0f, UIAlign(-1)) {
    using namespace UIControlNameFieldsLocal;
    display = Ptr<CUIControlLabel>(new CUIControlLabel(String()));
    chooseButton = Ptr<CUIControlButton>(new CUIControlButton(String("...")));
    clearButton = Ptr<CUIControlButton>(new CUIControlButton(String("Clear")));
    // If a part is missing, the field stays without cells and observers; the other methods test
    // the pointers before using them.
    if (!display || !chooseButton || !clearButton) {
        return;
    }
    // A long value is cut with "..." rather than widening the row.
    display->widthInChars = kNameFieldDisplayChars;
    display->SetMinWidthFourChars(true);
    SetSpacing(4.0f, 0.0f);
    SetItem1x1(0, 0, UIAlign(-1), Ptr<CUIItem>(NameFieldItem(display.Get())), String());
    SetItem1x1(0, 1, UIAlign(-1), Ptr<CUIItem>(NameFieldItem(chooseButton.Get())), String());
    SetItem1x1(0, 2, UIAlign(-1), Ptr<CUIItem>(NameFieldItem(clearButton.Get())), String());
    SetColumnStretch(1, false);
    SetColumnStretch(2, false);
    chooseButton->AddObserver(this);
    clearButton->AddObserver(this);
}

CUIControlNameField::~CUIControlNameField() = default;

// The grid is detached first, then the field leaves the buttons' observer lists while the pointers
// still hold them, and only then are the parts released. The null tests let it run again on an
// already emptied field.
void CUIControlNameField::ClearContent() {
    using namespace UIControlNameFieldsLocal;
    // Holds a reference to the field until the method ends, so detaching cannot destroy it halfway
    // through.
    const Ptr<CUIItem> self(NameFieldItem(this));
    CUIContainerGrid::Detach();
    for (CUIControl* button :
         {static_cast<CUIControl*>(chooseButton.Get()), static_cast<CUIControl*>(clearButton.Get())}) {
        if (button) {
            button->RemoveObserver(this);
        }
    }
    chooseButton.Release();
    clearButton.Release();
    display.Release();
}

void CUIControlNameField::OnItemChanged(const Ptr<CUIItem>& item) {
    using namespace UIControlNameFieldsLocal;
    if (chooseButton && item.Get() == NameFieldItem(chooseButton.Get())) {
        OpenChooser();
    } else if (clearButton && item.Get() == NameFieldItem(clearButton.Get())) {
        TakeAnswer(String());
    }
}

// The text is stored before the commit so that the commit carries the new value. The label is not
// touched here; Draw derives its text from the value.
void CUIControlNameField::TakeAnswer(const String& text) {
    StoreBoundString(text);
    CommitValue();
}

// Pulling the bound value first makes a change from outside show in this same draw. Only the label
// gets the shortened text; the value keeps the whole one. The label ignores an unchanged text, so
// drawing does not invalidate the layout each time.
void CUIControlNameField::Draw(float x, float y, float w, float h, const Rect16* clip) {
    PullBoundValue();
    if (display) {
        display->SetValueFromString(GetDisplayText(GetValueText()));
    }
    CUIContainerGrid::Draw(x, y, w, h, clip);
}

// --- The sound field ---

CUIControlSoundField::CUIControlSoundField(int32_t kind) : soundKind(kind) {}

void CUIControlSoundField::OpenChooser() { CUIDialogChooseSound::Create(soundKind, this, GetWindow()); }

void CUIControlSoundField::OnSoundChosen(int tag, String eventName) {
    (void)tag;
    TakeAnswer(eventName);
}

// --- The file field ---

CUIControlFileField::CUIControlFileField(const String& folder, const String& fileMask, bool restrict, bool fileNameOnly,
                                         bool relative, bool nameEdit)
    : startFolder(folder),
      mask(fileMask),
      restrictToStartFolder(restrict),
      showFileNameOnly(fileNameOnly),
      relativeToStartFolder(relative),
      showNameEdit(nameEdit) {}

void CUIControlFileField::OpenChooser() {
    // Passes the stored value, not the shortened text on the label.
    CUIDialogFile::Create(showNameEdit, restrictToStartFolder, relativeToStartFolder, this, GetWindow(), GetValueText(),
                          mask, startFolder);
}

void CUIControlFileField::OnFileChosen(int tag, String path) {
    (void)tag;
    TakeAnswer(path);
}

String CUIControlFileField::GetDisplayText(const String& text) {
    if (showFileNameOnly) {
        // Either separator may come last: in "sounds/ui\click.wav" they are at 6 and 9, so the cut
        // is 9 and "click.wav" remains. Without a separator both are negative and the text is
        // returned whole.
        const int32_t slash = text.FindLastChar(-1, '/');
        const int32_t backslash = text.FindLastChar(-1, '\\');
        const int32_t cut = slash > backslash ? slash : backslash;
        return cut < 0 ? text : text.SubString(-1, cut + 1);
    }
    // An empty folder must not get past this test, as the last character is read at Length() - 1
    // below.
    if (restrictToStartFolder && !startFolder.IsEmpty()) {
        // The start folder in the dialog's form; only a leading copy of it is taken off.
        String base = startFolder.GetReplaced(String("\\"), String("/"));
        // The closing slash makes the comparison end at a folder boundary: "data/snd/" does not
        // match "data/snd2/a.wav", but turns "data\snd\a.wav" into "a.wav". The comparison is
        // case-sensitive.
        if (base.c_str()[base.Length() - 1] != '/') {
            base = String::Format("%s/", base.c_str());
        }
        const String path = text.GetReplaced(String("\\"), String("/"));
        if (std::strncmp(path.c_str(), base.c_str(), size_t(base.Length())) == 0) {
            return path.SubString(-1, base.Length());
        }
    }
    // A path outside the start folder keeps its own separators; only the copy was converted.
    return text;
}
