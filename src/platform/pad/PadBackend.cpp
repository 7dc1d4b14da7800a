// The installed pad backend and the test fake.
#include "platform/pad/PadBackend.h"

#include "platform/pad/FakePadBackend.h"
#include "platform/pad/NullPadBackend.h"

namespace iq::pad {

namespace PadBackendLocal {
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
    ++getStateCalls_;
    if (userIndex != 0 || !plugged_) {
        return kPadNotConnected;
    }
    if (!queued_.empty()) {
        current_ = queued_.front();
        queued_.pop_front();
    }
    state = current_;
    return kPadSuccess;
}

uint32_t CFakePadBackend::SetState(uint32_t userIndex, uint16_t leftMotor, uint16_t rightMotor) {
    motorCalls_.push_back(SMotorCall{userIndex, leftMotor, rightMotor});
    return (userIndex == 0 && plugged_) ? kPadSuccess : kPadNotConnected;
}

}  // namespace iq::pad
