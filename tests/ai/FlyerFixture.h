// Flyer zones made as map scripts make them, and a fixture that gives back the zones and empties the graph.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "ai/AgentsManager.h"
#include "ai/FlyerZone.h"
#include "ai/FlyerZoneGraph.h"
#include "ai/TriggerZone.h"
#include "ai/behaviours/FlyerSteering.h"

// A flyer zone over the outline from `bottom` up `height`, in the group, finished (registered) unless told not.
inline CFlyerZone* MakeFlyerZone(std::initializer_list<Vec2> outline, float bottom, float height, const char* group,
                                 bool finish = true) {
    auto* zone = static_cast<CFlyerZone*>(CTriggerZone::Create(TRIGGER_TYPE_FLYER));
    zone->SetHeight(height);
    for (const Vec2& corner : outline) zone->AddPoint(Vec3{corner.x, corner.y, bottom});
    zone->SetGroupId(group);
    if (finish) zone->PostConstruction();
    return zone;
}

// The rectangle x0..x1 by y0..y1.
inline CFlyerZone* MakeBoxZone(float x0, float y0, float x1, float y1, float bottom, float height,
                               const char* group = "air", bool finish = true) {
    return MakeFlyerZone({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, bottom, height, group, finish);
}

inline std::vector<CFlyerZone*> LinkedZones(const CFlyerZone* zone) {
    return std::vector<CFlyerZone*>(zone->linkedZones.begin(), zone->linkedZones.end());
}

class FlyerTest : public ::testing::Test {
protected:
    void SetUp() override { g_flyerZoneGraph.Clear(); }
    void TearDown() override {
        g_agentsManager.DestroyAllTriggers();
        g_flyerZoneGraph.Clear();
    }
};
