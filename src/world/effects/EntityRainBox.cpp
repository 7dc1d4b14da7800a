// The rain box entity: its texture slots, bounds and rain record.
#include "world/effects/EntityRainBox.h"

#include <cstring>

#include "console/CVarTable.h"
#include "render/RenderFrameState.h"
#include "render/Renderer.h"
#include "render/TextureRes.h"
#include "render/scene/DebugShapes.h"
#include "render/scene/SceneMath.h"
#include "world/World.h"
#include "world/effects/EntityFogVolume.h"
#include "world/entities/EntityCamera.h"

namespace EntityRainBoxLocal {

// Turns one box entity's settings into the rain record the renderer reads for a frame. The setters
// only store values and swap counted texture references; nothing reaches the renderer until
// PrepareRender copies them into a new record of the frame state being written. Placement comes
// from the global world's transform hierarchy, and a box without a world or a transform is handled
// as if it stood unrotated at the origin.
constexpr uint32_t kBoxColour = 0xFFFF0000u;
constexpr uint32_t kDebugList = 13;
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Null stands for no world or no transform, and both callers then fall back to kIdentity. The
// pointer is fetched anew for each use and not kept in the entity.
const CTransformHierarchy::CRecord* RecordOf(const CEntity& entity) {
    if (!g_world || entity.m_transformId == TRANSFORM_INVALID_ID) {
        return nullptr;
    }
    return &g_world->m_hierarchy.GetRecord(entity.m_transformId);
}

void SetSlot(CTextureRes*& slot, const String& name) {
    // The old reference is given back and the pointer cleared before the lookup, so an empty name
    // ends with a null slot and a slot holds at most one reference.
    if (slot) {
        slot->Release();
        slot = nullptr;
    }
    if (!name.IsEmpty()) {
        slot = g_textureManager.Get(name.GetFileName());
    }
}

uint32_t HandleOf(const CTextureRes* texture) { return texture ? uint32_t(texture->deviceHandle) : 0u; }

}  // namespace EntityRainBoxLocal

CEntityRainBox::~CEntityRainBox() {
    if (m_fallTexture) {
        m_fallTexture->Release();
        m_fallTexture = nullptr;
    }
    if (m_splashTexture) {
        m_splashTexture->Release();
        m_splashTexture = nullptr;
    }
}

CEntityRainBox* CEntityRainBox::CreateRainBox() {
    CEntityRainBox* box = new CEntityRainBox();
    // Without a global world the box is still returned, but it has been added to none.
    if (g_world) {
        box->AddToWorld(g_world);
    }
    return box;
}

void CEntityRainBox::SetSplashTexture(const String& name) { EntityRainBoxLocal::SetSlot(m_splashTexture, name); }

void CEntityRainBox::SetFallTexture(const String& name) { EntityRainBoxLocal::SetSlot(m_fallTexture, name); }

SEntityBox CEntityRainBox::GetBounds() const {
    const CTransformHierarchy::CRecord* record = EntityRainBoxLocal::RecordOf(*this);
    return GetOrientedBoxBounds(record ? record->world : EntityRainBoxLocal::kIdentity, m_size);
}

int32_t CEntityRainBox::PrepareRender() {
    using namespace EntityRainBoxLocal;
    const SEntityBox bounds = GetBounds();
    // Drawn before the renderer check, from the min/max bounds and not from the rotated box
    // itself.
    if (r_show_box.GetInt() != 0 || r_show_box_rain_box.GetInt() != 0) {
        DrawBox3D(DebugBox{bounds.min, bounds.max}, kBoxColour, kDebugList);
    }
    if (!g_renderer) {
        return 0;
    }
    const CTransformHierarchy::CRecord* transform = RecordOf(*this);
    const float* world = transform ? transform->world : kIdentity;
    const float* inverseWorld = transform ? transform->inverseWorld : kIdentity;
    RenderRainBoxRecord* record = g_renderer->GetWritingFrameState()->AddRainBoxRecord();
    if (!record) {
        return 0;
    }
    // Scale comes first, then world, as row vectors need. m_size holds half extents, so this maps
    // a cube of -1 to +1 onto the box: with the default size, x = 1 becomes 5 before the world
    // matrix turns and moves it.
    const float scale[16] = {m_size.x, 0, 0, 0, 0, m_size.y, 0, 0, 0, 0, m_size.z, 0, 0, 0, 0, 1};
    Matrix4Multiply(record->boxMatrix, scale, world);
    std::memcpy(record->worldMatrix, world, sizeof(record->worldMatrix));
    record->textures[0] = HandleOf(m_splashTexture);
    record->textures[1] = HandleOf(m_fallTexture);
    record->splashIntensity = m_splashIntensity;
    record->fallIntensity = m_fallIntensity;
    record->fallSpeed = m_fallSpeed;
    record->falloffSize = m_falloffSize;
    record->fallTiling[0] = m_fallTiling.x;
    record->fallTiling[1] = m_fallTiling.y;
    record->splashTiling[0] = m_splashTiling.x;
    record->splashTiling[1] = m_splashTiling.y;
    record->size[0] = m_size.x;
    record->size[1] = m_size.y;
    record->size[2] = m_size.z;

    // The camera in the box's own frame, against the unrotated box.
    const CEntityCamera* camera = g_world ? g_world->GetDefaultCamera() : nullptr;
    // With no camera the distance is measured from the world origin.
    const Vec3 eye = camera ? camera->GetWorldPosition() : Vec3{0.0f, 0.0f, 0.0f};
    const float* m = inverseWorld;
    const float local[3] = {eye.x * m[0] + eye.y * m[4] + eye.z * m[8] + m[12],
                            eye.x * m[1] + eye.y * m[5] + eye.z * m[9] + m[13],
                            eye.x * m[2] + eye.y * m[6] + eye.z * m[10] + m[14]};
    const float boxMin[3] = {-m_size.x, -m_size.y, -m_size.z};
    const float boxMax[3] = {m_size.x, m_size.y, m_size.z};
    const float distance = GetPointToBoxDistance(local, boxMin, boxMax);
    record->cameraDistance = distance;
    // The limit itself counts as near. With the default size, a local eye at (5.5, 0, 0) lies 0.5
    // outside the x = 5 face and gives 1; at (6, 0, 0) the distance is 1 and gives 0.
    record->cameraNear = distance <= kCameraNearDistance ? 1 : 0;
    return 0;
}
