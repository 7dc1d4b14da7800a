// The rain: settings, direction, the rain map (read, built, saved), its queries and the effects over the camera.
#include "render/RainSystem.h"

#include <cmath>
#include <cstring>

#include "console/CVarTable.h"
#include "core/CrtRand.h"
#include "core/FileContainer.h"
#include "core/FileSystem.h"
#include "core/ShellTrace.h"
#include "render/scene/DebugShapes.h"
#include "render/scene/Draw2D.h"
#include "render/scene/PrimitiveDrawing.h"

namespace RainSystemLocal {
constexpr float kFiveDegrees = 0.0872665f;
constexpr float kTwoPi = 6.2831853f;
// The direction's z never rises above this: a flatter rain would make the box height infinite or negative.
constexpr float kMaxDirectionZ = -0.01f;
// An inverted box: minimum above maximum on each axis. Intersecting it with any box gives an
// inverted box again, so the map box stays empty until both the level box and the script box are
// set.
const Vec3 kEmptyMin{FLT_MAX, FLT_MAX, FLT_MAX};
const Vec3 kEmptyMax{-FLT_MAX, -FLT_MAX, -FLT_MAX};

void PutU32(uint8_t* at, uint32_t v) {
    // Lowest byte first whatever the machine's byte order: 0x01020304 is stored as 04 03 02 01.
    for (int k = 0; k < 4; ++k) at[k] = uint8_t(v >> (8 * k));
}
void PutF32(uint8_t* at, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutU32(at, v);
}
uint32_t GetU32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}
float GetF32(const uint8_t* at) {
    const uint32_t v = GetU32(at);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
// A NaN on either side compares as not near, so a damaged header value fails the match.
bool Near(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }
}  // namespace RainSystemLocal

// The game's side of the rain, as a set of callbacks in one shared instance. Callbacks may be left
// empty, and the rain code tests each one before calling it.
SRainWorldHooks& GetRainWorldHooks() {
    static SRainWorldHooks hooks;
    return hooks;
}

// Returns to the state without a map: empty boxes, no cells, rain disabled. The direction is
// derived from pitch and yaw, so it is updated last.
void CRainSystem::Clear() {
    using namespace RainSystemLocal;
    mapBoxMin = levelBoxMin = scriptBoxMin = kEmptyMin;
    mapBoxMax = levelBoxMax = scriptBoxMax = kEmptyMax;
    fallEffect = nullptr;
    splashEffect = nullptr;
    fallHeight = 20.0f;
    splashHeight = 4.0f;
    width = 0;
    height = 0;
    cells.Clear();
    enabled = 0;
    effectsHidden = 0;
    pitch = kFiveDegrees;
    yaw = kFiveDegrees;
    UpdateDirection();
}

// The map box is the intersection of the level and script boxes: 0..100 with 40..200 gives
// 40..100. It has to be called again whenever either box changes.
void CRainSystem::SetBoxBounds() {
    mapBoxMin = Vec3{std::fmax(levelBoxMin.x, scriptBoxMin.x), std::fmax(levelBoxMin.y, scriptBoxMin.y),
                     std::fmax(levelBoxMin.z, scriptBoxMin.z)};
    mapBoxMax = Vec3{std::fmin(levelBoxMax.x, scriptBoxMax.x), std::fmin(levelBoxMax.y, scriptBoxMax.y),
                     std::fmin(levelBoxMax.z, scriptBoxMax.z)};
}

void CRainSystem::UpdateDirection() {
    using namespace RainSystemLocal;
    // Works on copies, so pitch and yaw keep the values that were set. Those are what the map file
    // stores and is compared with.
    float p = pitch;
    float y = yaw;
    // The direction's z is -cos(pitch) cos(yaw): keep it at kMaxDirectionZ or below by easing the angles.
    const float limit = -kMaxDirectionZ;
    // Yaw is limited first, at about 89.4 degrees to the side it already leaned to, so that cos(y)
    // is positive when the pitch step divides by it.
    if (std::fabs(std::cos(y)) < limit || std::cos(y) < 0.0f) {
        y = std::copysign(std::acos(limit), std::sin(y));
        p = 0.0f;
    }
    if (std::cos(p) * std::cos(y) < limit) {
        p = std::copysign(std::acos(limit / std::cos(y)), std::sin(p));
    }
    // Half angles for a quaternion that combines yaw about y with pitch about x, stored with w
    // first.
    const float hp = p * 0.5f, hy = y * 0.5f;
    const float w = std::cos(hy) * std::cos(hp);
    const float x = std::cos(hy) * std::sin(hp);
    const float yy = std::sin(hy) * std::cos(hp);
    const float z = -std::sin(hy) * std::sin(hp);
    rotation = Vec4{w, x, yy, z};
    // Works out to (sin y, -sin p cos y, -cos p cos y), a unit vector. The default five degrees on
    // both angles give about (0.087, -0.087, -0.992).
    direction =
        Vec3{-(2.0f * x * z - 2.0f * w * yy), -(2.0f * yy * z + 2.0f * w * x), -(1.0f - 2.0f * x * x - 2.0f * yy * yy)};
    // Catches what rounding leaves just above the limit.
    if (direction.z > kMaxDirectionZ) direction.z = kMaxDirectionZ;
}

// The distance along the rain needed to cross the box from top to bottom: a height of 100 with
// direction z of -0.5 gives 200. The cells store fractions of this length, so they are valid only
// for the box and direction they were built with.
float CRainSystem::BoxHeightFactor() const { return (mapBoxMax.z - mapBoxMin.z) / -direction.z; }

// The result can lie outside the grid: x at the box's upper edge gives i equal to width. Test it
// with InGrid, or clamp it, before reading a cell.
void CRainSystem::WorldToCell(float x, float y, int32_t& i, int32_t& j) const {
    const float fi = (x - mapBoxMin.x) * float(width) / (mapBoxMax.x - mapBoxMin.x) + 0.5f;
    const float fj = (y - mapBoxMin.y) * float(height) / (mapBoxMax.y - mapBoxMin.y) + 0.5f;
    // Far outside the grid stays outside rather than wrapping through the integer conversion.
    i = std::isfinite(fi) && std::fabs(fi) < 1e9f ? int32_t(fi) : -1;
    j = std::isfinite(fj) && std::fabs(fj) < 1e9f ? int32_t(fj) : -1;
}

// The first and last cells lie exactly on the box edges, so each axis needs at least two cells or
// this divides by zero. Both ways of filling the map ensure that.
void CRainSystem::CellToWorld(int32_t i, int32_t j, float& x, float& y) const {
    x = mapBoxMin.x + (mapBoxMax.x - mapBoxMin.x) * float(i) / float(int32_t(width) - 1);
    y = mapBoxMin.y + (mapBoxMax.y - mapBoxMin.y) * float(j) / float(int32_t(height) - 1);
}

// Follows the rain from the position down to the box floor and compares that distance with the one
// stored for the cell it lands in. With vertical rain, a floor at 0 and a roof at 30, a point at
// 20 is dry and one at 40 is wet. Points that land outside the grid count as wet.
bool CRainSystem::IsRaining(const Vec3& position) const {
    if (!enabled || !HasMap()) {
        return false;
    }
    const float t = std::fmax(0.0f, (position.z - mapBoxMin.z) / -direction.z);
    int32_t i, j;
    WorldToCell(position.x + t * direction.x, position.y + t * direction.y, i, j);
    if (!InGrid(i, j)) {
        return true;
    }
    return t > BoxHeightFactor() * float(cells[uint32_t(i) + width * uint32_t(j)]) / 65535.0f;
}

// Picks a random drop around the emitter and reports its start relative to the emitter, its
// direction against the rain and how far it may fall. The return value says whether to spawn it;
// the outputs are written either way.
bool CRainSystem::SpawnDrop(float radiusMin, float radiusMax, const Vec3& emitter, bool isSplash, float zOffset,
                            Vec3& outDirection, Vec3& outOffset, float& outFallLength) const {
    using namespace RainSystemLocal;
    outDirection = Vec3{-direction.x, -direction.y, -direction.z};
    const float angle = kTwoPi * (float(CrtRand()) / float(kCrtRandMax));
    const float radius = radiusMin + (radiusMax - radiusMin) * (float(CrtRand()) / float(kCrtRandMax));
    // The distance along the rain from the emitter to the box floor, plus zOffset, and never below
    // zero.
    const float t = std::fmax(0.0f, zOffset - (emitter.z - mapBoxMin.z) / direction.z);
    const float px = emitter.x + t * direction.x + radius * std::cos(angle);
    const float py = emitter.y + t * direction.y + radius * std::sin(angle);
    const float longest = isSplash ? splashHeight : fallHeight;
    const float reach = std::fmin(t, longest);
    outFallLength = reach;
    if (!HasMap()) {
        // No grid to snap to: the drop starts where it was aimed and falls freely.
        outOffset = Vec3{px - t * direction.x - emitter.x, py - t * direction.y - emitter.y, 0.0f};
        return !isSplash && outFallLength >= 0.001f;
    }
    int32_t i, j;
    WorldToCell(px, py, i, j);
    float cx, cy;
    CellToWorld(i, j, cx, cy);
    // From the centre of the cell on the floor the start is moved back up the rain by t, so drops
    // of one cell share one path and that cell's stored surface applies to it.
    outOffset = Vec3{cx - t * direction.x - emitter.x, cy - t * direction.y - emitter.y, 0.0f};
    if (!InGrid(i, j)) {
        return !isSplash && outFallLength >= 0.001f;
    }
    // The distance from the emitter's height down to the surface. Vertical rain, floor 0, emitter
    // at 25 and a roof at 10 give 15; a negative value means the start is already below the
    // surface.
    const float d = t - BoxHeightFactor() * float(cells[uint32_t(i) + width * uint32_t(j)]) / 65535.0f - zOffset;
    outFallLength = std::fmin(std::fmax(d, 0.0f), reach);
    if (isSplash) {
        // A splash needs a surface within splashHeight below the start: with the default 4, d = 15
        // gives none, while d = 3 moves the splash 3 along the rain onto the surface.
        if (!(d > 0.0f && d < splashHeight)) {
            return false;
        }
        outOffset = Vec3{outOffset.x + d * direction.x, outOffset.y + d * direction.y, outOffset.z + d * direction.z};
        return true;
    }
    return outFallLength >= 0.001f;
}

// Header by byte offset: version 0, width 4, height 8, the box's six floats 12, pitch 36, yaw 40;
// the 16-bit cells follow it. SetBoxBounds must have run first, since the file is compared with
// the current box. Returning false makes LoadRainMap build the map anew.
bool CRainSystem::ReadRainMap(const uint8_t* data, uint64_t size) {
    using namespace RainSystemLocal;
    if (size < kHeaderSize) {
        return false;
    }
    const uint32_t version = GetU32(data);
    const uint32_t w = GetU32(data + 4);
    const uint32_t h = GetU32(data + 8);
    float box[6];
    for (int k = 0; k < 6; ++k) box[k] = GetF32(data + 12 + 4 * k);
    const float filePitch = GetF32(data + 36);
    const float fileYaw = GetF32(data + 40);
    const float current[6] = {mapBoxMin.x, mapBoxMin.y, mapBoxMin.z, mapBoxMax.x, mapBoxMax.y, mapBoxMax.z};
    // Multiplied in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and pass the limit.
    const uint64_t count = uint64_t(w) * uint64_t(h);
    bool accepted =
        version == kMapVersion && count <= kMaxCells && Near(filePitch, pitch, 0.001f) && Near(fileYaw, yaw, 0.001f);
    for (int k = 0; k < 6 && accepted; ++k) accepted = Near(box[k], current[k], 0.00001f);
    // A grid under two cells on an axis has no cell spacing; cells cut short would be stale: both rebuild.
    if (!accepted || w < 2 || h < 2 || size - kHeaderSize < count * 2u) {
        return false;
    }
    if (!cells.Resize(uint32_t(count))) {
        return false;
    }
    width = w;
    height = h;
    // The file's angles may differ by up to 0.001. Taking them over makes the direction fit the
    // distances stored in the cells.
    pitch = filePitch;
    yaw = fileYaw;
    UpdateDirection();
    const uint8_t* at = data + kHeaderSize;
    for (uint32_t k = 0; k < uint32_t(count); ++k) cells[k] = uint16_t(at[2 * k] | at[2 * k + 1] << 8);
    return true;
}

void CRainSystem::LoadRainMap(const String& levelName) {
    if (!enabled) return;
    SRainWorldHooks& hooks = GetRainWorldHooks();
    Vec3 min, max;
    // If no bounds are available, the previous level box stays in use.
    if (hooks.mapMeshBounds && hooks.mapMeshBounds(min, max)) {
        levelBoxMin = min;
        levelBoxMax = max;
    }
    SetBoxBounds();
    UpdateDirection();
    mapName = String::Format("%s.rainmap", levelName.c_str());
    ShellTrace("CRainSystem::LoadRainMap", mapName.c_str());
    bool loaded = false;
    if (g_fileSystem) {
        Ptr<CFileReaderContainer> reader = g_fileSystem->OpenFile(mapName);
        if (reader && reader->file && reader->file->IsOpen()) {
            const int size = reader->file->GetSize();
            if (size >= int(kHeaderSize)) {
                TDynArray<uint8_t, TaggedAllocator<MEMTAG_FILESYSTEM>> bytes;
                // A short read counts as a failed load and leads to a rebuild.
                if (bytes.Resize(uint32_t(size)) && reader->file->Read(bytes.Data(), size) == size) {
                    loaded = ReadRainMap(bytes.Data(), uint64_t(size));
                }
            }
        }
    }
    if (!loaded) {
        BuildRainMap();
    }
}

void CRainSystem::BuildRainMap() {
    SRainWorldHooks& hooks = GetRainWorldHooks();
    Vec3 meshMin, meshMax;
    // The bounds only show that map geometry is present; the grid itself uses the map box.
    if (!enabled || !hooks.mapMeshBounds || !hooks.mapMeshBounds(meshMin, meshMax)) {
        return;
    }
    // The old map is dropped first, so each early return below leaves no map instead of one for
    // another box.
    width = 0;
    height = 0;
    cells.Clear();
    const float dx = mapBoxMax.x - mapBoxMin.x;
    const float dy = mapBoxMax.y - mapBoxMin.y;
    const float dz = mapBoxMax.z - mapBoxMin.z;
    // A box without extent (or an empty intersection) has no map.
    if (!(dx > 0.0f && dy > 0.0f && dz > 0.0f) || !std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(dz)) {
        return;
    }
    // Two cells per unit plus one for the far edge: 100 units give 201 cells spaced 0.5 apart.
    // Doubles keep a huge box from overflowing before the limit is tested.
    const double w = std::ceil(2.0 * double(dx)) + 1.0;
    const double h = std::ceil(2.0 * double(dy)) + 1.0;
    if (w * h > double(kMaxCells) || !cells.Resize(uint32_t(w * h))) {
        cells.Clear();
        return;
    }
    width = uint32_t(w);
    height = uint32_t(h);
    const float boxHeight = BoxHeightFactor();
    for (uint32_t j = 0; j < height; ++j) {
        for (uint32_t i = 0; i < width; ++i) {
            Vec3 start{0.0f, 0.0f, mapBoxMin.z};
            CellToWorld(int32_t(i), int32_t(j), start.x, start.y);
            // The ray starts on the floor and climbs against the rain until it reaches the top of
            // the box. The highest hit is the first surface the rain would meet.
            const Vec3 end{start.x - direction.x * boxHeight, start.y - direction.y * boxHeight,
                           start.z - direction.z * boxHeight};
            float highest = mapBoxMin.z;
            float z;
            if (hooks.highestFixedHit && hooks.highestFixedHit(start, end, kMapLayerMask, z) && z > highest) {
                highest = z;
            }
            // The hit's height becomes a distance along the rain and then a fraction of the full
            // length. No hit leaves 0, and a hit above the box is held at 1, so the 16-bit value
            // cannot overflow.
            const float fraction = std::fmin(1.0f, std::fmax(0.0f, (highest - mapBoxMin.z) / -direction.z / boxHeight));
            cells[i + width * j] = uint16_t(65535.0f * fraction);
        }
    }
    SaveRainMap();
}

void CRainSystem::SaveRainMap() const {
    using namespace RainSystemLocal;
    if (cells.IsEmpty() || !g_fileSystem) {
        return;
    }
    TDynArray<uint8_t, TaggedAllocator<MEMTAG_FILESYSTEM>> bytes;
    if (!bytes.Resize(kHeaderSize + cells.Count() * 2u)) {
        return;
    }
    // The layout must stay in step with ReadRainMap. A change to it needs a new kMapVersion, so
    // that existing files are rejected and rebuilt.
    uint8_t* at = bytes.Data();
    PutU32(at, kMapVersion);
    PutU32(at + 4, width);
    PutU32(at + 8, height);
    const float box[6] = {mapBoxMin.x, mapBoxMin.y, mapBoxMin.z, mapBoxMax.x, mapBoxMax.y, mapBoxMax.z};
    for (int k = 0; k < 6; ++k) PutF32(at + 12 + 4 * k, box[k]);
    PutF32(at + 36, pitch);
    PutF32(at + 40, yaw);
    for (uint32_t k = 0; k < cells.Count(); ++k) {
        at[kHeaderSize + 2 * k] = uint8_t(cells[k]);
        at[kHeaderSize + 2 * k + 1] = uint8_t(cells[k] >> 8);
    }
    // A map that cannot be written stays in memory; the next load builds it again.
    g_fileSystem->SaveFile(mapName, bytes.Data(), int(bytes.Count()));
}

void CRainSystem::SetEntityEmittersHidden(CEntity* entity, bool hidden) {
    SRainWorldHooks& hooks = GetRainWorldHooks();
    if (entity && hooks.setChildEmittersHidden) {
        hooks.setChildEmittersHidden(entity, hidden);
    }
}

void CRainSystem::SetEffectsHidden(bool hidden) {
    // Update compares the setting with this value, so the emitters are touched only when it
    // changes.
    effectsHidden = hidden ? 1 : 0;
    SetEntityEmittersHidden(fallEffect, hidden);
    SetEntityEmittersHidden(splashEffect, hidden);
}

void CRainSystem::Update() {
    UpdateDirection();
    const bool hidden = r_rain_enable.GetInt() == 0;
    if (enabled && uint8_t(hidden) != effectsHidden) {
        SetEffectsHidden(hidden);
    }
    // The lock stops the effects from following the camera; hiding and showing them still works.
    if (r_rain_lock.GetInt() != 0) {
        return;
    }
    SRainWorldHooks& hooks = GetRainWorldHooks();
    Vec3 camera;
    if (!hooks.cameraPosition || !hooks.setLocalPosition || !hooks.cameraPosition(camera)) {
        return;
    }
    if (fallEffect) {
        // Centres the effect half its height above the camera: 10 units up for the default fall
        // height of 20.
        hooks.setLocalPosition(fallEffect, Vec3{camera.x, camera.y, camera.z + fallHeight * 0.5f});
    }
    if (splashEffect) {
        hooks.setLocalPosition(splashEffect, Vec3{camera.x, camera.y, camera.z + splashHeight * 0.5f});
    }
}

void CRainSystem::Render() const {
    if (r_show_rain_map.GetInt() == 0 || !HasMap()) {
        return;
    }
    SRainWorldHooks& hooks = GetRainWorldHooks();
    Vec3 camera;
    if (!hooks.cameraPosition || !hooks.cameraPosition(camera)) {
        return;
    }
    int32_t ci, cj;
    WorldToCell(camera.x, camera.y, ci, cj);
    auto clamp = [](int64_t v, int64_t limit) { return v < 0 ? 0 : v > limit ? limit : v; };
    // A window of up to 100 by 100 cells around the camera, cut off at the grid's edges. A camera
    // beyond the upper edges gives an empty window, which the next test skips.
    const int64_t i0 = clamp(int64_t(ci) - 50, width), j0 = clamp(int64_t(cj) - 50, height);
    const int64_t i1 = clamp(i0 + 100, width), j1 = clamp(j0 + 100, height);
    if (i1 > i0 && j1 > j0) {
        // List 8 with its list-3 partner: the lines draw like opaque geometry in both passes.
        const uint32_t count = uint32_t((i1 - i0) * (j1 - j0));
        // One line of two vertices per cell. The loop tests the pointer, so a failed request draws
        // no lines.
        PrimitiveVertex* out = AddPrimitiveItem(count, 8, 1, nullptr, nullptr, nullptr);
        const float boxHeight = BoxHeightFactor();
        for (int64_t j = j0; out && j < j1; ++j) {
            for (int64_t i = i0; i < i1; ++i) {
                float x, y;
                CellToWorld(int32_t(i), int32_t(j), x, y);
                const float h = boxHeight * float(cells[uint32_t(i) + width * uint32_t(j)]) / 65535.0f;
                const Vec3 top{x - direction.x * h, y - direction.y * h, mapBoxMin.z - direction.z * h};
                // Each line starts at the cell's stored surface and runs 0.2 units back up the
                // rain.
                const Vec3 end{top.x - 0.2f * direction.x, top.y - 0.2f * direction.y, top.z - 0.2f * direction.z};
                *out++ = PrimitiveVertex{top.x, top.y, top.z, 0xFFFF00FFu, 0.0f, 0.0f};
                *out++ = PrimitiveVertex{end.x, end.y, end.z, 0xFFFF00FFu, 0.0f, 0.0f};
            }
        }
    }
    IDraw2D& draw = GetDraw2D();
    draw.SetPrimitiveOpacity(0.3f);
    DrawHighlightBox3D(DebugBox{mapBoxMin, mapBoxMax});
    // The opacity belongs to the shared 2D drawing object, so it is set back to full for whoever
    // draws next.
    draw.SetPrimitiveOpacity(1.0f);
}

CRainSystem& GetRainSystem() {
    static CRainSystem rain;
    return rain;
}
