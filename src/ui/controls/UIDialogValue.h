// CUIDialogValue: the modal dialog that asks for one value, a text or a number from 0 to 1.
#pragma once

// The edit sits under its prompt above a row of Cancel and Ok. Every change the edit reports goes to the
// observer at once (OnValueChanged) as a live preview; Ok reports OnValueAccepted, Cancel puts the opening
// value back (telling the observer with OnValueChanged when it had changed) before OnDialogCancelled. Enter
// and Escape act as Ok and Cancel while those buttons are usable, ahead of the focused edit.
//
// The dialog answers once: after the Ok or Cancel that closes it, further clicks, keys and edit changes are
// ignored. An observer may set m_bKeepOpen inside OnValueAccepted to refuse the value; the flag is cleared
// and the dialog waits for one more Ok. The dialog registers with the forms manager when built, so its
// creator may drop the pointer after setting m_nTag. Main thread only.

#include "core/Ptr.h"
#include "core/String.h"
#include "ui/UIContainerOrder.h"
#include "ui/UIWindow.h"
#include "ui/UIWindowSkin.h"
#include "ui/controls/UIControl.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIDialog.h"

class CUIControlLineEdit;

class CUIDialogValue : public CUIWindow, public CUIItemObserver, public CUIDialog {
public:
    // Text variant: a line edit holding the initial text, selected whole. Empty when memory runs out.
    static Ptr<CUIDialogValue> Create(CUIDialogObserver* observer, const Ptr<CUIWindow>& owner, const String& title,
                                      const String& prompt, const String& initialText, const Ptr<CUIWindowSkin>& skin);
    // Number variant: a line edit with slider over 0..1 holding the initial value.
    static Ptr<CUIDialogValue> CreateNumber(float initialValue, CUIDialogObserver* observer,
                                            const Ptr<CUIWindow>& owner, const String& title, const String& prompt,
                                            const Ptr<CUIWindowSkin>& skin);

    ~CUIDialogValue() override;
    const char* GetClassName() const override { return "CUIDialogValue"; }
    // Closes the window, activates the owner again and releases everything it holds.
    void ClearContent() override;

    // New captions for Ok and Cancel, stored without notification.
    void SetTexts(const String& okCaption, const String& cancelCaption);
    // Appends an item under the edit, with the name as its caption.
    void AddExtraItem(const Ptr<CUIItem>& item, const String& name);

    // --- The name dialog's settings (the profile pages ask for a profile name through this dialog).
    // A new reference to the value control.
    Ptr<CUIControl> GetEditControl() const { return m_pEdit; }
    // The value control as a line edit; empty for the number variant.
    Ptr<CUIControlLineEdit> GetLineEdit() const;
    // The edit accepts only the lower-case copy of chars.
    void SetAllowedChars(const String& chars);
    // At most 16 characters: the current text is cut to its first 16.
    void LimitNameLength();
    // Ok is usable only while the text is not empty, from now on.
    void UpdateOkButton();
    // Cancel can no longer be chosen (nor Escape used): the dialog must be confirmed.
    void DisableCancelButton();

    // Draws the window, then makes Ok read-only exactly while an empty text is not allowed and the text is
    // empty.
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;
    bool OnKeyDown(int key, bool pressed) override;
    bool IsKeyAccepted(int key) override;
    void OnItemChanged(const Ptr<CUIItem>& item) override;

    Ptr<CUIWindow> m_pOwner;
    Ptr<CUIControl> m_pEdit;
    Ptr<CUIControlButton> m_pOk;
    Ptr<CUIControlButton> m_pCancel;
    String m_sPrompt;
    bool m_bAllowEmpty = true;
    bool m_bKeepOpen = false;
    Ptr<CUIContainerOrder> m_pItems;
    bool m_bNumeric = false;
    String m_sInitialText;
    float m_fInitialValue = 0.0f;

private:
    CUIDialogValue(CUIDialogObserver* observer, const Ptr<CUIWindow>& owner, const String& title, const String& prompt);
    void Build(const Ptr<CUIWindowSkin>& skin);
    void Accept();
    void Cancel();
    // Set once the answer that closes the dialog is given.
    bool m_answered = false;
};
