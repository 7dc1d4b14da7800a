// CUnattendedLoading: automated runs go into a level without the key its loading screen waits for (IQ_AFTER_LOADING).
#include "app/UnattendedLoading.h"

#include <cstdlib>

#include "console/Console.h"
#include "core/String.h"
#include "menus/GameMenuManager.h"

namespace UnattendedLoadingLocal {

constexpr int32_t kLoadingFinishedWaiting = 3;
// The scripts' own loading-screen phase ends when they say so, not with a key.
constexpr int32_t kLoadingScreenNoWait = 4;

}  // namespace UnattendedLoadingLocal

void CUnattendedLoading::InitFromEnvironment() {
    const char* line = std::getenv("IQ_AFTER_LOADING");
    m_active = line != nullptr;
    m_line = line ? line : "";
}

void CUnattendedLoading::Update() {
    using namespace UnattendedLoadingLocal;
    if (!m_active) {
        return;
    }
    CGameMenuManager& menus = GetGameMenuManager();
    int32_t kind = 0;
    const int32_t state = menus.GetLoadingThreadState(&kind);
    if (state == kLoadingFinishedWaiting && kind != kLoadingScreenNoWait) {
        // Returns at once until the load has finished and its countdown has run out.
        menus.ContinueAfterLoading();
        m_continued = m_continued || menus.IsLoadingClosed();
        return;
    }
    // The line waits for the screen's fade-out, after which the scripts know that the level has been entered.
    if (m_continued && state == 0 && kind == 0) {
        m_continued = false;
        if (!m_line.empty()) {
            g_console.Execute(String(m_line.c_str()));
        }
    }
}
