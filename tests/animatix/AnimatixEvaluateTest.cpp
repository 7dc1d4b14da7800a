// Evaluation of Animatix objects: timelines and their events, layout, images, post-process and clipping.
#include <cmath>
#include <set>

#include "AnimatixSceneFixture.h"

namespace AnimatixEvaluateTestLocal {

// A linear alpha curve: the object's alpha shows its normalized time u.
const char* const kLinearAlpha =
    "<curve id=\"alpha\" use_x_as_time=\"1\"><node position=\"(0,0)\" /><node position=\"(1,1)\" /></curve>";

// The root runs for 100 seconds, longer than the times the tests sample, so a child ends by its
// own timeline and not because the scene is over.
std::string Root(const std::string& children, const std::string& attributes = "") {
    return "<animatix id=\"root\" timeline_length=\"100\" " + attributes + ">" + children + "</animatix>";
}

CAnimatixShapeVertex V(float x, float y, float u = 0.0f, float v = 0.0f) {
    CAnimatixShapeVertex vertex;
    vertex.x = x;
    vertex.y = y;
    vertex.u = u;
    vertex.v = v;
    return vertex;
}

AnimatixShape Polygon(std::initializer_list<CAnimatixShapeVertex> vertices) {
    AnimatixShape shape;
    for (const CAnimatixShapeVertex& v : vertices) shape.Add(v);
    return shape;
}

// The usual course of a test is PlayChild, then At for some times, then a look at the child's
// playInfo, and ClearContent on m_root before another scene replaces it.
class AnimatixEvaluateTest : public AnimatixSceneFixture {
protected:
    // Plays the scene and returns its child "c".
    CAnimatixObject* PlayChild(const std::string& text) {
        m_root = Read(text);
        EXPECT_TRUE(m_root);
        if (!m_root) return nullptr;
        Play(m_root);
        // Events sent while the scene starts are thrown away, so a later TakeEvents shows only
        // what the test's own updates caused.
        TakeEvents();
        // This is null when the scene has no "c", so callers check it before use.
        return m_root->FindItemRecursive(String("c"), false);
    }
    // The time is a point on the scene's clock, not a step, so a test may jump from 2.5 straight
    // to 6.5. The result tells whether the scene is still playing.
    bool At(float time) {
        GetAnimatixManager().UpdateScene(time, m_root);
        return GetAnimatixManager().FindPlaying(m_root.Get()) != nullptr;
    }
    AnimatixObjectPtr m_root;
};

TEST_F(AnimatixEvaluateTest, HiddenOrUnpickedObjectsStopWithTheirChildrenUntouched) {
    // The first gate is an attribute in the scene text. The empty one stands for the second case,
    // where the object is visible but its selected flag is cleared by hand.
    for (const char* gate : {"visible=\"0\"", ""}) {
        AnimatixObjectPtr o = Read(std::string("<animatix timeline_length=\"4\" ") + gate +
                                   "><object id=\"k\" timeline_length=\"4\" /></animatix>");
        ASSERT_TRUE(o);
        if (*gate == '\0') o->playInfo.selected = false;
        CAnimatixObject* child = o->GetChildInOrder(0);
        CAnimatixPlayInfo info;
        // Update is called directly with a blank parent and no atlas. The child's clock stays at 0
        // and the loop index at -1, which shows that the object returned before it did any
        // timeline work.
        EXPECT_FALSE(o->Update(1.0f, &info, AnimatixAtlasPtr())) << gate;
        EXPECT_EQ(child->clock, 0.0f) << gate;
        EXPECT_EQ(o->playInfo.lastLoopIndex, -1) << gate;
        o->ClearContent();
    }
}

TEST_F(AnimatixEvaluateTest, TimelineWindows) {
    // A negative length is a fraction of the parent's: -0.5 under 4 runs 2 s.
    CAnimatixObject* c = PlayChild(Root(std::string("<object id=\"p\" timeline_length=\"4\"><object id=\"c\" "
                                                    "timeline_length=\"-0.5\">") +
                                        kLinearAlpha + "</object></object>"));
    ASSERT_NE(c, nullptr);
    At(1.0f);
    // One second into the two seconds that the child runs is u = 0.5.
    EXPECT_FLOAT_EQ(c->playInfo.alpha, 0.5f);
    m_root->ClearContent();

    // Looping three times with the last frame kept: one "child_finished", then u stays at 1.
    c = PlayChild(Root(std::string("<object id=\"c\" timeline_length=\"2\" timeline_loop=\"1\" "
                                   "timeline_loops_repeat=\"3\" timeline_keep_final_visible=\"1\">") +
                       kLinearAlpha + "</object>"));
    ASSERT_NE(c, nullptr);
    At(2.5f);
    // 2.5 s is 0.5 s into the second loop of 2 s, so u is 0.5 / 2 = 0.25 and one loop has been
    // completed.
    EXPECT_FLOAT_EQ(c->playInfo.alpha, 0.25f) << "wrapped into the second loop";
    EXPECT_EQ(c->loopCount, 1);
    // Three loops of 2 s end at 6 s, so all three samples lie past the end. Only the first of them
    // may send the event.
    for (float t : {6.5f, 7.0f, 9.0f}) {
        At(t);
        EXPECT_FLOAT_EQ(c->playInfo.alpha, 1.0f) << t;
    }
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"5 c child_finished"}));
    m_root->ClearContent();

    // Past the end without keep-final: once and false; back inside clears the flag.
    c = PlayChild(Root(std::string("<object id=\"c\" timeline_length=\"2\">") + kLinearAlpha + "</object>"));
    ASSERT_NE(c, nullptr);
    // The child is updated directly, with the root's play info as its parent, because At does not
    // pass on what the child's own Update returns.
    CAnimatixPlayInfo& up = m_root->playInfo;
    EXPECT_FALSE(c->Update(3.0f, &up, AnimatixAtlasPtr()));
    // The object is still past its end, but finishedEventSent is set by now, so no second event
    // follows.
    EXPECT_FALSE(c->Update(4.0f, &up, AnimatixAtlasPtr()));
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"5 c child_finished"}));
    // Going back inside the window clears the flag, which lets the next run past the end report
    // again.
    EXPECT_TRUE(c->Update(1.0f, &up, AnimatixAtlasPtr()));
    EXPECT_FALSE(c->playInfo.finishedEventSent);
    EXPECT_FALSE(c->Update(3.0f, &up, AnimatixAtlasPtr()));
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"5 c child_finished"}));
    m_root->ClearContent();

    // Reversed: from the end to the start, finished once past the start.
    c = PlayChild(Root(std::string("<object id=\"c\" timeline_length=\"4\" timeline_reversedp=\"1\">") + kLinearAlpha +
                       "</object>"));
    ASSERT_NE(c, nullptr);
    At(1.0f);
    // Reversed time counts down: u is 1 - 1 / 4 = 0.75 after one second and 1 - 3 / 4 = 0.25 after
    // three.
    EXPECT_FLOAT_EQ(c->playInfo.alpha, 0.75f);
    At(3.0f);
    EXPECT_FLOAT_EQ(c->playInfo.alpha, 0.25f);
    EXPECT_TRUE(TakeEvents().empty());
    // Both samples lie past the 4 s length, and together they may give only one event.
    At(5.0f);
    At(6.0f);
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"5 c child_finished"}));
    m_root->ClearContent();
}

TEST_F(AnimatixEvaluateTest, ZeroLengthsGiveNoNaNAndDoNotLoop) {
    CAnimatixObject* c = PlayChild(Root(std::string("<object id=\"c\" timeline_start=\"1\" timeline_length=\"0\" "
                                                    "timeline_loop=\"1\" timeline_keep_final_visible=\"1\">") +
                                        kLinearAlpha + "</object>"));
    ASSERT_NE(c, nullptr);
    struct Case {
        float time;
        float alpha;
    };
    // The object starts at 1 s and has no length, so a plain (time - start) / length would be 0 /
    // 0 at exactly 1 s. There u must be 0, and at any later sample 1. The alpha of -1 marks the
    // time before the start, where the alpha is not checked.
    for (const Case& k : {Case{0.5f, -1.0f}, Case{1.0f, 0.0f}, Case{2.0f, 1.0f}, Case{50.0f, 1.0f}}) {
        At(k.time);
        if (k.alpha >= 0.0f) {
            EXPECT_FLOAT_EQ(c->playInfo.alpha, k.alpha) << k.time;
        }
        EXPECT_FALSE(std::isnan(c->localTime)) << k.time;
        // The loop attribute is set, but a length of 0 cannot be divided into loops, so the count
        // has to stay 0 even at 50 s.
        EXPECT_EQ(c->loopCount, 0) << k.time;
    }
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"5 c child_finished"}));
    m_root->ClearContent();
}

TEST_F(AnimatixEvaluateTest, SoundTimeIsAFractionOfTheLengthOncePerLoop) {
    CAnimatixObject* c = PlayChild(
        Root("<object id=\"c\" timeline_length=\"4\" timeline_loop=\"1\" sound0=\"beep\" sound0_delta=\"-0.5\" />"));
    ASSERT_NE(c, nullptr);
    // A negative delta is a fraction of the length, so -0.5 of 4 s puts the sound at 2 s. The
    // samples at 1.9 and 2.1 lie just on either side of it.
    At(1.9f);
    EXPECT_FALSE(c->playInfo.sound0Played);
    At(2.1f);
    EXPECT_TRUE(c->playInfo.sound0Played);
    At(4.5f);
    EXPECT_FALSE(c->playInfo.sound0Played) << "a new loop re-arms the sound";
    // 6.0 s is exactly 2 s into the second loop, so a sound counts as due when its time is
    // reached, not only when it is passed.
    At(6.0f);
    EXPECT_TRUE(c->playInfo.sound0Played);
    m_root->ClearContent();
}

TEST_F(AnimatixEvaluateTest, RandomSpritesNeverRepeatWithDiff) {
    CAnimatixObject* c =
        PlayChild(Root("<object id=\"c\" timeline_length=\"1\" timeline_loop=\"1\" sprite=\"spark\" "
                       "sprite_random_pool=\"3\" sprite_random_repeat=\"1\" "
                       "sprite_random_diff=\"1\" />"));
    ASSERT_NE(c, nullptr);
    std::set<std::string> seen;
    // The sprite picked when the scene started counts as well, so the first loop change must
    // already bring a different one.
    std::string previous = c->playInfo.sprite.name.c_str();
    for (int loop = 1; loop < 60; ++loop) {
        // Each sample falls in the middle of a one-second loop, so there is exactly one loop
        // change between two samples.
        At(float(loop) + 0.5f);
        const std::string name = c->playInfo.sprite.name.c_str();
        EXPECT_NE(name, previous) << loop;
        previous = name;
        seen.insert(name);
    }
    // A pool of 3 means the plain name and the suffixes _1 and _2. There is no "spark_3".
    EXPECT_EQ(seen, (std::set<std::string>{"spark", "spark_1", "spark_2"}));
    m_root->ClearContent();
}

TEST_F(AnimatixEvaluateTest, LayoutCases) {
    // The object text is pasted into the opening tag of "c". A case that needs a curve closes that
    // tag itself, ends the object and opens one called "unused", so that the " />" added by the
    // loop still has a tag to close.
    struct Case {
        const char* object;
        Vec2 center;
        Vec2 size;
    };
    // The root covers the 800x600 screen, centred at (400, 300).
    const Case cases[] = {
        {"base_position_horizontal=\"right\" base_size=\"(0.5,0.5)\"", {400.0f, 300.0f}, {400.0f, 300.0f}},
        {"base_position_vertical=\"bottom\"", {400.0f, 300.0f}, {800.0f, 600.0f}},
        {"base_size=\"(-2,50)\" base_size_type=\"2\"", {400.0f, 300.0f}, {100.0f, 50.0f}},
        {"base_size=\"(2,0.5)\" base_size_type=\"1\" sprite=\"icon\"", {400.0f, 300.0f}, {128.0f, 16.0f}},
        {"base_size=\"(1,1)\" base_size_type=\"1\" sprite=\"missing\"", {400.0f, 300.0f}, {0.0f, 0.0f}},
        {"base_size=\"(100,40)\" base_size_type=\"2\" anchor_horizontal=\"left\" anchor_vertical=\"top\"",
         {450.0f, 280.0f},
         {100.0f, 40.0f}},
        {"base_size=\"(1600,300)\" base_size_type=\"2\" fit_to_parent=\"1\"", {400.0f, 300.0f}, {800.0f, 150.0f}},
        // Keep aspect with an empty texture rectangle changes nothing.
        {"base_size=\"(100,40)\" base_size_type=\"2\" sprite=\"icon\" sprite_keep_aspect=\"x\"><curve "
         "id=\"uv_right_bottom\"><node position=\"(0,0)\" /></curve></object><object id=\"unused\"",
         {400.0f, 300.0f},
         {100.0f, 40.0f}},
        {"base_size=\"(100,40)\" base_size_type=\"2\" sprite=\"icon\" sprite_keep_aspect=\"x\"",
         {400.0f, 300.0f},
         {100.0f, 50.0f}},
        // A texture rectangle of no width (a wipe that starts closed) keeps the aspect with no width; one of
        // no height, with no height.
        {"base_size=\"(100,40)\" base_size_type=\"2\" sprite=\"icon\" sprite_keep_aspect=\"y\"><curve "
         "id=\"uv_right_bottom\"><node position=\"(0,1)\" /></curve></object><object id=\"unused\"",
         {400.0f, 300.0f},
         {0.0f, 40.0f}},
        {"base_size=\"(100,40)\" base_size_type=\"2\" sprite=\"icon\" sprite_keep_aspect=\"x\"><curve "
         "id=\"uv_right_bottom\"><node position=\"(1,0)\" /></curve></object><object id=\"unused\"",
         {400.0f, 300.0f},
         {100.0f, 0.0f}},
    };
    // Some sizes worked out: (-2,50) takes twice the other side, 2 * 50 = 100. The icon is 64x32,
    // so (2,0.5) of it is 128x16. Anchoring moves the centre by half the size, to 400 + 50 and 300
    // - 20. Fitting 1600x300 into 800 halves both sides. Keeping the aspect along x gives 100 * 32
    // / 64 = 50 for the height.
    for (const Case& k : cases) {
        CAnimatixObject* c = PlayChild(Root(std::string("<object id=\"c\" timeline_length=\"4\" ") + k.object + " />"));
        ASSERT_NE(c, nullptr) << k.object;
        At(1.0f);
        EXPECT_NEAR(c->playInfo.center.x, k.center.x, 1e-3f) << k.object;
        EXPECT_NEAR(c->playInfo.center.y, k.center.y, 1e-3f) << k.object;
        EXPECT_NEAR(c->playInfo.size.x, k.size.x, 1e-3f) << k.object;
        EXPECT_NEAR(c->playInfo.size.y, k.size.y, 1e-3f) << k.object;
        // The shape keeps its four corners even where the expected size is 0, so an object without
        // area is still laid out as a quad.
        EXPECT_EQ(c->playInfo.shape.Count(), 4u) << k.object;
        m_root->ClearContent();
    }
}

TEST_F(AnimatixEvaluateTest, PostProcessAndBaseMaskLandInTheRootInfo) {
    // PlayChild is not used because the test needs the handle that Play returns, through which it
    // reaches the root info held by the manager.
    m_root =
        Read(Root("<object id=\"c\" timeline_length=\"4\" enable_postprocess=\"1\" distortion_amplitude=\"3\" "
                  "desaturation_color=\"FF102030\"><curve id=\"desaturation_strength\" use_x_as_time=\"1\"><node "
                  "position=\"(0,0.25)\" /><node position=\"(1,0.25)\" /></curve></object>",
                  "sprite_base_mask=\"basemask\""));
    ASSERT_TRUE(m_root);
    const int32_t handle = Play(m_root);
    At(1.0f);
    const CAnimatixPlayInfo& info = GetAnimatixManager().FindByHandle(handle)->rootInfo;
    EXPECT_TRUE(info.postProcessEnabled);
    EXPECT_EQ(info.distortionAmplitude, 3.0f);
    EXPECT_EQ(info.desaturationColor, 0xFF102030u);
    // Both nodes of the curve have the value 0.25, so the result does not depend on the time
    // sampled.
    EXPECT_FLOAT_EQ(info.desaturationStrength, 0.25f);
    ASSERT_NE(info.baseMask, nullptr);
    // The mask comes from the root's own attribute, while the values above come from the child.
    // Both have to arrive in the same root info.
    EXPECT_STREQ(info.baseMask->name.c_str(), "basemask");
    EXPECT_TRUE(info.baseMask->texture);
    m_root->ClearContent();
}

TEST_F(AnimatixEvaluateTest, ClipCurves) {
    // Two nodes do not clip; a clockwise outline removes everything; a counter-clockwise triangle cuts.
    struct Case {
        // The nodes are fractions of the object's rectangle. The last triangle lies wholly inside
        // it, so the shape becomes that triangle with 3 vertices.
        const char* nodes;
        uint32_t minCount;
        uint32_t maxCount;
    };
    const Case cases[] = {
        {"<node position=\"(0,0)\" /><node position=\"(0.5,0.5)\" />", 4, 4},
        {"<node position=\"(0,0)\" /><node position=\"(0,1)\" /><node position=\"(1,1)\" />", 0, 0},
        {"<node position=\"(0.25,0.25)\" /><node position=\"(0.75,0.25)\" /><node position=\"(0.25,0.75)\" />", 3, 3},
    };
    // An outline of two nodes leaves the quad whole, although ClipPolygonToConvex itself empties a
    // shape when the clip has fewer than 3 vertices. Evaluation therefore must not pass such an
    // outline on.
    for (const Case& k : cases) {
        CAnimatixObject* c =
            PlayChild(Root(std::string("<object id=\"c\" timeline_length=\"4\"><curve id=\"clipping\">") + k.nodes +
                           "</curve></object>"));
        ASSERT_NE(c, nullptr) << k.nodes;
        At(1.0f);
        EXPECT_GE(c->playInfo.shape.Count(), k.minCount) << k.nodes;
        EXPECT_LE(c->playInfo.shape.Count(), k.maxCount) << k.nodes;
        m_root->ClearContent();
    }
}

TEST(AnimatixClipTest, ClipsInterpolateAndGrowPastTheStackBuffer) {
    // A 4x4 square (u = x / 4) by a triangle poking out of three sides: at most 7 vertices.
    AnimatixShape square = Polygon({V(0, 0, 0, 0), V(4, 0, 1, 0), V(4, 4, 1, 1), V(0, 4, 0, 1)});
    const AnimatixShape triangle = Polygon({V(-1, 1), V(5, 1), V(2, 7)});
    // The clip polygon comes first, and the second argument is changed in place. The clip has to
    // be convex and counter-clockwise, as both polygons are here.
    ClipPolygonToConvex(triangle, square);
    ASSERT_GE(square.Count(), 3u);
    // Cutting a convex polygon along one line adds at most one vertex, so 4 corners and 3 clip
    // edges give no more than 7.
    EXPECT_LE(square.Count(), 7u);
    for (const CAnimatixShapeVertex& v : square) {
        // The square was made with u = x / 4 and v = y / 4. New vertices on the cuts must obey the
        // same rule, which shows that the texture coordinates are interpolated along with the
        // position.
        EXPECT_NEAR(v.u, v.x / 4.0f, 1e-5f);
        EXPECT_NEAR(v.v, v.y / 4.0f, 1e-5f);
        // The lower edge of the triangle lies at y = 1, so everything below it has to be gone.
        EXPECT_GE(v.y, 1.0f - 1e-5f);
    }

    // A polygon of 300 vertices (a circle) by a large square: all kept, no overrun.
    AnimatixShape circle;
    for (int i = 0; i < 300; ++i) {
        const float a = float(i) * 6.2831855f / 300.0f;
        // The points run counter-clockwise on a circle of radius 1, well inside the square from -2
        // to 2, so no edge of that square may cut any of them off.
        circle.Add(V(std::cos(a), std::sin(a)));
    }
    ClipPolygonToConvex(Polygon({V(-2, -2), V(2, -2), V(2, 2), V(-2, 2)}), circle);
    EXPECT_EQ(circle.Count(), 300u);
    // And by a half plane: about half remain, plus the two cut points.
    ClipPolygonToConvex(Polygon({V(0, -2), V(2, -2), V(2, 2), V(0, 2)}), circle);
    // The clip keeps x >= 0. About 150 of the 300 points lie there, and the two next to the cut
    // have an x so close to 0 that rounding may put them on either side. Hence a range and not an
    // exact count.
    EXPECT_GE(circle.Count(), 150u);
    EXPECT_LE(circle.Count(), 153u);

    AnimatixShape empty;
    ClipPolygonToConvex(triangle, empty);
    // An empty polygon is valid input and stays empty.
    EXPECT_TRUE(empty.IsEmpty());
    AnimatixShape line = Polygon({V(0, 0), V(1, 0)});
    AnimatixShape shape = Polygon({V(0, 0), V(1, 0), V(1, 1)});
    ClipPolygonToConvex(line, shape);
    EXPECT_TRUE(shape.IsEmpty()) << "a clip of fewer than 3 vertices leaves nothing";
}

}  // namespace AnimatixEvaluateTestLocal
