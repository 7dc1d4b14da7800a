// InstallMenuShellServices: gives the game menus the shell's quit, pause and benchmark flag.
#pragma once

#include "menus/MenuShellServices.h"

// Called once at start-up, before the menus can open a question.
void InstallMenuShellServices();
// Fills the entries over the global input manager and pad: the pad's state, the bindable actions, binding,
// key names and the key catcher (tests install these alone).
void FillMenuInputServices(CMenuShellServices& services);
