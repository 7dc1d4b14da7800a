// Installs the menus' in-game flag into the Animatix manager, which sits below the menus.
#include "animatix/AnimatixManager.h"
#include "menus/GameMenuManager.h"

namespace MenuAnimatixHookLocal {

bool InGame() { return GetGameMenuManager().IsLoadingClosed(); }

// A plain pointer set before main; scenes draw long after.
struct CInstall {
    CInstall() { AnimatixMenusInGame = &InGame; }
};
CInstall s_install;

}  // namespace MenuAnimatixHookLocal
