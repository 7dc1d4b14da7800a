// Result pushing: one rule per C++ result type; each push returns what the native function returns (0 or 1).
#pragma once

// TScriptResult<R, Flags>::Push(v, result, owner) pushes the engine function's result on the calling VM:
//   void -> nothing (0); integers -> integer, the low 32 bits; float, double -> float; bool -> bool;
//   const char* -> an interned string ("" for null); ScriptObject -> the value it holds;
//   T* of a bound class -> a new instance of T's script class referring to the object (a null pointer gives a
//     null-object instance; with kApiOwnedResult the instance owns the object; a counted class's instance holds
//     a reference), or for a value class an alias
//     of the engine's value;
//   T of a bound class, or const T& -> a new instance holding its own copy (an alias with kApiRefResult).
// An alias made by a method keeps its owner: a receiver that owns its native object is held alive by the
// alias, and storage of an engine object is reached through the object's handle (null once it is gone). When the
// instance cannot be made (a script removed or replaced the class), the failure is reported through the VM's print
// function with the call stack and the script gets null: no error is raised, no slot is left over.

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/Ptr.h"
#include "core/ScriptHandle.h"
#include "script/bind/ScriptBindTypes.h"
#include "script/bind/ScriptNativeInstance.h"
#include "script/host/ScriptObject.h"
#include "script/vm/SCApi.h"
#include "script/vm/SCVM.h"

namespace ScriptBind {

// Pushes the interned text ("" for null).
void PushResultString(HSCRIPTVM v, const char* text);
// Pushes an instance of `className` referring to `word` (an address or a handle word); 0 and the report on
// failure.
int32_t PushResultInstance(HSCRIPTVM v, const char* className, void* word);
// Pushes an instance of `className` that owns the engine object of handle word `word` (PushOwnedEngineObject);
// 0 and the report on failure.
int32_t PushResultOwned(HSCRIPTVM v, const char* className, void* tag, void* word, SCRELEASEHOOK hook);
// The release hook of a script-owned engine object: the object, when it still lives, goes back through its
// class's TScriptOwnedRelease.
template <class T>
int32_t ReleaseOwnedEngineObject(void* word, int32_t /*size*/) {
    if (T* object = static_cast<T*>(ScriptHandles::Resolve(word))) TScriptOwnedRelease<T>::Release(object);
    return 1;
}
// The release hook of a counted engine object: the script value's reference is dropped (the last one frees
// the object).
template <class T>
int32_t ReleaseCountedEngineObject(void* word, int32_t /*size*/) {
    using Guardian = typename TScriptCounted<T>::Guardian;
    if (T* object = static_cast<T*>(ScriptHandles::Resolve(word))) {
        // The Ptr takes a reference, the count gives the script's back, and the Ptr's release frees on zero.
        Ptr<T, Guardian> drop(object);
        Guardian::Lock();
        Guardian::DropReference(static_cast<CRefCountedObject*>(object)->refCount);
        Guardian::Unlock();
    }
    return 1;
}
// Pushes an alias of `value` (storage inside the native object of `owner`, the receiver, or null for none);
// 0 and the report on failure.
int32_t PushResultAlias(HSCRIPTVM v, const char* className, void* value, const ScriptObject* owner);
// Reports a failed copy (the copy pushes leave the stack as before) and returns 0.
int32_t ReportFailedCopy(HSCRIPTVM v);

template <class R, uint32_t Flags, class Enable = void>
struct TScriptResult;

template <uint32_t Flags>
struct TScriptResult<void, Flags> {};

template <class R, uint32_t Flags>
struct TScriptResult<R, Flags, std::enable_if_t<std::is_integral_v<R> && !std::is_same_v<R, bool>>> {
    static int32_t Push(HSCRIPTVM v, R value, const ScriptObject*) {
        v->Push(SCObject(int32_t(uint32_t(value))));
        return 1;
    }
};

template <class R, uint32_t Flags>
struct TScriptResult<R, Flags, std::enable_if_t<std::is_floating_point_v<R>>> {
    static int32_t Push(HSCRIPTVM v, R value, const ScriptObject*) {
        sc_pushfloat(v, float(value));
        return 1;
    }
};

template <uint32_t Flags>
struct TScriptResult<bool, Flags> {
    static int32_t Push(HSCRIPTVM v, bool value, const ScriptObject*) {
        // Engine functions may hand back any non-zero byte as true.
        uint8_t byte;
        std::memcpy(&byte, &value, 1);
        v->Push(SCObject(byte != 0));
        return 1;
    }
};

template <class R, uint32_t Flags>
struct TScriptResult<
    R, Flags,
    std::enable_if_t<std::is_same_v<std::remove_cv_t<R>, const char*> || std::is_same_v<std::remove_cv_t<R>, char*>>> {
    static int32_t Push(HSCRIPTVM v, const char* value, const ScriptObject*) {
        PushResultString(v, value);
        return 1;
    }
};

template <class R, uint32_t Flags>
struct TScriptResult<R, Flags, std::enable_if_t<std::is_same_v<std::remove_cvref_t<R>, ScriptObject>>> {
    static int32_t Push(HSCRIPTVM v, const ScriptObject& value, const ScriptObject*) {
        v->Push(value);
        return 1;
    }
};

// A copy in a new instance, built by the class's script constructor on the calling VM.
template <class T>
int32_t PushResultCopy(HSCRIPTVM v, const T& value) {
    using Class = TScriptClassOf<T>;
    if (!PushScriptValue(v, Class::kName, Class::Tag(), value)) return ReportFailedCopy(v);
    return 1;
}

template <class T, uint32_t Flags>
struct TScriptResult<T*, Flags, std::enable_if_t<TScriptClassOf<std::remove_cv_t<T>>::kBound>> {
    using Class = TScriptClassOf<std::remove_cv_t<T>>;
    static int32_t Push(HSCRIPTVM v, T* value, const ScriptObject* owner) {
        if constexpr (Class::kValue) {
            if constexpr ((Flags & kApiCopyResult) != 0) {
                if (!value) return PushResultInstance(v, Class::kName, nullptr);
                return PushResultCopy(v, *value);
            } else {
                return PushResultAlias(v, Class::kName, const_cast<void*>(static_cast<const void*>(value)), owner);
            }
        } else if constexpr (TScriptCounted<std::remove_cv_t<T>>::kCounted) {
            // A counted object: the instance owns one reference, held as the object's address.
            using Plain = std::remove_cv_t<T>;
            using Guardian = typename TScriptCounted<Plain>::Guardian;
            Plain* object = const_cast<Plain*>(value);
            if (object) {
                Guardian::Lock();
                Guardian::AddReference(static_cast<CRefCountedObject*>(object)->refCount);
                Guardian::Unlock();
            }
            const int32_t pushed =
                PushResultOwned(v, Class::kName, Class::Tag(), object, &ReleaseCountedEngineObject<Plain>);
            if (!pushed && object) ReleaseCountedEngineObject<Plain>(object, 0);  // no instance holds it
            return pushed;
        } else if constexpr (TScriptHandleObject<std::remove_cv_t<T>>::kHandle) {
            // Engine objects reach scripts as handle words, never as addresses.
            void* word = value ? reinterpret_cast<void*>(
                                     value->GetScriptHandle(const_cast<void*>(static_cast<const void*>(value))))
                               : nullptr;
            if constexpr ((Flags & kApiOwnedResult) != 0)
                return PushResultOwned(v, Class::kName, Class::Tag(), word,
                                       &ReleaseOwnedEngineObject<std::remove_cv_t<T>>);
            else
                return PushResultInstance(v, Class::kName, word);
        } else {
            return PushResultInstance(v, Class::kName, const_cast<void*>(static_cast<const void*>(value)));
        }
    }
};

template <class T, uint32_t Flags>
struct TScriptResult<T, Flags, std::enable_if_t<TScriptClassOf<std::remove_cvref_t<T>>::kBound>> {
    using Value = std::remove_cvref_t<T>;
    static int32_t Push(HSCRIPTVM v, const Value& value, const ScriptObject* owner) {
        if constexpr (std::is_reference_v<T> && (Flags & kApiRefResult) != 0) {
            return TScriptResult<Value*, Flags & ~kApiCopyResult>::Push(v, const_cast<Value*>(&value), owner);
        } else {
            return PushResultCopy(v, value);
        }
    }
};

}  // namespace ScriptBind
