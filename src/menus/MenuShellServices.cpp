// The shell services the menus call, as installed by the application.
#include "menus/MenuShellServices.h"

namespace MenuShellServicesLocal {
// Forwards the menus' requests to the application shell through one shared table of function
// pointers. The table starts with every entry null, and SetMenuShellServices swaps in a whole new
// one. Each wrapper tests its own entry before calling it, so a request without an entry does
// nothing and a query without one gives zero, false, null or an empty value. The wrappers keep no
// state of their own, so a new table takes effect from the next call.
CMenuShellServices g_services;
}  // namespace MenuShellServicesLocal

void SetMenuShellServices(const CMenuShellServices* services) {
    // The whole table is assigned, not merged: an entry left null in the new table also drops the
    // one installed before.
    MenuShellServicesLocal::g_services = services ? *services : CMenuShellServices();
}

// The reference is to the live table, so a later SetMenuShellServices changes what its holder
// sees. Callers that use an entry directly, such as endFrame, must test it for null themselves.
const CMenuShellServices& GetMenuShellServices() { return MenuShellServicesLocal::g_services; }

void MenuShellQuit(bool force) {
    if (MenuShellServicesLocal::g_services.quit) {
        MenuShellServicesLocal::g_services.quit(force);
    }
}

void MenuShellSetPauseFlag(uint32_t bits) {
    if (MenuShellServicesLocal::g_services.setPauseFlag) {
        MenuShellServicesLocal::g_services.setPauseFlag(bits);
    }
}

void MenuShellClearPauseFlag(uint32_t bits) {
    if (MenuShellServicesLocal::g_services.clearPauseFlag) {
        MenuShellServicesLocal::g_services.clearPauseFlag(bits);
    }
}

uint32_t MenuShellGetPauseFlags() {
    const auto& s = MenuShellServicesLocal::g_services;
    // Without the entry no pause bits are reported, the same answer as a running game gives.
    return s.getPauseFlags ? s.getPauseFlags() : 0u;
}

bool MenuShellIsBenchmarkMode() {
    // The test on the left guards the call on the right; without the entry the menus act as in a
    // normal run.
    return MenuShellServicesLocal::g_services.isBenchmarkMode && MenuShellServicesLocal::g_services.isBenchmarkMode();
}

void MenuShellSetInputBlocked(bool blocked) {
    if (MenuShellServicesLocal::g_services.setInputBlocked) {
        MenuShellServicesLocal::g_services.setInputBlocked(blocked);
    }
}

bool MenuShellIsInputBlocked() {
    const auto& s = MenuShellServicesLocal::g_services;
    return s.isInputBlocked && s.isInputBlocked();
}

void MenuShellClearInputEvents() {
    if (MenuShellServicesLocal::g_services.clearInputEvents) {
        MenuShellServicesLocal::g_services.clearInputEvents();
    }
}

float MenuShellRealFrameTime() {
    const auto& s = MenuShellServicesLocal::g_services;
    // A step of 0 means that anything advanced by this time stands still until a shell is
    // installed.
    return s.getRealFrameTime ? s.getRealFrameTime() : 0.0f;
}

double MenuShellRealTime() {
    const auto& s = MenuShellServicesLocal::g_services;
    return s.getRealTime ? s.getRealTime() : 0.0;
}

void MenuShellSetLastInputTime(double time) {
    if (MenuShellServicesLocal::g_services.setLastInputTime) {
        MenuShellServicesLocal::g_services.setLastInputTime(time);
    }
}

double MenuShellGameTime() {
    const auto& s = MenuShellServicesLocal::g_services;
    return s.getGameTime ? s.getGameTime() : 0.0;
}

float MenuShellGameFrameTime() {
    const auto& s = MenuShellServicesLocal::g_services;
    return s.getGameFrameTime ? s.getGameFrameTime() : 0.0f;
}

TMenuBoundKeys MenuShellGetKeysBoundTo(const String& command) {
    const auto& s = MenuShellServicesLocal::g_services;
    // The empty list lets callers loop over the result without a separate test for a missing
    // shell.
    return s.getKeysBoundTo ? s.getKeysBoundTo(command) : TMenuBoundKeys();
}

void MenuShellRestartSound() {
    if (MenuShellServicesLocal::g_services.restartSound) {
        MenuShellServicesLocal::g_services.restartSound();
    }
}

bool MenuShellIsPadConnected() {
    const auto& s = MenuShellServicesLocal::g_services;
    return s.isPadConnected && s.isPadConnected();
}

TMenuBindActions MenuShellBuildBindActions() {
    TMenuBindActions actions;
    if (MenuShellServicesLocal::g_services.buildBindActions) {
        // The shell fills the local list by reference; without the entry the list is returned with
        // no rows.
        MenuShellServicesLocal::g_services.buildBindActions(actions);
    }
    return actions;
}

bool MenuShellBindKey(bool flag, const String& keyText, const String& command) {
    const auto& s = MenuShellServicesLocal::g_services;
    // False has two causes the caller can't tell apart: no entry, or a key text that was not
    // recognised.
    return s.bindKey && s.bindKey(flag, keyText, command);
}

String MenuShellGetKeyName(int32_t code) {
    const auto& s = MenuShellServicesLocal::g_services;
    // An empty name likewise means either no entry or a key code without a name.
    return s.getKeyName ? s.getKeyName(code) : String();
}

ICatchKey* MenuShellGetKeyCatcher() {
    const auto& s = MenuShellServicesLocal::g_services;
    return s.getKeyCatcher ? s.getKeyCatcher() : nullptr;
}

void MenuShellSetKeyCatcher(ICatchKey* catcher) {
    if (MenuShellServicesLocal::g_services.setKeyCatcher) {
        // The pointer is passed on as it is, null included, and is not kept here.
        MenuShellServicesLocal::g_services.setKeyCatcher(catcher);
    }
}
