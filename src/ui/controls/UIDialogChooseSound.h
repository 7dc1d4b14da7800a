// CUIDialogChooseSound: the modal chooser of a sound event or a reverb preset from a tree of names.
#pragma once

// Kind 0 lists the sound engine's events as a tree of their "/" groups, kind 1 its reverb presets; without
// a sound engine the tree is empty. Only leaf rows can be accepted. The chooser answers once: Ok (with a
// leaf selected) or Clear tells the observer the name (empty for Clear), Cancel tells it the cancellation,
// and the window is queued for closing. It counts itself closed when it answers or when its window is
// cleared, whichever comes first, so a caller's surviving Ptr holds no menu back. Main thread only.

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "ui/UIContainerTree.h"
#include "ui/UIWindow.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIDialog.h"

class CUIDialogChooseSound : public CUIWindow,
                             public CUIItemObserver,
                             public CUIContainerTreeObserver,
                             public CUIDialog {
public:
    using TNameList = TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>>;

    // kind 0 sound events, 1 reverb presets, anything else an empty tree and title. Empty when memory runs
    // out. The caller sets m_nTag afterwards.
    static Ptr<CUIDialogChooseSound> Create(int kind, CUIDialogObserver* observer, const Ptr<CUIWindow>& owner);

    ~CUIDialogChooseSound() override;
    // Closes the window, releases the tree and the buttons, activates the owner again and lets go of it
    // and of the observer.
    void ClearContent() override;

    // Called with the chosen name (empty for Clear) just before the observer hears it; for derived windows.
    virtual void OnNameChosen(const String& name) { (void)name; }

    void OnSelectionChanged(const Ptr<CUIContainerTree>& tree, int32_t rowId) override;
    void OnItemChanged(const Ptr<CUIItem>& item) override;

    Ptr<CUIWindow> m_pOwner;
    Ptr<CUIContainerTree> m_pTree;
    TNameList m_Names;
    CUIContainerTree::TIdPaths m_RowNames;
    CUIContainerTree::TPathIds m_PathRows;
    Ptr<CUIControlButton> m_pOk;
    Ptr<CUIControlButton> m_pClear;
    Ptr<CUIControlButton> m_pCancel;

private:
    CUIDialogChooseSound(CUIDialogObserver* observer, const Ptr<CUIWindow>& owner);
    void Build(int kind);
    // Tells the observer (when it has one) and queues the window for closing; only the first answer counts.
    void Answer(bool cancelled, const String& name);
    bool IsFrom(const Ptr<CUIItem>& item, const Ptr<CUIControlButton>& button) const;
};
