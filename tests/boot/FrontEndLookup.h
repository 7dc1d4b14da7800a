// What the whole-game runs look for in the front end from their frame: the buttons and the value dialog on screen.
#pragma once

#include <vector>

#include "core/String.h"
#include "ui/UIFormsManager.h"
#include "ui/UIItem.h"
#include "ui/UIWindow.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIDialogValue.h"

namespace FrontEndLookup {

inline void CollectButtons(CUIItem* item, std::vector<CUIControlButton*>& found) {
    if (!item) return;
    if (auto* button = dynamic_cast<CUIControlButton*>(item)) found.push_back(button);
    for (TTreeIterator<TUIItemSet> it(item->children); !it.IsEnd(); it.Advance()) {
        CollectButtons((*it).Get(), found);
    }
}

// The drawn, usable button with the caption in any open window; null when there is none yet.
inline CUIControlButton* FindButton(const String& caption) {
    CUIFormsManager& forms = GetUIFormsManager();
    for (TTreeIterator<CUIFormsManager::TWindowSet> it(forms.windows); !it.IsEnd(); it.Advance()) {
        CUIWindow* window = (*it).Get();
        if (!window || window->closed || window->closing || !window->visible || window->readOnly) continue;
        std::vector<CUIControlButton*> buttons;
        CollectButtons(window, buttons);
        for (CUIControlButton* button : buttons) {
            if (button->GetValueText() == caption && !button->readOnly && button->drawWidth > 0.0f) return button;
        }
    }
    return nullptr;
}

// The value dialog (a profile's name) while it is open; null otherwise.
inline CUIDialogValue* FindValueDialog() {
    CUIFormsManager& forms = GetUIFormsManager();
    for (TTreeIterator<CUIFormsManager::TWindowSet> it(forms.windows); !it.IsEnd(); it.Advance()) {
        if (auto* dialog = dynamic_cast<CUIDialogValue*>((*it).Get()); dialog && !dialog->m_bClosed) return dialog;
    }
    return nullptr;
}

}  // namespace FrontEndLookup
