// The sound chooser: its column of tree and buttons, the names from the sound engine, and its answers.
#include "ui/controls/UIDialogChooseSound.h"

#include "sound/SoundEngine.h"
#include "ui/UIContainerOrder.h"
#include "ui/UIFormsManager.h"

// Lets the user pick one name from a tree and reports the outcome once. Build fills the tree and
// keeps a map from row ids to full paths, which the selection and button handlers use to get from
// a row to its name. Every button answer goes through Answer, which relies on the closed flag to
// ignore repeats and then queues the window for closing. ClearContent takes the links apart and
// hands activation back to the owner.
CUIDialogChooseSound::CUIDialogChooseSound(CUIDialogObserver* observer, const Ptr<CUIWindow>& owner)
    : CUIWindow(uint32_t(-1), uint32_t(-1), String()), m_pOwner(owner) {
    SetObserver(observer);
}

CUIDialogChooseSound::~CUIDialogChooseSound() = default;

Ptr<CUIDialogChooseSound> CUIDialogChooseSound::Create(int kind, CUIDialogObserver* observer,
                                                       const Ptr<CUIWindow>& owner) {
    Ptr<CUIDialogChooseSound> dialog(new CUIDialogChooseSound(observer, owner));
    if (dialog) {
        dialog->Build(kind);
    }
    return dialog;
}

void CUIDialogChooseSound::Build(int kind) {
    Ptr<CUIContainerOrder> column(new CUIContainerOrder(true, -1.0f, UIAlign(-1)));
    SetContainer(Ptr<CUIContainer>(column.Get()));
    SetFixedHeight(500.0f);
    SetFixedWidth(300.0f);
    // Without the minimise and close styles, the buttons below are the window's own way to an
    // answer.
    styleFlags &= ~uint32_t(UIWS_MINIMIZE | UIWS_CLOSE);

    m_pTree = Ptr<CUIContainerTree>(new CUIContainerTree());
    // The tree keeps a plain pointer to this dialog, which ClearContent resets before it releases
    // the tree.
    m_pTree->observer = this;
    m_pTree->SetSort(1, 0);
    column->AddItem(UIAlign(-1), true, Ptr<CUIItem>(static_cast<CUIItem*>(m_pTree.Get())), String());

    if (kind == 0) {
        if (g_soundEngine) {
            g_soundEngine->ListEvents(m_Names);
        }
        SetTitle(String("Choose sound"));
    } else if (kind == 1) {
        if (g_soundEngine) {
            g_soundEngine->GetReverbPresetNames(m_Names);
        }
        SetTitle(String("Choose reverb"));
    }
    // Splits each name at "/" into nested rows: "ui/click" gives a group row "ui" with a row
    // "click" below it. Any other kind arrives here with no names.
    m_pTree->AddPaths(m_Names, m_RowNames, &m_PathRows, String("/"));

    auto addButton = [&](const char* caption) {
        Ptr<CUIControlButton> button(new CUIControlButton(String(caption)));
        button->AddObserver(this);
        column->AddItem(UIAlign(-1), false, Ptr<CUIItem>(static_cast<CUIItem*>(button.Get())), String());
        return button;
    };
    m_pOk = addButton("Ok");
    m_pClear = addButton("Clear");
    m_pCancel = addButton("Cancel");
    SetModal(true);
}

void CUIDialogChooseSound::ClearContent() {
    // Holds a reference to the dialog until the end, since the calls below may drop others.
    const Ptr<CUIDialogChooseSound> self(this);
    // A chooser that goes away unanswered no longer counts as open.
    SetClosed();
    Close();
    if (m_pTree) {
        m_pTree->observer = nullptr;
        m_pTree.Release();
    }
    for (Ptr<CUIControlButton>* button : {&m_pOk, &m_pClear, &m_pCancel}) {
        if (*button) {
            (*button)->RemoveObserver(this);
        }
        button->Release();
    }
    if (m_pOwner) {
        const Ptr<CUIWindow> ownerWindow = m_pOwner;
        // The member is emptied before the owner is activated, so a nested call finds no owner and
        // does not activate it twice.
        m_pOwner.Release();
        if (!ownerWindow->closed) {
            ownerWindow->SetActive(true, true);
        }
    }
    SetObserver(nullptr);
}

void CUIDialogChooseSound::OnSelectionChanged(const Ptr<CUIContainerTree>& tree, int32_t rowId) {
    (void)rowId;
    if (!m_pOk || !tree) {
        return;
    }
    // FindOrInsert adds an entry for a row it does not know. A group row such as "ui" has a path
    // that is not in m_Names, so Ok becomes read-only for it.
    const String name = m_RowNames.FindOrInsert(tree->selectedRow).element->value;
    bool listed = false;
    for (const String& known : m_Names) {
        listed = listed || known == name;
    }
    m_pOk->SetReadOnly(!listed);
}

bool CUIDialogChooseSound::IsFrom(const Ptr<CUIItem>& item, const Ptr<CUIControlButton>& button) const {
    return button && item.Get() == static_cast<CUIItem*>(button.Get());
}

void CUIDialogChooseSound::OnItemChanged(const Ptr<CUIItem>& item) {
    if (IsFrom(item, m_pCancel)) {
        Answer(true, String());
    } else if (IsFrom(item, m_pOk)) {
        // Build leaves Ok usable before the first selection, so a click with no row selected is
        // turned away here.
        if (!m_pTree || m_pTree->selectedRow == -1) {
            return;
        }
        Answer(false, m_RowNames.FindOrInsert(m_pTree->selectedRow).element->value);
    } else if (IsFrom(item, m_pClear)) {
        Answer(false, String());
    }
}

void CUIDialogChooseSound::Answer(bool cancelled, const String& name) {
    if (m_bClosed) {
        return;
    }
    const Ptr<CUIDialogChooseSound> self(this);
    // Closed is set before the callbacks run, so an answer triggered from inside one of them is
    // ignored and the open count has already dropped.
    SetClosed();
    if (!cancelled) {
        OnNameChosen(name);
    }
    // The observer is fetched after OnNameChosen, so a change of observer made there takes effect.
    if (CUIDialogObserver* observer = GetObserver()) {
        if (cancelled) {
            observer->OnDialogCancelled(m_nTag);
        } else {
            observer->OnSoundChosen(m_nTag, name);
        }
    }
    CUIFormsManager::CloseWindowLater(Ptr<CUIWindow>(this));
}
