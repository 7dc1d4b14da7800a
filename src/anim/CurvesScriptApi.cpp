// The script functions of CCurvesManager and the registration of their API rows.
#include "anim/CurvesScriptApi.h"

#include "script/bind/ScriptApiRows.h"

namespace CurvesScript {

// The result is -1 when the text does not load. Scripts may pass that on unchecked: ids start at
// 0, so -1 is never registered, reads through it give the default values and edits do nothing.
int32_t CreateCurve2D(const char* text) { return GetCurvesManager().CreateCurve2D(String(text)); }

int32_t CreateCurveColor(const char* text) { return GetCurvesManager().CreateCurveColor(String(text)); }

void DeleteCurve(int32_t id) { GetCurvesManager().DeleteCurve(id); }

// Returns the y component alone, already mapped onto the curve's y range.
float GetValue2D(int32_t id, float t) { return GetCurvesManager().GetValue2D(id, t); }

int32_t CreateCurve3D(int32_t sampleCount) { return GetCurvesManager().CreateCurve3D(sampleCount); }

void ClearAllCurves() { GetCurvesManager().ClearAllCurves(); }

void AddNode3D(int32_t id, float x, float y, float z, float time) { GetCurvesManager().AddNode3D(id, x, y, z, time); }

void MakeCurve3DSmooth(int32_t id, float tension, bool closed) {
    GetCurvesManager().MakeCurve3DSmooth(id, tension, closed);
}

Vec3 GetValue3D(int32_t id, float t) { return GetCurvesManager().GetValue3D(id, t); }

Vec4 GetTangentOrientation(int32_t id, float t, float upX, float upY, float upZ) {
    return GetCurvesManager().GetTangentOrientation(id, t, upX, upY, upZ);
}

int32_t CreateCurveQuaternion(int32_t sampleCount) { return GetCurvesManager().CreateCurveQuaternion(sampleCount); }

// The scalar stays first here; the manager does the reordering into storage order, so it must not
// be done a second time in these functions.
void AddNodeQuaternion(int32_t id, float w, float x, float y, float z) {
    GetCurvesManager().AddNodeQuaternion(id, w, x, y, z);
}

void AddNodeQuaternionWithLengthPosition(int32_t id, float w, float x, float y, float z, float position) {
    GetCurvesManager().AddNodeQuaternionWithLengthPosition(id, w, x, y, z, position);
}

Vec4 GetValueQuaternion(int32_t id, float t) { return GetCurvesManager().GetValueQuaternion(id, t); }

}  // namespace CurvesScript

namespace ScriptBind {

// The included rows become the body of this function, so they can refer to sink by name.
void VisitCurvesManagerApi(IScriptApiSink& sink) {
#include "anim/ApiCurvesManager.inc"
}

}  // namespace ScriptBind

namespace CurvesScriptApiLocal {
// The curves manager's rows join the binding's table before any script starts.
struct CCurvesManagerApiRegistrar {
    CCurvesManagerApiRegistrar() { ScriptBind::AddScriptApiFamily(&ScriptBind::VisitCurvesManagerApi); }
};
// The object carries no data and exists for its constructor, which runs at static initialisation.
// Removing it leaves the script functions unregistered although they still compile.
CCurvesManagerApiRegistrar g_curvesManagerApiRegistrar;
}  // namespace CurvesScriptApiLocal
