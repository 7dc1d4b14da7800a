// The engine's built-in console commands: quit, the in-game menus, levels, saves, debug scripts, toggle, exec,
// the video restart and the version line.
#pragma once

#include "console/Commands.h"
#include "core/String.h"

// Nineteen commands registered among the globals, before the application starts. Each checks its
// preconditions and hands the work to another subsystem or to the game's scripts; they keep no state. Every
// command but "help" acts only once the start-up has finished (init state 5) and fails without a message
// before; their help texts are there from the start. Commands reach the scripts without a lock, so they run
// on the thread that runs the game (main thread).

// Registers the commands in their fixed order ("help" with its own handler). A name that is already taken
// keeps its handler.
void RegisterBuiltinCommands();

// "help": nothing to do when executed; its help text otherwise.
bool HandleHelpCommand(int mode, const TCommandWords* words, TConstKeyPair<String, String>* result);
// Every other built-in command: runs it (mode 1) or describes it (any other mode).
bool HandleBuiltinCommand(int mode, const TCommandWords* words, TConstKeyPair<String, String>* result);

// The script "scrun" runs for a name: "gameplay/debug/<name>.nut" under the scripts folder. False when the
// name could leave that folder (it holds "..", starts with a separator or names a drive) or the path would not
// fit 260 characters: command text comes from files and key bindings, so it must not reach other scripts.
bool FormatDebugScriptPath(const String& name, String& path);
