// CPhysicsShapeRes: welding the CPU geometry into mesh shapes, the ".mopp" cache and the ".hit" side file.
#include "physics/PhysicsShapeRes.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "console/Console.h"
#include "core/FileContainer.h"
#include "core/FileSystem.h"
#include "physics/PhysicsLayers.h"
#include "physics/PhysicsWorld.h"
#include "platform/physkit/PhysKitPackfile.h"
#include "platform/physkit/PhysKitShape.h"
#include "render/ResourceManagers.h"

// Builds collision shapes for a resource from its CPU geometry, or restores them from a cache, and
// keeps them while the resource is referenced. Load only reads a stamp; the first AddRef runs
// LoadShapes, which tries ReadCache and otherwise welds triangles in BuildFromGeometry and writes
// a new cache. Both ways fill the same flat tables, and BuildMeshShape turns each shape's share of
// them into a kit mesh. Hit data, name index and material values follow, and BuildListShape joins
// the meshes under one tree on request.
IPhysicsShapeGeometrySource* g_pPhysicsShapeGeometrySource = nullptr;

CResourceManager<CPhysicsShapeRes> g_physicsShapeResManager("");

namespace PhysicsShapeResLocal {
// The shell's teardown of every resource manager destroys the shape resources too, after the Havok ones.
struct CTeardownInstaller {
    CTeardownInstaller() {
        g_pfnDestroyPhysicsShapeResources = [] { g_physicsShapeResManager.DestroyAll(); };
    }
};
CTeardownInstaller g_teardownInstaller;
}  // namespace PhysicsShapeResLocal

namespace PhysicsShapeResLocal {

// Each kit object of the cache is a packfile of its own holding that one object (PhysKitPackfile.h): the
// collision tree code, then the mesh-shape record. A cache written by another kit fails at the magic.
constexpr uint32_t kBlobMagic = 0x504B5149u;                      // "IQKP"
constexpr uint32_t kBlobVersionWord = physkit::kPackfileVersion;  // u16 version, u16 0
constexpr uint32_t kBlobClassCode = physkit::OBJECT_MOPP_CODE;
constexpr uint32_t kBlobClassMesh = physkit::OBJECT_MESH_SHAPE_RECORD;
constexpr uint32_t kMaxBlobBytes = 1u << 24;
constexpr uint32_t kGroupLayers[7] = {24, 3, 21, 22, 20, 28, 29};

uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The three tests of a degenerate triangle, corners in index order.
bool IsDegenerate(const Vec3& a, const Vec3& b, const Vec3& c) {
    // Compared with a squared cross product, the square of twice the area: legs of 0.01 at a right
    // angle give 0.0001 squared = 1e-8 and are dropped, legs of 0.1 give 1e-4 and pass.
    constexpr float kTolerance = 1e-7f;
    const Vec3 n1 = Cross(Sub(a, b), Sub(a, c));
    if (Dot(n1, n1) < kTolerance) return true;
    const Vec3 n2 = Cross(Sub(b, a), Sub(b, c));
    if (Dot(n2, n2) < kTolerance) return true;
    const Vec3 ab = Sub(a, b);
    const Vec3 cb = Sub(c, b);
    const float d = Dot(ab, cb);
    return Dot(ab, ab) * Dot(cb, cb) - d * d == 0.0f;
}

bool WriteAll(IFile* file, const void* data, size_t size) {
    if (size == 0) return true;
    return file->Write(data, int(size)) == int(size);
}
bool WriteU32(IFile* file, uint32_t value) { return WriteAll(file, &value, 4); }
bool ReadU32(IFile* file, uint32_t& value) { return file->Read(&value, 4) == 4; }

uint32_t BytesLeft(IFile* file) {
    const int left = file->GetSize() - file->Tell();
    return left > 0 ? uint32_t(left) : 0u;
}

// Writes six words and then the payload: magic, version, total size, an object count of 1, the
// class and the payload length in bytes. Three payload words give a length of 12 and a total of
// the header size + 20.
bool WriteBlob(IFile* file, uint32_t classId, const std::vector<uint32_t>& payload) {
    const uint32_t length = uint32_t(payload.size() * 4);
    return WriteU32(file, kBlobMagic) && WriteU32(file, kBlobVersionWord) &&
           WriteU32(file, physkit::kPackfileHeaderBytes + 8 + length) && WriteU32(file, 1) && WriteU32(file, classId) &&
           WriteU32(file, length) && WriteAll(file, payload.data(), payload.size() * 4);
}

bool ReadBlob(IFile* file, uint32_t classId, std::vector<uint32_t>& payload) {
    uint32_t magic = 0, version = 0, total = 0, count = 0, readClass = 0, length = 0;
    // The order of the tests matters: the length is held against the limit, the total and the
    // bytes left before payload is sized from it. A length that is not a multiple of 4 is refused,
    // as it cannot be whole words.
    if (!ReadU32(file, magic) || magic != kBlobMagic || !ReadU32(file, version) || version != kBlobVersionWord ||
        !ReadU32(file, total) || !ReadU32(file, count) || count != 1 || !ReadU32(file, readClass) ||
        readClass != classId || !ReadU32(file, length) || length % 4 != 0 || length > kMaxBlobBytes ||
        total != physkit::kPackfileHeaderBytes + 8 + length || length > BytesLeft(file)) {
        return false;
    }
    payload.resize(length / 4);
    const int bytes = int(payload.size() * 4);
    return bytes == 0 || file->Read(payload.data(), bytes) == bytes;
}

// Appends to a table; a full one grows to 2n + 2, as the engine's own arrays do.
template <typename Table, typename Value>
void AppendGrowing(Table& table, Value&& value) {
    if (table.size() == table.capacity()) {
        // From empty, the requested capacities run 2, 6, 14, 30. reserve may move the elements, so
        // value must not refer to one inside the same table.
        table.reserve(2 * table.capacity() + 2);
    }
    table.push_back(std::forward<Value>(value));
}

// Empties a table and gives its block back (clear alone keeps the block).
template <typename Table>
void FreeTable(Table& table) {
    Table().swap(table);
}

// A count of elements of `size` bytes that the rest of the file can hold.
bool ReadCount(IFile* file, uint32_t elementSize, uint32_t& count) {
    // The product is taken in 64 bits: 0x40000000 elements of 12 bytes would wrap to 0 in 32 bits
    // and pass the size test.
    return ReadU32(file, count) && uint64_t(count) * elementSize <= BytesLeft(file);
}

}  // namespace PhysicsShapeResLocal

// Mixes three words with wrapping unsigned subtractions, shifts and xors, to spread nearby
// coordinates over the 256 buckets that the low byte selects in BuildFromGeometry.
uint32_t PhysicsShapeWeldHash(uint32_t a, uint32_t b, uint32_t c) {
    a -= b;
    a -= c;
    a ^= (c >> 13);
    b -= c;
    b -= a;
    b ^= (a << 8);
    c -= a;
    c -= b;
    c ^= (b >> 13);
    a -= b;
    a -= c;
    a ^= (c >> 12);
    b -= c;
    b -= a;
    b ^= (a << 16);
    c -= a;
    c -= b;
    c ^= (b >> 5);
    a -= b;
    a -= c;
    a ^= (c >> 3);
    b -= c;
    b -= a;
    b ^= (a << 10);
    c -= a;
    c -= b;
    c ^= (b >> 15);
    return c;
}

// Groups 0 to 6 index the table and a larger one is taken as group 1: group 0 gives layer 24,
// group 5 gives 28, and group 9 gives 3.
int32_t PhysicsShapeGroupLayer(uint32_t collisionGroup) {
    return int32_t(PhysicsShapeResLocal::kGroupLayers[collisionGroup <= 6 ? collisionGroup : 1]);
}

CPhysicsShapeRes::~CPhysicsShapeRes() { FreeShapes(); }

// Takes the last four bytes of the ".qlm" file as the stamp a cache has to match; no shapes are
// built here. A file that cannot be opened fails the load.
bool CPhysicsShapeRes::Load() {
    if (!g_fileSystem) return false;
    Ptr<CFileReaderContainer> file = g_fileSystem->OpenFile(String::Format("%s.qlm", name.c_str()));
    if (!file || !file->file->IsOpen()) return false;
    IFile* f = file->file;
    f->SeekToEnd();
    const int end = f->Tell();
    f->Seek(end - 4);
    uint32_t stamp = 0;
    f->Read(&stamp, 4);
    sourceStamp = stamp;
    return true;
}

// Loads on the step from 0 to 1, before the count rises, so Load must have set sourceStamp by then
// for ReadCache to compare against. Release mirrors this: it lowers the count first and frees at
// 0.
void CPhysicsShapeRes::AddRef(bool withDependencies) {
    if (refCount.load() == 0) {
        LoadShapes();
    }
    CEngineRes::AddRef(withDependencies);
}

void CPhysicsShapeRes::Release() {
    CEngineRes::Release();
    if (refCount.load() == 0) {
        FreeShapes();
    }
}

void CPhysicsShapeRes::GetInfo(ResourceInfo& out) {
    CEngineRes::GetInfo(out);
    out.resident = true;
    out.sizeBytes =
        uint32_t(sizeof(CMeshShape) * shapes.size() + 12 * vertices.size() + 20 * subparts.size() + 2 * indices.size());
}

// Hands out the pointer without adding a reference, so it is good only while this resource keeps
// its shapes.
physkit::Shape* CPhysicsShapeRes::GetMeshShapeTree(uint32_t i) const {
    return i < shapes.size() ? shapes[i].tree : nullptr;
}

int32_t CPhysicsShapeRes::FindShape(const char* partName) const {
    // Needs nameIndex sorted by strcmp, as LoadShapes leaves it. lower_bound stops at the first
    // entry not below the key, so of shapes sharing a name the one with the lowest index is found.
    auto it = std::lower_bound(
        nameIndex.begin(), nameIndex.end(), partName,
        [](const CNameIndexEntry& e, const char* key) { return std::strcmp(e.name.c_str(), key) < 0; });
    return (it != nameIndex.end() && std::strcmp(it->name.c_str(), partName) == 0) ? int32_t(it->shapeIndex) : -1;
}

void CPhysicsShapeRes::LoadShapes() {
    using namespace PhysicsShapeResLocal;
    const String moppName = String::Format("%s.mopp", name.c_str());
    const String hitName = String::Format("%s.hit", name.c_str());
    bool corrupt = false;
    if (!ReadCache(moppName, sourceStamp, corrupt)) {
        if (corrupt) {
            g_console.Print("physics", 0xFFFFFFFFu, "Rebuilding the damaged collision cache %s\n", moppName.c_str());
        }
        // A refused cache may have filled some tables already; they must be empty before the build
        // appends to them.
        FreeShapes();
        const String cpuName = String::Format("%s(CPU)", name.c_str());
        SPhysicsGeometryView view;
        if (g_pPhysicsShapeGeometrySource && g_pPhysicsShapeGeometrySource->AcquireGeometry(cpuName, view)) {
            BuildFromGeometry(view);
            g_pPhysicsShapeGeometrySource->ReleaseGeometry(cpuName);
            // A cache that cannot be written leaves this load with the shapes built; the steps below still
            // run, so the layers and the name index are right.
            WriteCache(moppName, sourceStamp);
        }
    }
    ReadHitFile(hitName);
    for (uint32_t i = 0; i < shapes.size(); ++i) {
        CNameIndexEntry entry{shapes[i].name, i};
        // upper_bound puts an equal name behind those already there, which keeps shapes of one
        // name in index order for FindShape.
        auto it = std::upper_bound(nameIndex.begin(), nameIndex.end(), entry,
                                   [](const CNameIndexEntry& a, const CNameIndexEntry& b) {
                                       return std::strcmp(a.name.c_str(), b.name.c_str()) < 0;
                                   });
        if (nameIndex.size() == nameIndex.capacity()) {
            const size_t at = size_t(it - nameIndex.begin());
            nameIndex.reserve(2 * nameIndex.capacity() + 2);
            // reserve invalidates the iterator, so the place is kept as an offset and turned back
            // into one here.
            it = nameIndex.begin() + ptrdiff_t(at);
        }
        nameIndex.insert(it, entry);
    }
    // Comes last, since it overwrites the collision groups a cache brought in and sets the surface
    // velocities, which the cache does not hold.
    CopyMaterialValues();
}

// The file is optional: without it hitData gets no entry. It holds a four-byte value, a byte count
// and that many bytes; an entry whose count is refused is still added, without bytes.
void CPhysicsShapeRes::ReadHitFile(const String& fileName) {
    if (!g_fileSystem) return;
    Ptr<CFileReaderContainer> file = g_fileSystem->OpenFile(fileName);
    if (!file || !file->file->IsOpen()) return;
    IFile* f = file->file;
    CHitData entry;
    f->Read(&entry.value, 4);
    if (!f->IsOpen()) return;
    uint32_t count = 0;
    // A count beyond the file is refused: the bytes stay empty.
    if (f->Read(&count, 4) == 4 && count <= PhysicsShapeResLocal::BytesLeft(f)) {
        entry.bytes.resize(count);
        if (count > 0) f->Read(entry.bytes.data(), int(count));
    }
    PhysicsShapeResLocal::AppendGrowing(hitData, std::move(entry));
}

void CPhysicsShapeRes::CopyMaterialValues() {
    if (!g_pPhysicsShapeGeometrySource) return;
    SPhysicsGeometryView view;
    if (!g_pPhysicsShapeGeometrySource->AcquireGeometry(name, view)) return;
    // Part i is matched with shape i, which fails once a part was dropped for lack of triangles;
    // when the numbers differ, nothing is copied. A part's first chunk speaks for the whole shape.
    if (view.partCount == shapes.size() && view.partCount != 0) {
        for (uint32_t i = 0; i < view.partCount; ++i) {
            const uint32_t chunk = view.parts[i].chunkStart;
            if (chunk < view.chunkCount) {
                shapes[i].collisionGroup = view.chunks[chunk].collisionGroup;
                shapes[i].surfaceVelocity = view.chunks[chunk].surfaceVelocity;
            }
        }
    }
    g_pPhysicsShapeGeometrySource->ReleaseGeometry(name);
}

// Walks parts, their chunks and their triangles, appending to the flat tables. A chunk becomes a
// subpart with its own vertex run and index run, and its indices count from the start of that
// vertex run. Vertices are shared only within one chunk.
void CPhysicsShapeRes::BuildFromGeometry(const SPhysicsGeometryView& g) {
    using namespace PhysicsShapeResLocal;
    indices.reserve(g.indexCount);
    subparts.reserve(g.chunkCount);
    shapes.reserve(g.partCount);
    // One set of buckets serves all chunks and is cleared for each, because the entries are
    // chunk-local numbers. localHashes runs parallel to the chunk's vertices.
    TPhysicsShapeScratch<uint16_t> buckets[256];
    TPhysicsShapeScratch<uint32_t> localHashes;
    auto position = [&](uint32_t vertex, Vec3& out) {
        if (vertex >= g.vertexCount) return false;
        // A vertex takes 32 bytes and its position is the first 12, so vertex 3 is read from byte
        // 96. A number past the end fails instead, and the triangle using it is skipped.
        std::memcpy(&out, g.vertexData + size_t(vertex) * 32, 12);
        return true;
    };
    for (uint32_t p = 0; p < g.partCount; ++p) {
        const SPhysicsGeometryPart& part = g.parts[p];
        CMeshShape record;
        record.name = part.name;
        record.firstSubpart = uint32_t(subparts.size());
        record.childNum = part.childNum;
        for (uint32_t c = part.chunkStart; c < part.chunkStart + part.chunkCount && c < g.chunkCount; ++c) {
            const SPhysicsGeometryChunk& chunk = g.chunks[c];
            const uint32_t firstVertex = uint32_t(vertices.size());
            const uint32_t firstIndex = uint32_t(indices.size());
            for (auto& bucket : buckets) bucket.clear();
            localHashes.clear();
            uint32_t kept = 0;
            for (uint32_t t = 0; t < chunk.primCount; ++t) {
                const uint64_t at = uint64_t(chunk.startIndex) + 3ull * t;
                if (at + 3 > g.indexCount) break;
                Vec3 corner[3];
                bool inside = true;
                for (int k = 0; k < 3; ++k) {
                    inside = inside && position(chunk.baseIndex + g.indexData[at + k], corner[k]);
                }
                if (!inside || IsDegenerate(corner[0], corner[1], corner[2])) continue;
                // A chunk's vertices are numbered in 16 bits; a chunk that would pass that stops here.
                if (vertices.size() - firstVertex + 3 > 0x10000) break;
                ++kept;
                for (const Vec3& v : corner) {
                    const uint32_t hash = PhysicsShapeWeldHash(FloatBits(v.x), FloatBits(v.y), FloatBits(v.z));
                    TPhysicsShapeScratch<uint16_t>& bucket = buckets[hash & 0xFF];
                    int32_t local = -1;
                    for (uint16_t candidate : bucket) {
                        const Vec3& w = vertices[firstVertex + candidate];
                        // Exact equality without a tolerance: corners a hair apart stay separate
                        // vertices.
                        if (localHashes[candidate] == hash && w.x == v.x && w.y == v.y && w.z == v.z) {
                            local = candidate;
                            break;
                        }
                    }
                    if (local < 0) {
                        // The limit above leaves room for three new vertices: 65533 present still
                        // admits a triangle, whose last new vertex gets number 65535, while 65534
                        // ends the chunk.
                        local = int32_t(vertices.size() - firstVertex);
                        AppendGrowing(vertices, v);
                        AppendGrowing(localHashes, hash);
                        AppendGrowing(bucket, uint16_t(local));
                    }
                    AppendGrowing(indices, uint16_t(local));
                }
            }
            if (kept > 0) {
                AppendGrowing(subparts,
                              CSubpart{firstVertex, uint32_t(vertices.size()) - firstVertex, firstIndex, kept, c});
                ++record.subpartCount;
            }
        }
        // A part left without subparts is dropped, so shape numbers may lag behind part numbers.
        if (record.subpartCount > 0) {
            AppendGrowing(shapes, record);
        }
    }
    for (CMeshShape& record : shapes) {
        BuildMeshShape(record);
    }
}

// Copies the shape's subparts out of the flat tables, widening vertices to four components and
// indices to 32 bits, and makes one kit mesh of them. When the kit returns none, ReadCache refuses
// the cache, and after a fresh build BuildListShape finds no tree and gives null.
bool CPhysicsShapeRes::BuildMeshShape(CMeshShape& record) {
    // All three are sized up front: parts holds raw pointers into points and triangles, which must
    // not move and which end with this call.
    std::vector<physkit::MeshSubPart> parts(record.subpartCount);
    std::vector<std::vector<physkit::Vector4>> points(record.subpartCount);
    std::vector<std::vector<int32_t>> triangles(record.subpartCount);
    for (uint32_t s = 0; s < record.subpartCount; ++s) {
        const CSubpart& sub = subparts[record.firstSubpart + s];
        points[s].reserve(sub.vertexCount);
        for (uint32_t v = 0; v < sub.vertexCount; ++v) {
            const Vec3& p = vertices[sub.firstVertex + v];
            points[s].push_back(physkit::Vector4{p.x, p.y, p.z, 0.0f});
        }
        triangles[s].assign(indices.begin() + sub.firstIndex, indices.begin() + sub.firstIndex + 3 * sub.triangleCount);
        parts[s].vertices = points[s].data();
        parts[s].vertexCount = int(sub.vertexCount);
        parts[s].indices = triangles[s].data();
        parts[s].triangleCount = int(sub.triangleCount);
        parts[s].materialId = int32_t(sub.chunkIndex);
    }
    record.meshShape = physkit::CreateMeshShape(parts.data(), int(parts.size()));
    if (!record.meshShape) return false;
    record.meshShape->SetUserData(record.firstSubpart);
    record.tree = record.meshShape;
    // tree and meshShape are one object under two names, so it carries two references, and
    // FreeShapes drops one for each.
    record.tree->AddReference();
    return true;
}

// Writes version and stamp, then subparts, vertices, indices and shapes, each behind its count.
// The first three go out as raw memory, 20, 12 and 2 bytes an element, so a change to these
// layouts needs a new kCacheVersion. A table cut short fails the size checks in ReadCache.
bool CPhysicsShapeRes::WriteCache(const String& fileName, uint32_t stamp) const {
    using namespace PhysicsShapeResLocal;
    if (!g_fileSystem) return false;
    Ptr<CFileWriterContainer> file = g_fileSystem->OpenFileForWriting(fileName);
    if (!file || !file->file || !file->file->IsOpen()) return false;
    IFile* f = file->file;
    bool ok = WriteU32(f, kCacheVersion) && WriteU32(f, stamp);
    ok = ok && WriteU32(f, uint32_t(subparts.size())) && WriteAll(f, subparts.data(), subparts.size() * 20);
    ok = ok && WriteU32(f, uint32_t(vertices.size())) && WriteAll(f, vertices.data(), vertices.size() * 12);
    ok = ok && WriteU32(f, uint32_t(indices.size())) && WriteAll(f, indices.data(), indices.size() * 2);
    ok = ok && WriteU32(f, uint32_t(shapes.size()));
    for (const CMeshShape& record : shapes) {
        if (!ok) break;
        const uint32_t length = uint32_t(record.name.Length());
        ok = WriteU32(f, length) && WriteAll(f, record.name.c_str(), length) && WriteU32(f, record.firstSubpart) &&
             WriteU32(f, record.subpartCount) && WriteU32(f, record.childNum) && WriteU32(f, record.collisionGroup);
        // The code blob: the triangle count the tree covers; the mesh blob: each subpart's triangle table.
        uint32_t triangleCount = 0;
        std::vector<uint32_t> mesh;
        for (uint32_t s = 0; s < record.subpartCount; ++s) {
            const CSubpart& sub = subparts[record.firstSubpart + s];
            triangleCount += sub.triangleCount;
            mesh.insert(mesh.end(),
                        {sub.firstVertex, sub.vertexCount, sub.firstIndex, sub.triangleCount, sub.chunkIndex});
        }
        ok = ok && WriteBlob(f, kBlobClassCode, {record.firstSubpart, record.subpartCount, triangleCount}) &&
             WriteBlob(f, kBlobClassMesh, mesh);
    }
    return ok;
}

// A missing file, another version or another stamp is an ordinary miss and leaves corrupt false.
// After that corrupt stays true until everything has been checked, so an early return reports
// damage. On false the caller has to clear the tables, since they may be partly filled.
bool CPhysicsShapeRes::ReadCache(const String& fileName, uint32_t stamp, bool& corrupt) {
    using namespace PhysicsShapeResLocal;
    corrupt = false;
    if (!g_fileSystem) return false;
    Ptr<CFileReaderContainer> file = g_fileSystem->OpenFile(fileName);
    if (!file || !file->file->IsOpen()) return false;
    IFile* f = file->file;
    uint32_t version = 0, readStamp = 0;
    if (!ReadU32(f, version) || version != kCacheVersion || !ReadU32(f, readStamp) || readStamp != stamp) {
        return false;
    }
    corrupt = true;
    uint32_t count = 0;
    if (!ReadCount(f, 20, count)) return false;
    subparts.resize(count);
    if (count && f->Read(subparts.data(), int(count * 20)) != int(count * 20)) return false;
    if (!ReadCount(f, 12, count)) return false;
    vertices.resize(count);
    if (count && f->Read(vertices.data(), int(count * 12)) != int(count * 12)) return false;
    if (!ReadCount(f, 2, count)) return false;
    indices.resize(count);
    if (count && f->Read(indices.data(), int(count * 2)) != int(count * 2)) return false;
    for (const CSubpart& sub : subparts) {
        // BuildMeshShape reads these ranges without checks, so each run must lie inside its table;
        // the 64-bit sums keep large values from wrapping.
        if (uint64_t(sub.firstVertex) + sub.vertexCount > vertices.size() || sub.vertexCount == 0 ||
            sub.vertexCount > 0x10000 || uint64_t(sub.firstIndex) + 3ull * sub.triangleCount > indices.size()) {
            return false;
        }
        // The check above bounds 3 * triangleCount by the index table, so this product cannot
        // wrap. Indices are local: with vertexCount 4 only 0 to 3 pass.
        for (uint32_t i = 0; i < 3 * sub.triangleCount; ++i) {
            if (indices[sub.firstIndex + i] >= sub.vertexCount) return false;
        }
    }
    // Each shape record takes at least 24 bytes besides its name and blobs.
    if (!ReadCount(f, 24, count)) return false;
    shapes.resize(count);
    for (CMeshShape& record : shapes) {
        uint32_t length = 0;
        if (!ReadU32(f, length) || length > kMaxNameLength || length > BytesLeft(f)) return false;
        char text[kMaxNameLength + 1];
        if (length && f->Read(text, int(length)) != int(length)) return false;
        text[length] = '\0';
        if (!ReadU32(f, record.firstSubpart) || !ReadU32(f, record.subpartCount) || !ReadU32(f, record.childNum) ||
            !ReadU32(f, record.collisionGroup)) {
            return false;
        }
        if (record.subpartCount == 0 || uint64_t(record.firstSubpart) + record.subpartCount > subparts.size()) {
            return false;
        }
        std::vector<uint32_t> code, mesh;
        if (!ReadBlob(f, kBlobClassCode, code) || !ReadBlob(f, kBlobClassMesh, mesh)) return false;
        uint32_t triangleCount = 0;
        for (uint32_t s = 0; s < record.subpartCount; ++s) {
            triangleCount += subparts[record.firstSubpart + s].triangleCount;
        }
        // The blobs must repeat what the tables say. For firstSubpart 4 and two subparts of 10 and
        // 6 triangles, code is {4, 2, 16} and mesh is 10 words equal to the 40 bytes of records 4
        // and 5.
        if (code.size() != 3 || code[0] != record.firstSubpart || code[1] != record.subpartCount ||
            code[2] != triangleCount || mesh.size() != 5u * record.subpartCount ||
            std::memcmp(mesh.data(), &subparts[record.firstSubpart], mesh.size() * 4) != 0) {
            return false;
        }
        record.name = String(text);
        if (!BuildMeshShape(record)) return false;
    }
    corrupt = false;
    return true;
}

void CPhysicsShapeRes::FreeShapes() {
    using PhysicsShapeResLocal::FreeTable;
    // The pointers are tested because a load that failed part-way can leave records without
    // shapes. The references must go before the table that holds the pointers.
    for (CMeshShape& record : shapes) {
        if (record.tree) record.tree->RemoveReference();
        if (record.meshShape) record.meshShape->RemoveReference();
    }
    FreeTable(shapes);
    FreeTable(subparts);
    FreeTable(vertices);
    FreeTable(indices);
    FreeTable(hitData);
    FreeTable(nameIndex);
}

// Null when there are no shapes or one of them lacks its tree, so no partial list is made. Child i
// is shape i, the number FindShape gives. A mask of 0 takes each layer from the shape's collision
// group, so those values must already be loaded.
physkit::Shape* CPhysicsShapeRes::BuildListShape(uint32_t layerMask) const {
    if (shapes.empty()) return nullptr;
    std::vector<physkit::Shape*> children;
    children.reserve(shapes.size());
    for (const CMeshShape& record : shapes) {
        if (!record.tree) return nullptr;
        children.push_back(record.tree);
    }
    physkit::Shape* list = physkit::CreateListShape(children.data(), int(children.size()));
    if (!list) return nullptr;
    CPhysicsCollisionFilter* filter = g_pPhysicsWorld ? g_pPhysicsWorld->collisionFilter : nullptr;
    for (uint32_t i = 0; i < shapes.size(); ++i) {
        const int32_t layer =
            layerMask ? GetLayerFromMask(layerMask) : PhysicsShapeGroupLayer(shapes[i].collisionGroup);
        const uint32_t group = filter ? uint32_t(filter->GetNewSystemGroup()) : 0u;
        // Group in the high 16 bits, layer in the low ones: group 3 on layer 4 gives 0x00030004.
        list->SetChildFilterInfo(int(i), (group << 16) | uint32_t(layer));
    }
    physkit::Shape* tree = physkit::CreateTreeShape(list);
    // Drops the reference from CreateListShape, so from here on the tree's hold on the list keeps
    // it alive.
    list->RemoveReference();
    return tree;
}
