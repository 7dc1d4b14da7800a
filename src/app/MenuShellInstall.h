// InstallMenuShellServices: gives the game menus the shell's quit, pause and benchmark flag.
#pragma once

// Called once at start-up, before the menus can open a question.
void InstallMenuShellServices();
