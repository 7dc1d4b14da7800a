// QRandom, QTimer, QMathCPP and the resource statics.
#include "script/host/ScriptEngineStatics.h"

#include <cmath>
#include <cstring>

#include "core/CrtRand.h"
#include "core/RandomGenerator.h"
#include "platform/os/Clock.h"
#include "script/host/ScriptObject.h"
#include "script/vm/SCVM.h"

namespace ScriptEngineStaticsLocal {

// Gives scripts random numbers, clock readings, a signed vector angle and references to resources.
// The random functions share Draw, which takes the installed source when there is one and the
// engine's generator otherwise; the tilted-vector roll alone uses the run-time generator, so an
// installed source does not steer it. Script time is read from the VM's root table and engine time
// through the callbacks of the shared clock record, and both read 0 until their source exists.
ScriptRandomSource g_randomSource = nullptr;

uint32_t Draw() { return g_randomSource ? g_randomSource() : CRandomGenerator::NextUInt32(); }

// Scales a 32-bit output into [0, 1) as a double: 0x80000000 becomes 0.5.
constexpr double kTwoToMinus32 = 1.0 / 4294967296.0;

float RootFloat(const char* name) {
    if (!g_pScriptVM) return 0.0f;
    return ScriptObject(g_pScriptVM->m_RootTable).GetFloatByName(name);
}

}  // namespace ScriptEngineStaticsLocal

void SetScriptRandomSource(ScriptRandomSource source) { ScriptEngineStaticsLocal::g_randomSource = source; }

// --- QRandom ---

int32_t QRandom::Hash() { return int32_t(ScriptEngineStaticsLocal::Draw()); }

// Maps one draw onto min to max, both included. For 1 to 6 the span is 6, and a draw of 0x80000000
// gives unit 0.5, so the result is 1 + 3 = 4. The draw comes before the range test, so a reversed
// range still uses up one output before it returns max.
int32_t QRandom::Dice(int32_t min, int32_t max) {
    const double unit = ScriptEngineStaticsLocal::Draw() * ScriptEngineStaticsLocal::kTwoToMinus32;
    if (max < min) return max;
    const int32_t span = int32_t(uint32_t(max) - uint32_t(min) + 1u);
    const int64_t r = int64_t(min) + int64_t(unit * double(span));
    return r > max ? max : int32_t(r);
}

bool QRandom::Coin() { return (ScriptEngineStaticsLocal::Draw() & 1u) == 1u; }

// The double stays below 1, but the highest outputs round up to 1.0f in the conversion, so callers
// must allow for 1.
float QRandom::Float() { return float(ScriptEngineStaticsLocal::Draw() * ScriptEngineStaticsLocal::kTwoToMinus32); }

float QRandom::DiceFloat(float a, float b) {
    const double unit = ScriptEngineStaticsLocal::Draw() * ScriptEngineStaticsLocal::kTwoToMinus32;
    return float(double(a) + (double(b) - double(a)) * unit);
}

Vec3 QRandom::DiceVecFromNormal(float nx, float ny, float nz, float tiltMin, float tiltMax, float spinMin,
                                float spinMax) {
    // Tilt is rolled before spin; swapping the two lines would change the result for a given
    // generator state.
    const float tilt = tiltMin + (float(CrtRand()) / 32767.0f) * (tiltMax - tiltMin);
    const float spin = spinMin + (float(CrtRand()) / 32767.0f) * (spinMax - spinMin);
    const Vec3 n{nx, ny, nz};
    Vec3 e{0.0f, 0.0f, 1.0f};
    // Picks a helper axis that is not parallel to the normal, since a parallel one would make the
    // cross product zero. The normal (0, 0, 1) takes the y axis.
    if (std::fabs(nx) < std::fabs(ny) && std::fabs(nx) < std::fabs(nz))
        e = {1.0f, 0.0f, 0.0f};
    else if (!(std::fabs(nz) <= std::fabs(ny)))
        e = {0.0f, 1.0f, 0.0f};
    auto cross = [](const Vec3& a, const Vec3& b) -> Vec3 {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    const Vec3 p = cross(n, e);
    // The tilt axis is perpendicular to the normal: for (0, 0, 1) p is (-1, 0, 0) and a is (0, 1,
    // 0).
    const Vec3 a = cross(p, n);
    const float s = std::cos(tilt / 2.0f), sb = std::sin(tilt / 2.0f);
    const Vec3 b{sb * a.x, sb * a.y, sb * a.z};
    const float t = std::cos(spin / 2.0f), sc = std::sin(spin / 2.0f);
    const Vec3 c{sc * n.x, sc * n.y, sc * n.z};
    const Vec3 bc = cross(b, c);
    // Quaternion product of the tilt (s, b) and the spin (t, c), built from half angles.
    const float w = s * t - (b.x * c.x + b.y * c.y + b.z * c.z);
    const float x = s * c.x + t * b.x + bc.x, y = s * c.y + t * b.y + bc.y, z = s * c.z + t * b.z + bc.z;
    // Applies the conjugate of the product, so the normal is tilted first and the tilted vector is
    // then spun about the normal. With (0, 0, 1), a tilt of pi/2 and no spin the result is (-1, 0,
    // 0).
    return {(1 - 2 * y * y - 2 * z * z) * nx + 2 * (x * y + w * z) * ny + 2 * (x * z - w * y) * nz,
            2 * (x * y - w * z) * nx + (1 - 2 * x * x - 2 * z * z) * ny + 2 * (y * z + w * x) * nz,
            2 * (x * z + w * y) * nx + 2 * (y * z - w * x) * ny + (1 - 2 * x * x - 2 * y * y) * nz};
}

// --- QTimer ---

float QTimer::GetDelta() { return ScriptEngineStaticsLocal::RootFloat("CurrentDelta"); }

float QTimer::GetTime() { return ScriptEngineStaticsLocal::RootFloat("CurrentTime"); }

int32_t QTimer::GetTime_us() {
    // Microseconds straight from the counter: multiplying the counter first would overflow on a
    // nanosecond clock.
    const int64_t counter = iq::os::PerformanceCounter();
    const int64_t frequency = iq::os::PerformanceFrequency();
    if (frequency <= 0) return 0;
    const __int128 micro = __int128(counter) * 1000000 / frequency;
    // The mask keeps the value non-negative and makes it wrap about every 134 seconds: 134,217,729
    // microseconds read as 1.
    return int32_t(uint64_t(micro) & 0x7FFFFFFu);
}

SScriptEngineClock g_scriptEngineClock;

float QTimer::GetEngineTime() { return g_scriptEngineClock.engineTime ? g_scriptEngineClock.engineTime() : 0.0f; }

float QTimer::GetEngineDelta() {
    return g_scriptEngineClock.engineFrameTime ? g_scriptEngineClock.engineFrameTime() : 0.0f;
}

// --- QMathCPP ---

float QMathCPP::AngleBetweenVectors(float x1, float y1, float x2, float y2) {
    auto normalise = [](float& x, float& y) {
        const float len = std::sqrt(x * x + y * y);
        // A vector too short to divide by its length stays as it is, so a zero vector gives a dot
        // of 0 and an angle of pi/2.
        if (len > 1e-7f) {
            x /= len;
            y /= len;
        }
    };
    normalise(x1, y1);
    normalise(x2, y2);
    float dot = x1 * x2 + y1 * y2;
    // Rounding can push the dot of two unit vectors just past 1, where acos would return NaN.
    if (dot > 1.0f) dot = 1.0f;
    if (dot < -1.0f) dot = -1.0f;
    const float angle = std::acos(dot);
    // The sign comes from the 2D cross product: (1, 0) to (0, 1) gives +pi/2, (1, 0) to (0, -1)
    // gives -pi/2. Opposite vectors along an axis give +pi.
    return x1 * y2 - y1 * x2 < 0.0f ? -angle : angle;
}

// --- Resources ---

CPhysicsShapeRes* ScriptCreateMopp(const char* name) {
    CGeometryRes* geometry = ResourceScriptAccess::Get<CGeometryRes>(String(name));
    if (!geometry) return nullptr;
    CPhysicsShapeRes* shape = ResourceScriptAccess::Get<CPhysicsShapeRes>(String(name));
    // The geometry reference is needed only while the shape is fetched; the caller gets the
    // shape's reference alone.
    ResourceScriptAccess::Release(geometry);
    return shape;
}

String ScriptTextureRequestName(const char* path) {
    const char* name = path ? path : "";
    // Each separator moves the start past itself, so "a/b\c" gives "c" and a path that ends in a
    // separator gives an empty name.
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return String(name);
}

CTextureRes* ScriptCreateTexture(const char* path) {
    return ResourceScriptAccess::Get<CTextureRes>(ScriptTextureRequestName(path));
}
