// CGeometryBaseRes and CGeometryRes: static meshes (".meta" chunk descriptions, ".qlm" vertex and index data),
// their chunk material binding and the geometry manager.
#pragma once

// A static mesh is got by name on the thread that needs it; Load reads the .meta (chunks, mesh parts) and
// binds every chunk to its material, shaders and textures (held as the mesh's dependencies). The first
// reference queues the device buffers (render command 3, filled from the .qlm by the I/O thread), the last
// one releases them (command 4) and the handle is kept for reuse.
//
// A name with "(CPU)" directly behind it ("props/crate(CPU)") asks for another resource of the bare name that
// keeps the .qlm bytes (less the trailing stamp) in memory for collision building and triangle reads, and
// never has device buffers. Chunks whose ranges leave the mesh data are reported once at load and yield no
// triangles.

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "core/String.h"
#include "resources/MeshMetaInfo.h"
#include "resources/Resource.h"
#include "resources/ResourceManager.h"

class CGeometryBaseRes : public CRenderingRes {
public:
    // The name up to its first "(" becomes the resource's name; "(CPU)" makes it the CPU flavour.
    explicit CGeometryBaseRes(String resourceName);

    uint32_t GetChunkCount() const { return chunks.Count(); }
    uint32_t GetChunkPrimitiveCount(uint32_t chunk) const {
        return chunk < chunks.Count() ? chunks[chunk].primitiveCount : 0;
    }

    // Finds every chunk's material (up the folder tree), builds its shaders, binds its textures and
    // constants, records the dependencies and gives the pass bindings their run ids.
    void BindMaterials();
    void BindChunk(uint32_t chunk);
    void BindChunkParameters(CMeshMetaInfo& chunk);
    // The permutation names of the chunk's passes from its material, fetched from the shader manager; also
    // sets the chunk's render lists, raster values and wind values.
    void BuildChunkShaders(CMeshMetaInfo& chunk);

    bool cpuOnly = false;
    TDynArray<CMeshMetaInfo, TChunkAllocator> chunks;
    uint32_t runIdCounter = 0;

protected:
    // Gives back what the last binding got (when the mesh holds its dependencies) and forgets it.
    void DropDependencies();
};

class CGeometryRes : public CGeometryBaseRes {
public:
    explicit CGeometryRes(String resourceName);
    ~CGeometryRes() override;

    // Reads the .meta, binds the materials and, for the CPU flavour, reads the .qlm; false without a .meta.
    bool Load() override;
    // Frees the CPU data.
    void Unload() override;
    // Also reports the CPU data's size.
    void GetInfo(ResourceInfo& out) override;
    // Queues the device buffers (command 3); nothing for the CPU flavour.
    bool CreateDeviceData() override;
    // Queues their release (command 4), keeping the handle; nothing for the CPU flavour.
    void ReleaseDeviceData() override;

    // Reads the .meta into the chunks and mesh parts; false when the file does not open.
    bool ReadMeta();
    // The three 32-byte vertices of a chunk's triangle from the CPU data; false without CPU data, for a
    // chunk or triangle out of range or a chunk whose ranges leave the data.
    bool GetTriangleVertices(uint32_t chunk, uint32_t triangle, uint8_t out[3][32]) const;

    static constexpr uint32_t kVertexBytes = 32;

    uint32_t indexCount = 0;
    uint32_t vertexCount = 0;
    TDynArray<CMeshPartInfo, TaggedAllocator<MEMTAG_RESOURCE>> meshParts;
    uint8_t* cpuData = nullptr;
    uint32_t cpuDataSize = 0;

private:
    bool bound = false;  // a binding has run: a later Load is a reload

    void ReadCpuData();
    // Marks (and reports) chunks whose index range leaves the indices, or whose indices leave the vertices.
    void CheckChunkRanges();
};

// The geometry manager; it has no default, so a mesh that cannot be loaded is null.
extern CResourceManager<CGeometryRes> g_geometryManager;
