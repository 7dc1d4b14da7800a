// Class declaration: RegisterClassType, the bookkeeping members, the class record and native functions.
#include "script/bind/ScriptClassDecl.h"

#include <string>

#include "core/DynArray.h"
#include "core/MemoryManager.h"
#include "script/bind/ScriptVariables.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptNames.h"
#include "script/host/ScriptStackGuard.h"
#include "script/vm/SCApi.h"
#include "script/vm/SCVM.h"

namespace ScriptClassDeclLocal {

// The "__ca" arrays made so far, emptied at shutdown (each holds its classes, which hold it). Never destroyed:
// the host's own static may release the classes at exit, after a function-local static made later is gone.
TDynArray<ScriptObject, TaggedAllocator<MEMTAG_DYNARRAY>>& HierarchyArrays() {
    static auto* arrays = new TDynArray<ScriptObject, TaggedAllocator<MEMTAG_DYNARRAY>>();
    return *arrays;
}

constexpr const char* kThisMask = "t|y|x";

}  // namespace ScriptClassDeclLocal

namespace ScriptBind {

bool RegisterClassType(HSCRIPTVM v, ScriptObject& out, void* tag, const char* name, const char* base) {
    if (!v || !name) return false;
    IQ_SCRIPT_VM_ENTRY();
    ScriptStackGuard guard(v);
    sc_pushroottable(v);
    sc_pushstring(v, name, -1);
    if (base) {
        sc_pushstring(v, base, -1);
        if (SC_FAILED(sc_get(v, -3))) return false;
    }
    if (SC_FAILED(sc_newclass(v, base != nullptr))) return false;
    if (SC_FAILED(sc_settypetag(v, tag))) return false;
    out = v->Top();
    // root, name, class: the class goes into the root table under its name.
    return SC_SUCCEEDED(sc_newslot(v, -3));
}

void CreateClass(ScriptObject cls) {
    HSCRIPTVM v = g_pScriptVM;
    if (!v || cls.m_Type != SCTYPE_CLASS) return;
    IQ_SCRIPT_VM_ENTRY();
    ScriptStackGuard guard(v);
    if (!cls.Exists(ScriptNames::m_ot)) cls.SetValue(ScriptNames::m_ot, ScriptVM::CreateTable());
    if (!cls.Exists(ScriptNames::m_ca)) {
        ScriptObject hierarchy = ScriptVM::CreateArray(1);
        hierarchy.SetValueAt(0, cls);
        cls.SetValue(ScriptNames::m_ca, hierarchy);
        ScriptClassDeclLocal::HierarchyArrays().Add(hierarchy);
    } else {
        const ScriptObject hierarchy = cls.GetValue(ScriptNames::m_ca);
        if (hierarchy.m_Type == SCTYPE_ARRAY) {
            v->Push(hierarchy);
            v->Push(cls);
            sc_arrayappend(v, -2);
        }
    }
    ScriptObject minusOne;
    minusOne = int32_t(-1);
    cls.SetValue(ScriptNames::m_ci, minusOne);
}

void ReleaseScriptClasses() {
    auto& arrays = ScriptClassDeclLocal::HierarchyArrays();
    if (g_pScriptVM) {
        for (uint32_t i = 0; i < arrays.Count(); ++i)
            if (arrays[i].m_Type == SCTYPE_ARRAY) arrays[i].ArrayResize(0);
    }
    arrays.Clear();
    ReleaseVarKeys();
}

CScriptClassDecl::CScriptClassDecl(HSCRIPTVM v, const char* name, const char* base, void* tag)
    : m_vm(v), m_name(name), m_base(base) {
    Declare(tag, nullptr);
}

CScriptClassDecl::CScriptClassDecl(HSCRIPTVM v, const char* name, const char* base, void* tag,
                                   SCFUNCTION defaultConstructor)
    : m_vm(v), m_name(name), m_base(base) {
    Declare(tag, defaultConstructor);
}

void CScriptClassDecl::Declare(void* tag, SCFUNCTION defaultConstructor) {
    if (!m_vm) return;
    IQ_SCRIPT_VM_ENTRY();
    ScriptStackGuard guard(m_vm);
    ScriptObject cls;
    if (!RegisterClassType(m_vm, cls, tag, m_name, m_base)) return;
    if (defaultConstructor) {
        // The constructor comes before the bookkeeping members; nothing depends on that order.
        m_vm->Push(cls);
        ScriptObject closure;
        ScriptVM::CreateFunction(closure, defaultConstructor, "constructor", nullptr);
        m_vm->Pop();
    }
    CreateClass(cls);
    m_class = cls;
}

}  // namespace ScriptBind

namespace ScriptVM {

bool CreateFunction(ScriptObject& out, SCFUNCTION function, const char* name, const char* typeMask) {
    HSCRIPTVM v = g_pScriptVM;
    if (!v || !function || !name) return false;
    IQ_SCRIPT_VM_ENTRY();
    ScriptStackGuard guard(v);
    sc_pushstring(v, name, -1);
    sc_newclosure(v, function, 0);
    sc_setnativeclosurename(v, name);
    if (!typeMask || typeMask[0] != '*') {
        // Masks of any length: the check is `this` followed by the caller's mask.
        std::string check = ScriptClassDeclLocal::kThisMask;
        if (typeMask) check += typeMask;
        if (SC_FAILED(sc_setparamscheck(v, -99999, check.c_str()))) return false;
    }
    ScriptObject closure(v->Top());
    // table, name, closure
    if (SC_FAILED(sc_newslot(v, -3))) return false;
    out = closure;
    return true;
}

}  // namespace ScriptVM
