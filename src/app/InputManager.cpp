// The input manager's state and the global instance.
#include "app/InputManager.h"

CInputManager::CInputManager() = default;

CInputManager& GetInputManager() {
    static CInputManager s_inputManager;
    return s_inputManager;
}
