// The resource kinds scripts obtain by name (those without a loader yet declared here), and the managers'
// script access.
#pragma once

// Scripts get resources by name and hand them back (one reference each). The script library sits below the
// libraries that own some of these managers (the physics shapes), so it reaches every manager through one
// hook table that the application installs at static initialisation. Without it every Get answers null and
// Release does nothing.

#include "core/String.h"
#include "resources/HavokRes.h"
#include "resources/Resource.h"

// The device resources are the renderer's (render/TextureRes.h, GeometryRes.h, SkinnedMeshRes.h) and the physics
// shapes the physics library's (physics/PhysicsShapeRes.h): both sit above the resource system.
class CAnimSkinnedMeshRes;
class CGeometryRes;
class CPhysicsShapeRes;
class CTextureRes;

namespace ResourceScriptAccess {

// The kinds scripts ask for.
enum class EKind : uint8_t { Texture, Geometry, SkinnedMesh, Havok, PhysicsShape };

template <class T>
struct TKindOf;
template <>
struct TKindOf<CTextureRes> {
    static constexpr EKind kKind = EKind::Texture;
};
template <>
struct TKindOf<CGeometryRes> {
    static constexpr EKind kKind = EKind::Geometry;
};
template <>
struct TKindOf<CAnimSkinnedMeshRes> {
    static constexpr EKind kKind = EKind::SkinnedMesh;
};
template <>
struct TKindOf<CHavokRes> {
    static constexpr EKind kKind = EKind::Havok;
};
template <>
struct TKindOf<CPhysicsShapeRes> {
    static constexpr EKind kKind = EKind::PhysicsShape;
};

// The managers' Get and Release by kind; the object is the kind's own class, passed untyped.
struct SHooks {
    void* (*get)(EKind kind, const String& name) = nullptr;
    void (*release)(EKind kind, void* resource) = nullptr;
};
extern SHooks g_hooks;

// The resource of the name, found or created and loaded, with one reference for the caller; null when none.
template <class T>
T* Get(const String& name) {
    if (!g_hooks.get) return nullptr;
    return static_cast<T*>(g_hooks.get(TKindOf<T>::kKind, name));
}
// Gives one reference back.
template <class T>
void Release(T* resource) {
    if (resource && g_hooks.release) g_hooks.release(TKindOf<T>::kKind, resource);
}
}  // namespace ResourceScriptAccess
