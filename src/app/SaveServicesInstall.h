// InstallShellSaveServices: gives the save system the renderer's captured thumbnail.
#pragma once

// Called once at start-up, before the profiles are read.
void InstallShellSaveServices();
