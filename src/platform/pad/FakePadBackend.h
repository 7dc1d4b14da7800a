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

    void Plug() { m_plugged = true; }
    void Unplug() { m_plugged = false; }
    bool IsPlugged() const { return m_plugged; }
    // Replaces the current state at once (the queue stays).
    void SetCurrentState(const SPadState& state) { m_current = state; }
    void QueueState(const SPadState& state) { m_queued.push_back(state); }
    const std::vector<SMotorCall>& MotorCalls() const { return m_motorCalls; }
    int GetStateCalls() const { return m_getStateCalls; }

private:
    bool m_plugged = false;
    SPadState m_current;
    std::deque<SPadState> m_queued;
    std::vector<SMotorCall> m_motorCalls;
    int m_getStateCalls = 0;
};

}  // namespace iq::pad
