// The player action commands: "+move_forward" / "-move_forward" and the rest, and the weapon commands.
#pragma once

#include "console/Commands.h"

// Key bindings run these. "+" commands hold an action and "-" commands release it; jump, attack, weapon and
// upgrade commands also ask the game scripts, which decide whether they are allowed. While play is paused
// (any pause flag but the debug pause), input is held back or the player is blocked, presses are ignored;
// a release still clears an action that is held, so a key let go in a menu does not keep the player
// walking after it closes.

constexpr int kPlayerActionCommandCount = 35;

// The command names in registration order.
const char* GetPlayerActionCommandName(int index);

// Console handler of the 35 commands; they have no help text.
bool HandlePlayerActionCommand(int mode, const TCommandWords* words, TConstKeyPair<String, String>* result);

// Registers the 35 commands in their order.
void RegisterPlayerActionCommands();
