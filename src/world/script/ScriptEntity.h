// The static script functions of CEntity and CEntityLight: look-ups, creation, deletion, transforms, mass,
// scale, bounding boxes and mesh chunk parameters. Entity ids from scripts are checked against the table.
#pragma once

#include <cstdint>

#include "core/Vec.h"
#include "script/host/ScriptObject.h"

// Forms the plain function surface through which scripts reach entities, with no state of its own.
// Some functions take an entity pointer, others an integer id. The look-ups turn an id into a
// pointer, so a caller holding an id looks it up first and must allow for null, as the look-ups of
// the cable, fog volume, rain box and occluder do on top of GetById. The chunk setters come in
// forms for a whole entity, for one chunk by index and for one chunk by name.
class CEntity;
class CEntityLight;

namespace EntityScript {

// --- Look-ups, creation and deletion ---
CEntity* GetById(int32_t id);
// CEntityLight is only declared here, so a caller needs its full definition before it can convert
// the result to CEntity*.
CEntityLight* GetLightById(int32_t id);
CEntityLight* CreateLight();
CEntity* CreateDummy();
CEntity* CreateMesh(const char* mesh, bool physics, bool alwaysVisible);
CEntity* CreateMeshWithHKX(const char* mesh, const char* physicsFile, bool alwaysVisible);
CEntity* CreateBlocker(float a, float b, float c, int32_t layerMask, int32_t owner);
// Takes the three floats again but neither the layer mask nor the owner, so through these
// functions those two can be given only in CreateBlocker.
void UpdateBlocker(CEntity* entity, float a, float b, float c);
void Delete(CEntity* entity);
void DeleteById(int32_t id);
CEntity* GetCamera();

// --- Transforms and physics ---
void SetPositionAndOrientation(int32_t id, float x, float y, float z, float w, float qx, float qy, float qz);
void UpdateTransformation(CEntity* entity);
int32_t GetParentEntityId(CEntity* entity);
bool GetIsPinned(CEntity* entity);
bool SetVelocity(CEntity* entity, float x, float y, float z);
// Takes an id where the neighbouring setters take a pointer; both arguments are int32_t, so
// swapping id and bone compiles without a warning.
float GetMass(int32_t id, int32_t bone);
void SetScale(CEntity* entity, float s);
void SetScaleXYZ(CEntity* entity, float x, float y, float z);
void SetAlwaysVisible(CEntity* entity, bool alwaysVisible);

// --- Boxes, the screen and debug drawing ---
Vec3 GetCenterOfBoundingBox(CEntity* entity);
ScriptObject GetBoundingBox(CEntity* entity);
// (minX, minY, maxX, maxY) of the box corners in front of the camera, in screen pixels.
Vec4 GetBoundingBox2D(CEntity* entity);
Vec3 GetPositionFromScreen(float sx, float sy);
float BoundingBoxSelected(CEntity* entity);
Vec3 LastHit();
void DrawBoundingBox(CEntity* entity, int32_t colour);
void DrawSkeleton(CEntity* entity, float unused);
bool SetVisibilityEvents(CEntity* entity, bool enable);

// --- Bones and bodies ---
Vec3 GetMainBonePosition(CEntity* entity);
Vec3 GetCenterOfMass4Bone(CEntity* entity, int32_t bone);
Vec4 GetRotation4Bone(CEntity* entity, int32_t bone);
const char* GetPhysicName(CEntity* entity);
void EnableSurfaceVelocity(CEntity* entity, bool on);

// --- Chunk parameters (meshes only) ---
void SetEmissiveMultiplier(CEntity* entity, float v);
void SetEmissiveMultiplier4f(CEntity* entity, float a, float b, float c, float d);
void SetChunkEmissiveMultiplierByName(CEntity* entity, float v, const char* chunkName);
// Here the chunk is an index and comes last, after the value. The ByName form above has a string
// in the same place, while SetMaterialParamChunk puts its names before the values.
void SetChunkEmissiveMultiplier(CEntity* entity, float v, int32_t chunk);
void SetChunkEmissiveMultiplier4f(CEntity* entity, float a, float b, float c, float d, int32_t chunk);
void SetUVscroll(CEntity* entity, float a, float b, float c, float d, const char* chunkName);
void SetEmissiveMultiplierMultiplier(CEntity* entity, float v);
void SetEmissiveMultiplierMultiplier4f(CEntity* entity, float a, float b, float c, float d);
void SetAlphaMultiplier(CEntity* entity, float v);
void SetDirectionalStrength(CEntity* entity, float v);
void SetShadows(CEntity* entity, int32_t mode);
void SetChunkAlphaMultiplier(CEntity* entity, float v, int32_t chunk);
void SetColoring(CEntity* entity, float r, float g, float b, float a);
void SetChunkColoring(CEntity* entity, float r, float g, float b, float a, int32_t chunk);
void SetAlphaTest(CEntity* entity, float v);
void SetChunkAlphaTest(CEntity* entity, float v, int32_t chunk);
// The result is a ScriptObject and not a fixed C++ type, so C++ callers must look at what it holds
// before using it.
ScriptObject GetDefaultMaterialParam(CEntity* entity, const char* chunkName, const char* param);
void SetRainMapState(CEntity* entity, int32_t state);
int32_t GetPolyCount(int32_t id);
int32_t GetPolyCountShadows(int32_t id);
void SetMaterialParamChunk(CEntity* entity, const char* chunkName, const char* param, float a, float b, float c,
                           float d, bool multiply);

}  // namespace EntityScript
