// The API table's rows: what each IQ_API_* line of api/*.inc becomes, and the sinks that consume them.
#pragma once

// The script API is written once as data, one .inc file per class family, each line one registration in
// registration order:
//   IQ_API_METHOD(Class, "Name", &T::Fn, flags)  an instance method of script class Class
//   IQ_API_STATIC(Class, "Name", &Fn, flags)     a static function (slot 1 ignored)
//   IQ_API_CTOR(Class, &Fn, flags)               "constructor": a static function, or with kApiAnyArgs a native
//                                                function that reads any arguments itself
//   IQ_API_ATTR(Class, "name")                   a class attribute set to true
//   IQ_API_VAR(Class, "Name", field)             a bound member variable: the int, float or bool `field`
//   IQ_API_NOOP(Class, "Name", void(args...))    a static function that accepts its arguments and does nothing
//   IQ_API_IS_NULL(Class), IQ_API_NULL(Class)     the shared statics IsNull (instance) -> bool, Null () -> Class
//   IQ_API_COMPLETE(Class)                       every registration of the class is in the table
// Class is a native type with an IQ_SCRIPT_CLASS line. The lines expand inside a visitor function that hands
// every row to a sink (`sink`): the registration sink binds the rows of one class into the VM, the API check
// reads their descriptors. Thunks are templates over the function, so new rows need no glue.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "script/bind/ScriptBindTypes.h"
#include "script/bind/ScriptSignature.h"
#include "script/bind/ScriptThunks.h"
#include "script/host/ScriptObject.h"

namespace ScriptBind {

enum class EScriptMemberKind : uint8_t { Method, Static, Ctor, Attr, Var };

struct ScriptApiRow {
    EScriptMemberKind kind;
    const char* name;
    SCFUNCTION function;                    // null for attributes
    void (*describe)(CSignatureText& out);  // null for attributes, variables and any-argument constructors
    uint32_t flags;
    bool noop;
    uintptr_t varOffset = 0;                       // variables: the field's offset in the native object
    EScriptVarType varType = EScriptVarType::Int;  // variables: the field's type
};

class IScriptApiSink {
public:
    virtual ~IScriptApiSink() = default;
    virtual void AddRow(uintptr_t classTag, const char* className, const ScriptApiRow& row) = 0;
    virtual void MarkComplete(uintptr_t /*classTag*/) {}
};

// A family's visitor: hands every row of its .inc file to the sink, in order.
using ScriptApiVisitor = void (*)(IScriptApiSink& sink);
// The visitors of the engine's families, in class-table order; `count` receives their number.
const ScriptApiVisitor* GetScriptApiFamilies(uint32_t& count);
// Adds the family of a library above the binding (a static registrar of that library, before any script
// starts); false when the list is full. Its rows join the classes they name.
bool AddScriptApiFamily(ScriptApiVisitor visitor);

// --- Member registration on a class (with the host VM). Each leaves the stack as it found it. ---
// class[name] = a native closure over `function` (a metamethod name becomes a metamethod; the last binding of
// a name wins).
void RegisterMethod(const ScriptObject& cls, const char* name, SCFUNCTION function);
void RegisterStaticFunction(const ScriptObject& cls, const char* name, SCFUNCTION function);
// Sets class attribute name = true, creating the class's attribute table when it has none.
void SetClassAttribute(const ScriptObject& cls, const char* name);
// Binds every row that the visitors give for the class with tag `classTag` into `cls`, in row order.
void RegisterApiRows(const ScriptObject& cls, uintptr_t classTag, const ScriptApiVisitor* visitors, uint32_t count);

// Row makers behind the macros.
template <class C, auto Fn, uint32_t Flags>
ScriptApiRow MakeMethodRow(const char* name) {
    return {EScriptMemberKind::Method,
            name,
            &MethodThunk<C, Fn, Flags>,
            &DescribeScriptSignature<decltype(Fn), Flags>,
            Flags,
            false};
}
template <auto Fn, uint32_t Flags>
ScriptApiRow MakeStaticRow(EScriptMemberKind kind, const char* name, bool noop = false) {
    return {kind, name, &StaticThunk<Fn, Flags>, &DescribeScriptSignature<decltype(Fn), Flags>, Flags, noop};
}
template <auto Fn, uint32_t Flags>
ScriptApiRow MakeCtorRow() {
    if constexpr ((Flags & kApiAnyArgs) != 0) {
        static_assert(std::is_same_v<decltype(Fn), SCFUNCTION>, "an any-argument constructor reads the stack itself");
        return {EScriptMemberKind::Ctor, "constructor", Fn, nullptr, Flags, false};
    } else {
        return MakeStaticRow<Fn, Flags>(EScriptMemberKind::Ctor, "constructor");
    }
}

// IsNull: true for a null, a null-object or a deleted object (the argument accepts them). Null: no object, which
// the script gets as an instance of the class holding null.
template <class T>
bool ScriptIsNull(T* object) {
    return object == nullptr;
}
template <class T>
T* ScriptNull() {
    return nullptr;
}

// The variable type of a field type: int32_t, float or bool.
template <class F>
constexpr EScriptVarType ScriptVarTypeOf() {
    using Plain = std::remove_cvref_t<F>;
    static_assert(std::is_same_v<Plain, int32_t> || std::is_same_v<Plain, float> || std::is_same_v<Plain, bool>,
                  "bound variables are 32-bit integers, floats or bools");
    if constexpr (std::is_same_v<Plain, int32_t>)
        return EScriptVarType::Int;
    else if constexpr (std::is_same_v<Plain, float>)
        return EScriptVarType::Float;
    else
        return EScriptVarType::Bool;
}
template <class F>
ScriptApiRow MakeVarRow(const char* name, uintptr_t offset) {
    return {EScriptMemberKind::Var, name, nullptr, nullptr, 0, false, offset, ScriptVarTypeOf<F>()};
}

}  // namespace ScriptBind

#define IQ_API_CLASS_TAG(Class) ScriptBind::TScriptClassOf<Class>::kTag, ScriptBind::TScriptClassOf<Class>::kName
#define IQ_API_METHOD(Class, Name, Fn, Flags) \
    sink.AddRow(IQ_API_CLASS_TAG(Class), ScriptBind::MakeMethodRow<Class, Fn, (Flags)>(Name));
#define IQ_API_STATIC(Class, Name, Fn, Flags) \
    sink.AddRow(IQ_API_CLASS_TAG(Class),      \
                ScriptBind::MakeStaticRow<Fn, (Flags)>(ScriptBind::EScriptMemberKind::Static, Name));
#define IQ_API_CTOR(Class, Fn, Flags) sink.AddRow(IQ_API_CLASS_TAG(Class), ScriptBind::MakeCtorRow<Fn, (Flags)>());
#define IQ_API_ATTR(Class, Name) \
    sink.AddRow(IQ_API_CLASS_TAG(Class), {ScriptBind::EScriptMemberKind::Attr, Name, nullptr, nullptr, 0, false});
#define IQ_API_NOOP(Class, Name, Signature)                                                                           \
    sink.AddRow(IQ_API_CLASS_TAG(Class), ScriptBind::MakeStaticRow<ScriptBind::TScriptNoOp<Signature>::kFunction, 0>( \
                                             ScriptBind::EScriptMemberKind::Static, Name, true));
#define IQ_API_VAR(Class, Name, Field) \
    sink.AddRow(IQ_API_CLASS_TAG(Class), ScriptBind::MakeVarRow<decltype(Class::Field)>(Name, offsetof(Class, Field)));
#define IQ_API_IS_NULL(Class) IQ_API_STATIC(Class, "IsNull", &ScriptBind::ScriptIsNull<Class>, ScriptBind::ApiNullOk(1))
#define IQ_API_NULL(Class) IQ_API_STATIC(Class, "Null", &ScriptBind::ScriptNull<Class>, ScriptBind::kApiNone)
#define IQ_API_COMPLETE(Class) sink.MarkComplete(ScriptBind::TScriptClassOf<Class>::kTag);
