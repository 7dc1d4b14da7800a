// The dispatch thunks: native functions that check the receiver, fetch the arguments, call and push the result.
#pragma once

// A bound member or static function becomes a native closure over one thunk instantiated for it: the engine
// function is the thunk's template argument, so the closure carries no payload and a call looks nothing up.
// The thunk hands the function to the marshaller of its signature, which all functions of that signature share.
//   MethodThunk<C, Fn, Flags>: slot 1 must be an instance of script class C (its tag, or an entry under the tag
//     in its "__ot") whose native object is alive; the object is called as a C, so a method of any base (a
//     virtual one, one of a second base) gets the right `this`. The receiver is held during the call.
//   StaticThunk<Fn, Flags>: slot 1 is ignored. A function whose last parameter is the VM gets the calling VM
//     there and only the script's arguments before it (the static constructors).
// Arguments are strict (ScriptArgs.h): too few is "wrong number of parameters" (optional ones may be left out),
// surplus ones are ignored, a failed fetch fails the call, and nothing is called after a failure. Results:
// ScriptResults.h.

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "script/bind/ScriptArgs.h"
#include "script/bind/ScriptResults.h"
#include "script/vm/SCApi.h"
#include "script/vm/SCVM.h"

namespace ScriptBind {

// The parts of a function or member-function pointer type.
template <class F>
struct TFunctionTraits;
template <class R, class... A>
struct TFunctionTraits<R (*)(A...)> {
    using Result = R;
    using Params = std::tuple<A...>;
};
template <class R, class... A>
struct TFunctionTraits<R (*)(A...) noexcept> : TFunctionTraits<R (*)(A...)> {};
template <class R, class B, class... A>
struct TFunctionTraits<R (B::*)(A...)> : TFunctionTraits<R (*)(A...)> {
    using Owner = B;
};
template <class R, class B, class... A>
struct TFunctionTraits<R (B::*)(A...) const> : TFunctionTraits<R (*)(A...)> {
    using Owner = B;
};
template <class R, class B, class... A>
struct TFunctionTraits<R (B::*)(A...) noexcept> : TFunctionTraits<R (*)(A...)> {
    using Owner = B;
};
template <class R, class B, class... A>
struct TFunctionTraits<R (B::*)(A...) const noexcept> : TFunctionTraits<R (*)(A...)> {
    using Owner = B;
};

// True when the parameter list ends with the VM (the static constructors).
template <class Params>
struct TTakesVM : std::false_type {};
template <class... A>
requires(sizeof...(A) > 0) struct TTakesVM<std::tuple<A...>>
    : std::is_same<std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>, HSCRIPTVM> {
};

// The parameters the script passes: all of them, or all but the trailing VM.
template <class Params, class Seq>
struct TTakeParams;
template <class Params, size_t... I>
struct TTakeParams<Params, std::index_sequence<I...>> {
    using Type = std::tuple<std::tuple_element_t<I, Params>...>;
};
template <class Params>
using TScriptParams =
    typename TTakeParams<Params,
                         std::make_index_sequence<std::tuple_size_v<Params> - (TTakesVM<Params>::value ? 1 : 0)>>::Type;

// Fetches the script arguments and hands them to `call`, which calls and pushes.
template <uint32_t Flags, class Params>
struct TScriptInvoker;
template <uint32_t Flags, class... P>
struct TScriptInvoker<Flags, std::tuple<P...>> {
    template <class Call>
    static int32_t Run(HSCRIPTVM v, Call&& call) {
        if (v->m_nTop - v->m_nStackBase - 1 < RequiredScriptArgCount<P...>())
            return sc_throwerror(v, "wrong number of parameters");
        return Fetch(v, call, std::index_sequence_for<P...>{});
    }

private:
    template <class Call, size_t... I>
    static int32_t Fetch([[maybe_unused]] HSCRIPTVM v, Call& call, std::index_sequence<I...>) {
        std::tuple<typename TScriptArg<P>::Storage...> storage;
        // Left to right, stopping at the first failure: the leftmost bad argument is the one named.
        const bool fetched =
            (TScriptArg<P>::Fetch(v, int32_t(I + 2), ((Flags >> I) & 1) != 0, std::get<I>(storage)) && ...);
        if (!fetched) return SC_ERROR;
        return call(TScriptArg<P>::Get(std::get<I>(storage))...);
    }
};

// Calls `invoke` and pushes what it returns.
template <class R, uint32_t Flags, class Invoke>
int32_t CallAndPush(HSCRIPTVM v, const ScriptObject* owner, Invoke&& invoke) {
    if constexpr (std::is_void_v<R>) {
        invoke();
        return 0;
    } else {
        return TScriptResult<R, Flags>::Push(v, invoke(), owner);
    }
}

// The call of one native signature, shared by every function of that signature (and receiver class): the
// function comes in as a value, so a row instantiates only its two-line thunk. Kept out of line for that.
template <class C, class F, uint32_t Flags>
struct TMethodMarshaller {
    __attribute__((noinline)) static int32_t Call(HSCRIPTVM v, F fn) {
        using Traits = TFunctionTraits<F>;
        using R = typename Traits::Result;
        void* object = nullptr;
        if (!FindNativeObject(v, 1, TScriptClassOf<C>::Tag(), object)) return SC_ERROR;
        if (!object) return sc_throwerror(v, "the native object is null or deleted");
        // The method may make the script drop its receiver; the receiver lives until the result is pushed.
        const ScriptObject receiver(v->StackGet(1));
        // Converted to the class that declares the method first: a method of a second base gets its `this`.
        auto* self = static_cast<typename Traits::Owner*>(static_cast<C*>(object));
        return TScriptInvoker<Flags, typename Traits::Params>::Run(v, [&](auto&&... args) -> int32_t {
            return CallAndPush<R, Flags>(
                v, &receiver, [&]() -> decltype(auto) { return (self->*fn)(std::forward<decltype(args)>(args)...); });
        });
    }
};

template <class F, uint32_t Flags>
struct TStaticMarshaller {
    __attribute__((noinline)) static int32_t Call(HSCRIPTVM v, F fn) {
        using Traits = TFunctionTraits<F>;
        using R = typename Traits::Result;
        using Params = typename Traits::Params;
        // A result aliasing storage of the first argument holds that argument as its owner.
        const ScriptObject argument1((Flags & kApiAliasArg1) != 0 ? ScriptObject(v->StackGet(2)) : ScriptObject());
        const ScriptObject* owner = (Flags & kApiAliasArg1) != 0 ? &argument1 : nullptr;
        return TScriptInvoker<Flags, TScriptParams<Params>>::Run(v, [&](auto&&... args) -> int32_t {
            return CallAndPush<R, Flags>(v, owner, [&]() -> decltype(auto) {
                if constexpr (TTakesVM<Params>::value)
                    return fn(std::forward<decltype(args)>(args)..., v);
                else
                    return fn(std::forward<decltype(args)>(args)...);
            });
        });
    }
};

template <class C, auto Fn, uint32_t Flags>
int32_t MethodThunk(HSCRIPTVM v) {
    return TMethodMarshaller<C, decltype(Fn), Flags>::Call(v, Fn);
}

template <auto Fn, uint32_t Flags>
int32_t StaticThunk(HSCRIPTVM v) {
    return TStaticMarshaller<decltype(Fn), Flags>::Call(v, Fn);
}

// The one engine function of the members that accept their arguments and do nothing.
template <class... A>
void ScriptNoOp(A...) {}
template <class Signature>
struct TScriptNoOp;
template <class... A>
struct TScriptNoOp<void(A...)> {
    static constexpr void (*kFunction)(A...) = &ScriptNoOp<A...>;
};

}  // namespace ScriptBind
