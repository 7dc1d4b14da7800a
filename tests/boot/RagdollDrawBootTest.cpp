// A fallen walker is drawn where its ragdoll's bodies lie: whole game runs on the demo's hall in which the level's
// script kills the walker, once while it walks and once while it stands at the end of a leg; on every frame from
// the kill until the bodies sleep, each bone the palette draws sits on the body the ragdoll maps it from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "../GameFolder.h"
#include "../GameRun.h"
#include "../TestDataDir.h"
#include "FrameDriver.h"
#include "HallPauseWatch.h"
#include "ai/Agent.h"
#include "app/System.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitPhysicsData.h"
#include "platform/physkit/PhysKitPose.h"
#include "platform/physkit/PhysKitRagdoll.h"
#include "render/SkinnedMeshRes.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptLoader.h"
#include "world/entities/EntityMesh.h"
#include "world/physics/PhysicsRagdoll.h"

namespace RagdollDrawBootTestLocal {

using namespace HallPauseWatch;

constexpr const char* kRunVariable = "IQ_BOOT_RAGDOLL_DRAW_RUN";
constexpr int kFrameCap = 20000;
// Game seconds the fallen walker gets to come to rest in, counted from the kill.
constexpr double kRestWithin = 10.0;
// Speeds (m/s) that tell a walking walker from a standing one.
constexpr float kWalking = 1.8f;
constexpr float kStanding = 0.01f;

CEntitySkinnedMesh* WalkerBody() {
    const CAgent* agent = g_world ? g_world->FindAgent(kWalkerId) : nullptr;
    auto* body = agent ? static_cast<CEntity*>(agent->GetEntity()) : nullptr;
    return body && body->IsKind(ENTITY_SKINNED_MESH) ? static_cast<CEntitySkinnedMesh*>(body) : nullptr;
}

double Now() { return GetSystem().m_gameTime; }

// Where the palette draws a bone: the bone's bind-pose origin (the point its inverse bind matrix takes to the
// origin) through the bone's 3 x 4 skinning matrix.
Vec3 DrawnBone(const CEntitySkinnedMesh& mesh, int bone) {
    const float* m = mesh.m_geometry->bindPose + size_t(bone) * 16;
    // p x R + t = 0 for the inverse bind matrix's rows R and translation t.
    const float a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
    const float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    const float inv[9] = {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
                          (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
                          (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
    float p[3];
    for (int col = 0; col < 3; ++col) {
        p[col] = -(m[12] * inv[0 * 3 + col] + m[13] * inv[1 * 3 + col] + m[14] * inv[2 * 3 + col]);
    }
    const float* s = mesh.m_palette + size_t(bone) * 12;
    float out[3];
    for (int row = 0; row < 3; ++row) {
        out[row] = p[0] * s[row * 4 + 0] + p[1] * s[row * 4 + 1] + p[2] * s[row * 4 + 2] + s[row * 4 + 3];
    }
    return Vec3{out[0], out[1], out[2]};
}

// The largest distance between a drawn bone and where its ragdoll body puts it; -1 when nothing could be compared.
float WorstDrawnBone(const CEntitySkinnedMesh& mesh) {
    const CSkinnedMeshRagdoll* ragdoll = mesh.m_ragdoll;
    if (!ragdoll || !ragdoll->ragdollToAnim || !ragdoll->drivenInstance || !mesh.m_geometry ||
        !mesh.m_geometry->bindPose || !mesh.m_palette) {
        return -1.0f;
    }
    float worst = -1.0f;
    for (const physkit::SimpleMapping& mapping : ragdoll->ragdollToAnim->simpleMappings) {
        const physkit::Body* body = ragdoll->drivenInstance->GetBodyOfBone(mapping.boneA);
        if (!body || mapping.boneB < 0 || mapping.boneB >= mesh.m_boneCount ||
            uint32_t(mapping.boneB) >= mesh.m_geometry->boneCount) {
            continue;
        }
        const physkit::Transform t = body->GetTransform();
        const physkit::Vector4 offset = physkit::RotateVector(t.rotation, mapping.aFromBTransform.translation);
        const Vec3 drawn = DrawnBone(mesh, mapping.boneB);
        const float dx = drawn.x - (t.position.x + offset.x);
        const float dy = drawn.y - (t.position.y + offset.y);
        const float dz = drawn.z - (t.position.z + offset.z);
        worst = std::fmax(worst, std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    return worst;
}

// Kills the walker once it walks (or once it stands at a leg's end) and measures the drawn body against its
// ragdoll on every frame until all bodies have slept for a second.
class CKillWatch : public CHallPlayer {
public:
    explicit CKillWatch(bool walking) : killWalking(walking) {}

    const bool killWalking;
    double killedAt = -1.0;
    float killSpeed = 0.0f;
    int framesMeasured = 0;
    float worst = -1.0f;
    double worstAfter = 0.0;
    bool rested = false;
    // The mesh's world matrix when the walker was killed, and the most any element of it changed since.
    float placedAtKill[16] = {};
    float meshMoved = 0.0f;

private:
    void Play() override {
        if (!ToTheHall()) return;
        switch (m_step) {
            case kInHall:  // A few frames in the hall.
                if (!InLevel() || !g_world->FindAgent(kPlayerId)) {
                    m_frames = 0;
                } else if (m_frames >= 30) {
                    enteredAt = Now();
                    Next();
                }
                break;
            case kInHall + 1:
                KillWhenReady();
                break;
            case kInHall + 2:
                Measure();
                break;
            default:
                break;
        }
    }

    // The kill, once the walker walks fast enough (or has walked and stood still for a few frames).
    void KillWhenReady() {
        const CAgent* agent = g_world->FindAgent(kWalkerId);
        if (!agent) return;
        const Vec3 at = agent->GetPosition();
        const double now = Now();
        const float speed = lastTime >= 0.0 && now > lastTime
                                ? float(std::hypot(at.x - last.x, at.y - last.y) / (now - lastTime))
                                : -1.0f;
        last = at;
        lastTime = now;
        if (speed < 0.0f) return;
        if (speed > kWalking) sawWalking = true;
        stillFrames = speed < kStanding ? stillFrames + 1 : 0;
        const bool ready = killWalking ? speed > kWalking : (sawWalking && stillFrames >= 3);
        if (!ready) {
            if (now - enteredAt > 30.0) {
                Fail(std::string("the walker was never seen ") + (killWalking ? "walking" : "standing"));
            }
            return;
        }
        CEntitySkinnedMesh* walker = WalkerBody();
        const std::string kill = "::q_World.area.qm_Level.KillWalker()";
        ScriptObject main = sc_compilebuffer(kill.data(), int32_t(kill.size()), "ragdolldraw.nut");
        if (!main.IsNull()) CScriptCall().BeginClosure(main).Finish();
        killedAt = now;
        if (walker) {
            const float* placement = g_world->m_hierarchy.GetRecord(walker->m_transformId).world;
            std::copy(placement, placement + 16, placedAtKill);
        }
        killSpeed = speed;
        Next();
    }

    // A frame of the fall: the drawn bones against the bodies, and whether the bodies have slept for a second.
    void Measure() {
        CEntitySkinnedMesh* walker = WalkerBody();
        if (!walker || !walker->m_ragdoll || !walker->m_ragdoll->IsValid()) {
            Fail("the killed walker is not a ragdoll");
            return;
        }
        const float off = WorstDrawnBone(*walker);
        if (off < 0.0f) {
            Fail("the drawn bones could not be set against the ragdoll's bodies");
            return;
        }
        ++framesMeasured;
        const float* placement = g_world->m_hierarchy.GetRecord(walker->m_transformId).world;
        for (int k = 0; k < 16; ++k) meshMoved = std::fmax(meshMoved, std::fabs(placement[k] - placedAtKill[k]));
        if (off > worst) {
            worst = off;
            worstAfter = Now() - killedAt;
        }
        int awake = 0;
        for (const physkit::Body* body : walker->m_ragdoll->drivenInstance->GetBodies()) {
            awake += body->IsActive() ? 1 : 0;
        }
        if (awake == 0 && sleptAt < 0.0) sleptAt = Now();
        if (awake > 0) sleptAt = -1.0;
        if ((sleptAt >= 0.0 && Now() - sleptAt > 1.0) || Now() - killedAt > kRestWithin) {
            rested = sleptAt >= 0.0;
            Finish();
        }
    }

    double enteredAt = 0.0;
    Vec3 last{};
    double lastTime = -1.0;
    bool sawWalking = false;
    int stillFrames = 0;
    double sleptAt = -1.0;
};

int Play(CKillWatch& watch) {
    setenv("IQ_PLATFORM", "headless", 1);
    setenv("IQ_MAX_FRAMES", std::to_string(kFrameCap).c_str(), 1);
    std::ofstream("autoexec.cfg") << "g_autopause_enabled 0\n";
    return FrameDriver::Play(watch);
}

// The test's one game run in a child process on a copy of the demo's data.
int Spawn(const char* testName) {
    GameRun::CFolders folders("iq_ragdoll_draw_boot_");
    if (!folders.Made()) return -1;
    GameFolder::CopyData(GameFolder::RepositoryData(), folders.game / "data");
    return GameRun::Spawn(kRunVariable, testName, 1, folders.game);
}

void Check(bool walking) {
    CKillWatch watch(walking);
    EXPECT_EQ(Play(watch), 0);
    ASSERT_FALSE(watch.failed) << watch.failure;
    ASSERT_TRUE(watch.finished);
    ASSERT_GE(watch.killedAt, 0.0) << "the walker was never seen " << (walking ? "walking" : "standing");
    std::printf(
        "walker killed at %.2f m/s: drawn bones up to %.4f m off their bodies (%.2f s after the kill) over "
        "%d frames; %s; its mesh moved by %.5f\n",
        watch.killSpeed, watch.worst, watch.worstAfter, watch.framesMeasured, watch.rested ? "at rest" : "still moving",
        watch.meshMoved);
    EXPECT_TRUE(watch.rested) << "the fallen walker did not come to rest";
    EXPECT_GT(watch.framesMeasured, 10);
    EXPECT_LT(watch.worst, 0.02f);
    // The dead walker's agent leaves the mesh where the kill found it.
    EXPECT_LT(watch.meshMoved, 1e-4f);
}

}  // namespace RagdollDrawBootTestLocal

TEST(Boot, WalkerKilledWalkingIsDrawnOnItsRagdoll) {
    using namespace RagdollDrawBootTestLocal;
    if (!getenv(kRunVariable)) {
        EXPECT_EQ(Spawn("Boot.WalkerKilledWalkingIsDrawnOnItsRagdoll"), 0);
        return;
    }
    Check(true);
}

TEST(Boot, WalkerKilledStandingIsDrawnOnItsRagdoll) {
    using namespace RagdollDrawBootTestLocal;
    if (!getenv(kRunVariable)) {
        EXPECT_EQ(Spawn("Boot.WalkerKilledStandingIsDrawnOnItsRagdoll"), 0);
        return;
    }
    Check(false);
}
