// CEntityStaticMesh: the static mesh entity as far as breakable objects need it - chunks, discard and dissolve.
#pragma once

// Stand-in until the world's entities are built: it keeps the fields the physics layer reads and writes
// (geometry and chunk names, hidden chunks, the physics object, owner id, world membership, dissolve state)
// and does no drawing. The world's entity issue replaces it.

#include <cstdint>
#include <set>
#include <string>

#include "core/Placeholder.h"
#include "core/String.h"
#include "world/Entity.h"

class CPhysicsObject;

// Ids of entities made without a world, unique while the program runs (never 0).
inline int32_t NextStandInEntityId() {
    static int32_t next = 1 << 24;
    return ++next;
}

class CEntityStaticMesh : public CEntity {
public:
    // The default dissolve duration of a static mesh, seconds.
    static constexpr float kDefaultDissolveDuration = 1.0f;

    // Without a world (the physics layer's own tests) the mesh takes a stand-in id.
    CEntityStaticMesh() : CEntity(ENTITY_STATIC_MESH) {
        IQ_PLACEHOLDER();
        if (m_id == ENTITY_INVALID_ID) m_id = NextStandInEntityId();
    }
    void SetGeometry(const String& geometry, const String& chunk) {
        geometryName = geometry;
        chunkName = chunk;
    }
    void HideChunk(const char* chunk) { hiddenChunks.insert(chunk ? chunk : ""); }
    void ShowChunk(const char* chunk) { hiddenChunks.erase(chunk ? chunk : ""); }
    bool IsChunkVisible(const char* chunk) const { return hiddenChunks.count(chunk ? chunk : "") == 0; }
    void SetOwnerId(int32_t id) { ownerId = id; }
    void AddToWorld() { inWorld = true; }
    void RemoveFromWorld() { inWorld = false; }
    bool InWorld() const { return inWorld; }
    // Light debris: dissolve after a random 2-5 s, or hand over to the world's remains lists.
    void Discard(bool dissolve) {
        IQ_PLACEHOLDER();
        discarded = true;
        discardDissolves = dissolve;
    }
    void Dissolve(float delay, float duration) {
        IQ_PLACEHOLDER();
        dissolveRemaining = delay + duration;
    }
    void RefreshPreUpdateList() { IQ_PLACEHOLDER(); }
    // Advances a running dissolve by dt; when it finishes, the owner's physics system controller hears of it.
    void UpdateDissolve(float dt) {
        if (!(dissolveRemaining > 0.0f)) return;  // not dissolving (negative) or finished (0)
        dissolveRemaining -= dt;
        if (dissolveRemaining > 0.0f) return;
        dissolveRemaining = 0.0f;
        if (s_onDissolveFinished) s_onDissolveFinished(ownerId);
    }
    // The mass of the mesh's body; 0 without one or for a fixed body.
    float GetBodyMass() const;
    // The box the mesh takes in the world.
    void GetWorldBounds(Vec3& min, Vec3& max) const {
        IQ_PLACEHOLDER();
        min = worldPosition;
        max = worldPosition;
    }

    // Set by the physics layer: a finished dissolve marks the owner's controller.
    static inline void (*s_onDissolveFinished)(int32_t ownerId) = nullptr;

    String geometryName;
    String chunkName;
    std::set<std::string> hiddenChunks;
    CPhysicsObject* physicsObject = nullptr;
    int32_t ownerId = 0;
    uint8_t meshFlag = 0;
    bool inWorld = false;
    bool discarded = false;
    bool discardDissolves = false;
    float manualDissolve = 0.0f;
    // Seconds left of the dissolve: negative while not dissolving, exactly 0 once finished.
    float dissolveRemaining = -1.0f;
    bool inRemains = false;
    Vec3 worldPosition{0.0f, 0.0f, 0.0f};
    Vec4 worldRotation{1.0f, 0.0f, 0.0f, 0.0f};
};
