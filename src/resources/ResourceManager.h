// CResourceManager<T>: finds a resource by name or creates and loads it, with a fallback default.
#pragma once

// One manager per kind, a global built before the program starts. Get("a/b") and Get("a\\b") name one
// resource (stored under "a\\b"). A name that cannot be loaded gets the kind's default resource (made at the
// first failure, never mapped under its own name) and stays mapped to it; a kind without a default answers
// null and tries again next time. Every Get is paired with one Release by its holder.
//
// Threads: Get, Create and the map are guarded by a recursive lock per manager, so loader threads may
// overlap; a kind's Load may Get other resources (its dependencies) on the same thread. A name requested
// again while its own creation runs (a file that lists itself, or a cycle) gets the default (or null) with
// a console warning instead of recursing.

#include <cstdint>
#include <new>

#include "core/DynArray.h"
#include "core/LowLevelMutex.h"
#include "core/Map.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/String.h"
#include "resources/Resource.h"

class IResourceManager {
public:
    virtual ~IResourceManager() = default;
    // Appends one record per mapped name, in map order.
    virtual void GetResourceInfos(TDynArray<ResourceInfo>& out) = 0;
};

// Shared by every manager: the "/" to "\\" key and the warning about a name requested during its creation.
String NormaliseResourceName(const String& name);
void WarnResourceRequestedDuringCreate(const String& name);

template <typename T>
class CResourceManager : public IResourceManager {
public:
    using TResourceMap = TMap<String, T*, TaggedAllocator<MEMTAG_RESOURCE>>;

    explicit CResourceManager(const char* defaultResourceName) : defaultName(defaultResourceName) {
        lock = CLowLevelMutex::Create();
        if (lock) {
            lock->Init();
        }
    }
    ~CResourceManager() override { DestroyLowLevelMutex(&lock); }
    CResourceManager(const CResourceManager&) = delete;
    CResourceManager& operator=(const CResourceManager&) = delete;

    // The resource with one more reference; the default (also counted) when the name cannot be loaded;
    // null when it cannot be loaded and the kind has no default.
    T* Get(String requested) {
        const String key = NormaliseResourceName(requested);
        ScopedLock hold(&lock);
        if (T* const* found = resources.FindValue(key)) {
            (*found)->AddRef(true);
            return *found;
        }
        T* resource = nullptr;
        if (creating.Find(key)) {
            WarnResourceRequestedDuringCreate(key);
        } else {
            creating.FindOrInsert(key);
            resource = Create(key);
            creating.Remove(key);
            if (resource && resource->NeedsUpdate()) {
                updateList.Add(resource);
            }
        }
        const bool mapIt = resource != nullptr || !creatingNameDuringFallback(key);
        if (!resource) {
            resource = GetDefault();
            if (!resource) {
                return nullptr;
            }
        }
        resource->AddRef(false);
        if (mapIt) {
            resources.Set(key, resource);
        }
        return resource;
    }

    // Constructs the resource under the name and loads it; a failed Load destroys it (null).
    T* Create(String key) {
        void* memory = g_memoryManager->Alloc(sizeof(T), MEMTAG_RESOURCE);
        if (!memory) {
            return nullptr;
        }
        T* resource = new (memory) T(key);
        resource->managerLock = lock;
        if (!resource->Load()) {
            DestroyResource(resource);
            return nullptr;
        }
        return resource;
    }

    // Update(gameTime) on every resource of the update list, in order (the list may grow meanwhile).
    void UpdateAll(float gameTime) {
        ScopedLock hold(&lock);
        for (uint32_t i = 0; i < updateList.Count(); ++i) {
            updateList[i]->Update(gameTime);
        }
    }

    // Shutdown: every mapped resource but the default, then the default once, is unloaded and destroyed;
    // the map is emptied. Counts and device data are not consulted.
    void DestroyAll() {
        ScopedLock hold(&lock);
        for (TMapIterator<String, T*, TaggedAllocator<MEMTAG_RESOURCE>> it(resources); !it.IsEnd(); it.Advance()) {
            T* resource = it->value;
            if (resource != defaultResource) {
                resource->Unload();
                DestroyResource(resource);
            }
        }
        if (defaultResource) {
            defaultResource->Unload();
            DestroyResource(defaultResource);
            defaultResource = nullptr;
        }
        resources.Clear();
        updateList.Clear();
    }

    void GetResourceInfos(TDynArray<ResourceInfo>& out) override {
        ScopedLock hold(&lock);
        for (TMapIterator<String, T*, TaggedAllocator<MEMTAG_RESOURCE>> it(resources); !it.IsEnd(); it.Advance()) {
            ResourceInfo info;
            it->value->GetInfo(info);
            out.Add(info);
        }
    }

    TResourceMap resources;
    TDynArray<T*, TaggedAllocator<MEMTAG_RESOURCE>> updateList;
    T* defaultResource = nullptr;
    String defaultName;
    CLowLevelMutex* lock = nullptr;

private:
    // The default made at the first failure; null when the kind has none or it cannot be made.
    T* GetDefault() {
        if (defaultResource || defaultName.IsEmpty()) {
            return defaultResource;
        }
        const String key = NormaliseResourceName(defaultName);
        if (creating.Find(key)) {
            WarnResourceRequestedDuringCreate(key);
            return nullptr;
        }
        creating.FindOrInsert(key);
        defaultResource = Create(key);
        creating.Remove(key);
        return defaultResource;
    }

    // A name refused because its own creation is running is not mapped: the running creation maps it.
    bool creatingNameDuringFallback(const String& key) const { return creating.Find(key) != nullptr; }

    static void DestroyResource(T* resource) {
        resource->~T();
        g_memoryManager->Free(resource);
    }

    // Names whose Create runs on some thread now (under the lock, so on this thread).
    TSet<String, TaggedAllocator<MEMTAG_RESOURCE>> creating;
};
