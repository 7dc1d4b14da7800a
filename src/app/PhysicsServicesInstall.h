// InstallShellPhysicsServices: gives the physics layer the shell's clocks and its collision display.
#pragma once

// Called once at start-up, after the physics kit has started.
void InstallShellPhysicsServices();
