// What the binder knows of C++ types: the script class of a native type and the flags of an API row.
#pragma once

// A native type reaches scripts as the script class named by TScriptClassOf<T>: its name, its type tag and
// whether it is a value class (a result by value is a copy shown under the plain class name). Every bound
// native type gets one IQ_SCRIPT_CLASS line next to its declaration of script use; the value classes of the
// engine (CPPVec = Vec3, CPPQuat = Vec4, CString = String) are declared below.
//
// Row flags say what the C++ types cannot: which class arguments accept null, whether a reference result
// aliases the engine's value or is copied, and which constructor reads its arguments itself.

#include <cstdint>
#include <type_traits>

#include "core/ScriptHandle.h"
#include "core/String.h"
#include "core/Vec.h"
#include "script/bind/ScriptClassTable.h"

namespace ScriptBind {

template <class T>
struct TScriptClassOf {
    static constexpr bool kBound = false;
};

// Flags of an API row.
enum : uint32_t {
    kApiNone = 0,
    kApiNullOkMask = 0xFFFFu,    // bit n-1: class argument n accepts null, a null-object or a deleted object
    kApiRefResult = 1u << 16,    // a reference result aliases the engine's value (default: copied)
    kApiCopyResult = 1u << 17,   // a pointer result of a value class is copied (default: aliased)
    kApiAnyArgs = 1u << 18,      // constructor: a native function that reads any arguments itself
    kApiOwnedResult = 1u << 19,  // an engine object result belongs to the script value (TScriptOwnedRelease)
    kApiAliasArg1 = 1u << 20,    // static: an alias result points into argument 1, which it keeps alive
};
constexpr uint32_t ApiNullOk(uint32_t argument) { return 1u << (argument - 1); }

// How a script value that owns an engine object (a kApiOwnedResult row) gives it back when the VM releases
// the value: the class specialises it with `static void Release(T* object)`.
template <class T>
struct TScriptOwnedRelease;

// Engine objects that live by reference count (a CRefCountedObject) reach scripts as counted references: the
// script value takes a reference when it is made and drops it when the VM releases it, so an object stays
// alive while a script holds it. A class opts in with IQ_SCRIPT_COUNTED_CLASS, naming the guardian of its Ptrs.
template <class T>
struct TScriptCounted {
    static constexpr bool kCounted = false;
};

// Engine objects that are script handle targets reach scripts as handle words. A class defined by a library
// above the binding is only declared here; it declares itself no handle target with IQ_SCRIPT_PLAIN_CLASS.
template <class T>
struct TScriptHandleObject {
    static constexpr bool kHandle = std::is_base_of_v<CScriptHandleTarget, T>;
};

}  // namespace ScriptBind

// Declares the script class of native type T: IQ_SCRIPT_CLASS(T, "Name", tag, isValueClass).
#define IQ_SCRIPT_CLASS(T, Name, TagValue, IsValue)                  \
    template <>                                                      \
    struct ScriptBind::TScriptClassOf<T> {                           \
        static constexpr bool kBound = true;                         \
        static constexpr const char* kName = Name;                   \
        static constexpr uintptr_t kTag = uintptr_t(TagValue);       \
        static constexpr bool kValue = IsValue;                      \
        static void* Tag() { return reinterpret_cast<void*>(kTag); } \
    }

// An engine class whose C++ name is its script name, tagged by the class table.
#define IQ_SCRIPT_ENGINE_CLASS(T) IQ_SCRIPT_CLASS(T, #T, ScriptBind::EScriptClass::T, false)

// Marks a bound engine class that the binding only declares as reaching scripts by its address.
#define IQ_SCRIPT_PLAIN_CLASS(T)                \
    template <>                                 \
    struct ScriptBind::TScriptHandleObject<T> { \
        static constexpr bool kHandle = false;  \
    }

// Marks engine class T (bound, derived from CRefCountedObject) as held by counted references; Guardian is the
// locking of its Ptrs.
#define IQ_SCRIPT_COUNTED_CLASS(T, GuardianType) \
    template <>                                  \
    struct ScriptBind::TScriptCounted<T> {       \
        static constexpr bool kCounted = true;   \
        using Guardian = GuardianType;           \
    }

IQ_SCRIPT_CLASS(String, "CString", ScriptBind::EScriptClass::CString, true);
IQ_SCRIPT_CLASS(Vec3, "CPPVec", ScriptBind::EScriptClass::CPPVec, true);
IQ_SCRIPT_CLASS(Vec4, "CPPQuat", ScriptBind::EScriptClass::CPPQuat, true);
