// Native instances: finding an instance's native object, pushing engine objects, binding constructed objects.
#pragma once

// An instance of a bound class reaches its native object in one of two ways:
//   - engine-pushed (CreateNativeClassInstance, PushEngineObject): the user pointer holds the object, with no
//     release hook; engine objects are held as handle words (core/ScriptHandle.h), so an instance whose
//     object was destroyed resolves to null instead of a dangling address;
//   - constructed (a class's script constructor ending in BindNativeInstance): the instance owns the object
//     through its release hook and files it in its own "__ot" under the tag of the class whose constructor
//     ran (and the tags of the hierarchy's earlier classes).
// A third kind, the alias (CreateAliasInstance), refers to storage inside another object. Every lookup below
// resolves handle words and aliases. An instance that owns a bound object answers only to the tags its
// "__ot" holds, so a constructor run on an instance of another class can never make one native type pass for
// another.
//
// All functions run on the thread that runs the VM and leave the stack as documented; failures set the VM's
// last error.

#include <cstdint>
#include <type_traits>

#include "core/ScriptHandle.h"
#include "script/host/ScriptObject.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCVM.h"

namespace ScriptBind {

// The native object of the instance at stack index `idx` when its class chain carries `tag` (null `tag`: any
// instance). Null otherwise, with "the object is not a class instance" or "invalid type tag".
void* GetInstanceArg(HSCRIPTVM v, int32_t idx, void* tag);
// The same, telling a refused value (false, with the error) from an accepted instance whose object is null
// or deleted (true, `object` null).
bool FindInstanceArg(HSCRIPTVM v, int32_t idx, void* tag, void*& object);

// The lookup of method calls and variable handlers: the value at `idx` must be an instance; its class has the
// tag (engine-pushed) or its "__ot" files an object under the tag. False with "the object is not a class
// instance" or "Invalid Instance Type"; on true `object` is the resolved object (null for a deleted engine
// object or an instance without one).
bool FindNativeObject(HSCRIPTVM v, int32_t idx, void* tag, void*& object);
// FindNativeObject's answer without a lookup when the instance's constructor filed its object under `tag`
// itself (the instance's user tag): false otherwise, with nothing decided.
inline bool FiledNativeObject(const SCInstance* raw, void* tag, void*& object) {
    if (!tag || !raw->m_pHook || raw->m_pUserTag != tag) return false;
    object = ScriptHandles::Resolve(raw->m_pUserPointer);
    return true;
}

// Pushes a new instance of root[className] (no constructor run, no release hook) holding `userPointer` as it
// is. False with the stack as before when there is no such class.
bool CreateNativeClassInstance(HSCRIPTVM v, const char* className, void* userPointer);

// Pushes an engine object as a new instance of the class: the instance holds the object's handle word, never
// its address. A null object gives an instance holding null.
template <class T>
bool PushEngineObject(HSCRIPTVM v, const char* className, T* object) {
    static_assert(std::is_base_of_v<CScriptHandleTarget, T>, "engine objects reach scripts through handles");
    void* word = object ? reinterpret_cast<void*>(object->GetScriptHandle(static_cast<void*>(object))) : nullptr;
    return CreateNativeClassInstance(v, className, word);
}

// Pushes an engine object as a new instance that owns it: the instance files the object's handle word under
// `tag` in its own "__ot" and gives the word to `hook` when the VM releases it (the hook resolves the word, so
// an object the engine destroyed first is not touched). A null word gives an instance holding null. False
// with the stack as before when there is no such class.
bool PushOwnedEngineObject(HSCRIPTVM v, const char* className, void* tag, void* word, SCRELEASEHOOK hook);

// Pushes a new instance of root[className] aliasing `value`, storage inside the native object of `owner` (the
// receiver of the call that returned it, or null). A script-owned owner is held alive by the alias; storage of
// an engine object is reached through the object's handle, so the alias reads null once the object is gone;
// anything else is aliased as a plain address. False with the stack as before when there is no such class.
bool CreateAliasInstance(HSCRIPTVM v, const char* className, void* value, const SCRawObject& owner);

// Calls root[className] (raw lookup) with the root table as `this` and pushes the constructed instance. False
// with the stack as before when the name is missing ("the index doesn't exist") or the call fails.
bool CreateConstructNativeClassInstance(HSCRIPTVM v, const char* className);

// The last step of a native constructor: binds `object` to the instance in stack slot 1, which then owns it
// through `hook`. Its own "__ot" maps `tag` (and, in a hierarchy, the tag of every "__ca" entry but the last,
// after which "__ci" becomes null) to the object. Returns 1; without an instance in slot 1 the object goes
// through `hook` at once and the result is an error ("the object is not a class instance").
int32_t BindNativeInstance(HSCRIPTVM v, void* object, void* tag, SCRELEASEHOOK hook);

// The object an instance (at `idx`) owns under `tag` through its own "__ot"; null for anything else.
void* GetOwnedNativeObject(HSCRIPTVM v, int32_t idx, void* tag);

// Value push: constructs root[className] by name, finds the new instance's own object under `tag` and copies
// `value` onto it. On true the instance is on top; on false the stack is as before.
template <class T>
bool PushScriptValue(HSCRIPTVM v, const char* className, void* tag, const T& value) {
    const int32_t top = v->m_nTop;
    if (!CreateConstructNativeClassInstance(v, className)) return false;
    T* native = static_cast<T*>(GetOwnedNativeObject(v, -1, tag));
    if (!native) {
        v->Pop(v->m_nTop - top);
        return false;
    }
    *native = value;
    return true;
}

}  // namespace ScriptBind
