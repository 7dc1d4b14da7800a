// The configuration files: running files of console commands, and writing the player's changed settings.
#pragma once

#include "console/InputHooks.h"
#include "core/DynArray.h"
#include "core/Map.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/String.h"
#include "core/TPair.h"

// Settings live in text files of console commands, one command text per line ("#" starts a comment). The
// shipped "data\default.cfg" and "data\binds.cfg" seed each profile's "config.cfg" and "binds.cfg". Right
// after the shipped defaults have run, a baseline of every writable variable and every key binding is
// captured; the writer records only what differs from it, sorted by name, so a profile's files hold the
// player's changes. Values are written between double quotes with their own double quotes escaped and
// line breaks dropped, so every written line reads back as the one command it came from.
// Main thread only.

// The active profile's folder, empty when no profile is active. The save system owns profiles and sits above the
// console: it installs this when the program starts; until then there is no profile.
using ProfileFolderQueryFunc = String (*)();
extern ProfileFolderQueryFunc ProfileFolderQuery;
// The hook's answer, empty without it.
String GetActiveProfileFolder();

// Start-up: the shipped defaults, the baseline, then the active profile's files (seeded from the
// defaults when missing). Always true.
bool LoadConfiguration();
// Runs every line of a file as a command text. A command that fails ends its line with one console line naming
// the file, the line and the reason; with echo every line and its results are printed as a typed line's are,
// otherwise successful results are dropped. False when the file is missing or empty, or when it would run nested
// in 16 other files (one console line names the first such file; the rest of the outer files still runs).
bool ExecConfigFile(String path, bool echo = false);
// Writes "config.cfg" and "binds.cfg" into the folder (the active profile's when empty). True only when
// both files opened and every line was written whole.
bool WriteConfigFile(String folder);
// Records the current variables and key bindings as the baseline the writer compares against.
void CaptureConfigBaseline();
// Appends "config.cfg", then "binds.cfg".
void GetUserConfigFileNames(TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>>& out);
// The shipped default of a user file name; empty for any other name.
String GetDefaultConfigFileName(String name);

// The baseline: variable name to (default, value), and key text to binding.
struct CConfigBaseline {
    TMap<String, TPair<String, String>, TaggedAllocator<MEMTAG_MAP>> variables;
    TKeyBindingMap bindings;
};
CConfigBaseline& GetConfigBaseline();
