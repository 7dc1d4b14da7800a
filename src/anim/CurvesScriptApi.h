// The script class CCurvesManager: its native type and the functions its rows bind.
#pragma once

// Scripts reach curves only through the manager's statics and the integer ids they return; the functions
// forward to the one manager of the run. Quaternions are (w, x, y, z) both ways.

#include <cstdint>

#include "anim/CurvesManager.h"
#include "core/Vec.h"
#include "script/bind/ScriptBindTypes.h"

IQ_SCRIPT_ENGINE_CLASS(CCurvesManager);

namespace ScriptBind {
class IScriptApiSink;
// The curves manager's rows (anim/ApiCurvesManager.inc); registered with the binding at static initialisation.
void VisitCurvesManagerApi(IScriptApiSink& sink);
}  // namespace ScriptBind

namespace CurvesScript {

int32_t CreateCurve2D(const char* text);
int32_t CreateCurveColor(const char* text);
void DeleteCurve(int32_t id);
float GetValue2D(int32_t id, float t);
int32_t CreateCurve3D(int32_t sampleCount);
void ClearAllCurves();
void AddNode3D(int32_t id, float x, float y, float z, float time);
void MakeCurve3DSmooth(int32_t id, float tension, bool closed);
Vec3 GetValue3D(int32_t id, float t);
Vec4 GetTangentOrientation(int32_t id, float t, float upX, float upY, float upZ);
int32_t CreateCurveQuaternion(int32_t sampleCount);
void AddNodeQuaternion(int32_t id, float w, float x, float y, float z);
void AddNodeQuaternionWithLengthPosition(int32_t id, float w, float x, float y, float z, float position);
Vec4 GetValueQuaternion(int32_t id, float t);

}  // namespace CurvesScript
