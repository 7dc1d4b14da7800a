// Member registration: methods, static functions, constructors and attributes from the API table's rows.
#include "script/bind/ScriptApiRows.h"

#include "script/bind/ScriptClassDecl.h"
#include "script/bind/ScriptVariables.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptStackGuard.h"
#include "script/vm/SCApi.h"
#include "script/vm/SCVM.h"

namespace ScriptApiRowsLocal {

// Builds class, name and closure on the VM stack, then stores them as one slot. If the VM, class,
// name or function is missing, it returns before touching the stack.
void NewClosureSlot(const ScriptObject& cls, const char* name, SCFUNCTION function) {
    HSCRIPTVM v = g_pScriptVM;
    if (!v || cls.m_Type != SCTYPE_CLASS || !name || !function) return;
    IQ_SCRIPT_VM_ENTRY();
    ScriptStackGuard guard(v);
    v->Push(cls);
    // Key first, then value: with the closure on top, index -3 in the slot call is the class.
    sc_pushstring(v, name, -1);
    // Unnamed and unchecked: the thunk makes every argument check itself.
    sc_newclosure(v, function, 0);
    // A refused slot leaves the member missing; the guard rebalances the stack.
    sc_newslot(v, -3);
}

// Binds the rows of one class.
class CScriptRegisterSink : public ScriptBind::IScriptApiSink {
public:
    CScriptRegisterSink(const ScriptObject& cls, uintptr_t tag) : m_cls(cls), m_tag(tag) {}
    void AddRow(uintptr_t classTag, const char*, const ScriptBind::ScriptApiRow& row) override {
        // A visitor hands over the rows of its whole family, so the tag alone picks out this
        // class's rows; the class name is ignored.
        if (classTag != m_tag) return;
        switch (row.kind) {
            case ScriptBind::EScriptMemberKind::Method:
                ScriptBind::RegisterMethod(m_cls, row.name, row.function);
                break;
            case ScriptBind::EScriptMemberKind::Static:
                ScriptBind::RegisterStaticFunction(m_cls, row.name, row.function);
                break;
            case ScriptBind::EScriptMemberKind::Ctor:
                // CreateFunction is not told the class, so the class is pushed first and the guard
                // takes it off again. Other constructors are bound like static functions, under
                // the row's name.
                if (row.flags & ScriptBind::kApiAnyArgs) {
                    if (HSCRIPTVM v = g_pScriptVM) {
                        ScriptStackGuard guard(v);
                        v->Push(m_cls);
                        ScriptObject closure;
                        ScriptVM::CreateFunction(closure, row.function, "constructor", "*");
                    }
                } else {
                    ScriptBind::RegisterStaticFunction(m_cls, row.name, row.function);
                }
                break;
            case ScriptBind::EScriptMemberKind::Attr:
                ScriptBind::SetClassAttribute(m_cls, row.name);
                break;
            case ScriptBind::EScriptMemberKind::Var:
                ScriptBind::RegisterMemberVariable(m_cls, uint32_t(m_tag), row.name, row.varOffset, row.varType);
                break;
        }
    }

private:
    // Held by reference, so the class handle must outlive the sink; RegisterApiRows keeps the sink
    // only for its own call.
    const ScriptObject& m_cls;
    uintptr_t m_tag;
};

}  // namespace ScriptApiRowsLocal

namespace ScriptBind {

void RegisterMethod(const ScriptObject& cls, const char* name, SCFUNCTION function) {
    ScriptApiRowsLocal::NewClosureSlot(cls, name, function);
}

void RegisterStaticFunction(const ScriptObject& cls, const char* name, SCFUNCTION function) {
    // Statics live in the same member table; their thunks never read `this`.
    ScriptApiRowsLocal::NewClosureSlot(cls, name, function);
}

void SetClassAttribute(const ScriptObject& cls, const char* name) {
    HSCRIPTVM v = g_pScriptVM;
    if (!v || cls.m_Type != SCTYPE_CLASS || !name) return;
    IQ_SCRIPT_VM_ENTRY();
    ScriptStackGuard guard(v);
    v->Push(cls);
    // A null key selects the attributes of the class itself rather than those of one member.
    sc_pushnull(v);
    sc_getattributes(v, -2);
    // Only a class without an attribute table gets a new one. A second attribute finds the table
    // made for the first and is added to it, so both remain.
    if (v->Top().m_Type != SCTYPE_TABLE) {
        v->Pop();
        v->Push(ScriptVM::CreateTable());
    }
    // The handle keeps the table alive across the pop below, which is needed because the final
    // call wants class, null key and table in that order, with the class at -3.
    ScriptObject table(v->Top());
    sc_pushstring(v, name, -1);
    v->Push(SCObject(true));
    sc_newslot(v, -3);
    v->Pop();  // the table (held by `table`)
    sc_pushnull(v);
    v->Push(table);
    sc_setattributes(v, -3);
}

void RegisterApiRows(const ScriptObject& cls, uintptr_t classTag, const ScriptApiVisitor* visitors, uint32_t count) {
    ScriptApiRowsLocal::CScriptRegisterSink sink(cls, classTag);
    // Every visitor runs for each class, so a class may collect rows from several families; for a
    // repeated name, the later visitor's row replaces the earlier one.
    for (uint32_t i = 0; i < count; ++i) visitors[i](sink);
}

}  // namespace ScriptBind
