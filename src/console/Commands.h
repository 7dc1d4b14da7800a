// CCommands: the registry of console commands, the command-text grammar and its interpreter.
#pragma once

#include <cstdint>

#include "core/DynArray.h"
#include "core/Map.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/String.h"
#include "core/TConstKeyPair.h"

// Every console command is a name bound to a plain handler function. Commands register during static
// initialisation and start-up (the registry is built on first use, so any global may register); a name is
// bound once and the first handler keeps it. Names are interned, so a lookup is exact and case-sensitive.
//
// A command text holds commands separated by ";" and words separated by blanks or tabs; double and single
// quotes group words, and a backslash before a quote keeps it in the word. The console parses and calls
// command by command to print every result; everyone else runs a whole text with ExecuteString.
// Main thread only: the registry has no lock.

// Handlers receive the mode as an int and compare it with these values.
enum class ECommandMode : int {
    Execute = 1,  // run the command
    Help = 2,     // describe it: usage in the result's value, optionally a completed line in its key
};

using TCommandWords = TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>>;

// words[0] is the command's name. The result starts with both texts empty: its key is a suggested new
// content for the console's input line, its value a message. True for success.
using CommandHandler = bool (*)(int mode, const TCommandWords* words, TConstKeyPair<String, String>* result);

// Command index (0, 1, ... in text order) to that command's words. An index may be missing (a leading ";")
// or hold no words (";;" or a trailing ";").
using TParsedCommands = TMap<int, TCommandWords>;

class CCommands {
public:
    struct CRegisteredFunction {
        CommandHandler handler = nullptr;
        // Bit (mode - 1) set for every call mode the command accepts.
        uint32_t modes = 0;
    };
    using Registry = TMap<String, CRegisteredFunction, TaggedAllocator<MEMTAG_MAP>>;

    // Binds the name to the handler; false (and the old binding kept) when the name is already bound.
    static bool Register(CommandHandler handler, String name);
    // Removes bind, tex_report and achievements: every command served by the input layer's bind handler
    // (BindCommandHandler, console/InputHooks.h); nothing while none is installed.
    static void RemoveBindHandlerCommands();
    // Splits a text into commands and words. Never fails; `out` is filled, not cleared first.
    static void ParseCommands(String text, TParsedCommands& out);
    // Runs one parsed command. False with a message in the result's value when the words are empty, the
    // name is unknown or the command does not accept Execute; otherwise the handler's own result.
    static bool Call(const TCommandWords& words, TConstKeyPair<String, String>& result);
    // Parses and runs a whole text, discarding every message. Stops at the first command that fails and
    // returns false; true when all succeeded (also for a text with no command).
    static bool ExecuteString(String text);

    // The registry, built on first use.
    static Registry& GetRegistry();
};
