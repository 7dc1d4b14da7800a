// The question dialog: its column of message and button row, its keys and its single answer.
#include "ui/controls/UIDialogQuestion.h"

#include "ui/UIContainerOrder.h"
#include "ui/UIFormsManager.h"

namespace UIDialogQuestionLocal {

// Shows a message with up to three buttons and reports the index of the one activated. The static
// creators all end in Create, whose Build lays out the label and the button row. Clicks,
// PressButton and Escape meet in OnItemChanged, which finds the button's index and hands it to
// Answer. Answer marks the dialog closed, tells the observer and queues the window; ClearContent
// later detaches what Build connected.
constexpr int kDialogKeyEscape = 27;
constexpr int32_t kDialogCentredLines = 0x802;

// Serves for the message and, with an empty text, for the fillers beside a single button.
Ptr<CUIControlLabel> MakeDialogLabel(const String& text) {
    return Ptr<CUIControlLabel>(new CUIControlLabel({99999.0f, 99999.0f}, 0xFFFFFFFFu, text, String()));
}

}  // namespace UIDialogQuestionLocal

CUIDialogQuestion::CUIDialogQuestion(CUIDialogObserver* observer, const Ptr<CUIItem>& owner, const String& title)
    : CUIWindow(uint32_t(-1), uint32_t(-1), title), m_pOwner(owner) {
    SetObserver(observer);
    // The owner is held twice, in m_pOwner and by the window itself, and ClearContent lets go of
    // the two at different moments.
    SetOwner(owner);
}

CUIDialogQuestion::~CUIDialogQuestion() = default;

Ptr<CUIDialogQuestion> CUIDialogQuestion::Create(CUIDialogObserver* observer, const Ptr<CUIItem>& owner,
                                                 const String& title, const String& text, const String& button0,
                                                 const String& button1, const String& button2,
                                                 const Ptr<CUIWindowSkin>& skin) {
    Ptr<CUIDialogQuestion> dialog(new CUIDialogQuestion(observer, owner, title));
    if (!dialog) {
        return dialog;
    }
    // The position in this array is the index the observer receives. Leaving out a button does not
    // renumber the others: with only the first and third labels given, the answers are 0 and 2.
    const String buttons[3] = {button0, button1, button2};
    dialog->Build(text, buttons, skin);
    return dialog;
}

Ptr<CUIDialogQuestion> CUIDialogQuestion::ShowMessage(CUIDialogObserver* observer, const Ptr<CUIItem>& owner,
                                                      const String& title, const String& text, const String& button0,
                                                      const Ptr<CUIWindowSkin>& skin) {
    return Create(observer, owner, title, text, button0, String(), String(), skin);
}

Ptr<CUIDialogQuestion> CUIDialogQuestion::Ask(CUIDialogObserver* observer, const Ptr<CUIItem>& owner,
                                              const String& title, const String& question, const String& button0,
                                              const String& button1, const Ptr<CUIWindowSkin>& skin) {
    return Create(observer, owner, title, question, button0, button1, String(), skin);
}

void CUIDialogQuestion::Build(const String& text, const String* buttons, const Ptr<CUIWindowSkin>& givenSkin) {
    using namespace UIDialogQuestionLocal;
    // The skin has to be set before the gap is read below, because GetPadding takes the window's
    // current skin and not the argument.
    if (givenSkin) {
        SetSkin(givenSkin);
        SetAnimatixName(givenSkin->frameAnimatixName);
    }
    if (title.IsEmpty()) {
        styleFlags &= ~uint32_t(UIWS_CAPTION);
    }
    styleFlags &= ~uint32_t(UIWS_MINIMIZE | UIWS_CLOSE | UIWS_RESIZABLE);

    const float gap = CUIWindowSkin::GetPadding(skin);
    Ptr<CUIContainerOrder> column(new CUIContainerOrder(true, 0.0f, UIAlign(-1)));
    column->SetSpacing(gap);
    SetContainer(Ptr<CUIContainer>(column.Get()));
    SetModal(true);

    m_pLabel = MakeDialogLabel(text);
    m_pLabel->shrinkFontToFit = true;
    column->AddItem(UIAlign(-1), true, Ptr<CUIItem>(m_pLabel.Get()), String());

    const bool single = buttons[1].IsEmpty() && buttons[2].IsEmpty();
    // Without any button there is no row, and neither a click, PressButton nor Escape can answer.
    // Such a message stays until other code closes it.
    if (buttons[0].IsEmpty() && single) {
        m_pLabel->alignment = kDialogCentredLines;
        return;
    }
    Ptr<CUIContainerOrder> row(new CUIContainerOrder(false, 0.0f, UIAlign(-1)));
    row->SetSpacing(gap);
    auto addButton = [&](int index) {
        if (buttons[index].IsEmpty()) {
            return;
        }
        m_pButtons[index] = Ptr<CUIControlButton>(new CUIControlButton(buttons[index]));
        m_pButtons[index]->AddObserver(this);
        row->AddUnnamedItem(UIAlign(-1), true, Ptr<CUIItem>(m_pButtons[index].Get()));
    };
    // Two fillers surround a lone button, giving the row filler, button, filler. With more buttons
    // they add nothing and the row is just the buttons in order.
    auto addFiller = [&]() {
        if (single) {
            row->AddUnnamedItem(UIAlign(-1), true, Ptr<CUIItem>(MakeDialogLabel(String()).Get()));
        }
    };
    addFiller();
    addButton(0);
    addButton(1);
    addFiller();
    addButton(2);
    column->AddUnnamedItem(UIAlign(-1), false, Ptr<CUIItem>(row.Get()));
    // Focus goes to the first button that exists, which is the second or third when the earlier
    // labels are empty.
    for (const Ptr<CUIControlButton>& button : m_pButtons) {
        if (button) {
            button->Focus();
            break;
        }
    }
}

void CUIDialogQuestion::ClearContent() {
    // Holds the dialog until the last line, as closing may release the other references to it.
    const Ptr<CUIDialogQuestion> self(this);
    Close();
    m_pOwner.Release();
    // A frame that fades out keeps the window until the forms manager closes it again: the owner must stay until
    // then, as the completed close hands it the activation back.
    if (closed) {
        owner.Release();
    }
    for (Ptr<CUIControlButton>& button : m_pButtons) {
        if (button) {
            // A button kept alive elsewhere must not go on reporting to a dialog that is gone.
            button->RemoveObserver(this);
        }
        button.Release();
    }
    m_pLabel.Release();
    SetObserver(nullptr);
}

void CUIDialogQuestion::SetQuestionText(const String& text) {
    // The label is released by ClearContent, after which a new text is ignored.
    if (m_pLabel) {
        m_pLabel->SetString(text);
    }
}

void CUIDialogQuestion::PressButton(int index) {
    if (index < 0 || index > 2 || !m_pButtons[index]) {
        return;
    }
    // Takes the same path as a real click, so the check for a repeated answer applies here too.
    OnItemChanged(Ptr<CUIItem>(static_cast<CUIItem*>(m_pButtons[index].Get())));
}

void CUIDialogQuestion::OnItemChanged(const Ptr<CUIItem>& item) {
    for (int i = 0; i < 3; ++i) {
        // Both sides are compared as CUIItem pointers, so the same object gives the same address.
        // An item that is not one of the buttons is ignored.
        if (m_pButtons[i] && static_cast<CUIItem*>(m_pButtons[i].Get()) == item.Get()) {
            Answer(i);
            return;
        }
    }
}

void CUIDialogQuestion::Answer(int index) {
    // One answer only: a second activation before the queued close must not repeat the action.
    if (m_bClosed) {
        return;
    }
    const Ptr<CUIDialogQuestion> self(this);
    // Comes before the observer call, so a PressButton made from inside it is dropped and cannot
    // answer twice.
    SetClosed();
    if (CUIDialogObserver* observer = GetObserver()) {
        observer->OnDialogClosed(m_nTag, index);
    }
    // Queued even without an observer, so the dialog goes away in any case.
    CUIFormsManager::CloseWindowLater(Ptr<CUIWindow>(this));
}

bool CUIDialogQuestion::OnKeyDown(int key, bool pressed) {
    using namespace UIDialogQuestionLocal;
    // Escape answers 1 only when exactly the first two buttons exist. With one or three buttons no
    // choice is clearly the cancelling one, and the key goes to the base window.
    if (pressed && key == kDialogKeyEscape && m_pButtons[0] && m_pButtons[1] && !m_pButtons[2]) {
        PressButton(1);
        return true;
    }
    return CUIWindow::OnKeyDown(key, pressed);
}

bool CUIDialogQuestion::IsKeyAccepted(int key) {
    // Escape is accepted whatever buttons there are; OnKeyDown decides whether it answers.
    return CUIWindow::IsKeyAccepted(key) || key == UIDialogQuestionLocal::kDialogKeyEscape;
}
