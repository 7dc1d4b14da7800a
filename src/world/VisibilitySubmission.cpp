// The visibility scene's part of the world's render submission: culled submission and the debug displays.
#include "world/VisibilityScene.h"

#include <algorithm>

#include "console/CVarTable.h"
#include "render/scene/DebugDrawQueues.h"
#include "render/scene/DebugShapes.h"
#include "render/scene/SceneMath.h"
#include "world/World.h"

namespace VisibilitySubmissionLocal {

constexpr uint32_t kDebugList = 13;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kYellow = 0xFFFFFF00u;
constexpr uint32_t kMagenta = 0xFFFF00FFu;
constexpr uint32_t kSplitLabels = 0xFFFF0044u;

bool Test(const TBitSet& bits, uint32_t index) { return index < bits.BitCount() && bits.TestBit(index); }

// The box of every entry that lies in a cell, in one colour when its bit is set and red otherwise.
void DrawEntryBoxes(const COctree& octree, const TBitSet& bits, uint32_t setColour) {
    for (uint32_t id = 0; id < octree.entries.Count(); ++id) {
        if (id >= octree.cellOfEntry.Count() || octree.cellOfEntry[id] == kOctreeNone) {
            continue;  // free or always visible
        }
        const BoundingBox& box = octree.entries[id].bounds;
        DrawBox3D(DebugBox{box.min, box.max}, Test(bits, id) ? setColour : kRed, kDebugList);
    }
}

}  // namespace VisibilitySubmissionLocal

void CVisibilityScene::SubmitVisible() {
    resultsFresh_ = 0;
    // One slot per entry id: an entity is prepared once per entry even when it is submitted for both passes.
    TVisArray<int32_t> contextCache;
    contextCache.Resize(renderables_.entries.Count());
    for (int32_t& slot : contextCache) {
        slot = -1;
    }
    SubmitEntryList(visibleRenderables_, 1, contextCache);
    SubmitEntryList(renderables_.alwaysVisible, 1, contextCache);
    SubmitEntryList(shadowCasters_, 2, contextCache);
    SubmitEntryList(renderables_.alwaysVisible, 2, contextCache);
    for (uint16_t id : visibleLights_) {
        if (CEntity* light = GetLightEntry(id)) {
            light->PrepareRender();
        }
    }
}

void CVisibilityScene::SubmitEntryList(const OctreeIdList& list, uint32_t passMask, TVisArray<int32_t>& contextCache) {
    for (uint32_t i = 0; i < list.Count(); ++i) {
        const uint16_t id = list[i];
        CEntity* owner = nullptr;
        uint16_t part = 0;
        if (!GetRenderableEntry(id, owner, part) || !owner) {
            continue;
        }
        if (id >= contextCache.Count()) {
            const uint32_t from = contextCache.Count();
            contextCache.Resize(uint32_t(id) + 1);
            for (uint32_t k = from; k < contextCache.Count(); ++k) contextCache[k] = -1;
        }
        if (contextCache[id] == -1) {
            contextCache[id] = owner->PrepareRender();
        }
        owner->SubmitRenderPart(contextCache[id], part, passMask, renderables_.entries[id].bounds);
    }
}

void CVisibilityScene::DrawDebug(float gameFrameTime) {
    using namespace VisibilitySubmissionLocal;
    resultsFresh_ = 0;
    if (v_show_frustum.GetInt() >= 1) {
        DrawFrustumBox3D(viewMatrix_, kRed);
        float shadowClipToWorld[16];
        Matrix4Inverse(shadowMatrix_, shadowClipToWorld);
        DrawFrustumBox3D(shadowClipToWorld, kBlue);
    }
    if (v_show_beamtree.GetInt() >= 1 && !viewTree_.nodes.IsEmpty()) {
        viewTree_.DrawDebug(0, viewPolygon_);
    }
    const uint32_t split = uint32_t(v_show_split.GetInt());
    if (split > 0 && split < viewTree_.nodes.Count()) {
        DrawConvexEdgeLabels(viewTree_, split, kSplitLabels, viewPolygon_);
    }
    if (v_show_bsp.GetInt() >= 1 && !occluderTree_.nodes.IsEmpty()) {
        uint32_t counter = 0;
        occluderTree_.DrawDebug(0, viewTree_.eye, counter, uint32_t(std::max(0, v_max_occluders.GetInt())));
    }
    if (v_show_convex.GetInt() != -1) {
        DrawVisConvexDebug(occluderTree_);
    }
    if (v_show_halfedge.GetInt() >= 1) {
        DrawVisHalfEdgeDebug(occluderTree_);
    }
    if (v_show_grid.GetInt() >= 1) {
        renderables_.DrawDebug(kBlue);
        lights_.DrawDebug(kYellow);
    }
    switch (v_show_boxes.GetInt()) {
        case 1:
            DrawEntryBoxes(renderables_, visibleRenderableBits_, kWhite);
            break;
        case 2:
            DrawEntryBoxes(lights_, visibleLightBits_, kYellow);
            break;
        case 3:
            DrawEntryBoxes(renderables_, shadowCasterBits_, kGreen);
            break;
        default:
            break;
    }
    if (v_show_events.GetInt() == 1 && g_world) {
        for (uint32_t id = 0; id < eventsRequested_.BitCount(); ++id) {
            if (!eventsRequested_.TestBit(id)) {
                continue;
            }
            const CEntity* entity = g_world->GetEntity(int32_t(id));
            if (!entity) {
                continue;
            }
            const uint32_t colour = Test(becameVisible_, id) ? kMagenta : Test(becameHidden_, id) ? kGreen : kBlue;
            const SEntityBox box = entity->GetBounds();
            DrawBox3D(DebugBox{box.min, box.max}, colour, kDebugList);
        }
    }
    if (d_visual_debug.GetInt() == 1) {
        FlushDebugDrawQueues(gameFrameTime);
    }
}
