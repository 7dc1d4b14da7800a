// The world's frame: the order of the normal and the paused steps, and the lists' edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ai/Agent.h"
#include "console/CVarTable.h"
#include "core/ShellTrace.h"
#include "world/World.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityCamera.h"

namespace WorldTickTestLocal {

// Global because the sink is a plain function with no fixture to write into.
std::vector<std::string> g_trace;
// Passes an id to the captureless lambda in ListEdgeCases, which removes that entity in mid-frame.
int32_t g_victim = 0;

void Record(void*, const char* callee, const char* args) {
    // The space is added when there are arguments: "CMovementBehavior::Pin" with "true 2" gives
    // "CMovementBehavior::Pin true 2", while an empty string leaves the bare name. args is
    // dereferenced, so it must not be null.
    g_trace.push_back(std::string(callee) + (*args ? " " : "") + args);
}

class WorldTickTest : public ::testing::Test {
protected:
    WorldTickTest() : world(new CWorld()) {
        g_world = world;
        g_worldHierarchy = &world->m_hierarchy;
        // Made after the globals are set, since entities register with the game's world. The frame
        // steps checked below include the camera's, so each test needs one.
        world->CreateDefaultCamera();
        SetShellTraceSink(&Record, nullptr);
        g_trace.clear();
    }
    ~WorldTickTest() override {
        // The sink goes first, so tearing the world down records nothing. r_vis outlives the
        // fixture and is put back because one test lowers it.
        SetShellTraceSink(nullptr, nullptr);
        delete world;
        g_world = nullptr;
        g_worldHierarchy = nullptr;
        r_vis.Set(r_vis.GetDefault());
    }
    // The trace of one call, without the script world's own report lines.
    template <typename Run>
    std::vector<std::string> Trace(Run run) {
        g_trace.clear();
        run();
        std::vector<std::string> out;
        for (const std::string& s : g_trace) {
            // rfind with position 0 can match at the start alone, so this is a prefix test; a line
            // with "CallWorld" further in is kept.
            if (s.rfind("CallWorld", 0) != 0) out.push_back(s);
        }
        return out;
    }
    CWorld* world;
};

// Records its calls into a shared log, and can be told to join list A from its PostUpdate.
class Logged : public CEntity {
public:
    // The log is held by reference, so several entities write into one list and their order
    // relative to each other can be checked.
    Logged(std::vector<std::string>& log, const char* name) : m_log(log), m_name(name) {}
    bool NeedsPreUpdate() const override { return IsInWorld() && wantA; }
    bool NeedsPostUpdate() const override { return IsInWorld() && wantB; }
    void PreUpdate() override { m_log.push_back(m_name + " pre"); }
    // Changes the lists from inside the walk that calls it: leaving list B alters the very list
    // the world is stepping through.
    void PostUpdate() override {
        m_log.push_back(m_name + " post");
        if (joinAFromPost) {
            wantA = true;
            RefreshPreUpdateList();
        }
        if (leaveB) {
            wantB = false;
            RefreshPostUpdateList();
        }
    }
    // Replaces the base version, so it counts the calls without computing a box.
    void UpdateBounds() override { m_log.push_back(m_name + " bounds"); }
    bool wantA = false, wantB = false, joinAFromPost = false, leaveB = false;

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

TEST_F(WorldTickTest, NormalFrameRunsItsStepsInOrder) {
    // The comparison is exact, so an extra traced step fails as surely as a swapped one. PreUpdate
    // comes before the physics step and PostUpdate after it; transforms are resolved before
    // bounds, and bounds before the visibility query. Deletes come last, so an entity removed
    // during the frame stays allocated until then.
    const std::vector<std::string> expected = {"CWorld::Tick",
                                               "CAnimatixManager::DispatchEvents",
                                               "ScriptWorld Update",
                                               "CPhysicsWorld::BeginStep",
                                               "CAnimPathManager::Update",
                                               "PreUpdate",
                                               "DispatchAnimationEvents",
                                               "CPhysicsTrigger::DispatchEvents",
                                               "CPhysicsWorld::Step",
                                               "CWorld::EnforceRemainsLimits",
                                               "CMaterialParamUpdater::UpdateAll",
                                               "PostUpdate",
                                               "CPhysicsSystemController::Update",
                                               "CEntityMapObjectGrid::UpdateObjects",
                                               "ScriptWorld PostPhysics",
                                               "CRainSystem::Update",
                                               "CTransformHierarchy::UpdateTransform",
                                               "CEntity::UpdateBounds",
                                               "CVisibilityScene::MergeSparseCells",
                                               "CEntityCamera::UpdateBounds",
                                               "CVisibilityScene::BuildViewVisibility",
                                               "CVisibilityScene::QueryVisible",
                                               "LateUpdate",
                                               "CWorld::FlushDeletes"};
    EXPECT_EQ(Trace([&] { world->Tick(0.02f); }), expected);
    // No physics, entity updates or remains here, and no FlushDeletes: whatever is queued during a
    // pause waits for the next normal frame. The camera still gets its own updates, so the view
    // can move.
    const std::vector<std::string> paused = {"CWorld::PausedTick",
                                             "CAnimatixManager::DispatchEvents",
                                             "ScriptWorld PausedUpdate",
                                             "CEntityCamera::PreUpdate",
                                             "CTransformHierarchy::UpdateAll",
                                             "CEntityCamera::UpdateBounds",
                                             "CVisibilityScene::BuildViewVisibility",
                                             "CVisibilityScene::QueryVisible",
                                             "CEntityCamera::LateUpdate"};
    EXPECT_EQ(Trace([&] { world->PausedTick(); }), paused);
}

TEST_F(WorldTickTest, WarmUpFreezesAgentsAndCallsTheWarmUpScript) {
    CAgent agent;
    CMovementBehavior behavior;
    agent.id = 3;
    agent.movement = &behavior;
    world->RegisterAgent(&agent);
    world->SetAgentUpdated(&agent, true);
    // Set directly instead of through BeginWarmup, so that the trace shows what the frame itself
    // does with the flag.
    world->m_warmingUp = 1;
    const std::vector<std::string> warm = Trace([&] { world->Tick(0.02f); });
    EXPECT_NE(std::find(warm.begin(), warm.end(), "ScriptWorld WarmupUpdate"), warm.end());
    // During warm-up the per-frame agent is pinned in place of being updated; once the flag is
    // cleared, Update and PostUpdate run again.
    EXPECT_NE(std::find(warm.begin(), warm.end(), "CMovementBehavior::Pin true 2"), warm.end());
    EXPECT_EQ(std::find(warm.begin(), warm.end(), "CMovementBehavior::Update"), warm.end());
    EXPECT_EQ(std::find(warm.begin(), warm.end(), "CMovementBehavior::PostUpdate"), warm.end());
    world->m_warmingUp = 0;
    const std::vector<std::string> normal = Trace([&] { world->Tick(0.02f); });
    EXPECT_NE(std::find(normal.begin(), normal.end(), "CMovementBehavior::Update"), normal.end());
    EXPECT_NE(std::find(normal.begin(), normal.end(), "CMovementBehavior::PostUpdate"), normal.end());
}

TEST_F(WorldTickTest, ListEdgeCases) {
    std::vector<std::string> log;
    Logged* a = new Logged(log, "a");
    Logged* b = new Logged(log, "b");
    Logged* c = new Logged(log, "c");
    for (Logged* e : {a, b, c}) {
        e->wantB = true;
        e->AddToWorld(world);
    }
    a->joinAFromPost = true;  // joins list A: its first PreUpdate comes next frame
    a->leaveB = true;         // swap-removed during the walk: c moves into its place and is skipped
    // List B is [a, b, c]. At index 0 a leaves and it becomes [c, b]; the walk goes on to index 1,
    // which is b, so c misses this frame.
    world->Tick(0.02f);
    EXPECT_EQ(log, (std::vector<std::string>{"a post", "b post"}));
    log.clear();
    a->joinAFromPost = false;
    world->Tick(0.02f);
    // The swapped order lasts: list B is still [c, b], so c now comes before b. a has left it and
    // is heard through list A alone.
    EXPECT_EQ(log, (std::vector<std::string>{"a pre", "c post", "b post"}));

    // Deleted early in the frame: never called again, freed at its end.
    log.clear();
    g_victim = c->GetId();
    // Runs in the event dispatch near the start of the frame, ahead of both update lists, so c has
    // to be off list B by the time that is walked.
    CWorld::s_dispatchAnimatixEvents = [] { g_world->RemoveEntity(g_world->GetEntity(g_victim)); };
    world->Tick(0.02f);
    // The hook is static and would fire in later frames, and for other worlds, if it were left
    // set.
    CWorld::s_dispatchAnimatixEvents = nullptr;
    EXPECT_EQ(log, (std::vector<std::string>{"a pre", "b post"}));
    EXPECT_TRUE(world->m_pendingDeletes.IsEmpty());
}

TEST_F(WorldTickTest, BoundsFollowChangedTransformsOncePerNormalFrame) {
    std::vector<std::string> log;
    Logged* e = new Logged(log, "e");
    e->AddToWorld(world);
    // The first frame takes care of the bounds update that comes with entering the world, so the
    // log starts empty for the moves below.
    world->Tick(0.02f);
    log.clear();
    e->SetPosition(Vec3{1, 0, 0});
    // Two moves before one frame must give one bounds call, as the changed list holds an entity
    // once.
    e->SetPosition(Vec3{2, 0, 0});
    world->PausedTick();  // updated, but UpdateBounds waits for the next normal frame
    EXPECT_TRUE(log.empty());
    world->Tick(0.02f);
    EXPECT_EQ(log, (std::vector<std::string>{"e bounds"}));
    log.clear();
    world->Tick(0.02f);
    EXPECT_TRUE(log.empty());

    // Below "r_vis" 2 the camera recomputes only when it moved.
    r_vis.SetInt(1);
    // Runs one normal frame and counts the camera's recomputations in its trace.
    auto cameraUpdates = [&] {
        const std::vector<std::string> t = Trace([&] { world->Tick(0.02f); });
        return std::count(t.begin(), t.end(), "CEntityCamera::UpdateBounds");
    };
    EXPECT_EQ(cameraUpdates(), 0);
    // Zero serves as a marker: a positive value afterwards proves that the camera was recomputed.
    // The move is what triggers it, and the count from that frame is not needed.
    world->GetDefaultCamera()->m_fieldOfView = 0.0f;
    world->GetDefaultCamera()->SetPosition(Vec3{0, 0, 0});
    cameraUpdates();
    EXPECT_GT(world->GetDefaultCamera()->m_fieldOfView, 0.0f);  // recomputed through the changed list
}

}  // namespace WorldTickTestLocal
