// The script C interface: slots of tables, classes, instances and arrays, iteration and weak references.
#include "script/vm/SCApi.h"

#include "script/vm/SCArray.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCGenerator.h"
#include "script/vm/SCSharedState.h"
#include "script/vm/SCTable.h"
#include "script/vm/SCVM.h"

namespace {
// The frame must hold at least n values.
bool HasParams(HSCRIPTVM v, int32_t n) {
    // Counts the current frame only: with m_nStackBase 10 and m_nTop 12 it holds 2 values, so a
    // call that needs 3 is refused before it reads below the base.
    if (v->m_nTop - v->m_nStackBase >= n) return true;
    v->Raise_Error("not enough params in the stack");
    return false;
}

// The pointer is borrowed from the stack slot, so callers that drop array values and go on using
// the array hold it in an SCObject first.
SCArray* TypedArray(HSCRIPTVM v, int32_t idx) {
    SCObject* o = sc_aux_gettypedarg(v, idx, SCTYPE_ARRAY);
    return o ? o->Array() : nullptr;
}
}  // namespace

SCRESULT sc_newslot(HSCRIPTVM v, int32_t idx) {
    if (!HasParams(v, 3)) return SC_ERROR;
    SCObject self(v->StackGet(idx));
    // Another type is not an error here: the call returns SC_OK and leaves key and value on the
    // stack.
    if (!self.IsTable() && self.m_Type != SCTYPE_CLASS) return SC_OK;
    SCObject key(v->GetUp(-2)), val(v->GetUp(-1));
    if (key.IsNull()) {
        v->Raise_Error("null is not a valid key");
        return SC_ERROR;
    }
    bool ok = v->NewSlot(self, key, val, false);
    v->Pop(2);
    return ok ? SC_OK : SC_ERROR;
}

// Writes to the container directly, except for arrays, which go through the VM's Set. A null key
// returns with the stack unchanged; past that check, key and value are popped on success and
// failure alike.
SCRESULT sc_rawset(HSCRIPTVM v, int32_t idx) {
    SCObject self(v->StackGet(idx)), key(v->GetUp(-2)), val(v->GetUp(-1));
    if (key.IsNull()) {
        v->Raise_Error("null key");
        return SC_ERROR;
    }
    SCRESULT result = SC_OK;
    switch (self.m_Type) {
        case SCTYPE_TABLE:
            self.Table()->NewSlot(key, val);
            break;
        case SCTYPE_CLASS:
            if (!self.Class()->NewSlot(v->m_pSharedState, key, val, false)) {
                v->Raise_Error("trying to modify a class that has already been instantiated");
                result = SC_ERROR;
            }
            break;
        case SCTYPE_ARRAY:
            if (!v->Set(self, key, val, false)) {
                v->Raise_IdxError(key);
                result = SC_ERROR;
            }
            break;
        case SCTYPE_INSTANCE:
            if (!self.Instance()->Set(key, val)) {
                v->Raise_IdxError(key);
                result = SC_ERROR;
            }
            break;
        default:
            v->Raise_Error("rawset works only on array/table/class and instance");
            result = SC_ERROR;
            break;
    }
    v->Pop(2);
    return result;
}

// On success the value takes the key's place on the stack; on failure the key is popped and the
// stack ends one shorter.
SCRESULT sc_get(HSCRIPTVM v, int32_t idx) {
    SCObject self(v->StackGet(idx)), key(v->Top()), value;
    if (v->Get(self, key, value, false, false)) {
        v->Top() = value;
        return SC_OK;
    }
    v->Pop();
    v->Raise_Error("the index doesn't exist");
    return SC_ERROR;
}

SCRESULT sc_rawget(HSCRIPTVM v, int32_t idx) {
    SCObject self(v->StackGet(idx)), key(v->Top()), value;
    bool found;
    switch (self.m_Type) {
        case SCTYPE_TABLE:
            found = self.Table()->Get(key, value);
            break;
        case SCTYPE_CLASS:
            found = self.Class()->Get(key, value);
            break;
        case SCTYPE_INSTANCE:
            found = self.Instance()->Get(key, value);
            break;
        case SCTYPE_ARRAY:
            found = v->Get(self, key, value, false, false);
            break;
        default:
            v->Pop();
            v->Raise_Error("rawget works only on array/table/instance and class");
            return SC_ERROR;
    }
    if (!found) {
        v->Pop();
        v->Raise_Error("the index doesn't exist");
        return SC_ERROR;
    }
    // A slot that holds a weak reference gives the value it refers to, as SCArray::Get does.
    v->Top() = SCReadThroughWeakRef(value);
    return SC_OK;
}

SCRESULT sc_rawdeleteslot(HSCRIPTVM v, int32_t idx) {
    if (!HasParams(v, 2)) return SC_ERROR;
    SCObject* self = sc_aux_gettypedarg(v, idx, SCTYPE_TABLE);
    if (!self) return SC_ERROR;
    SCObject table(*self), key(v->Top()), value;
    // A missing key is no error: value stays null and replaces the key, so the caller cannot tell
    // it from a slot that held null.
    if (table.Table()->Get(key, value)) table.Table()->Remove(key);
    v->Top() = value;
    return SC_OK;
}

SCRESULT sc_clear(HSCRIPTVM v) {
    SCObject o(v->Top());
    switch (o.m_Type) {
        case SCTYPE_TABLE:
            o.Table()->Clear();
            return SC_OK;
        case SCTYPE_ARRAY:
            o.Array()->Resize(0);
            // The shrink check trims only above 4 values, so at size 0 it leaves the capacity as
            // it is.
            o.Array()->ShrinkIfNeeded();
            return SC_OK;
        default:
            v->Raise_Error("clear only works on table and array");
            return SC_ERROR;
    }
}

SCRESULT sc_arrayappend(HSCRIPTVM v, int32_t idx) {
    if (!HasParams(v, 2)) return SC_ERROR;
    SCArray* a = TypedArray(v, idx);
    if (!a) return SC_ERROR;
    // Append comes before Pop so that the array has its own count on the value before the stack
    // gives up its one.
    a->Append(v->Top());
    v->Pop();
    return SC_OK;
}

SCRESULT sc_arraypop(HSCRIPTVM v, int32_t idx) {
    if (!HasParams(v, 1)) return SC_ERROR;
    SCArray* a = TypedArray(v, idx);
    if (!a) return SC_ERROR;
    if (a->Size() == 0) {
        v->Raise_Error("empty array");
        return SC_ERROR;
    }
    SCObject array(a);
    // Pushed before the array drops it, so the stack's reference keeps the value alive across the
    // Pop.
    v->Push(a->m_Values.Top());
    a->Pop();
    return SC_OK;
}

SCRESULT sc_arrayresize(HSCRIPTVM v, int32_t idx, int32_t newsize) {
    if (!HasParams(v, 1)) return SC_ERROR;
    SCArray* a = TypedArray(v, idx);
    if (!a) return SC_ERROR;
    // Must come before the cast to uint32_t below, which would turn -1 into 4294967295.
    if (newsize < 0) {
        v->Raise_Error("negative size");
        return SC_ERROR;
    }
    if (newsize > SC_MAX_ARRAY_SIZE) {
        v->Raise_Error("not enough memory");
        return SC_ERROR;
    }
    // Cutting the array releases values, and that can drop the last other reference to the array;
    // this one keeps it valid for the shrink check.
    SCObject array(a);
    if (!a->TryResize(uint32_t(newsize))) {
        v->Raise_Error("not enough memory");
        return SC_ERROR;
    }
    // With a capacity of 100, a new size of 20 is at most a quarter and above 4, so the storage is
    // trimmed to 20; a size of 3 keeps it.
    a->ShrinkIfNeeded();
    return SC_OK;
}

SCRESULT sc_arrayreverse(HSCRIPTVM v, int32_t idx) {
    if (!HasParams(v, 1)) return SC_ERROR;
    SCArray* a = TypedArray(v, idx);
    if (!a) return SC_ERROR;
    a->Reverse();
    return SC_OK;
}

SCRESULT sc_next(HSCRIPTVM v, int32_t idx) {
    SCObject container(v->StackGet(idx)), iterator(v->Top()), key, value;
    if (container.m_Type == SCTYPE_GENERATOR) {
        v->Raise_Error("cannot iterate a generator");
        return SC_ERROR;
    }
    constexpr int32_t kExit = 666;
    int32_t jump;
    if (!v->FOREACH_OP(container, key, value, iterator, 0, kExit, jump)) return SC_ERROR;
    // A jump equal to kExit marks the end of the iteration. The end and a failure both return
    // SC_ERROR with nothing pushed, but no error is raised here for the end.
    if (jump == kExit) return SC_ERROR;
    // The iterator is updated in its own slot, then key and value go above it. The caller must pop
    // both before the next call, so that the iterator is on top again.
    v->Top() = iterator;
    v->Push(key);
    v->Push(value);
    return SC_OK;
}

// A value that is not reference counted has no weak reference, so it is pushed as it is: the
// integer 5 gives 5, which sc_getweakrefval would then reject.
void sc_weakref(HSCRIPTVM v, int32_t idx) {
    SCObject o(v->StackGet(idx));
    if (o.IsRefCounted())
        v->Push(SCObject(o.RefCounted()->GetWeakRef(o.m_Type)));
    else
        v->Push(o);
}

SCRESULT sc_getweakrefval(HSCRIPTVM v, int32_t idx) {
    SCObject o(v->StackGet(idx));
    if (!o.IsWeakRef()) {
        v->Raise_Error("the object must be a weakref");
        return SC_ERROR;
    }
    v->Push(o.WeakRef()->m_Obj);
    return SC_OK;
}
