// The world's forward-light selection: the lights that touch a box, ranked, packed four to a block.
#include "world/World.h"

#include <algorithm>

#include "render/RenderFrameState.h"
#include "render/Renderer.h"
#include "world/entities/EntityLight.h"

// Works in the candidate list the visibility scene lends out, so every call overwrites the ids
// left by the previous one.
bool CWorld::SelectLights(const SEntityBox& box, uint32_t& blockCount, bool& ambientCube, Vec4 block[15]) {
    OctreeIdList& list = m_visibility.LightsNearBox();
    list.Clear();
    m_visibility.QueryLights(box, list);
    // The index advances only past a kept light: RemoveAtSwap fills slot i with another id, which
    // must be tested too. Importance is computed here because the sort below ranks by it.
    for (uint32_t i = 0; i < list.Count();) {
        auto* light = static_cast<CEntityLight*>(m_visibility.GetLightEntry(list[i]));
        if (light && light->TouchesBox(box)) {
            light->ComputeImportance();
            ++i;
        } else {
            list.RemoveAtSwap(i);
        }
    }
    if (list.Count() > 1) {
        std::sort(list.begin(), list.end(), [this](uint16_t a, uint16_t b) {
            return CompareLightImportance(static_cast<const CEntityLight*>(m_visibility.GetLightEntry(a)),
                                          static_cast<const CEntityLight*>(m_visibility.GetLightEntry(b)));
        });
    }
    const uint32_t count = std::min(list.Count(), 4u);
    for (uint32_t i = 0; i < count; ++i) {
        static_cast<const CEntityLight*>(m_visibility.GetLightEntry(list[i]))->WriteForwardConstants(i % 4, block);
    }
    // With three lights only lane 3 is zeroed. With none, count % 4 is 0 and the block stays as
    // the caller passed it, so blockCount must be checked first.
    if (count % 4 != 0) {
        for (uint32_t lane = count % 4; lane < 4; ++lane) {
            block[lane] = Vec4{0.0f, 0.0f, 0.0f, 0.0f};
        }
    }
    // Rounds up: 0 lights give 0 blocks, 1 light gives 4 / 4 = 1, and 4 lights give 7 / 4 = 1.
    blockCount = (count + 3) / 4;
    ambientCube =
        g_renderer && g_renderer->GetWritingFrameState()->environment.ambientCube[ENV_AMBIENT_CUBE_ENABLED] != 0.0f;
    return true;
}
