// CPhysicsShapeRes: the collision shapes of a static mesh, built from its CPU geometry and cached in ".mopp".
#pragma once

// A resource named N reads "N.qlm" for its stamp, builds from the geometry "N(CPU)", takes material values
// from the geometry "N", caches in "N.mopp" and reads "N.hit" when present. The shapes exist while the count
// is above zero. The geometry comes through g_pPhysicsShapeGeometrySource, which the resource system (or a
// test) installs; without one there is nothing to build from and the resource has no shapes.

#include <cstdint>
#include <vector>

#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/String.h"
#include "core/Vec.h"
#include "resources/Resource.h"
#include "resources/ResourceManager.h"

namespace physkit {
class Shape;
}

// One chunk of a geometry: its triangles and its material's physics values.
struct SPhysicsGeometryChunk {
    uint32_t baseIndex = 0;
    uint32_t startIndex = 0;
    uint32_t primCount = 0;
    uint32_t collisionGroup = 0;             // the material's "PhysicsCollisionGroup"
    Vec3 surfaceVelocity{0.0f, 0.0f, 0.0f};  // the material's "SurfaceVelocity"
};

// One mesh part of a geometry.
struct SPhysicsGeometryPart {
    String name;
    uint32_t chunkStart = 0;
    uint32_t chunkCount = 0;
    uint32_t childNum = 0;
};

// A view of one geometry resource: 32-byte vertices (position first) and u16 indices.
struct SPhysicsGeometryView {
    const SPhysicsGeometryChunk* chunks = nullptr;
    uint32_t chunkCount = 0;
    const SPhysicsGeometryPart* parts = nullptr;
    uint32_t partCount = 0;
    const uint8_t* vertexData = nullptr;
    uint32_t vertexCount = 0;
    const uint16_t* indexData = nullptr;
    uint32_t indexCount = 0;
};

// Hands out geometry resources by name ("N(CPU)" for the triangles, "N" for the materials).
class IPhysicsShapeGeometrySource {
public:
    virtual ~IPhysicsShapeGeometrySource() = default;
    // Takes a reference to the geometry of that name and fills the view; false when there is none.
    virtual bool AcquireGeometry(const String& name, SPhysicsGeometryView& out) = 0;
    // Drops the reference AcquireGeometry took.
    virtual void ReleaseGeometry(const String& name) = 0;
};

extern IPhysicsShapeGeometrySource* g_pPhysicsShapeGeometrySource;

// The lookup2 mix of three position bit patterns (a = x, b = y, c = z, no initial constants); the weld hash.
uint32_t PhysicsShapeWeldHash(uint32_t x, uint32_t y, uint32_t z);

// The layer of a record's collision group in a list shape; a group beyond the table gets group 1's layer.
int32_t PhysicsShapeGroupLayer(uint32_t collisionGroup);

// The resource's tables are "resource physics" memory; its name index, ".hit" bytes and build scratch are the
// engine's general array memory.
template <typename T>
using TPhysicsShapeTable = std::vector<T, TaggedAllocator<MEMTAG_RESOURCE_PHYSICS, T>>;
template <typename T>
using TPhysicsShapeScratch = std::vector<T, TaggedAllocator<MEMTAG_DYNARRAY, T>>;

class CPhysicsShapeRes : public CEngineRes {
public:
    static constexpr uint32_t kCacheVersion = 11;
    static constexpr uint32_t kMaxNameLength = 1023;

    struct CSubpart {
        uint32_t firstVertex = 0;
        uint32_t vertexCount = 0;
        uint32_t firstIndex = 0;
        uint32_t triangleCount = 0;
        uint32_t chunkIndex = 0;
        bool operator==(const CSubpart&) const = default;
    };

    struct CMeshShape {
        String name;
        uint32_t firstSubpart = 0;
        uint32_t subpartCount = 0;
        uint32_t childNum = 0;
        uint32_t collisionGroup = 0;
        Vec3 surfaceVelocity{0.0f, 0.0f, 0.0f};
        // The mesh shape (one reference); it is also the tree the physics layer uses, as the kit's meshes
        // carry their own bounding-volume tree.
        physkit::Shape* meshShape = nullptr;
        physkit::Shape* tree = nullptr;
    };

    struct CHitData {
        uint32_t value = 0;
        TPhysicsShapeScratch<uint8_t> bytes;
    };

    struct CNameIndexEntry {
        String name;
        uint32_t shapeIndex = 0;
    };

    explicit CPhysicsShapeRes(String resourceName) : CEngineRes(resourceName) {}
    ~CPhysicsShapeRes() override;

    bool Load() override;
    void Unload() override {}
    bool CanReload() override { return true; }
    void AddRef(bool withDependencies) override;
    void Release() override;
    void Update(float gameTime) override { (void)gameTime; }
    bool NeedsUpdate() override { return false; }
    void GetInfo(ResourceInfo& out) override;

    physkit::Shape* GetMeshShapeTree(uint32_t i) const;
    // A tree over a list of every record's tree, each child with a new system group and the layer of the
    // mask's lowest bit (or of its collision group when the mask is 0). Null without shapes; the caller owns
    // the reference.
    physkit::Shape* BuildListShape(uint32_t layerMask) const;
    // The shape index of a mesh part name, -1 when none.
    int32_t FindShape(const char* partName) const;

    // Builds the tables and shapes from a CPU geometry (tables must be empty). Full tables grow to 2n + 2.
    void BuildFromGeometry(const SPhysicsGeometryView& geometry);
    bool WriteCache(const String& fileName, uint32_t stamp) const;
    // False when the file is missing, stale or does not read; `corrupt` tells a damaged file from a stale one.
    bool ReadCache(const String& fileName, uint32_t stamp, bool& corrupt);
    // Drops the shapes and gives back the tables' memory.
    void FreeShapes();

    TPhysicsShapeTable<CSubpart> subparts;
    TPhysicsShapeTable<CMeshShape> shapes;
    TPhysicsShapeTable<CHitData> hitData;
    TPhysicsShapeTable<Vec3> vertices;
    TPhysicsShapeTable<uint16_t> indices;
    TPhysicsShapeScratch<CNameIndexEntry> nameIndex;
    uint32_t sourceStamp = 0;

private:
    void LoadShapes();
    bool BuildMeshShape(CMeshShape& record);
    void ReadHitFile(const String& fileName);
    void CopyMaterialValues();
};

// The shape resources by name; a name without a mesh file gives null (there is no default).
extern CResourceManager<CPhysicsShapeRes> g_physicsShapeResManager;
