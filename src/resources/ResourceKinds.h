// The resource kinds scripts obtain by name (those without a loader yet declared here), and the managers'
// script access.
#pragma once

// Scripts get resources by name and hand them back (one reference each). The managers of these kinds come
// with their loaders; the texture and geometry managers live with the renderer, which the script library does
// not link. Until the script library reaches them every Get answers null and Release does nothing.

#include "core/Placeholder.h"
#include "core/String.h"
#include "resources/GeometryRes.h"
#include "resources/HavokRes.h"
#include "resources/Resource.h"
#include "resources/SkinnedMeshRes.h"
#include "resources/TextureRes.h"

// Defined by the physics library (physics/PhysicsShapeRes.h), which sits above the script library.
class CPhysicsShapeRes;

namespace ResourceScriptAccess {
// The resource of the name, found or created and loaded, with one reference for the caller; null when none.
template <class T>
T* Get(const String& name) {
    IQ_PLACEHOLDER();
    (void)name;
    return nullptr;
}
// Gives one reference back.
template <class T>
void Release(T* resource) {
    IQ_PLACEHOLDER();
    (void)resource;
}
}  // namespace ResourceScriptAccess
