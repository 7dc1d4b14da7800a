// The script functions of QRender, Debug and QVisualDebug, and the registration of their API rows.
#include "app/DebugScriptApi.h"

#include <cmath>
#include <limits>

#include "app/ScriptValueTweaker.h"
#include "core/ErrorMessage.h"
#include "core/PerformanceFrequency.h"
#include "core/RandomGenerator.h"
#include "core/String.h"
#include "pathlib/PathfindManager.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/navmesh/NavMesh.h"
#include "platform/os/Clock.h"
#include "render/Renderer.h"
#include "render/scene/DebugDrawQueues.h"
#include "render/scene/Draw2D.h"
#include "script/bind/ScriptApiRows.h"
#include "world/World.h"
#include "world/entities/EntityCamera.h"

// Gives scripts their debug helpers: drawing shapes and text, tweaking named values, timing, and
// reading the viewport, camera and navigation mesh. Plain numbers from the script become vectors,
// matrices and unsigned colours here, then go to the 2D drawer or through g_debugScriptDrawing.
// The tweak functions share one helper that hands a filled-in value to the tweaker, and the
// getters later look it up by name. Renderer, world and tweaker are fetched on use and may be
// absent, in which case a neutral result is returned or the call does nothing. A global object at
// the end registers the API rows during static initialisation.
SDebugScriptDrawing g_debugScriptDrawing;

namespace DebugScriptApiLocal {

// Null counts as empty text, so script arguments can be passed on unchecked.
String Str(const char* text) { return String(text ? text : ""); }

// The renderer's unsigned pixel values as floats (values from 2^31 up stay positive).
float Pixels(uint32_t value) { return float(value); }

// Both sizes are 0 without a renderer, so FadeToBlack then asks for a rectangle of no area.
void ViewportSize(float& width, float& height) {
    width = g_renderer ? Pixels(g_renderer->viewportWidth) : 0.0f;
    height = g_renderer ? Pixels(g_renderer->viewportHeight) : 0.0f;
}

RenderSafeRegion SafeRegion() { return g_renderer ? g_renderer->GetSafeRegion() : RenderSafeRegion{}; }

// Degrees to radians as the spotlight's angles take them (3.14 / 180), and as the control zone's do (pi / 180).
constexpr float kSpotlightDegrees = 0.017444445f;
// The two factors are not interchangeable: 90 degrees becomes about 1.5700 with the spotlight's
// and 1.5708 with this one.
constexpr float kControlZoneDegrees = 0.017453292f;
// XORed into the outer colour to get a contrasting inner one. The mask's top byte is zero, so the
// colour's top byte survives: 0xFF00FF00 becomes 0xFF7FCCFF.
constexpr uint32_t kSpotlightInnerColourMask = 0x7F33FFu;
// Fraction of the full range at which the inner cone ends: a range of 50 gives 48.
constexpr float kSpotlightInnerRange = 0.96f;
const char* const kMessageBoxCaption = "Error occured!";

// Truncated toward zero and saturated; NaN gives 0.
int32_t FloatToInt(float value) {
    // The three checks must come before the cast, because converting NaN or an out-of-range float
    // to an integer is undefined in C++.
    if (std::isnan(value)) return 0;
    // As a float this constant rounds up to 2^31, so the test catches exactly the values that are
    // too large; the next float below, 2147483520, still converts.
    if (value >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

// Shared by DrawBox and DrawFilledBox. The box stays centred on the origin of its own space, and
// position and rotation go into the matrix alone: half sizes 1, 2, 3 give corners (-1, -2, -3) and
// (1, 2, 3).
void BoxArguments(int32_t colour, float x, float y, float z, float qw, float qx, float qy, float qz, float halfX,
                  float halfY, float halfZ, float matrix[16], DebugBox& box) {
    (void)colour;
    DebugScript::QuaternionTransform(qw, qx, qy, qz, Vec3{x, y, z}, matrix);
    box = DebugBox{Vec3{-halfX, -halfY, -halfZ}, Vec3{halfX, halfY, halfZ}};
}

// Common path of the six Tweak functions. The value is put together locally and dropped if there
// is no tweaker; integers travel in the integer argument with null for values, floats and vectors
// the other way round.
void Tweak(const char* name, int32_t kind, const float* values, int32_t integer, bool bounded, int32_t minInt,
           int32_t maxInt, float minFloat, float maxFloat, const ScriptObject& callback) {
    SScriptTweakValue value;
    value.name = Str(name);
    value.kind = kind;
    value.i = integer;
    if (values) {
        // Only a vector supplies three floats. TweakFloat passes the address of a single one, so
        // reading more would run past it.
        for (int i = 0; i < (kind == SScriptTweakValue::KIND_VECTOR ? 3 : 1); ++i) value.f[i] = values[i];
    }
    value.bounded = bounded;
    value.minInt = minInt;
    value.maxInt = maxInt;
    value.minFloat = minFloat;
    value.maxFloat = maxFloat;
    value.callback = callback;
    if (CScriptValueTweaker* tweaker = GetScriptValueTweaker()) tweaker->AddValue(value);
}

// Null when there is no tweaker. The getters below turn null into zero and copy what they need at
// once, without keeping the pointer.
const SScriptTweakValue* FindTweak(const char* name) {
    CScriptValueTweaker* tweaker = GetScriptValueTweaker();
    return tweaker ? tweaker->FindValue(name ? name : "") : nullptr;
}

// The stopwatch of TimerStart and TimerEnd, shared by all scripts.
int64_t g_stopwatchStart = 0;
// Needed besides the start value, since a counter reading of 0 cannot tell a stopwatch that was
// never started from one that was.
bool g_stopwatchStarted = false;

}  // namespace DebugScriptApiLocal

namespace RenderScript {

float GetViewportHeight() { return g_renderer ? DebugScriptApiLocal::Pixels(g_renderer->viewportHeight) : 0.0f; }
float GetViewportWidth() { return g_renderer ? DebugScriptApiLocal::Pixels(g_renderer->viewportWidth) : 0.0f; }
float GetSafeRegionX() { return DebugScriptApiLocal::Pixels(uint32_t(DebugScriptApiLocal::SafeRegion().x)); }
float GetSafeRegionY() { return DebugScriptApiLocal::Pixels(uint32_t(DebugScriptApiLocal::SafeRegion().y)); }
float GetSafeRegionW() { return DebugScriptApiLocal::Pixels(uint32_t(DebugScriptApiLocal::SafeRegion().width)); }
float GetSafeRegionH() { return DebugScriptApiLocal::Pixels(uint32_t(DebugScriptApiLocal::SafeRegion().height)); }

// Without a world nothing is touched and the result is false.
bool ActivateOccluder(const char* name, bool active) {
    return g_world && SetOccludersActiveByName(g_world->m_visibility, DebugScriptApiLocal::Str(name), active);
}

}  // namespace RenderScript

namespace DebugScript {

// Maps a fade amount to an alpha byte: 0.5 gives 128, and 1.0 scales to 256 and is held at 255.
uint32_t FadeAlpha(float amount) {
    const float scaled = amount * 256.0f;
    // Must run before the modulo below, which would turn a full fade of 256 into 0, fully
    // transparent.
    if (scaled >= 254.5f) return 255u;
    // NaN fails the comparison above and arrives here; it has to be stopped before the integer
    // conversion.
    if (std::isnan(scaled)) return 0u;
    // Truncated toward zero, then taken modulo 256 (so -0.5 gives 128).
    return uint32_t(int64_t(std::fmod(std::trunc(double(scaled)), 256.0))) & 0xFFu;
}

// Writes the rotation into the upper 3x3 part and the position into elements 12 to 14. The
// quaternion comes w first and must have unit length, as it is not normalised here. A quarter turn
// about z (w = z = 0.7071) gives out[1] = -1 and out[4] = 1.
void QuaternionTransform(float w, float x, float y, float z, Vec3 position, float out[16]) {
    const float m[16] = {1.0f - 2.0f * (y * y + z * z),
                         2.0f * (x * y - w * z),
                         2.0f * (x * z + w * y),
                         0.0f,
                         2.0f * (x * y + w * z),
                         1.0f - 2.0f * (x * x + z * z),
                         2.0f * (y * z - w * x),
                         0.0f,
                         2.0f * (x * z - w * y),
                         2.0f * (y * z + w * x),
                         1.0f - 2.0f * (x * x + y * y),
                         0.0f,
                         position.x,
                         position.y,
                         position.z,
                         1.0f};
    for (int i = 0; i < 16; ++i) out[i] = m[i];
}

// A z of -1 marks failure: no world, no default camera, or a projection that was refused.
Vec3 ProjectPointToScreen(float x, float y, float z) {
    const CEntityCamera* camera = g_world ? g_world->GetDefaultCamera() : nullptr;
    Vec3 screen{0.0f, 0.0f, 0.0f};
    if (!camera || !CEntityCamera::ProjectToScreen(Vec3{x, y, z}, *camera, screen)) return Vec3{0.0f, 0.0f, -1.0f};
    return screen;
}

// Picks a random node from the last graph of the navigation mesh. Without a mesh, graph or nodes
// it returns the origin, which a caller cannot tell from a node lying there.
Vec3 WalkablePoint() {
    PathLib::CNavMesh* mesh = PathLib::CPathfindManager::GetNavMesh();
    const uint32_t graphs = mesh ? mesh->GetGraphCount() : 0u;
    // The count is tested first because 0 - 1 would wrap to 4294967295 as an unsigned index.
    PathLib::CNavGraph* graph = graphs > 0 ? mesh->GetGraph(graphs - 1) : nullptr;
    if (!graph || graph->nodes.Count() == 0) return Vec3{0.0f, 0.0f, 0.0f};
    // Ten nodes give the bounds 0 and 9; the empty check above keeps the upper bound from becoming
    // -1.
    const int32_t n = CRandomGenerator::RandomInt(0, int32_t(graph->nodes.Count()) - 1);
    return graph->nodes[uint32_t(n)].position;
}

void FadeToBlack(float amount) {
    float width = 0.0f, height = 0.0f;
    DebugScriptApiLocal::ViewportSize(width, height);
    // The low 24 bits stay zero, which is black, and the alpha sits in the top byte: 0.5 gives
    // 0x80000000.
    GetDraw2D().DrawRect2D(Vec2{0.0f, 0.0f}, Vec2{width, height}, FadeAlpha(amount) << 24);
}

// Scripts pass colours as signed integers. The cast keeps the bits, so -16777216 arrives as
// 0xFF000000; the other drawing functions rely on the same.
void DrawRect2D(float x1, float y1, float x2, float y2, int32_t colour) {
    GetDraw2D().DrawRect2D(Vec2{x1, y1}, Vec2{x2, y2}, uint32_t(colour));
}

void DrawLine2D(float x1, float y1, float x2, float y2, int32_t colour) {
    GetDraw2D().DrawLine2D(uint32_t(colour), Vec2{x1, y1}, Vec2{x2, y2});
}

void DrawSphere(float x, float y, float z, float radius, int32_t colour) {
    g_debugScriptDrawing.sphere(Vec3{x, y, z}, uint32_t(colour), radius);
}

void DrawCircle(float x, float y, float z, float radius, int32_t colour) {
    g_debugScriptDrawing.circle(Vec3{x, y, z}, radius, uint32_t(colour));
}

void DrawControlZone(float x, float y, float z, float rotation, float halfAngleDegrees, float innerRadius,
                     float outerRadius, float middleRadius, int32_t colour) {
    // Only the half angle is converted from degrees, 45 becoming about 0.7854; the rotation is
    // passed on as given.
    g_debugScriptDrawing.controlZone(uint32_t(colour), Vec3{x, y, z}, rotation,
                                     halfAngleDegrees * DebugScriptApiLocal::kControlZoneDegrees, innerRadius,
                                     outerRadius, middleRadius);
}

void DrawSpotlight(int32_t colour, float x, float y, float z, float qw, float qx, float qy, float qz, float range,
                   float innerAngleDegrees, float outerAngleDegrees) {
    using namespace DebugScriptApiLocal;
    float matrix[16];
    QuaternionTransform(qw, qx, qy, qz, Vec3{x, y, z}, matrix);
    g_debugScriptDrawing.spotlight(uint32_t(colour), uint32_t(colour) ^ kSpotlightInnerColourMask, matrix,
                                   range * kSpotlightInnerRange, range, innerAngleDegrees * kSpotlightDegrees,
                                   outerAngleDegrees * kSpotlightDegrees);
}

void DrawBox(int32_t colour, float x, float y, float z, float qw, float qx, float qy, float qz, float halfX,
             float halfY, float halfZ) {
    float matrix[16];
    DebugBox box;
    DebugScriptApiLocal::BoxArguments(colour, x, y, z, qw, qx, qy, qz, halfX, halfY, halfZ, matrix, box);
    g_debugScriptDrawing.box(matrix, uint32_t(colour), box);
}

// Takes the same arguments and builds the same matrix and box as DrawBox, so an outline and a
// filled box drawn with equal values coincide.
void DrawFilledBox(int32_t colour, float x, float y, float z, float qw, float qx, float qy, float qz, float halfX,
                   float halfY, float halfZ) {
    float matrix[16];
    DebugBox box;
    DebugScriptApiLocal::BoxArguments(colour, x, y, z, qw, qx, qy, qz, halfX, halfY, halfZ, matrix, box);
    g_debugScriptDrawing.filledBox(matrix, uint32_t(colour), box);
}

void PrintText3D(const char* text, float x, float y, float z, int32_t colour) {
    const float position[3] = {x, y, z};
    const float offset[2] = {0.0f, 0.0f};
    g_debugScriptDrawing.text3D(position, uint32_t(colour), text ? text : "", offset);
}

void PrintText2D(const char* text, float x, float y, int32_t colour) {
    GetDraw2D().DrawText(Vec2{x, y}, uint32_t(colour), text ? text : "", String("generic"), 1.0f, kDraw2DDefaultList);
}

void TweakInt(const char* name, int32_t value, ScriptObject callback) {
    // The zero limits are filler; the false flag before them tells this apart from a real range of
    // 0 to 0.
    DebugScriptApiLocal::Tweak(name, SScriptTweakValue::KIND_INT, nullptr, value, false, 0, 0, 0.0f, 0.0f, callback);
}

void TweakFloat(const char* name, float value, ScriptObject callback) {
    DebugScriptApiLocal::Tweak(name, SScriptTweakValue::KIND_FLOAT, &value, 0, false, 0, 0, 0.0f, 0.0f, callback);
}

void TweakVec(const char* name, float x, float y, float z, ScriptObject callback) {
    const float values[3] = {x, y, z};
    DebugScriptApiLocal::Tweak(name, SScriptTweakValue::KIND_VECTOR, values, 0, false, 0, 0, 0.0f, 0.0f, callback);
}

void TweakIntBoundings(const char* name, int32_t value, int32_t minimum, int32_t maximum, ScriptObject callback) {
    DebugScriptApiLocal::Tweak(name, SScriptTweakValue::KIND_INT, nullptr, value, true, minimum, maximum, 0.0f, 0.0f,
                               callback);
}

void TweakFloatBoundings(const char* name, float value, float minimum, float maximum, ScriptObject callback) {
    DebugScriptApiLocal::Tweak(name, SScriptTweakValue::KIND_FLOAT, &value, 0, true, 0, 0, minimum, maximum, callback);
}

// One minimum and one maximum are given for the whole vector, not a pair for each component.
void TweakVecBoundings(const char* name, float x, float y, float z, float minimum, float maximum,
                       ScriptObject callback) {
    const float values[3] = {x, y, z};
    DebugScriptApiLocal::Tweak(name, SScriptTweakValue::KIND_VECTOR, values, 0, true, 0, 0, minimum, maximum, callback);
}

// Reads any kind of value: floats and vectors give their first component truncated, so 2.9 gives 2
// and -2.9 gives -2. An unknown name gives 0.
int32_t GetTweakInt(const char* name) {
    const SScriptTweakValue* value = DebugScriptApiLocal::FindTweak(name);
    if (!value) return 0;
    return value->kind == SScriptTweakValue::KIND_INT ? value->i : DebugScriptApiLocal::FloatToInt(value->f[0]);
}

float GetTweakFloat(const char* name) {
    const SScriptTweakValue* value = DebugScriptApiLocal::FindTweak(name);
    if (!value) return 0.0f;
    // Integers beyond 2^24 may lose their last digits as floats: 16777217 becomes 16777216.
    return value->kind == SScriptTweakValue::KIND_INT ? float(value->i) : value->f[0];
}

// Kinds with a single number fill x only, so an integer 7 reads as (7, 0, 0).
Vec3 GetTweakVec(const char* name) {
    const SScriptTweakValue* value = DebugScriptApiLocal::FindTweak(name);
    if (!value) return Vec3{0.0f, 0.0f, 0.0f};
    switch (value->kind) {
        case SScriptTweakValue::KIND_INT:
            return Vec3{float(value->i), 0.0f, 0.0f};
        case SScriptTweakValue::KIND_FLOAT:
            return Vec3{value->f[0], 0.0f, 0.0f};
        default:
            return Vec3{value->f[0], value->f[1], value->f[2]};
    }
}

void StopTweaking(const char* name) {
    if (CScriptValueTweaker* tweaker = GetScriptValueTweaker()) tweaker->RemoveValue(name ? name : "", true);
}

// Only negative codes show the box; zero and positive ones return silently.
void MsgBox(int32_t code, const char* text) {
    if (code < 0)
        ShowMessageBox(text ? text : "", iq::os::MessageBoxIcon::Error, DebugScriptApiLocal::kMessageBoxCaption,
                       nullptr);
}

// A missing world counts as empty, and only agents are counted, so other entities do not make the
// result false.
bool CheckWorldIsEmpty() { return !g_world || g_world->GetAgentCount() == 0; }

bool IsDebuggerConnected() { return false; }

// There is a single start time, so a second call, even from another script, restarts the
// measurement for everyone.
void TimerStart() {
    DebugScriptApiLocal::g_stopwatchStart = iq::os::PerformanceCounter();
    DebugScriptApiLocal::g_stopwatchStarted = true;
}

// Returns seconds since the last TimerStart without stopping the watch, so repeated calls measure
// from the same start.
float TimerEnd() {
    using namespace DebugScriptApiLocal;
    // Also guards the division below while the frequency is not yet set.
    if (!g_stopwatchStarted || g_performanceFrequency <= 0) return 0.0f;
    // Ticks are subtracted as integers and divided as doubles, so large counter values lose no
    // precision before the final float. At 10000000 ticks a second, 25000000 ticks give 2.5.
    return float(double(iq::os::PerformanceCounter() - g_stopwatchStart) / double(g_performanceFrequency));
}

}  // namespace DebugScript

namespace VisualDebugScript {

void Clear() { ClearDebugDrawQueues(); }

// The text becomes a String and is dropped: the queues get nothing.
void AddText(const char* /*tag*/, int32_t /*id*/, const Vec3& /*position*/, const char* text, float /*a*/, float /*b*/,
             int32_t /*colour*/, float /*lifetime*/) {
    (void)DebugScriptApiLocal::Str(text);
}

}  // namespace VisualDebugScript

namespace ScriptBind {

// The rows are included as statements into this body, so they run, with this sink, each time the
// function is called.
void VisitDebugApi(IScriptApiSink& sink) {
#include "app/ApiDebug.inc"
}

}  // namespace ScriptBind

namespace DebugScriptApiLocal {
// The debug rows join the binding's table before any script starts.
struct CDebugApiRegistrar {
    CDebugApiRegistrar() { ScriptBind::AddScriptApiFamily(&ScriptBind::VisitDebugApi); }
};
// Exists only for its constructor; without it the debug rows would not be registered. C++ does not
// fix the order of globals across source files, so the constructor must not rely on other files'
// globals being ready.
CDebugApiRegistrar g_debugApiRegistrar;
}  // namespace DebugScriptApiLocal
