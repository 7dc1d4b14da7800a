// The twisted GFSR behind CRandomGenerator.
#include "core/RandomGenerator.h"

namespace {

constexpr int kN = CRandomGenerator::kStateWords;
constexpr int kM = 175;
constexpr uint32_t kUpperMask = 0xFFF80000u;
constexpr uint32_t kLowerMask = 0x0007FFFFu;
constexpr uint32_t kTwist = 0xEABD75F5u;
constexpr uint32_t kSeedMultiplier = 29943829u;

struct GeneratorState {
    uint32_t words[kN];
    int index;
};

constexpr GeneratorState SeededState(uint32_t x) {
    GeneratorState s{};
    for (int i = 0; i < kN; ++i) {
        x = x * kSeedMultiplier - 1u;
        s.words[i] = x;
    }
    s.index = kN;  // the first draw regenerates
    return s;
}

// Seeded with 0 at compile time, so the generator is usable before any dynamic initialiser has run.
constinit GeneratorState g_state = SeededState(0);

void Regenerate() {
    uint32_t* w = g_state.words;
    // In place and in order: from i = 176 on, w[(i + 175) % 351] is already a new word.
    for (int i = 0; i < kN; ++i) {
        const uint32_t y = (w[i] & kUpperMask) | (w[(i + 1) % kN] & kLowerMask);
        w[i] = w[(i + kM) % kN] ^ (y >> 1) ^ ((y & 1u) ? kTwist : 0u);
    }
    g_state.index = 0;
}

}  // namespace

void CRandomGenerator::Seed(uint32_t seed) { g_state = SeededState(seed); }

uint32_t CRandomGenerator::NextUInt32() {
    if (g_state.index >= kN) Regenerate();
    uint32_t y = g_state.words[g_state.index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x655E5280u;
    y ^= (y << 15) & 0xFFD58000u;
    y ^= y >> 17;
    return y;
}

double CRandomGenerator::NextUnit() { return static_cast<double>(NextUInt32()) * (1.0 / 4294967296.0); }

int32_t CRandomGenerator::RandomInt(int32_t low, int32_t high) {
    const double u = NextUnit();
    if (high < low) return high;
    // The span and the sum wrap in 32 bits, as they always have on the target processor; only spans
    // wider than the int range are affected.
    const int32_t span = static_cast<int32_t>(static_cast<uint32_t>(high) - static_cast<uint32_t>(low) + 1u);
    const int32_t offset = static_cast<int32_t>(u * span);
    const int32_t r = static_cast<int32_t>(static_cast<uint32_t>(low) + static_cast<uint32_t>(offset));
    return r > high ? high : r;
}

const uint32_t* CRandomGenerator::GetState() { return g_state.words; }

int CRandomGenerator::GetIndex() { return g_state.index; }
