// CEntityDecal: a decal cut out of the collision triangles of a static mesh around a hit, following the mesh.
#pragma once

// At build time the receiver's triangles around the hit that face the projection are clipped to the decal's
// box and kept in the receiver's local space; the decal's transform is parented to the receiver's with an
// identity local transform, so it moves with it. Fade A fades in after a spawn, fade B fades out on Destroy
// and snaps to 0 for good once the receiver, or the chunk group the decal sits on, is hidden. Scripts reach
// decals through QDecal by entity id. Main thread only.

#include <cstdint>
#include <vector>

#include "core/String.h"
#include "core/Vec.h"
#include "world/entities/Entity.h"

class CEntityStaticMesh;
class CTextureRes;

namespace ScriptBindRecords {
struct CPhysicsContactInfo;
}

// The vertex of the decal geometry buffer.
struct DecalVertex {
    float position[3];
    uint32_t colour;
    float uv[2];
};
static_assert(sizeof(DecalVertex) == 24, "the decal geometry buffer's vertex is 24 bytes");

// A fade: value = to + (from - to) x fraction; starting one goes from the current value to 0.
struct SDecalFade {
    float from = 1.0f;
    float to = 1.0f;
    float duration = 0.0f;
    float fraction = 0.0f;

    float Value() const { return to + (from - to) * fraction; }
    void Start(float time) {
        from = Value();
        to = 0.0f;
        duration = time;
        fraction = 1.0f;
    }
    void Step(float dt) {
        fraction = duration > 0.0f ? (fraction - dt / duration > 0.0f ? fraction - dt / duration : 0.0f) : 0.0f;
    }
};

class CEntityDecal : public CEntityRenderable {
public:
    static constexpr uint32_t kMaxTriangles = 512;

    CEntityDecal();
    ~CEntityDecal() override;

    // Cuts the decal out of the receiver's triangles (receiver-local, three points each) around the hit at
    // `position` projected along `direction`; on success takes the textures, joins the world under the
    // receiver and returns true. False for a chunk that refuses decals or when nothing is left after clipping.
    bool Build(CEntityStaticMesh* receiver, uint32_t chunk, const Vec3& position, const Vec3& direction, float size,
               bool randomRotation, bool blankEmissive, const String& material, float shaderParameter,
               const std::vector<Vec3>& receiverTriangles);
    // Time <= 0: leaves the world (the caller frees the id); otherwise fades out over the time.
    void Destroy(float time);

    bool NeedsLateUpdate() const override { return IsInWorld(); }
    void LateUpdate() override;
    // One late update of dt seconds.
    void Step(float dt);
    int32_t PrepareRender() override { return 0; }
    void SubmitRenderPart(int32_t context, uint16_t part, uint32_t passMask, const SEntityBox& bounds) override;
    SEntityBox GetBounds() const override;

    // QDecal: a new decal at the contact, its id or 0; fading or removing one by id (unknown ids are ignored).
    static int32_t SpawnAtContact(const char* material, const ScriptBindRecords::CPhysicsContactInfo& contact,
                                  float size, bool randomOrientation, float fadeTime, float extra, bool flag);
    static void DestroyById(int32_t id, float fadeTime);

    std::vector<DecalVertex> m_vertices;
    float m_textureProjection[16] = {};
    float m_tangentFrame[16] = {};
    CTextureRes* m_diffuse = nullptr;
    CTextureRes* m_specular = nullptr;
    CTextureRes* m_emissive = nullptr;
    CTextureRes* m_normal = nullptr;
    uint8_t m_hasDetailMap = 0;
    Vec3 m_localMin;
    Vec3 m_localMax;
    SDecalFade m_fadeA;
    SDecalFade m_fadeB;
    float m_shaderParameter = 0.04f;
    int32_t m_receiverId = 0;
    int32_t m_receiverGroup = -1;

private:
    void FetchTextures(const String& material, bool blankEmissive);
};
