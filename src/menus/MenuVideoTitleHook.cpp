// Installs the menus' video titles into the renderer's video player, which sits below the menus.
#include "menus/GameMenuManager.h"
#include "render/VideoPlayer.h"

namespace MenuVideoTitleHookLocal {

// A video played with its titles shown also counts as seen by the player.
void ShowTitle(const String& name) {
    CGameMenuManager& menus = GetGameMenuManager();
    menus.RecordVideoSeen(name);
    menus.GetVideoTitle(name);
}

// A plain pointer set before main; videos start long after.
struct CInstall {
    CInstall() { VideoTitleShow = &ShowTitle; }
};
CInstall s_install;

}  // namespace MenuVideoTitleHookLocal
