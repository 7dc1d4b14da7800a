// SCArray: the script array, a growable vector of values.
#pragma once

// Growth rules are part of the language's observable behaviour: append doubles a full array (4 from empty),
// resize and insert grow to exactly the size needed, and the shrink check trims the storage to the size once
// a quarter or less of it is used by more than 4 values.

#include <cstddef>
#include <cstdint>

#include "script/vm/SCObject.h"
#include "script/vm/SCVector.h"

class SCArray : public SCCollectable {
public:
    // An array of n null values.
    static SCArray* Create(SCSharedState* ss, int32_t n);
    // The same for a size a script chose: null when the values' memory cannot be had.
    static SCArray* TryCreate(SCSharedState* ss, int32_t n);
    void Release() override;
    // The values; dropping leaves the array empty.
    void VisitReferences(SCREFVISITOR visit, void* context) override;
    void DropReferences() override;

    uint32_t Size() const { return m_Values.Size(); }
    uint32_t Capacity() const { return m_Values.Capacity(); }

    // Reads element n (a weak reference reads as its target); false outside 0 <= n < size.
    bool Get(int32_t n, SCObject& val) const {
        if (n < 0 || uint32_t(n) >= m_Values.Size()) return false;
        val = SCReadThroughWeakRef(m_Values[uint32_t(n)]);
        return true;
    }
    bool Set(int32_t n, const SCRawObject& val) {
        if (n < 0 || uint32_t(n) >= m_Values.Size()) return false;
        m_Values[uint32_t(n)] = val;
        return true;
    }

    // Iteration: key = index, value = element (weak references read through); next position or -1 at the end.
    int32_t Next(const SCRawObject& refpos, SCObject& outkey, SCObject& outval) const {
        int32_t idx = refpos.IsNull() ? 0 : SCToInteger(refpos);
        if (idx < 0 || uint32_t(idx) >= m_Values.Size()) return -1;
        outkey = idx;
        outval = SCReadThroughWeakRef(m_Values[uint32_t(idx)]);
        return idx + 1;
    }

    // In line wherever it is called: the interpreter's appends are a copy, a count and a store. The value is
    // copied and counted before the storage may grow, since it can be one of this array's own values.
    __attribute__((always_inline)) void Append(const SCRawObject& val) {
        const SCRawObject v = val;
        if (v.m_Type & SCTF_REFCOUNTED) v.RefCounted()->IncRef();
        new (m_Values.AppendUninitialised()) SCObject(SCObject::Borrowed(v));
    }
    // Drops the last value, then the shrink check. The array must not be empty.
    void Pop();
    // Inserts at 0 <= i <= size; false otherwise.
    bool Insert(int32_t i, const SCRawObject& val);
    // Drops value i (0 <= i < size, checked by the caller), then the shrink check.
    void Remove(uint32_t i);
    // Exactly n values: new ones copy `fill`, dropped ones are released. No shrink check.
    void Resize(uint32_t n, const SCRawObject& fill = SCObject());
    // The same for a size a script chose: false, and the array unchanged, when the memory cannot be had.
    bool TryResize(uint32_t n, const SCRawObject& fill = SCObject());
    // Appends the other array's values; its size is read once, so an array extended by itself doubles.
    // False, and the array unchanged, when the memory for the grown array cannot be had.
    bool Extend(const SCArray* other);
    void Reverse();
    void ShrinkIfNeeded();
    SCArray* Clone() const;

    SCVector<SCObject> m_Values;
    SCSharedState* m_pSharedState = nullptr;
};

// The first index from `start` towards `end` (excluded) by `step` whose element has the value's type (or both
// are numbers) and compares equal to it; -1 when none, or when a comparison fails.
int32_t ArrayFind(SCVM* vm, SCArray* a, const SCRawObject& val, int32_t start, int32_t end, int32_t step);
