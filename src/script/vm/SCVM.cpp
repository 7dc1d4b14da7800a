// SCVM: creation, finalisation and deep copies.
#include "script/vm/SCVM.h"

#include "script/vm/SCArray.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCTable.h"
#include "script/vm/ScriptMemory.h"

SCVM* SCVM::Create(SCSharedState* ss) {
    SCVM* vm = ScriptNew<SCVM>(sizeof(SCVM));
    vm->m_pSharedState = ss;
    return vm;
}

void SCVM::Release() {
    ClearWeakRef();
    ScriptDelete(this, sizeof(SCVM));
}

void SCVM::Finalize() {
    m_RootTable.Null();
    m_LastError.Null();
    m_ErrorHandler.Null();
    m_Temp.Null();
    m_pCi = nullptr;
    m_CallStack.Resize(0);
    for (uint32_t i = 0; i < m_Stack.Size(); ++i) m_Stack[i].Null();
}

void SCVM::DeepClone(const SCRawObject& self, SCObject& target) {
    switch (self.m_Type) {
    case SCTYPE_TABLE:
        target = self.Table()->DeepClone(this);
        break;
    case SCTYPE_ARRAY: {
        SCObject source(self);  // keeps the source alive while its elements are copied
        SCArray* src = source.Array();
        SCObject copy(SCArray::Create(m_pSharedState, int32_t(src->Size())));
        for (uint32_t i = 0; i < src->Size(); ++i) {
            SCObject element(src->m_Values[i]), cloned;
            DeepClone(element, cloned);
            copy.Array()->m_Values[i] = cloned;
        }
        target = copy;
        break;
    }
    case SCTYPE_INSTANCE:
        target = self.Instance()->DeepClone(this);
        break;
    default:
        target = self;
        break;
    }
}
