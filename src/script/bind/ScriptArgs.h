// Argument fetching: one rule per C++ parameter type, strict about types, failing with the VM's messages.
#pragma once

// TScriptArg<P> converts script argument slot `slot` (2 = first script argument) for a parameter of type P:
//   integers          <- integer or float (truncated toward zero; out of range and NaN give -2147483648)
//   float, double     <- integer or float
//   bool              <- bool only
//   SScriptOptionalTrue <- may be left out (trailing): true unless a boolean false is passed
//   const char*       <- string only (the VM's characters, valid during the call)
//   void*             <- user pointer only
//   ScriptObject      <- any value, held by a handle during the call
//   T* of a bound class      <- an instance whose class chain carries T's tag; its native object unadjusted
//   T& of a bound class      <- the same, never null: the value the instance holds, by reference
// Fetch returns false with the VM's last error set; nothing may be called after a failure. A class argument
// accepts a script null, a null-object or a deleted object (as nullptr) only when the row flags it.

#include <cstdint>
#include <type_traits>

#include "script/bind/ScriptBindTypes.h"
#include "script/bind/ScriptNativeInstance.h"
#include "script/host/ScriptObject.h"
#include "script/vm/SCObject.h"
#include "script/vm/SCVM.h"

namespace ScriptBind {

// Sets "wrong argument type, expected '<expected>' got '<value>'" for the slot; returns false.
bool FailArgumentType(HSCRIPTVM v, int32_t slot, const char* expected);
// The class-argument rule: false with the VM's error; on true `object` may be null only when `nullOk`.
bool FetchClassArgument(HSCRIPTVM v, int32_t slot, void* tag, bool nullOk, void*& object);

template <class P, class Enable = void>
struct TScriptArg;

template <class P>
struct TScriptArg<P, std::enable_if_t<std::is_integral_v<P> && !std::is_same_v<P, bool>>> {
    using Storage = P;
    static bool Fetch(HSCRIPTVM v, int32_t slot, bool, Storage& out) {
        const SCObject& o = v->StackGet(slot);
        if (o.m_Type == SCTYPE_INTEGER)
            out = P(o.Integer());
        else if (o.m_Type == SCTYPE_FLOAT)
            out = P(SCFloatToInt(o.Float()));
        else
            return FailArgumentType(v, slot, "integer");
        return true;
    }
    static P Get(Storage& s) { return s; }
};

template <class P>
struct TScriptArg<P, std::enable_if_t<std::is_floating_point_v<P>>> {
    using Storage = P;
    static bool Fetch(HSCRIPTVM v, int32_t slot, bool, Storage& out) {
        const SCObject& o = v->StackGet(slot);
        if (!o.IsNumeric()) return FailArgumentType(v, slot, "float");
        out = P(SCToFloat(o));
        return true;
    }
    static P Get(Storage& s) { return s; }
};

template <>
struct TScriptArg<bool> {
    using Storage = bool;
    static bool Fetch(HSCRIPTVM v, int32_t slot, bool, Storage& out) {
        const SCObject& o = v->StackGet(slot);
        if (o.m_Type != SCTYPE_BOOL) return FailArgumentType(v, slot, "bool");
        out = o.m_Payload != 0;
        return true;
    }
    static bool Get(Storage& s) { return s; }
};

// A bool argument that never fails: any value other than a bool counts as false.
struct SScriptLooseBool {
    bool value = false;
    operator bool() const { return value; }
};

template <>
struct TScriptArg<SScriptLooseBool> {
    using Storage = SScriptLooseBool;
    static bool Fetch(HSCRIPTVM v, int32_t slot, bool, Storage& out) {
        const SCObject& o = v->StackGet(slot);
        out.value = o.m_Type == SCTYPE_BOOL && o.m_Payload != 0;
        return true;
    }
    static SScriptLooseBool Get(Storage& s) { return s; }
};

// A trailing bool argument that the script may leave out: true unless a boolean false is passed.
struct SScriptOptionalTrue {
    bool value = true;
    operator bool() const { return value; }
};

template <>
struct TScriptArg<SScriptOptionalTrue> {
    using Storage = SScriptOptionalTrue;
    static bool Fetch(HSCRIPTVM v, int32_t slot, bool, Storage& out) {
        // Slots past the last passed argument are not the script's: a left-out argument keeps its true.
        const bool passed = slot <= v->m_nTop - v->m_nStackBase;
        out.value = !passed || !(v->StackGet(slot).m_Type == SCTYPE_BOOL && v->StackGet(slot).m_Payload == 0);
        return true;
    }
    static SScriptOptionalTrue Get(Storage& s) { return s; }
};

// The arguments a script must pass: all but the optional ones.
template <class... P>
constexpr int32_t RequiredScriptArgCount() {
    return (0 + ... + (std::is_same_v<std::remove_cvref_t<P>, SScriptOptionalTrue> ? 0 : 1));
}

template <>
struct TScriptArg<const char*> {
    using Storage = const char*;
    static bool Fetch(HSCRIPTVM v, int32_t slot, bool, Storage& out);
    static const char* Get(Storage& s) { return s; }
};

template <>
struct TScriptArg<void*> {
    using Storage = void*;
    static bool Fetch(HSCRIPTVM v, int32_t slot, bool, Storage& out) {
        const SCObject& o = v->StackGet(slot);
        if (o.m_Type != SCTYPE_USERPOINTER) return FailArgumentType(v, slot, "userdata");
        out = o.UserPointer();
        return true;
    }
    static void* Get(Storage& s) { return s; }
};

// Any value, held for the call; by value, const reference or reference.
template <class P>
struct TScriptArg<P, std::enable_if_t<std::is_same_v<std::remove_cvref_t<P>, ScriptObject>>> {
    using Storage = ScriptObject;
    static bool Fetch(HSCRIPTVM v, int32_t slot, bool, Storage& out) {
        out = v->StackGet(slot);
        return true;
    }
    static Storage& Get(Storage& s) { return s; }
};

template <class T>
struct TScriptArg<T*, std::enable_if_t<TScriptClassOf<std::remove_cv_t<T>>::kBound>> {
    using Storage = void*;
    static bool Fetch(HSCRIPTVM v, int32_t slot, bool nullOk, Storage& out) {
        return FetchClassArgument(v, slot, TScriptClassOf<std::remove_cv_t<T>>::Tag(), nullOk, out);
    }
    static T* Get(Storage& s) { return static_cast<T*>(s); }
};

template <class T>
struct TScriptArg<T&, std::enable_if_t<TScriptClassOf<std::remove_cv_t<T>>::kBound>> {
    using Storage = void*;
    static bool Fetch(HSCRIPTVM v, int32_t slot, bool, Storage& out) {
        return FetchClassArgument(v, slot, TScriptClassOf<std::remove_cv_t<T>>::Tag(), false, out);
    }
    static T& Get(Storage& s) { return *static_cast<T*>(s); }
};

}  // namespace ScriptBind
