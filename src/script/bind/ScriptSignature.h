// Signature descriptors: the script-side words of a bound function's arguments and result, from its C++ types.
#pragma once

// The text reads "(float, float, float) -> CPPVec": the argument words in script order, then the result word.
// Argument words: int, float, bool, string, userpointer, object, or a class name (CPPVec and CPPQuat for the
// values held by such instances). Result words: none, int, float, bool, string, object, a class name (an
// instance referring to the engine object), "CPPVec ref" style aliases, plain value-class names for copies of
// CPPVec, CPPQuat and CString, and "<Class> copy" for copies of other classes. A trailing VM parameter is not
// a script argument and is not shown.

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "script/bind/ScriptArgs.h"
#include "script/bind/ScriptBindTypes.h"
#include "script/bind/ScriptThunks.h"

namespace ScriptBind {

// A small text buffer for descriptors (cut at its size).
struct CSignatureText {
    char text[256] = {};
    size_t length = 0;
    void Append(const char* s) {
        while (*s && length + 1 < sizeof(text)) text[length++] = *s++;
        text[length] = 0;
    }
};

template <class P>
const char* ScriptArgWord() {
    using Plain = std::remove_cvref_t<P>;
    if constexpr (std::is_same_v<Plain, bool> || std::is_same_v<Plain, SScriptLooseBool> ||
                  std::is_same_v<Plain, SScriptOptionalTrue>)
        return "bool";
    else if constexpr (std::is_integral_v<Plain>)
        return "int";
    else if constexpr (std::is_floating_point_v<Plain>)
        return "float";
    else if constexpr (std::is_same_v<Plain, const char*>)
        return "string";
    else if constexpr (std::is_same_v<Plain, void*>)
        return "userpointer";
    else if constexpr (std::is_same_v<Plain, ScriptObject>)
        return "object";
    else if constexpr (std::is_pointer_v<Plain>)
        return TScriptClassOf<std::remove_cv_t<std::remove_pointer_t<Plain>>>::kName;
    else
        return TScriptClassOf<Plain>::kName;
}

template <class R, uint32_t Flags>
void AppendScriptResultWord(CSignatureText& out) {
    using Plain = std::remove_cvref_t<R>;
    if constexpr (std::is_void_v<R>)
        out.Append("none");
    else if constexpr (std::is_same_v<Plain, bool>)
        out.Append("bool");
    else if constexpr (std::is_integral_v<Plain>)
        out.Append("int");
    else if constexpr (std::is_floating_point_v<Plain>)
        out.Append("float");
    else if constexpr (std::is_same_v<Plain, const char*> || std::is_same_v<Plain, char*>)
        out.Append("string");
    else if constexpr (std::is_same_v<Plain, ScriptObject>)
        out.Append("object");
    else if constexpr (std::is_pointer_v<Plain>) {
        using Class = TScriptClassOf<std::remove_cv_t<std::remove_pointer_t<Plain>>>;
        out.Append(Class::kName);
        if constexpr (Class::kValue) out.Append((Flags & kApiCopyResult) ? "" : " ref");
    } else {
        using Class = TScriptClassOf<Plain>;
        out.Append(Class::kName);
        const bool alias = std::is_reference_v<R> && (Flags & kApiRefResult) != 0;
        if (alias && Class::kValue)
            out.Append(" ref");
        else if (!alias && !Class::kValue)
            out.Append(" copy");
    }
}

template <class Params, size_t... I>
void AppendScriptArgWords(CSignatureText& out, std::index_sequence<I...>) {
    ((out.Append(I ? ", " : ""), out.Append(ScriptArgWord<std::tuple_element_t<I, Params>>())), ...);
}

// Writes the descriptor of function (or member-function) pointer type F bound with Flags.
template <class F, uint32_t Flags>
void DescribeScriptSignature(CSignatureText& out) {
    using Traits = TFunctionTraits<F>;
    using Params = TScriptParams<typename Traits::Params>;
    out.Append("(");
    AppendScriptArgWords<Params>(out, std::make_index_sequence<std::tuple_size_v<Params>>{});
    out.Append(") -> ");
    AppendScriptResultWord<typename Traits::Result, Flags>(out);
}

}  // namespace ScriptBind
