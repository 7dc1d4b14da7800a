// The script stream library: the base class std_stream and the declaration of stream classes over it.
#pragma once

// Stream classes live in the shared state's registry under their registry names and are bound into a target
// table. An instance's user pointer is its SCStream, destroyed by the instance's release hook. Methods find
// the stream through the type tags of the instance's class chain.

#include <cstdint>

#include "script/vm/SCObject.h"
#include "script/vm/SCSharedState.h"

class SCStream;

// Type tags of the stream classes.
constexpr uintptr_t SCSTD_STREAM_TYPE_TAG = 0x80000000u;
constexpr uintptr_t SCSTD_FILE_TYPE_TAG = 0x80000001u;
constexpr uintptr_t SCSTD_BLOB_TYPE_TAG = 0x80000002u;
inline void* SCStdTypeTag(uintptr_t tag) { return reinterpret_cast<void*>(tag); }

// Creates std_stream (no base, bound as "stream" in the root table) the first time; later calls do nothing.
void init_streamclass(HSCRIPTVM v);

// Declares a stream class derived from std_stream into the table on the stack top: the class (with the
// methods) goes to the registry under regname and to target[name], the globals to the target. 0, or -1 with
// "table expected" when the top is not a table. The stack top is restored.
int32_t declare_stream(HSCRIPTVM v, const char* name, uintptr_t typetag, const char* regname,
                       const SCRegFunction* methods, const SCRegFunction* globals);

// The stream of the instance at idx when its class chain has `typetag` (0: any stream class), or null with
// the error raised ("the object is not a class instance", "invalid type tag").
SCStream* ScStdGetStream(HSCRIPTVM v, int32_t idx, uintptr_t typetag);

// Attaches a new stream to the instance in slot 1 (a constructor's this) with the release hook that destroys
// it; a stream attached before is destroyed. false (the stream destroyed, the error raised) when slot 1 is no
// instance.
bool ScStdAttachStream(HSCRIPTVM v, SCStream* stream);
