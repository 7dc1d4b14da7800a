// The Animatix surface entity: reading its mesh, the scene's play, picking, facing, bounds and drawing.
#include "world/entities/EntityAnimatix.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "console/CVarTable.h"
#include "core/ConvexPolygon.h"
#include "core/TransformHierarchy.h"
#include "render/GeometryRes.h"
#include "render/scene/DebugShapes.h"
#include "render/scene/SceneMath.h"
#include "world/World.h"
#include "world/entities/EntityCamera.h"

namespace EntityAnimatixLocal {

constexpr uint32_t kDebugList = 13;
constexpr uint32_t kBoxColour = 0xFFFF0000u;
// Where the first texture coordinates sit in a 32-byte mesh vertex: two half floats, u then v.
constexpr uint32_t kTexCoordOffset = 24;
// GetWorldMatrix and GetInverseWorldMatrix return a pointer to this array while the entity has no
// transform, so it has to live at namespace scope and not on a stack.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Stands for "the ray hit nothing". PickCursor compares cursors component by component with !=, so
// the no-hit value has to come from this one constant.
const Vec2 kNoCursor{kAnimatixNoCursor, kAnimatixNoCursor};

float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(const Vec3& v) { return std::sqrt(Dot(v, v)); }

// (p, 1) times a row-vector matrix, divided by nothing (affine matrices).
Vec3 TransformPoint(const Vec3& p, const float* m) {
    return Vec3{p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

// The inverse of a 3 x 3 row-major matrix; false when it is singular.
bool InvertMatrix3(const float m[9], float out[9]) {
    // The cofactors of the first row serve twice: they give the determinant and, divided by it,
    // the first column of the inverse.
    const float c0 = m[4] * m[8] - m[5] * m[7];
    const float c1 = m[5] * m[6] - m[3] * m[8];
    const float c2 = m[3] * m[7] - m[4] * m[6];
    const float det = m[0] * c0 + m[1] * c1 + m[2] * c2;
    // Written as a negated greater-than so that a NaN determinant is refused as well. ReadMesh
    // gets here with a singular matrix when the three texture points lie on one line.
    if (!(std::fabs(det) > 1e-12f) || !std::isfinite(det)) {
        return false;
    }
    const float r = 1.0f / det;
    out[0] = c0 * r;
    out[1] = (m[2] * m[7] - m[1] * m[8]) * r;
    out[2] = (m[1] * m[5] - m[2] * m[4]) * r;
    out[3] = c1 * r;
    out[4] = (m[0] * m[8] - m[2] * m[6]) * r;
    out[5] = (m[2] * m[3] - m[0] * m[5]) * r;
    out[6] = c2 * r;
    out[7] = (m[1] * m[6] - m[0] * m[7]) * r;
    out[8] = (m[0] * m[4] - m[1] * m[3]) * r;
    return true;
}

// diag(s, s, s, 1) times m.
void ScaleRows(float s, const float* m, float out[16]) {
    // Entries 12 to 14, the translation, stay unscaled: the scale acts in the entity's own space
    // and does not move it in the world.
    for (int i = 0; i < 16; ++i) out[i] = i < 12 ? m[i] * s : m[i];
}

// The box carried by an affine matrix: its centre transformed, its half extents by the absolute entries.
SEntityBox TransformBox(const CEntityAnimatix::SBox& box, const float* m) {
    const Vec3 c{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
    const float h[3] = {(box.max.x - box.min.x) * 0.5f, (box.max.y - box.min.y) * 0.5f, (box.max.z - box.min.z) * 0.5f};
    const Vec3 centre = TransformPoint(c, m);
    float e[3];
    for (int j = 0; j < 3; ++j) {
        // Absolute entries make each axis add its full reach whatever its sign. With half extents
        // (1, 2, 0) and a quarter turn about z, e becomes (2, 1, 0).
        e[j] = std::fabs(m[j]) * h[0] + std::fabs(m[4 + j]) * h[1] + std::fabs(m[8 + j]) * h[2];
    }
    return SEntityBox{Vec3{centre.x - e[0], centre.y - e[1], centre.z - e[2]},
                      Vec3{centre.x + e[0], centre.y + e[1], centre.z + e[2]}};
}

// Texture bounds start with minima at +FLT_MAX and maxima at the smallest normal float.
CEntityAnimatix::SBox StartBounds() { return {Vec3{FLT_MAX, FLT_MAX, 0.0f}, Vec3{FLT_MIN, FLT_MIN, 0.0f}}; }
// Touches x and y only; z keeps the 0 it was started with, because texture space is flat.
void AddToBounds(CEntityAnimatix::SBox& box, const Vec2& uv) {
    box.min.x = uv.x < box.min.x ? uv.x : box.min.x;
    box.min.y = uv.y < box.min.y ? uv.y : box.min.y;
    box.max.x = uv.x > box.max.x ? uv.x : box.max.x;
    box.max.y = uv.y > box.max.y ? uv.y : box.max.y;
}

// Clears first, so that the second call from Init replaces the constructor's four points and does
// not append to them.
void SetUnitSquare(TDynArray<Vec2>& outline) {
    outline.Clear();
    outline.Add(Vec2{0.0f, 0.0f});
    outline.Add(Vec2{1.0f, 0.0f});
    outline.Add(Vec2{1.0f, 1.0f});
    outline.Add(Vec2{0.0f, 1.0f});
}

}  // namespace EntityAnimatixLocal

// Widens a 16-bit half float (1 sign, 5 exponent, 10 mantissa bits) to 32 bits without rounding,
// since a float holds every half value exactly.
float AnimatixHalfToFloat(uint16_t bits) {
    const uint32_t sign = uint32_t(bits >> 15) << 31;
    const uint32_t exponent = (bits >> 10) & 0x1Fu;
    const uint32_t mantissa = bits & 0x3FFu;
    if (exponent == 0) {
        // Exponent 0 means zero or a subnormal, which has no implied leading one: the value is
        // mantissa times 2^-24. 0x0001 gives 2^-24, and 0x8000 gives negative zero.
        const float magnitude = std::ldexp(float(mantissa), -24);
        return sign ? -magnitude : magnitude;
    }
    uint32_t out;
    if (exponent == 31) {
        // All exponent bits set: infinity when the mantissa is 0, otherwise NaN with its mantissa
        // bits kept.
        out = sign | 0x7F800000u | (mantissa << 13);
    } else {
        // The exponent bias goes from 15 to 127, hence 112. For 0x3800 the exponent 14 becomes 126
        // and the result is 0.5; for 0x3C00 it is 15, then 127, giving 1.0.
        out = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    }
    float value;
    // Copying the bytes reinterprets the bit pattern without breaking the aliasing rules, as a
    // pointer cast would.
    std::memcpy(&value, &out, sizeof(value));
    return value;
}

CEntityAnimatix::CEntityAnimatix() : CEntityRenderable(ENTITY_ANIMATIX) {
    m_pick.Clear();
    EntityAnimatixLocal::SetUnitSquare(m_outline);
    // Starts inside out, so the first box merged in SetRenderOnMesh replaces it whole. GetBounds
    // reads it only while RendersOnMesh holds.
    m_meshBox = SBox{Vec3{FLT_MAX, FLT_MAX, FLT_MAX}, Vec3{-FLT_MAX, -FLT_MAX, -FLT_MAX}};
    // Without a usable mesh the scene spans the unit square of the default outline.
    m_textureBounds = SBox{Vec3{0.0f, 0.0f, 0.0f}, Vec3{1.0f, 1.0f, 0.0f}};
}

// Gives back what the entity holds: the mesh reference taken by SetRenderOnMesh, the scene to its
// manager, and the pick list's storage.
CEntityAnimatix::~CEntityAnimatix() {
    ReleaseMesh();
    if (m_object) {
        GetAnimatixManager().ReleaseSurfaceScene(m_object);
        m_object = AnimatixObjectPtr();
    }
    m_pick.Free();
}

// Init runs before AddToWorld, so the bounds, surface matrix and scene are in place when the world
// takes the entity in. Without a world the entity is returned outside it.
CEntityAnimatix* CEntityAnimatix::Create(const String& animatixName, const String& meshName, const String& extraName) {
    CEntityAnimatix* entity = new CEntityAnimatix();
    if (!entity) {
        return nullptr;
    }
    entity->Init(animatixName, meshName, extraName);
    if (g_world) {
        entity->AddToWorld(g_world);
    }
    return entity;
}

// Sets the default outline and identity matrix first; ReadMesh replaces them only when the mesh
// yields a usable mapping, so a missing or degenerate mesh leaves a valid unit square.
void CEntityAnimatix::Init(const String& animatixName, const String& meshName, const String& extraName) {
    EntityAnimatixLocal::SetUnitSquare(m_outline);
    std::memcpy(m_surfaceMatrix, EntityAnimatixLocal::kIdentity, sizeof(m_surfaceMatrix));
    m_meshName = meshName;
    m_extraName = extraName;
    m_animatixName = animatixName;
    if (!meshName.IsEmpty()) {
        if (CGeometryRes* mesh = g_geometryManager.Get(String::Format("%s(CPU)", meshName.c_str()))) {
            ReadMesh(*mesh);
            // The reference from Get can go at once: ReadMesh copies what it needs into the
            // entity's own arrays.
            mesh->Release();
        }
    }
    // Has to come after ReadMesh, because the scene is created with m_outline as it stands at this
    // moment.
    MakeScene();
}

// An empty name leaves the object null, which StartBlended answers with -1. StartBlended also
// calls this to rebuild a scene the player has dropped.
void CEntityAnimatix::MakeScene() {
    m_object = m_animatixName.IsEmpty() ? AnimatixObjectPtr()
                                        : GetAnimatixManager().CreateSurfaceScene(m_animatixName, m_outline);
}

// Flattens the mesh into triangle corners, then derives the pick triangles, the texture bounds of
// each chunk group and of the whole, the facing plane, the texture-to-mesh matrix and the scene
// outline.
void CEntityAnimatix::ReadMesh(const CGeometryRes& mesh) {
    using namespace EntityAnimatixLocal;
    // Every corner read, three per triangle, with the first corner of each chunk.
    TDynArray<Vec3> positions;
    TDynArray<Vec2> uvs;
    // Holds one entry more than there are chunks, so chunk c owns the corners from entry c up to
    // entry c + 1. Chunks of 2 and 3 triangles give 0, 6, 15.
    TDynArray<uint32_t> chunkFirstCorner;
    for (uint32_t chunk = 0; chunk < mesh.GetChunkCount(); ++chunk) {
        chunkFirstCorner.Add(uvs.Count());
        const uint32_t triangles = mesh.GetChunkPrimitiveCount(chunk);
        for (uint32_t t = 0; t < triangles; ++t) {
            uint8_t vertices[3][32];
            if (!mesh.GetTriangleVertices(chunk, t, vertices)) {
                // A triangle that can't be read adds no corners at all, which keeps the corner
                // count a multiple of three. Chunk starts are therefore taken from uvs.Count() and
                // not from the primitive counts.
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                Vec3 p;
                std::memcpy(&p, vertices[k], sizeof(p));
                uint16_t half[2];
                std::memcpy(half, vertices[k] + kTexCoordOffset, sizeof(half));
                positions.Add(p);
                // v is turned over, so a stored 0.25 becomes 0.75. Picking, bounds, outline and
                // surface matrix all work with this flipped v.
                uvs.Add(Vec2{AnimatixHalfToFloat(half[0]), 1.0f - AnimatixHalfToFloat(half[1])});
            }
        }
    }
    // The closing entry, which gives the last chunk its end.
    chunkFirstCorner.Add(uvs.Count());
    const uint32_t corners = uvs.Count();

    // Freed before the size check, so triangles of an earlier mesh don't stay pickable when this
    // one has too few corners.
    m_pick.Free();
    if (corners >= 3 && m_pick.Init(int32_t(corners / 3))) {
        for (uint32_t t = 0; t < corners / 3; ++t) {
            const uint32_t i = 3 * t;
            // Triples hold the values at the corners A, C, B: with A, B, C = P0, P2, P1 that is P0, P1, P2.
            const AnimatixPickList::Values values[2] = {{uvs[i].x, uvs[i + 1].x, uvs[i + 2].x},
                                                        {uvs[i].y, uvs[i + 1].y, uvs[i + 2].y}};
            m_pick.SetTriangle(int32_t(t), positions[i], positions[i + 2], positions[i + 1], values);
        }
    }

    // The texture bounds of each chunk group, also for a mesh with too few corners for a surface; a mesh without
    // groups is one group of all its chunks.
    m_groupBoxes.Clear();
    auto groupBox = [&](uint32_t firstChunk, uint32_t chunkCount) {
        SBox box = StartBounds();
        const uint32_t end = firstChunk + chunkCount;
        // The second condition stops a group that names chunks past the end of the mesh from
        // reading beyond chunkFirstCorner.
        for (uint32_t c = firstChunk; c < end && c + 1 < chunkFirstCorner.Count(); ++c) {
            for (uint32_t i = chunkFirstCorner[c]; i < chunkFirstCorner[c + 1]; ++i) AddToBounds(box, uvs[i]);
        }
        // Added even when the group has no corners, so entry i belongs to mesh part i.
        m_groupBoxes.Add(box);
    };
    for (const CMeshPartInfo& part : mesh.meshParts) groupBox(part.chunkStart, part.chunkCount);
    if (mesh.meshParts.Count() == 0) groupBox(0, mesh.GetChunkCount());

    // Too few corners for a plane: the default texture bounds, identity matrix and unit square
    // stay in force.
    if (corners < 3) {
        return;
    }

    // Bounds, and the corners where each extreme was first reached.
    float minU = FLT_MAX, minV = FLT_MAX, maxU = FLT_MIN, maxV = FLT_MIN;
    uint32_t minUAt = 0, minVAt = 0, maxUAt = 0, maxVAt = 0;
    for (uint32_t i = 0; i < corners; ++i) {
        const Vec2& uv = uvs[i];
        // Strict comparisons keep the first corner that reaches each extreme.
        if (uv.x < minU) minU = uv.x, minUAt = i;
        if (uv.y < minV) minV = uv.y, minVAt = i;
        if (uv.x > maxU) maxU = uv.x, maxUAt = i;
        if (uv.y > maxV) maxV = uv.y, maxVAt = i;
    }
    m_textureBounds = SBox{Vec3{minU, minV, 0.0f}, Vec3{maxU, maxV, 0.0f}};
    // Takes the two corners that span the longer texture axis, so the first edge of the mapping is
    // long. With u from 0 to 4 and v from 0 to 1, a is the lowest u and d the highest.
    const bool alongU = maxU - minU > maxV - minV;
    const uint32_t a = alongU ? minUAt : minVAt;
    const uint32_t d = alongU ? maxUAt : maxVAt;
    uint32_t o = 0;
    float farthest = 0.0f;
    const Vec2 ad{uvs[d].x - uvs[a].x, uvs[d].y - uvs[a].y};
    for (uint32_t i = 0; i < corners; ++i) {
        // Twice the area of the triangle a, d, i. As a and d are fixed, the largest value is the
        // corner farthest from their line. For a = (0, 0) and d = (4, 0), corner (1, 1) gives 4
        // and beats (3, 0.5), which gives 2.
        const float cross = std::fabs(ad.x * (uvs[i].y - uvs[a].y) - ad.y * (uvs[i].x - uvs[a].x));
        if (cross > farthest) {
            farthest = cross;
            o = i;
        }
    }

    // The plane through the three corners.
    const Vec3 e1 = Sub(positions[d], positions[a]);
    const Vec3 e2 = Sub(positions[o], positions[a]);
    // The operands are in the opposite order to the normal of the surface matrix below, so this
    // plane faces the other way. LateUpdate relies on that: a negative distance means the eye is
    // on the surface normal's side.
    Vec3 n = Cross(e2, e1);
    const float length = Length(n);
    n = length > 1e-7f ? Vec3{n.x / length, n.y / length, n.z / length} : Vec3{1.0f, 0.0f, 0.0f};
    m_surfacePlane = Vec4{n.x, n.y, n.z, -Dot(n, positions[a])};

    // The affine map from texture space to mesh space through the three corners.
    const float texture[9] = {uvs[a].x, uvs[a].y, 1.0f, uvs[d].x, uvs[d].y, 1.0f, uvs[o].x, uvs[o].y, 1.0f};
    float inverse[9];
    // Fails when all corners lie on one line in texture space; matrix and outline then keep their
    // defaults.
    if (InvertMatrix3(texture, inverse)) {
        const float points[9] = {positions[a].x, positions[a].y, positions[a].z, positions[d].x, positions[d].y,
                                 positions[d].z, positions[o].x, positions[o].y, positions[o].z};
        float map[9];
        // Solves (u, v, 1) * map = position. The rows are the mesh step per unit u, the step per
        // unit v, and the position at (0, 0). If (0, 0), (1, 0), (0, 1) lie at (10, 0, 0), (12, 0,
        // 0), (10, 3, 0), the rows are (2, 0, 0), (0, 3, 0), (10, 0, 0).
        Matrix3Multiply(inverse, points, map);
        Vec3 normal = Cross(e1, e2);
        const float normalLength = Length(normal);
        if (normalLength > 1e-7f) {
            normal = Vec3{normal.x / normalLength, normal.y / normalLength, normal.z / normalLength};
        }
        // Spreads the map over a 4 x 4 row-vector matrix: the u and v steps are rows 0 and 1, the
        // origin is the translation row, and the unit normal fills row 2 so that z leads off the
        // surface.
        const float surface[16] = {map[0],   map[1],   map[2],   0.0f, map[3], map[4], map[5], 0.0f,
                                   normal.x, normal.y, normal.z, 0.0f, map[6], map[7], map[8], 1.0f};
        std::memcpy(m_surfaceMatrix, surface, sizeof(m_surfaceMatrix));
        TDynArray<Vec2> points2 = uvs;
        int count = int(points2.Count());
        TDynArray<Vec2> hull;
        // A hull of fewer than three points encloses no area, so the previous outline is kept.
        if (ComputeConvexHull2D(&points2[0], count, hull) >= 3) {
            m_outline = hull;
        }
    }
}

// --- Play

int32_t CEntityAnimatix::StartBlended(float blendTime, bool soundEnabled) {
    CAnimatixManager& player = GetAnimatixManager();
    if (m_object && !player.FindPlaying(m_object.Get())) {
        // The player dropped the scene when its blended stop had faded out: make it anew.
        m_object->ClearContent();
        MakeScene();
        // The old handle belonged to the dropped scene; left set, LateUpdate would go on asking
        // for its alpha.
        m_fadingHandle = -1;
    } else if (m_object && m_fadingHandle != -1) {
        // A scene still fading out ends at once, so the start fades it in afresh.
        player.StopSurfaceScene(0.0f, m_object);
        m_fadingHandle = -1;
        // The immediate stop may itself have made the player drop the scene, so the check is
        // repeated before the object is used again.
        if (!player.FindPlaying(m_object.Get())) {
            m_object->ClearContent();
            MakeScene();
        }
    }
    // Also reached when MakeScene has just returned null.
    if (!m_object) {
        m_playHandle = -1;
        return -1;
    }
    // Only a fresh start forgets the cursor. PickCursor reports changes only, so a kept position
    // that matched the next pick would never reach the new play. A restart during play keeps its
    // cursor.
    if (m_playHandle == -1) {
        m_cursor = EntityAnimatixLocal::kNoCursor;
    }
    // The scene's size is the extent of the texture bounds: (1, 0) to (5, 2) gives 4 x 2.
    const Vec2 size{m_textureBounds.max.x - m_textureBounds.min.x, m_textureBounds.max.y - m_textureBounds.min.y};
    m_playHandle = player.StartSurfaceScene(blendTime, this, soundEnabled, size, m_object);
    return m_playHandle;
}

bool CEntityAnimatix::StopBlended(float blendTime) {
    if (blendTime == 0.0f) {
        m_fadingHandle = -1;
    } else {
        // The play handle moves over before it is cleared below. LateUpdate then follows the
        // fading alpha through it, and PrepareRender keeps drawing until that reaches zero.
        m_fadingHandle = m_playHandle;
    }
    m_playHandle = -1;
    if (!m_object) {
        return false;
    }
    return GetAnimatixManager().StopSurfaceScene(blendTime, m_object);
}

bool CEntityAnimatix::SetItemProperty(int32_t handle, const String& itemName, const String& key, const String& value) {
    return GetAnimatixManager().SetProperty(handle, itemName, key, value);
}

// --- Render on mesh

void CEntityAnimatix::ReleaseMesh() {
    if (m_mesh) {
        m_mesh->Release();
        m_mesh = nullptr;
    }
    // The groups describe vertex and index ranges of the released mesh, so they have to go with
    // it.
    m_drawGroups.Clear();
}

void CEntityAnimatix::SetRenderOnMesh(bool on) {
    if (on == m_renderOnMesh) {
        return;
    }
    m_renderOnMesh = on;
    ReleaseMesh();
    if (!on) {
        return;
    }
    m_mesh = m_meshName.IsEmpty() ? nullptr : g_geometryManager.Get(m_meshName);
    if (!m_mesh) {
        // Puts the flag back, so a later call with true isn't turned away as unchanged and tries
        // to get the mesh again.
        m_renderOnMesh = false;
        return;
    }
    m_meshBox = SBox{Vec3{FLT_MAX, FLT_MAX, FLT_MAX}, Vec3{-FLT_MAX, -FLT_MAX, -FLT_MAX}};
    auto addGroup = [&](uint32_t firstChunk, uint32_t chunkCount, const Vec3& min, const Vec3& max) {
        AnimatixMeshGroup group;
        const float box[6] = {min.x, min.y, min.z, max.x, max.y, max.z};
        std::memcpy(group.localBox, box, sizeof(box));
        group.chunkCount = chunkCount;
        // A group without chunks, or one starting past the end, keeps the default ranges but is
        // still added, so the group order stays that of the mesh parts.
        if (chunkCount > 0 && firstChunk < m_mesh->GetChunkCount()) {
            const CMeshMetaInfo& chunk = m_mesh->chunks[firstChunk];
            group.firstVertex = chunk.baseIndex;
            group.vertexCount = chunk.vertexRange;
            group.startIndex = chunk.startIndex;
            group.primitiveCount = chunk.primitiveCount;
        }
        m_drawGroups.Add(group);
        m_meshBox.min = Vec3{std::fmin(m_meshBox.min.x, min.x), std::fmin(m_meshBox.min.y, min.y),
                             std::fmin(m_meshBox.min.z, min.z)};
        m_meshBox.max = Vec3{std::fmax(m_meshBox.max.x, max.x), std::fmax(m_meshBox.max.y, max.y),
                             std::fmax(m_meshBox.max.z, max.z)};
    };
    for (const CMeshPartInfo& part : m_mesh->meshParts)
        addGroup(part.chunkStart, part.chunkCount, part.boundsMin, part.boundsMax);
    if (m_mesh->meshParts.Count() == 0 && m_mesh->GetChunkCount() > 0) {
        // A mesh without groups is one group of all its chunks.
        BoundingBox all;
        // Emptied first, so the box grows from the chunk bounds alone.
        all.MakeEmpty();
        for (const CMeshMetaInfo& chunk : m_mesh->chunks) {
            all.AddPoint(chunk.boundsMin);
            all.AddPoint(chunk.boundsMax);
        }
        addGroup(0, m_mesh->GetChunkCount(), all.min, all.max);
    }
}

// The console variable is read on every call, so turning it off returns matrix, bounds and drawing
// to the flat layer together, while the mesh stays held for when it is turned on again.
bool CEntityAnimatix::RendersOnMesh() const { return m_renderOnMesh && m_mesh && r_animatix_pp_enable.GetInt() != 0; }

// --- Matrices and bounds

const float* CEntityAnimatix::GetWorldMatrix() const {
    // Reads the record as it stands and does not refresh a dirty transform; GetBounds does that
    // before it asks for the matrix.
    if (!g_world || m_transformId == TRANSFORM_INVALID_ID) {
        return EntityAnimatixLocal::kIdentity;
    }
    return g_world->m_hierarchy.GetRecord(m_transformId).world;
}

const float* CEntityAnimatix::GetInverseWorldMatrix() const {
    if (!g_world || m_transformId == TRANSFORM_INVALID_ID) {
        return EntityAnimatixLocal::kIdentity;
    }
    return g_world->m_hierarchy.GetRecord(m_transformId).inverseWorld;
}

// Mode 1 mirrors the scene while m_faced is set, mode 2 while it is not; with other modes the
// surface matrix is copied unchanged.
void CEntityAnimatix::GetFacingSurfaceMatrix(float out[16]) const {
    const bool mirror = (m_faceCameraMode == 1 && m_faced) || (m_faceCameraMode == 2 && !m_faced);
    if (!mirror) {
        std::memcpy(out, m_surfaceMatrix, sizeof(m_surfaceMatrix));
        return;
    }
    // Maps u to min + max - u, a mirror about the middle of the bounds. With bounds 1 to 3, u = 1
    // goes to 3 and 3 to 1, so the scene stays on the same area.
    const float flip[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, m_textureBounds.max.x + m_textureBounds.min.x,
                            0,  0, 1};
    Matrix4Multiply(out, flip, m_surfaceMatrix);
}

void CEntityAnimatix::GetSurfaceWorldMatrix(float out[16]) const {
    float scaledWorld[16];
    EntityAnimatixLocal::ScaleRows(m_scale, GetWorldMatrix(), scaledWorld);
    // The mesh's vertices are already in mesh space, so the step from texture to mesh space is
    // left out.
    if (RendersOnMesh()) {
        std::memcpy(out, scaledWorld, sizeof(scaledWorld));
        return;
    }
    float surface[16];
    GetFacingSurfaceMatrix(surface);
    Matrix4Multiply(out, surface, scaledWorld);
}

SEntityBox CEntityAnimatix::GetBounds() const {
    // A transform moved since the last hierarchy update is brought up to date here. PrepareRender
    // depends on this by calling GetBounds before it fetches the matrix.
    if (g_world && m_transformId != TRANSFORM_INVALID_ID && g_world->m_hierarchy.IsDirty(m_transformId)) {
        g_world->m_hierarchy.UpdateTransform(m_transformId);
    }
    float matrix[16];
    GetSurfaceWorldMatrix(matrix);
    // The box has to be in the space the matrix starts from: mesh space when drawing on the mesh,
    // texture space otherwise.
    return EntityAnimatixLocal::TransformBox(RendersOnMesh() ? m_meshBox : m_textureBounds, matrix);
}

Vec3 CEntityAnimatix::GetAnimatixBoundsCentre() const {
    const SEntityBox box = GetBounds();
    return Vec3{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
}

// --- Update

bool CEntityAnimatix::IsTickVisible() const {
    // A surface without an octree entry (hidden, or out of the world) is one no view query saw.
    return r_vis.GetInt() < 2 || m_alwaysTick || (g_world && g_world->m_visibility.IsEntryVisible(m_octreeEntry));
}

// Casts a ray through the screen point into mesh space and takes the texture coordinates it hits
// as the cursor. Without a camera, a positive maximum distance or a hit, the result is no cursor.
bool CEntityAnimatix::PickCursor(const Vec2& screenPoint) {
    using namespace EntityAnimatixLocal;
    Vec2 cursor = kNoCursor;
    const CEntityCamera* camera = g_world ? g_world->GetDefaultCamera() : nullptr;
    if (camera && m_cursorMaxDistance > 0.0f) {
        const Vec3 toEntity = Sub(GetWorldPosition(), camera->GetWorldPosition());
        // Compares squares to avoid a root. The distance runs to the entity's position, not to the
        // nearest point of its surface.
        if (Dot(toEntity, toEntity) <= m_cursorMaxDistance * m_cursorMaxDistance) {
            Vec3 nearPoint, farPoint;
            CEntityCamera::ScreenToWorld(screenPoint, *camera, nearPoint, farPoint);
            const float* inverse = GetInverseWorldMatrix();
            // Undoes m_scale, which the inverse world matrix doesn't contain. It is applied after
            // that matrix because drawing scales before it. A zero scale gives 0, and the
            // direction then falls back to (1, 0, 0).
            const float s = m_scale != 0.0f ? 1.0f / m_scale : 0.0f;
            const Vec3 nearLocal = TransformPoint(nearPoint, inverse);
            const Vec3 farLocal = TransformPoint(farPoint, inverse);
            const Vec3 origin{nearLocal.x * s, nearLocal.y * s, nearLocal.z * s};
            Vec3 direction{(farLocal.x - nearLocal.x) * s, (farLocal.y - nearLocal.y) * s,
                           (farLocal.z - nearLocal.z) * s};
            const float length = Length(direction);
            direction = length > 1e-7f ? Vec3{direction.x / length, direction.y / length, direction.z / length}
                                       : Vec3{1.0f, 0.0f, 0.0f};
            float picked[2];
            if (m_pick.Pick(origin, direction, picked)) {
                cursor = Vec2{picked[0], picked[1]};
            }
        }
    }
    // The player hears only of changes, which include losing the hit, since the cursor then
    // becomes kNoCursor.
    if (cursor.x != m_cursor.x || cursor.y != m_cursor.y) {
        m_cursor = cursor;
        GetAnimatixManager().UpdateCursor(m_playHandle, m_cursor);
    }
    return HasCursor();
}

// Refreshes what PrepareRender reads, the fade alpha and the facing flag, and picks the cursor. A
// surface that isn't playing, fading or visible only has its cursor withdrawn.
void CEntityAnimatix::LateUpdate() {
    CAnimatixManager& player = GetAnimatixManager();
    if (m_object && m_object->rootPlayInfo && (m_playHandle != -1 || m_fadingHandle != -1) && IsTickVisible()) {
        if (m_playHandle != -1) {
            m_fadeAlpha = player.GetAlpha(m_playHandle);
        } else {
            const float alpha = player.GetAlpha(m_fadingHandle);
            m_fadeAlpha = alpha > 0.0f ? alpha : 0.0f;
            // The negated test also ends the fade on a NaN. With both handles at -1, PrepareRender
            // stops drawing.
            if (!(alpha > 0.0f)) {
                m_fadingHandle = -1;
            }
        }
        float width = 0.0f, height = 0.0f;
        if (CEntityCamera::s_renderTargetSize) CEntityCamera::s_renderTargetSize(width, height);
        // The cursor is whatever lies under the middle of the render target, e.g. (960, 540) at
        // 1920 x 1080.
        PickCursor(Vec2{width * 0.5f, height * 0.5f});
        if (RendersOnMesh()) {
            m_faced = true;
        } else {
            const float* inverse = GetInverseWorldMatrix();
            const float plane[4] = {m_surfacePlane.x, m_surfacePlane.y, m_surfacePlane.z, m_surfacePlane.w};
            float world[4];
            for (int i = 0; i < 4; ++i) {
                // A plane goes to world space by the inverse matrix with the plane as a column, so
                // the inverse already kept in the hierarchy serves without a further inversion.
                world[i] = inverse[i * 4] * plane[0] + inverse[i * 4 + 1] * plane[1] + inverse[i * 4 + 2] * plane[2] +
                           inverse[i * 4 + 3] * plane[3];
            }
            const CEntityCamera* camera = g_world ? g_world->GetDefaultCamera() : nullptr;
            const Vec3 eye = camera ? camera->GetWorldPosition() : Vec3{0.0f, 0.0f, 0.0f};
            // A world plane (0, 0, 1, -5) with the eye at z = 2 gives -3, which is faced; at z = 9
            // it gives 4, which is not.
            m_faced = world[0] * eye.x + world[1] * eye.y + world[2] * eye.z + world[3] < 0.0f;
        }
        return;
    }
    // HasCursor makes this happen once: after the reset, later frames send nothing.
    if (m_playHandle != -1 && HasCursor()) {
        m_cursor = EntityAnimatixLocal::kNoCursor;
        player.UpdateCursor(m_playHandle, m_cursor);
    }
}

// Hands the drawing straight to s_submitRenderItems and returns 0 whether or not anything was
// drawn.
int32_t CEntityAnimatix::PrepareRender() {
    using namespace EntityAnimatixLocal;
    if (!m_object || !m_object->rootPlayInfo || (m_playHandle == -1 && m_fadingHandle == -1) || !IsTickVisible() ||
        !(m_alpha * m_fadeAlpha > 0.0f)) {
        return 0;
    }
    const SEntityBox bounds = GetBounds();
    if (r_show_box_animatix.GetInt() != 0) {
        DrawBox3D(DebugBox{bounds.min, bounds.max}, kBoxColour, kDebugList);
    }
    float matrix[16];
    GetSurfaceWorldMatrix(matrix);
    float alpha = m_alpha * m_fadeAlpha;
    // The opacities multiply: 0.8 with a fade of 0.5 and a not-faced factor of 0.25 draws at 0.1.
    if (!m_faced) {
        alpha *= m_alphaNotFaced;
    }
    const float textureBounds[6] = {m_textureBounds.min.x, m_textureBounds.min.y, m_textureBounds.min.z,
                                    m_textureBounds.max.x, m_textureBounds.max.y, m_textureBounds.max.z};
    const float worldBounds[6] = {bounds.min.x, bounds.min.y, bounds.min.z, bounds.max.x, bounds.max.y, bounds.max.z};
    TDynArray<float> groupBoxes;
    for (const SBox& box : m_groupBoxes) {
        // Six floats for each group, minimum then maximum, in the order of m_groupBoxes.
        for (float v : {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z}) groupBoxes.Add(v);
    }
    const bool onMesh = RendersOnMesh();
    AnimatixDrawMesh mesh;
    if (onMesh) {
        mesh.geometry = uint32_t(m_mesh->deviceHandle);
        // Points into m_drawGroups and is passed through a local struct, so it is only good for
        // the duration of the submit call.
        mesh.groups = m_drawGroups.Count() ? &m_drawGroups[0] : nullptr;
        mesh.groupCount = m_drawGroups.Count();
    }
    // The layer's shapes are wound counter-clockwise as the scene is read, which the device names clockwise (it
    // names windings with y down): culling that one dropped the side the scene is read from, so the flat layer
    // culls the other one, its back. The drawing onto a mesh keeps its own.
    const uint32_t cull = !m_cullTest ? 0u : onMesh ? 1u : 2u;
    // In the flat case the group box count is 0 even though the pointer may be set; the boxes
    // count only when drawing on the mesh.
    s_submitRenderItems(onMesh ? &mesh : nullptr, m_object.Get(), uint32_t(m_sortGroup), matrix, alpha, textureBounds,
                        worldBounds, cull, groupBoxes.Count() ? &groupBoxes[0] : nullptr,
                        onMesh ? m_groupBoxes.Count() : 0u);
    return 0;
}
