// Shared pieces of the script-value stream: the header magic, the nesting limit and the method call helper.
#pragma once

#include <cstdint>

#include "script/vm/SCObject.h"

// Version 2 streams start with this word (bytes 0D F0 AD BA); anything else is a version-1 stream.
constexpr uint32_t SCRIPT_VALUE_STREAM_MAGIC = 0xBAADF00D;
// Containers nest at most this deep, on writing (a table that holds itself) and on reading (a crafted
// buffer of nested records), so neither can run the native stack out.
constexpr uint32_t SCRIPT_VALUE_STREAM_MAX_DEPTH = 256;

// Calls `self`'s member `name` (a field or method, no metamethods) with `self` as this and the optional
// argument. With `selfAsArgument` (Serialize and Deserialize) a native member, and a script method that declares
// one parameter more, get `self` as their first argument too: engine-bound ones are static functions of
// (instance[, value]). raising errors as the engine's calls into scripts do. A missing or uncallable member does
// nothing and gives false; a failing call gives false and leaves `result` null. The stack is as it was afterwards.
bool ScriptValueStreamCall(HSCRIPTVM v, const SCRawObject& self, const SCRawObject& name, const SCRawObject* arg,
                           SCObject& result, bool selfAsArgument = false);

// True when `self` answers `in` for `name`.
bool ScriptValueStreamHas(HSCRIPTVM v, const SCRawObject& self, const SCRawObject& name);
