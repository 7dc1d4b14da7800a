// Key bindings of the input layer: the bind command and the listing of the bindings in force.
#pragma once

#include <cstdint>

#include "console/Commands.h"
#include "core/Map.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/String.h"
#include "core/TConstKeyPair.h"

// Stand-in until the input layer is built: bindings are kept by their key text ("+ctrl+a", "-f1", "x")
// instead of per key code and modifier set, which is all the configuration writer needs.

// One binding: its command and its flag (false when the binding was given the flag word "0").
struct CCommandBind {
    String command;
    uint8_t flag = 0;
};

// Binding key text to binding, as the configuration baseline and writer take them.
using TKeyBindingMap = TMap<String, CCommandBind, TaggedAllocator<MEMTAG_MAP>>;

// The command handler of bind, tex_report and achievements. Execute with words (name, key text, command
// [, flag word]) binds the key; the flag is set unless the flag word is "0".
bool HandleBindCommand(int mode, const TCommandWords* words, TConstKeyPair<String, String>* result);

// Enters every binding with a non-empty command into the map (found or inserted).
void FormatKeyBinding(TKeyBindingMap& out);

// Drops every binding (a profile switch starts from none).
void ClearKeyBindings();
