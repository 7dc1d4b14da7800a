// Installs the menus' video titles into the renderer's video player, which sits below the menus.
#include "menus/GameMenuManager.h"
#include "render/VideoPlayer.h"

namespace MenuVideoTitleHookLocal {

void ShowTitle(const String& name) { GetGameMenuManager().GetVideoTitle(name); }

// A plain pointer set before main; videos start long after.
struct CInstall {
    CInstall() { VideoTitleShow = &ShowTitle; }
};
CInstall s_install;

}  // namespace MenuVideoTitleHookLocal
