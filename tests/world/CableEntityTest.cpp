// The cable entity: points sampled along its curve, the resample after key changes, and its world bounds.
#include <gtest/gtest.h>

#include <cmath>

#include "anim/CurvesManager.h"
#include "world/World.h"
#include "world/entities/EntityCable.h"

namespace CableEntityTestLocal {

class CableEntityTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_world = new CWorld();
        g_world = m_world;
        g_worldHierarchy = &m_world->m_hierarchy;
    }
    void TearDown() override {
        delete m_world;
        g_world = nullptr;
        g_worldHierarchy = nullptr;
        GetCurvesManager().ClearAllCurves();
    }
    // A straight curve along x from 0 to `length` (two keys, linear).
    int32_t Line(float length) {
        const int32_t id = GetCurvesManager().CreateCurve3D(64);
        GetCurvesManager().AddNode3D(id, 0, 0, 0, -1);
        GetCurvesManager().AddNode3D(id, length, 0, 0, -1);
        return id;
    }
    static bool IsInverted(const SEntityBox& box) { return box.min.x > box.max.x && box.min.z > box.max.z; }

    CWorld* m_world = nullptr;
};

}  // namespace CableEntityTestLocal

using namespace CableEntityTestLocal;

TEST_F(CableEntityTest, PointsEverySegmentAlongTheCurve) {
    CEntityCable* cable = CEntityCable::CreateCable();
    EXPECT_TRUE(cable->IsInWorld());
    cable->SetCurve(Line(1.1f));
    cable->Create();
    // A point each time the walk (in steps of a tenth of a segment) has gone a segment: 0, ~0.26, ... ~1.05;
    // the end key at 1.1 is no segment boundary.
    ASSERT_EQ(cable->m_points.Count(), 5u);
    EXPECT_EQ(cable->m_points[0].position.x, 0.0f);
    for (uint32_t i = 0; i < 5; ++i) {
        if (i > 0) {
            const float gap = cable->m_points[i].position.x - cable->m_points[i - 1].position.x;
            EXPECT_GE(gap, 0.2499f) << i;
            EXPECT_LT(gap, 0.25f + 1.1f * 0.025f) << i;
        }
        EXPECT_FLOAT_EQ(cable->m_points[i].direction.x, 1.0f) << i;
        EXPECT_FLOAT_EQ(cable->m_points[i].smoothedDirection.x, 1.0f) << i;
    }
    EXPECT_LT(cable->m_points[4].position.x, 1.1f);
    // Twice gives the same points.
    const float last = cable->m_points[4].position.x;
    cable->Create();
    ASSERT_EQ(cable->m_points.Count(), 5u);
    EXPECT_EQ(cable->m_points[4].position.x, last);
}

TEST_F(CableEntityTest, ChangedKeysAreResampledBeforeTheNextCreate) {
    CEntityCable* cable = CEntityCable::CreateCable();
    const int32_t id = Line(1.1f);
    cable->SetCurve(id);
    cable->Create();
    ASSERT_EQ(cable->m_points.Count(), 5u);
    // The end key moves out to 2.1 (a curve evaluated at its old scale would keep its old samples).
    CCurve3D* curve = GetCurvesManager().GetCurve3D(id).Get();
    curve->nodes[1].value = Vec3{2.1f, 0, 0};
    ++curve->version;
    cable->Create();
    ASSERT_GE(cable->m_points.Count(), 8u);
    EXPECT_GT(cable->m_points[cable->m_points.Count() - 1].position.x, 1.8f);
}

TEST_F(CableEntityTest, ShortSingleKeyEmptyAndMissingCurves) {
    CEntityCable* cable = CEntityCable::CreateCable();
    cable->Create();
    EXPECT_EQ(cable->m_points.Count(), 0u) << "no curve, nothing to sample";

    const int32_t single = GetCurvesManager().CreateCurve3D(64);
    GetCurvesManager().AddNode3D(single, 2, 3, 4, -1);
    cable->SetCurve(single);
    cable->Create();
    ASSERT_EQ(cable->m_points.Count(), 1u);
    EXPECT_EQ(cable->m_points[0].position.y, 3.0f);
    EXPECT_EQ(cable->m_points[0].direction.z, 1.0f);

    cable->SetCurve(Line(0.2f));
    cable->Create();
    EXPECT_EQ(cable->m_points.Count(), 1u) << "shorter than a segment";

    for (int32_t id : {-1, 9999}) {
        cable->SetCurve(id);
        ASSERT_NE(cable->m_curve.Get(), nullptr);
        cable->Create();
        EXPECT_EQ(cable->m_points.Count(), 1u) << id;
    }
}

TEST_F(CableEntityTest, BoundsFollowThePlacementAndStayInvertedWithoutPoints) {
    CEntityCable* cable = CEntityCable::CreateCable();
    cable->LateUpdate();
    EXPECT_TRUE(IsInverted(cable->GetBounds()));
    EXPECT_TRUE(m_world->m_hierarchy.IsDirty(cable->m_transformId));
    EXPECT_NE(cable->m_lateUpdateIndex, -1);

    cable->SetCurve(Line(1.0f));
    cable->Create();
    // A quarter turn about z carries the x-axis cable onto the world matrix's first row, -y; then it is
    // moved to (5, 0, 2).
    const float h = std::sqrt(0.5f);
    cable->SetLocalTransform(Vec3{5, 0, 2}, Vec4{h, 0, 0, h});
    m_world->m_hierarchy.UpdateAll();
    const float* m = m_world->m_hierarchy.GetRecord(cable->m_transformId).world;
    ASSERT_NEAR(m[1], -1.0f, 1e-5f);
    cable->LateUpdate();
    const SEntityBox box = cable->GetBounds();
    const float reach = cable->m_points[cable->m_points.Count() - 1].position.x;
    EXPECT_NEAR(box.min.x, 5.0f, 1e-4f);
    EXPECT_NEAR(box.max.x, 5.0f, 1e-4f);
    EXPECT_NEAR(box.min.y, -reach, 1e-4f);
    EXPECT_NEAR(box.max.y, 0.0f, 1e-4f);
    EXPECT_NEAR(box.min.z, 2.0f, 1e-4f);

    // Unchanged, the cable keeps its box and leaves its transform alone; moved, its box follows.
    m_world->m_hierarchy.UpdateAll();
    ASSERT_FALSE(m_world->m_hierarchy.IsDirty(cable->m_transformId));
    cable->LateUpdate();
    EXPECT_FALSE(m_world->m_hierarchy.IsDirty(cable->m_transformId));
    EXPECT_EQ(cable->GetBounds().min.y, box.min.y);
    cable->SetLocalTransform(Vec3{5, 3, 2}, Vec4{h, 0, 0, h});
    m_world->m_hierarchy.UpdateAll();
    cable->LateUpdate();
    EXPECT_TRUE(m_world->m_hierarchy.IsDirty(cable->m_transformId));
    EXPECT_NEAR(cable->GetBounds().max.y, 3.0f, 1e-4f);

    cable->SetCurve(-1);
    cable->m_points.Clear();
    cable->LateUpdate();
    EXPECT_TRUE(IsInverted(cable->GetBounds()));
}
