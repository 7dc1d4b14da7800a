// The script math library: results and their types, constants, the random generator and argument checks.
#include <bit>
#include <cmath>

#include "ScriptLibFixture.h"
#include "script/vm/SCMathLib.h"

namespace {

// Calls the math functions by name through the script VM and checks their values, result types and
// error texts. SetUp puts the library into the root table; the tests then reach it through the
// fixture's helpers Ok, Fails and Global. In the random test the order of calls matters, since
// srand and rand share the generator's state.
class MathLibTest : public ScriptLibTest {
protected:
    void SetUp() override {
        // The base SetUp comes first because v is used right after it. The root table is pushed as
        // the target of the registration, and Pop balances that push.
        ScriptLibTest::SetUp();
        v->Push(v->m_RootTable);
        EXPECT_EQ(scstd_register_mathlib(v), 0);
        v->Pop();
    }
};

TEST_F(MathLibTest, FloatFunctionsWorkInSinglePrecision) {
    struct Case {
        const char* name;
        SCObject a, b;
        float expected;
    } cases[] = {
        {"sqrt", SCObject(2), SCObject(), std::sqrt(2.0f)},
        {"sin", SCObject(0.5f), SCObject(), std::sin(0.5f)},
        {"cos", SCObject(1), SCObject(), std::cos(1.0f)},
        {"asin", SCObject(0.5f), SCObject(), std::asin(0.5f)},
        {"acos", SCObject(0.25f), SCObject(), std::acos(0.25f)},
        {"log", SCObject(10), SCObject(), std::log(10.0f)},
        {"log10", SCObject(1000), SCObject(), 3.0f},
        {"tan", SCObject(0.75f), SCObject(), std::tan(0.75f)},
        {"atan", SCObject(2), SCObject(), std::atan(2.0f)},
        {"atan2", SCObject(1), SCObject(-1), std::atan2(1.0f, -1.0f)},
        {"pow", SCObject(2), SCObject(10), 1024.0f},
        {"pow", SCObject(9), SCObject(0.5f), 3.0f},
        {"floor", SCObject(-0.5f), SCObject(), -1.0f},
        {"floor", SCObject(7), SCObject(), 7.0f},
        {"ceil", SCObject(-1.5f), SCObject(), -1.0f},
        {"exp", SCObject(1), SCObject(), std::exp(1.0f)},
        {"fabs", SCObject(-2), SCObject(), 2.0f},
    };
    for (const Case& c : cases) {
        // A null b marks a one-argument call, so it must not be passed on.
        SCObject r = c.b.IsNull() ? Ok(c.name, {c.a}) : Ok(c.name, {c.a, c.b});
        ASSERT_EQ(r.m_Type, uint32_t(SCTYPE_FLOAT)) << c.name;
        // Comparing bits demands the exact float: an error in the last place fails, and so does a
        // zero of the wrong sign.
        EXPECT_EQ(std::bit_cast<uint32_t>(r.Float()), std::bit_cast<uint32_t>(c.expected)) << c.name;
    }
}

TEST_F(MathLibTest, AbsTruncatesToAnInteger) {
    EXPECT_EQ(Int(Ok("abs", {SCObject(-2.7f)})), 2);
    EXPECT_EQ(Int(Ok("abs", {SCObject(-5)})), 5);
    EXPECT_EQ(Int(Ok("abs", {SCObject(3)})), 3);
    // The positive counterpart, 2147483648, does not fit in 32 bits.
    EXPECT_EQ(Int(Ok("abs", {SCObject(INT32_MIN)})), INT32_MIN);  // no overflow trap
}

TEST_F(MathLibTest, ConstantsAndNamedClosures) {
    SCObject randMax = Global("RAND_MAX"), pi = Global("PI");
    EXPECT_EQ(randMax.m_Type, uint32_t(SCTYPE_INTEGER));
    EXPECT_EQ(randMax.Integer(), 32767);
    ASSERT_EQ(pi.m_Type, uint32_t(SCTYPE_FLOAT));
    EXPECT_EQ(std::bit_cast<uint32_t>(pi.Float()), 0x40490FDBu);
    SCObject sqrtFn = Global("sqrt");
    ASSERT_EQ(sqrtFn.m_Type, uint32_t(SCTYPE_NATIVECLOSURE));
    EXPECT_STREQ(sqrtFn.NativeClosure()->m_Name.String()->Text(), "sqrt");
}

TEST_F(MathLibTest, RandFollowsTheRuntimeGeneratorAfterSrand) {
    EXPECT_TRUE(Ok("srand", {SCObject(1.9f)}).IsNull());  // the seed is truncated to 1
    // The runtime steps its state as state * 214013 + 2531011, so seed 1 becomes 2745024, which
    // shifted right by 16 bits gives 41. The second draw continues from that state.
    EXPECT_EQ(Int(Ok("rand", {})), 41);
    EXPECT_EQ(Int(Ok("rand", {})), 18467);
    Ok("srand", {SCObject(7)});
    for (int i = 0; i < 200; ++i) {
        int32_t r = Int(Ok("rand", {}));
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
    }
}

TEST_F(MathLibTest, ArgumentChecks) {
    EXPECT_EQ(Fails("srand", {Str("x")}), "parameter 1 has an invalid type 'string' ; expected: 'integer|float'");
    EXPECT_EQ(Fails("pow", {SCObject(2)}), "wrong number of parameters");
    EXPECT_EQ(Fails("rand", {SCObject(2)}), "wrong number of parameters");
}

}  // namespace
