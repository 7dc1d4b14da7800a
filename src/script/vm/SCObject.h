// Script values: the value record SCObject, the counted heap object base and weak references.
#pragma once

// Every value the runtime handles is a record {type word, payload}. The type word carries the type id in its
// low 16 bits and flag bits above; the payload is a pointer-sized word holding an integer, float bits or bool
// (zero-extended, so "payload is zero" and payload equality work on the whole word), a counted heap object or a
// raw user pointer. Heap objects are counted: an object lives while some record counts it and dies inside the
// assignment or destruction that drops its last count. There is no collector running alongside: a cycle stays
// allocated while the script runs, and is only freed where a run of script ends (SCCollector.h).
// No lock anywhere: a VM family is used by one thread at a time.

#include <bit>
#include <cstddef>
#include <cstdint>

class SCRefCounted;
class SCDelegable;
class SCString;
class SCTable;
class SCArray;
class SCUserData;
class SCClosure;
class SCNativeClosure;
class SCGenerator;
class SCVM;
class SCFunctionProto;
class SCClass;
class SCInstance;
class SCWeakRef;
class SCSharedState;

// A VM handle, a native function (see the VM for its result convention) and a release hook (pointer, size).
typedef SCVM* HSCRIPTVM;
typedef int32_t (*SCFUNCTION)(HSCRIPTVM vm);
typedef int32_t (*SCRELEASEHOOK)(void* pointer, int32_t size);

// Flags of the type word.
constexpr uint32_t SCTF_CANBEFALSE = 0x10000;
constexpr uint32_t SCTF_DELEGABLE = 0x20000;
constexpr uint32_t SCTF_NUMERIC = 0x40000;
constexpr uint32_t SCTF_REFCOUNTED = 0x80000;
constexpr uint32_t SCTF_DEEP = 0x100000;

// Type ids (low 16 bits of the type word); bit n of a type mask stands for id n.
enum SCTypeId : uint32_t {
    SCID_NULL = 0,
    SCID_INTEGER = 1,
    SCID_FLOAT = 2,
    SCID_BOOL = 3,
    SCID_STRING = 4,
    SCID_TABLE = 5,
    SCID_ARRAY = 6,
    SCID_USERDATA = 7,
    SCID_CLOSURE = 8,
    SCID_NATIVECLOSURE = 9,
    SCID_GENERATOR = 10,
    SCID_USERPOINTER = 11,
    SCID_THREAD = 12,
    SCID_FUNCPROTO = 13,
    SCID_CLASS = 14,
    SCID_INSTANCE = 15,
    SCID_WEAKREF = 16,
    SCID_COUNT = 17
};

// The one type word of each type.
enum SCType : uint32_t {
    SCTYPE_NULL = SCID_NULL | SCTF_CANBEFALSE,
    SCTYPE_INTEGER = SCID_INTEGER | SCTF_CANBEFALSE | SCTF_NUMERIC,
    SCTYPE_FLOAT = SCID_FLOAT | SCTF_CANBEFALSE | SCTF_NUMERIC,
    SCTYPE_BOOL = SCID_BOOL | SCTF_CANBEFALSE,
    SCTYPE_STRING = SCID_STRING | SCTF_REFCOUNTED,
    SCTYPE_TABLE = SCID_TABLE | SCTF_REFCOUNTED | SCTF_DELEGABLE | SCTF_DEEP,
    SCTYPE_ARRAY = SCID_ARRAY | SCTF_REFCOUNTED | SCTF_DEEP,
    SCTYPE_USERDATA = SCID_USERDATA | SCTF_REFCOUNTED | SCTF_DELEGABLE,
    SCTYPE_CLOSURE = SCID_CLOSURE | SCTF_REFCOUNTED,
    SCTYPE_NATIVECLOSURE = SCID_NATIVECLOSURE | SCTF_REFCOUNTED,
    SCTYPE_GENERATOR = SCID_GENERATOR | SCTF_REFCOUNTED,
    SCTYPE_USERPOINTER = SCID_USERPOINTER,
    SCTYPE_THREAD = SCID_THREAD | SCTF_REFCOUNTED,
    SCTYPE_FUNCPROTO = SCID_FUNCPROTO | SCTF_REFCOUNTED,
    SCTYPE_CLASS = SCID_CLASS | SCTF_REFCOUNTED,
    SCTYPE_INSTANCE = SCID_INSTANCE | SCTF_REFCOUNTED | SCTF_DELEGABLE | SCTF_DEEP,
    SCTYPE_WEAKREF = SCID_WEAKREF | SCTF_REFCOUNTED
};

// Type-mask bit of a type word.
inline int32_t SCTypeMaskBit(uint32_t type) { return int32_t(1u << (type & 0xFF)); }

// Name of the type of a type word ("function" for both closures, "userdata" for user pointers); null past 16.
const char* IdType2Name(uint32_t type);

// Float to 32-bit integer, truncated toward zero. NaN and values outside the integer range give INT32_MIN, the
// processor's "integer indefinite", instead of undefined behaviour.
inline int32_t SCFloatToInt(float f) {
    if (f >= -2147483648.0f && f < 2147483648.0f) return int32_t(f);
    return INT32_MIN;
}

// The plain two words of a value, without counting. Only SCObject manages counts; SCRawObject is what a weak
// reference keeps of its target.
struct SCRawObject {
    uint32_t m_Type;
    uintptr_t m_Payload;

    uint32_t TypeId() const { return m_Type & 0xFFFF; }
    bool IsRefCounted() const { return (m_Type & SCTF_REFCOUNTED) != 0; }
    bool IsNumeric() const { return (m_Type & SCTF_NUMERIC) != 0; }
    bool IsNull() const { return m_Type == SCTYPE_NULL; }
    bool IsString() const { return m_Type == SCTYPE_STRING; }
    bool IsTable() const { return m_Type == SCTYPE_TABLE; }
    bool IsWeakRef() const { return m_Type == SCTYPE_WEAKREF; }
    bool IsClosure() const { return m_Type == SCTYPE_CLOSURE || m_Type == SCTYPE_NATIVECLOSURE; }

    // The truth rule: a float equal to 0.0 (either sign), or any value whose payload is zero (null, 0, false,
    // a null user pointer), is false.
    bool IsFalse() const {
        if (m_Type == SCTYPE_FLOAT) return Float() == 0.0f;
        return m_Payload == 0;
    }

    int32_t Integer() const { return int32_t(uint32_t(m_Payload)); }
    float Float() const { return std::bit_cast<float>(uint32_t(m_Payload)); }
    bool Bool() const { return m_Payload != 0; }
    void* UserPointer() const { return reinterpret_cast<void*>(m_Payload); }
    SCRefCounted* RefCounted() const { return reinterpret_cast<SCRefCounted*>(m_Payload); }
    SCString* String() const { return reinterpret_cast<SCString*>(m_Payload); }
    SCTable* Table() const { return reinterpret_cast<SCTable*>(m_Payload); }
    SCArray* Array() const { return reinterpret_cast<SCArray*>(m_Payload); }
    SCUserData* UserData() const { return reinterpret_cast<SCUserData*>(m_Payload); }
    SCClosure* Closure() const { return reinterpret_cast<SCClosure*>(m_Payload); }
    SCNativeClosure* NativeClosure() const { return reinterpret_cast<SCNativeClosure*>(m_Payload); }
    SCGenerator* Generator() const { return reinterpret_cast<SCGenerator*>(m_Payload); }
    SCVM* Thread() const { return reinterpret_cast<SCVM*>(m_Payload); }
    SCFunctionProto* FuncProto() const { return reinterpret_cast<SCFunctionProto*>(m_Payload); }
    SCClass* Class() const { return reinterpret_cast<SCClass*>(m_Payload); }
    SCInstance* Instance() const { return reinterpret_cast<SCInstance*>(m_Payload); }
    SCWeakRef* WeakRef() const { return reinterpret_cast<SCWeakRef*>(m_Payload); }
    SCDelegable* Delegable() const;

    // Raw equality: same type word and same payload (table keys, identity of objects).
    bool RawEquals(const SCRawObject& o) const { return m_Type == o.m_Type && m_Payload == o.m_Payload; }
};

// Numeric reads of a numeric value: integer (float truncated toward zero) or float (integer rounded).
inline int32_t SCToInteger(const SCRawObject& o) {
    return o.m_Type == SCTYPE_INTEGER ? o.Integer() : SCFloatToInt(o.Float());
}
inline float SCToFloat(const SCRawObject& o) { return o.m_Type == SCTYPE_FLOAT ? o.Float() : float(o.Integer()); }

// Base of every script heap object. A new object has count 0 and belongs to nobody until a record stores it.
class SCRefCounted {
public:
    // Runs when the count reaches zero: destroys and frees the object (instances may survive, see SCInstance).
    virtual void Release() = 0;

    // The object's one weak reference, made on first request with target {type, this}.
    SCWeakRef* GetWeakRef(uint32_t type);

    void IncRef() { ++m_uRef; }
    void DecRef() {
        if (--m_uRef == 0) Release();
    }

    uint32_t m_uRef = 0;
    // Scratch of the cycle release (SCCollector.cpp), 0 outside it; it fills the gap before the pointer below.
    uint32_t m_uGcState = 0;
    union {
        SCWeakRef* m_pWeakRef = nullptr;
        SCRefCounted* m_pNextPending;  // link of the pending-release queue, once the weak reference is cleared
    };

protected:
    SCRefCounted() = default;
    SCRefCounted(const SCRefCounted&) = delete;
    SCRefCounted& operator=(const SCRefCounted&) = delete;
    ~SCRefCounted() = default;

    // Called first by every destroying Release: the weak reference reads null before any member dies, so
    // nothing reached during the cascade can revive a dying object through it.
    void ClearWeakRef();

    // Destruction never recurses: a release that happens while another object is being destroyed (a member of
    // it dying in turn) only queues the object, and the outermost release frees the queue in a loop, so a
    // million-long list of tables falls without a million native frames. A destroying Release runs
    //     if (!BeginDestroy()) return;  ScriptDelete(...);  EndDestroy();
    // BeginDestroy clears the weak reference (as ClearWeakRef) and says whether to free the object now; it is
    // false when the object was queued instead. EndDestroy drains the queue when it ends the outermost release.
    bool BeginDestroy();
    static void EndDestroy();
    // True while the queue runs this object's Release a second time: hooks that ran at the first one are skipped.
    bool IsReleasedFromQueue() const;
};

// Called once for each counted reference an object holds (SCCollectable::VisitReferences).
typedef void (*SCREFVISITOR)(SCRefCounted* object, void* context);

// A counted object that holds values of its own, and so can lie on a reference cycle: tables, arrays,
// userdata, closures, generators, threads, classes and instances. Each lives in its family's list of such
// objects (a ring through a head in the shared state) from Create to its destruction, so the objects a run
// made can be found when the run ends. Strings, prototypes and weak references hold no value that could lead
// back to them and stay out of the list.
class SCCollectable : public SCRefCounted {
public:
    // Calls `visit` once for every counted reference the object holds; a reference it leaves out only makes
    // its target look held from outside, which is the safe side.
    virtual void VisitReferences(SCREFVISITOR visit, void* context) = 0;
    // Releases the values the object holds and leaves it an empty object of its kind, still usable.
    virtual void DropReferences() = 0;

    // Puts the object in the list after `head` (the newest object follows the head).
    void LinkAfter(SCCollectable* head) {
        m_pNextObject = head->m_pNextObject;
        m_pPrevObject = head;
        head->m_pNextObject->m_pPrevObject = this;
        head->m_pNextObject = this;
    }
    // Takes the object out of its list; an object in no list links to itself.
    void Unlink() {
        m_pPrevObject->m_pNextObject = m_pNextObject;
        m_pNextObject->m_pPrevObject = m_pPrevObject;
        m_pPrevObject = m_pNextObject = this;
    }

    SCCollectable* m_pPrevObject = this;
    SCCollectable* m_pNextObject = this;

protected:
    SCCollectable() = default;
    ~SCCollectable() { Unlink(); }
};

// A counted object that can carry a delegate table (tables, userdata, instances).
class SCDelegable : public SCCollectable {
public:
    SCTable* m_pDelegate = nullptr;

protected:
    ~SCDelegable() = default;
};

inline SCDelegable* SCRawObject::Delegable() const { return reinterpret_cast<SCDelegable*>(m_Payload); }

// The value record. Copies raise the incoming count before the old content is released, and the record holds
// its new content before the release runs, so a release cascade never sees this record half-assigned and an
// assignment of a record's own object (or of a value reached only through the old content) is safe.
class SCObject : public SCRawObject {
public:
    SCObject() { SetRaw(SCTYPE_NULL, 0); }
    SCObject(const SCObject& o) { CopyIn(o); }
    SCObject(const SCRawObject& o) { CopyIn(o); }
    SCObject(SCObject&& o) noexcept {
        SetRaw(o.m_Type, o.m_Payload);
        o.SetRaw(SCTYPE_NULL, 0);
    }
    SCObject(int32_t i) { SetRaw(SCTYPE_INTEGER, uint32_t(i)); }
    SCObject(float f) { SetRaw(SCTYPE_FLOAT, std::bit_cast<uint32_t>(f)); }
    SCObject(bool b) { SetRaw(SCTYPE_BOOL, b ? 1 : 0); }
    SCObject(SCString* p) { SetObject(SCTYPE_STRING, p); }
    SCObject(SCTable* p) { SetObject(SCTYPE_TABLE, p); }
    SCObject(SCArray* p) { SetObject(SCTYPE_ARRAY, p); }
    SCObject(SCUserData* p) { SetObject(SCTYPE_USERDATA, p); }
    SCObject(SCClosure* p) { SetObject(SCTYPE_CLOSURE, p); }
    SCObject(SCNativeClosure* p) { SetObject(SCTYPE_NATIVECLOSURE, p); }
    SCObject(SCGenerator* p) { SetObject(SCTYPE_GENERATOR, p); }
    SCObject(SCVM* p) { SetObject(SCTYPE_THREAD, p); }
    SCObject(SCFunctionProto* p) { SetObject(SCTYPE_FUNCPROTO, p); }
    SCObject(SCClass* p) { SetObject(SCTYPE_CLASS, p); }
    SCObject(SCInstance* p) { SetObject(SCTYPE_INSTANCE, p); }
    SCObject(SCWeakRef* p) { SetObject(SCTYPE_WEAKREF, p); }
    ~SCObject() { ReleaseRaw(m_Type, m_Payload); }

    // A raw user pointer, never counted.
    static SCObject UserPointer(void* p) {
        SCObject o;
        o.m_Type = SCTYPE_USERPOINTER;
        o.m_Payload = reinterpret_cast<uintptr_t>(p);
        return o;
    }
    using SCRawObject::UserPointer;

    SCObject& operator=(const SCObject& o) { return Assign(o); }
    SCObject& operator=(const SCRawObject& o) { return Assign(o); }
    __attribute__((always_inline)) SCObject& operator=(SCObject&& o) noexcept {
        if (this != &o) {
            uint32_t oldType = m_Type;
            uintptr_t oldPayload = m_Payload;
            SetRaw(o.m_Type, o.m_Payload);
            o.SetRaw(SCTYPE_NULL, 0);
            ReleaseRaw(oldType, oldPayload);
        }
        return *this;
    }
    SCObject& operator=(int32_t i) { return Store(SCTYPE_INTEGER, uint32_t(i)); }
    SCObject& operator=(float f) { return Store(SCTYPE_FLOAT, std::bit_cast<uint32_t>(f)); }
    SCObject& operator=(bool b) { return Store(SCTYPE_BOOL, b ? 1 : 0); }
    SCObject& operator=(SCString* p) { return Assign(SCObject(p)); }
    SCObject& operator=(SCTable* p) { return Assign(SCObject(p)); }
    SCObject& operator=(SCArray* p) { return Assign(SCObject(p)); }
    SCObject& operator=(SCUserData* p) { return Assign(SCObject(p)); }
    SCObject& operator=(SCClosure* p) { return Assign(SCObject(p)); }
    SCObject& operator=(SCNativeClosure* p) { return Assign(SCObject(p)); }
    SCObject& operator=(SCGenerator* p) { return Assign(SCObject(p)); }
    SCObject& operator=(SCVM* p) { return Assign(SCObject(p)); }
    SCObject& operator=(SCFunctionProto* p) { return Assign(SCObject(p)); }
    SCObject& operator=(SCClass* p) { return Assign(SCObject(p)); }
    SCObject& operator=(SCInstance* p) { return Assign(SCObject(p)); }
    SCObject& operator=(SCWeakRef* p) { return Assign(SCObject(p)); }

    // Releases the content and leaves null.
    void Null() { Store(SCTYPE_NULL, 0); }

    // A record that borrows its value: it holds it without counting, and its owner guarantees that something
    // else counts the value for as long as the record holds it (a call frame borrowing the closure from the
    // caller's register). Forget empties such a record without releasing anything.
    static SCObject Borrowed(const SCRawObject& o) {
        SCObject b;
        b.SetRaw(o.m_Type, o.m_Payload);
        return b;
    }
    void Forget() { SetRaw(SCTYPE_NULL, 0); }

    // Exchanges two records without touching counts.
    void Swap(SCObject& o) {
        SCRawObject t = o;
        o.SetRaw(m_Type, m_Payload);
        SetRaw(t.m_Type, t.m_Payload);
    }

private:
    void SetRaw(uint32_t type, uintptr_t payload) {
        m_Type = type;
        m_Payload = payload;
    }
    // Every heap class derives singly from SCRefCounted, which therefore sits at offset 0 of the object: the
    // payload is both the object's pointer and its SCRefCounted pointer (checked by the tests).
    // A null object pointer makes a null value.
    void SetObject(uint32_t type, void* p) {
        if (!p) {
            SetRaw(SCTYPE_NULL, 0);
            return;
        }
        SetRaw(type, reinterpret_cast<uintptr_t>(p));
        RefCounted()->IncRef();
    }
    void CopyIn(const SCRawObject& o) {
        SetRaw(o.m_Type, o.m_Payload);
        if (m_Type & SCTF_REFCOUNTED) RefCounted()->IncRef();
    }
    static void ReleaseRaw(uint32_t type, uintptr_t payload) {
        if (type & SCTF_REFCOUNTED) reinterpret_cast<SCRefCounted*>(payload)->DecRef();
    }
    // Neither side counted (numbers, bools, null, user pointers) is the common case in registers: a plain copy.
    SCObject& Assign(const SCRawObject& o) {
        if (((m_Type | o.m_Type) & SCTF_REFCOUNTED) == 0) {
            SetRaw(o.m_Type, o.m_Payload);
            return *this;
        }
        uint32_t oldType = m_Type;
        uintptr_t oldPayload = m_Payload;
        CopyIn(o);
        ReleaseRaw(oldType, oldPayload);
        return *this;
    }
    SCObject& Store(uint32_t type, uintptr_t payload) {
        if (!(m_Type & SCTF_REFCOUNTED)) {
            SetRaw(type, payload);
            return *this;
        }
        uint32_t oldType = m_Type;
        uintptr_t oldPayload = m_Payload;
        SetRaw(type, payload);
        ReleaseRaw(oldType, oldPayload);
        return *this;
    }
};

// Weak reference: names its target without counting it. The target reads null once the target has died.
class SCWeakRef : public SCRefCounted {
public:
    static SCWeakRef* Create(uint32_t type, SCRefCounted* target);
    void Release() override;

    SCRawObject m_Obj;
};

// Reads a stored value, giving the target of a weak reference (null when it died) in its place.
inline const SCRawObject& SCReadThroughWeakRef(const SCRawObject& o) {
    return o.m_Type == SCTYPE_WEAKREF ? o.WeakRef()->m_Obj : o;
}

// Lets go of one count of a value taken out of a slot. The release may run script on this thread (a release
// hook): it runs above the top and leaves the stacks' storage where it is.
__attribute__((always_inline)) inline void SCDropCount(const SCRawObject& old) {
    if (!(old.m_Type & SCTF_REFCOUNTED)) return;
    SCRefCounted* r = reinterpret_cast<SCRefCounted*>(old.m_Payload);
    if (--r->m_uRef == 0) r->Release();
}

// A counted copy written in line: the general assignment is a call of its own, which the interpreter's hot
// handlers and the bound fields' operand pushes would pay on each pass. The value is counted before the old
// content is let go (the two may be one object), and no temporary object is left to clear.
__attribute__((always_inline)) inline void SCCopyInto(SCObject& dest, const SCRawObject& value) {
    const SCRawObject v = value;
    if (v.m_Type & SCTF_REFCOUNTED) reinterpret_cast<SCRefCounted*>(v.m_Payload)->IncRef();
    const SCRawObject old = dest;
    static_cast<SCRawObject&>(dest) = v;
    SCDropCount(old);
}

// A move whose release of the old content is written in line: a returned value lands in the register that
// held the callee, which it releases on every call.
__attribute__((always_inline)) inline void SCMoveInto(SCObject& dest, SCObject& src) {
    SCRawObject old = dest;
    static_cast<SCRawObject&>(dest) = src;
    static_cast<SCRawObject&>(src) = SCRawObject{SCTYPE_NULL, 0};
    SCDropCount(old);
}

// Sets a slot to null.
__attribute__((always_inline)) inline void SCNullInto(SCObject& dest) {
    SCRawObject old = dest;
    static_cast<SCRawObject&>(dest) = SCRawObject{SCTYPE_NULL, 0};
    SCDropCount(old);
}
