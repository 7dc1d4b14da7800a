// The counting, reloading and listing of the resource base classes.
#include "resources/Resource.h"

#include <cstdio>
#include <cstring>

#include "core/LowLevelMutex.h"

// Keeps the use counts of resources and ties two things to the steps between 0 and 1: the counts
// of a resource's dependencies and, for rendering resources, the device data. The rendering
// overrides hold the manager's lock, run the base step, then test the count against 0 to create or
// drop. The base step takes that lock again, so it has to be recursive. Reload replaces contents
// without touching any count.
void CEngineRes::AddRef(bool withDependencies) {
    ScopedLock hold(&managerLock);
    // The manager's Get passes false for a new resource, whose Load may already have counted its
    // dependencies through their own Get.
    if (refCount.load() == 0 && withDependencies) {
        for (CEngineRes* dependency : dependencies) {
            dependency->AddRef(true);
        }
    }
    ++refCount;
}

void CEngineRes::Release() {
    ScopedLock hold(&managerLock);
    if (--refCount == 0) {
        for (CEngineRes* dependency : dependencies) {
            dependency->Release();
        }
    }
}

bool CEngineRes::Reload() {
    if (!CanReload()) {
        return false;
    }
    Unload();
    return Load();
}

namespace {

int FormatResourceDebugLine(char* buffer32, const String& name, bool rendering) {
    char local[32];
    char* out = buffer32 ? buffer32 : local;
    const int width = 60 - name.Length();
    // The result is itself a printf format: a 15-character name gives width 45 and "%s% 45s
    // ref#:%3d dep:%3d\n", 25 characters, or 28 with the rendering column.
    return std::snprintf(out, 32, rendering ? "%%s%% %ds ref#:%%3d dep:%%3d %%s\n" : "%%s%% %ds ref#:%%3d dep:%%3d\n",
                         width);
}

}  // namespace

int CEngineRes::DebugLine(char* buffer32) { return FormatResourceDebugLine(buffer32, name, false); }

void CEngineRes::GetInfo(ResourceInfo& out) {
    out.name = name;
    out.refCount = refCount.load();
    out.dependencyCount = int32_t(dependencies.Count());
}

void CRenderingRes::AddRef(bool withDependencies) {
    ScopedLock hold(&managerLock);
    const int32_t before = refCount.load();
    CEngineRes::AddRef(withDependencies);
    if (before == 0) {
        CreateDeviceData();
        hasDeviceData = true;
    }
}

void CRenderingRes::Release() {
    ScopedLock hold(&managerLock);
    CEngineRes::Release();
    if (refCount.load() == 0) {
        hasDeviceData = false;
        ReleaseDeviceData();
    }
}

bool CRenderingRes::Reload() {
    if (!CanReload()) {
        return false;
    }
    if (hasDeviceData) {
        ReleaseDeviceData();
    }
    Unload();
    const bool loaded = Load();
    if (hasDeviceData) {
        return CreateDeviceData();
    }
    return loaded;
}

int CRenderingRes::DebugLine(char* buffer32) { return FormatResourceDebugLine(buffer32, name, true); }

void CRenderingRes::GetInfo(ResourceInfo& out) {
    CEngineRes::GetInfo(out);
    out.resident = deviceHandle != 0;
}
