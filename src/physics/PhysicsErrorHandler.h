// CPhysicsErrorHandler: the physics kit's message receiver - drops disabled ids, breaks only on asserts.
#pragma once

#include <cstdint>

#include "core/Map.h"
#include "platform/physkit/PhysKit.h"

// Nothing is printed or logged. The disabled set is changed only during start-up.
class CPhysicsErrorHandler : public physkit::ErrorHandler {
public:
    // Starts with the kit's ten known-noisy message ids disabled.
    CPhysicsErrorHandler();

    // 0 at once for a disabled id; otherwise 1 for an assert (kind 3) and 0 for kinds 0-2.
    int Message(int kind, int id, const char* text, const char* file, int line) override;
    void SetEnabled(int32_t id, bool enabled);
    bool IsEnabled(int32_t id) const;
    void EnableAll();
    uint32_t GetDisabledCount() const { return m_disabled.Count(); }

private:
    TSet<int32_t> m_disabled;
};
