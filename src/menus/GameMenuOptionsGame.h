// CGameMenuOptionsGame: the game options page (difficulty, hints, blood, sprint effects, start-up logos).
#pragma once

// Every row applies at once and the page has no Default button. The difficulty row is offered only in a running
// campaign below difficulty 4; a change of g_difficulty while it is offered asks the player (tag 100) before
// the running game takes it, except in survival, where it takes effect at once. The answer commits the new
// state, so a later Cancel of the page does not undo it. Main thread only.

#include <cstdint>

#include "core/String.h"
#include "menus/GameMenuOptionsBase.h"

class CGameMenuOptionsGame : public CGameMenuOptionsBase {
public:
    static constexpr int kTagDifficulty = 100;

    explicit CGameMenuOptionsGame(int32_t pageArgument = 0);
    const char* GetClassName() const override { return "CGameMenuOptionsGame"; }

    // The window's close, then the difficulty callback is removed.
    void ClearContent() override;
    void OnDialogClosed(int tag, int button) override;
    // The change callback on g_difficulty while a page with the difficulty row exists.
    static void OnDifficultyChanged(String name, CVar* variable);
};
