// The script math library.
#include "script/vm/SCMathLib.h"

#include <bit>
#include <cmath>

#include "core/CrtRand.h"
#include "script/vm/SCStdRegister.h"
#include "script/vm/SCVM.h"

namespace {

// Script numbers are 32-bit, so every float function works in single precision.
float FloatArg(HSCRIPTVM v, int32_t idx) { return SCToFloat(v->StackGet(idx)); }

int32_t PushFloat(HSCRIPTVM v, float f) { return ScStdReturnFloat(v, f); }

#define SC_MATH_UNARY(name, expr)      \
    int32_t math_##name(HSCRIPTVM v) { \
        float x = FloatArg(v, 2);      \
        return PushFloat(v, (expr));   \
    }

SC_MATH_UNARY(sqrt, std::sqrt(x))
SC_MATH_UNARY(sin, std::sin(x))
SC_MATH_UNARY(cos, std::cos(x))
SC_MATH_UNARY(asin, std::asin(x))
SC_MATH_UNARY(acos, std::acos(x))
SC_MATH_UNARY(log, std::log(x))
SC_MATH_UNARY(log10, std::log10(x))
SC_MATH_UNARY(tan, std::tan(x))
SC_MATH_UNARY(atan, std::atan(x))
SC_MATH_UNARY(floor, std::floor(x))
SC_MATH_UNARY(ceil, std::ceil(x))
SC_MATH_UNARY(exp, std::exp(x))
SC_MATH_UNARY(fabs, std::fabs(x))
#undef SC_MATH_UNARY

int32_t math_atan2(HSCRIPTVM v) { return PushFloat(v, std::atan2(FloatArg(v, 2), FloatArg(v, 3))); }
int32_t math_pow(HSCRIPTVM v) { return PushFloat(v, std::pow(FloatArg(v, 2), FloatArg(v, 3))); }

int32_t math_srand(HSCRIPTVM v) {
    const SCObject& seed = v->StackGet(2);
    if (!seed.IsNumeric()) return ScStdThrow(v, "invalid param");
    CrtSRand(uint32_t(SCToInteger(seed)));
    return 0;
}

int32_t math_rand(HSCRIPTVM v) { return ScStdReturnInt(v, int32_t(CrtRand())); }

int32_t math_abs(HSCRIPTVM v) {
    int32_t n = SCToInteger(v->StackGet(2));
    // Negating through unsigned keeps INT32_MIN as it is instead of overflowing.
    return ScStdReturnInt(v, n < 0 ? int32_t(0u - uint32_t(n)) : n);
}

const SCRegFunction kMathRows[] = {
    {"sqrt", math_sqrt, 2, ".n"},    {"sin", math_sin, 2, ".n"},   {"cos", math_cos, 2, ".n"},
    {"asin", math_asin, 2, ".n"},    {"acos", math_acos, 2, ".n"}, {"log", math_log, 2, ".n"},
    {"log10", math_log10, 2, ".n"},  {"tan", math_tan, 2, ".n"},   {"atan", math_atan, 2, ".n"},
    {"atan2", math_atan2, 3, ".nn"}, {"pow", math_pow, 3, ".nn"},  {"floor", math_floor, 2, ".n"},
    {"ceil", math_ceil, 2, ".n"},    {"exp", math_exp, 2, ".n"},   {"srand", math_srand, 2, ".n"},
    {"rand", math_rand, 1, nullptr}, {"fabs", math_fabs, 2, ".n"}, {"abs", math_abs, 2, ".n"},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

int32_t scstd_register_mathlib(HSCRIPTVM v) {
    SCObject target(v->Top());
    ScStdRegisterRows(v, target, kMathRows, true);
    ScStdNewSlot(v, target, "RAND_MAX", SCObject(int32_t(kCrtRandMax)));
    ScStdNewSlot(v, target, "PI", SCObject(std::bit_cast<float>(0x40490FDBu)));
    return 0;
}
