// The installed pad backend and the test fake.
#include "platform/pad/PadBackend.h"

#include "platform/pad/FakePadBackend.h"
#include "platform/pad/NullPadBackend.h"

namespace iq::pad {

namespace PadBackendLocal {
// Not owned, so whoever installs a backend must keep it alive until another one, or null, replaces
// it.
IPadBackend* g_installed = nullptr;

IPadBackend& NullBackend() {
    static CNullPadBackend s_null;
    return s_null;
}
}  // namespace PadBackendLocal

IPadBackend& GetPadBackend() {
    return PadBackendLocal::g_installed != nullptr ? *PadBackendLocal::g_installed : PadBackendLocal::NullBackend();
}

void SetPadBackend(IPadBackend* backend) { PadBackendLocal::g_installed = backend; }

uint32_t CFakePadBackend::GetState(uint32_t userIndex, SPadState& state) {
    // Counted before the check, so refused reads are counted as well.
    ++m_getStateCalls;
    if (userIndex != 0 || !m_plugged) {
        return kPadNotConnected;
    }
    // A queued state becomes the current one for good: with A queued, the first read gives A and
    // later reads repeat it. A refused read takes nothing from the queue.
    if (!m_queued.empty()) {
        m_current = m_queued.front();
        m_queued.pop_front();
    }
    state = m_current;
    return kPadSuccess;
}

uint32_t CFakePadBackend::SetState(uint32_t userIndex, uint16_t leftMotor, uint16_t rightMotor) {
    m_motorCalls.push_back(SMotorCall{userIndex, leftMotor, rightMotor});
    return (userIndex == 0 && m_plugged) ? kPadSuccess : kPadNotConnected;
}

}  // namespace iq::pad
