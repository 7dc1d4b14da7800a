// Skinned mesh resources: the build from the packfile's scene, the vertex conversion, the .qls cache and the
// device buffers.
#include "render/SkinnedMeshRes.h"

#include <cstring>
#include <string>

#include "console/Console.h"
#include "core/FileContainer.h"
#include "core/FileSystem.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "platform/physkit/PhysKitAnimation.h"
#include "platform/physkit/PhysKitScene.h"
#include "render/Renderer.h"
#include "resources/HavokRes.h"

// Turns the skinned meshes of a Havok packfile into one vertex block, one 16-bit index block and a
// list of chunks, and passes them to the renderer through a cache file. Load only checks that the
// source and its animation container are there. CreateDeviceData builds the blocks, writes the
// cache, frees the blocks and then queues the device buffers by file name and counts; that order
// matters, since the renderer gets no pointer to the blocks. The bind pose and the bounding points
// outlive the blocks and stay until the resource is unloaded, released, rebuilt or destroyed.
CResourceManager<CAnimSkinnedMeshRes> g_skinnedMeshManager("");

namespace SkinnedMeshResLocal {

String SourceFileName(const String& name) { return String::Format("%s%s", name.c_str(), ".hkx"); }
String CacheFileName(const String& name) { return String::Format("%s%s", name.c_str(), ".qls"); }

// The node whose object is a skin binding of the mesh: the node itself, then its children in order.
physkit::SceneNode* FindSkinBindingNode(physkit::SceneNode* node, const physkit::Mesh* mesh) {
    if (!node) {
        return nullptr;
    }
    if (const physkit::SceneSkinBinding* binding = node->GetSkinBinding(); binding && binding->mesh == mesh) {
        return node;
    }
    for (physkit::SceneNode* child : node->children) {
        if (physkit::SceneNode* found = FindSkinBindingNode(child, mesh)) {
            return found;
        }
    }
    return nullptr;
}

// Where each source usage sits in a vertex, or -1 when the format lacks it.
struct SkinnedSourceElements {
    int32_t position = -1;
    int32_t normal = -1;
    int32_t tangent = -1;
    int32_t binormal = -1;
    int32_t texCoord = -1;
    int32_t weights = -1;
    int32_t indices = -1;
};

SkinnedSourceElements LocateElements(const physkit::VertexFormat& format) {
    SkinnedSourceElements found;
    for (const physkit::VertexElement& element : format.elements) {
        int32_t* slot = nullptr;
        switch (element.usage) {
            case physkit::USAGE_POSITION:
                slot = &found.position;
                break;
            case physkit::USAGE_NORMAL:
                slot = &found.normal;
                break;
            case physkit::USAGE_TANGENT:
                slot = &found.tangent;
                break;
            case physkit::USAGE_BINORMAL:
                slot = &found.binormal;
                break;
            case physkit::USAGE_TEXCOORD:
                slot = &found.texCoord;
                break;
            case physkit::USAGE_BLEND_WEIGHTS:
                slot = &found.weights;
                break;
            case physkit::USAGE_BLEND_INDICES:
                slot = &found.indices;
                break;
            default:
                break;
        }
        // The first element of each usage counts.
        if (slot && *slot < 0) {
            *slot = int32_t(element.byteOffset);
        }
    }
    return found;
}

void PutHalf(uint8_t* out, float value) {
    const uint16_t half = SkinnedFloatToHalf(value);
    out[0] = uint8_t(half & 0xFF);
    out[1] = uint8_t(half >> 8);
}

// Reads `count` bytes of one vertex's element into `out`; false (out untouched) when the element is absent
// or would leave the vertex data.
bool ReadElement(const physkit::VertexBuffer& source, uint32_t vertex, int32_t offset, void* out, size_t count) {
    if (offset < 0) {
        return false;
    }
    const uint64_t start = uint64_t(vertex) * source.format.stride + uint64_t(offset);
    if (start + count > source.data.size()) {
        return false;
    }
    memcpy(out, source.data.data() + start, count);
    return true;
}

// Maps each component from [-1, 1] to a byte; a sign of -1 turns the vector round first. (1, 0, 0)
// with sign -1 is stored as 0, 127, 127 and a zero fourth byte.
void PackVector(uint8_t* out, const float v[3], float sign) {
    for (int i = 0; i < 3; ++i) {
        out[i] = SkinnedPackComponent(sign * v[i]);
    }
    out[3] = 0;
}

// One source vertex into the 32-byte skinned layout (the destination is cleared beforehand).
void ConvertVertex(const physkit::VertexBuffer& source, const SkinnedSourceElements& at, uint32_t vertex,
                   uint8_t* out) {
    // The vectors are read as three floats and the texture coordinate as two:
    // SkinnedSourceElements carries no element types, so the source format has to match. An
    // element that cannot be read leaves its bytes at zero.
    float v[3];
    if (ReadElement(source, vertex, at.position, v, sizeof(v))) {
        PutHalf(out + 0, v[0]);
        PutHalf(out + 2, v[1]);
        PutHalf(out + 4, v[2]);
        PutHalf(out + 6, 1.0f);
    }
    if (ReadElement(source, vertex, at.tangent, v, sizeof(v))) {
        PackVector(out + 8, v, 1.0f);
    }
    // The binormal points the other way in the shaders' tangent frame.
    if (ReadElement(source, vertex, at.binormal, v, sizeof(v))) {
        PackVector(out + 12, v, -1.0f);
    }
    if (ReadElement(source, vertex, at.normal, v, sizeof(v))) {
        PackVector(out + 16, v, 1.0f);
    }
    float uv[2];
    if (ReadElement(source, vertex, at.texCoord, uv, sizeof(uv))) {
        PutHalf(out + 20, uv[0]);
        // The vertical coordinate is flipped: 0.25 in the source becomes 0.75.
        PutHalf(out + 22, 1.0f - uv[1]);
    }
    ReadElement(source, vertex, at.weights, out + 24, 4);
    ReadElement(source, vertex, at.indices, out + 28, 4);
}

// The texture name of a stage: the file name after its last backslash, cut at its last full stop.
String StageTextureName(const std::string& fileName) {
    const size_t slash = fileName.find_last_of('\\');
    // "art\hero.v2.tga" becomes "hero.v2": only the last full stop cuts, and a forward slash is no
    // separator.
    std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos) {
        base.resize(dot);
    }
    return String(base.c_str());
}

const char* StageKey(uint32_t hint) {
    switch (hint) {
        case physkit::TEXTURE_HINT_DIFFUSE:
            return "Diffuse";
        case physkit::TEXTURE_HINT_SPECULAR:
            return "Specular";
        case physkit::TEXTURE_HINT_NORMAL:
            return "Normal";
        case physkit::TEXTURE_HINT_EMISSIVE:
            return "Emissive";
        default:
            return nullptr;
    }
}

void ReadMaterialTextures(const physkit::Material* material, CMeshMetaInfo& chunk) {
    if (material) {
        for (const physkit::TextureStage& stage : material->stages) {
            const char* key = StageKey(stage.usageHint);
            if (stage.hasTextureFile && key) {
                chunk.textParameters.Set(String(key), StageTextureName(stage.fileName));
            }
        }
    }
    // Set even without a material, so the key is there for each chunk, with an empty value in that
    // case.
    chunk.textParameters.Set(String("Material"), material ? String(material->name.c_str()) : String());
}

// Grows a block to `bytes`, keeping its contents; null (the old block freed) when memory runs out.
uint8_t* GrowBlock(uint8_t* block, uint64_t bytes) {
    // On refusal, too, the old block is freed, so the caller must always overwrite its pointer
    // with the result. The limit also keeps the cast to 32 bits below from cutting the size.
    if (bytes > 0x7FFFFFFFu) {
        g_memoryManager->Free(block);
        return nullptr;
    }
    void* grown = g_memoryManager->Realloc(uint32_t(bytes), block, MEMTAG_SKINNED);
    if (!grown) {
        g_memoryManager->Free(block);
    }
    return static_cast<uint8_t*>(grown);
}

}  // namespace SkinnedMeshResLocal

// Converts to a 16-bit half, rounding to nearest with ties to even. 1.0 is 0x3F800000; less the
// exponent rebias of 0x38000000 that is 0x07800000, and shifted right by 13 it gives 0x3C00. The
// top exponent serves for ordinary numbers, so 65536 gives 0x7C00 instead of being clamped.
uint16_t SkinnedFloatToHalf(float value) {
    uint32_t bits = 0;
    memcpy(&bits, &value, sizeof(bits));
    const uint32_t sign = (bits >> 16) & 0x8000u;
    uint32_t a = bits & 0x7FFFFFFFu;
    // Anything larger, infinity and NaN included, is held at 0x7FFF plus the sign. The largest
    // value let through, 0x47FFEFFF, just rounds to 0x7FFF; one step more would carry into the
    // sign bit.
    if (a > 0x47FFEFFFu) {
        return uint16_t(sign | 0x7FFFu);
    }
    if (a < 0x38800000u) {
        // Too small for a normal half: the implicit leading one is made explicit and the mantissa
        // shifted down. 2^-15 has exponent 112, so it shifts by 1 to 0x400000 and ends as 0x0200.
        // Zero gives a shift of 113, and shifting a 32-bit value by 32 or more is undefined, hence
        // the test.
        const uint32_t shift = 113u - (a >> 23);
        a = shift >= 32 ? 0u : ((a & 0x7FFFFFu) | 0x800000u) >> shift;
    } else {
        a -= 0x38000000u;
    }
    // Adding 0xFFF rounds up only above the halfway point; the extra bit, set when the kept value
    // is odd, tips exact ties to the even neighbour.
    return uint16_t(sign | ((a + 0xFFFu + ((a >> 13) & 1u)) >> 13));
}

// -1 gives 0, 0 gives 127 (127.5 cut off) and 1 gives 255. The range is tested before the cast
// because converting a float outside the target's range is undefined.
uint8_t SkinnedPackComponent(float component) {
    const float scaled = (component + 1.0f) * 127.5f;
    if (!(scaled > 0.0f)) {
        return 0;  // also NaN
    }
    return scaled >= 255.0f ? uint8_t(255) : uint8_t(scaled);
}

CAnimSkinnedMeshRes::CAnimSkinnedMeshRes(String resourceName) : CGeometryBaseRes(resourceName) {}

CAnimSkinnedMeshRes::~CAnimSkinnedMeshRes() {
    FreeMeshData();
    FreeBindPoseAndPoints();
}

bool CAnimSkinnedMeshRes::Load() {
    if (!g_fileSystem) {
        return false;
    }
    {
        Ptr<CFileReaderContainer> reader = g_fileSystem->OpenFile(SkinnedMeshResLocal::SourceFileName(name));
        if (!reader || !reader->file || !reader->file->IsOpen()) {
            return false;
        }
    }
    CHavokRes* packfile = g_havokResManager.Get(name);
    if (!packfile) {
        return false;
    }
    // Read before the Release, which may drop the last reference to the packfile.
    const bool hasContainer = packfile->GetAnimationContainer() != nullptr;
    packfile->Release();
    return hasContainer;
}

void CAnimSkinnedMeshRes::Unload() { FreeBindPoseAndPoints(); }

void CAnimSkinnedMeshRes::GetInfo(ResourceInfo& out) {
    CRenderingRes::GetInfo(out);
    out.resident = true;
    // Computed from the counts, which stay after the blocks are freed: 1000 vertices of 32 bytes,
    // 3000 indices and 50 bones give 32000 + 6000 + 3200 = 41200 bytes.
    out.sizeBytes = kVertexBytes * vertexCount + 2 * indexCount + 64 * boneCount;
}

void CAnimSkinnedMeshRes::FreeMeshData() {
    g_memoryManager->Free(vertexData);
    g_memoryManager->Free(indexData);
    vertexData = nullptr;
    indexData = nullptr;
}

void CAnimSkinnedMeshRes::FreeBindPoseAndPoints() {
    g_memoryManager->Free(bindPose);
    g_memoryManager->Free(boundingPoints);
    bindPose = nullptr;
    boneCount = 0;
    boundingPoints = nullptr;
    boundingPointCount = 0;
}

bool CAnimSkinnedMeshRes::CreateDeviceData() {
    if (!BuildFromScene()) {
        FreeMeshData();
        return false;
    }
    // Has to come before the blocks are freed and before the renderer is told of the file: the
    // request below carries only its name and the two counts, which FreeMeshData leaves alone.
    WriteVertexCache();
    FreeMeshData();
    if (g_renderer) {
        uint32_t handle = uint32_t(deviceHandle);
        g_renderer->QueueSkinnedMeshCreate(SkinnedMeshResLocal::CacheFileName(name), vertexCount, indexCount, &handle);
        deviceHandle = int32_t(handle);
    }
    return true;
}

void CAnimSkinnedMeshRes::ReleaseDeviceData() {
    // deviceHandle is not reset here, so a later CreateDeviceData passes the same handle in.
    if (g_renderer && deviceHandle != 0) {
        g_renderer->ReleaseResource(uint32_t(deviceHandle));
    }
    FreeBindPoseAndPoints();
    // After the last Release the dependencies were given back already; a reload still holds them.
    DropDependencies();
}

bool CAnimSkinnedMeshRes::BuildFromScene() {
    using namespace SkinnedMeshResLocal;
    // Held until the function ends, as the scene, skins, nodes and materials are reached through
    // it; each return after the null check has to release it.
    CHavokRes* packfile = g_havokResManager.Get(name);
    vertexCount = 0;
    indexCount = 0;
    chunks.Clear();
    FreeMeshData();
    if (!packfile) {
        return false;
    }
    physkit::Scene* scene = packfile->FindScene();
    physkit::AnimationContainer* container = packfile->animationContainer;
    if (!packfile->rootContainer || !scene || !container || packfile->GetSkinCount() == 0) {
        packfile->Release();
        return false;
    }

    // Frees what an earlier build left, as both pointers are assigned anew below. It also zeroes
    // the counts, so a failed allocation leaves a count of 0 beside a null pointer.
    FreeBindPoseAndPoints();
    const physkit::MeshBinding* firstSkin = packfile->GetSkin(0);
    const uint32_t bones = uint32_t(firstSkin->boneFromSkinMesh.size());
    // At 64 bytes a matrix, the limit of 0x100000 bones comes to 64 MiB, well inside the 32-bit
    // size.
    if (bones > 0 && bones <= 0x100000u) {
        bindPose = static_cast<float*>(g_memoryManager->Alloc(bones * 64, MEMTAG_SKINNED));
        if (bindPose) {
            boneCount = bones;
            for (uint32_t b = 0; b < bones; ++b) {
                const physkit::Matrix4 matrix = physkit::TransformToMatrix(firstSkin->boneFromSkinMesh[b]);
                memcpy(bindPose + 16 * b, matrix.m, sizeof(matrix.m));
            }
        }
    }

    bool ok = true;
    // The vertex that stored indices count from: a 16-bit index plus its chunk's base gives the
    // place in vertexData. It moves only when an index would no longer fit.
    uint32_t baseVertex = 0;
    for (int s = 0; ok && s < packfile->GetSkinCount(); ++s) {
        const physkit::MeshBinding* skin = packfile->GetSkin(s);
        if (!skin || !skin->mesh) {
            continue;
        }
        const physkit::SceneNode* node = FindSkinBindingNode(scene->rootNode, skin->mesh);
        if (!node) {
            // The chunks take their names from that node.
            g_console.Print(nullptr, CConsole::kFailureColour,
                            "Skinned mesh %s: skin %d has no scene node binding its mesh; its sections are skipped\n",
                            name.c_str(), s);
            continue;
        }
        for (const physkit::MeshSection& section : skin->mesh->sections) {
            const physkit::VertexBuffer& source = section.vertices;
            const uint64_t vertexBytes = (uint64_t(vertexCount) + source.vertexCount) * kVertexBytes;
            vertexData = GrowBlock(vertexData, vertexBytes);
            // A null block is a failure only if bytes were asked for; a section without vertices
            // at the very start asks for none.
            if (!vertexData && vertexBytes > 0) {
                ok = false;
                break;
            }
            uint8_t* firstOut = vertexData + size_t(vertexCount) * kVertexBytes;
            // ConvertVertex writes only the elements the source has, and newly grown memory need
            // not be zero.
            memset(firstOut, 0, size_t(source.vertexCount) * kVertexBytes);
            const SkinnedSourceElements at = LocateElements(source.format);
            for (uint32_t v = 0; v < source.vertexCount; ++v) {
                ConvertVertex(source, at, v, firstOut + size_t(v) * kVertexBytes);
            }

            uint64_t sectionIndices = 0;
            uint32_t listBuffers = 0;
            for (const physkit::IndexBuffer& buffer : section.indexBuffers) {
                if (buffer.triangleList) {
                    sectionIndices += buffer.indices.size();
                    ++listBuffers;
                }
            }
            const uint64_t indexBytes = (uint64_t(indexCount) + sectionIndices) * 2;
            // Skipped for zero bytes, because a null from GrowBlock counts as running out of
            // memory here.
            if (indexBytes > 0) {
                indexData = GrowBlock(indexData, indexBytes);
                if (!indexData) {
                    ok = false;
                    break;
                }
            }
            chunks.Reserve(chunks.Count() + listBuffers);

            for (const physkit::IndexBuffer& buffer : section.indexBuffers) {
                // Other index types cannot be drawn as triangle lists: nothing is copied for them.
                if (!buffer.triangleList) {
                    continue;
                }
                // Offsets are kept whole: a 16-bit offset would wrap once the data behind the base grows past
                // 65536 vertices and draw the wrong ones.
                uint32_t offset = buffer.vertexBaseOffset - baseVertex + vertexCount;
                uint32_t highest = 0;
                for (uint16_t index : buffer.indices) {
                    highest = index > highest ? index : highest;
                }
                const uint32_t vertexRange = highest + offset;
                // When the highest index no longer fits 16 bits, the base moves to this buffer's
                // first vertex and its indices stay as they are. With base 0, vertexCount 60000,
                // buffer offset 0 and highest 9999 the sum is 69999, so the base becomes 60000; a
                // section starting at 70000 then gets the offset 10000. The sum is 64-bit because
                // a buffer lying before the base wraps the offset to a huge value, which must land
                // here too.
                if (uint64_t(highest) + offset > 0xFFFFu) {
                    baseVertex = vertexCount + buffer.vertexBaseOffset;
                    offset = 0;
                }
                const uint32_t triangles = buffer.GetTriangleCount();
                uint8_t* indexOut = indexData + size_t(indexCount) * 2;
                // The block was sized from indices.size(), so three times the triangle count must
                // not exceed it. The cast cuts nothing off, as highest + offset is at most 0xFFFF
                // by now.
                for (uint32_t i = 0; i < 3 * triangles; ++i) {
                    const uint16_t index = uint16_t(buffer.indices[i] + offset);
                    indexOut[2 * i] = uint8_t(index & 0xFF);
                    indexOut[2 * i + 1] = uint8_t(index >> 8);
                }
                CMeshMetaInfo chunk;
                chunk.name = String(node->name.c_str());
                for (uint8_t& flags : chunk.passFlags) {
                    flags = CHUNK_FLAG_SKINNED;
                }
                chunk.baseIndex = baseVertex;
                chunk.startIndex = indexCount;
                chunk.primitiveCount = triangles;
                chunk.vertexRange = vertexRange;
                ReadMaterialTextures(section.material, chunk);
                chunks.Add(chunk);
                indexCount += 3 * triangles;
            }
            // Only after the section's buffers, whose offsets need vertexCount as the section's
            // first vertex.
            vertexCount += source.vertexCount;
        }
    }
    // A failure part-way leaves neither blocks nor chunks, so counts and data agree.
    if (!ok) {
        vertexCount = 0;
        indexCount = 0;
        chunks.Clear();
        FreeMeshData();
        packfile->Release();
        return false;
    }

    BindMaterials();

    // Locator nodes boundingbox1, boundingbox2, ... up to the first one missing.
    TDynArray<Vec3, TaggedAllocator<MEMTAG_SKINNED>> points;
    for (uint32_t n = 1;; ++n) {
        const physkit::SceneNode* locator = scene->FindNode(String::Format("boundingbox%u", n).c_str());
        if (!locator) {
            break;
        }
        // The key frame's translation (its last column).
        const physkit::Matrix4 frame = locator->keyFrames.empty() ? physkit::Matrix4{} : locator->keyFrames[0];
        // A locator without key frames still adds a point, taken from a default matrix, and so
        // does not end the list.
        points.Add(Vec3{frame.m[12], frame.m[13], frame.m[14]});
    }
    if (!points.IsEmpty()) {
        boundingPoints = static_cast<Vec3*>(g_memoryManager->Alloc(points.Count() * sizeof(Vec3), MEMTAG_SKINNED));
        if (boundingPoints) {
            memcpy(static_cast<void*>(boundingPoints), &points[0], points.Count() * sizeof(Vec3));
            boundingPointCount = points.Count();
        }
    }

    packfile->Release();
    return true;
}

void CAnimSkinnedMeshRes::WriteVertexCache() {
    using namespace SkinnedMeshResLocal;
    if (!g_fileSystem) {
        return;
    }
    uint32_t sourceTime = 0;
    {
        Ptr<CFileReaderContainer> source = g_fileSystem->OpenFile(SourceFileName(name));
        if (source && source->file && source->file->IsOpen()) {
            sourceTime = source->file->GetLastWriteTime().dosDateTime;
        }
    }
    const String cacheName = CacheFileName(name);
    {
        Ptr<CFileReaderContainer> cache = g_fileSystem->OpenFile(cacheName);
        if (cache && cache->file && cache->file->IsOpen()) {
            if (cache->file->IsPacked()) {
                return;
            }
            const int size = cache->file->GetSize();
            uint32_t version = 0, stamp = 0, stampHigh = 0;
            // The trailer is the last 12 bytes: version, source time, zero. The size test comes
            // first so that the seek cannot go negative, and the reads follow the stored order.
            // Nothing else is compared, so a changed vertex layout needs a new kCacheVersion for
            // old files to be rewritten.
            if (size >= 12 && cache->file->Seek(size - 12) && cache->ReadU32(version) == 4 &&
                cache->ReadU32(stamp) == 4 && cache->ReadU32(stampHigh) == 4 && version == kCacheVersion &&
                stamp == sourceTime && stampHigh == 0) {
                return;
            }
        }
    }
    Ptr<CFileWriterContainer> writer = g_fileSystem->OpenFileForWriting(cacheName);
    if (!writer || !writer->file || !writer->file->IsOpen()) {
        return;
    }
    const uint32_t trailer[3] = {kCacheVersion, sourceTime, 0};
    uint8_t trailerBytes[12];
    for (int i = 0; i < 3; ++i) {
        for (int b = 0; b < 4; ++b) {
            trailerBytes[4 * i + b] = uint8_t(trailer[i] >> (8 * b));
        }
    }
    // The file has no header, so its reader must know the counts: 4 vertices and 6 indices give
    // 128 + 12 + 12 = 152 bytes, with the trailer at 140.
    if (vertexCount > 0) {
        writer->file->Write(vertexData, int(vertexCount * kVertexBytes));
    }
    if (indexCount > 0) {
        writer->file->Write(indexData, int(indexCount * 2));
    }
    writer->file->Write(trailerBytes, sizeof(trailerBytes));
}
