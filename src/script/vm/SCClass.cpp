// Script classes: members, locking, iteration and attributes; instances: fields, copies and release.
#include "script/vm/SCClass.h"

#include <atomic>
#include <new>

#include "script/vm/SCSharedState.h"
#include "script/vm/SCTable.h"
#include "script/vm/SCVM.h"
#include "script/vm/ScriptMemory.h"

// Builds script classes and their instances and resolves member names for both. The members table
// turns a name into a word: a type bit plus an index into the field defaults or the method list.
// Instances keep their own field values under the same indexes and reach methods and static values
// through the class. Creating an instance locks the class first, because the size of its value
// array is taken from the number of defaults at that moment. VisitReferences and DropReferences
// serve to find and break references without moving a slot, while Finalize and Release take the
// objects apart.
SCClass* SCClass::Create(SCSharedState* ss, SCClass* base) {
    SCClass* c = ScriptNew<SCClass>(sizeof(SCClass), ss, base);
    if (ss) ss->Track(c);
    return c;
}

namespace ScClassLocal {
// Shared by all threads that create classes. Relaxed order is enough because only the number
// itself matters and no other data is published through it.
std::atomic<uint32_t> g_nextSerial{1};

inline void VisitValue(const SCObject& value, SCREFVISITOR visit, void* context) {
    if (value.IsRefCounted()) visit(value.RefCounted(), context);
}
// Attributes are visited along with the value, since either can hold a counted object.
void VisitMembers(const SCVector<SCClassMember>& members, SCREFVISITOR visit, void* context) {
    for (uint32_t i = 0; i < members.Size(); ++i) {
        VisitValue(members[i].m_Val, visit, context);
        VisitValue(members[i].m_Attrs, visit, context);
    }
}
// The slots stay: the members table indexes them.
void NullMembers(SCVector<SCClassMember>& members) {
    for (uint32_t i = 0; i < members.Size(); ++i) {
        members[i].m_Val.Null();
        members[i].m_Attrs.Null();
    }
}
}  // namespace ScClassLocal

SCClass::SCClass(SCSharedState* ss, SCClass* base) : m_pSharedState(ss) {
    // When the 32-bit counter wraps it hands out 0 once, and the loop then draws again, because 0
    // is never a class's serial.
    do {
        m_uSerial = ScClassLocal::g_nextSerial.fetch_add(1, std::memory_order_relaxed);
    } while (m_uSerial == 0);
    if (base) {
        // The lists are copied whole and in order, so the indexes in the cloned members table fit
        // them: a base field at index 2 is at index 2 here, and new members follow behind. Later
        // changes to either class's lists do not reach the other.
        m_DefaultValues = base->m_DefaultValues;
        m_Methods = base->m_Methods;
        m_MetaMethods = base->m_MetaMethods;
        m_pBase = base;
        base->IncRef();
        m_pMembers = base->m_pMembers->Clone();
    } else {
        // NewSlot assigns metamethods by number without growing the vector, so every slot must
        // exist from the start. A derived class gets the size with the copy.
        m_MetaMethods.Resize(SCMM_LAST);
        m_pMembers = SCTable::Create(ss, 0);
    }
    // Counts the table once for this class, whether new or cloned; Finalize gives that reference
    // back.
    m_pMembers->IncRef();
}

SCClass::~SCClass() { Finalize(); }

// Each pointer is cleared before its DecRef, so code that runs during the release no longer finds
// it and a second call does not release twice. Lookups use m_pMembers unchecked and must not
// follow this.
void SCClass::Finalize() {
    m_Attributes.Null();
    m_DefaultValues.Resize(0);
    m_Methods.Resize(0);
    m_MetaMethods.Resize(0);
    if (SCTable* members = m_pMembers) {
        m_pMembers = nullptr;
        members->DecRef();
    }
    if (SCClass* base = m_pBase) {
        m_pBase = nullptr;
        base->DecRef();
    }
}

void SCClass::VisitReferences(SCREFVISITOR visit, void* context) {
    using namespace ScClassLocal;
    if (m_pMembers) visit(m_pMembers, context);
    if (m_pBase) visit(m_pBase, context);
    VisitValue(m_Attributes, visit, context);
    VisitMembers(m_DefaultValues, visit, context);
    VisitMembers(m_Methods, visit, context);
    for (uint32_t i = 0; i < m_MetaMethods.Size(); ++i) VisitValue(m_MetaMethods[i], visit, context);
}

// Unlike Finalize, this keeps the length of the lists, so words in the members table and
// metamethod numbers still point at existing, now null, slots.
void SCClass::DropReferences() {
    m_Attributes.Null();
    ScClassLocal::NullMembers(m_DefaultValues);
    ScClassLocal::NullMembers(m_Methods);
    for (uint32_t i = 0; i < m_MetaMethods.Size(); ++i) m_MetaMethods[i].Null();
}

void SCClass::Release() {
    // A class released from the queue has passed this point before, so the hook is skipped then.
    if (m_pHook && !IsReleasedFromQueue()) m_pHook(m_pTypeTag, 0);
    if (!BeginDestroy()) return;
    ScriptDelete(this, sizeof(SCClass));
    EndDestroy();
}

// Besides a locked class, a null key is refused. The order of the cases matters: an existing field
// is settled before functions and static values are considered.
bool SCClass::NewSlot(SCSharedState* ss, const SCRawObject& key, const SCRawObject& val, bool bStatic) {
    if (m_bLocked || key.IsNull()) return false;
    SCObject temp;
    bool isMember = m_pMembers->Get(key, temp);
    // A name that is already a field stays one, even for a function or with bStatic set; only its
    // default changes.
    if (isMember && SCIsField(temp.Integer())) {
        m_DefaultValues[SCMemberIdx(temp.Integer())].m_Val = val;
        return true;
    }
    if (val.IsClosure() || bStatic) {
        int32_t mm;
        // A function with a metamethod's name gets no entry in the members table, so Get does not
        // find it through this path. A static value that is no function is stored as an ordinary
        // member even under such a name.
        if (val.IsClosure() && (mm = ss->GetMetaMethodIdxByName(key)) != -1) {
            m_MetaMethods[uint32_t(mm)] = val;
        } else if (!isMember) {
            m_Methods.PushBack(SCClassMember{SCObject(val), SCObject()});
            // The index is the size after the push minus 1, joined with the type bit: the third
            // method gets 2 | 0x01000000 = 0x01000002.
            m_pMembers->NewSlot(key, SCObject(int32_t(m_Methods.Size() - 1) | SC_MEMBER_TYPE_METHOD));
        } else {
            // Replaces an inherited or earlier entry in this class's own list; the index and the
            // attributes stay.
            m_Methods[SCMemberIdx(temp.Integer())].m_Val = val;
        }
        return true;
    }
    m_DefaultValues.PushBack(SCClassMember{SCObject(val), SCObject()});
    m_pMembers->NewSlot(key, SCObject(int32_t(m_DefaultValues.Size() - 1) | SC_MEMBER_TYPE_FIELD));
    return true;
}

bool SCClass::Get(const SCRawObject& key, SCObject& val) const {
    SCObject idx;
    if (!m_pMembers->Get(key, idx)) return false;
    int32_t i = idx.Integer();
    if (SCIsField(i))
        val = SCReadThroughWeakRef(m_DefaultValues[SCMemberIdx(i)].m_Val);
    else
        val = m_Methods[SCMemberIdx(i)].m_Val;
    return true;
}

// The lock is not consulted, since the layout does not change. Instances read the list through
// their class and see the new value at once, but classes already derived hold their own copy and
// keep the old one.
bool SCClass::SetStaticValue(const SCRawObject& key, const SCRawObject& val) {
    SCObject idx;
    if (!m_pMembers->Get(key, idx) || !SCIsMethod(idx.Integer())) return false;
    SCObject& slot = m_Methods[SCMemberIdx(idx.Integer())].m_Val;
    if (slot.IsClosure()) return false;
    slot = val;
    return true;
}

// Walks towards the bases only; classes derived from this one stay open.
void SCClass::Lock() {
    for (SCClass* c = this; c; c = c->m_pBase) c->m_bLocked = true;
}

SCInstance* SCClass::CreateInstance() {
    // A field added after this would get an index beyond the value array of instances that already
    // exist.
    if (!m_bLocked) Lock();
    return SCInstance::Create(m_pSharedState, this);
}

// The table delivers the member word, which is exchanged here for the value it refers to. At the
// end (-1) outval is left as it was.
int32_t SCClass::Next(const SCRawObject& refpos, SCObject& outkey, SCObject& outval) const {
    SCObject idx;
    int32_t next = m_pMembers->Next(false, refpos, outkey, idx);
    if (next != -1) {
        int32_t i = idx.Integer();
        if (SCIsField(i))
            outval = SCReadThroughWeakRef(m_DefaultValues[SCMemberIdx(i)].m_Val);
        else
            outval = m_Methods[SCMemberIdx(i)].m_Val;
    }
    return next;
}

// Allowed on a locked class, as attributes do not affect the layout. Metamethods are outside the
// members table and cannot be given any here.
bool SCClass::SetAttributes(const SCRawObject& key, const SCRawObject& val) {
    SCObject idx;
    if (!m_pMembers->Get(key, idx)) return false;
    int32_t i = idx.Integer();
    (SCIsField(i) ? m_DefaultValues : m_Methods)[SCMemberIdx(i)].m_Attrs = val;
    return true;
}

bool SCClass::GetAttributes(const SCRawObject& key, SCObject& outval) const {
    SCObject idx;
    if (!m_pMembers->Get(key, idx)) return false;
    int32_t i = idx.Integer();
    outval = (SCIsField(i) ? m_DefaultValues : m_Methods)[SCMemberIdx(i)].m_Attrs;
    return true;
}

SCInstance* SCInstance::Create(SCSharedState* ss, SCClass* theclass) {
    uint32_t n = theclass->m_DefaultValues.Size();
    // Record and field values share one block: with 3 fields it is sizeof(SCInstance) plus 3 *
    // sizeof(SCObject). FieldCount works the 3 back out of m_nMemSize, so that must hold exactly
    // this size.
    size_t size = sizeof(SCInstance) + sizeof(SCObject) * n;
    SCInstance* inst = ScriptNew<SCInstance>(size);
    inst->m_nMemSize = size;
    inst->m_pSharedState = ss;
    inst->m_pClass = theclass;
    theclass->IncRef();
    // Not counted: the class owns the table, and the reference on the class keeps it alive.
    inst->m_pDelegate = theclass->m_pMembers;
    SCObject* values = inst->Values();
    // The memory behind the record holds no objects yet, so the values are constructed in place;
    // an assignment would treat raw bytes as an old value.
    for (uint32_t i = 0; i < n; ++i) new (&values[i]) SCObject(theclass->m_DefaultValues[i].m_Val);
    // Tracked last, when every field is a proper value that VisitReferences can read.
    if (ss) ss->Track(inst);
    return inst;
}

void SCInstance::VisitReferences(SCREFVISITOR visit, void* context) {
    if (m_pClass) visit(m_pClass, context);
    const uint32_t n = FieldCount();
    const SCObject* values = Values();
    for (uint32_t i = 0; i < n; ++i) ScClassLocal::VisitValue(values[i], visit, context);
}

void SCInstance::DropReferences() {
    const uint32_t n = FieldCount();
    SCObject* values = Values();
    for (uint32_t i = 0; i < n; ++i) values[i].Null();
}

SCInstance::~SCInstance() {
    uint32_t n = FieldCount();
    Finalize();
    SCObject* values = Values();
    // The fields were built by placement new, so no destructor runs for them unless it is called
    // here.
    for (uint32_t i = 0; i < n; ++i) values[i].~SCObject();
}

void SCInstance::Finalize() {
    if (SCClass* c = m_pClass) {
        m_pClass = nullptr;
        // Cleared together with the class, because the DecRef below may free the table it points
        // to.
        m_pDelegate = nullptr;
        c->DecRef();
    }
    uint32_t n = FieldCount();
    SCObject* values = Values();
    for (uint32_t i = 0; i < n; ++i) values[i].Null();
}

void SCInstance::Release() {
    // The hook runs when the count drops, as always; a queued instance is past it and only waits to be freed.
    if (!IsReleasedFromQueue()) {
        // Lifts the count from 0 to 1 so that the hook can take and drop references without
        // starting another release. If the hook stores the instance, the count goes 1, 2 and back
        // to 1, and the instance lives on; otherwise it returns to 0 and destruction follows.
        ++m_uRef;
        if (m_pHook) m_pHook(m_pUserPointer, 0);
        if (--m_uRef != 0) return;
    }
    if (!BeginDestroy()) return;
    // The size varies with the number of fields, so sizeof would be wrong here. It is read as an
    // argument, before the record is destroyed.
    ScriptDelete(this, m_nMemSize);
    EndDestroy();
}

bool SCInstance::Get(const SCRawObject& key, SCObject& val) const {
    SCObject idx;
    if (!m_pClass->m_pMembers->Get(key, idx)) return false;
    int32_t i = idx.Integer();
    if (SCIsField(i))
        val = SCReadThroughWeakRef(Values()[SCMemberIdx(i)]);
    else
        val = m_pClass->m_Methods[SCMemberIdx(i)].m_Val;
    return true;
}

bool SCInstance::Set(const SCRawObject& key, const SCRawObject& val) {
    SCObject idx;
    if (!m_pClass->m_pMembers->Get(key, idx) || !SCIsField(idx.Integer())) return false;
    Values()[SCMemberIdx(idx.Integer())] = val;
    return true;
}

// The pointer leads into the instance's own block and is valid only as long as the instance is.
// Unlike Get, it shows a weak reference itself and not its target.
SCObject* SCInstance::FindField(const SCRawObject& key) {
    SCObject idx;
    if (!m_pClass->m_pMembers->Get(key, idx) || !SCIsField(idx.Integer())) return nullptr;
    return &Values()[SCMemberIdx(idx.Integer())];
}

SCInstance* SCInstance::Clone() const {
    SCInstance* ni = Create(m_pSharedState, m_pClass);
    uint32_t n = FieldCount();
    // Overwrites the defaults that Create put in. Both arrays have the same length because the
    // class is locked; a weak reference is copied as such.
    for (uint32_t i = 0; i < n; ++i) ni->Values()[i] = Values()[i];
    return ni;
}

SCInstance* SCInstance::DeepClone(SCVM* vm) const {
    SCInstance* ni = Create(m_pSharedState, m_pClass);
    uint32_t n = FieldCount();
    for (uint32_t i = 0; i < n; ++i) {
        // The local copy holds its own reference to the field's value while the VM clones it.
        SCObject field(Values()[i]), copy;
        vm->DeepClone(field, copy);
        ni->Values()[i] = copy;
    }
    return ni;
}
