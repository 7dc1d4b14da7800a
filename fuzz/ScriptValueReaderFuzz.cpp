// libFuzzer entry for the script-value stream reader: any bytes must read or fail without a fault.
#include <cstddef>
#include <cstdint>

#include "script/vm/SCApi.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCClosure.h"
#include "script/vm/SCString.h"
#include "script/vm/SCTable.h"
#include "script/vm/SCVM.h"
#include "script/vm/ScriptValueReader.h"

namespace ScriptValueReaderFuzzLocal {

// Runs the input through ReadScriptValueFromBuffer on one script VM that is made at the first
// input and kept for the rest. MakeVM puts four small classes in its root table; they share the
// slots "v", "w" and "constructor" and differ in a Deserialize method, a "__ci" slot and a
// "serialize" attribute.
SCObject Name(HSCRIPTVM v, const char* text) { return SCObject(SCString::Create(v->m_pSharedState, text)); }

int32_t Constructor(HSCRIPTVM) { return 0; }
// Called as a bound member: this, the instance again, then the data.
int32_t Deserialize(HSCRIPTVM v) {
    SCObject self(v->StackGet(1));
    // Writes to "v", a slot AddClass gives each class, so the member exists before Set runs.
    self.Instance()->Set(Name(v, "v"), v->StackGet(3));
    return 0;
}

void AddClass(HSCRIPTVM v, const char* name, bool withDeserialize, bool nativeBound, bool marked) {
    SCSharedState* ss = v->m_pSharedState;
    SCObject cls(SCClass::Create(ss, nullptr));
    cls.Class()->NewSlot(ss, Name(v, "v"), SCObject(int32_t(0)), false);
    cls.Class()->NewSlot(ss, Name(v, "w"), SCObject(), false);
    cls.Class()->NewSlot(ss, Name(v, "constructor"), SCObject(SCNativeClosure::Create(ss, Constructor)), false);
    if (withDeserialize)
        cls.Class()->NewSlot(ss, Name(v, "Deserialize"), SCObject(SCNativeClosure::Create(ss, Deserialize)), false);
    // An int32_t -1 under "__ci" is all that sets a natively bound class apart here; no native
    // type stands behind it.
    if (nativeBound) cls.Class()->NewSlot(ss, Name(v, "__ci"), SCObject(int32_t(-1)), false);
    if (marked) {
        SCObject attrs(SCTable::Create(ss, 0));
        attrs.Table()->NewSlot(Name(v, "serialize"), SCObject(true));
        cls.Class()->m_Attributes = attrs;
    }
    v->m_RootTable.Table()->NewSlot(Name(v, name), cls);
}

HSCRIPTVM MakeVM() {
    HSCRIPTVM v = sc_open(64);
    // P has none of the extras, S has Deserialize, N has "__ci" and the attribute, and U has
    // "__ci" without the attribute.
    AddClass(v, "P", false, false, false);
    AddClass(v, "S", true, false, false);
    AddClass(v, "N", false, true, true);
    AddClass(v, "U", false, true, false);
    return v;
}

}  // namespace ScriptValueReaderFuzzLocal

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ScriptValueReaderFuzzLocal;
    // Static, so whatever one input leaves in the VM is still there for the next.
    static HSCRIPTVM v = MakeVM();
    SCObject out;
    ReadScriptValueFromBuffer(v, data, uint32_t(size), out);
    return 0;
}
