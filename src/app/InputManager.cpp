// The input manager's construction and the global instance.
#include "app/InputManager.h"

// Every member starts in its resting state: keys up, bindings empty with the flag true, no agent (id 0),
// look speed 1, vectors 0.
CInputManager::CInputManager() = default;

CInputManager::~CInputManager() = default;

CInputManager& GetInputManager() {
    static CInputManager s_inputManager;
    return s_inputManager;
}
