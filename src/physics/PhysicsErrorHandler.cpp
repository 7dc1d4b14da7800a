// CPhysicsErrorHandler: the disabled-id set and the message rule.
#include "physics/PhysicsErrorHandler.h"

namespace PhysicsErrorHandlerLocal {

// Filters the physics kit's messages by id. The constructor fills the set of disabled ids, and
// Message asks that set first, so a disabled id yields 0 even for kind 3.
const uint32_t kDisabledMessageIds[] = {0x34DF5494, 0xAD345A23, 0x6E8D163B, 0x7DD65995, 0x11FCE585,
                                        0xAF55ADDE, 0x2FF8C16F, 0x345BA334, 0x2FF8C16D, 0x71C72FE7};

}  // namespace PhysicsErrorHandlerLocal

CPhysicsErrorHandler::CPhysicsErrorHandler() {
    for (uint32_t id : PhysicsErrorHandlerLocal::kDisabledMessageIds) {
        // Ids above 0x7FFFFFFF, such as 0xAD345A23, turn negative here, and Message's signed id
        // matches them in that form.
        SetEnabled(int32_t(id), false);
    }
}

int CPhysicsErrorHandler::Message(int kind, int id, const char* text, const char* file, int line) {
    (void)text;
    (void)file;
    (void)line;
    if (!IsEnabled(id)) {
        return 0;
    }
    return kind == 3 ? 1 : 0;
}

void CPhysicsErrorHandler::SetEnabled(int32_t id, bool enabled) {
    if (enabled) {
        m_disabled.Remove(id);
    } else {
        m_disabled.FindOrInsert(id);
    }
}

// An id that was never disabled counts as enabled.
bool CPhysicsErrorHandler::IsEnabled(int32_t id) const { return m_disabled.Find(id) == nullptr; }

void CPhysicsErrorHandler::EnableAll() { m_disabled.Clear(); }
