// The script math library.
#include "script/vm/SCMathLib.h"

#include <bit>
#include <cmath>

#include "core/CrtRand.h"
#include "script/vm/SCClosure.h"
#include "script/vm/SCStdRegister.h"
#include "script/vm/SCVM.h"

namespace {

// Script numbers are 32-bit, so every float function works in single precision. The functions of numbers
// alone are written in their pure form (SCPUREFUNC: args[0] is the this value; none declines), which the native wraps.
SCRawObject FloatResult(float f) { return {SCTYPE_FLOAT, std::bit_cast<uint32_t>(f)}; }

// Each use generates a pair: the pure function, which reads its operand as x and evaluates `expr`,
// and a native that passes it the stack from slot 1. The count 2 covers the this value and the
// operand. An integer operand is rounded to single precision first, so 16777217 is computed as
// 16777216.
#define SC_MATH_UNARY(name, expr)                            \
    SCRawObject pure_##name(const SCObject* args, int32_t) { \
        float x = SCToFloat(args[1]);                        \
        return FloatResult(expr);                            \
    }                                                        \
    int32_t math_##name(HSCRIPTVM v) { return ScStdReturn(v, pure_##name(&v->StackGet(1), 2)); }

// Domain errors don't raise a script error: sqrt(-1) yields NaN. The result stays a float even
// where it is whole, so floor(2.5) gives 2.0 and not the integer 2.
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

SCRawObject pure_atan2(const SCObject* args, int32_t) {
    // The first script argument is y and the second x: atan2(1, 0) is about 1.5708.
    return FloatResult(std::atan2(SCToFloat(args[1]), SCToFloat(args[2])));
}
int32_t math_atan2(HSCRIPTVM v) { return ScStdReturn(v, pure_atan2(&v->StackGet(1), 3)); }
SCRawObject pure_pow(const SCObject* args, int32_t) {
    // Two integers still give a float: pow(2, 10) is 1024.0.
    return FloatResult(std::pow(SCToFloat(args[1]), SCToFloat(args[2])));
}
int32_t math_pow(HSCRIPTVM v) { return ScStdReturn(v, pure_pow(&v->StackGet(1), 3)); }

SCRawObject pure_abs(const SCObject* args, int32_t) {
    // A float is truncated before the sign is dropped, so abs(-2.7) gives the integer 2.
    int32_t n = SCToInteger(args[1]);
    // Negating through unsigned keeps INT32_MIN as it is instead of overflowing.
    return {SCTYPE_INTEGER, uint32_t(n < 0 ? int32_t(0u - uint32_t(n)) : n)};
}
int32_t math_abs(HSCRIPTVM v) { return ScStdReturn(v, pure_abs(&v->StackGet(1), 2)); }

int32_t math_srand(HSCRIPTVM v) {
    const SCObject& seed = v->StackGet(2);
    // A bool or null lacks the numeric flag and is refused here, before SCToInteger would misread
    // its payload as a number.
    if (!seed.IsNumeric()) return ScStdThrow(v, "invalid param");
    // A float seed is truncated and a negative one wraps: -1 seeds with 0xFFFFFFFF.
    CrtSRand(uint32_t(SCToInteger(seed)));
    return 0;
}

int32_t math_rand(HSCRIPTVM v) { return ScStdReturnInt(v, int32_t(CrtRand())); }

// `pure` is null for srand and rand, which work on the generator's state and so aren't functions
// of their arguments alone.
struct MathRow {
    SCRegFunction reg;
    SCPUREFUNC pure;
};

// The number in a row counts the this value too, hence 1 for rand and 3 for atan2. A row's two
// functions must compute the same result, as nothing here compares them.
const MathRow kMathRows[] = {
    {{"sqrt", math_sqrt, 2, ".n"}, pure_sqrt},    {{"sin", math_sin, 2, ".n"}, pure_sin},
    {{"cos", math_cos, 2, ".n"}, pure_cos},       {{"asin", math_asin, 2, ".n"}, pure_asin},
    {{"acos", math_acos, 2, ".n"}, pure_acos},    {{"log", math_log, 2, ".n"}, pure_log},
    {{"log10", math_log10, 2, ".n"}, pure_log10}, {{"tan", math_tan, 2, ".n"}, pure_tan},
    {{"atan", math_atan, 2, ".n"}, pure_atan},    {{"atan2", math_atan2, 3, ".nn"}, pure_atan2},
    {{"pow", math_pow, 3, ".nn"}, pure_pow},      {{"floor", math_floor, 2, ".n"}, pure_floor},
    {{"ceil", math_ceil, 2, ".n"}, pure_ceil},    {{"exp", math_exp, 2, ".n"}, pure_exp},
    {{"srand", math_srand, 2, ".n"}, nullptr},    {{"rand", math_rand, 1, nullptr}, nullptr},
    {{"fabs", math_fabs, 2, ".n"}, pure_fabs},    {{"abs", math_abs, 2, ".n"}, pure_abs}};

}  // namespace

int32_t scstd_register_mathlib(HSCRIPTVM v) {
    // A counted copy keeps the table at hand whatever the calls below do to the stack top.
    SCObject target(v->Top());
    for (const MathRow& row : kMathRows) {
        SCObject native = ScStdNewNative(v, row.reg, true);
        native.NativeClosure()->m_pPure = row.pure;
        ScStdNewSlot(v, target, row.reg.name, native);
    }
    ScStdNewSlot(v, target, "RAND_MAX", SCObject(int32_t(kCrtRandMax)));
    // Given as bits, the constant is exactly the single-precision value nearest pi, about
    // 3.1415927.
    ScStdNewSlot(v, target, "PI", SCObject(std::bit_cast<float>(0x40490FDBu)));
    return 0;
}
