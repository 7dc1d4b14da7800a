// Installs the save system's profile folder into the console's configuration files, which sit below it.
#include "console/Configuration.h"
#include "saves/SaveSystem.h"

namespace SaveProfileFolderHookLocal {

String ActiveProfileFolder() { return g_saveSystem.GetProfileFolder(); }

// A plain pointer set before main: the configuration runs long after, at start-up.
struct CInstall {
    CInstall() { ProfileFolderQuery = &ActiveProfileFolder; }
};
CInstall s_install;

}  // namespace SaveProfileFolderHookLocal
