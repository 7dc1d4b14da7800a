// The native type behind each constructible script class, its default constructor and its release hook.
#pragma once

// A class that scripts construct owns one native object per instance, made by the class's default
// constructor and destroyed by its release hook. ScriptNativeOf<C> names that type and its memory tag;
// classes whose native type is not built yet (and the namespaces, whose object nothing reads) bind a one-byte
// empty object. The value pushes of the classes with a native type are below.

#include <new>

#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/String.h"
#include "core/Vec.h"
#include "script/bind/ScriptClassTable.h"
#include "script/bind/ScriptNativeInstance.h"
#include "script/bind/ScriptValueClasses.h"

namespace ScriptBind {

// What a class binds when nothing reads its object.
struct CScriptEmptyNative {
    uint8_t unused = 0;
};

template <EScriptClass C>
struct ScriptNativeOf {
    using Type = CScriptEmptyNative;
    static constexpr uint8_t kMemTag = MEMTAG_DEFAULT;
};
template <>
struct ScriptNativeOf<EScriptClass::CString> {
    using Type = String;
    static constexpr uint8_t kMemTag = MEMTAG_STRING;
};
template <>
struct ScriptNativeOf<EScriptClass::CPPVec> {
    using Type = Vec3;
    static constexpr uint8_t kMemTag = MEMTAG_DEFAULT;
};
// A quaternion stored scalar first: W, X, Y, Z.
template <>
struct ScriptNativeOf<EScriptClass::CPPQuat> {
    using Type = Vec4;
    static constexpr uint8_t kMemTag = MEMTAG_DEFAULT;
};

template <>
struct ScriptNativeOf<EScriptClass::CForceInfo> {
    using Type = CForceInfo;
    static constexpr uint8_t kMemTag = MEMTAG_DEFAULT;
};
template <>
struct ScriptNativeOf<EScriptClass::CBreakInfo> {
    using Type = CBreakInfo;
    static constexpr uint8_t kMemTag = MEMTAG_DEFAULT;
};
template <>
struct ScriptNativeOf<EScriptClass::CPhysicsContactInfo> {
    using Type = CPhysicsContactInfo;
    static constexpr uint8_t kMemTag = MEMTAG_DEFAULT;
};

// The release hook of an object made by NewNativeObject.
template <class T>
int32_t ReleaseNativeObject(void* object, int32_t /*size*/) {
    if (object) {
        static_cast<T*>(object)->~T();
        g_memoryManager->Free(object);
    }
    return 1;
}

// A value-initialised T from the tagged allocator; null when memory runs out.
template <class T>
T* NewNativeObject(uint8_t memTag) {
    void* block = g_memoryManager->Alloc(uint32_t(sizeof(T)), memTag);
    return block ? new (block) T() : nullptr;
}

// The "constructor" a class gets from its declaration: a default native object bound to the new instance.
// When memory runs out the instance stays without an object.
template <EScriptClass C>
int32_t DefaultNativeConstructor(HSCRIPTVM v) {
    using T = typename ScriptNativeOf<C>::Type;
    T* object = NewNativeObject<T>(ScriptNativeOf<C>::kMemTag);
    if (!object) return 0;
    return BindNativeInstance(v, object, ScriptTypeTag(C), &ReleaseNativeObject<T>);
}
// Sound instances come only from the sound engine (CSoundInstance.Init, CSoundEngine.PlayAndForget): the
// constructor makes an instance that holds none and reads as null, never an empty record that the sound rows
// would take for an instance.
template <>
inline int32_t DefaultNativeConstructor<EScriptClass::CSoundInstance>(HSCRIPTVM) {
    return 0;
}

// Value pushes: a new instance of the value class holding its own copy. On false the stack is as before.
inline bool PushCString(HSCRIPTVM v, const String& value) {
    return PushScriptValue(v, "CString", ScriptTypeTag(EScriptClass::CString), value);
}
inline bool PushCPPVec(HSCRIPTVM v, const Vec3& value) {
    return PushScriptValue(v, "CPPVec", ScriptTypeTag(EScriptClass::CPPVec), value);
}
// `value` scalar first (W, X, Y, Z), as CPPQuat stores it.
inline bool PushCPPQuat(HSCRIPTVM v, const Vec4& value) {
    return PushScriptValue(v, "CPPQuat", ScriptTypeTag(EScriptClass::CPPQuat), value);
}

}  // namespace ScriptBind
