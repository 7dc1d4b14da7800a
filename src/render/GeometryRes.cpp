// Static geometry resources: the .meta reader, the CPU copy of the .qlm, device buffers and triangle reads.
#include "render/GeometryRes.h"

#include <cstring>

#include "console/Console.h"
#include "core/FileContainer.h"
#include "core/FileDataConvert.h"
#include "core/FileSystem.h"
#include "core/MemoryManager.h"
#include "render/Renderer.h"

// Turns a mesh name into chunk and part descriptions, bound materials and either a CPU copy of the
// mesh bytes or queued device buffers. Load reads the descriptions, replaces the material binding,
// reads the bytes for the CPU flavour and checks the chunk ranges last, because the check needs
// both the counts and the bytes. Its verdict, rangeValid, is what lets GetTriangleVertices read
// without testing each index. The device path is separate and leaves the CPU bytes alone.
CResourceManager<CGeometryRes> g_geometryManager("");

namespace GeometryResLocal {

String MetaFileName(const String& name) { return String::Format("%s%s", name.c_str(), ".meta"); }
String MeshFileName(const String& name) { return String::Format("%s%s", name.c_str(), ".qlm"); }

// The section's value of a key, or null.
const String* ValueOf(const CFileSystem::CSimpleINISection& section, const char* key) {
    return section.values.FindValue(String(key));
}

// A missing key gives 0. The signed result is cast, so -1 would become 4294967295.
uint32_t ReadCount(const CFileSystem::CSimpleINISection& section, const char* key) {
    int32_t value = 0;
    if (const String* text = ValueOf(section, key)) {
        CFileDataConvert::ConvertInt(&value, text->c_str());
    }
    return uint32_t(value);
}

void ReadBounds(const CFileSystem::CSimpleINISection& section, Vec3& boundsMin, Vec3& boundsMax) {
    if (const String* text = ValueOf(section, "Bounds")) {
        // The current bounds go in as starting values, so a component the conversion does not
        // write keeps what it had.
        float box[6] = {boundsMin.x, boundsMin.y, boundsMin.z, boundsMax.x, boundsMax.y, boundsMax.z};
        CFileDataConvert::ConvertBox(box, text->c_str());
        boundsMin = Vec3{box[0], box[1], box[2]};
        boundsMax = Vec3{box[3], box[4], box[5]};
    }
}

// The 16-bit indices follow directly behind the vertices, low byte first. With 100 vertices,
// position 5 is at byte 3200 + 10 = 3210. Nothing is range-checked here, so callers must have
// proved the position lies inside the data.
uint16_t ReadIndex(const uint8_t* data, uint32_t vertexCount, uint32_t position) {
    const uint8_t* p = data + size_t(vertexCount) * CGeometryRes::kVertexBytes + size_t(position) * 2;
    return uint16_t(p[0] | (p[1] << 8));
}

}  // namespace GeometryResLocal

CGeometryBaseRes::CGeometryBaseRes(String resourceName) : CRenderingRes(resourceName) {
    const int32_t open = resourceName.Find(0, "(", 1);
    if (open >= 0) {
        name = resourceName.SubString(open, 0);
        // For "props/crate(CPU)" the bracket is at 11, the name becomes "props/crate" and the rest
        // is "CPU)". Dropping its last character leaves "CPU" for the comparison.
        const String rest = resourceName.SubString(-1, open + 1);
        cpuOnly = rest.Length() > 0 && strcmp(rest.SubString(rest.Length() - 1, 0).c_str(), "CPU") == 0;
    }
}

// With no reference on the mesh, its dependencies are not held either, so releasing them would
// give back references it does not own. The list is emptied in both cases, ready for the next
// binding.
void CGeometryBaseRes::DropDependencies() {
    if (refCount.load() > 0) {
        for (CEngineRes* dependency : dependencies) {
            dependency->Release();
        }
    }
    dependencies.Clear();
}

CGeometryRes::CGeometryRes(String resourceName) : CGeometryBaseRes(resourceName) {}

CGeometryRes::~CGeometryRes() { Unload(); }

bool CGeometryRes::ReadMeta() {
    using namespace GeometryResLocal;
    if (!g_fileSystem) {
        return false;
    }
    const String fileName = MetaFileName(name);
    {
        // Opened only to learn whether the file exists. The inner scope lets go of this reader
        // before LoadSimpleINI is given the same name.
        Ptr<CFileReaderContainer> reader = g_fileSystem->OpenFile(fileName);
        if (!reader || !reader->file || !reader->file->IsOpen()) {
            return false;
        }
    }
    chunks.Clear();
    meshParts.Clear();
    TDynArray<CFileSystem::CSimpleINISection> sections;
    // A file that opens but does not parse still counts as loaded, with no chunks or parts.
    if (!g_fileSystem->LoadSimpleINI(sections, fileName)) {
        return true;
    }
    for (const CFileSystem::CSimpleINISection& section : sections) {
        const char* sectionName = section.name.c_str();
        if (!strcmp(sectionName, "Geometry")) {
            // Tests for the key first, so a missing one leaves the earlier count instead of
            // setting it to 0.
            if (ValueOf(section, "Vertices")) {
                vertexCount = ReadCount(section, "Vertices");
            }
            if (ValueOf(section, "Indices")) {
                indexCount = ReadCount(section, "Indices");
            }
            // A capacity hint only: an absurd count is not worth failing the load over.
            if (const uint32_t meshes = ReadCount(section, "Meshes"); meshes <= 0x10000u) {
                meshParts.Reserve(meshes);
            }
        } else if (!strcmp(sectionName, "Chunk")) {
            CMeshMetaInfo chunk;
            for (const String& key : section.keyOrder) {
                const char* k = key.c_str();
                const String* value = section.values.FindValue(key);
                if (!value) {
                    continue;
                }
                if (!strcmp(k, "BaseIndex")) {
                    chunk.baseIndex = ReadCount(section, k);
                } else if (!strcmp(k, "StartIndex")) {
                    chunk.startIndex = ReadCount(section, k);
                } else if (!strcmp(k, "PrimCount")) {
                    chunk.primitiveCount = ReadCount(section, k);
                } else if (!strcmp(k, "Bounds")) {
                    ReadBounds(section, chunk.boundsMin, chunk.boundsMax);
                } else {
                    // Any key not handled above becomes a chunk parameter; "Material" arrives this
                    // way and is looked up after the loop.
                    SortParameterValue(key, *value, chunk.parameters, chunk.textParameters);
                }
            }
            if (const String* material = chunk.textParameters.FindValue(String("Material"))) {
                chunk.name = *material;
            }
            chunks.Add(chunk);
        } else {
            // Every section name other than Geometry and Chunk lands here as a mesh part.
            CMeshPartInfo part;
            part.chunkStart = ReadCount(section, "ChunkStart");
            part.chunkCount = ReadCount(section, "ChunkCount");
            part.childCount = ReadCount(section, "ChildNum");
            if (const String* text = ValueOf(section, "Name")) {
                CFileDataConvert::ConvertQuotedString(&part.name, text->c_str());
            }
            ReadBounds(section, part.boundsMin, part.boundsMax);
            // Added in 64 bits so that a huge ChunkCount cannot wrap: 10 + 4294967295 would come
            // out as 9 in 32 bits. Above 65536 no room is reserved, but the part is still added.
            const uint64_t wanted = uint64_t(chunks.Count()) + part.chunkCount;
            if (wanted > chunks.Capacity() && wanted <= 0x10000u) {
                chunks.Reserve(uint32_t(wanted));
            }
            meshParts.Add(part);
        }
    }
    // After every section, so a Chunk written before Geometry still gets its range.
    for (CMeshMetaInfo& chunk : chunks) {
        // With 1000 vertices, a base of 400 leaves 600. A base at or past the end gives 0 rather
        // than wrapping.
        chunk.vertexRange = vertexCount > chunk.baseIndex ? vertexCount - chunk.baseIndex : 0;
    }
    return true;
}

void CGeometryRes::ReadCpuData() {
    // Frees the bytes of an earlier load, so each early return below leaves cpuData null.
    Unload();
    if (!g_fileSystem) {
        return;
    }
    Ptr<CFileReaderContainer> reader = g_fileSystem->OpenFile(GeometryResLocal::MeshFileName(name));
    if (!reader || !reader->file || !reader->file->IsOpen()) {
        return;
    }
    // A file without room for its stamp holds no mesh.
    const int size = reader->file->GetSize();
    if (size < 4) {
        return;
    }
    // The last four bytes are the stamp and stay out of the copy: a file of 3204 bytes yields
    // 3200.
    const uint32_t bytes = uint32_t(size - 4);
    if (bytes == 0) {
        return;
    }
    auto* data = static_cast<uint8_t*>(g_memoryManager->Alloc(bytes, MEMTAG_GEOMETRY));
    if (!data) {
        return;
    }
    reader->file->Seek(0);
    // A short read discards the buffer; cpuData is set only once all the bytes are in.
    if (reader->file->Read(data, int(bytes)) != int(bytes)) {
        g_memoryManager->Free(data);
        return;
    }
    cpuData = data;
    cpuDataSize = bytes;
}

void CGeometryRes::CheckChunkRanges() {
    using GeometryResLocal::ReadIndex;
    const uint64_t meshBytes = uint64_t(vertexCount) * kVertexBytes + uint64_t(indexCount) * 2;
    for (uint32_t c = 0; c < chunks.Count(); ++c) {
        CMeshMetaInfo& chunk = chunks[c];
        const uint64_t end = uint64_t(chunk.startIndex) + uint64_t(chunk.primitiveCount) * 3;
        // Without CPU data this index range is the only test, since the index values cannot be
        // looked at.
        bool valid = end <= indexCount;
        if (valid && cpuData) {
            // The size must be confirmed before the loop, as ReadIndex trusts its position. In the
            // loop, index 15 with base 90 gives 105 and fails for a mesh of 100 vertices.
            valid = meshBytes <= cpuDataSize;
            for (uint64_t i = chunk.startIndex; valid && i < end; ++i) {
                valid = uint64_t(ReadIndex(cpuData, vertexCount, uint32_t(i))) + chunk.baseIndex < vertexCount;
            }
        }
        chunk.rangeValid = valid;
        if (!valid) {
            g_console.Print(nullptr, CConsole::kFailureColour,
                            "Mesh %s: chunk %u reaches outside its vertex or index data and is not drawn\n",
                            name.c_str(), c);
        }
    }
}

bool CGeometryRes::Load() {
    if (!ReadMeta()) {
        return false;
    }
    // Has to run before BindMaterials records the new dependencies. When ReadMeta fails, Load has
    // already returned and the old binding stays.
    DropDependencies();
    BindMaterials();
    // A reload while nothing holds the mesh: its next first reference counts the dependencies again, so the
    // binding's own references are given back now.
    if (bound && refCount.load() == 0) {
        for (CEngineRes* dependency : dependencies) {
            dependency->Release();
        }
    }
    // Set after the test above, so a first load keeps the references its binding took.
    bound = true;
    if (cpuOnly) {
        ReadCpuData();
    }
    CheckChunkRanges();
    return true;
}

void CGeometryRes::Unload() {
    if (cpuData) {
        g_memoryManager->Free(cpuData);
    }
    cpuData = nullptr;
    cpuDataSize = 0;
}

void CGeometryRes::GetInfo(ResourceInfo& out) {
    CRenderingRes::GetInfo(out);
    out.resident = true;
    out.sizeBytes = cpuDataSize;
}

bool CGeometryRes::CreateDeviceData() {
    if (cpuOnly || !g_renderer) {
        return true;
    }
    uint32_t handle = uint32_t(deviceHandle);
    // The handle travels through a local because the field is signed. A handle kept from an
    // earlier release is passed in again.
    g_renderer->QueueStaticMeshCreate(GeometryResLocal::MeshFileName(name), vertexCount, indexCount, &handle);
    deviceHandle = int32_t(handle);
    return true;
}

void CGeometryRes::ReleaseDeviceData() {
    // The handle is not cleared, so the next CreateDeviceData can offer it for reuse.
    if (!cpuOnly && g_renderer && deviceHandle != 0) {
        g_renderer->ReleaseResource(uint32_t(deviceHandle));
    }
}

bool CGeometryRes::GetTriangleVertices(uint32_t chunk, uint32_t triangle, uint8_t out[3][32]) const {
    // The chunk number is tested before it is used as an index. On false, the output is left
    // untouched.
    if (!cpuData || chunk >= chunks.Count() || !chunks[chunk].rangeValid || triangle >= chunks[chunk].primitiveCount) {
        return false;
    }
    const CMeshMetaInfo& info = chunks[chunk];
    for (uint32_t k = 0; k < 3; ++k) {
        // For a start index of 30, triangle 4 reads positions 42, 43 and 44.
        const uint32_t index = GeometryResLocal::ReadIndex(cpuData, vertexCount, info.startIndex + 3 * triangle + k);
        memcpy(out[k], cpuData + size_t(index + info.baseIndex) * kVertexBytes, kVertexBytes);
    }
    return true;
}
