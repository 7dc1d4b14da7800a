// CUIControlVector: a row of number fields for a small float vector, with copy and paste buttons, and the
// clipboard content that carries a vector between vector controls.
#pragma once

// The control edits two to four floats through its X, Y, Z (and W) fields, bound to a vector of its own or
// to outside storage behind its pointers. Copy puts the four floats behind the four-component pointer on
// the toolkit's clipboard; Paste is usable only while the clipboard holds a vector. The control registers
// as a clipboard observer when it is built (from the next event dispatch on) and leaves the list when it is
// destroyed. Owners hear of every edit with the vector control itself. Main thread only.

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "ui/UIClipboard.h"
#include "ui/UIContainerOrder.h"
#include "ui/controls/UIControl.h"

class CUIControlButton;
class CUIControlLineEdit;

class CUIClipboardDataVector : public CUIClipboardData {
public:
    explicit CUIClipboardDataVector(const float* values);
    String GetTypeName() override;

    float vector[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

class CUIControlVector : public CUIControl,
                         public CUIItemObserver,
                         public CUIClipboardObserver,
                         public CUIContainerOrder {
public:
    CUIControlVector();
    ~CUIControlVector() override;
    const char* GetClassName() const override { return "CUIControlVector"; }
    String GetTypeName() override;

    // Every field back on its own storage, then bound to the vector behind the set pointer.
    void RebindComponents();
    // The current vector; missing components read 0.
    Vec4 GetValue() const;

    void OnTooltipChanged() override;
    void OnItemChanged(const Ptr<CUIItem>& item) override;
    void OnClipboardChanged(const Ptr<CUIClipboardData>& content) override;

    // The container does the layout and the input.
    void OnReadOnlyChanged() override;
    bool IsControl() override { return true; }
    IQ_UI_CONTROL_INPUT_FROM(CUIContainerOrder)

    TDynArray<Ptr<CUIControlLineEdit>, TaggedAllocator<MEMTAG_DYNARRAY>> components;
    int32_t componentCount = 3;
    float ownVector[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float* vector4 = nullptr;
    float* vector3 = nullptr;
    float* vector2 = nullptr;
    Ptr<CUIControlButton> copyButton;
    Ptr<CUIControlButton> pasteButton;
};
