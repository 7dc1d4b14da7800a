// RandomInt and RandomFloat over CrtRand.
#include "render/scene/RandomNumbers.h"

#include "core/CrtRand.h"

// Scales one CrtRand step to an integer or float range, advancing the generator once.
int RandomInt(int n) { return int(float(CrtRand()) * (1.0f / 32768.0f) * float(n + 1)); }

float RandomFloat(float a, float b) { return a + (b - a) * float(CrtRand()) * 3.0518509e-05f; }
