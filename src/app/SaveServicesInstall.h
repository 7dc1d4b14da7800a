// InstallShellSaveServices: the renderer's capture, clocks, pause flags, indicator and the profile switch's
// restarts for the save system.
#pragma once

// Called once at start-up, before the profiles are read.
void InstallShellSaveServices();
