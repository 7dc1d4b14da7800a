// The shell services the menus call, as installed by the application.
#include "menus/MenuShellServices.h"

namespace MenuShellServicesLocal {
CMenuShellServices g_services;
}  // namespace MenuShellServicesLocal

void SetMenuShellServices(const CMenuShellServices* services) {
    MenuShellServicesLocal::g_services = services ? *services : CMenuShellServices();
}

void MenuShellQuit(bool force) {
    if (MenuShellServicesLocal::g_services.quit) {
        MenuShellServicesLocal::g_services.quit(force);
    }
}

void MenuShellSetPauseFlag(uint32_t bits) {
    if (MenuShellServicesLocal::g_services.setPauseFlag) {
        MenuShellServicesLocal::g_services.setPauseFlag(bits);
    }
}

bool MenuShellIsBenchmarkMode() {
    return MenuShellServicesLocal::g_services.isBenchmarkMode && MenuShellServicesLocal::g_services.isBenchmarkMode();
}
