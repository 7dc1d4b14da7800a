// Material resources: the .mat reader, its option table and the material manager.
#include "resources/MaterialRes.h"

#include <cmath>
#include <cstring>

#include "core/CrtNumbers.h"
#include "core/FileContainer.h"
#include "core/FileSystem.h"
#include "resources/MeshMetaInfo.h"

// Turns a material's INI text into shader parameters and render options. Load empties the
// parameter maps, notes the file's write time, resets the options through ApplyDefaults and then
// walks the sections: Shader entries are sorted into the two maps, Options entries go to
// ApplyOption. CanReload compares the noted time with the file's present one, and Reload runs Load
// again only when that test passes.
CResourceManager<CMaterialRes> g_materialManager("data/materials/generic");

namespace MaterialResLocal {

// A flag set or cleared by a number (a NaN counts as set).
void SetFlag(uint8_t& flags, uint8_t bit, float v) {
    // Both zeros clear the bit; any other number sets it, so 0.5 and -1 count as on.
    if (v != 0.0f) {
        flags = uint8_t(flags | bit);
    } else {
        flags = uint8_t(flags & ~bit);
    }
}

String FileNameOf(const String& name) { return String::Format("%s%s", name.c_str(), ".mat"); }

}  // namespace MaterialResLocal

CMaterialRes::CMaterialRes(String resourceName) : CEngineRes(resourceName) {}

void CMaterialRes::ApplyDefaults() {
    specialRenderMode = 0;
    dissolveMode = 1;
    // Keeping only the NoDraw bit of the old value also clears the local shadow caster and wind
    // direction bits. The result is 0x57, or 0x77 when NoDraw was set.
    flags = uint8_t((flags & MATERIAL_NO_DRAW) | MATERIAL_FOG_RECEIVER | MATERIAL_MOOD_COLOR_RECEIVER |
                    MATERIAL_SHADOW_CASTER | MATERIAL_LIGHTING | MATERIAL_BLOCK_SUN_SHAFTS);
    flags2 = MATERIAL_DECAL_ENABLE;
    decalMode = 0;
    blendMode = 0;
    physicsCollisionGroup = 1;
    surfaceVelocity = Vec3{0.0f, 0.0f, 0.0f};
    windMultiplier = 1.0f;
    windDirection[0] = windDirection[1] = 0.0f;
    sortOffset = 0.0f;
}

void CMaterialRes::ApplyOption(const String& key, const String& value) {
    using MaterialResLocal::SetFlag;
    float v = 0.0f;
    float* const one[] = {&v};
    // A plain number is tried first and settles the matter: unknown keys are ignored, and the
    // vector form below is reached only by text that does not start as a number.
    if (CrtScanFloats(value.c_str(), "%f", one) == 1) {
        const char* k = key.c_str();
        // Converting a float outside the int32 range is undefined in C++, so such values,
        // infinities and NaN become 0. Fractions are cut off: 2.9 gives 2.
        const int32_t whole = std::isfinite(v) && std::fabs(v) < 2147483648.0f ? int32_t(v) : 0;
        if (!strcmp(k, "SpecialRenderMode")) {
            // Only the low byte is kept, so 256 would be stored as 0.
            specialRenderMode = uint8_t(whole);
        } else if (!strcmp(k, "BlockSunShafts")) {
            SetFlag(flags, MATERIAL_BLOCK_SUN_SHAFTS, v);
        } else if (!strcmp(k, "DissolveMode")) {
            dissolveMode = uint8_t(whole);
        } else if (!strcmp(k, "CullTest")) {
            cullTest = whole;
        } else if (!strcmp(k, "DecalMode")) {
            decalMode = whole;
        } else if (!strcmp(k, "FogReceiver")) {
            SetFlag(flags, MATERIAL_FOG_RECEIVER, v);
        } else if (!strcmp(k, "Instancing")) {
            SetFlag(flags2, MATERIAL_INSTANCING, v);
        } else if (!strcmp(k, "MoodColorReceiver")) {
            SetFlag(flags, MATERIAL_MOOD_COLOR_RECEIVER, v);
        } else if (!strcmp(k, "ShadowCaster")) {
            SetFlag(flags, MATERIAL_SHADOW_CASTER, v);
        } else if (!strcmp(k, "ShadowCasterLocal")) {
            SetFlag(flags, MATERIAL_SHADOW_CASTER_LOCAL, v);
        } else if (!strcmp(k, "BlendMode")) {
            blendMode = whole;
        } else if (!strcmp(k, "Lighting")) {
            SetFlag(flags, MATERIAL_LIGHTING, v);
        } else if (!strcmp(k, "DecalEnable")) {
            SetFlag(flags2, MATERIAL_DECAL_ENABLE, v);
        } else if (!strcmp(k, "NoDraw")) {
            SetFlag(flags, MATERIAL_NO_DRAW, v);
        } else if (!strcmp(k, "PhysicsCollisionGroup")) {
            physicsCollisionGroup = whole;
        } else if (!strcmp(k, "WindMultiplier")) {
            windMultiplier = v;
        } else if (!strcmp(k, "WindDirOverride")) {
            // The value is in degrees: 90 gives a direction of about (0, 1). The flag is raised
            // even for angle 0, and only ApplyDefaults lowers it again.
            const float angle = v * 0.0174532924f;
            windDirection[0] = cosf(angle);
            windDirection[1] = sinf(angle);
            flags = uint8_t(flags | MATERIAL_WIND_DIRECTION);
        } else if (!strcmp(k, "SortOffset")) {
            sortOffset = v;
        }
        return;
    }
    Vec4 q{0.0f, 0.0f, 0.0f, 0.0f};
    float* const four[] = {&q.x, &q.y, &q.z, &q.w};
    // Three components give a direction and the fourth the speed. For "( 3, 0, 4, 10 )" the length
    // is 5, the direction (0.6, 0, 0.8) and the velocity (6, 0, 8).
    if (CrtScanFloats(value.c_str(), "( %f, %f, %f, %f )", four) == 4 && !strcmp(key.c_str(), "SurfaceVelocity")) {
        Vec3 direction{q.x, q.y, q.z};
        const float length = sqrtf(q.x * q.x + q.y * q.y + q.z * q.z);
        // Avoids dividing by zero; a near-zero direction is used as it is, so all zeros give no
        // velocity whatever the speed.
        if (length > 1e-7f) {
            direction = Vec3{q.x / length, q.y / length, q.z / length};
        }
        surfaceVelocity = Vec3{direction.x * q.w, direction.y * q.w, direction.z * q.w};
    }
}

bool CMaterialRes::Load() {
    textParameters.Clear();
    parameters.Clear();
    const String fileName = MaterialResLocal::FileNameOf(name);
    fileTime = DosFileTime();
    if (g_fileSystem) {
        Ptr<CFileReaderContainer> reader = g_fileSystem->OpenFile(fileName);
        if (reader && reader->file && reader->file->IsOpen()) {
            fileTime = reader->file->GetLastWriteTime();
        }
    }
    TDynArray<CFileSystem::CSimpleINISection> sections;
    // On failure the maps are already empty, while the options still hold their earlier values
    // because the defaults come after this point.
    if (!g_fileSystem || !g_fileSystem->LoadSimpleINI(sections, fileName)) {
        return false;
    }
    // Has to precede the sections, or it would wipe what the file sets.
    ApplyDefaults();
    for (const CFileSystem::CSimpleINISection& section : sections) {
        const bool shader = !strcmp(section.name.c_str(), "Shader");
        // Section names must match exactly, case included; others are skipped.
        if (!shader && strcmp(section.name.c_str(), "Options") != 0) {
            continue;
        }
        for (const String& key : section.keyOrder) {
            // keyOrder keeps the order of the file, while the values are looked up by key.
            const String* value = section.values.FindValue(key);
            if (!value) {
                continue;
            }
            if (shader) {
                SortParameterValue(key, *value, parameters, textParameters);
            } else {
                ApplyOption(key, *value);
            }
        }
    }
    return true;
}

// A file that cannot be checked counts as reloadable, which leaves it to Load to report the
// failure.
bool CMaterialRes::CanReload() {
    if (!g_fileSystem) {
        return true;
    }
    Ptr<CFileReaderContainer> reader = g_fileSystem->OpenFile(MaterialResLocal::FileNameOf(name));
    if (!reader || !reader->file || !reader->file->IsOpen()) {
        return true;
    }
    // An equal time counts as unchanged.
    return reader->file->GetLastWriteTime().dosDateTime > fileTime.dosDateTime;
}

// False means either that nothing needed reloading or that Load failed.
bool CMaterialRes::Reload() { return CanReload() ? Load() : false; }

bool CMaterialRes::FindParam(const String& paramName, Vec4* out) const {
    const Vec4* found = parameters.FindValue(paramName);
    if (!found) {
        return false;
    }
    // A null out turns the call into a plain test for the name.
    if (out) {
        *out = *found;
    }
    return true;
}
