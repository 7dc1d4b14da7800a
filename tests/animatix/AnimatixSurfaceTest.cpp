// Scenes on world surfaces: picking a cursor off a triangle list, outline bounds and the surface scene's life.
#include "AnimatixSceneFixture.h"
#include "animatix/AnimatixSurface.h"

namespace AnimatixSurfaceTestLocal {

using Values = AnimatixPickList::Values;

// A surface owner whose answers the test sets.
struct FakeSurfaceOwner : IAnimatixSurfaceOwner {
    Vec2 GetAnimatixCursor() const override { return cursor; }
    bool IsAnimatixTickVisible() const override { return alwaysTick || shown; }
    Vec3 GetAnimatixBoundsCentre() const override { return boundsCentre; }

    Vec2 cursor{kAnimatixNoCursor, kAnimatixNoCursor};
    bool alwaysTick = false;
    bool shown = false;
    Vec3 boundsCentre{0.0f, 0.0f, 0.0f};
};

// A pick list over the given triangles, one channel pair per triangle.
struct PickFixture {
    explicit PickFixture(int32_t count) { EXPECT_TRUE(list.Init(count)); }
    ~PickFixture() { list.Free(); }
    AnimatixPickList list;
};

TEST(AnimatixPickList, RaysHitInsideFromTheFrontOnly) {
    // One triangle in the z = 0 plane, normal +z: rays must run along +z to hit it.
    PickFixture f(1);
    const Values channels[2] = {{0.0f, 1.0f, 0.0f}, {5.0f, 5.0f, 5.0f}};  // A, C, B
    f.list.SetTriangle(0, Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}, channels);
    struct Case {
        const char* what;
        Vec3 origin;
        Vec3 direction;
        bool hit;
    };
    const float third = 1.0f / 3.0f;
    for (const Case& c :
         {Case{"centre", {third, third, -1}, {0, 0, 1}, true}, Case{"back side", {third, third, 1}, {0, 0, -1}, false},
          Case{"parallel", {third, third, -1}, {1, 0, 0}, false},
          Case{"on an edge", {0.5f, 0.0f, -1}, {0, 0, 1}, false},
          Case{"on a corner", {0.0f, 0.0f, -1}, {0, 0, 1}, false}, Case{"outside", {1.0f, 1.0f, -1}, {0, 0, 1}, false},
          Case{"behind the origin", {third, third, 1}, {0, 0, 1}, true}}) {
        float out[2] = {-7.0f, -7.0f};
        EXPECT_EQ(f.list.Pick(c.origin, c.direction, out), c.hit) << c.what;
        if (c.hit) {
            EXPECT_NEAR(out[0], third, 1e-5f) << c.what;  // the centre of corner values (0, 1, 0)
            EXPECT_NEAR(out[1], 5.0f, 1e-5f) << c.what;
        } else {
            EXPECT_EQ(out[0], -7.0f) << c.what << ": a miss leaves the output";
        }
    }
}

TEST(AnimatixPickList, NearestWinsLowerIndexOnTiesAndADiagonalIsNoHit) {
    // A unit quad of two triangles sharing the diagonal from (1,0) to (0,1), values u and v.
    PickFixture quad(2);
    const Values lower[2] = {{0, 0, 1}, {0, 1, 0}};
    const Values upper[2] = {{1, 1, 0}, {1, 0, 1}};
    quad.list.SetTriangle(0, Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}, lower);
    quad.list.SetTriangle(1, Vec3{1, 1, 0}, Vec3{0, 1, 0}, Vec3{1, 0, 0}, upper);
    float out[2] = {-1.0f, -1.0f};
    EXPECT_FALSE(quad.list.Pick(Vec3{0.5f, 0.5f, -1}, Vec3{0, 0, 1}, out)) << "exactly on the shared diagonal";
    EXPECT_TRUE(quad.list.Pick(Vec3{0.75f, 0.5f, -1}, Vec3{0, 0, 1}, out));
    EXPECT_NEAR(out[0], 0.75f, 1e-5f);
    EXPECT_NEAR(out[1], 0.5f, 1e-5f);

    // Stacked copies: equal parameters keep the lower index; a nearer one wins; one behind the origin beats all.
    PickFixture stack(3);
    const Values one[2] = {{1, 1, 1}, {0, 0, 0}};
    const Values two[2] = {{2, 2, 2}, {0, 0, 0}};
    const Values three[2] = {{3, 3, 3}, {0, 0, 0}};
    stack.list.SetTriangle(0, Vec3{0, 0, 2}, Vec3{1, 0, 2}, Vec3{0, 1, 2}, one);
    stack.list.SetTriangle(1, Vec3{0, 0, 2}, Vec3{1, 0, 2}, Vec3{0, 1, 2}, two);
    stack.list.SetTriangle(2, Vec3{0, 0, 5}, Vec3{1, 0, 5}, Vec3{0, 1, 5}, three);
    EXPECT_TRUE(stack.list.Pick(Vec3{0.2f, 0.2f, 0}, Vec3{0, 0, 1}, out));
    EXPECT_EQ(out[0], 1.0f);
    stack.list.SetTriangle(2, Vec3{0, 0, -5}, Vec3{1, 0, -5}, Vec3{0, 1, -5}, three);
    EXPECT_TRUE(stack.list.Pick(Vec3{0.2f, 0.2f, 0}, Vec3{0, 0, 1}, out));
    EXPECT_EQ(out[0], 3.0f) << "a negative parameter is the smallest";

    // A triangle without area is never hit; an empty list never hits.
    PickFixture flat(1);
    flat.list.SetTriangle(0, Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{2, 0, 0}, one);
    EXPECT_FALSE(flat.list.Pick(Vec3{0.5f, 0, -1}, Vec3{0, 0, 1}, out));
    AnimatixPickList empty;
    EXPECT_FALSE(empty.Pick(Vec3{0, 0, 0}, Vec3{0, 0, 1}, out));
}

TEST(AnimatixPickList, PointsBounds) {
    TDynArray<Vec2> points;
    Vec2 min;
    Vec2 max;
    GetPointsBounds(points, min, max);
    EXPECT_EQ(min.x, 999999.875f);
    EXPECT_EQ(max.y, -999999.875f);
    points.Add(Vec2{3, -1});
    points.Add(Vec2{-2, 4});
    GetPointsBounds(points, min, max);
    EXPECT_EQ(min.x, -2.0f);
    EXPECT_EQ(min.y, -1.0f);
    EXPECT_EQ(max.x, 3.0f);
    EXPECT_EQ(max.y, 4.0f);
}

class AnimatixSurfaceTest : public AnimatixSceneFixture {
protected:
    static std::vector<std::string>& Changes() {
        static std::vector<std::string> s_changes;
        return s_changes;
    }
    static void RecordChange(int32_t handle, bool present) {
        Changes().push_back(std::to_string(handle) + (present ? " in" : " out"));
    }
    void SetUp() override {
        AnimatixSceneFixture::SetUp();
        Changes().clear();
        CAnimatixManager::SetActiveChangedDelivery(&RecordChange);
        Scene("screen.aix", "<animatix id=\"s\" timeline_length=\"10\"><object id=\"dot\" /></animatix>");
        outline.Add(Vec2{0, 0});
        outline.Add(Vec2{2, 0});
        outline.Add(Vec2{2, 1});
        outline.Add(Vec2{0, 1});
    }
    void TearDown() override {
        CAnimatixManager::SetActiveChangedDelivery(nullptr);
        AnimatixSceneFixture::TearDown();
    }
    static CAnimatixManager& M() { return GetAnimatixManager(); }
    TDynArray<Vec2> outline;
    FakeSurfaceOwner entity;
};

TEST_F(AnimatixSurfaceTest, CreationFitsTheOutlineAndStartsFitTheSize) {
    EXPECT_FALSE(M().CreateSurfaceScene(String("missing"), outline));
    AnimatixObjectPtr root = M().CreateSurfaceScene(String("screen"), outline);
    ASSERT_TRUE(root);
    CAnimatixManager::CPlaying* entry = M().FindPlaying(root.Get());
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->active);
    EXPECT_FALSE(entry->visible);
    EXPECT_EQ(entry->handle, -1);
    EXPECT_EQ(entry->rootInfo.size.x, 2.0f);
    EXPECT_EQ(entry->rootInfo.size.y, 1.0f);
    EXPECT_EQ(entry->rootInfo.center.x, 1.0f);
    EXPECT_EQ(entry->rootInfo.center.y, 0.5f);
    EXPECT_EQ(entry->rootInfo.shape.Count(), 4u);
    EXPECT_TRUE(entry->rootInfo.clipToRootPolygon);

    const int32_t handle = M().StartSurfaceScene(0.0f, &entity, false, Vec2{4, 2}, root);
    ASSERT_NE(handle, -1);
    EXPECT_EQ(entry->rootInfo.center.x, 2.0f);
    EXPECT_EQ(entry->rootInfo.center.y, 1.0f);
    ASSERT_EQ(entry->rootInfo.shape.Count(), 4u);
    EXPECT_EQ(entry->rootInfo.shape[2].x, 4.0f);
    EXPECT_EQ(entry->rootInfo.shape[2].y, 2.0f);
    // The root fills the scene, clipped to the rectangle.
    EXPECT_EQ(root->playInfo.size.x, 4.0f);
    float maxX = 0.0f;
    for (uint32_t i = 0; i < root->playInfo.shape.Count(); ++i) {
        maxX = std::max(maxX, root->playInfo.shape[i].x);
    }
    EXPECT_LE(maxX, 4.0f);

    // Another start while it plays keeps the handle and sets the clock back.
    entry->time = 3.0f;
    EXPECT_EQ(M().StartSurfaceScene(0.0f, &entity, false, Vec2{4, 2}, root), handle);
    EXPECT_EQ(entry->time, 0.0f);
    // A stop without blend keeps the entry; the next start takes a new handle.
    EXPECT_TRUE(M().StopSurfaceScene(0.0f, root));
    EXPECT_EQ(M().GetObject(handle), nullptr);
    EXPECT_TRUE(M().StopSurfaceScene(0.0f, root)) << "stopped already";
    const int32_t again = M().StartSurfaceScene(0.0f, &entity, false, Vec2{4, 2}, root);
    EXPECT_GT(again, handle);

    // A blended stop fades out and erases the entry: the root cannot start again until made anew.
    EXPECT_TRUE(M().StopSurfaceScene(1.0f, root));
    entity.alwaysTick = true;
    M().Update(0.5f, 0.5f);
    EXPECT_NE(M().GetObject(again), nullptr);
    M().Update(0.6f, 0.6f);
    EXPECT_EQ(M().GetObject(again), nullptr);
    EXPECT_EQ(M().StartSurfaceScene(0.0f, &entity, false, Vec2{4, 2}, root), -1);
    EXPECT_FALSE(M().StopSurfaceScene(0.0f, root));
    M().ReleaseSurfaceScene(root);
    EXPECT_EQ(root->GetChildCount(), 0u) << "released roots are cleared";

    // A blended stop while fully faded in from 0 (nothing to fade) stops at once, kept for another start.
    AnimatixObjectPtr fresh = M().CreateSurfaceScene(String("screen"), outline);
    const int32_t fading = M().StartSurfaceScene(2.0f, &entity, false, Vec2{4, 2}, fresh);
    EXPECT_TRUE(M().StopSurfaceScene(1.0f, fresh));
    EXPECT_EQ(M().GetObject(fading), nullptr);
    EXPECT_NE(M().StartSurfaceScene(0.0f, &entity, false, Vec2{4, 2}, fresh), -1);
    M().ReleaseSurfaceScene(fresh);
}

TEST_F(AnimatixSurfaceTest, TheEntityCursorDrivesHoverAndTicks) {
    AnimatixObjectPtr root = M().CreateSurfaceScene(String("screen"), outline);
    const int32_t handle = M().StartSurfaceScene(0.0f, &entity, false, Vec2{4, 2}, root);
    M().UpdateCursor(handle + 50, Vec2{1, 1});
    M().UpdateCursor(handle, Vec2{1, 1});
    EXPECT_TRUE(Changes().empty()) << "no script id, no script call";

    M().SetScriptId(handle, 9);
    Changes().clear();
    TakeEvents();
    entity.cursor = Vec2{2, 1};
    M().UpdateCursor(handle, entity.cursor);
    EXPECT_EQ(Changes(), (std::vector<std::string>{std::to_string(handle) + " in"}));
    EXPECT_EQ(TakeEvents().front(), "9 s mouse_moved");
    const Vec3 at = M().GetCursorPosition(handle);
    EXPECT_EQ(at.x, 0.5f);
    EXPECT_EQ(at.y, 0.5f);
    EXPECT_EQ(at.z, 1.0f);
    EXPECT_TRUE(root->IsHovered());

    entity.cursor = Vec2{kAnimatixNoCursor, kAnimatixNoCursor};
    Changes().clear();
    M().UpdateCursor(handle, entity.cursor);
    EXPECT_EQ(Changes(), (std::vector<std::string>{std::to_string(handle) + " out"}));
    EXPECT_EQ(M().GetCursorPosition(handle).z, 0.0f);

    // An entity neither seen nor ticking always holds its scene still.
    const float time = M().FindPlaying(root.Get())->time;
    M().Update(1.0f, 1.0f);
    EXPECT_EQ(M().FindPlaying(root.Get())->time, time);
    entity.shown = true;
    M().Update(1.0f, 1.0f);
    EXPECT_EQ(M().FindPlaying(root.Get())->time, time + 1.0f);

    // A stop without blend tells the scripts the scene went.
    Changes().clear();
    M().StopSurfaceScene(0.0f, root);
    EXPECT_EQ(Changes(), (std::vector<std::string>{std::to_string(handle) + " out"}));
    M().ReleaseSurfaceScene(root);
}

}  // namespace AnimatixSurfaceTestLocal
