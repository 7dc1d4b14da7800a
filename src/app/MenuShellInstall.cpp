// The shell services of the game menus, over the system object.
#include "app/MenuShellInstall.h"

#include "app/System.h"
#include "menus/MenuShellServices.h"

namespace MenuShellInstallLocal {

void Quit(bool force) { GetSystem().Quit(force); }
void SetPauseFlag(uint32_t bits) { GetSystem().SetPauseFlag(bits); }
bool IsBenchmarkMode() { return GetSystem().m_benchmarkMode; }

}  // namespace MenuShellInstallLocal

void InstallMenuShellServices() {
    CMenuShellServices services;
    services.quit = &MenuShellInstallLocal::Quit;
    services.setPauseFlag = &MenuShellInstallLocal::SetPauseFlag;
    services.isBenchmarkMode = &MenuShellInstallLocal::IsBenchmarkMode;
    SetMenuShellServices(&services);
}
