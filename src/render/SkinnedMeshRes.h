// CAnimSkinnedMeshRes: skinned meshes built from the scene of a kit packfile (".hkx"), their vertex cache file
// (".qls"), bind pose and bounding points, and the skinned mesh manager.
#pragma once

// Load only checks that the packfile of the name holds an animation container. Every first reference builds
// the mesh again: the vertices and indices of every skin's mesh sections are converted into 32-byte skinned
// vertices and 16-bit triangle lists, one chunk per index buffer (named after the scene node that draws the
// mesh skinned) is bound to its material, the data goes to the .qls unless an up-to-date one exists (shipped
// ones inside data packages are never rewritten), the memory copy is dropped and the renderer's geometry job
// fills the device buffers from the file. Only the bind pose and the bounding points stay in memory.

#include <cstdint>

#include "core/String.h"
#include "core/Vec.h"
#include "render/GeometryRes.h"
#include "resources/ResourceManager.h"

class CAnimSkinnedMeshRes : public CGeometryBaseRes {
public:
    explicit CAnimSkinnedMeshRes(String resourceName);
    ~CAnimSkinnedMeshRes() override;

    // True when the .hkx opens and its packfile holds an animation container.
    bool Load() override;
    // Frees the bind pose and the bounding points.
    void Unload() override;
    bool CanReload() override { return true; }
    void Update(float gameTime) override { (void)gameTime; }
    bool NeedsUpdate() override { return false; }
    // resident; 32 bytes a vertex, 2 an index and 64 a bone.
    void GetInfo(ResourceInfo& out) override;
    // Builds the mesh, writes the .qls and queues the device buffers; false (nothing queued) when the
    // packfile has no scene or no skin.
    bool CreateDeviceData() override;
    // Queues the release of the device buffers, frees the bind pose and the bounding points and forgets the
    // dependencies (the base Release gave them back just before).
    void ReleaseDeviceData() override;

    // The converted vertices, indices, chunks, bind pose and bounding points from the packfile's scene;
    // false without a scene, an animation container or a skin.
    bool BuildFromScene();
    // Writes the converted data to the .qls unless an up-to-date one exists; a file that cannot be written
    // is skipped.
    void WriteVertexCache();
    // Frees the converted vertex and index data.
    void FreeMeshData();

    static constexpr uint32_t kVertexBytes = 32;
    static constexpr uint32_t kCacheVersion = 3;

    uint32_t indexCount = 0;
    uint32_t vertexCount = 0;
    uint8_t* vertexData = nullptr;  // vertexCount x 32 bytes, between the build and the cache write
    uint8_t* indexData = nullptr;   // indexCount x 2 bytes, same lifetime
    // boneCount column-major 4 x 4 matrices (16 floats each): the first skin's bone-from-skin-mesh transforms.
    float* bindPose = nullptr;
    uint32_t boneCount = 0;
    Vec3* boundingPoints = nullptr;
    uint32_t boundingPointCount = 0;

private:
    void FreeBindPoseAndPoints();
};

// The half-float bits of a float: rounded to nearest (ties to even), magnitudes past the largest half
// saturate to 0x7FFF with the sign (NaN too), those below 2^-25 become 0.
uint16_t SkinnedFloatToHalf(float value);
// A unit vector component as an unsigned byte: trunc(clamp((c + 1) x 127.5, 0, 255)).
uint8_t SkinnedPackComponent(float component);

// The skinned mesh manager; it has no default, so a mesh that cannot be loaded is null.
extern CResourceManager<CAnimSkinnedMeshRes> g_skinnedMeshManager;
