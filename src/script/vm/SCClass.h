// Script classes and their instances.
#pragma once

// A class maps member names (its members table) to an index with bit 24 for its method list (functions and
// static values) or bit 25 for its field list (per-instance defaults), plus 18 metamethod slots that functions
// named after metamethods go to instead of the members. A class is open until its first instance is made; from
// then on it and all its bases refuse new members and new defaults, while static values stay writable.
// An instance holds one value per field, uses the class's members table as its delegate and may carry a host
// pointer and a release hook; the hook may keep the instance alive by storing it.

#include <cstddef>
#include <cstdint>

#include "script/vm/SCObject.h"
#include "script/vm/SCVector.h"

constexpr int32_t SC_MEMBER_TYPE_METHOD = 0x01000000;
constexpr int32_t SC_MEMBER_TYPE_FIELD = 0x02000000;
constexpr int32_t SC_MEMBER_IDX_MASK = 0x00FFFFFF;

inline bool SCIsMethod(int32_t idx) { return (idx & SC_MEMBER_TYPE_METHOD) != 0; }
inline bool SCIsField(int32_t idx) { return (idx & SC_MEMBER_TYPE_FIELD) != 0; }
inline uint32_t SCMemberIdx(int32_t idx) { return uint32_t(idx & SC_MEMBER_IDX_MASK); }

struct SCClassMember {
    SCObject m_Val;
    SCObject m_Attrs;
};

class SCClass : public SCCollectable {
public:
    // A class over `base` (or none): fields, methods and metamethods are copied from the base, the members
    // table is a shallow copy of the base's.
    static SCClass* Create(SCSharedState* ss, SCClass* base);
    void Release() override;
    // Members table, base, attributes, defaults, methods and metamethods; dropping sets the values to null
    // and keeps the members table and the base, so the class stays whole for its instances.
    void VisitReferences(SCREFVISITOR visit, void* context) override;
    void DropReferences() override;

    // Adds or replaces a member; false only when the class is locked.
    bool NewSlot(SCSharedState* ss, const SCRawObject& key, const SCRawObject& val, bool bStatic);
    // A field's default (weak references read through) or a method-list value.
    bool Get(const SCRawObject& key, SCObject& val) const;
    // Replaces a static value (a method-list entry that holds no function), locked or not.
    bool SetStaticValue(const SCRawObject& key, const SCRawObject& val);
    // Makes an instance with the field defaults, locking the class and its bases first.
    SCInstance* CreateInstance();
    // Locks this class and every base.
    void Lock();
    // Steps through the members: name and default or method value, next position or -1.
    int32_t Next(const SCRawObject& refpos, SCObject& outkey, SCObject& outval) const;
    bool SetAttributes(const SCRawObject& key, const SCRawObject& val);
    bool GetAttributes(const SCRawObject& key, SCObject& outval) const;
    void Finalize();

    SCClass(SCSharedState* ss, SCClass* base);
    ~SCClass();

    SCTable* m_pMembers = nullptr;  // counted
    // A number no other class of the process has had (never 0): with a literal name, the interpreter caches the
    // member word of the last class an instruction met under it (a name's word never changes in a class).
    uint32_t m_uSerial = 0;
    SCClass* m_pBase = nullptr;  // counted
    SCVector<SCClassMember> m_DefaultValues;
    SCVector<SCClassMember> m_Methods;
    SCVector<SCObject> m_MetaMethods;
    SCObject m_Attributes;
    void* m_pTypeTag = nullptr;
    SCRELEASEHOOK m_pHook = nullptr;
    bool m_bLocked = false;
    SCSharedState* m_pSharedState;
};

class SCInstance : public SCDelegable {
public:
    // An instance of a locked class with copies of its field defaults, no user pointer and no hook.
    static SCInstance* Create(SCSharedState* ss, SCClass* theclass);
    // Runs the release hook with the instance counted once more; destroys it only if nothing stored it.
    void Release() override;
    // The class and the fields (the delegate is the class's members table, not counted); dropping sets the
    // fields to null and keeps the class.
    void VisitReferences(SCREFVISITOR visit, void* context) override;
    void DropReferences() override;

    // A field's value (weak references read through) or the class's method-list value.
    bool Get(const SCRawObject& key, SCObject& val) const;
    // Replaces the value of a field; methods, static values and unknown names are refused.
    bool Set(const SCRawObject& key, const SCRawObject& val);
    // The record of the field named `key`, for in-place updates; null for methods and unknown names.
    SCObject* FindField(const SCRawObject& key);
    // Copies (or deep copies) of the fields; the user pointer and the release hook are not copied.
    SCInstance* Clone() const;
    SCInstance* DeepClone(SCVM* vm) const;
    void Finalize();

    uint32_t FieldCount() const { return uint32_t((m_nMemSize - sizeof(SCInstance)) / sizeof(SCObject)); }
    SCObject* Values() { return reinterpret_cast<SCObject*>(this + 1); }
    const SCObject* Values() const { return reinterpret_cast<const SCObject*>(this + 1); }

    SCInstance() = default;
    ~SCInstance();

    SCClass* m_pClass = nullptr;  // counted
    void* m_pUserPointer = nullptr;
    SCRELEASEHOOK m_pHook = nullptr;
    // The type tag the owner of the user pointer filed it under (null: none); the owner keeps it in step with
    // the pointer, so a lookup of that tag needs no table of its own.
    void* m_pUserTag = nullptr;
    size_t m_nMemSize = 0;
    SCSharedState* m_pSharedState = nullptr;
    // The field values follow the record in the same block.
};
