// Shared steps of the ScriptObject operations: keys from texts and integers, get, raw get and raw set.
#pragma once

#include <cstdint>

#include "script/host/ScriptObject.h"

namespace ScriptObjectLocal {
// A script string key (null while no VM is open).
ScriptObject TextKey(const char* text);
ScriptObject IntKey(int32_t index);
// self[key] into `out` (null on failure, the VM's last error set); the stack top is unchanged.
bool Get(const SCRawObject& self, const SCRawObject& key, ScriptObject& out);
bool RawGet(const SCRawObject& self, const SCRawObject& key, ScriptObject& out);
// Raw set; false (last error set) when the VM refuses.
bool RawSet(const SCRawObject& self, const SCRawObject& key, const SCRawObject& value);
// Raises "wrong argument type, expected '<expected>' got '<found>'" on the VM.
void RaiseTypeError(const SCRawObject& found, uint32_t expected);
}  // namespace ScriptObjectLocal
