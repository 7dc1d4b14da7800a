// The value dialog: its column of edit and button row, the live changes, Ok with its keep-open refusal,
// Cancel with the restore of the opening value, and Enter and Escape.
#include "ui/controls/UIDialogValue.h"

#include <cmath>

#include "ui/UIFormsManager.h"
#include "ui/UIStrings.h"
#include "ui/controls/UIControlLineEdit.h"
#include "ui/controls/UIControlLineEditWithSlider.h"

namespace UIDialogValueLocal {

// Edits one text or number and reports changes while the user works. Create or CreateNumber stores
// the opening value and makes the edit, then Build places it above the buttons. OnItemChanged
// sends edit changes to the observer and button reports to Accept or Cancel, and the keys take the
// same route. m_answered stops further reports once the dialog is done, while m_bKeepOpen lets the
// observer refuse an Ok. Options such as the name limit are applied after creation.
constexpr int kValueDialogKeyEnter = 13;
constexpr int kValueDialogKeyEscape = 27;
constexpr UIAlign kValueDialogEditAlign = 0x801;

}  // namespace UIDialogValueLocal

CUIDialogValue::CUIDialogValue(CUIDialogObserver* observer, const Ptr<CUIWindow>& owner, const String& title,
                               const String& prompt)
    : CUIWindow(uint32_t(-1), uint32_t(-1), title), m_pOwner(owner), m_sPrompt(prompt) {
    SetObserver(observer);
}

CUIDialogValue::~CUIDialogValue() = default;

Ptr<CUIDialogValue> CUIDialogValue::Create(CUIDialogObserver* observer, const Ptr<CUIWindow>& owner,
                                           const String& title, const String& prompt, const String& initialText,
                                           const Ptr<CUIWindowSkin>& skin) {
    Ptr<CUIDialogValue> dialog(new CUIDialogValue(observer, owner, title, prompt));
    if (!dialog) {
        return dialog;
    }
    // Kept so that Cancel can compare with it and put it back.
    dialog->m_sInitialText = initialText;
    Ptr<CUIControlLineEdit> edit(new CUIControlLineEdit(kUIValueText, -1, -1));
    if (!initialText.IsEmpty()) {
        edit->SetValueFromString(initialText);
        // Selects the whole text, so that typing replaces it. The end comes from the edit's own
        // value, which need not have the length of the text passed in.
        edit->selStart = 0;
        edit->selEnd = edit->GetValueText().Length();
    }
    // The edit must be in place before Build, which asks its type, observes it and gives it the
    // focus.
    dialog->m_pEdit = Ptr<CUIControl>(edit.Get());
    dialog->Build(skin);
    return dialog;
}

Ptr<CUIDialogValue> CUIDialogValue::CreateNumber(float initialValue, CUIDialogObserver* observer,
                                                 const Ptr<CUIWindow>& owner, const String& title, const String& prompt,
                                                 const Ptr<CUIWindowSkin>& skin) {
    Ptr<CUIDialogValue> dialog(new CUIDialogValue(observer, owner, title, prompt));
    if (!dialog) {
        return dialog;
    }
    // Chooses the float comparison in Cancel; the text dialog leaves this false and compares
    // strings.
    dialog->m_bNumeric = true;
    dialog->m_fInitialValue = initialValue;
    dialog->m_pEdit =
        Ptr<CUIControl>(new CUIControlLineEditWithSlider(kUIValueFloat, initialValue, 0.0f, 1.0f, false, -1, -1));
    dialog->Build(skin);
    return dialog;
}

void CUIDialogValue::Build(const Ptr<CUIWindowSkin>& givenSkin) {
    using namespace UIDialogValueLocal;
    // A refusal lasts for one Ok only, so the flag starts cleared.
    m_bKeepOpen = false;
    if (givenSkin) {
        SetSkin(givenSkin);
        SetAnimatixName(givenSkin->frameAnimatixName);
    }
    if (title.IsEmpty()) {
        styleFlags &= ~uint32_t(UIWS_CAPTION);
    }
    styleFlags &= ~uint32_t(UIWS_MINIMIZE | UIWS_CLOSE | UIWS_RESIZABLE);
    // An empty value may be accepted until UpdateOkButton is called.
    m_bAllowEmpty = true;

    // Read after SetSkin, so that the spacing follows the skin given by the caller.
    const float gap = CUIWindowSkin::GetPadding(skin);
    Ptr<CUIContainerOrder> column(new CUIContainerOrder(true, 0.0f, UIAlign(-1)));
    column->SetSpacing(gap);
    SetContainer(Ptr<CUIContainer>(column.Get()));
    SetModal(true);

    // The edit has a column of its own, apart from the buttons, so items added later by
    // AddExtraItem land between the edit and the button row.
    m_pItems = Ptr<CUIContainerOrder>(new CUIContainerOrder(true, -1.0f, UIAlign(-1)));
    const String type = m_pEdit->GetTypeName();
    // List and combo boxes get the same alignment value as the containers; other controls use the
    // edit alignment.
    const bool fills = type == g_strControlListBox || type == g_strControlComboBox;
    m_pItems->AddItem(fills ? UIAlign(-1) : kValueDialogEditAlign, true,
                      Ptr<CUIItem>(static_cast<CUIItem*>(m_pEdit.Get())), m_sPrompt);
    m_pEdit->AddObserver(this);

    m_pCancel = Ptr<CUIControlButton>(new CUIControlButton(String("Cancel")));
    m_pOk = Ptr<CUIControlButton>(new CUIControlButton(String("  Ok  ")));
    Ptr<CUIContainerOrder> row(new CUIContainerOrder(false, 0.0f, UIAlign(-1)));
    row->SetSpacing(gap);
    row->AddItem(UIAlign(-1), true, Ptr<CUIItem>(static_cast<CUIItem*>(m_pCancel.Get())), String());
    row->AddItem(UIAlign(-1), true, Ptr<CUIItem>(static_cast<CUIItem*>(m_pOk.Get())), String());
    m_pCancel->AddObserver(this);
    m_pOk->AddObserver(this);

    column->AddItem(UIAlign(-1), true, Ptr<CUIItem>(m_pItems.Get()), String());
    column->AddItem(UIAlign(-1), false, Ptr<CUIItem>(row.Get()), String());
    m_pEdit->Focus();
}

void CUIDialogValue::ClearContent() {
    // Keeps the dialog alive while the references below are dropped.
    const Ptr<CUIDialogValue> self(this);
    Close();
    // An owner that is already detached is not activated, only released.
    if (m_pOwner && !m_pOwner->detached) {
        m_pOwner->SetActive(true, true);
    }
    m_pOwner.Release();
    for (CUIItem* item : {static_cast<CUIItem*>(m_pOk.Get()), static_cast<CUIItem*>(m_pCancel.Get()),
                          static_cast<CUIItem*>(m_pEdit.Get())}) {
        if (item) {
            // Stops reports to this dialog from controls that live on elsewhere. A second call
            // finds null pointers and skips them.
            item->RemoveObserver(this);
        }
    }
    m_pOk.Release();
    m_pCancel.Release();
    m_pEdit.Release();
    m_pItems.Release();
    SetObserver(nullptr);
}

void CUIDialogValue::SetTexts(const String& okCaption, const String& cancelCaption) {
    if (m_pOk) {
        // Each caption is set on its own, so a button that is already released does not block the
        // other.
        m_pOk->StoreBoundString(okCaption);
    }
    if (m_pCancel) {
        m_pCancel->StoreBoundString(cancelCaption);
    }
}

void CUIDialogValue::AddExtraItem(const Ptr<CUIItem>& item, const String& name) {
    if (m_pItems) {
        m_pItems->AddItem(UIAlign(-1), false, item, name);
    }
}

Ptr<CUIControlLineEdit> CUIDialogValue::GetLineEdit() const {
    // Gives null when the edit is of another type or has been released, and the callers then do
    // nothing.
    return Ptr<CUIControlLineEdit>(dynamic_cast<CUIControlLineEdit*>(m_pEdit.Get()));
}

void CUIDialogValue::SetAllowedChars(const String& chars) {
    if (const Ptr<CUIControlLineEdit> edit = GetLineEdit()) {
        edit->SetAllowedChars(chars);
    }
}

void CUIDialogValue::LimitNameLength() {
    constexpr int32_t kNameLength = 16;
    const Ptr<CUIControlLineEdit> edit = GetLineEdit();
    // A limit already in force means the text was cut before, so there is nothing left to do.
    if (!edit || edit->maxLength == kNameLength) {
        return;
    }
    edit->maxLength = kNameLength;
    const String text = edit->GetValueText();
    if (text.Length() > kNameLength) {
        // An opening text of 20 characters keeps its first 16. The caret and selection may still
        // point past the new end, as Create selects the whole text, so they are clamped
        // afterwards.
        edit->StoreBoundString(text.SubString(kNameLength, 0));
        edit->ClampCaretAndScroll();
    }
}

void CUIDialogValue::UpdateOkButton() {
    // Besides updating the button once, this switches the dialog to refusing empty values for
    // good; Draw then keeps Ok in step with the edit.
    m_bAllowEmpty = false;
    if (m_pOk && m_pEdit) {
        m_pOk->SetReadOnly(m_pEdit->GetValueText().IsEmpty());
    }
}

void CUIDialogValue::DisableCancelButton() {
    if (m_pCancel && !m_pCancel->readOnly) {
        // A read-only Cancel also turns off Escape, since OnKeyDown checks the same flag.
        m_pCancel->SetReadOnly(true);
    }
}

void CUIDialogValue::Draw(float x, float y, float w, float h, const Rect16* clip) {
    CUIWindow::Draw(x, y, w, h, clip);
    if (m_pOk && m_pEdit) {
        // Runs on every draw and overwrites the state of Ok, so making the button read-only from
        // elsewhere lasts only until the next draw. To block Ok for another reason, this condition
        // has to change.
        m_pOk->SetReadOnly(!m_bAllowEmpty && m_pEdit->GetValueText().IsEmpty());
    }
}

void CUIDialogValue::OnItemChanged(const Ptr<CUIItem>& item) {
    // Drops late reports, such as a second click while the window waits in the close queue.
    if (m_answered || !item) {
        return;
    }
    if (m_pOk && item.Get() == static_cast<CUIItem*>(m_pOk.Get())) {
        Accept();
    } else if (m_pCancel && item.Get() == static_cast<CUIItem*>(m_pCancel.Get())) {
        Cancel();
    } else if (m_pEdit && item.Get() == static_cast<CUIItem*>(m_pEdit.Get())) {
        if (CUIDialogObserver* observer = GetObserver()) {
            observer->OnValueChanged(m_nTag, m_pEdit);
        }
    }
}

void CUIDialogValue::Accept() {
    const Ptr<CUIDialogValue> self(this);
    // The observer is told before the dialog knows whether it is finished, because the call itself
    // may set m_bKeepOpen.
    SetClosed();
    if (CUIDialogObserver* observer = GetObserver()) {
        observer->OnValueAccepted(m_nTag, m_pEdit);
    }
    if (m_bKeepOpen) {
        // The refusal is used up here, so the observer must set it again on each Ok it refuses.
        // m_answered stays false and the user can go on editing.
        m_bKeepOpen = false;
        return;
    }
    m_answered = true;
    CUIFormsManager::CloseWindowLater(Ptr<CUIWindow>(this));
}

void CUIDialogValue::Cancel() {
    const Ptr<CUIDialogValue> self(this);
    // From here the edit's own reports are ignored: the restore below is told once, explicitly.
    m_answered = true;
    SetClosed();
    CUIDialogObserver* observer = GetObserver();
    if (observer && m_pEdit) {
        bool restored = false;
        if (m_bNumeric) {
            const float now = m_pEdit->GetValueAsFloat();
            // A NaN on either side counts as a change. Opened at 0.25 and moved to 0.75, the edit
            // goes back to 0.25 and the observer hears of it once before the cancel notice; an
            // untouched value gives only the cancel notice.
            if (now != m_fInitialValue || std::isnan(now) || std::isnan(m_fInitialValue)) {
                m_pEdit->SetValueFromFloat(m_fInitialValue);
                restored = true;
            }
        } else if (m_pEdit->GetValueText() != m_sInitialText) {
            m_pEdit->SetValueFromString(m_sInitialText);
            restored = true;
        }
        if (restored) {
            observer->OnValueChanged(m_nTag, m_pEdit);
        }
        // The observer may have let go of the dialog during the call.
        if (CUIDialogObserver* still = GetObserver()) {
            still->OnDialogCancelled(m_nTag);
        }
    }
    CUIFormsManager::CloseWindowLater(Ptr<CUIWindow>(this));
}

bool CUIDialogValue::OnKeyDown(int key, bool pressed) {
    using namespace UIDialogValueLocal;
    if (pressed && key == kValueDialogKeyEscape && m_pCancel && !m_pCancel->readOnly) {
        // Passed on as if the button had been clicked, so m_answered guards the keys too.
        OnItemChanged(Ptr<CUIItem>(static_cast<CUIItem*>(m_pCancel.Get())));
        return true;
    }
    // Enter accepts from anywhere in the dialog that lets the key through, but not while an empty
    // value keeps Ok read-only.
    if (pressed && key == kValueDialogKeyEnter && m_pOk && !m_pOk->readOnly) {
        OnItemChanged(Ptr<CUIItem>(static_cast<CUIItem*>(m_pOk.Get())));
        return true;
    }
    return CUIWindow::OnKeyDown(key, pressed);
}

bool CUIDialogValue::IsKeyAccepted(int key) {
    // Only Escape is added here; whether Enter is accepted is left to the base window.
    return CUIWindow::IsKeyAccepted(key) || key == UIDialogValueLocal::kValueDialogKeyEscape;
}
