// The geometry manager's meshes as the physics layer's collision geometry.
#include "world/physics/GeometryShapeSource.h"

#include <map>
#include <string>
#include <vector>

#include "physics/PhysicsShapeRes.h"
#include "render/GeometryRes.h"
#include "resources/MaterialRes.h"

namespace GeometryShapeSourceLocal {

// Turns meshes of the geometry manager into plain views of chunks, parts, vertices and indices for
// the physics layer. An acquire takes a reference and files it under the requested name, together
// with the arrays the view points into; a release under the same name gives one reference back.
// The single instance is put into, or taken out of, the global source pointer by the two functions
// at the end. A view is valid only between its acquire and the matching release.
class CGeometryShapeSource : public IPhysicsShapeGeometrySource {
public:
    bool AcquireGeometry(const String& name, SPhysicsGeometryView& out) override {
        CGeometryRes* geometry = g_geometryManager.Get(name);
        if (!geometry) return false;
        SHeld& held = m_held[name.c_str()];
        held.geometries.push_back(geometry);
        // The arrays are shared by all acquires of one name and rebuilt here, so a second acquire
        // can invalidate the chunk and part pointers of an earlier view.
        held.chunks.clear();
        for (const CMeshMetaInfo& info : geometry->chunks) {
            SPhysicsGeometryChunk chunk;
            chunk.baseIndex = info.baseIndex;
            chunk.startIndex = info.startIndex;
            // A chunk whose ranges leave the mesh data yields no triangles.
            chunk.primCount = info.rangeValid ? info.primitiveCount : 0;
            // Without a material the chunk keeps the default group and velocity of its struct.
            if (info.material) {
                chunk.collisionGroup = uint32_t(info.material->physicsCollisionGroup);
                chunk.surfaceVelocity = info.material->surfaceVelocity;
            }
            held.chunks.push_back(chunk);
        }
        held.parts.clear();
        for (const CMeshPartInfo& info : geometry->meshParts) {
            SPhysicsGeometryPart part;
            part.name = info.name;
            part.chunkStart = info.chunkStart;
            part.chunkCount = info.chunkCount;
            part.childNum = info.childCount;
            held.parts.push_back(part);
        }
        out = SPhysicsGeometryView();
        out.chunks = held.chunks.data();
        out.chunkCount = uint32_t(held.chunks.size());
        out.parts = held.parts.data();
        out.partCount = uint32_t(held.parts.size());
        // The CPU data holds the 32-byte vertices, then the 16-bit indices.
        const uint64_t vertexBytes = uint64_t(geometry->vertexCount) * CGeometryRes::kVertexBytes;
        // Computed in 64 bits so that large counts cannot wrap and pass the size check. With 100
        // vertices and 300 indices, the indices start at byte 3200 and 3800 bytes are needed; with
        // fewer, the view keeps its chunks and parts but gets no mesh data.
        const uint64_t meshBytes = vertexBytes + uint64_t(geometry->indexCount) * 2;
        if (geometry->cpuData && meshBytes <= geometry->cpuDataSize) {
            out.vertexData = geometry->cpuData;
            out.vertexCount = geometry->vertexCount;
            out.indexData = reinterpret_cast<const uint16_t*>(geometry->cpuData + vertexBytes);
            out.indexCount = geometry->indexCount;
        }
        return true;
    }

    void ReleaseGeometry(const String& name) override {
        auto found = m_held.find(name.c_str());
        if (found == m_held.end() || found->second.geometries.empty()) return;
        found->second.geometries.back()->Release();
        found->second.geometries.pop_back();
        // Dropping the entry with its last reference also frees the arrays behind the view.
        if (found->second.geometries.empty()) m_held.erase(found);
    }

private:
    // The references taken under one name, and the view's arrays of the last acquire.
    struct SHeld {
        std::vector<CGeometryRes*> geometries;
        std::vector<SPhysicsGeometryChunk> chunks;
        std::vector<SPhysicsGeometryPart> parts;
    };
    std::map<std::string, SHeld> m_held;
};

CGeometryShapeSource g_source;

}  // namespace GeometryShapeSourceLocal

void InstallGeometryShapeSource() { g_pPhysicsShapeGeometrySource = &GeometryShapeSourceLocal::g_source; }

void UninstallGeometryShapeSource() {
    if (g_pPhysicsShapeGeometrySource == &GeometryShapeSourceLocal::g_source) g_pPhysicsShapeGeometrySource = nullptr;
}
