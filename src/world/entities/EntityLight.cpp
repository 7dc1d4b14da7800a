// The light entity: its setters, bounds, octree membership, pulse, frame record and shadow casters.
#include "world/entities/EntityLight.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "console/CVarTable.h"
#include "physics/PhysicsServices.h"
#include "render/RenderFrameState.h"
#include "render/Renderer.h"
#include "render/Screenshots.h"
#include "render/SunCascades.h"
#include "render/TextureRes.h"
#include "render/scene/BoxProjection.h"
#include "render/scene/SceneMath.h"
#include "resources/MeshMetaInfo.h"
#include "world/World.h"
#include "world/entities/EntityCamera.h"

namespace EntityLightLocal {

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// The falloff is measured from the cone's axis, and SetupSpotShadow takes its tangent. Staying
// below a right angle keeps that tangent finite and positive.
constexpr float kSpotAngleLimit = 1.3707963f;   // pi/2 - 0.2
constexpr float kOtherAngleLimit = 2.9415927f;  // pi - 0.2
// Also the smallest gap SetRange leaves between the attenuation start and the range, which
// UpdateAttenuation divides by.
constexpr float kMinRange = 0.1f;
constexpr float kSpotNear = 0.1f;

// An entity without a transform is treated as standing unrotated at the origin, so callers need no
// test of their own.
const float* WorldMatrixOf(const CEntity& entity) {
    if (!g_world || entity.m_transformId == TRANSFORM_INVALID_ID) {
        return kIdentity;
    }
    return g_world->m_hierarchy.GetRecord(entity.m_transformId).world;
}

// Rows 0 to 2 of a world matrix are the entity's axes and row 3 is its position.
Vec3 Row(const float m[16], int row) { return Vec3{m[row * 4], m[row * 4 + 1], m[row * 4 + 2]}; }
Vec3 Add(const Vec3& a, const Vec3& b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Scale(const Vec3& a, float s) { return Vec3{a.x * s, a.y * s, a.z * s}; }
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A vector too short to have a direction comes back unchanged instead of being divided by nearly
// zero.
Vec3 NormaliseIfLong(const Vec3& v) {
    const float length = std::sqrt(Dot(v, v));
    return length > 1e-7f ? Scale(v, 1.0f / length) : v;
}
void Grow(SEntityBox& box, const Vec3& p) {
    box.min = Vec3{std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
    box.max = Vec3{std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
}
// The corners are inside out, so the first point given to Grow sets both of them.
SEntityBox EmptyBox() { return SEntityBox{Vec3{FLT_MAX, FLT_MAX, FLT_MAX}, Vec3{-FLT_MAX, -FLT_MAX, -FLT_MAX}}; }
void Copy3(float out[3], const Vec3& v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}
float DistanceSquared(const Vec3& p, const SEntityBox& box) {
    const float point[3] = {p.x, p.y, p.z};
    return GetPointToBoxDistanceSquared(&box.min.x, &box.max.x, point);
}

// The local box carried into the world: centre transformed, half extents through the absolute axes.
SEntityBox WorldBox(const float m[16], const Vec3& localMin, const Vec3& localMax) {
    const Vec3 c{(localMin.x + localMax.x) * 0.5f, (localMin.y + localMax.y) * 0.5f, (localMin.z + localMax.z) * 0.5f};
    const Vec3 e{(localMax.x - localMin.x) * 0.5f, (localMax.y - localMin.y) * 0.5f, (localMax.z - localMin.z) * 0.5f};
    const Vec3 wc{c.x * m[0] + c.y * m[4] + c.z * m[8] + m[12], c.x * m[1] + c.y * m[5] + c.z * m[9] + m[13],
                  c.x * m[2] + c.y * m[6] + c.z * m[10] + m[14]};
    // The absolute values make the box enclose the rotated one: half extents of 1 turned by 45
    // degrees about z give 0.707 + 0.707 = 1.414 in x and y.
    const Vec3 we{e.x * std::fabs(m[0]) + e.y * std::fabs(m[4]) + e.z * std::fabs(m[8]),
                  e.x * std::fabs(m[1]) + e.y * std::fabs(m[5]) + e.z * std::fabs(m[9]),
                  e.x * std::fabs(m[2]) + e.y * std::fabs(m[6]) + e.z * std::fabs(m[10])};
    return SEntityBox{Vec3{wc.x - we.x, wc.y - we.y, wc.z - we.z}, Vec3{wc.x + we.x, wc.y + we.y, wc.z + we.z}};
}

// The far plane of a shadow projection: a light of the smallest range would put it on the near plane (0.1)
// and make the projection infinite.
float ShadowFar(float range) { return std::max(range, kSpotNear + 0.001f); }

CEntityCamera* Camera() { return g_world ? g_world->GetDefaultCamera() : nullptr; }

Vec3 CameraPosition() {
    const CEntityCamera* camera = Camera();
    return camera ? camera->GetWorldPosition() : Vec3{0.0f, 0.0f, 0.0f};
}

// Reads the bounds from the record, so PrepareRender has to fill those in before any shadow
// set-up.
float CameraDistanceToBox(const RenderLightRecord& record) {
    const Vec3 eye = CameraPosition();
    const float point[3] = {eye.x, eye.y, eye.z};
    return GetPointToBoxDistance(point, record.boundsMin, record.boundsMax);
}

// A kind outside these four counts as switched off, so PrepareRender makes no record for it.
bool KindSwitchOn(int32_t kind) {
    switch (kind) {
        case LIGHT_POINT:
            return r_draw_lights_point.GetInt() != 0;
        case LIGHT_SPOT:
            return r_draw_lights_spot.GetInt() != 0;
        case LIGHT_TUBE:
            return r_draw_lights_tube.GetInt() != 0;
        case LIGHT_ANGLE_TUBE:
            return r_draw_lights_angle_tube.GetInt() != 0;
        default:
            return false;
    }
}

}  // namespace EntityLightLocal

// The attenuation terms and the premultiplied colour are derived from other members, so they are
// worked out once from the defaults. Each setter that changes an input has to refresh them in the
// same way.
CEntityLight::CEntityLight() : CEntityRenderable(ENTITY_LIGHT) {
    UpdateAttenuation();
    UpdatePremultipliedColour();
}

CEntityLight::~CEntityLight() {
    if (m_projectorTexture) {
        m_projectorTexture->Release();
        m_projectorTexture = nullptr;
    }
}

// Without a world the light is still returned, but has no transform or octree entry until
// AddToWorld is called.
CEntityLight* CEntityLight::Create() {
    CEntityLight* light = new CEntityLight();
    if (g_world) {
        light->AddToWorld(g_world);
    }
    return light;
}

// --- Setters

void CEntityLight::SetRange(float range, float start) {
    // The start is held at least 0.1 below the range, so a range of 5 with a start of 10 gives a
    // start of 4.9.
    m_range = range > EntityLightLocal::kMinRange ? range : EntityLightLocal::kMinRange;
    m_attenuationStart = std::max(0.0f, std::min(start, m_range - EntityLightLocal::kMinRange));
    UpdateAttenuation();
}

void CEntityLight::SetColor(float r, float g, float b) {
    m_colour = Vec4{r, g, b, 1.0f};
    UpdatePremultipliedColour();
}

void CEntityLight::SetIntensity(float intensity) {
    m_intensity = intensity;
    UpdatePremultipliedColour();
    // NeedsLateUpdate depends on the intensity, so crossing its threshold can change whether the
    // light belongs in the late update list.
    RefreshLateUpdateList();
}

void CEntityLight::SetSpecularIntensity(float intensity) {
    m_specularIntensity = intensity;
    UpdatePremultipliedColour();
}

void CEntityLight::SetLightType(int32_t kind) {
    m_kind = kind;
    // The kind decides whether the cone terms are computed or left neutral.
    UpdateAttenuation();
}

void CEntityLight::SetLightSubtype(int32_t subtype, float parameter, float r, float g, float b) {
    m_subtype = subtype;
    m_subtypeParameter = parameter;
    m_subtypeColour = Vec4{r, g, b, 1.0f};
    // Setting the angles to themselves clamps them again for the current kind, so a falloff still
    // at zero becomes 0.1 here.
    SetHotspotFalloff(m_hotspot, m_falloff);
}

void CEntityLight::SetHotspotFalloff(float hotspot, float falloff) {
    using namespace EntityLightLocal;
    // The limit comes from the kind held now, so the kind should be set before the angles.
    const float limit = m_kind == LIGHT_SPOT ? kSpotAngleLimit : kOtherAngleLimit;
    falloff = falloff < 0.1f ? 0.1f : falloff > limit ? limit : falloff;
    // The falloff is clamped first because the hotspot's limit depends on it. The gap of 0.1 keeps
    // the two cosines apart for UpdateAttenuation. For a spot light, hotspot 1.5 and falloff 1.6
    // become about 1.271 and 1.371.
    hotspot = hotspot < 0.0f ? 0.0f : hotspot > falloff - 0.1f ? falloff - 0.1f : hotspot;
    m_hotspot = hotspot;
    m_falloff = falloff;
    UpdateAttenuation();
}

// The light holds one reference to its projector texture, given back here or in the destructor. An
// empty name leaves the light without a projector.
void CEntityLight::SetProjectorTex(const String& name) {
    if (m_projectorTexture) {
        m_projectorTexture->Release();
        m_projectorTexture = nullptr;
    }
    if (!name.IsEmpty()) {
        m_projectorTexture = g_textureManager.Get(name.GetFileName());
    }
}

void CEntityLight::SetProjectorAnimatix(int32_t id) {
    // Only the id is kept, not the pointer, so the light holds no reference to the entity. An
    // unknown id or an entity of another type is stored as -1.
    const CEntity* entity = g_world && id != ENTITY_INVALID_ID ? g_world->GetEntity(id) : nullptr;
    m_projectorAnimatix = entity && entity->m_typeBits == ENTITY_ANIMATIX ? id : -1;
}

void CEntityLight::SetAnimType(int32_t type) {
    m_animType = type;
    if (type == 0) {
        // LateUpdate no longer runs for type 0, and PrepareRender adds this value to the
        // intensity, so a leftover would stay in the brightness for good.
        m_animValue = 0.0f;
    }
    RefreshLateUpdateList();
}

void CEntityLight::SetClipBoxAngle(float x, float y, float z) {
    // Script angles come in degrees and are kept in radians: 90 becomes 1.5708.
    m_clipBoxAngles = Vec3{x * 0.017453292f, y * 0.017453292f, z * 0.017453292f};
}

// The specular intensity travels in w and is not multiplied by the diffuse intensity. The pulse is
// not part of this colour; it reaches only the intensity of the frame record.
void CEntityLight::UpdatePremultipliedColour() {
    m_premultipliedColour =
        Vec4{m_colour.x * m_intensity, m_colour.y * m_intensity, m_colour.z * m_intensity, m_specularIntensity};
}

void CEntityLight::UpdateAttenuation() {
    // Distance times scale plus bias falls linearly from 1 at the start to 0 at the range. Range
    // 10 and start 5 give scale -0.2 and bias 2, so distance 7.5 gives 0.5.
    m_distanceScale = -1.0f / (m_range - m_attenuationStart);
    m_distanceBias = m_range / (m_range - m_attenuationStart);
    if (m_kind == LIGHT_SPOT || m_kind == LIGHT_ANGLE_TUBE) {
        const double cosHotspot = std::cos(double(m_hotspot));
        const double cosFalloff = std::cos(double(m_falloff));
        // Equal angles (a cone never set) would divide by zero: such a cone is lit everywhere.
        if (cosHotspot == cosFalloff) {
            m_coneScale = 0.0f;
            m_coneBias = 1.0f;
        } else {
            // The cosine of the angle times scale plus bias is 1 at the hotspot and 0 at the
            // falloff. Cosines of 1 and 0.5 give scale 2 and bias -1, so a cosine of 0.75 gives
            // 0.5.
            m_coneScale = float(1.0 / (cosHotspot - cosFalloff));
            m_coneBias = float(cosFalloff / (cosFalloff - cosHotspot));
        }
    } else {
        m_coneScale = 0.0f;
        m_coneBias = 1.0f;
    }
}

// --- Bounds and world membership

SEntityBox CEntityLight::ComputeBounds(float range, float falloff) const {
    using namespace EntityLightLocal;
    const float* m = WorldMatrixOf(*this);
    const Vec3 p = Row(m, 3);
    const Vec3 x = Row(m, 0);
    const Vec3 y = Row(m, 1);
    const Vec3 z = Row(m, 2);
    SEntityBox box = EmptyBox();
    switch (m_kind) {
        case LIGHT_POINT:
            // A point light reaches equally far in all directions, so its rotation plays no part.
            return SEntityBox{Vec3{p.x - range, p.y - range, p.z - range}, Vec3{p.x + range, p.y + range, p.z + range}};
        case LIGHT_SPOT: {
            // The cone opens along the light's y axis. The box is grown from the apex, the point
            // straight ahead at full range and four points of the rim. With range 10 and falloff
            // 0.5236 the rim lies 8.66 ahead and 5 to the side.
            const Vec3 rim = Add(p, Scale(y, range * std::cos(falloff)));
            const float side = range * std::sin(falloff);
            Grow(box, p);
            Grow(box, Add(p, Scale(y, range)));
            Grow(box, Add(rim, Scale(x, side)));
            Grow(box, Add(rim, Scale(x, -side)));
            Grow(box, Add(rim, Scale(z, side)));
            Grow(box, Add(rim, Scale(z, -side)));
            return box;
        }
        case LIGHT_TUBE:
        case LIGHT_ANGLE_TUBE: {
            // The tube lies along the y axis, and the box holds a sphere of the light's range
            // around each end. The cone of an angle tube does not make it smaller.
            const Vec3 ends[2] = {Add(p, Scale(y, -m_tubeHalfLength)), Add(p, Scale(y, m_tubeHalfLength))};
            for (const Vec3& end : ends) {
                Grow(box, Vec3{end.x - range, end.y - range, end.z - range});
                Grow(box, Vec3{end.x + range, end.y + range, end.z + range});
            }
            return box;
        }
        default:
            // An unknown kind returns the inside-out empty box.
            return box;
    }
}

void CEntityLight::AddToWorld(CWorld* world) {
    if (!world || IsInWorld()) {
        return;
    }
    // The base class goes first because the bounds are computed from the transform. IsInWorld is
    // asked again afterwards, since an entry is made only if the light really got into the world.
    // A hidden light gets its entry later, from SetVisible.
    CEntity::AddToWorld(world);
    if (m_visible && IsInWorld()) {
        m_octreeEntry = world->m_visibility.AddLight(this, GetBounds());
    }
}

void CEntityLight::RemoveFromWorld(CWorld* world) {
    if (!world || m_transformId == TRANSFORM_INVALID_ID) {
        return;
    }
    // Undoes AddToWorld in reverse order. Clearing the entry keeps a later call from removing the
    // same one twice.
    if (m_visible && m_octreeEntry != OCTREE_ENTRY_NONE) {
        world->m_visibility.RemoveLight(m_octreeEntry);
        m_octreeEntry = OCTREE_ENTRY_NONE;
    }
    CEntity::RemoveFromWorld(world);
}

void CEntityLight::SetVisible(bool visible) {
    // Without this test a repeated call to show the light would add a second octree entry and lose
    // track of the first.
    if (visible == (m_visible != 0)) {
        return;
    }
    m_visible = visible ? 1 : 0;
    if (g_world && m_transformId != TRANSFORM_INVALID_ID) {
        if (visible) {
            m_octreeEntry = g_world->m_visibility.AddLight(this, GetBounds());
        } else if (m_octreeEntry != OCTREE_ENTRY_NONE) {
            g_world->m_visibility.RemoveLight(m_octreeEntry);
            m_octreeEntry = OCTREE_ENTRY_NONE;
        }
    }
}

void CEntityLight::UpdateBounds() {
    // A hidden light has no entry to move; SetVisible computes fresh bounds when it is shown
    // again.
    if (g_world && m_visible && m_octreeEntry != OCTREE_ENTRY_NONE) {
        g_world->m_visibility.UpdateLight(m_octreeEntry, GetBounds());
    }
}

// --- Pulse

bool CEntityLight::NeedsLateUpdate() const { return IsInWorld() && m_animType != 0 && m_intensity > 0.01f; }

void CEntityLight::LateUpdate() {
    // The same threshold as in NeedsLateUpdate, so a light that has just been dimmed is not
    // animated even if it is still on the list.
    if (m_intensity <= 0.01f) {
        return;
    }
    const SPhysicsServices& services = GetPhysicsServices();
    // Without a clock the time is 0, which makes both pulses 0.
    const float t = services.gameTime ? services.gameTime() : 0.0f;
    if (m_animType == 1) {
        m_animValue = float(std::sin(double(m_animSpeed) * double(t)) * double(m_animAmplitude));
    } else if (m_animType == 2) {
        const float x = m_animSpeed * t;
        // A sawtooth that climbs from minus to plus the amplitude once per unit of x and then
        // jumps back: x = 0.25 gives half the amplitude, x = 0.75 gives minus half.
        m_animValue = (x - std::floor(x + 0.5f)) * m_animAmplitude * 2.0f;
    }
}

// --- Frame record

int32_t CEntityLight::PrepareRender() {
    using namespace EntityLightLocal;
    if (!m_visible || r_draw_lights.GetInt() == 0 || !KindSwitchOn(m_kind) || !g_renderer) {
        return 0;
    }
    const float* m = WorldMatrixOf(*this);
    const Vec3 p = GetWorldPosition();
    const SEntityBox box = ComputeBounds(m_range, m_falloff);

    // Counts as filling the screen when "r_vis" is 0 or there is no camera to measure with.
    float screenSize = 1.0f;
    const CEntityCamera* camera = Camera();
    if (r_vis.GetInt() >= 1 && camera) {
        const float* viewProjection = camera->m_viewProjection[CAMERA_EYE_CENTRE];
        // Only the value 1 tests the frustum here; higher values skip this test but still go
        // through the size test below.
        if (r_vis.GetInt() == 1) {
            float planes[6][4];
            ExtractFrustumPlanes(viewProjection, planes);
            if (TestBoxAgainstFrustum(&box.min.x, &box.max.x, planes) == 0) {
                return 0;
            }
        }
        float rect[4];
        const float margin[2] = {0.0f, 0.0f};
        GetBoxScreenRect(&box.min.x, &box.max.x, viewProjection, rect, margin, camera->m_near);
        screenSize = (rect[2] - rect[0]) * (rect[3] - rect[1]);
        const float minSize = r_lights_min_size.GetFloat();
        float width = 0.0f;
        float height = 0.0f;
        CEntityCamera::s_renderTargetSize(width, height);
        // The minimum is a side in pixels, compared as a share of the screen's area. With 8 pixels
        // at 1280 by 720 the limit is 0.00625 * 0.0111, about 0.00007, and lights covering less
        // are dropped. The test for positive sizes guards the divisions.
        if (width > 0.0f && height > 0.0f && (minSize / width) * (minSize / height) > screenSize) {
            return 0;
        }
    }

    RenderLightRecord* record = g_renderer->GetWritingFrameState()->AddLightRecord(nullptr);
    // When the frame state gives no record, the light is left out of this frame.
    if (!record) {
        return 0;
    }
    // SetupShadows can return early at several points, and the shadow fields it did not reach must
    // then read as zero.
    std::memset(record, 0, sizeof(*record));
    Copy3(record->position, p);
    record->position[3] = 0.0f;
    Copy3(record->boundsMin, box.min);
    Copy3(record->boundsMax, box.max);
    record->screenSize = screenSize;
    record->kind = m_kind;
    record->range = m_range;
    record->attenuationStart = m_attenuationStart;
    std::memcpy(record->colour, &m_colour, sizeof(record->colour));
    std::memcpy(record->subtypeColour, &m_subtypeColour, sizeof(record->subtypeColour));
    // The pulse is added here only, so m_intensity itself keeps the value that was set.
    record->intensity = m_intensity + m_animValue;
    record->specularIntensity = m_specularIntensity;
    record->subtypeParameter = m_subtypeParameter;
    record->subtype = m_subtype;
    // Stays 0 unless SetupShadows finds at least one caster.
    record->castsShadow = 0;
    record->pointSpotShadow = m_shadowsUseSpot && m_kind == LIGHT_POINT ? 1 : 0;
    record->shadowSoftness = m_shadowSoftness;
    record->shadowQuality = m_shadowQuality;
    // Tube lights never carry a projector, even if a texture was set.
    record->projectorTexture =
        m_projectorTexture && (m_kind == LIGHT_POINT || m_kind == LIGHT_SPOT) ? m_projectorTexture->deviceHandle : 0;
    Copy3(record->xAxis, Row(m, 0));
    Copy3(record->yAxis, Row(m, 1));
    Copy3(record->zAxis, Row(m, 2));
    record->hotspot = m_hotspot;
    record->falloff = m_falloff;
    record->tubeHalfLength = m_tubeHalfLength;
    record->clipBoxEnabled = m_clipBoxEnabled;
    record->clipBoxFalloff = m_clipBoxFalloff;
    Copy3(record->clipBoxOffset, m_clipBoxOffset);
    Copy3(record->clipBoxSize, m_clipBoxSize);
    Copy3(record->clipBoxAngles, m_clipBoxAngles);
    record->shadowStrength = m_shadowIntensity;
    // Comes last because the shadow set-up reads the position and bounds already written to the
    // record, and replaces the shadow strength with the faded one.
    if (m_castsShadows && r_shadows.GetInt() != 0) {
        SetupShadows(*record);
    }
    return 0;
}

void CEntityLight::SetupShadows(RenderLightRecord& record) const {
    const float d = EntityLightLocal::CameraDistanceToBox(record);
    if (d > m_shadowFadeoutEnd) {
        return;
    }
    float fade = 1.0f;
    const float span = m_shadowFadeoutEnd - m_shadowFadeoutStart;
    // When start and end practically coincide there is no fade, and the shadow simply stops at the
    // end distance. Otherwise a start of 20 and an end of 30 give 0.5 at distance 25.
    if (std::fabs(span) > 0.001f) {
        fade = 1.0f - std::clamp((d - m_shadowFadeoutStart) / span, 0.0f, 1.0f);
    }
    record.shadowStrength = m_shadowIntensity * fade;
    // A shadow this faint is not worth its casters, so none are collected and castsShadow stays 0.
    if (record.shadowStrength < 0.01f) {
        return;
    }
    switch (m_kind) {
        case LIGHT_SPOT:
            record.castsShadow = SetupSpotShadow(record) ? 1 : 0;
            break;
        case LIGHT_POINT:
            // Such a point light gets one cone-shaped shadow map from its falloff angle instead of
            // six cube faces. It then answers to "r_shadows_spot" and not to "r_shadows_point".
            if (m_shadowsUseSpot) {
                record.castsShadow = SetupSpotShadow(record) ? 1 : 0;
            } else {
                record.castsShadow = r_shadows_point.GetInt() != 0 && SetupCubeShadow(record) ? 1 : 0;
            }
            break;
        default:
            break;
    }
}

void CEntityLight::ChooseShadowMapSize(RenderLightRecord& record, uint32_t maxWidth, uint32_t maxHeight) const {
    const float wanted = float(maxWidth) * m_shadowQuality;
    // Converting a negative float to an unsigned integer is undefined, so zero and below are
    // caught first; the floor of 32 below then applies.
    uint32_t size = wanted > 0.0f ? uint32_t(wanted) : 0u;
    size = std::min(size, maxHeight);
    const float e = EntityLightLocal::CameraDistanceToBox(record) - m_shadowLodDistance;
    // Beyond the LOD distance the map shrinks with the square root of the excess. A maximum of
    // 2048 at quality 0.5 gives 1024; 25 units further out the factor is 0.5 and the side 512.
    // From about 90 units on, the factor stays at 0.05.
    const float g = e > 0.0f ? std::clamp(1.0f - std::sqrt(e) * 0.1f, 0.05f, 1.0f) : 1.0f;
    const uint32_t side = std::max(uint32_t(float(size) * g), 32u);
    record.shadowMapWidth = side;
    record.shadowMapHeight = side;
    const int32_t forced = r_shadows_local_force_res.GetInt();
    if (forced != 0) {
        // A forced size replaces the chosen one and is limited for each axis separately, so the
        // map need not stay square. Values below 32, negative ones included, are caught before the
        // cast to unsigned.
        auto pick = [forced](uint32_t limit) {
            return forced < 32 ? 32u : uint32_t(forced) >= limit ? limit : uint32_t(forced);
        };
        record.shadowMapWidth = pick(maxWidth);
        record.shadowMapHeight = pick(maxHeight);
    }
}

uint32_t CEntityLight::SubmitCasters(RenderLightRecord& record, const float (*planes)[6][4], uint32_t frustumCount,
                                     bool cube) const {
    using namespace EntityLightLocal;
    if (!g_world) {
        return 0;
    }
    CVisibilityScene& scene = g_world->m_visibility;
    // The list is shared by the whole scene, so nothing called from the loop below may run another
    // query into it.
    OctreeIdList& list = scene.SharedQueryList();
    list.Clear();
    const SEntityBox lightBox{Vec3{record.boundsMin[0], record.boundsMin[1], record.boundsMin[2]},
                              Vec3{record.boundsMax[0], record.boundsMax[1], record.boundsMax[2]}};
    scene.QueryRenderables(lightBox, list);
    const Vec3 p{record.position[0], record.position[1], record.position[2]};
    // The query returns everything touching the light's box; the distance test further down drops
    // what lies in the corners beyond the range.
    const float rangeSquared = m_range * m_range;
    uint32_t items = 0;
    for (uint32_t i = 0; i < list.Count(); ++i) {
        CEntity* owner = nullptr;
        uint16_t part = 0;
        if (!scene.GetRenderableEntry(list[i], owner, part) || !owner || !owner->CastsShadows()) {
            continue;
        }
        // A part without a chunk is judged by its owner's bounds, except that a static mesh needs
        // a chunk with something in its local shadow list.
        const CMeshMetaInfo* chunk = owner->GetPartChunk(part);
        if (owner->m_typeBits == ENTITY_STATIC_MESH && (!chunk || chunk->renderList[CHUNK_PASS_LOCAL_SHADOW] == 0)) {
            continue;
        }
        // 0 is never an entity id, so the default ignores nothing.
        if (owner->GetId() == m_ignoredShadowCaster) {
            continue;
        }
        const SEntityBox box =
            chunk ? WorldBox(WorldMatrixOf(*owner), chunk->boundsMin, chunk->boundsMax) : owner->GetBounds();
        if (DistanceSquared(p, box) > rangeSquared) {
            continue;
        }
        // Bit n stands for frustum n, so a box touching faces 0 and 2 gives the mask 5.
        uint32_t mask = 0;
        for (uint32_t face = 0; face < frustumCount; ++face) {
            if (TestBoxAgainstFrustum(&box.min.x, &box.max.x, planes[face]) != 0) {
                mask |= 1u << face;
            }
        }
        if (cube) {
            // Adds one for each face the part touches, so a part across two faces counts twice. A
            // spot light uses the mask only to reject parts and passes 0 on.
            record.faceHitCount += uint32_t(std::popcount(mask));
        } else if (mask == 0) {
            continue;
        }
        const int32_t added = owner->SubmitPartForLight(part, cube ? mask : 0u);
        // A negative answer adds nothing, so it cannot wrap the unsigned total.
        items += added > 0 ? uint32_t(added) : 0u;
    }
    RenderFrameState* frame = g_renderer->GetWritingFrameState();
    // The light's items start at the count read here, and only then is the count moved on. With 40
    // before and 12 items, this light owns 40 to 51 and the next one starts at 52.
    record.firstShadowItem = frame->shadowCasterItemCount;
    record.shadowItemCount = items;
    frame->shadowCasterItemCount += items;
    return items;
}

bool CEntityLight::SetupCubeShadow(RenderLightRecord& record) const {
    const uint32_t atlas = GetShadowMapSize();
    // A half by a third of the atlas leaves room for six faces, two by three. An atlas of 2048
    // limits a face to 1024 by 682.
    ChooseShadowMapSize(record, atlas / 2, atlas / 3);
    // Compared bit for bit: the same inputs give the same frustums.
    const float key[6] = {record.position[0],           record.position[1],
                          record.position[2],           EntityLightLocal::ShadowFar(m_range),
                          float(record.shadowMapWidth), float(record.shadowMapHeight)};
    SCubeFrustums& cache = m_cubeFrustums;
    if (!cache.valid || std::memcmp(cache.key, key, sizeof(key)) != 0) {
        float faces[6][16];
        BuildCubeFaceViewMatrices(faces, key[0], key[1], key[2], key[3], key[4], key[5]);
        for (uint32_t face = 0; face < 6; ++face) {
            ExtractFrustumPlanes(faces[face], cache.planes[face]);
        }
        std::memcpy(cache.key, key, sizeof(key));
        cache.valid = true;
    }
    record.faceHitCount = 0;
    // With no items submitted the light is marked as casting no shadow.
    return SubmitCasters(record, cache.planes, 6, true) > 0;
}

bool CEntityLight::SetupSpotShadow(RenderLightRecord& record) const {
    using namespace EntityLightLocal;
    if (r_shadows_spot.GetInt() == 0) {
        return false;
    }
    const uint32_t atlas = GetShadowMapSize();
    // A single frustum may use the whole atlas. The size has to be chosen before the texture
    // matrix below, which is built from it.
    ChooseShadowMapSize(record, atlas, atlas);

    const float* m = WorldMatrixOf(*this);
    const Vec3 p{record.position[0], record.position[1], record.position[2]};
    // The light shines along its y axis while the projection looks down negative z, so the view's
    // z axis is the reversed light axis. The cross products then complete a right-angled set
    // around it.
    const Vec3 z = NormaliseIfLong(Scale(Row(m, 1), -1.0f));
    const Vec3 x = NormaliseIfLong(Cross(Row(m, 2), z));
    const Vec3 y = Cross(z, x);
    // The inverse of a pure rotation and translation: the axes stand in the columns, and the last
    // row moves the light's position to the origin.
    const float view[16] = {x.x, y.x, z.x, 0.0f, x.y,        y.y,        z.y,        0.0f,
                            x.z, y.z, z.z, 0.0f, -Dot(x, p), -Dot(y, p), -Dot(z, p), 1.0f};
    const float far = ShadowFar(m_range);
    // A cone never set has no angle, which would give an infinite projection.
    const float angle = m_falloff >= 0.1f ? m_falloff : 0.1f;
    // The falloff is already half the cone's opening, so doubling it for the full angle and
    // halving it again cancel out. An angle of 45 degrees gives a scale of 1.
    const float s = 1.0f / std::tan(angle * 2.0f * 0.5f);
    float projection[16] = {};
    projection[0] = s;
    projection[5] = s;
    // Maps the distance 0.1 to depth 0 and the far distance to depth 1, in the same form as the
    // camera's projection.
    projection[10] = far / (kSpotNear - far);
    projection[11] = -1.0f;
    projection[14] = kSpotNear * far / (kSpotNear - far);
    float viewProjection[16];
    Matrix4Multiply(viewProjection, view, projection);
    float planes[1][6][4];
    ExtractFrustumPlanes(viewProjection, planes[0]);

    const uint32_t items = SubmitCasters(record, planes, 1, false);

    // Carries clip coordinates to the part of the atlas the map uses, with y flipped. A side of
    // 1024 in an atlas of 2048 gives a = 0.25, so x from -1 to 1 becomes 0 to 0.5, and y = 1
    // becomes 0.
    const float a = 0.5f * float(record.shadowMapWidth) / float(atlas);
    const float b = -0.5f * float(record.shadowMapHeight) / float(atlas);
    const float texture[16] = {a, 0, 0, 0, 0, b, 0, 0, 0, 0, 1, 0, a, -b, 0, 1};
    const CEntityCamera* camera = Camera();
    const float* cameraWorld = camera ? WorldMatrixOf(*camera) : kIdentity;
    float toShadow[16];
    // Starting with the camera's world matrix makes the result take points in camera view space
    // straight to the shadow map. Without a camera it takes world points. shadowViewProjection
    // stays a world to clip matrix.
    Matrix4Multiply(toShadow, cameraWorld, viewProjection);
    Matrix4Multiply(record.shadowMatrix, toShadow, texture);
    std::memcpy(record.shadowViewProjection, viewProjection, sizeof(viewProjection));
    // SubmitCasters counts faces only for cubes, so a spot's count is its number of items.
    record.faceHitCount = items;
    return items > 0;
}

// --- Forward lighting

bool CEntityLight::TouchesBox(const SEntityBox& box) const {
    // The tube kinds are not tested and count as touching every box.
    if (m_kind != LIGHT_POINT && m_kind != LIGHT_SPOT) {
        return true;
    }
    return EntityLightLocal::DistanceSquared(GetWorldPosition(), box) <= m_range * m_range;
}

void CEntityLight::ComputeImportance() {
    const SEntityBox box = GetBounds();
    const float dx = box.max.x - box.min.x;
    const float dy = box.max.y - box.min.y;
    const float dz = box.max.z - box.min.z;
    // Half the diagonal of the bounds: a box 20 wide on each side gives 17.32. White light of
    // intensity 4 then adds a quarter of its luminance, for 18.32 in all, so size usually
    // outweighs brightness.
    const float r = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
    const float luminance =
        0.2126f * m_colour.x * m_intensity + 0.7152f * m_colour.y * m_intensity + 0.0722f * m_colour.z * m_intensity;
    m_importance = r + 0.25f * luminance;
}

// Packs up to four lights into 15 vectors, so lane must be 0 to 3. The first four vectors hold one
// light's colour each; in the rest, each component belongs to one light. Lane 2 writes its colour
// to block[2] and its position to the z of block[4] to block[6].
void CEntityLight::WriteForwardConstants(uint32_t lane, Vec4* block) const {
    const float* m = EntityLightLocal::WorldMatrixOf(*this);
    block[lane] = m_premultipliedColour;
    for (uint32_t axis = 0; axis < 3; ++axis) {
        block[4 + axis][int(lane)] = m[12 + axis];
        // The light's y axis, the direction in which a spot shines and a tube extends.
        block[7 + axis][int(lane)] = m[4 + axis];
    }
    block[10][int(lane)] = m_tubeHalfLength;
    block[11][int(lane)] = m_distanceScale;
    block[12][int(lane)] = m_distanceBias;
    block[13][int(lane)] = m_coneScale;
    block[14][int(lane)] = m_coneBias;
}

// Sorts the most important light first. The comparison is strict, as a sort needs, so equal lights
// have no order between them. ComputeImportance has to have run on both.
bool CompareLightImportance(const CEntityLight* a, const CEntityLight* b) { return a->m_importance > b->m_importance; }
