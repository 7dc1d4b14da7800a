// The installed game-menu state of the toolkit and its neutral stand-in.
#include "ui/UIMenuState.h"

namespace UIMenuStateLocal {

class CNoMenus : public IUIMenuState {
public:
    int32_t GetMenuStackSize() override { return 0; }
    bool IsKeyboardNavigation() override { return false; }
    void SetKeyboardNavigation(bool) override {}
    bool IsPadConnected() override { return false; }
};

CNoMenus g_noMenus;
IUIMenuState* g_installed = nullptr;

}  // namespace UIMenuStateLocal

void SetUIMenuState(IUIMenuState* state) { UIMenuStateLocal::g_installed = state; }

IUIMenuState& GetUIMenuState() {
    return UIMenuStateLocal::g_installed ? *UIMenuStateLocal::g_installed : UIMenuStateLocal::g_noMenus;
}
