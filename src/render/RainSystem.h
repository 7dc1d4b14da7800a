// CRainSystem: the one rain object - the level scripts' rain settings, its boxes, its rain map and its queries.
#pragma once

// The rain map is a top-down grid over the map box: per cell the height of the highest fixed obstacle along the
// rain direction (0 = none; v stands for min z + (max z - min z) x v / 65535). It is read from "<level>.rainmap"
// or built by ray casts and saved. The rain lives in render but needs the world's entities, its map mesh and
// its physics: the world installs SRainWorldHooks for that. Effect entities are opaque here. Main thread only.

#include <cfloat>
#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryManager.h"
#include "core/String.h"
#include "core/Vec.h"

class CEntity;

// What the rain asks of the world; any hook may be null (then the answer is "nothing there").
struct SRainWorldHooks {
    // The bounds of the world's first map mesh; false when the world has none.
    bool (*mapMeshBounds)(Vec3& min, Vec3& max) = nullptr;
    // The highest z of the hits on fixed bodies along from -> to on the layers of the mask; false for none.
    bool (*highestFixedHit)(const Vec3& from, const Vec3& to, uint32_t layerMask, float& z) = nullptr;
    // The default camera's world position; false without a camera.
    bool (*cameraPosition)(Vec3& position) = nullptr;
    void (*setLocalPosition)(CEntity* entity, const Vec3& position) = nullptr;
    // Sets the hidden flag of each direct child of the entity that is a particle emitter.
    void (*setChildEmittersHidden)(CEntity* entity, bool hidden) = nullptr;
};
SRainWorldHooks& GetRainWorldHooks();

class CRainSystem {
public:
    // The version of the .rainmap files this build reads and writes; the header is 44 bytes.
    static constexpr uint32_t kMapVersion = 2;
    static constexpr uint32_t kHeaderSize = 44;
    static constexpr uint64_t kMaxCells = 4u * 1024u * 1024u;
    // Static level, fixed and glass layers the map is cast against.
    static constexpr uint32_t kMapLayerMask = 0x74012018u;

    CRainSystem() { Clear(); }

    // The defaults: fall height 20, splash height 4, no effects, rain off, pitch and yaw 5 degrees, no map.
    void Clear();
    // Map box = the level box intersected with the script box.
    void SetBoxBounds();
    // Rotation and direction from the pitch and yaw.
    void UpdateDirection();
    // Per frame: direction, the effects' hidden state and their place over the camera.
    void Update();
    // Whether the point is out in the rain (false while the rain is off or there is no map).
    bool IsRaining(const Vec3& position) const;
    // Where a rain particle of an emitter at `emitter` spawns (offset from the emitter) and how far it falls.
    bool SpawnDrop(float radiusMin, float radiusMax, const Vec3& emitter, bool isSplash, float zOffset,
                   Vec3& outDirection, Vec3& outOffset, float& outFallLength) const;
    // With rain enabled, reads "<levelName>.rainmap", else builds the map and saves it.
    void LoadRainMap(const String& levelName);
    void BuildRainMap();
    void SaveRainMap() const;
    // Reads a .rainmap image; true (and the map taken) when it matches the current angles and box.
    bool ReadRainMap(const uint8_t* data, uint64_t size);
    void CellToWorld(int32_t i, int32_t j, float& x, float& y) const;
    void WorldToCell(float x, float y, int32_t& i, int32_t& j) const;
    // Box height factor: the length of the rain line through the map box.
    float BoxHeightFactor() const;
    // The debug view of the map ("r_show_rain_map").
    void Render() const;
    void SetEffectsHidden(bool hidden);
    static void SetEntityEmittersHidden(CEntity* entity, bool hidden);

    String mapName;
    TDynArray<uint16_t, TaggedAllocator<9>> cells;
    uint32_t width;
    uint32_t height;
    Vec3 mapBoxMin;
    Vec3 mapBoxMax;
    Vec3 levelBoxMin;
    Vec3 levelBoxMax;
    Vec3 scriptBoxMin;
    Vec3 scriptBoxMax;
    CEntity* fallEffect;
    CEntity* splashEffect;
    float fallHeight;
    float splashHeight;
    uint8_t enabled;
    uint8_t effectsHidden;
    float pitch;    // radians
    float yaw;      // radians
    Vec4 rotation;  // w, x, y, z
    Vec3 direction;

private:
    bool HasMap() const { return width > 0 && height > 0 && cells.Count() == uint64_t(width) * height; }
    bool InGrid(int32_t i, int32_t j) const { return i >= 0 && j >= 0 && uint32_t(i) < width && uint32_t(j) < height; }
};

// The game's rain object; built on first use.
CRainSystem& GetRainSystem();
