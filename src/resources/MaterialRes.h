// CMaterialRes: a material (".mat": shader family, constants, textures and render options) and its manager.
#pragma once

// A material is read from the INI text "<name>.mat": the Shader section gives shader constants by name
// (numbers) and texts (the family under "Name", the defines under "CustomParams", texture names by sampler);
// the Options section sets the flags and values below. Loading re-applies every default except CullTest and
// NoDraw, which keep what an earlier load gave them unless the file sets them. Loaded on the thread that
// gets it; no lock of its own.

#include <cstdint>

#include "core/Map.h"
#include "core/MemoryTags.h"
#include "core/String.h"
#include "core/Vec.h"
#include "resources/Resource.h"
#include "resources/ResourceManager.h"

// Bits of CMaterialRes::flags.
enum EMaterialFlag : uint8_t {
    MATERIAL_FOG_RECEIVER = 0x01,
    MATERIAL_MOOD_COLOR_RECEIVER = 0x02,
    MATERIAL_SHADOW_CASTER = 0x04,
    MATERIAL_SHADOW_CASTER_LOCAL = 0x08,
    MATERIAL_LIGHTING = 0x10,
    MATERIAL_NO_DRAW = 0x20,
    MATERIAL_BLOCK_SUN_SHAFTS = 0x40,
    MATERIAL_WIND_DIRECTION = 0x80,
};
// Bits of CMaterialRes::flags2.
enum EMaterialFlag2 : uint8_t { MATERIAL_INSTANCING = 0x01, MATERIAL_DECAL_ENABLE = 0x02 };

class CMaterialRes : public CEngineRes {
public:
    explicit CMaterialRes(String resourceName);

    // Reads the .mat file; false when it is missing or empty.
    bool Load() override;
    // True when the file does not open or was written after the last load.
    bool CanReload() override;
    // Load again (without Unload) when CanReload.
    bool Reload() override;

    // The numeric Shader value of the name; false (out untouched) when there is none.
    bool FindParam(const String& paramName, Vec4* out) const;
    bool HasFlag(uint8_t flag) const { return (flags & flag) != 0; }

    TMap<String, Vec4, TaggedAllocator<MEMTAG_RESOURCE>> parameters;
    TMap<String, String, TaggedAllocator<MEMTAG_RESOURCE>> textParameters;
    uint8_t specialRenderMode = 0;
    uint8_t dissolveMode = 1;
    uint8_t flags = 0;
    uint8_t flags2 = 0;
    int32_t decalMode = 0;
    int32_t blendMode = 0;
    int32_t cullTest = 1;
    int32_t physicsCollisionGroup = 1;
    Vec3 surfaceVelocity{0.0f, 0.0f, 0.0f};
    float windMultiplier = 1.0f;
    float windDirection[2] = {0.0f, 0.0f};
    float sortOffset = 0.0f;

    // The option values every load starts from (CullTest and NoDraw keep theirs).
    void ApplyDefaults();

private:
    void ApplyOption(const String& key, const String& value);
};

// The material manager; its default is "data/materials/generic".
extern CResourceManager<CMaterialRes> g_materialManager;
