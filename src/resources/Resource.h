// CEngineRes and CRenderingRes: the named, counted resources every asset kind derives from.
#pragma once

// A resource is created and loaded once by its manager (ResourceManager.h) and lives until shutdown; its
// count only decides whether it is in use. AddRef(true) on a resource whose count is 0 counts its
// dependencies again, and Release to 0 releases them, so a resource that comes back holds its dependencies
// again. A CRenderingRes also owns data on the device: made on the AddRef that raises the count from 0,
// dropped on the Release that brings it back to 0 (the kinds hand the device work to the renderer).
//
// Counts are atomic; the 0 <-> 1 steps are made under the owning manager's lock (AddRef and Release take it
// when the resource knows its manager), so two threads cannot both create or both drop device data.

#include <atomic>
#include <cstdint>

#include "core/DynArray.h"
#include "core/File.h"
#include "core/MemoryTags.h"
#include "core/String.h"

class CLowLevelMutex;

// The statistics of one resource (GetInfo).
struct ResourceInfo {
    String name;
    uint32_t sizeBytes = 0;
    int32_t refCount = 0;
    int32_t dependencyCount = 0;
    bool resident = false;
};

class CEngineRes {
public:
    explicit CEngineRes(String resourceName) : name(resourceName) {}
    // The kinds' destructors free their own data; Unload is not called by them.
    virtual ~CEngineRes() = default;
    CEngineRes(const CEngineRes&) = delete;
    CEngineRes& operator=(const CEngineRes&) = delete;

    // Reads the resource's files; false when it cannot be loaded (the manager then destroys it).
    virtual bool Load() { return true; }
    virtual void Unload() {}
    virtual bool CanReload() { return true; }
    // One more reference; from 0 with withDependencies, every dependency is counted again first.
    virtual void AddRef(bool withDependencies);
    // One reference less; at 0 every dependency is released (the object stays alive).
    virtual void Release();
    // Unload then Load when CanReload; returns Load's result (false when it cannot reload).
    virtual bool Reload();
    // Builds the listing-line format of the resource into a 32-character buffer; returns its length.
    virtual int DebugLine(char* buffer32);
    virtual void Update(float gameTime) { (void)gameTime; }
    virtual bool NeedsUpdate() { return false; }
    // Fills name, reference count and dependency count.
    virtual void GetInfo(ResourceInfo& out);

    int32_t GetRefCount() const { return refCount.load(); }

    std::atomic<int32_t> refCount{0};
    String name;
    TDynArray<CEngineRes*, TaggedAllocator<MEMTAG_RESOURCE>> dependencies;
    DosFileTime fileTime;
    // The lock of the manager that owns the resource (null for a resource made outside a manager).
    CLowLevelMutex* managerLock = nullptr;
};

class CRenderingRes : public CEngineRes {
public:
    explicit CRenderingRes(String resourceName) : CEngineRes(resourceName) {}

    // The base step, then CreateDeviceData on the 0 -> 1 step (dependencies get theirs first).
    void AddRef(bool withDependencies) override;
    // The base step, then ReleaseDeviceData on the 1 -> 0 step.
    void Release() override;
    // Drops and recreates the device data around Unload and Load when the resource has some.
    bool Reload() override;
    int DebugLine(char* buffer32) override;
    // Also resident = it has a device handle.
    void GetInfo(ResourceInfo& out) override;

    virtual bool CreateDeviceData() { return true; }
    virtual void ReleaseDeviceData() {}

    int32_t deviceHandle = 0;
    bool hasDeviceData = false;
};
