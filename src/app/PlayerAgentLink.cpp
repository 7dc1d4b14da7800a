// Installs the input manager as the world's way to the player-controlled agent (CAgent.MakePlayerControlable).
#include "app/InputManager.h"
#include "world/script/ScriptAgent.h"

namespace PlayerAgentLinkLocal {

void SetPlayerAgent(CAgent* agent) { GetInputManager().SetPlayerAgent(agent); }

// A plain pointer set before main: scripts call it only once the shell runs.
struct CInstall {
    CInstall() { AgentScript::g_pfnSetPlayerAgent = &SetPlayerAgent; }
};
CInstall g_install;

}  // namespace PlayerAgentLinkLocal
