// GPU queries that live with the device (frame pacing, the occlusion pool) and the release of device objects.
#include "render/Renderer.h"

// Creates, hands out and releases the renderer's event and occlusion queries, and lets go of
// everything tied to the device. Both create steps keep existing GpuQuery wrappers and drop the
// old device query first, so they can run again on a new device; a failed creation leaves the
// wrapper with a null query. ReleaseDeviceObjects runs both query releases, and DestroyDevice runs
// it while the device is still alive.
void CRenderer::CreateSyncQueries() {
    for (GpuQuery*& query : syncQueries) {
        if (!query) {
            query = new GpuQuery();
        }
        query->ReleaseQuery();
        if (!query->Create(device, gfx::QUERY_EVENT)) {
            query->query = nullptr;
        }
    }
    syncIndex = 0;
}

void CRenderer::ReleaseSyncQueries() {
    for (GpuQuery*& query : syncQueries) {
        if (query) {
            query->ReleaseQuery();
            delete query;
            query = nullptr;
        }
    }
}

void CRenderer::CreateOcclusionQueries() {
    for (OcclusionQuerySlot& slot : occlusionQueries) {
        // This value marks a slot without an owner, so it cannot double as a real key.
        slot.ownerKey = 0xFFFFFFFFu;
        slot.lastUse = 0;
        slot.lastVisible = 0.0f;
        if (!slot.query) {
            slot.query = new GpuQuery();
        }
        slot.query->ReleaseQuery();
        if (!slot.query->Create(device, gfx::QUERY_OCCLUSION)) {
            slot.query->query = nullptr;
        }
    }
}

// Returns the slot the key already owns, with its lastVisible kept, or takes over the least
// recently used one. Null means that every slot is too recent, so the caller must cope without a
// query.
OcclusionQuerySlot* CRenderer::AcquireOcclusionQuery(uint32_t ownerKey) {
    for (OcclusionQuerySlot& slot : occlusionQueries) {
        if (slot.ownerKey == ownerKey) {
            slot.lastUse = frameCounter;
            return &slot;
        }
    }
    // A slot used in this or the previous frame may still have an answer on its way.
    OcclusionQuerySlot* oldest = nullptr;
    for (OcclusionQuerySlot& slot : occlusionQueries) {
        // In frame 10 a slot last used in frame 8 qualifies (9 < 10), one from frame 9 does not
        // (10 < 10).
        if (slot.lastUse + 1 < frameCounter && (!oldest || slot.lastUse < oldest->lastUse)) {
            oldest = &slot;
        }
    }
    if (!oldest) {
        return nullptr;
    }
    oldest->ownerKey = ownerKey;
    oldest->lastUse = frameCounter;
    // The new owner must not inherit the previous owner's visibility.
    oldest->lastVisible = 0.0f;
    if (oldest->query) {
        oldest->query->Clear();
    }
    return oldest;
}

void CRenderer::ReleaseOcclusionQueries() {
    for (OcclusionQuerySlot& slot : occlusionQueries) {
        if (slot.query) {
            slot.query->ReleaseQuery();
            delete slot.query;
            slot.query = nullptr;
        }
    }
}

void CRenderer::ReleaseDeviceObjects() {
    ReleaseSyncQueries();
    for (LightVolumeMesh& mesh : lightVolumes) {
        gfx::SafeRelease(mesh.vertexBuffer);
        gfx::SafeRelease(mesh.indexBuffer);
    }
    for (RenderTargetRecord& target : renderTargets) {
        if (target.texture) {
            ReleaseRenderTarget(target);
            target.width = 0;
            target.height = 0;
        }
    }
    ReleaseRenderTarget(localShadowMap);
    localShadowMap.width = 0;
    localShadowMap.height = 0;
    sunShadowCache.Invalidate();
    localShadowCache.Invalidate();
    ReleaseOcclusionQueries();
}

void CRenderer::DestroyDevice() {
    ReleaseVertexDeclarations();
    ReleaseDeviceObjects();
    // Unbind everything first, so the device holds no references to resources when it is released.
    if (device) {
        for (uint32_t stage = 0; stage < gfx::kSamplerStageCount; ++stage) {
            device->SetTexture(stage, nullptr);
        }
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
    }
    gfx::SafeRelease(device);
    gfx::SafeRelease(system);
}
