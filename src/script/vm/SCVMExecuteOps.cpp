// SCVM: the interpreter's larger operations kept out of the loop: closures, delegates and classes.
#include "script/vm/SCClass.h"
#include "script/vm/SCClosure.h"
#include "script/vm/SCFunctionProto.h"
#include "script/vm/SCSharedState.h"
#include "script/vm/SCTable.h"
#include "script/vm/SCVM.h"

// Builds closures, links table delegates and creates classes for the running frame. Operands
// arrive as objects or as offsets from m_nStackBase, so offset 3 with a base of 20 reads slot 23.
// Each operation returns false after raising an error, and a result reaches target only as the
// last step, so a failure leaves target as it was.
bool SCVM::CLOSURE_OP(SCObject& target, SCFunctionProto* func) {
    SCObject closure(SCClosure::Create(m_pSharedState, func));
    SCClosure* c = closure.Closure();
    // Capture is by value: later changes of the enclosing locals do not reach the closure.
    for (int32_t i = 0; i < func->m_nOuterValues; ++i) {
        const SCOuterVar& outer = func->m_pOuterValues[i];
        switch (outer.m_uType) {
            case SCOUTER_LOCAL:
                c->m_OuterValues.PushBack(m_Stack[uint32_t(m_nStackBase + outer.m_Src.Integer())]);
                break;
            case SCOUTER_OUTER:
                // Takes the value from the running closure's own captures, so a variable from
                // further out is handed down one nesting level at a time.
                c->m_OuterValues.PushBack(m_pCi->m_Closure.Closure()->m_OuterValues[uint32_t(outer.m_Src.Integer())]);
                break;
            default: {
                SCObject name(outer.m_Src), value;
                // Any other kind is a name, looked up on the object in the frame's first slot; a
                // miss abandons the half-built closure.
                if (!Get(m_Stack[uint32_t(m_nStackBase)], name, value, false, true)) {
                    Raise_IdxError(name);
                    return false;
                }
                c->m_OuterValues.PushBack(value);
                break;
            }
        }
    }
    // Default values are read from their stack slots once, when the closure is created, not at
    // each call.
    for (int32_t i = 0; i < func->m_nDefaultParams; ++i)
        c->m_DefaultParams.PushBack(m_Stack[uint32_t(m_nStackBase + func->m_pDefaultParams[i])]);
    target = std::move(closure);
    return true;
}

bool SCVM::DELEGATE_OP(const SCRawObject& self, const SCRawObject& delegate) {
    if (self.m_Type != SCTYPE_TABLE) {
        Raise_Error("delegating a '%s'", IdType2Name(self.m_Type));
        return false;
    }
    SCTable* table = self.Table();
    switch (delegate.m_Type) {
        case SCTYPE_NULL:
            table->SetDelegate(nullptr);
            return true;
        case SCTYPE_TABLE:
            // A table no other table delegates to can only close a cycle with itself; skipping the walk keeps
            // building a long chain (t = delegate t : {}) linear.
            for (SCTable* d = delegate.Table(); d; d = table->IsDelegateOfATable() ? d->m_pDelegate : nullptr) {
                // If A already delegates to B, making A the delegate of B walks A, then B, and
                // stops here before anything is changed.
                if (d == table) {
                    Raise_Error("delegate cycle detected");
                    return false;
                }
            }
            table->SetDelegate(delegate.Table());
            return true;
        default:
            Raise_Error("using '%s' as delegate", IdType2Name(delegate.m_Type));
            return false;
    }
}

bool SCVM::CLASS_OP(SCObject& target, int32_t baseidx, int32_t attrsidx) {
    SCClass* base = nullptr;
    SCObject baseObj, attrs;
    if (baseidx != SC_NO_BASE) {
        baseObj = m_Stack[uint32_t(m_nStackBase + baseidx)];
        if (baseObj.m_Type != SCTYPE_CLASS) {
            Raise_Error("trying to inherit from a %s", IdType2Name(baseObj.m_Type));
            return false;
        }
        base = baseObj.Class();
    }
    if (attrsidx != SC_NO_VALUE) attrs = m_Stack[uint32_t(m_nStackBase + attrsidx)];
    SCObject cls(SCClass::Create(m_pSharedState, base));
    const SCObject& inherited = cls.Class()->m_MetaMethods[SCMM_INHERITED];
    // Without a base the hook is not run.
    if (base && !inherited.IsNull()) {
        // The hook's result and failure are ignored.
        SCObject hook(inherited), ignored;
        Push(cls);
        Push(attrs);
        // The two pushed arguments start at m_nTop - 2: the new class, then its attributes, which
        // may be null.
        Call(hook, 2, m_nTop - 2, ignored, false);
        Pop(2);
    }
    // Set after the hook has run, so the hook sees the attributes through its second argument.
    cls.Class()->m_Attributes = attrs;
    target = std::move(cls);
    return true;
}
