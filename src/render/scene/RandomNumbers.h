// RandomInt and RandomFloat: the 2-D animation code's draws from the run-time generator.
#pragma once

// Both draw one value from CrtRand (0..32767), so a seeded sequence gives the same results everywhere.

// An integer in 0..n: trunc(rand / 32768 * (n + 1)).
int RandomInt(int n);
// A float in a..b, both ends included: a + (b - a) * rand / 32767.
float RandomFloat(float a, float b);
