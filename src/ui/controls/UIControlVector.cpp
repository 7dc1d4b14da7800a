// The vector control: its fields and buttons, the binding of the fields, copy, paste and the clipboard.
#include "ui/controls/UIControlVector.h"

#include "ui/UIFormsManager.h"
#include "ui/UIStrings.h"
#include "ui/UIWindowSkin.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlLineEdit.h"

namespace UIControlVectorLocal {

// Edits a small float vector through bound line edits and exchanges it with other vector controls
// through the clipboard. The fields are bound to the addresses of single floats, so
// RebindComponents has to run after one of the vector pointers changes. Reports from the fields
// and the two buttons all arrive in OnItemChanged, which tells them apart by pointer. Clipboard
// reports decide whether the paste button is usable.
const char* const kVectorCaptions[4] = {"X", "Y", "Z", "W"};

bool IsVectorContent(const Ptr<CUIClipboardData>& content) {
    // An empty clipboard counts as no vector, and the null test must come before the call through
    // the pointer.
    return content && content->GetTypeName() == String("Vector");
}

}  // namespace UIControlVectorLocal

CUIClipboardDataVector::CUIClipboardDataVector(const float* values) {
    // The floats are copied, so later edits do not alter the clipboard content. A non-null pointer
    // must lead to four readable floats; null leaves the zeros of the member initialiser.
    if (values) {
        for (int i = 0; i < 4; ++i) {
            vector[i] = values[i];
        }
    }
}

String CUIClipboardDataVector::GetTypeName() { return String("Vector"); }

CUIControlVector::CUIControlVector() : CUIControl(kUIValueNone), CUIContainerOrder(false, 0.0f, UIAlign(-1)) {
    using namespace UIControlVectorLocal;
    vector4 = ownVector;
    CUIContainerOrder::SetSpacing(CUIWindowSkin::GetPadding(GetSkin()));
    // componentCount still has its initial value of 3 here, so X, Y and Z fields are built and the
    // fourth caption is not used.
    components.Resize(uint32_t(componentCount));
    for (int32_t i = 0; i < componentCount; ++i) {
        Ptr<CUIControlLineEdit> field(new CUIControlLineEdit(kUIValueFloat, 6, -1));
        if (field) {
            field->AddObserver(this);
        }
        components[uint32_t(i)] = field;
    }
    for (int32_t i = 0; i < componentCount && i < 4; ++i) {
        if (componentCount >= 2 && components[uint32_t(i)]) {
            AddItem(UIAlign(-1), true, Ptr<CUIItem>(static_cast<CUIItem*>(components[uint32_t(i)].Get())),
                    String(kVectorCaptions[i]));
        }
    }
    auto makeButton = [this](const char* image, const char* readOnlyImage, const char* tip, bool startReadOnly) {
        Ptr<CUIControlButton> button(new CUIControlButton(String()));
        if (!button) {
            return button;
        }
        button->SetImages(String(image), String(readOnlyImage), String());
        button->AddObserver(this);
        button->SetTooltip(String(tip));
        if (startReadOnly) {
            button->SetReadOnly(true);
        }
        AddUnnamedItem(UIAlign(-1), false, Ptr<CUIItem>(static_cast<CUIItem*>(button.Get())));
        return button;
    };
    copyButton = makeButton("icon_copy", "icon_copy_ro", "Copy", false);
    // Paste starts read-only and becomes usable when OnClipboardChanged reports a vector.
    pasteButton = makeButton("icon_paste", "icon_paste_ro", "Paste", true);
    RebindComponents();
}

CUIControlVector::~CUIControlVector() = default;

String CUIControlVector::GetTypeName() { return g_strControlVector; }

void CUIControlVector::RebindComponents() {
    const uint32_t n = components.Count();
    for (uint32_t i = 0; i < n; ++i) {
        if (components[i]) {
            // Old bindings are dropped first, so the zero written below to surplus fields lands in
            // the field's own storage and not in a vector bound earlier.
            components[i]->ClearBinding(true);
        }
    }
    // The shortest set pointer wins, and bound below follows the same order, so source is not
    // indexed past its length. With three fields and vector2 set, X and Y are bound and the third
    // field is set to 0.
    float* source = vector2 ? vector2 : vector3 ? vector3 : vector4;
    const uint32_t bound = vector2 ? 2u : vector3 ? 3u : vector4 ? 4u : 0u;
    for (uint32_t i = 0; i < n; ++i) {
        if (!components[i]) {
            continue;
        }
        if (i < bound) {
            components[i]->BindValue(&source[i]);
        } else if (source) {
            components[i]->SetValueFromInt(0);
        }
    }
}

Vec4 CUIControlVector::GetValue() const {
    // Shorter vectors are padded with zeros: {1, 2} behind vector2 alone reads as {1, 2, 0, 0}.
    // With no pointer set the control's own floats are returned.
    if (vector4) {
        return {vector4[0], vector4[1], vector4[2], vector4[3]};
    }
    if (vector3) {
        return {vector3[0], vector3[1], vector3[2], 0.0f};
    }
    if (vector2) {
        return {vector2[0], vector2[1], 0.0f, 0.0f};
    }
    return {ownVector[0], ownVector[1], ownVector[2], ownVector[3]};
}

void CUIControlVector::OnTooltipChanged() {
    for (uint32_t i = 0; i < components.Count(); ++i) {
        if (components[i]) {
            components[i]->SetTooltip(tooltip);
        }
    }
}

void CUIControlVector::OnItemChanged(const Ptr<CUIItem>& item) {
    using namespace UIControlVectorLocal;
    CUIItem* const changed = item.Get();
    if (copyButton && changed == static_cast<CUIItem*>(copyButton.Get())) {
        const float* source = vector4 ? vector4 : ownVector;
        GetUIFormsManager().SetClipboardData(Ptr<CUIClipboardData>(new CUIClipboardDataVector(source)));
        // Copying leaves the vector unchanged, so it returns before the change report at the end.
        return;
    }
    if (pasteButton && changed == static_cast<CUIItem*>(pasteButton.Get())) {
        const Ptr<CUIClipboardData> content = GetUIFormsManager().GetClipboardData();
        // The type name is just a string, so the cast checks the class as well; data stays null if
        // either test fails.
        const auto* data = IsVectorContent(content) ? dynamic_cast<CUIClipboardDataVector*>(content.Get()) : nullptr;
        if (data && vector4) {
            for (int i = 0; i < 4; ++i) {
                vector4[i] = data->vector[i];
            }
        } else {
            pasteButton->SetReadOnly(true);
        }
    }
    // Field edits need no copying before this report, because the fields are bound straight to the
    // vector's floats.
    NotifyChanged();
}

void CUIControlVector::OnClipboardChanged(const Ptr<CUIClipboardData>& content) {
    using namespace UIControlVectorLocal;
    if (pasteButton) {
        pasteButton->SetReadOnly(!IsVectorContent(content));
    }
}

void CUIControlVector::OnReadOnlyChanged() {
    CUIControl::OnReadOnlyChanged();
    // Walking the container's children instead of components also reaches the copy and paste
    // buttons.
    for (TTreeIterator<TUIItemSet> it(children); !it.IsEnd(); it.Advance()) {
        const Ptr<CUIItem> child = *it;
        if (child) {
            child->SetReadOnly(readOnly);
        }
    }
}
