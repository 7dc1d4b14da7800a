// CUIDialog, the open-dialog count and CUIDialogObserver, shared by every modal dialog of the toolkit.
#pragma once

// A dialog is counted open from its construction until it answers or is destroyed, whichever comes first,
// and counted out exactly once. Its observer is borrowed: an observer that is destroyed first is detached
// from every dialog that still reports to it, so no answer reaches a page that is gone. Main thread only.

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "ui/UIColor.h"

class CUIControl;
class CUIDialog;

// What a dialog reports; every default does nothing. The tag is the dialog's m_nTag.
class CUIDialogObserver {
public:
    CUIDialogObserver() = default;
    CUIDialogObserver(const CUIDialogObserver&) = delete;
    CUIDialogObserver& operator=(const CUIDialogObserver&) = delete;
    // Detaches from every dialog that still reports here.
    virtual ~CUIDialogObserver();

    virtual void OnFileChosen(int tag, String path) { (void)tag, (void)path; }
    virtual void OnFolderChosen(String path) { (void)path; }
    virtual void OnDialogCancelled(int tag) { (void)tag; }
    // button: 0, 1 or 2.
    virtual void OnDialogClosed(int tag, int button) { (void)tag, (void)button; }
    virtual void OnSoundChosen(int tag, String eventName) { (void)tag, (void)eventName; }
    // The colour is valid only during the call.
    virtual void OnColorChosen(int tag, ColorWithIntensity* colour) { (void)tag, (void)colour; }
    virtual void OnColorChanged(int tag, ColorWithIntensity* colour) { (void)tag, (void)colour; }
    virtual void OnValueAccepted(int tag, Ptr<CUIControl> edit) { (void)tag, (void)edit; }
    virtual void OnValueChanged(int tag, Ptr<CUIControl> edit) { (void)tag, (void)edit; }

private:
    friend class CUIDialog;
    TDynArray<CUIDialog*, TaggedAllocator<MEMTAG_DYNARRAY>> m_dialogs;
};

// The data every dialog carries next to its window part.
class CUIDialog {
public:
    // Counts the dialog open.
    CUIDialog();
    // Counts an unanswered dialog out and leaves its observer.
    ~CUIDialog();
    CUIDialog(const CUIDialog&) = delete;
    CUIDialog& operator=(const CUIDialog&) = delete;

    // Counts the dialog out the first time; later calls do nothing.
    void SetClosed();
    // Null detaches; the observer is not owned.
    void SetObserver(CUIDialogObserver* observer);
    CUIDialogObserver* GetObserver() const { return m_pObserver; }

    static int32_t s_nOpenDialogs;

    int32_t m_nTag = -1;
    bool m_bClosed = false;

private:
    friend class CUIDialogObserver;
    CUIDialogObserver* m_pObserver = nullptr;
};
