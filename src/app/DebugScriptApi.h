// The script classes QRender, Debug and QVisualDebug: screen queries, debug drawing, value tweaking and the
// other developer tools scripts call, and their API rows.
#pragma once

// All are tables of statics. The drawing members queue primitives for the current frame only (a script draws
// again every frame to keep a shape); the 2-D ones go through the current 2-D drawer (GetDraw2D), the 3-D
// ones through the scene's debug shapes, reached through g_debugScriptDrawing. No member reports an error to
// the script. Main thread only: scripts run there. The rows are in ApiDebug.inc; this library registers
// them with the binding at static initialisation.

#include <cstdint>

#include "core/Vec.h"
#include "render/FontRes.h"
#include "render/scene/DebugShapes.h"
#include "script/bind/ScriptBindTypes.h"
#include "script/host/ScriptObject.h"

// The native types of the function tables (they have no objects).
struct QRenderFunctions {};
struct DebugFunctions {};
struct QVisualDebugFunctions {};

IQ_SCRIPT_CLASS(QRenderFunctions, "QRender", ScriptBind::EScriptClass::QRender, false);
IQ_SCRIPT_CLASS(DebugFunctions, "Debug", ScriptBind::EScriptClass::Debug, false);
IQ_SCRIPT_CLASS(QVisualDebugFunctions, "QVisualDebug", ScriptBind::EScriptClass::QVisualDebug, false);

namespace ScriptBind {
class IScriptApiSink;
void VisitDebugApi(IScriptApiSink& sink);
}  // namespace ScriptBind

// The scene's 3-D debug shapes and the 3-D text as the Debug members call them; tests put recorders in.
struct SDebugScriptDrawing {
    void (*sphere)(Vec3 centre, uint32_t colour, float radius) = &DrawSphere3D;
    void (*circle)(Vec3 centre, float radius, uint32_t colour) = &DrawCircle3D;
    void (*controlZone)(uint32_t colour, Vec3 centre, float heading, float halfAngle, float innerRadius,
                        float outerRadius, float middleRadius) = &DrawControlZone3D;
    void (*spotlight)(uint32_t outerColour, uint32_t innerColour, const float matrix[16], float innerRange,
                      float outerRange, float innerHalfAngle, float outerHalfAngle) = &DrawSpotlight3D;
    void (*box)(const float matrix[16], uint32_t colour, const DebugBox& box) = &DrawBoxTransformed3D;
    void (*filledBox)(const float matrix[16], uint32_t colour, const DebugBox& box) = &DrawFilledBox3D;
    void (*text3D)(const float position[3], uint32_t colour, const char* text, const float offset[2]) = &DrawText3D;
};
extern SDebugScriptDrawing g_debugScriptDrawing;

namespace RenderScript {

float GetViewportHeight();
float GetViewportWidth();
float GetSafeRegionX();
float GetSafeRegionY();
float GetSafeRegionW();
float GetSafeRegionH();
bool ActivateOccluder(const char* name, bool active);

}  // namespace RenderScript

namespace DebugScript {

// The alpha byte FadeToBlack draws with for an amount.
uint32_t FadeAlpha(float amount);
// The transform (rows, row vectors) of the unnormalised quaternion (w, x, y, z) and the position.
void QuaternionTransform(float w, float x, float y, float z, Vec3 position, float out[16]);

Vec3 ProjectPointToScreen(float x, float y, float z);
Vec3 WalkablePoint();
void FadeToBlack(float amount);
void DrawRect2D(float x1, float y1, float x2, float y2, int32_t colour);
void DrawLine2D(float x1, float y1, float x2, float y2, int32_t colour);
void DrawSphere(float x, float y, float z, float radius, int32_t colour);
void DrawCircle(float x, float y, float z, float radius, int32_t colour);
void DrawControlZone(float x, float y, float z, float rotation, float halfAngleDegrees, float innerRadius,
                     float outerRadius, float middleRadius, int32_t colour);
void DrawSpotlight(int32_t colour, float x, float y, float z, float qw, float qx, float qy, float qz, float range,
                   float innerAngleDegrees, float outerAngleDegrees);
void DrawBox(int32_t colour, float x, float y, float z, float qw, float qx, float qy, float qz, float halfX,
             float halfY, float halfZ);
void DrawFilledBox(int32_t colour, float x, float y, float z, float qw, float qx, float qy, float qz, float halfX,
                   float halfY, float halfZ);
void PrintText3D(const char* text, float x, float y, float z, int32_t colour);
void PrintText2D(const char* text, float x, float y, int32_t colour);

void TweakInt(const char* name, int32_t value, ScriptObject callback);
void TweakFloat(const char* name, float value, ScriptObject callback);
void TweakVec(const char* name, float x, float y, float z, ScriptObject callback);
void TweakIntBoundings(const char* name, int32_t value, int32_t minimum, int32_t maximum, ScriptObject callback);
void TweakFloatBoundings(const char* name, float value, float minimum, float maximum, ScriptObject callback);
void TweakVecBoundings(const char* name, float x, float y, float z, float minimum, float maximum,
                       ScriptObject callback);
// A value of another kind is converted: integers and floats both ways (truncated toward zero, saturated),
// a vector's x for the scalar reads, (v, 0, 0) for a scalar read as a vector. Unknown names read zero.
int32_t GetTweakInt(const char* name);
float GetTweakFloat(const char* name);
Vec3 GetTweakVec(const char* name);
void StopTweaking(const char* name);

void MsgBox(int32_t code, const char* text);
bool CheckWorldIsEmpty();
bool IsDebuggerConnected();
void TimerStart();
// Seconds since the last TimerStart; 0 before the first.
float TimerEnd();

}  // namespace DebugScript

namespace VisualDebugScript {

void Clear();
void AddText(const char* tag, int32_t id, const Vec3& position, const char* text, float a, float b, int32_t colour,
             float lifetime);

}  // namespace VisualDebugScript
