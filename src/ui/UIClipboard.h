// CUIClipboardData and CUIClipboardObserver: the in-program clipboard's typed content and its watchers.
#pragma once

// The forms manager holds one content at a time (SetClipboardData); observers hear every change. An
// observer registers itself through the event "eventAddClipboardObserver" when it is built and leaves the
// list when it is destroyed; a registration still queued for a destroyed observer is dropped. Main thread.

#include "core/Ptr.h"
#include "core/RefCountedObject.h"
#include "core/String.h"

class CUIClipboardData : public virtual CRefCountedObject {
public:
    const char* GetClassName() const override { return "CUIClipboardData"; }
    // The kind of content ("Vector" for vectors).
    virtual String GetTypeName() = 0;
};

class CUIClipboardObserver {
public:
    // Posts the registration event with this observer's address.
    CUIClipboardObserver();
    // Leaves the forms manager's list and drops a registration still queued.
    virtual ~CUIClipboardObserver();
    CUIClipboardObserver(const CUIClipboardObserver&) = delete;
    CUIClipboardObserver& operator=(const CUIClipboardObserver&) = delete;

    virtual void OnClipboardChanged(const Ptr<CUIClipboardData>& content) { (void)content; }
};

// The system's text clipboard (8-bit text). False when the clipboard could not be reached.
bool SetClipboardText(const String& text);
// Empty without a clipboard or without text.
String GetClipboardText();
