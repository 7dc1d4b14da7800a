// The flare entity: its setters, the fades, the flare record it hands to the renderer and its bounds.
#include "world/effects/EntityFlare.h"

#include <cmath>
#include <cstring>

#include "console/CVarTable.h"
#include "render/Flares.h"
#include "render/RenderFrameState.h"
#include "render/Renderer.h"
#include "render/TextureRes.h"
#include "render/scene/DebugShapes.h"
#include "render/scene/Draw2D.h"
#include "render/scene/SceneMath.h"
#include "world/World.h"
#include "world/entities/EntityCamera.h"

namespace EntityFlareLocal {

// Turns a flare entity's settings into one renderer record per visible frame. The setters convert
// degrees, ranges and softness into radians, slopes and an inverse square once, so that the
// per-frame work is mostly multiplication. SubmitRenderPart submits the volumetric part first,
// then asks ComputeFade how strongly the flare shows and fills a record only if something is left
// to see. The debug quad and GetBounds rebuild the flare's shape from the same sizes, rotation and
// camera matrices. A flare works in world units or, with a non-zero screen-space setting, in
// projected screen space.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr uint32_t kDebugList = 13;
constexpr uint32_t kScreenQuadColour = 0xFF00FF00u;
constexpr uint32_t kWorldQuadColour = 0xFF0000FFu;
constexpr uint32_t kBoxColour = 0xFFFF0000u;
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Goes up by one for each flare constructed; nothing here hands an index back for reuse.
int32_t g_nextFlareIndex = 0;

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Row 3 of a world matrix is the position; rows 0, 1 and 2 are the axes that the record calls
// right, forward and up.
Vec3 Row(const float* m, int row) { return Vec3{m[row * 4], m[row * 4 + 1], m[row * 4 + 2]}; }
void Copy(float out[3], const Vec3& v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// (p, 1) times a row-vector matrix.
void Transform(const Vec3& p, const float* m, float out[4]) {
    for (int c = 0; c < 4; ++c) out[c] = p.x * m[c] + p.y * m[4 + c] + p.z * m[8 + c] + m[12 + c];
}

const CEntityCamera* Camera() { return g_world ? g_world->GetDefaultCamera() : nullptr; }

// Without a world or camera the origin stands in, so distances are then measured from there.
Vec3 CameraPosition() {
    const CEntityCamera* camera = Camera();
    return camera ? camera->GetWorldPosition() : Vec3{0.0f, 0.0f, 0.0f};
}

void RenderTargetSize(float& width, float& height) {
    // The 1 x 1 default keeps the height / width ratio at 1 when no size callback is set.
    width = 1.0f;
    height = 1.0f;
    if (CEntityCamera::s_renderTargetSize) CEntityCamera::s_renderTargetSize(width, height);
}

// Releases the texture and, for a non-empty name, takes the one named by its file-name part.
void ReplaceTexture(CTextureRes*& texture, const String& name) {
    // The old reference is given up first, so an empty name simply clears the slot.
    if (texture) {
        texture->Release();
        texture = nullptr;
    }
    if (!name.IsEmpty()) texture = g_textureManager.Get(name.GetFileName());
}

// Adding 0.5 rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128. Values outside 0..1 are
// clamped first.
uint32_t PackChannel(float v) { return uint32_t(Clamp01(v) * 255.0f + 0.5f); }

// A slope 1 / (b - a) when b exceeds a by more than the gap, else the fallback.
float Slope(float a, float b, float gap, float fallback) { return b > a + gap ? 1.0f / (b - a) : fallback; }

}  // namespace EntityFlareLocal

// A softness below 0.0001 gives 0 instead of a huge or infinite quotient; a softness of 0.5 gives
// 4.
float FlareSoftnessInvSq(float softness) { return softness < 0.0001f ? 0.0f : 1.0f / (softness * softness); }

uint32_t PackFlareColour(const Vec4& c) {
    using EntityFlareLocal::PackChannel;
    // Alpha goes into the top byte, then x, y and z: (1, 0.5, 0) with alpha 1 packs to 0xFFFF8000.
    return PackChannel(c.w) << 24 | PackChannel(c.x) << 16 | PackChannel(c.y) << 8 | PackChannel(c.z);
}

CEntityFlare::CEntityFlare() : CEntityRenderable(ENTITY_FLARE) { m_flareIndex = EntityFlareLocal::g_nextFlareIndex++; }

CEntityFlare::~CEntityFlare() {
    for (CTextureRes** texture : {&m_texture, &m_volTexture, &m_noise[0].texture, &m_noise[1].texture}) {
        if (*texture) {
            (*texture)->Release();
            *texture = nullptr;
        }
    }
}

CEntityFlare* CEntityFlare::CreateFlare() {
    CEntityFlare* flare = new CEntityFlare();
    // Without a world the flare is still returned, but it has not been added to one.
    if (flare && g_world) {
        flare->AddToWorld(g_world);
    }
    return flare;
}

// Tells which index the next constructed flare will get without using it up.
int32_t CEntityFlare::PeekNextFlareIndex() { return EntityFlareLocal::g_nextFlareIndex; }

const float* CEntityFlare::GetWorldMatrix() const {
    // A flare without a transform is treated as standing at the origin with unaligned axes.
    // Otherwise the pointer leads into the hierarchy's own record and is not a copy.
    if (!g_world || m_transformId == TRANSFORM_INVALID_ID) {
        return EntityFlareLocal::kIdentity;
    }
    return g_world->m_hierarchy.GetRecord(m_transformId).world;
}

// --- Setters

void CEntityFlare::SetTexture(const String& name) { EntityFlareLocal::ReplaceTexture(m_texture, name); }

void CEntityFlare::SetVolumetricTexture(const String& name) { EntityFlareLocal::ReplaceTexture(m_volTexture, name); }

void CEntityFlare::SetVolumetricNoiseTexture(int32_t layer, const String& name) {
    // Layers other than 0 and 1 are ignored, which keeps the index inside the two noise slots.
    if (layer == 0 || layer == 1) EntityFlareLocal::ReplaceTexture(m_noise[layer].texture, name);
}

void CEntityFlare::SetParams(float sizeX, float sizeY, float rotationDegrees, float cameraOffset, bool fadeColour,
                             float softness, int32_t screenSpace) {
    m_sizeX = sizeX;
    m_sizeY = sizeY;
    m_rotation = rotationDegrees * EntityFlareLocal::kDegreesToRadians;
    m_cameraOffset = cameraOffset;
    m_fadeColour = fadeColour;
    m_softnessInvSq = FlareSoftnessInvSq(softness);
    m_screenSpace = screenSpace;
}

// Anything above 0.99 is raised to 100, while lower speeds are stored as given.
void CEntityFlare::SetOcclusionFadeSpeed(float speed) { m_occlusionFadeSpeed = speed > 0.99f ? 100.0f : speed; }

void CEntityFlare::SetColor(float r, float g, float b, float scale) {
    // Alpha starts at 1 and is lowered only by the fade; the scale is kept apart from the colour
    // and reaches the record as a separate value.
    m_colour = Vec4{r, g, b, 1.0f};
    m_colourScale = scale;
}

void CEntityFlare::SetDistanceParams(float a, float b, float c, float d) {
    m_nearStart = a;
    // With a = 1 and b = 3 the slope is 0.5, so at distance 2 the near factor is 0.5. If b is not
    // more than 0.1 beyond a, the slope of 10 makes a ramp 0.1 long.
    m_nearSlope = EntityFlareLocal::Slope(a, b, 0.1f, 10.0f);
    m_farStart = c;
    m_farSlope = -EntityFlareLocal::Slope(c, d, 0.1f, 10.0f);
}

void CEntityFlare::SetAngleParams(float startDegrees, float endDegrees) {
    const float start = startDegrees * EntityFlareLocal::kDegreesToRadians;
    const float end = endDegrees * EntityFlareLocal::kDegreesToRadians;
    m_angleStart = start;
    // From 30 to 60 degrees the slope is about 1.91 per radian, which leaves half the strength at
    // 45 degrees. An end that is not beyond the start gives slope 0, and the angle then has no
    // effect.
    m_angleSlope = EntityFlareLocal::Slope(start, end, 0.001f, 0.0f);
}

void CEntityFlare::SetScreenCenterOffParams(float a, float b) {
    m_screenStart = a;
    // A slope of 0 switches the screen-centre fade off: ComputeFade tests for it and skips the
    // projection.
    m_screenSlope = EntityFlareLocal::Slope(a, b, 0.0001f, 0.0f);
}

// --- Fades and the record

float CEntityFlare::ComputeFade(Vec3& toCam) const {
    using namespace EntityFlareLocal;
    // The result is a product of distance, angle and screen factors, each within 0..1, so a single
    // zero hides the flare. The unit direction towards the camera goes back through toCam.
    const float* m = GetWorldMatrix();
    const Vec3 p = Row(m, 3);
    const Vec3 cam = CameraPosition();
    const Vec3 d{cam.x - p.x, cam.y - p.y, cam.z - p.z};
    float dist = std::sqrt(Dot(d, d));
    // At the camera's own position there is no direction to normalise, so toCam becomes zero and
    // the angle below comes out as 90 degrees.
    if (dist > 1e-7f) {
        toCam = Vec3{d.x / dist, d.y / dist, d.z / dist};
    } else {
        dist = 0.0f;
        toCam = Vec3{0.0f, 0.0f, 0.0f};
    }
    const float fD = Clamp01((dist - m_nearStart) * m_nearSlope) * Clamp01((dist - m_farStart) * m_farSlope);
    float cosine = Dot(toCam, Row(m, 1));
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos returns
    // NaN.
    cosine = cosine < -1.0f ? -1.0f : (cosine > 1.0f ? 1.0f : cosine);
    const float fA = 1.0f - Clamp01((std::acos(cosine) - m_angleStart) * m_angleSlope);
    float fS = 1.0f;
    const CEntityCamera* camera = Camera();
    if (camera && m_screenSlope != 0.0f) {
        float clip[4];
        Transform(p, camera->m_viewProjection[CAMERA_EYE_CENTRE], clip);
        // Keeps the division valid; a point at or behind the camera plane leaves the screen factor
        // at 1.
        if (clip[3] >= 0.000001f) {
            float width, height;
            RenderTargetSize(width, height);
            const float x = clip[0] / clip[3];
            // Scales y into the same units as x, so the fade is round on screen: on a 1920 x 1080
            // target the top edge lies 0.5625 from the centre.
            const float y = (height / width) * clip[1] / clip[3];
            fS = 1.0f - Clamp01((std::sqrt(x * x + y * y) - m_screenStart) * m_screenSlope);
        }
    }
    return fS * fA * fD;
}

void CEntityFlare::SubmitRenderPart(int32_t, uint16_t, uint32_t passMask, const SEntityBox&) {
    using namespace EntityFlareLocal;
    if ((passMask & 1u) == 0 || r_draw_flares.GetInt() == 0) {
        return;
    }
    bool volumetricDrew = false;
    if (IsVisible() && m_volTexture) {
        volumetricDrew = SubmitVolumetric();
    }
    bool appended = false;
    if (IsVisible() && m_texture && g_renderer) {
        Vec3 toCam;
        const float f = ComputeFade(toCam);
        // Tested before a record is requested, so a flare faded to 1 percent or less takes none.
        if (f > 0.01f) {
            const float* m = GetWorldMatrix();
            RenderFrameState& frame = *g_renderer->GetWritingFrameState();
            RenderFlareRecord* record = frame.AddFlareRecord();
            // AddFlareRecord can return null; the flare is then left out for this frame.
            if (record) {
                Copy(record->position, Row(m, 3));
                Copy(record->forwardAxis, Row(m, 1));
                Copy(record->upAxis, Row(m, 2));
                Copy(record->rightAxis, Row(m, 0));
                record->sizeX = m_sizeX;
                record->sizeY = m_sizeY;
                record->pull = m_cameraOffset;
                record->sortOffset = m_sortOffset;
                record->occlusionSize = m_screenSpace;
                record->fadeSpeed = m_occlusionFadeSpeed;
                record->angle = m_rotation;
                // Alpha always carries the fade, but the colour channels carry it only with
                // m_fadeColour, the same flag that marks the record as additive below.
                const float rgbScale = m_fadeColour ? f : 1.0f;
                record->colour[0] = m_colour.x * rgbScale;
                record->colour[1] = m_colour.y * rgbScale;
                record->colour[2] = m_colour.z * rgbScale;
                record->colour[3] = m_colour.w * f;
                // The colour scale rides in the vertices' third texture coordinate as a float.
                static_assert(sizeof(record->vertexExtra) == sizeof(m_colourScale), "the scale is stored bitwise");
                std::memcpy(&record->vertexExtra, &m_colourScale, sizeof(m_colourScale));
                record->texture = uint32_t(m_texture->deviceHandle);
                record->ownerKey = uint32_t(m_flareIndex);
                record->additive = m_fadeColour ? 1 : 0;
                record->oriented = m_blockRotation ? 1 : 0;
                record->secondLayer = m_groupPlayer ? 1 : 0;
                record->unused = 0;
                // Softness is passed on for world-space flares only.
                record->shaderParam = m_screenSpace != 0 ? 0.0f : m_softnessInvSq;
                // A texture without a device handle adds nothing to the counter, though its record
                // stays in the list.
                if (record->texture != 0) {
                    frame.flareCounter += m_screenSpace != 0 ? 8u : 4u;
                }
                appended = true;
                if (r_show_flares.GetInt() != 0) {
                    DrawFlareQuad(*record, toCam);
                }
            }
        }
    }
    // The debug box is drawn only if the volumetric part or a record was really submitted.
    if ((appended || volumetricDrew) && (r_show_box.GetInt() != 0 || r_show_box_flare.GetInt() != 0)) {
        const SEntityBox bounds = GetBounds();
        DrawBox3D(DebugBox{bounds.min, bounds.max}, kBoxColour, kDebugList);
    }
}

void CEntityFlare::DrawFlareQuad(const RenderFlareRecord& record, const Vec3& toCam) const {
    using namespace EntityFlareLocal;
    const CEntityCamera* camera = Camera();
    if (!camera) {
        return;
    }
    // The quad is pulled towards the camera by the camera offset, matching the pull value handed
    // over in the record.
    const Vec3 q{record.position[0] + toCam.x * m_cameraOffset, record.position[1] + toCam.y * m_cameraOffset,
                 record.position[2] + toCam.z * m_cameraOffset};
    float width, height;
    RenderTargetSize(width, height);
    float corners[4][4];
    const float* matrix = nullptr;
    uint32_t colour = kWorldQuadColour;
    if (m_screenSpace != 0) {
        float clip[4];
        Transform(q, camera->m_viewProjection[CAMERA_EYE_CENTRE], clip);
        // A zero w is replaced by 1 to avoid dividing by zero.
        const float w = clip[3] != 0.0f ? clip[3] : 1.0f;
        ComputeSpriteTransform2D(height, width, m_rotation, clip[0] / w, clip[1] / w, clip[2] / w, m_sizeX, m_sizeY,
                                 corners);
        // The screen-space corners are still projected coordinates, so the draw call gets the
        // inverse view-projection to bring them back; the world-space branch leaves the matrix
        // null.
        matrix = camera->m_inverseViewProjection[CAMERA_EYE_CENTRE];
        colour = kScreenQuadColour;
    } else {
        float cameraWorld[16];
        // The inverse of the view supplies the camera's world axes, of which rows 0 and 1 are
        // used; if it cannot be inverted, no quad is drawn.
        if (!Matrix4Inverse(camera->m_view, cameraWorld)) {
            return;
        }
        const float centre[3] = {q.x, q.y, q.z};
        ComputeBillboardCorners(corners, centre, record, camera->m_viewProjection[CAMERA_EYE_CENTRE],
                                camera->m_inverseViewProjection[CAMERA_EYE_CENTRE], &cameraWorld[0], &cameraWorld[4],
                                width, height);
    }
    IDraw2D& draw = GetDraw2D();
    draw.SetPrimitiveOpacity(0.25f);
    DrawQuad3D(matrix, colour, &corners[0][0]);
    // The opacity belongs to the shared drawer, so it is put back to 1 for later primitives.
    draw.SetPrimitiveOpacity(1.0f);
}

SEntityBox CEntityFlare::GetBounds() const {
    using namespace EntityFlareLocal;
    const float* m = GetWorldMatrix();
    const Vec3 p = GetWorldPosition();
    // Starts as a single point, which is also the result when no texture is set or a screen-space
    // flare cannot be projected.
    SEntityBox box{p, p};
    if (m_texture) {
        if (m_screenSpace == 0) {
            // The larger size is the half side of a cube around the position.
            const float h = m_sizeX > m_sizeY ? m_sizeX : m_sizeY;
            box = SEntityBox{Vec3{p.x - h, p.y - h, p.z - h}, Vec3{p.x + h, p.y + h, p.z + h}};
        } else if (const CEntityCamera* camera = Camera()) {
            float clip[4];
            Transform(p, camera->m_viewProjection[CAMERA_EYE_CENTRE], clip);
            // Only a point at or beyond the near plane is projected; a nearer one keeps the point
            // box.
            if (clip[3] >= camera->m_near) {
                float width, height;
                RenderTargetSize(width, height);
                float corners[4][4];
                ComputeSpriteTransform2D(height, width, m_rotation, clip[0] / clip[3], clip[1] / clip[3],
                                         clip[2] / clip[3], m_sizeX, m_sizeY, corners);
                const float* inverse = camera->m_inverseViewProjection[CAMERA_EYE_CENTRE];
                for (int k = 0; k < 4; ++k) {
                    float h[4];
                    Transform(Vec3{corners[k][0], corners[k][1], corners[k][2]}, inverse, h);
                    // Bringing a corner back through the inverse leaves it in homogeneous form, so
                    // it must be divided by its own w.
                    const Vec3 corner{h[0] / h[3], h[1] / h[3], h[2] / h[3]};
                    if (k == 0) {
                        // The first corner replaces the starting point, so the flare's position is
                        // included only if the corners enclose it.
                        box = SEntityBox{corner, corner};
                    } else {
                        box.AddPoint(corner);
                    }
                }
            }
        }
    }
    if (m_volTexture) {
        const Vec3 axisY = Row(m, 1);
        // The cube for the volumetric part is centred this far along the forward axis. With offset
        // 1, sizes 2 and 3, the centre is at 4 and the half side 3, so it covers 1 to 7 along an
        // axis-aligned direction.
        const float along = m_volOffset + m_volSizeY;
        const Vec3 c{p.x + axisY.x * along, p.y + axisY.y * along, p.z + axisY.z * along};
        const float r = m_volSizeX > m_volSizeY ? m_volSizeX : m_volSizeY;
        box.AddPoint(Vec3{c.x - r, c.y - r, c.z - r});
        box.AddPoint(Vec3{c.x + r, c.y + r, c.z + r});
    }
    return box;
}
