// Plays the whole game in this process with a player that acts once a frame, from the main thread's frame.
#pragma once

#include <cstring>

#include "../app/ShellCallTrace.h"
#include "app/GameMain.h"

namespace FrameDriver {

// Runs the game to its end with player.OnFrame() called at the frame's first trace line of the main thread (never
// from within itself, as a frame the player causes traces too), and player.OnEndFrame(), when the player has one,
// as the frame's drawing ends (the back buffer then holds the frame presented last, when the main thread draws);
// the game's exit code. `argument`, when given, is the game's command line (such as "-benchmark").
template <class TPlayer>
int Play(TPlayer& player, const char* argument = nullptr) {
    struct SRecord {
        TPlayer* player;
        bool inside;
    } record{&player, false};
    ShellTraceSink onTrace = [](void* context, const char* callee, const char*) {
        auto* self = static_cast<SRecord*>(context);
        if constexpr (requires { self->player->OnEndFrame(); }) {
            if (std::strcmp(callee, "EndFrame") == 0) {
                self->player->OnEndFrame();
                return;
            }
        }
        if (self->inside || std::strcmp(callee, "CAnimatixManager::Update") != 0) return;
        self->inside = true;
        self->player->OnFrame();
        self->inside = false;
    };
    SetShellCallSink(onTrace, &record);
    char program[] = "korvane";
    char* argv[] = {program, const_cast<char*>(argument), nullptr};
    const int code = GameMain(argument ? 2 : 1, argv);
    SetShellCallSink(nullptr, nullptr);
    return code;
}

}  // namespace FrameDriver
