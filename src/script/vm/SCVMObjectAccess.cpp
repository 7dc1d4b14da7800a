// SCVM: reading, writing, creating, deleting and testing slots, metamethod dispatch and iteration steps.
#include "script/vm/SCArray.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCGenerator.h"
#include "script/vm/SCSharedState.h"
#include "script/vm/SCTable.h"
#include "script/vm/SCUserData.h"
#include "script/vm/SCVM.h"

// Every path that can call out (metamethods) first copies its arguments: they may be stack slots, and the
// stack may move while the metamethod runs.

bool SCVM::GetMetaMethod(const SCRawObject& obj, int32_t mm, SCObject& closure) {
    // An instance finds its metamethod by index in its class, a table or userdata by name in its
    // immediate delegate. An entry held by the table itself is therefore not considered. Other
    // types report false, just like a missing metamethod.
    switch (obj.m_Type) {
        case SCTYPE_INSTANCE: {
            const SCObject& slot = obj.Instance()->m_pClass->m_MetaMethods[uint32_t(mm)];
            if (slot.IsNull()) return false;
            closure = slot;
            return true;
        }
        case SCTYPE_TABLE:
        case SCTYPE_USERDATA: {
            SCTable* delegate = obj.Delegable()->m_pDelegate;
            return delegate && delegate->Get(m_pSharedState->m_MetaMethodNames[uint32_t(mm)], closure);
        }
        default:
            return false;
    }
}

// Takes the nargs operands off the stack whether or not a metamethod is found, so a caller must
// not pop them and must push them again before another try. False means either no metamethod or a
// failed call.
bool SCVM::CallMetaMethod(const SCRawObject& self, int32_t mm, int32_t nargs, SCObject& outres) {
    // The operands are the nargs values on the top; self goes in below them as this.
    SCObject closure;
    if (!GetMetaMethod(self, mm, closure)) {
        Pop(nargs);
        return false;
    }
    SCObject selfCopy(self);
    Push(SCObject());
    // Moves the empty slot down below the operands. With nargs 2 the top holds k, v, null; the
    // first swap gives k, null, v and the second null, k, v, so self lands at GetUp(-3).
    for (int32_t i = 0; i < nargs; ++i) GetUp(-1 - i).Swap(GetUp(-2 - i));
    GetUp(-1 - nargs) = selfCopy;
    SCObject result;
    // The base is the slot of self. With a top of 20 before the call and two operands it is 17,
    // and three values, 17 to 19, are passed.
    bool ok = Call(closure, nargs + 1, m_nTop - nargs - 1, result, false);
    Pop(nargs + 1);
    // A failed call leaves outres as it was, so callers can go on to their next fallback with it.
    if (ok) outres = result;
    return ok;
}

// Picks the shared table by the type of self. Integers, floats and bools share one, as do script
// and native closures; userdata and null fall to the default case and have none.
bool SCVM::InvokeDefaultDelegate(const SCRawObject& self, const SCRawObject& key, SCObject& dest) {
    SCSharedState* ss = m_pSharedState;
    const SCObject* delegate = nullptr;
    switch (self.m_Type) {
        case SCTYPE_TABLE:
            delegate = &ss->m_TableDefaultDelegate;
            break;
        case SCTYPE_ARRAY:
            delegate = &ss->m_ArrayDefaultDelegate;
            break;
        case SCTYPE_STRING:
            delegate = &ss->m_StringDefaultDelegate;
            break;
        case SCTYPE_INTEGER:
        case SCTYPE_FLOAT:
        case SCTYPE_BOOL:
            delegate = &ss->m_NumberDefaultDelegate;
            break;
        case SCTYPE_CLOSURE:
        case SCTYPE_NATIVECLOSURE:
            delegate = &ss->m_ClosureDefaultDelegate;
            break;
        case SCTYPE_GENERATOR:
            delegate = &ss->m_GeneratorDefaultDelegate;
            break;
        case SCTYPE_THREAD:
            delegate = &ss->m_ThreadDefaultDelegate;
            break;
        case SCTYPE_CLASS:
            delegate = &ss->m_ClassDefaultDelegate;
            break;
        case SCTYPE_INSTANCE:
            delegate = &ss->m_InstanceDefaultDelegate;
            break;
        case SCTYPE_WEAKREF:
            delegate = &ss->m_WeakRefDefaultDelegate;
            break;
        default:
            return false;
    }
    // A default delegate that is not a table counts as a miss, not as an error.
    return delegate->IsTable() && delegate->Table()->Get(key, dest);
}

// Tries the lookup of the type itself and leaves the rest to GetAfterRawMiss. False means that
// nothing had the key; no error is raised here, so reporting it is up to the caller.
bool SCVM::Get(const SCRawObject& self, const SCRawObject& key, SCObject& dest, bool raw, bool fetchroot) {
    switch (self.m_Type) {
        case SCTYPE_TABLE:
            if (self.Table()->Get(key, dest)) return true;
            break;
        case SCTYPE_INSTANCE:
            if (self.Instance()->Get(key, dest)) return true;
            break;
        case SCTYPE_CLASS:
            if (self.Class()->Get(key, dest)) return true;
            break;
        case SCTYPE_ARRAY:
            // The array's answer is final for a numeric key: a bad index does not go on to the
            // default delegate or the root table. A key of another type, such as a method name,
            // does.
            if (key.IsNumeric()) return self.Array()->Get(SCToInteger(key), dest);
            break;
        case SCTYPE_STRING:
            if (key.IsNumeric()) {
                SCString* s = self.String();
                int32_t n = SCToInteger(key), len = s->Length();
                // With length 3, -1 becomes 2 and -2 becomes 1, while -3 stays negative and is
                // refused by the next test. Exists accepts the same range.
                if (n < 0 && n > -len) n += len;  // |n| < length, from the end
                if (n < 0 || n >= len) return false;
                // The character is read as signed, so a byte of 233 is delivered as -23.
                dest = int32_t(static_cast<signed char>(s->Text()[n]));
                return true;
            }
            break;
        default:
            break;
    }
    return GetAfterRawMiss(self, key, dest, raw, fetchroot);
}

// Expects the raw lookup on self to have missed already and does not repeat it. The raw flag turns
// off metamethods and default delegates, but not the delegate chain or the root table, which
// fetchroot alone controls.
bool SCVM::GetAfterRawMiss(const SCRawObject& self, const SCRawObject& key, SCObject& dest, bool raw, bool fetchroot) {
    // An instance whose class has no _get (a global read inside a method): the default delegate and the root
    // table call nothing, so neither copies nor the metamethod steps are needed.
    if (self.m_Type == SCTYPE_INSTANCE && self.Instance()->m_pClass->m_MetaMethods[SCMM_GET].IsNull())
        return (!raw && InvokeDefaultDelegate(self, key, dest)) || RootGet(self, key, dest, fetchroot);
    // Counted copies: the fallbacks may call out and move the stack that self and key live on.
    SCObject selfCopy(self), keyCopy(key);
    // The root table comes last, so a delegate, a metamethod or a default delegate hides a global
    // of the same name.
    return FallbackGet(selfCopy, keyCopy, dest, raw) || RootGet(selfCopy, keyCopy, dest, fetchroot);
}

// Runs just the last two steps of an instance lookup, the default delegate and then the root
// table; neither the raw lookup nor _get is tried here.
bool SCVM::GetAfterInstanceGet(const SCRawObject& self, const SCRawObject& key, SCObject& dest, bool fetchroot) {
    SCObject selfCopy(self), keyCopy(key);
    return InvokeDefaultDelegate(selfCopy, keyCopy, dest) || RootGet(selfCopy, keyCopy, dest, fetchroot);
}

// Fetch root: a name missing on the frame's this value is read from or written to the root table (a null root
// table holds nothing). Neither calls out, so self, key and val may be stack slots.
bool SCVM::IsFrameThis(const SCRawObject& self) const {
    // The slot at the stack base holds the this value of the running frame. The bound is tested
    // first because the base may lie at the very end of the stack, where there is no slot to read.
    return m_nStackBase < int32_t(m_Stack.Size()) && self.RawEquals(m_Stack[uint32_t(m_nStackBase)]);
}

bool SCVM::RootGet(const SCRawObject& self, const SCRawObject& key, SCObject& dest, bool fetchroot) {
    return fetchroot && IsFrameThis(self) && m_RootTable.IsTable() && m_RootTable.Table()->Get(key, dest);
}

// The table's Set takes a value only for a key it already holds, so a plain assignment can change
// a global but not create one.
bool SCVM::RootSet(const SCRawObject& self, const SCRawObject& key, const SCRawObject& val, bool fetchroot) {
    return fetchroot && IsFrameThis(self) && m_RootTable.IsTable() && m_RootTable.Table()->Set(key, val);
}

// Searches the delegates of self, nearest first, but not self, which must be of a type that can
// have a delegate. A negative mm collects no metamethods, and a null dest asks only whether the
// key exists. After a miss, last is the deepest level and hooked lists the levels to call, nearest
// first.
bool SCVM::WalkDelegates(const SCRawObject& self, const SCRawObject& key, SCObject* dest, int32_t mm,
                         SCVector<SCObject>& hooked, SCObject& last) {
    last = self;
    SCObject probe;
    while (SCTable* delegate = last.Delegable()->m_pDelegate) {
        // Records the owner of the delegate, not the delegate, because CallMetaMethod looks in the
        // delegate of the object it is given. For t with delegate A and A with delegate B, a
        // metamethod in B records A.
        if (mm >= 0 && delegate->Get(m_pSharedState->m_MetaMethodNames[uint32_t(mm)], probe)) hooked.PushBack(last);
        if (delegate->Get(key, dest ? *dest : probe)) return true;
        last = delegate;
    }
    return false;
}

// The lookups after a raw miss: delegates, _get and the default delegates. The delegate chain is walked in a
// loop, however long it is; the metamethods then run from the deepest level up, as a lookup that recursed
// into each delegate would call them.
bool SCVM::FallbackGet(const SCRawObject& self, const SCRawObject& key, SCObject& dest, bool raw) {
    switch (self.m_Type) {
        case SCTYPE_TABLE:
        case SCTYPE_USERDATA: {
            SCVector<SCObject> hooked;
            SCObject last;
            // A raw lookup passes -1, so the chain is still searched but no _get is collected.
            if (WalkDelegates(self, key, &dest, raw ? -1 : SCMM_GET, hooked, last)) return true;
            if (raw) return false;
            // The deepest level has no delegate and thus no metamethod; its default delegate is
            // all that is left to ask.
            if (last.IsTable() && InvokeDefaultDelegate(last, key, dest)) return true;
            // Counting down visits the deepest level first, and the test before the decrement
            // keeps the unsigned index from wrapping on an empty list. The key is pushed on each
            // round because CallMetaMethod removes it.
            for (uint32_t i = hooked.Size(); i-- > 0;) {
                Push(key);
                if (CallMetaMethod(hooked[i], SCMM_GET, 1, dest)) return true;
                if (hooked[i].IsTable() && InvokeDefaultDelegate(hooked[i], key, dest)) return true;
            }
            return false;
        }
        case SCTYPE_INSTANCE: {
            if (raw) return false;
            const int32_t called = CallInstanceNativeMeta(SCMM_GET, self, key, nullptr, dest);
            if (called == SC_NATIVE_META_DONE) return true;
            // Only the answer that no native metamethod applies leads to the general call. A
            // native one that ran and failed is not called a second time; the default delegate is
            // asked next.
            if (called == SC_NATIVE_META_NONE) {
                Push(key);
                if (CallMetaMethod(self, SCMM_GET, 1, dest)) return true;
            }
            return InvokeDefaultDelegate(self, key, dest);
        }
        case SCTYPE_CLASS:
        case SCTYPE_NULL:
        case SCTYPE_USERPOINTER:
        case SCTYPE_FUNCPROTO:
            return false;
        default:
            return !raw && InvokeDefaultDelegate(self, key, dest);
    }
}

// Changes a slot that already exists or hands the write to _set; creating slots is left to
// NewSlot. A miss returns false without raising an error here, unlike a non-numeric array key or a
// type that cannot be written.
bool SCVM::Set(const SCRawObject& selfRef, const SCRawObject& keyRef, const SCRawObject& valRef, bool fetchroot) {
    SCObject self(selfRef), key(keyRef), val(valRef);
    switch (self.m_Type) {
        case SCTYPE_TABLE: {
            if (self.Table()->Set(key, val)) return true;
            // The delegates take the value where they hold the key; else the _set metamethods run from the
            // deepest level up, and last that of self.
            SCVector<SCObject> hooked;
            SCObject last, ignored;
            // Starts at self, so hooked[0] is self exactly when its own delegate holds _set. All
            // further levels are tables, since a delegate is one.
            for (last = self; SCTable* delegate = last.Table()->m_pDelegate; last = delegate) {
                if (delegate->Get(m_pSharedState->m_MetaMethodNames[SCMM_SET], ignored)) hooked.PushBack(last);
                if (delegate->Set(key, val)) return true;
            }
            for (uint32_t i = hooked.Size(); i-- > 0;) {
                // The _set of self is left to the userdata case below, which this case falls into;
                // without the break it could run twice. With t, A and B chained and _set in both A
                // and B, hooked is t, A: the call for A runs here, the one for t below.
                if (i == 0 && hooked[0].RawEquals(self)) break;
                Push(key);
                Push(val);
                if (CallMetaMethod(hooked[i], SCMM_SET, 2, ignored)) return true;
            }
            [[fallthrough]];
        }
        case SCTYPE_USERDATA: {
            SCObject ignored;
            Push(key);
            Push(val);
            if (CallMetaMethod(self, SCMM_SET, 2, ignored)) return true;
            break;
        }
        case SCTYPE_INSTANCE:
            if (self.Instance()->Set(key, val)) return true;
            if (InstanceSetMetaMethod(self, key, val)) return true;
            break;
        case SCTYPE_ARRAY:
            if (!key.IsNumeric()) {
                Raise_Error("indexing %s with %s", IdType2Name(self.m_Type), IdType2Name(key.m_Type));
                return false;
            }
            // For arrays, and for classes below, the container's answer is final and the root
            // table is not tried.
            return self.Array()->Set(SCToInteger(key), val);
        case SCTYPE_CLASS:
            return self.Class()->SetStaticValue(key, val);
        default:
            Raise_Error("trying to set '%s'", IdType2Name(self.m_Type));
            return false;
    }
    // Reached only when a table, userdata or instance did not take the value.
    return RootSet(self, key, val, fetchroot);
}

// Only an instance skips the raw write that the caller has already tried. Other types go through
// the whole of Set, which makes its own copies.
bool SCVM::SetAfterRawMiss(const SCRawObject& selfRef, const SCRawObject& keyRef, const SCRawObject& valRef,
                           bool fetchroot) {
    if (selfRef.m_Type != SCTYPE_INSTANCE) return Set(selfRef, keyRef, valRef, fetchroot);
    SCObject self(selfRef), key(keyRef), val(valRef);
    return InstanceSetMetaMethod(self, key, val) || RootSet(self, key, val, fetchroot);
}

// Makes no copies of its own, so the caller must pass values that stay put while the metamethod
// runs; both callers pass counted locals.
bool SCVM::InstanceSetMetaMethod(const SCRawObject& self, const SCRawObject& key, const SCRawObject& val) {
    SCObject ignored;
    const int32_t called = CallInstanceNativeMeta(SCMM_SET, self, key, &val, ignored);
    // A native _set that failed returns false here and is not retried through the general call, so
    // the caller goes on to the root table.
    if (called != SC_NATIVE_META_NONE) return called == SC_NATIVE_META_DONE;
    Push(key);
    Push(val);
    return CallMetaMethod(self, SCMM_SET, 2, ignored);
}

// Creates the slot or overwrites it. Every false return has an error raised before it, and a null
// key is refused first, whatever the type of self.
bool SCVM::NewSlot(const SCRawObject& selfRef, const SCRawObject& keyRef, const SCRawObject& valRef, bool bstatic) {
    if (keyRef.IsNull()) {
        Raise_Error("null cannot be used as index");
        return false;
    }
    SCObject self(selfRef), key(keyRef), val(valRef);
    switch (self.m_Type) {
        case SCTYPE_TABLE: {
            SCTable* t = self.Table();
            if (t->m_pDelegate) {
                SCObject existing;
                // _newslot is asked only for a key the table does not hold yet; an existing one is
                // overwritten directly. If the metamethod is absent or fails, the slot is created
                // as usual.
                if (!t->Get(key, existing)) {
                    SCObject ignored;
                    Push(key);
                    Push(val);
                    if (CallMetaMethod(self, SCMM_NEWSLOT, 2, ignored)) return true;
                }
            }
            t->NewSlot(key, val);
            return true;
        }
        case SCTYPE_INSTANCE: {
            SCObject ignored;
            Push(key);
            Push(val);
            if (CallMetaMethod(self, SCMM_NEWSLOT, 2, ignored)) return true;
            Raise_Error("class instances do not support the new slot operator");
            return false;
        }
        case SCTYPE_CLASS:
            if (!self.Class()->NewSlot(m_pSharedState, key, val, bstatic)) {
                Raise_Error("trying to modify a class that has already been instantiated");
                return false;
            }
            return true;
        default:
            Raise_Error("indexing %s with %s", IdType2Name(self.m_Type), IdType2Name(key.m_Type));
            return false;
    }
}

// On success res holds what _delslot returned or, for a plain removal, the value that was in the
// slot.
bool SCVM::DeleteSlot(const SCRawObject& selfRef, const SCRawObject& keyRef, SCObject& res) {
    SCObject self(selfRef), key(keyRef);
    switch (self.m_Type) {
        case SCTYPE_TABLE: {
            Push(key);
            // Comes before the key is looked up, so _delslot also gets keys that the table does
            // not hold.
            if (CallMetaMethod(self, SCMM_DELSLOT, 1, res)) return true;
            SCObject t;
            // The value is read out before the removal because res must deliver it afterwards; a
            // key that is not there is an error.
            if (!self.Table()->Get(key, t)) {
                Raise_IdxError(key);
                return false;
            }
            self.Table()->Remove(key);
            res = t;
            return true;
        }
        case SCTYPE_USERDATA:
        case SCTYPE_INSTANCE:
            Push(key);
            if (CallMetaMethod(self, SCMM_DELSLOT, 1, res)) return true;
            Raise_Error("cannot delete a slot from %s", IdType2Name(self.m_Type));
            return false;
        default:
            Raise_Error("attempt to delete a slot from a %s", IdType2Name(self.m_Type));
            return false;
    }
}

bool SCVM::Exists(const SCRawObject& selfRef, const SCRawObject& keyRef) {
    SCObject self(selfRef), key(keyRef);
    auto callIn = [&]() {
        SCObject res;
        Push(key);
        // A call that succeeds is not enough: a result with a zero payload, such as null, means
        // that the key is absent.
        return CallMetaMethod(self, SCMM_IN, 1, res) && res.m_Payload != 0;
    };
    switch (self.m_Type) {
        case SCTYPE_STRING: {
            if (!key.IsNumeric()) return false;
            int32_t n = SCToInteger(key);
            // Widened to 64 bits so that negating the lowest 32-bit integer cannot overflow. With
            // length 3, an index of -2 passes as 2 and -3 fails.
            return (n < 0 ? -int64_t(n) : int64_t(n)) < self.String()->Length();
        }
        case SCTYPE_ARRAY: {
            if (!key.IsNumeric()) return false;
            int32_t n = SCToInteger(key);
            // Unlike strings, arrays accept no index counted from the end.
            return n >= 0 && uint32_t(n) < self.Array()->Size();
        }
        case SCTYPE_TABLE: {
            SCObject v;
            if (self.Table()->Get(key, v)) return true;
            [[fallthrough]];
        }
        case SCTYPE_USERDATA: {
            // Raw hits anywhere down the delegate chain first, then the _in metamethods from the deepest level up.
            SCVector<SCObject> hooked;
            SCObject last;
            if (WalkDelegates(self, key, nullptr, SCMM_IN, hooked, last)) return true;
            for (uint32_t i = hooked.Size(); i-- > 0;) {
                SCObject res;
                Push(key);
                if (CallMetaMethod(hooked[i], SCMM_IN, 1, res) && res.m_Payload != 0) return true;
            }
            return false;
        }
        case SCTYPE_CLASS: {
            SCObject v;
            return self.Class()->m_pMembers->Get(key, v);
        }
        case SCTYPE_INSTANCE: {
            SCObject v;
            // Looks at the members of the class first, so _in runs only for names the class does
            // not have.
            return self.Instance()->m_pClass->m_pMembers->Get(key, v) || callIn();
        }
        default:
            return false;
    }
}

// Does one step of a loop over o1: o2 receives the key, o3 the value, and o4 carries the position
// to the next step. On success jump is 1 to enter the body or exitpos to leave the loop; false
// means that an error was raised.
bool SCVM::FOREACH_OP(const SCRawObject& o1Ref, SCObject& o2, SCObject& o3, SCObject& o4, int32_t /*arg_2*/,
                      int32_t exitpos, int32_t& jump) {
    SCObject o1(o1Ref);
    int32_t nrefidx;
    switch (o1.m_Type) {
        case SCTYPE_TABLE:
            nrefidx = o1.Table()->Next(false, o4, o2, o3);
            break;
        case SCTYPE_ARRAY:
            nrefidx = o1.Array()->Next(o4, o2, o3);
            break;
        case SCTYPE_STRING:
            nrefidx = o1.String()->Next(o4, o2, o3);
            break;
        case SCTYPE_CLASS:
            nrefidx = o1.Class()->Next(o4, o2, o3);
            break;
        case SCTYPE_USERDATA:
        case SCTYPE_INSTANCE: {
            // Userdata without a delegate cannot have _nexti and gets the plain type error. An
            // instance whose class lacks it is reported by the failed call below.
            if (o1.m_Type == SCTYPE_USERDATA && !o1.UserData()->m_pDelegate) {
                Raise_Error("cannot iterate %s", IdType2Name(o1.m_Type));
                return false;
            }
            SCObject itr;
            Push(o4);
            if (!CallMetaMethod(o1, SCMM_NEXTI, 1, itr)) {
                Raise_Error("_nexti failed");
                return false;
            }
            // The index returned by _nexti is both the key for the loop body and the argument of
            // the next _nexti call; null ends the loop.
            o4 = itr;
            o2 = itr;
            if (itr.IsNull()) {
                jump = exitpos;
                return true;
            }
            // _get may supply the value, but the root table is left out, so a global of the same
            // name cannot pass for an element.
            if (!Get(o1, itr, o3, false, false)) {
                Raise_Error("_nexti returned an invalid idx");
                return false;
            }
            jump = 1;
            return true;
        }
        case SCTYPE_GENERATOR: {
            SCGenerator* g = o1.Generator();
            if (g->m_State == SCGEN_DEAD) {
                jump = exitpos;
                return true;
            }
            // A suspended generator is resumed by the interpreter's own foreach step; here it cannot be iterated.
            Raise_Error("cannot iterate %s", IdType2Name(o1.m_Type));
            return false;
        }
        default:
            Raise_Error("cannot iterate %s", IdType2Name(o1.m_Type));
            return false;
    }
    // Shared end of the built-in containers: Next returns -1 when nothing is left, otherwise the
    // position that the next step must start from, which is kept in o4.
    if (nrefidx == -1) {
        jump = exitpos;
    } else {
        o4 = nrefidx;
        jump = 1;
    }
    return true;
}
