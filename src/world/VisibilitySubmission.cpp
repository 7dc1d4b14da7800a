// The visibility scene's part of the world's render submission: culled submission and the debug displays.
#include "world/VisibilityScene.h"

#include <algorithm>

#include "console/CVarTable.h"
#include "render/scene/DebugDrawQueues.h"
#include "render/scene/DebugShapes.h"
#include "render/scene/SceneMath.h"
#include "world/World.h"

namespace VisibilitySubmissionLocal {

// Hands the results of the visibility queries to the renderer and draws the debug displays.
// SubmitVisible sends each id list through SubmitEntryList, which finds an entry's owner, prepares
// it and submits the entry's part under a pass mask, while lights are only prepared. Both passes
// share the prepared contexts through a cache that lives for one submission. DrawDebug shows the
// matrices, trees and bit sets as the last passes left them, and both entry points mark the
// results as used.
constexpr uint32_t kDebugList = 13;
// The colours are ARGB with alpha in the top byte: 0xFFFF0000 is opaque red, 0xFF0000FF opaque
// blue.
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kYellow = 0xFFFFFF00u;
constexpr uint32_t kMagenta = 0xFFFF00FFu;
constexpr uint32_t kSplitLabels = 0xFFFF0044u;

// An index past the end counts as a clear bit, so entries newer than the last query can be asked
// about.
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
    m_resultsFresh = 0;
    // One slot per entry id: an entity is prepared once per entry even when it is submitted for both passes.
    TVisArray<int32_t> contextCache;
    // Sized by the entry table and not by the list lengths, because the cache is indexed by entry
    // id.
    contextCache.Resize(m_renderables.entries.Count());
    for (int32_t& slot : contextCache) {
        slot = -1;
    }
    SubmitEntryList(m_visibleRenderables, 1, contextCache);
    SubmitEntryList(m_renderables.alwaysVisible, 1, contextCache);
    SubmitEntryList(m_shadowCasters, 2, contextCache);
    SubmitEntryList(m_renderables.alwaysVisible, 2, contextCache);
    for (uint16_t id : m_visibleLights) {
        // Null for a light removed since the query, which is then skipped.
        if (CEntity* light = GetLightEntry(id)) {
            light->PrepareRender();
        }
    }
}

void CVisibilityScene::SubmitEntryList(const OctreeIdList& list, uint32_t passMask, TVisArray<int32_t>& contextCache) {
    // The count is read anew on each turn, so the index stays in range should preparing an owner
    // change the octree's always-visible list during the walk.
    for (uint32_t i = 0; i < list.Count(); ++i) {
        const uint16_t id = list[i];
        CEntity* owner = nullptr;
        uint16_t part = 0;
        if (!GetRenderableEntry(id, owner, part) || !owner) {
            continue;
        }
        // The entry was added after the cache was sized. With 100 slots and id 103 the cache grows
        // to 104, and slots 100 to 103 become -1 so that none is taken for a prepared context.
        if (id >= contextCache.Count()) {
            const uint32_t from = contextCache.Count();
            contextCache.Resize(uint32_t(id) + 1);
            for (uint32_t k = from; k < contextCache.Count(); ++k) contextCache[k] = -1;
        }
        // A PrepareRender that returns -1 looks the same as not yet prepared, so such an owner is
        // asked again when the entry comes up in the other pass.
        if (contextCache[id] == -1) {
            contextCache[id] = owner->PrepareRender();
        }
        owner->SubmitRenderPart(contextCache[id], part, passMask, m_renderables.entries[id].bounds);
    }
}

void CVisibilityScene::DrawDebug(float gameFrameTime) {
    using namespace VisibilitySubmissionLocal;
    m_resultsFresh = 0;
    if (v_show_frustum.GetInt() >= 1) {
        DrawFrustumBox3D(m_viewMatrix, kRed);
        float shadowClipToWorld[16];
        // This matrix leads from the world to shadow space and must be inverted for drawing;
        // m_viewMatrix is stored inverted already.
        Matrix4Inverse(m_shadowMatrix, shadowClipToWorld);
        DrawFrustumBox3D(shadowClipToWorld, kBlue);
    }
    if (v_show_beamtree.GetInt() >= 1 && !m_viewTree.nodes.IsEmpty()) {
        m_viewTree.DrawDebug(0, m_viewPolygon);
    }
    // A negative value wraps to a huge number and fails the range test below: -1 becomes
    // 4294967295. As 0 means off, node 0 cannot be picked.
    const uint32_t split = uint32_t(v_show_split.GetInt());
    if (split > 0 && split < m_viewTree.nodes.Count()) {
        DrawConvexEdgeLabels(m_viewTree, split, kSplitLabels, m_viewPolygon);
    }
    if (v_show_bsp.GetInt() >= 1 && !m_occluderTree.nodes.IsEmpty()) {
        uint32_t counter = 0;
        // Clamped before the cast, so a negative limit becomes 0 and not a huge unsigned number.
        m_occluderTree.DrawDebug(0, m_viewTree.eye, counter, uint32_t(std::max(0, v_max_occluders.GetInt())));
    }
    // Here -1 is the off value, and 0 already draws.
    if (v_show_convex.GetInt() != -1) {
        DrawVisConvexDebug(m_occluderTree);
    }
    if (v_show_halfedge.GetInt() >= 1) {
        DrawVisHalfEdgeDebug(m_occluderTree);
    }
    if (v_show_grid.GetInt() >= 1) {
        m_renderables.DrawDebug(kBlue);
        m_lights.DrawDebug(kYellow);
    }
    switch (v_show_boxes.GetInt()) {
        case 1:
            DrawEntryBoxes(m_renderables, m_visibleRenderableBits, kWhite);
            break;
        case 2:
            DrawEntryBoxes(m_lights, m_visibleLightBits, kYellow);
            break;
        case 3:
            DrawEntryBoxes(m_renderables, m_shadowCasterBits, kGreen);
            break;
        default:
            break;
    }
    if (v_show_events.GetInt() == 1 && g_world) {
        for (uint32_t id = 0; id < m_eventsRequested.BitCount(); ++id) {
            if (!m_eventsRequested.TestBit(id)) {
                continue;
            }
            const CEntity* entity = g_world->GetEntity(int32_t(id));
            if (!entity) {
                continue;
            }
            // The two sets describe the last dispatch only: magenta just came into view, green
            // just left it, blue had no change.
            const uint32_t colour = Test(m_becameVisible, id) ? kMagenta : Test(m_becameHidden, id) ? kGreen : kBlue;
            const SEntityBox box = entity->GetBounds();
            DrawBox3D(DebugBox{box.min, box.max}, colour, kDebugList);
        }
    }
    if (d_visual_debug.GetInt() == 1) {
        FlushDebugDrawQueues(gameFrameTime);
    }
}
