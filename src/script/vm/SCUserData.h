// SCUserData: a block of host bytes with an optional delegate, type tag and release hook.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/vm/SCObject.h"

class SCUserData : public SCDelegable {
public:
    // Payload of `size` bytes, zeroed, following the record in the same block.
    static SCUserData* Create(SCSharedState* ss, int32_t size);
    // Calls the release hook with (payload, size) before the block is freed, then drops the delegate.
    void Release() override;
    // The delegate; dropping lets go of it.
    void VisitReferences(SCREFVISITOR visit, void* context) override;
    void DropReferences() override;

    void SetDelegate(SCTable* delegate);
    void* Payload() { return reinterpret_cast<char*>(this) + HeaderSize(); }
    static size_t HeaderSize() { return (sizeof(SCUserData) + 15) & ~size_t(15); }

    SCUserData() = default;
    ~SCUserData();

    int32_t m_nSize = 0;
    SCRELEASEHOOK m_pHook = nullptr;
    void* m_pTypeTag = nullptr;
    SCSharedState* m_pSharedState = nullptr;
};
