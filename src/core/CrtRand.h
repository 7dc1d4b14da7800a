// CrtRand / CrtSRand: the classic run-time rand() generator, range 0..32767.
#pragma once

#include <cstdint>

// Several systems draw from the C run-time generator rather than CRandomGenerator, and their results
// depend on its exact sequence, so the engine carries its own copy instead of the host's rand(). As on
// the original run-time, each thread has its own seed, starting at 1.
inline constexpr int kCrtRandMax = 32767;

void CrtSRand(uint32_t seed);
// seed = seed * 214013 + 2531011; returns bits 16..30 of the new seed.
int CrtRand();
