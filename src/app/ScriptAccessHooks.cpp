// Installs the application's clock and the resource managers into the script host, which sits below them.
#include "app/System.h"
#include "physics/PhysicsShapeRes.h"
#include "render/GeometryRes.h"
#include "render/SkinnedMeshRes.h"
#include "render/TextureRes.h"
#include "resources/ResourceKinds.h"
#include "script/host/ScriptEngineStatics.h"

namespace ScriptAccessHooksLocal {

// Real time: it runs on while the game is paused and is not scaled by bullet time.
float EngineTime() { return float(GetSystem().m_runningTime); }
float EngineFrameTime() { return GetSystem().m_realFrameTime; }

using ResourceScriptAccess::EKind;

void* GetResource(EKind kind, const String& name) {
    switch (kind) {
        case EKind::Texture:
            return g_textureManager.Get(name);
        case EKind::Geometry:
            return g_geometryManager.Get(name);
        case EKind::SkinnedMesh:
            return g_skinnedMeshManager.Get(name);
        case EKind::Havok:
            return g_havokResManager.Get(name);
        case EKind::PhysicsShape:
            return g_physicsShapeResManager.Get(name);
    }
    return nullptr;
}

void ReleaseResource(EKind kind, void* resource) {
    switch (kind) {
        case EKind::Texture:
            static_cast<CTextureRes*>(resource)->Release();
            return;
        case EKind::Geometry:
            static_cast<CGeometryRes*>(resource)->Release();
            return;
        case EKind::SkinnedMesh:
            static_cast<CAnimSkinnedMeshRes*>(resource)->Release();
            return;
        case EKind::Havok:
            static_cast<CHavokRes*>(resource)->Release();
            return;
        case EKind::PhysicsShape:
            static_cast<CPhysicsShapeRes*>(resource)->Release();
            return;
    }
}

// Plain pointers set before main: scripts run only once the application does.
struct CInstall {
    CInstall() {
        g_scriptEngineClock.engineTime = &EngineTime;
        g_scriptEngineClock.engineFrameTime = &EngineFrameTime;
        ResourceScriptAccess::g_hooks.get = &GetResource;
        ResourceScriptAccess::g_hooks.release = &ReleaseResource;
    }
};
CInstall g_install;

}  // namespace ScriptAccessHooksLocal
