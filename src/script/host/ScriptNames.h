// The fixed script names: interned script strings that engine code passes as ready-made keys.
#pragma once

// Every name by which engine code reaches into scripts (the root-table object "q_World", callbacks such as
// "Update", table keys such as "X", the class machinery's "__ot") is a key in ScriptNames, listed once in
// ScriptNameList.inc. Keys are constant-initialised nulls (no constructor runs, so any static may refer to
// them); start-up interns them all before constants and classes are registered, after which each holds one
// reference to its string and a key and a script literal of the same text are one string object. The host
// releases them before it closes the VM and nulls them, so the script system can start again.
//
// Use: CScriptCall().BeginMethod(world, ScriptNames::Update) or object.GetValue(ScriptNames::X).

#include <cstddef>
#include <cstdint>

#include "script/vm/SCObject.h"

// One row of the name table: the key and its script-visible text.
struct ScriptNameRecord {
    SCRawObject* object;
    const char* name;
};

namespace ScriptNames {
#define IQ_SCRIPT_NAME(ident, text) extern SCRawObject ident;
#include "script/host/ScriptNameList.inc"
#undef IQ_SCRIPT_NAME
}  // namespace ScriptNames

// Every name, in list order.
extern const ScriptNameRecord g_scriptNameRecords[];
extern const size_t g_scriptNameRecordCount;

// Stores the interned string of each record's text into its key (nothing for an empty range). The key is
// overwritten without a release: it is null at this point.
void InternScriptNames(const ScriptNameRecord* records, size_t count);
// Drops each key's reference and leaves it null. Must run while the VM is open.
void ReleaseScriptNames(const ScriptNameRecord* records, size_t count);
