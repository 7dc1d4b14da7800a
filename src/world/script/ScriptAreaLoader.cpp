// QAreaLoader's functions and the registration of its API rows.
#include "world/script/ScriptAreaLoader.h"

#include <algorithm>
#include <cfloat>

#include "ai/FlyerZoneGraph.h"
#include "core/String.h"
#include "core/Vec.h"
#include "pathlib/PathfindManager.h"
#include "pathlib/navmesh/NavMesh.h"
#include "render/RainSystem.h"
#include "render/Renderer.h"
#include "script/bind/ScriptApiRows.h"
#include "script/bind/ScriptBindTypes.h"
#include "world/Environment.h"
#include "world/World.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityCamera.h"
#include "world/entities/EntityMapObject.h"

namespace ScriptAreaLoaderLocal {

// Pi / 180, so 90 degrees becomes about 1.5708 radians. Here it serves the rain angles only; the
// wind and sun angles are handed on as they arrive.
constexpr float kDegreesToRadians = 0.017453292f;

AreaEnvironment& Env() { return GetAreaEnvironment(); }
// A script may pass no name at all: null becomes an empty string here, so the texture, LUT and
// cube setters never build a String from a null pointer.
String Name(const char* text) { return String(text ? text : ""); }
// Folds a float colour into one 32-bit ARGB value with alpha fixed at 1, the form the two fog
// calls hand to the renderer. The mood colours skip this step and stay Vec4.
uint32_t Pack(float r, float g, float b) { return Vec4{r, g, b, 1.0f}.ToARGB(); }

// Sizes the map-object grid to the bounds of the navigation mesh just loaded.
void InitMapObjectGrid() {
    // The mesh is taken from the path manager at the moment of the call, so this must run after
    // the navigation has been loaded or created, never before.
    const PathLib::CNavMesh* mesh = PathLib::CPathfindManager::GetNavMesh();
    // The box starts inside out, so the first vertex replaces both corners and later ones can only
    // widen it. Vertices (1, 0, 5) and (-2, 3, 4) give min (-2, 0, 4) and max (1, 3, 5). Without a
    // mesh the corners stay inverted, min above max, and Init receives them that way.
    Vec3 min{FLT_MAX, FLT_MAX, FLT_MAX};
    Vec3 max{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    if (mesh) {
        for (uint32_t i = 0; i < mesh->vertexCount; ++i) {
            const Vec3& v = mesh->vertices[i];
            min = Vec3{std::min(min.x, v.x), std::min(min.y, v.y), std::min(min.z, v.z)};
            max = Vec3{std::max(max.x, v.x), std::max(max.y, v.y), std::max(max.z, v.z)};
        }
    }
    // A mesh without vertices leaves the box empty, and the grid unsized.
    GetEntityMapObjectGrid().Init(min, max);
}

// The world's level entities leave it, with what belongs to the level (floating bodies, occluders, rain).
void ClearLevelEntities() {
    // Rain goes first, while the level entities its effects may have been taken from still exist.
    // It is cleared even when there is no world.
    GetRainSystem().Clear();
    if (g_world) g_world->ClearLevelEntities();
}

// The live entity of the id; none for 0, a freed slot or an id outside the table.
CEntity* EntityById(int32_t id) { return g_world ? g_world->GetEntity(id) : nullptr; }

// Looked up again on each call instead of being kept, so no stale camera pointer is held here.
// Callers must test the result, which is null without a world.
CEntityCamera* Camera() { return g_world ? g_world->GetDefaultCamera() : nullptr; }

}  // namespace ScriptAreaLoaderLocal

// --- Level and navigation ---

int32_t QAreaLoader::LoadGeometry(const char* level) { return g_world ? g_world->LoadLevel(String(level)) : 0; }

// Gives an area without a navigation file the same sequence as LoadNavigation: navigation first,
// then the grid sized from whatever mesh that left behind.
void QAreaLoader::CreateEmptyNavigationData() {
    PathLib::CPathfindManager::CreateEmptyNavigationData();
    ScriptAreaLoaderLocal::InitMapObjectGrid();
}

// The grid is sized again on every load, because its bounds come from the mesh that was just
// replaced.
void QAreaLoader::LoadNavigation(const char* level) {
    PathLib::CPathfindManager::LoadNavigation(level);
    ScriptAreaLoaderLocal::InitMapObjectGrid();
}

// Removes the level entities and the rain but leaves the navigation mesh and the map-object grid
// alone; a full teardown also needs UnloadNavigation.
void QAreaLoader::UnloadGeometry() { ScriptAreaLoaderLocal::ClearLevelEntities(); }

// The reverse of loading: the grid is emptied before the mesh that gave it its bounds goes away.
void QAreaLoader::UnloadNavigation() {
    GetEntityMapObjectGrid().Clear();
    PathLib::CPathfindManager::UnloadNavigation();
}

void QAreaLoader::BeginAreaLoad() { PathLib::CPathfindManager::BeginAreaLoad(); }

// The flyer graph is built last, after the path manager has finished the map load. Its counterpart
// is BeginShutdown, not UnloadNavigation, which does not touch the graph.
void QAreaLoader::FinalizeMapLoad() {
    PathLib::CPathfindManager::FinalizeMapLoad();
    g_flyerZoneGraph.Build();
}

// Drops the flyer graph alone; geometry and navigation stay until their own unload calls.
void QAreaLoader::BeginShutdown() { g_flyerZoneGraph.Clear(); }

// The upper limit for GetCurrentMapMeshId. Without a world it is 0, so a script loop over the
// indices simply does not run.
int32_t QAreaLoader::GetCurrentMapMeshesSize() { return g_world ? int32_t(g_world->m_levelEntities.Count()) : 0; }

int32_t QAreaLoader::GetCurrentMapMeshId(int32_t index) {
    // The negative test has to come before the cast: -1 as unsigned is 4294967295. With three
    // level entities, indices 0 to 2 pass and 3 gives the invalid id.
    if (!g_world || index < 0 || uint32_t(index) >= g_world->m_levelEntities.Count()) return ENTITY_INVALID_ID;
    const CEntity* entity = g_world->m_levelEntities[uint32_t(index)];
    // A slot in the list may be null, so even an index within the size can yield the invalid id,
    // and a script should check each one.
    return entity ? entity->GetId() : ENTITY_INVALID_ID;
}

void QAreaLoader::LoadTransformableNavmesh(const char* name) {
    PathLib::CPathfindManager::LoadTransformableNavmesh(name);
}

void QAreaLoader::SetTransformableNavmesh(float x, float y, float z, float qw, float qx, float qy, float qz) {
    // The components go into the Vec4 in the order w, x, y, z, so no rotation is {1, 0, 0, 0}. The
    // next call takes no arguments and can only work from the pose stored here, so the two must
    // keep this order.
    PathLib::CPathfindManager::SetTransformableNavmeshPose(Vec3{x, y, z}, Vec4{qw, qx, qy, qz});
    PathLib::CPathfindManager::SetTransformableNavmesh();
}

void QAreaLoader::DisableTransformableNavmesh() { PathLib::CPathfindManager::DisableTransformableNavmesh(); }

// --- Sun and shadows ---

void QAreaLoader::SetSunProperties(float pitch, float yaw, float intensity, float r, float g, float b) {
    ScriptAreaLoaderLocal::Env().SetSunProperties(pitch, yaw, intensity, r, g, b);
}
void QAreaLoader::SetSunShadows(bool on) { ScriptAreaLoaderLocal::Env().SetSunShadows(on); }
void QAreaLoader::SetSunShadowIntensity(float value) { ScriptAreaLoaderLocal::Env().SetSunShadowIntensity(value); }
void QAreaLoader::SetSunShadowRange(float value) { ScriptAreaLoaderLocal::Env().SetSunShadowRange(value); }
void QAreaLoader::SetSunShadowSoftness(float value) { ScriptAreaLoaderLocal::Env().SetSunShadowSoftness(value); }
void QAreaLoader::SetSunSpecularIntensity(float value) { ScriptAreaLoaderLocal::Env().SetSunSpecularIntensity(value); }
void QAreaLoader::SetSunLightSubtype(int32_t subtype, float value, float r, float g, float b) {
    ScriptAreaLoaderLocal::Env().SetSunLightSubtype(subtype, value, r, g, b);
}
void QAreaLoader::SetSunProjectorTexture(const char* name) {
    ScriptAreaLoaderLocal::Env().SetSunProjectorTexture(ScriptAreaLoaderLocal::Name(name));
}
void QAreaLoader::SetSunProjectorScale(float u, float v) { ScriptAreaLoaderLocal::Env().SetSunProjectorScale(u, v); }
void QAreaLoader::SetSunProjectorScrollSpeed(float u, float v) {
    ScriptAreaLoaderLocal::Env().SetSunProjectorScrollSpeed(u, v);
}

// --- Fog, glow and image ---

void QAreaLoader::SetFogProperties(float r, float g, float b, float start, float scale, float limit) {
    // Without a renderer the values are dropped, not kept for later, so the script has to call
    // again once one exists. The same holds for the other setters guarded this way.
    if (g_renderer) g_renderer->SetFogProperties(ScriptAreaLoaderLocal::Pack(r, g, b), start, scale, limit);
}
void QAreaLoader::SetFogHeightProperties(float r1, float g1, float b1, float heightA, float falloffA, float r2,
                                         float g2, float b2, float heightB, float falloffB, float limitB) {
    if (g_renderer) {
        // The script lists each layer as colour, height and falloff; the renderer wants both
        // colours first, then the two height and falloff pairs. Only the second layer carries a
        // limit. The remaining arguments are all floats, so a swapped pair would still compile.
        g_renderer->SetFogHeightProperties(ScriptAreaLoaderLocal::Pack(r1, g1, b1),
                                           ScriptAreaLoaderLocal::Pack(r2, g2, b2), heightA, falloffA, heightB,
                                           falloffB, limitB);
    }
}
void QAreaLoader::SetGlowMod(float threshold, float strength) {
    ScriptAreaLoaderLocal::Env().SetGlowMod(threshold, strength);
}
void QAreaLoader::SetGlowProperties(float threshold, float value) {
    ScriptAreaLoaderLocal::Env().SetGlowProperties(threshold, value);
}
void QAreaLoader::SetGlowTint(float r, float g, float b, float intensity) {
    ScriptAreaLoaderLocal::Env().SetGlowTint(r, g, b, intensity);
}
void QAreaLoader::SetVignetteProperties(bool on, float a, float b) {
    // The script passes the switch first, the renderer takes it last. Since bool and float convert
    // to each other silently, a wrong order might not be caught by the compiler.
    if (g_renderer) g_renderer->SetVignetteProperties(a, b, on);
}
void QAreaLoader::SetNoiseProperties(bool on, float a, float b) {
    if (g_renderer) g_renderer->SetNoiseProperties(a, b, on);
}
void QAreaLoader::SetImgProperties(float a, float b) { ScriptAreaLoaderLocal::Env().SetImgProperties(a, b); }
void QAreaLoader::SetImgSharpness(float value) { ScriptAreaLoaderLocal::Env().SetImgSharpness(value); }
void QAreaLoader::SetImgGamma(float value) { ScriptAreaLoaderLocal::Env().SetImgGamma(value); }
void QAreaLoader::SetColorGradingLUT(const char* name) {
    ScriptAreaLoaderLocal::Env().SetColorGradingLUT(ScriptAreaLoaderLocal::Name(name));
}
void QAreaLoader::SetColorGradingStrength(float value) { ScriptAreaLoaderLocal::Env().SetColorGradingStrength(value); }
void QAreaLoader::SetChromaticAberration(float value) { ScriptAreaLoaderLocal::Env().SetChromaticAberration(value); }

// --- Sun shafts and radial blur ---

void QAreaLoader::SetSunShaftEnabled(bool on) { ScriptAreaLoaderLocal::Env().SetSunShaftEnabled(on); }
void QAreaLoader::SetSunShaftSunTexture(const char* name) {
    ScriptAreaLoaderLocal::Env().SetSunShaftSunTexture(ScriptAreaLoaderLocal::Name(name));
}
void QAreaLoader::SetSunShaftBillboardTexture(const char* name) {
    ScriptAreaLoaderLocal::Env().SetSunShaftBillboardTexture(ScriptAreaLoaderLocal::Name(name));
}
void QAreaLoader::SetSunShaftBillboardSizeMult(float value) {
    ScriptAreaLoaderLocal::Env().SetSunShaftBillboardSizeMult(value);
}
void QAreaLoader::SetSunShaftBillboardBlendMode(int32_t mode) {
    ScriptAreaLoaderLocal::Env().SetSunShaftBillboardBlendMode(mode);
}
void QAreaLoader::SetSunShaftBillboardColor(float r, float g, float b, float intensity) {
    ScriptAreaLoaderLocal::Env().SetSunShaftBillboardColor(r, g, b, intensity);
}
void QAreaLoader::SetSunShaftDecay(float value) { ScriptAreaLoaderLocal::Env().SetSunShaftDecay(value); }
void QAreaLoader::SetSunShaftPitchYaw(float pitch, float yaw) {
    ScriptAreaLoaderLocal::Env().SetSunShaftPitchYaw(pitch, yaw);
}
void QAreaLoader::SetSunShaftColor(float r, float g, float b, float intensity) {
    ScriptAreaLoaderLocal::Env().SetSunShaftColor(r, g, b, intensity);
}
void QAreaLoader::SetSunShaftSunSize(float size) {
    // The stored factor is 8 / size: a size of 0 would make it infinite.
    if (size == 0.0f) return;
    // The factor shrinks as the size grows: a size of 4 stores 2, a size of 16 stores 0.5. Only
    // exact zero is turned away above; negative sizes pass through.
    ScriptAreaLoaderLocal::Env().SetSunShaftSunSize(size);
}
void QAreaLoader::SetSunShaftFadeStart(float value) { ScriptAreaLoaderLocal::Env().SetSunShaftFadeStart(value); }
void QAreaLoader::SetSunShaftFadeEnd(float value) { ScriptAreaLoaderLocal::Env().SetSunShaftFadeEnd(value); }
void QAreaLoader::SetRadialBlurEnable(bool on) { ScriptAreaLoaderLocal::Env().SetRadialBlurEnable(on); }
void QAreaLoader::SetRadialBlurStrength(float value) { ScriptAreaLoaderLocal::Env().SetRadialBlurStrength(value); }
void QAreaLoader::SetRadialBlurAlpha(float value) { ScriptAreaLoaderLocal::Env().SetRadialBlurAlpha(value); }

// --- Wind, mood colour ---

void QAreaLoader::SetWindAngle(float degrees) { ScriptAreaLoaderLocal::Env().SetWindAngle(degrees); }
void QAreaLoader::SetWindAngleVariation(float degrees) { ScriptAreaLoaderLocal::Env().SetWindAngleVariation(degrees); }
void QAreaLoader::SetWindStrength(float value) { ScriptAreaLoaderLocal::Env().SetWindStrength(value); }
void QAreaLoader::SetWindSpeed(float value) { ScriptAreaLoaderLocal::Env().SetWindSpeed(value); }
void QAreaLoader::SetMoodColor(bool on, float r1, float g1, float b1, float r2, float g2, float b2) {
    // Both colours get alpha 1, as the script supplies none.
    if (g_renderer) g_renderer->SetMoodColor(on, Vec4{r1, g1, b1, 1.0f}, Vec4{r2, g2, b2, 1.0f});
}
void QAreaLoader::SetMoodColorParams(float a, float b, float c, float d) {
    if (g_renderer) g_renderer->SetMoodColorParams(a, b, c, d);
}

// --- Rain ---

void QAreaLoader::RainMapLoad() { GetRainSystem().LoadRainMap(g_world ? g_world->m_levelName : String()); }
void QAreaLoader::SetRainEnabled(bool on) { GetRainSystem().enabled = on ? 1 : 0; }
void QAreaLoader::SetRainPitch(float degrees) {
    // The rain system is given radians: a script value of -90 is stored as about -1.5708.
    GetRainSystem().pitch = degrees * ScriptAreaLoaderLocal::kDegreesToRadians;
}
void QAreaLoader::SetRainYaw(float degrees) {
    GetRainSystem().yaw = degrees * ScriptAreaLoaderLocal::kDegreesToRadians;
}
// The arguments come as a min and max pair for each axis and are regrouped into corners: (-10, 10,
// 0, 5, -20, 20) gives min (-10, 0, -20) and max (10, 5, 20). The pairs are not sorted here, so
// the script must pass the smaller value first.
void QAreaLoader::SetRainBoxMinMax(float minX, float maxX, float minY, float maxY, float minZ, float maxZ) {
    CRainSystem& rain = GetRainSystem();
    rain.scriptBoxMin = Vec3{minX, minY, minZ};
    rain.scriptBoxMax = Vec3{maxX, maxY, maxZ};
    // Takes no arguments, so it must follow both corner assignments; called earlier, it would see
    // the previous box.
    rain.SetBoxBounds();
}
// The id is resolved once, now, so the entity must already exist; one created afterwards is not
// picked up. Passing 0 removes the current effect.
void QAreaLoader::SetRainFXID(int32_t id) { GetRainSystem().fallEffect = ScriptAreaLoaderLocal::EntityById(id); }
void QAreaLoader::SetRainSplashFXID(int32_t id) {
    GetRainSystem().splashEffect = ScriptAreaLoaderLocal::EntityById(id);
}
void QAreaLoader::SetRainHeight(float value) { GetRainSystem().fallHeight = value; }

// --- Depth of field, camera, ambient light ---

void QAreaLoader::SetDOF(bool on, float nearStart, float nearEnd, float farStart, float farEnd, float amount) {
    ScriptAreaLoaderLocal::Env().SetDOF(on, nearStart, nearEnd, farStart, farEnd, amount);
}
void QAreaLoader::SetFOVmult(float value) {
    // With no camera the value is lost, and GetFOVmult then answers 1 rather than the value that
    // was set.
    if (CEntityCamera* camera = ScriptAreaLoaderLocal::Camera()) camera->m_fovMultiplier = value;
}
float QAreaLoader::GetFOVmult() {
    const CEntityCamera* camera = ScriptAreaLoaderLocal::Camera();
    return camera ? camera->m_fovMultiplier : 1.0f;
}
void QAreaLoader::EnableAnimatedFOV(bool on) {
    if (CEntityCamera* camera = ScriptAreaLoaderLocal::Camera()) camera->m_animatedFov = on ? 1 : 0;
}
void QAreaLoader::SetAmbientColor(float r, float g, float b) { ScriptAreaLoaderLocal::Env().SetAmbientColor(r, g, b); }
void QAreaLoader::SetAmbientCube(const char* name) {
    ScriptAreaLoaderLocal::Env().SetAmbientCube(ScriptAreaLoaderLocal::Name(name));
}
void QAreaLoader::SetAmbientCubeParams(float r, float g, float b, float intensity, float w) {
    ScriptAreaLoaderLocal::Env().SetAmbientCubeParams(r, g, b, intensity, w);
}
void QAreaLoader::SetSpecularExponent(float value) { ScriptAreaLoaderLocal::Env().SetSpecularExponent(value); }
void QAreaLoader::SetSpecularMultiplier(float value) { ScriptAreaLoaderLocal::Env().SetSpecularMultiplier(value); }

IQ_SCRIPT_ENGINE_CLASS(QAreaLoader);

namespace ScriptBind {
// The QAreaLoader rows (ApiAreaLoader.inc).
void VisitAreaLoaderApi(IScriptApiSink& sink) {
#include "world/script/ApiAreaLoader.inc"
}
}  // namespace ScriptBind

namespace ScriptAreaLoaderLocal {
// The rows join the binding's table before any script starts.
struct CAreaLoaderApiRegistrar {
    // Hands over the address of the visitor, through which a sink can be given the rows.
    CAreaLoaderApiRegistrar() { ScriptBind::AddScriptApiFamily(&ScriptBind::VisitAreaLoaderApi); }
};
// Nothing reads this object; it exists for its constructor, which runs during static
// initialization. Without it the QAreaLoader rows would not be added from here.
CAreaLoaderApiRegistrar g_areaLoaderApiRegistrar;
}  // namespace ScriptAreaLoaderLocal
