// The colour dialog: its picker and button row, its live and final answers.
#include "ui/controls/UIDialogColor.h"

#include "ui/UIContainerOrder.h"
#include "ui/UIFormsManager.h"
#include "ui/UIWindowSkin.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlColorPicker.h"

// Shows a colour picker with Cancel and Ok and reports both live changes and a final colour. The
// starting colour is kept in m_SavedColor, so Cancel can send it back to an observer that has been
// following the live changes. Create builds the content after construction, and OnItemChanged
// handles the picker and both buttons. Once a button has answered, the closed flag silences
// further reports until the queued close.
CUIDialogColor::CUIDialogColor(const ColorWithIntensity& startingColour, CUIDialogObserver* observer,
                               const Ptr<CUIWindow>& owner, const String& title)
    : CUIWindow(uint32_t(-1), uint32_t(-1), title), m_pOwner(owner), m_SavedColor(startingColour) {
    SetObserver(observer);
}

CUIDialogColor::~CUIDialogColor() = default;

Ptr<CUIDialogColor> CUIDialogColor::Create(const ColorWithIntensity* startingColour, CUIDialogObserver* observer,
                                           const Ptr<CUIWindow>& owner, const String& title) {
    // The colour is copied, so the caller's pointer is not needed after this call; null starts
    // from a default-constructed colour.
    const ColorWithIntensity start = startingColour ? *startingColour : ColorWithIntensity{};
    Ptr<CUIDialogColor> dialog(new CUIDialogColor(start, observer, owner, title));
    if (dialog) {
        dialog->Build();
    }
    return dialog;
}

void CUIDialogColor::Build() {
    styleFlags &= ~uint32_t(UIWS_MINIMIZE | UIWS_CLOSE);
    Ptr<CUIContainerOrder> column(new CUIContainerOrder(true, -1.0f, UIAlign(-1)));
    if (!column) {
        return;
    }
    SetContainer(Ptr<CUIContainer>(column.Get()));
    SetModal(true);

    m_pPicker = Ptr<CUIControlColorPicker>(new CUIControlColorPicker(false, true, &m_SavedColor));
    if (m_pPicker) {
        m_pPicker->AddObserver(this);
        column->AddItem(UIAlign(-1), true, Ptr<CUIItem>(static_cast<CUIItem*>(m_pPicker.Get())), String());
        m_pPicker->id = 0;
    }
    m_pCancel = Ptr<CUIControlButton>(new CUIControlButton(String("Cancel")));
    m_pOk = Ptr<CUIControlButton>(new CUIControlButton(String("Ok")));
    Ptr<CUIContainerOrder> row(new CUIContainerOrder(false, 0.0f, UIAlign(-1)));
    // If the row cannot be created, the dialog is left with its picker but without buttons in its
    // layout.
    if (!row) {
        return;
    }
    row->SetSpacing(CUIWindowSkin::GetPadding(skin));
    for (const Ptr<CUIControlButton>& button : {m_pCancel, m_pOk}) {
        if (button) {
            row->AddItem(UIAlign(-1), true, Ptr<CUIItem>(static_cast<CUIItem*>(button.Get())), String());
            button->AddObserver(this);
        }
    }
    column->AddItem(UIAlign(0x1004), true, Ptr<CUIItem>(row.Get()), String());
    // Index 1 is the button row, since the picker was added first at index 0; changing the order
    // of the AddItem calls changes what this refers to.
    column->ClearRowStretch(1);
}

ColorWithIntensity CUIDialogColor::PickedColour() const {
    // The packed colour and its intensity are held apart in the picker and are joined here. With
    // no picker the starting colour stands in.
    if (!m_pPicker) {
        return m_SavedColor;
    }
    return {m_pPicker->GetValueAsUInt(), m_pPicker->intensity};
}

void CUIDialogColor::OnItemChanged(const Ptr<CUIItem>& item) {
    CUIItem* const changed = item.Get();
    const bool ok = m_pOk && changed == static_cast<CUIItem*>(m_pOk.Get());
    const bool cancel = m_pCancel && changed == static_cast<CUIItem*>(m_pCancel.Get());
    if (ok || cancel) {
        // One answer only: a second click before the queued close must not repeat it.
        if (m_bClosed) {
            return;
        }
        const Ptr<CUIDialogColor> self(this);
        // Marked closed before the observer is called, so a click handled during that call cannot
        // answer again.
        SetClosed();
        if (ok) {
            ColorWithIntensity picked = PickedColour();
            if (CUIDialogObserver* observer = GetObserver()) {
                observer->OnColorChosen(m_nTag, &picked);
            }
        } else {
            // Cancel first undoes the live changes and then gives the final answer. After a move
            // from A to B the observer has seen OnColorChanged(B); now it gets OnColorChanged(A)
            // and OnColorChosen(A). A local copy is passed because the observer receives a
            // writable pointer, and it is refreshed before the second call for the same reason.
            ColorWithIntensity saved = m_SavedColor;
            if (CUIDialogObserver* observer = GetObserver()) {
                observer->OnColorChanged(m_nTag, &saved);
            }
            // The observer may have detached itself in the first answer.
            saved = m_SavedColor;
            if (CUIDialogObserver* observer = GetObserver()) {
                observer->OnColorChosen(m_nTag, &saved);
            }
        }
        // The close is queued, as this code still runs inside the button's report.
        CUIFormsManager::CloseWindowLater(Ptr<CUIWindow>(this));
        return;
    }
    // Live changes are passed on until an answer is given; a late one would otherwise follow the
    // final colour.
    if (m_pPicker && changed == static_cast<CUIItem*>(m_pPicker.Get()) && !m_bClosed) {
        ColorWithIntensity picked = PickedColour();
        if (CUIDialogObserver* observer = GetObserver()) {
            observer->OnColorChanged(m_nTag, &picked);
        }
    }
}

void CUIDialogColor::ClearContent() {
    const Ptr<CUIDialogColor> self(this);
    Close();
    // The owner is moved to a local and both members are emptied before it is activated, so a
    // nested call finds nothing left to activate.
    const Ptr<CUIWindow> previous = m_pOwner;
    m_pOwner.Release();
    owner.Release();
    if (previous) {
        previous->SetActive(true, true);
    }
    // The dialog stops observing each button before letting go of it, because a button held
    // elsewhere would otherwise still report here.
    for (Ptr<CUIControlButton>* button : {&m_pOk, &m_pCancel}) {
        if (*button) {
            (*button)->RemoveObserver(this);
        }
        button->Release();
    }
    if (m_pPicker) {
        m_pPicker->RemoveObserver(this);
    }
    m_pPicker.Release();
    SetObserver(nullptr);
}
