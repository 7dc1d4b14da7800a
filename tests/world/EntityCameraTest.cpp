// The camera entity: field of view, stereo projections, screen mappings and the frame state's values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>

#include "console/CVarTable.h"
#include "render/Renderer.h"
#include "render/scene/SceneMath.h"
#include "world/World.h"
#include "world/entities/EntityCamera.h"

namespace EntityCameraTestLocal {

// The camera is tested without a window: these two globals stand in for the render target's size.
// A test changes a variable, the size or the camera, calls Update, and then reads the matrices
// that the camera derived from them. Nothing is derived until that call, so a change without an
// Update shows only old values.
float g_width = 1280.0f, g_height = 720.0f;
// Installed as the camera's size callback. It reads the globals at each call, so a new g_width
// counts from the next Update.
void TargetSize(float& w, float& h) {
    w = g_width;
    h = g_height;
}

class EntityCameraTest : public ::testing::Test {
protected:
    // The world globals and the size callback are set before the default camera is created, so the
    // camera never sees the previous ones.
    EntityCameraTest() : world(new CWorld()) {
        g_world = world;
        g_worldHierarchy = &world->m_hierarchy;
        previousSize = CEntityCamera::s_renderTargetSize;
        CEntityCamera::s_renderTargetSize = TargetSize;
        world->CreateDefaultCamera();
        camera = world->GetDefaultCamera();
    }
    // Console variables and the size globals outlive a test. Without this reset, an r_fov of 80 or
    // enabled stereo would carry over into the next test's projections.
    ~EntityCameraTest() override {
        CEntityCamera::s_renderTargetSize = previousSize;
        delete world;
        g_world = nullptr;
        g_worldHierarchy = nullptr;
        for (CVar* v : {&r_fov, &r_stereo_enable, &r_stereo_separation, &r_stereo_eye_separation}) {
            v->Set(v->GetDefault());
        }
        g_width = 1280.0f;
        g_height = 720.0f;
    }
    // Transforms are updated first because the view comes from the camera's world matrix; in the
    // other order a SetPosition would reach the view one update late.
    void Update() {
        world->m_hierarchy.UpdateAll();
        camera->UpdateBounds();
    }
    CWorld* world;
    CEntityCamera* camera;
    void (*previousSize)(float&, float&) = nullptr;
};

TEST_F(EntityCameraTest, VerticalFieldOfViewIs65AtAnyAspect) {
    for (float width : {640.0f, 1280.0f, 2560.0f}) {
        g_width = width;
        Update();
        // m11 = 1 / tan(fov / 2) whatever the width; m00 follows the aspect.
        EXPECT_NEAR(2.0f * std::atan(1.0f / camera->m_projection[CAMERA_EYE_CENTRE][5]), 65.0f * 0.017453292f, 1e-5f);
        // Width divides m00: at 1280 by 720 it is 0.5625 of m11, at 640 by 720 it is 1.125 of it.
        EXPECT_NEAR(camera->m_projection[CAMERA_EYE_CENTRE][0],
                    camera->m_projection[CAMERA_EYE_CENTRE][5] * 720.0f / width, 1e-5f);
    }
    // The animated-FOV flag leaves the field of view to its animator.
    camera->m_animatedFov = 1;
    // 0.5 radians has to survive the update although r_fov asks for 80 degrees.
    camera->m_fieldOfView = 0.5f;
    r_fov.SetInt(80);
    Update();
    EXPECT_EQ(camera->m_fieldOfView, 0.5f);
}

TEST_F(EntityCameraTest, FieldOfViewTakesTheFloatReadingOfTheFovVariable) {
    // Scripts set the variable with fractions too; its integer reading would drop them.
    r_fov.SetFloat(72.5f);
    // The multiplier applies to the variable's degrees before the conversion: 72.5 * 2 = 145
    // degrees. Reading 72 would give 144 and fail the check.
    camera->m_fovMultiplier = 2.0f;
    Update();
    EXPECT_NEAR(camera->m_fieldOfView, 145.0f * 0.017453292f, 1e-6f);
}

TEST_F(EntityCameraTest, StereoOffGivesThreeEqualProjectionsAndOnSplitsThem) {
    Update();
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(camera->m_projection[CAMERA_EYE_LEFT][i], camera->m_projection[CAMERA_EYE_CENTRE][i]);
        EXPECT_EQ(camera->m_projection[CAMERA_EYE_RIGHT][i], camera->m_projection[CAMERA_EYE_CENTRE][i]);
    }
    EXPECT_EQ(CEntityCamera::StereoDepthOffset(*camera, 50.0f), 0.0f);
    r_stereo_enable.SetInt(1);
    r_stereo_separation.SetFloat(0.5f);
    r_stereo_eye_separation.SetFloat(0.2f);
    Update();
    EXPECT_TRUE(camera->m_stereoActive);
    // The shift is separation times eye separation, 0.5 * 0.2 = 0.1, with opposite signs for the
    // two eyes.
    EXPECT_NEAR(camera->m_projection[CAMERA_EYE_LEFT][8], 0.1f, 1e-6f);
    EXPECT_NEAR(camera->m_projection[CAMERA_EYE_RIGHT][8], -0.1f, 1e-6f);
    // The offset has a ceiling that is already reached at depth 100.
    EXPECT_EQ(CEntityCamera::StereoDepthOffset(*camera, 1000.0f), CEntityCamera::StereoDepthOffset(*camera, 100.0f));
    EXPECT_EQ(CEntityCamera::StereoDepthOffset(*camera, 0.1f), 0.0f);  // not beyond the near distance
}

TEST_F(EntityCameraTest, ProductsFollowEveryChangeOfViewOrProjection) {
    // Each step changes one input (or none) between two updates; the products must match fresh ones.
    const std::function<void()> steps[] = {
        [] {},
        [this] {
            camera->SetPosition(Vec3{3.0f, -2.0f, 1.5f});
        },
        [] {},
        [] { r_fov.SetInt(80); },
        [] { g_width = 1024.0f; },
        [] {
            r_stereo_enable.SetInt(1);
            r_stereo_separation.SetFloat(0.5f);
        },
        [this] {
            camera->SetPosition(Vec3{-1.0f, 4.0f, 0.0f});
        },
    };
    // Gives the first, empty step something to follow, so it tests a repeated update with
    // unchanged inputs.
    Update();
    for (size_t step = 0; step < std::size(steps); ++step) {
        steps[step]();
        Update();
        for (int eye = 0; eye < 3; ++eye) {
            float viewProjection[16], inverseProjection[16], inverseViewProjection[16];
            // View times projection, in this order. The comparisons below are bit for bit, so the
            // products here have to be computed with the same functions and operand order as the
            // camera's.
            Matrix4Multiply(viewProjection, camera->m_view, camera->m_projection[eye]);
            Matrix4Inverse(camera->m_projection[eye], inverseProjection);
            Matrix4Inverse(viewProjection, inverseViewProjection);
            EXPECT_EQ(std::memcmp(viewProjection, camera->m_viewProjection[eye], sizeof(viewProjection)), 0)
                << "step " << step << " eye " << eye;
            EXPECT_EQ(std::memcmp(inverseProjection, camera->m_inverseProjection[eye], sizeof(viewProjection)), 0)
                << "step " << step << " eye " << eye;
            EXPECT_EQ(std::memcmp(inverseViewProjection, camera->m_inverseViewProjection[eye], sizeof(viewProjection)),
                      0)
                << "step " << step << " eye " << eye;
        }
    }
}

TEST_F(EntityCameraTest, ScreenMappingsCountYInOppositeDirections) {
    camera->SetPosition(Vec3{0, 0, 0});
    Update();
    // The camera looks down -z: a point ahead lands in the middle.
    Vec3 screen{};
    ASSERT_TRUE(CEntityCamera::ProjectToScreen(Vec3{0, 0, -10}, *camera, screen));
    // The middle of the 1280 by 720 target.
    EXPECT_NEAR(screen.x, 640.0f, 1e-3f);
    EXPECT_NEAR(screen.y, 360.0f, 1e-3f);
    EXPECT_FALSE(CEntityCamera::ProjectToScreen(Vec3{1, 1, 0}, *camera, screen));  // in the camera plane: w = 0
    // Up in the world is a larger screen y here, a smaller one for ScreenToWorld.
    ASSERT_TRUE(CEntityCamera::ProjectToScreen(Vec3{0, 1, -10}, *camera, screen));
    EXPECT_GT(screen.y, 360.0f);
    Vec3 nearPoint{}, farPoint{};
    // Pixel row 0 is the top here, so its far point lies above the axis. A y from ProjectToScreen
    // has to be flipped, as 720 - y, before it is passed to this function.
    CEntityCamera::ScreenToWorld(Vec2{640.0f, 0.0f}, *camera, nearPoint, farPoint);
    EXPECT_GT(farPoint.y, 0.0f);
    EXPECT_NEAR(nearPoint.z, -camera->m_near, 1e-3f);
}

TEST_F(EntityCameraTest, PrepareRenderFillsTheFrameStatesCameraValues) {
    CRenderer renderer;
    CRenderer* previous = g_renderer;
    // PrepareRender writes through the global renderer, so a local one takes its place for the
    // test.
    g_renderer = &renderer;
    r_stereo_enable.SetInt(1);
    r_stereo_separation.SetFloat(1.0f);
    r_stereo_eye_separation.SetFloat(0.1f);
    // PrepareRender hands on matrices that already exist, so they have to be brought up to date
    // first.
    Update();
    EXPECT_EQ(camera->PrepareRender(), 0);
    const RenderFrameState* frame = renderer.GetWritingFrameState();
    // Slot 0 holds the view, slot 1 the left eye's projection and slot 6 the centre
    // view-projection. One element of each is enough to catch swapped slots.
    EXPECT_EQ(frame->cameraMatrices[0][12], camera->m_view[12]);
    EXPECT_EQ(frame->cameraMatrices[1][8], camera->m_projection[CAMERA_EYE_LEFT][8]);
    EXPECT_EQ(frame->cameraMatrices[6][5], camera->m_viewProjection[CAMERA_EYE_CENTRE][5]);
    EXPECT_EQ(frame->nearDistance, camera->m_near);
    EXPECT_EQ(frame->farDistance, camera->m_far);
    EXPECT_EQ(frame->fieldOfView, camera->m_fieldOfView);
    EXPECT_EQ(frame->environment.stereo, 1);
    // The frame gets the product of both settings, 1.0 * 0.1.
    EXPECT_NEAR(frame->environment.stereoSeparation, 0.1f, 1e-6f);
    EXPECT_EQ(frame->environment.stereoConvergence, camera->m_stereoConvergence);
    // Restored before the local renderer is destroyed. The checks above are all EXPECT, so a
    // failing one cannot return early and leave the global dangling.
    g_renderer = previous;
}

}  // namespace EntityCameraTestLocal
