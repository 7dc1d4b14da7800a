// CRandomGenerator: the engine's single pseudo-random generator (a 351-word twisted GFSR).
#pragma once

#include <cstdint>

// Every random decision of the game draws from this one global state: the same seed gives the same
// sequence. The state holds the words for seed 0 from program start; the world reseeds it once from
// the clock during start-up. Not locked: use it from the game thread only.
class CRandomGenerator {
public:
    static constexpr int kStateWords = 351;

    static void Seed(uint32_t seed);
    static uint32_t NextUInt32();
    // The next draw times 2^-32, in [0, 1).
    static double NextUnit();
    // A value in [low, high]; high itself when high < low. Always consumes one draw.
    static int32_t RandomInt(int32_t low, int32_t high);

    // The raw words and the next index, for inspection.
    static const uint32_t* GetState();
    static int GetIndex();
};
