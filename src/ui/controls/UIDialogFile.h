// CUIDialogFile: the modal file chooser with its folder chain, folder listing, optional name edit and buttons.
#pragma once

// Paths use "/" and folders end with it; the root "/" heads the combo box's chain of folders down to the
// current one. The list holds "[..]" (the parent, when there is one), the sub-folders as "[name]" and the
// files that match the mask, each group sorted without regard to case; a row's key is its full path.
// Enter or a double click on a folder row enters it; Ok, or Enter on a file row, answers the path.
//
// A start folder given as the root confines the dialog: navigation never leaves it, and with the name edit
// only a plain file name is taken (no separator, no "..", nothing absolute). Relative answers lose the
// start folder only as their leading part. The dialog answers once and counts itself closed when it
// answers or when its window is cleared, whichever comes first. Main thread only.

#include <cstdint>

#include "core/Map.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "ui/UIWindow.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlComboBox.h"
#include "ui/controls/UIControlLineEdit.h"
#include "ui/controls/UIControlListBox.h"
#include "ui/controls/UIDialog.h"

class CUIDialogFile : public CUIWindow, public CUIItemObserver, public CUIDialog {
public:
    // Empty when memory runs out. The caller sets m_nTag afterwards.
    static Ptr<CUIDialogFile> Create(bool showNameEdit, bool restrictToStartFolder, bool relativeToStartFolder,
                                     CUIDialogObserver* observer, const Ptr<CUIWindow>& owner,
                                     const String& initialPath, const String& mask, const String& startFolder);

    ~CUIDialogFile() override;
    const char* GetClassName() const override { return "CUIDialogFile"; }
    // Closes the window, activates the owner again and lets go of it, the controls and the observer.
    void ClearContent() override;

    // Moves to the folder and lists it; nothing when it lies outside the root.
    void ChangeFolder(const String& path);
    // Lists m_sFolder again and rebuilds the folder chain.
    void Refresh();

    void OnItemChanged(const Ptr<CUIItem>& item) override;
    void OnItemKey(const Ptr<CUIItem>& item, int key, bool pressed) override;

    Ptr<CUIWindow> m_pOwner;
    Ptr<CUIControlComboBox> m_pDrives;
    Ptr<CUIControlListBox> m_pFiles;
    String m_sFolder;
    TSet<String, TaggedAllocator<MEMTAG_SET>> m_FolderRows;
    Ptr<CUIControlButton> m_pOk;
    Ptr<CUIControlButton> m_pCancel;
    String m_sMask;
    String m_sRoot;
    String m_sRelativeBase;
    bool m_bNameEdit = false;
    Ptr<CUIControlLineEdit> m_pNameEdit;
    String m_sLeftFolder;

private:
    CUIDialogFile(CUIDialogObserver* observer, const Ptr<CUIWindow>& owner, bool showNameEdit, const String& mask,
                  const String& startFolder);
    void Build(bool restrictToStartFolder, bool relativeToStartFolder, const String& initialPath);
    void OnListChanged();
    // Whether the name edit's text may be answered: not empty and, under a root, a plain file name.
    bool IsNameAcceptable(const String& text) const;
    // Ok and Enter on a file row.
    void AcceptSelection();
    void Answer(bool cancelled, const String& path);
    bool IsFolderRow(const String& key) const;
    static bool Is(const Ptr<CUIItem>& item, CUIItem* control) { return control && item.Get() == control; }
};
