// CEntityMesh and CEntitySkinnedMesh: drawn meshes of material chunks, with per-entity copies of the chunks'
// shader parameters.
#pragma once

// Each material chunk of the geometry carries twelve shader slots ([group][pass kind]: group 0 normal,
// 1 dissolve, 2 instanced; kinds 0 and 1 main view, 2 sun shadow, 3 local-light shadow). A mesh copies a
// chunk's slots the first time it draws the chunk, so a parameter changed on one entity never reaches the
// shared resource or other entities. Every effective change gives the changed slot a new stamp from the
// entity's counter: equal stamps mean equal parameters, which lets draws be merged. Main thread only.

#include <cstdint>

#include <vector>

#include "core/String.h"
#include "core/Vec.h"
#include "resources/MeshMetaInfo.h"
#include "world/Entity.h"

class CAnimAnimatedSkeleton;
class CGeometryBaseRes;
class CShaderRes;

// The per-entity copy of one chunk's slots.
struct CMeshChunkParams {
    CMeshMetaInfo::CPassBinding slots[3][CHUNK_PASS_COUNT];
    uint8_t initialised = 0;
};

class CEntityMesh : public CEntityRenderable {
public:
    explicit CEntityMesh(uint16_t typeBits) : CEntityRenderable(typeBits) {}

    // The drawn resource's chunk table; null without geometry.
    virtual const CGeometryBaseRes* GetGeometry() const = 0;
    // Sets one named shader constant of one chunk in all twelve slots; `relative` multiplies the value by the
    // material's (or the shader's default) value of that parameter. Chunks outside the blocks are ignored.
    virtual void SetChunkShaderParam(int32_t chunk, const String& name, const Vec4& value, bool relative);
    // SetChunkShaderParam for every chunk that has a block.
    virtual void SetShaderParamAllChunks(const String& name, const Vec4& value, bool relative);

    void SetChunkShaderParamByName(const String& name, const Vec4& value, bool relative, const String& chunkName);
    void SetChunkEmissiveMultiplierByName(float value, const String& chunkName);
    // The first chunk with that name; -1 when none.
    int32_t GetChunkByName(const String& chunkName) const;
    String GetChunkName(int32_t chunk) const;
    // Selects the slot group (1 dissolve, 0 normal) and sizes the blocks to the geometry's chunks, keeping
    // the existing ones; the stamp restarts from the geometry's. Nothing without geometry.
    void RebuildChunkParams(bool dissolveVariant);
    // Copies the resource's slots into the chunk's block on first use; a missing dissolve or instanced slot
    // takes the normal one of the same kind.
    void EnsureChunkParams(uint32_t chunk);
    // The slot a draw of the chunk reads: the current group's, of that pass kind. Null without a block.
    const CMeshMetaInfo::CPassBinding* GetChunkSlot(uint32_t chunk, uint32_t kind) const;

    bool CastsShadows() const override;

    // The stamp a geometry's parameter sets start from: its highest run id.
    static uint32_t GeometryStamp(const CGeometryBaseRes* geometry);

    std::vector<CMeshChunkParams> m_chunkParams;
    uint32_t m_variant = 0;
    // 0 casts when the geometry does, 1 never, 2 always.
    uint32_t m_shadowMode = 0;
    uint32_t m_reservedWord = 0;
    float m_directionalStrength = 0.5f;
    uint32_t m_paramStamp = 0;
};

// A skinned-mesh entity: the owner of bone-following map objects and of its animated skeleton.
class CEntitySkinnedMesh : public CEntityMesh {
public:
    CEntitySkinnedMesh() : CEntityMesh(ENTITY_SKINNED_MESH) {}
    const CGeometryBaseRes* GetGeometry() const override { return m_geometry; }

    CAnimAnimatedSkeleton* m_animatedSkeleton = nullptr;
    CGeometryBaseRes* m_geometry = nullptr;
};
