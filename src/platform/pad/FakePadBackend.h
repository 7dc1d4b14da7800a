// CFakePadBackend: a pad that tests plug in and out and script state by state.
#pragma once

#include <deque>
#include <vector>

#include "platform/pad/PadBackend.h"

namespace iq::pad {

// Only user index 0 exists. While plugged, each GetState takes the next queued state, or repeats the last
// one when the queue is empty; the packet number is the test's to set. Every SetState call is recorded,
// plugged or not, so a test can also check that no call was made.
class CFakePadBackend : public IPadBackend {
public:
    struct SMotorCall {
        uint32_t userIndex;
        uint16_t left;
        uint16_t right;
        bool operator==(const SMotorCall&) const = default;
    };

    uint32_t GetState(uint32_t userIndex, SPadState& state) override;
    uint32_t SetState(uint32_t userIndex, uint16_t leftMotor, uint16_t rightMotor) override;

    void Plug() { plugged_ = true; }
    void Unplug() { plugged_ = false; }
    bool IsPlugged() const { return plugged_; }
    // Replaces the current state at once (the queue stays).
    void SetCurrentState(const SPadState& state) { current_ = state; }
    void QueueState(const SPadState& state) { queued_.push_back(state); }
    const std::vector<SMotorCall>& MotorCalls() const { return motorCalls_; }
    int GetStateCalls() const { return getStateCalls_; }

private:
    bool plugged_ = false;
    SPadState current_;
    std::deque<SPadState> queued_;
    std::vector<SMotorCall> motorCalls_;
    int getStateCalls_ = 0;
};

}  // namespace iq::pad
