// The script C interface: classes, instances, attributes, type tags and userdata.
#include "script/vm/SCApi.h"

#include "script/vm/SCClass.h"
#include "script/vm/SCTable.h"
#include "script/vm/SCUserData.h"
#include "script/vm/SCVM.h"

// Works on values in the VM's stack slots: a function takes its object from an index or from the
// top, checks its type, and leaves the result on the stack or behind an out-pointer. A type tag
// lives on a class or a userdata; an instance has none of its own and answers through its class,
// so a class must be tagged before sc_getinstanceup can match its instances by tag. A wrong type
// returns SC_ERROR with nothing pushed.
SCRESULT sc_newclass(HSCRIPTVM v, bool hasbase) {
    SCObject base;
    if (hasbase) {
        base = v->Top();
        if (base.m_Type != SCTYPE_CLASS) {
            v->Raise_Error("invalid base type");
            return SC_ERROR;
        }
    }
    // The local `base` still refers to the base class after the Pop below. With a base the new
    // class takes its place on the stack; without one the stack grows by one.
    SCObject cls(SCClass::Create(v->m_pSharedState, hasbase ? base.Class() : nullptr));
    if (hasbase) v->Pop();
    v->Push(cls);
    return SC_OK;
}

SCRESULT sc_createinstance(HSCRIPTVM v, int32_t idx) {
    SCObject* o = sc_aux_gettypedarg(v, idx, SCTYPE_CLASS);
    if (!o) return SC_ERROR;
    v->Push(SCObject(o->Class()->CreateInstance()));
    return SC_OK;
}

SCRESULT sc_getclass(HSCRIPTVM v, int32_t idx) {
    SCObject* o = sc_aux_gettypedarg(v, idx, SCTYPE_INSTANCE);
    if (!o) return SC_ERROR;
    v->Push(SCObject(o->Instance()->m_pClass));
    return SC_OK;
}

SCRESULT sc_setattributes(HSCRIPTVM v, int32_t idx) {
    SCObject* o = sc_aux_gettypedarg(v, idx, SCTYPE_CLASS);
    if (!o) return SC_ERROR;
    SCObject cls(*o), key(v->GetUp(-2)), val(v->GetUp(-1)), attrs;
    // A null key selects the attributes of the class itself, another key those stored under it.
    // The old value is read into attrs before the new one replaces it, and is what the caller gets
    // back.
    if (key.IsNull()) {
        attrs = cls.Class()->m_Attributes;
        cls.Class()->m_Attributes = val;
    } else if (cls.Class()->GetAttributes(key, attrs)) {
        cls.Class()->SetAttributes(key, val);
    } else {
        v->Raise_Error("wrong index");
        return SC_ERROR;
    }
    v->Pop(2);
    v->Push(attrs);
    return SC_OK;
}

SCRESULT sc_getattributes(HSCRIPTVM v, int32_t idx) {
    SCObject* o = sc_aux_gettypedarg(v, idx, SCTYPE_CLASS);
    if (!o) return SC_ERROR;
    SCObject cls(*o), key(v->Top()), attrs;
    if (key.IsNull()) {
        attrs = cls.Class()->m_Attributes;
    } else if (!cls.Class()->GetAttributes(key, attrs)) {
        v->Raise_Error("wrong index");
        return SC_ERROR;
    }
    v->Top() = attrs;
    return SC_OK;
}

SCRESULT sc_settypetag(HSCRIPTVM v, void* typetag) {
    const SCObject& o = v->Top();
    switch (o.m_Type) {
        case SCTYPE_CLASS:
            o.Class()->m_pTypeTag = typetag;
            return SC_OK;
        case SCTYPE_USERDATA:
            o.UserData()->m_pTypeTag = typetag;
            return SC_OK;
        default:
            v->Raise_Error("invalid object type");
            return SC_ERROR;
    }
}

SCRESULT sc_gettypetag(HSCRIPTVM v, int32_t idx, void** typetag) {
    const SCObject& o = v->StackGet(idx);
    switch (o.m_Type) {
        case SCTYPE_CLASS:
            *typetag = o.Class()->m_pTypeTag;
            return SC_OK;
        case SCTYPE_USERDATA:
            *typetag = o.UserData()->m_pTypeTag;
            return SC_OK;
        // Reads the tag of the instance's own class; base classes are not searched, unlike in
        // sc_getinstanceup.
        case SCTYPE_INSTANCE:
            *typetag = o.Instance()->m_pClass->m_pTypeTag;
            return SC_OK;
        default:
            v->Raise_Error("invalid object type");
            return SC_ERROR;
    }
}

SCRESULT sc_getinstanceup(HSCRIPTVM v, int32_t idx, void** p, void* typetag) {
    const SCObject& o = v->StackGet(idx);
    if (o.m_Type != SCTYPE_INSTANCE) {
        v->Raise_Error("the object is not a class instance");
        return SC_ERROR;
    }
    *p = o.Instance()->m_pUserPointer;
    // A null tag skips the check. Otherwise the walk climbs from the instance's class through its
    // bases: with the tag set only on A, an instance of B derived from A passes at the second
    // class. *p is already written when the check fails.
    if (typetag) {
        SCClass* cl = o.Instance()->m_pClass;
        while (cl && cl->m_pTypeTag != typetag) cl = cl->m_pBase;
        if (!cl) {
            v->Raise_Error("invalid type tag");
            return SC_ERROR;
        }
    }
    return SC_OK;
}

SCRESULT sc_getuserdata(HSCRIPTVM v, int32_t idx, void** p, void** typetag) {
    SCObject* o = sc_aux_gettypedarg(v, idx, SCTYPE_USERDATA);
    if (!o) return SC_ERROR;
    *p = o->UserData()->Payload();
    // Here typetag is an optional place to write to, not a tag to compare.
    if (typetag) *typetag = o->UserData()->m_pTypeTag;
    return SC_OK;
}
