// The open-dialog count and the link between a dialog and its observer.
#include "ui/controls/UIDialog.h"

// Keeps a count of open dialogs and a two-way link between dialogs and observers that either side
// can break on destruction.
int32_t CUIDialog::s_nOpenDialogs = 0;

CUIDialogObserver::~CUIDialogObserver() {
    for (uint32_t i = 0; i < m_dialogs.Count(); ++i) {
        // The pointer is cleared directly, because SetObserver would remove entries from m_dialogs
        // while this loop walks it.
        m_dialogs[i]->m_pObserver = nullptr;
    }
}

CUIDialog::CUIDialog() { ++s_nOpenDialogs; }

CUIDialog::~CUIDialog() {
    SetObserver(nullptr);
    SetClosed();
}

void CUIDialog::SetClosed() {
    if (!m_bClosed) {
        --s_nOpenDialogs;
        m_bClosed = true;
    }
}

void CUIDialog::SetObserver(CUIDialogObserver* observer) {
    if (m_pObserver == observer) {
        return;
    }
    if (m_pObserver) {
        m_pObserver->m_dialogs.Remove(this);
    }
    m_pObserver = observer;
    if (observer) {
        observer->m_dialogs.Add(this);
    }
}
