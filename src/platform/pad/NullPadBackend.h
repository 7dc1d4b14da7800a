// CNullPadBackend: the pad backend of headless runs, where no pad is ever connected.
#pragma once

#include "platform/pad/PadBackend.h"

namespace iq::pad {

class CNullPadBackend : public IPadBackend {
public:
    uint32_t GetState(uint32_t, SPadState&) override { return kPadNotConnected; }
    uint32_t SetState(uint32_t, uint16_t, uint16_t) override { return kPadNotConnected; }
};

}  // namespace iq::pad
