// The world's loading warm-up and deferred deletes, as the menus' loading screen calls them.
#pragma once

// The level's warm-up after a load: the world runs its scripts' "WarmupUpdate" and tells the area.
void MenuWorldBeginWarmup();
void MenuWorldEndWarmup();
// Deletes the entities whose removal waits for the end of the frame.
void MenuWorldFlushDeletes();
