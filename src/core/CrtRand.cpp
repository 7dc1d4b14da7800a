// The per-thread linear congruential generator behind CrtRand.
#include "core/CrtRand.h"

namespace {
thread_local uint32_t t_seed = 1;
}

void CrtSRand(uint32_t seed) { t_seed = seed; }

int CrtRand() {
    t_seed = t_seed * 214013u + 2531011u;
    return static_cast<int>((t_seed >> 16) & 0x7FFFu);
}
