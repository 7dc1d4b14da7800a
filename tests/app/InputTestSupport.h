// Shared helpers of the input tests: a recording console command and a reset of the global input manager.
#pragma once

#include <string>
#include <vector>

#include "app/InputManager.h"
#include "console/Commands.h"

namespace InputTestSupport {

// Every run of "t_rec" appends its words joined by blanks.
inline std::vector<std::string>& Recorded() {
    static std::vector<std::string> runs;
    return runs;
}

inline bool RecordCommand(int mode, const TCommandWords* words, TConstKeyPair<String, String>*) {
    if (mode == int(ECommandMode::Execute)) {
        std::string line;
        for (const String& word : *words) {
            line += (line.empty() ? "" : " ") + std::string(word.c_str());
        }
        Recorded().push_back(line);
    }
    return true;
}

// The global input manager as start-up leaves it, with the commands registered.
inline void ResetGlobalInput() {
    RegisterKeyNamesAndCommands();
    CCommands::Register(&RecordCommand, "t_rec");
    CInputManager& input = GetInputManager();
    input.ClearBindings();
    for (int code = 0; code < KEY_CODE_COUNT; ++code) {
        input.GetKeyState(code).held = false;
        input.GetKeyState(code).pressCommandRan = false;
    }
    input.m_playerBlocked = false;
    input.m_inputHoldCounter = 0;
    input.m_playerAgentId = 0;
    input.ClearPlayerInput();
    Recorded().clear();
}

}  // namespace InputTestSupport
