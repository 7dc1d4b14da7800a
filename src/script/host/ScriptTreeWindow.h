// CScriptTreeWindow: the debugging tree window scripts open to show their state.
#pragma once

#include "core/Placeholder.h"

// The debugging windows give it its body; until then no window can be made.
class CScriptTreeWindow {
public:
    virtual ~CScriptTreeWindow() = default;
    // A new window (made with new) with the caption; null while there are no debugging windows.
    static CScriptTreeWindow* Create(const char* title) {
        IQ_PLACEHOLDER();
        (void)title;
        return nullptr;
    }
};
