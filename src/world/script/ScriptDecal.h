// QDecal: the scripts' namespace of decal functions.
#pragma once

#include <cstdint>

// The binding's record of a hit (script/bind/ScriptValueClasses.h).
namespace ScriptBindRecords {
struct CPhysicsContactInfo;
}

struct QDecal {
    // The decal's entity id, or 0 when the contact hit nothing or the decal could not be placed.
    static int32_t Spawn(const char* material, ScriptBindRecords::CPhysicsContactInfo* contact, float size,
                         bool randomOrientation, float fadeTime, float extra, bool flag);
    static void Destroy(int32_t id, float fadeTime);
};
