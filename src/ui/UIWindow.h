// CUIWindow: a window of the UI toolkit, as far as other subsystems hold one (the forms come with the UI).
#pragma once

#include "core/Placeholder.h"
#include "core/RefCountedObject.h"

// Held through Ptr with the thread-safe guardian (Animatix objects host one). The window's own fields and
// operations arrive with the UI forms; until then it is only a counted object.
class CUIWindow : public CRefCountedObject {
public:
    const char* GetClassName() const override {
        IQ_PLACEHOLDER();
        return "CUIWindow";
    }
};
