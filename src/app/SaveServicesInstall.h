// InstallShellSaveServices: the renderer's capture, clocks, pause flags and indicator for the save system.
#pragma once

// Called once at start-up, before the profiles are read.
void InstallShellSaveServices();
