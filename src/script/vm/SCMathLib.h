// The script math library: single-precision functions, the run-time random generator, RAND_MAX and PI.
#pragma once

#include <cstdint>

#include "script/vm/SCObject.h"

// Registers the math functions, RAND_MAX and PI into the table on the stack top (left there); returns 0.
int32_t scstd_register_mathlib(HSCRIPTVM v);
