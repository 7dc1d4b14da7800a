// CEntityDecal: a decal projected onto a surface a physics query hit, as scripts reach it today.
#pragma once

#include <cstdint>

#include "core/Placeholder.h"

namespace ScriptBindRecords {
struct CPhysicsContactInfo;
}

// The world's decals give these their bodies: placement along the hit, fading and removal.
class CEntityDecal {
public:
    // Places a new decal at the contact; its entity id, or 0 (nothing left behind) when placement fails.
    static int32_t SpawnAtContact(const char* material, const ScriptBindRecords::CPhysicsContactInfo& contact, float size,
                                  bool randomOrientation, float fadeTime, float extra, bool flag) {
        IQ_PLACEHOLDER();
        (void)material, (void)contact, (void)size, (void)randomOrientation, (void)fadeTime, (void)extra, (void)flag;
        return 0;
    }
    // Fades the decal with that entity id out over fadeTime (at once when not above 0); unknown ids are ignored.
    static void DestroyById(int32_t id, float fadeTime) {
        IQ_PLACEHOLDER();
        (void)id, (void)fadeTime;
    }
};
