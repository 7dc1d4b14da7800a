// Physics system controllers: piece entities, breaking, history replay, dissolves and the script queries.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "PhysicsSystemFixture.h"
#include "physics/PhysicsListeners.h"
#include "physics/PhysicsWorld.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitShape.h"
#include "world/World.h"
#include "world/entities/EntityStaticMesh.h"
#include "world/physics/PhysicsSystemController.h"

namespace PhysicsSystemControllerTestLocal {

using CEntityController = CPhysicsSystemController::CEntityController;

// Breaks, replays, dissolves and queries the pieces of a small test system through its controller.
// The system has five bodies: 0 Sm_wall with children sA (1) and sB (2), and 3 Dcrate with child
// x_Arm (4); at first only the two roots become piece entities. Break, BreakPassive and history
// replay turn children into entities, and a piece removed by a shot or a grid tick is reported
// through the agent event hook, which fills this list. The hooks and the grid are global, so the
// fixture sets them up for each test and destroys its controllers before taking them down.
std::vector<std::tuple<int32_t, int32_t, int32_t>> g_events;
void RecordEvent(int32_t owner, int32_t code, int32_t entity) { g_events.emplace_back(owner, code, entity); }
bool AcceptAll(int32_t, const char*) { return true; }

class PhysicsSystemControllerTest : public PhysicsSystemFixtureLocal::PhysicsSystemTest {
protected:
    void SetUp() override {
        PhysicsSystemTest::SetUp();
        // The list outlives a test, so it is emptied before the hook can add to it.
        g_events.clear();
        g_pfnPhysicsSystemAgentEvent = RecordEvent;
        GetEntityMapObjectGrid().Init(Vec3{-64, -64, -64}, Vec3{64, 64, 64});
    }
    void TearDown() override {
        // Controllers go first, while the hook, the grid and the base fixture's set-up still exist
        // for their clean-up.
        controllers.clear();
        g_pfnPhysicsSystemAgentEvent = nullptr;
        // Only some tests set this hook; clearing it here keeps AcceptAll out of the next test.
        g_pfnPhysicsSystemScriptAutodelete = nullptr;
        GetEntityMapObjectGrid().Clear();
        PhysicsSystemTest::TearDown();
    }
    // Builds a controller for owner 7 that lives until TearDown. The returned pointer stays valid
    // when later calls grow the vector, as only the unique_ptrs move. The check inside is an
    // EXPECT because ASSERT needs a function that returns void.
    CPhysicsSystemController* Make(const char* pieces = "wall", bool keepDebris = true,
                                   const std::vector<CPhysicsSystemController::SHistoryEntry>& history = {}) {
        controllers.push_back(std::make_unique<CPhysicsSystemController>(7));
        CPhysicsSystemController* c = controllers.back().get();
        // Has to be in place before InitializePhysicSystem, which replays it.
        c->history = history;
        EXPECT_TRUE(c->InitializePhysicSystem(String("wall"), String(pieces), SPhysicsRotation{}, Vec3{0, 0, 0}, 0x10,
                                              0x20, 1.0f, false, false, keepDebris));
        return c;
    }
    // Gives null for an index out of range, including the -1 of a failed name lookup. The cast
    // checks no type.
    static CEntityStaticMesh* Mesh(CPhysicsSystemController* c, int i) {
        return static_cast<CEntityStaticMesh*>(c->GetEntity(i));
    }
    // The key says what was hit: on the wall 0 is the intact shape, 3 its own chunk, and 4 and 5
    // are the chunks of child slots 0 and 1. The crate is shot with -1.
    static SPhysicsForce Shot(CEntity* entity, int key) {
        SPhysicsForce f;
        f.type = 0;
        f.entity = entity;
        f.childIndex = key;
        f.force = {0.0f, 0.0f, 1.0f};
        return f;
    }
    std::vector<std::unique_ptr<CPhysicsSystemController>> controllers;
};

TEST_F(PhysicsSystemControllerTest, InitializeMakesOnePieceEntityPerRoot) {
    CPhysicsSystemController* c = Make();
    ASSERT_EQ(c->GetEntitiesCount(), 2);
    EXPECT_FALSE(c->IsDead());
    CEntityStaticMesh* wall = Mesh(c, 0);
    EXPECT_STREQ(wall->chunkName.c_str(), "Sm_wall");
    EXPECT_STREQ(wall->geometryName.c_str(), "wall");
    EXPECT_EQ(wall->ownerId, 7);
    EXPECT_EQ(wall->physicsObject->info.entity, wall);
    EXPECT_EQ(wall->physicsObject->info.collisionCategory, 0x20000000u);
    EXPECT_EQ(c->GetEntityIndexByName("Dcrate"), 1);
    // sA has a body, but inside the wall, so its name finds nothing until a break makes it a
    // piece.
    EXPECT_EQ(c->GetEntityIndexByName("sA"), -1);
    EXPECT_STREQ(c->GetEntityNameById(wall->GetId()).c_str(), "Sm_wall");
    EXPECT_TRUE(c->GetEntityNameById(-5).IsEmpty());
    EXPECT_EQ(c->GetEntity(2), nullptr);
    EXPECT_EQ(c->GetEntity(-1), nullptr);
    EXPECT_EQ(c->HistoryBreakParentIdx(0), -1);
    // Without a piece geometry the system keeps every piece.
    CPhysicsSystemController* kept = Make("");
    // Initialising succeeded but made no entities, and that already counts as dead. State 1 marks
    // bodies the system still keeps.
    EXPECT_TRUE(kept->IsDead());
    EXPECT_EQ(kept->system->bodies[0].state, 1);
    EXPECT_EQ(kept->system->bodies[3].state, 1);
}

TEST_F(PhysicsSystemControllerTest, AttachmentPiecesComeFromRootsOfTheirName) {
    CPhysicsSystemController* c = Make("");
    EXPECT_EQ(c->CreatePhysicMeshFromAttachment("nope", Vec3{}, SPhysicsRotation{}, 9, false), nullptr);
    EXPECT_EQ(c->system->bodies[0].state, 1);  // an unknown name moves nothing
    EXPECT_EQ(c->CreatePhysicMeshFromAttachment("sA", Vec3{}, SPhysicsRotation{}, 9, false), nullptr);  // not a root
    auto* crate = static_cast<CEntityStaticMesh*>(
        c->CreatePhysicMeshFromAttachment("Dcrate", Vec3{0.0f, 0.0f, 4.0f}, SPhysicsRotation{}, 9, true));
    ASSERT_NE(crate, nullptr);
    // The body has gone from 1, kept by the system, to 2, out in the world.
    EXPECT_EQ(c->system->bodies[3].state, 2);
    EXPECT_STREQ(crate->chunkName.c_str(), "Dcrate");
    EXPECT_EQ(crate->ownerId, 9);
    EXPECT_EQ(crate->physicsObject->info.collisionCategory, 0x40000000u);
    EXPECT_NEAR(c->system->bodies[3].body->GetPosition().z, 4.0f, 1e-5f);
    EXPECT_GE(crate->dissolveRemaining, 2.0f);  // light and unconstrained: discarded, it dissolves
    EXPECT_EQ(c->GetEntitiesCount(), 1);
    // Already in the world: nothing more is made.
    EXPECT_EQ(c->CreatePhysicMeshFromAttachment("Dcrate", Vec3{}, SPhysicsRotation{}, 9, false), nullptr);
}

TEST_F(PhysicsSystemControllerTest, FailedLoadStillSucceedsButIsDead) {
    CPhysicsSystemController c(3);
    // A return of true does not mean there is a usable system; a caller has to ask IsDead.
    EXPECT_TRUE(c.InitializePhysicSystem(String("nothing"), String("nothing"), SPhysicsRotation{}, Vec3{}, 0x10, 0x20,
                                         1.0f, false, false, false));
    EXPECT_TRUE(c.IsDead());
    EXPECT_EQ(c.GetEntitiesCount(), 0);
}

TEST_F(PhysicsSystemControllerTest, ShootingChildrenBreaksThemOneByOne) {
    CPhysicsSystemController* c = Make();
    CEntityStaticMesh* wall = Mesh(c, 0);
    // Key 5: the chunk of child slot 1 (sB).
    SPhysicsBreakResult r = c->Break(Shot(wall, 5), false, false);
    // The flags add up: 1 for a hit on a piece of this controller, 4 for new pieces, 2 when the
    // struck piece is used up. Here it is 1 + 4, as the wall still has sA.
    EXPECT_EQ(r.flags, 5u);
    // Index of the first new entity; the wall and the crate hold 0 and 1.
    EXPECT_EQ(r.newEntitiesIndex, 2);
    ASSERT_EQ(c->GetEntitiesCount(), 3);
    EXPECT_STREQ(Mesh(c, 2)->chunkName.c_str(), "sB");
    EXPECT_TRUE(Mesh(c, 2)->InWorld());
    EXPECT_FALSE(wall->IsChunkVisible("sB"));
    // The intact mesh is hidden as soon as one child has left; from then on the remaining child
    // shows through its own chunk.
    EXPECT_FALSE(wall->IsChunkVisible("Sm_wall"));
    EXPECT_TRUE(wall->IsChunkVisible("sA"));
    ASSERT_EQ(c->HistoryBreaksCount(), 1);
    EXPECT_EQ(c->HistoryBreakParentIdx(0), 0);
    // The record holds the parent's body index and the child slot, not the key: key 5 became slot
    // 1.
    EXPECT_EQ(c->HistoryBreakChildIdx(0), 1);
    // Again: nothing breaks, the parent takes the force.
    r = c->Break(Shot(wall, 5), false, false);
    EXPECT_EQ(r.flags, 1u);
    EXPECT_EQ(c->GetEntitiesCount(), 3);
    EXPECT_EQ(c->HistoryBreaksCount(), 1);
    // The intact shape or the own chunk breaks nothing.
    EXPECT_EQ(c->Break(Shot(wall, 0), false, false).flags, 1u);
    EXPECT_EQ(c->Break(Shot(wall, 3), false, false).flags, 1u);
    // The last child destroys the parent.
    const int32_t wallId = wall->GetId();
    r = c->Break(Shot(wall, 4), false, false);
    EXPECT_EQ(r.flags, 7u);
    // The wall leaves the list before sA joins: three entities drop to two, so the new one lands
    // at 2 and the count is 3 again.
    EXPECT_EQ(r.newEntitiesIndex, 2);
    EXPECT_EQ(c->GetEntitiesCount(), 3);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0], std::make_tuple(7, 14, wallId));
    EXPECT_EQ(c->GetEntityIndexByName("Sm_wall"), -1);
}

TEST_F(PhysicsSystemControllerTest, DestructibleGoesWholeAndOtherEntitiesChangeNothing) {
    CPhysicsSystemController* c = Make();
    CEntityStaticMesh* crate = Mesh(c, 1);
    const SPhysicsBreakResult r = c->Break(Shot(crate, -1), false, false);
    EXPECT_EQ(r.flags, 7u);
    // With the crate gone, the wall is alone at 0 and the arm takes index 1.
    EXPECT_EQ(c->GetEntityIndexByName("x_Arm"), 1);
    EXPECT_EQ(c->GetEntityIndexByName("Dcrate"), -1);
    // Not a piece of this controller, or no entity at all.
    CEntityStaticMesh stranger;
    const SPhysicsBreakResult none = c->Break(Shot(&stranger, 4), false, false);
    EXPECT_EQ(none.flags, 0u);
    // For a foreign entity the index equals the current count, so reading new pieces from there to
    // the end finds none. A null entity gives -1 instead.
    EXPECT_EQ(none.newEntitiesIndex, 2);
    EXPECT_EQ(c->Break(Shot(nullptr, 4), false, false).newEntitiesIndex, -1);
    EXPECT_EQ(c->BreakPassive(&stranger).flags, 0u);
    EXPECT_EQ(c->BreakPassive(nullptr).newEntitiesIndex, -1);
}

TEST_F(PhysicsSystemControllerTest, ExplosionPushFallsOffToTheRadius) {
    CPhysicsSystemController* c = Make();
    SPhysicsForce blast;
    blast.type = 1;
    blast.entity = Mesh(c, 0);
    blast.hitPosition = {-2.0f, 0.0f, 0.0f};  // on sA's centre
    // Only the length, 10, shows in the push: the direction runs from the blast to the piece, so z
    // stays 0 below.
    blast.force = {0.0f, 0.0f, 10.0f};
    blast.radius = 10.0f;
    const SPhysicsBreakResult r = c->Break(blast, false, false);
    EXPECT_EQ(r.flags, 7u);  // both children: the wall is used up
    EXPECT_EQ(c->HistoryBreaksCount(), 2);
    const physkit::Body* a = c->system->bodies[1].body;
    const physkit::Body* b = c->system->bodies[2].body;
    // sA sits on the blast: no radial push. sB at 4 of 10: 10 x 0.6 over its mass 5, away from the blast.
    EXPECT_NEAR(a->GetLinearVelocity().x, 0.0f, 1e-5f);
    EXPECT_NEAR(b->GetLinearVelocity().x, 1.2f, 1e-4f);
    EXPECT_NEAR(b->GetLinearVelocity().z, 0.0f, 1e-5f);
}

TEST_F(PhysicsSystemControllerTest, ReplayedHistoryRecreatesPiecesAndChunks) {
    CPhysicsSystemController* first = Make();
    first->Break(Shot(Mesh(first, 0), 5), false, false);
    first->Break(Shot(Mesh(first, 1), -1), false, false);
    // Takes over both records, sB out of the wall and then the crate broken whole. Replaying them
    // must end in the same three pieces without a call to Break.
    CPhysicsSystemController* again = Make("wall", true, first->history);
    ASSERT_EQ(again->GetEntitiesCount(), first->GetEntitiesCount());
    for (const char* name : {"Sm_wall", "sB", "x_Arm"}) {
        EXPECT_GE(again->GetEntityIndexByName(name), 0) << name;
    }
    CEntityStaticMesh* wall = Mesh(again, again->GetEntityIndexByName("Sm_wall"));
    EXPECT_FALSE(wall->IsChunkVisible("Sm_wall"));
    EXPECT_FALSE(wall->IsChunkVisible("sB"));
    EXPECT_TRUE(wall->IsChunkVisible("sA"));
    // Without keepDebris, what the script accepts as debris goes (the constrained sB and the heavy wall stay).
    g_pfnPhysicsSystemScriptAutodelete = AcceptAll;
    CPhysicsSystemController* cleaned = Make("wall", false, first->history);
    EXPECT_EQ(cleaned->GetEntityIndexByName("x_Arm"), -1);
    // State 3 marks the body of a deleted piece, whose owner is cleared with it.
    EXPECT_EQ(cleaned->system->bodies[4].state, 3);
    EXPECT_EQ(cleaned->system->bodies[4].owner, nullptr);
    EXPECT_GE(cleaned->GetEntityIndexByName("sB"), 0);
}

TEST_F(PhysicsSystemControllerTest, AutodeleteAsksTheScriptLast) {
    CPhysicsSystemController* c = Make();
    // The arm is still part of the crate, yet its body already has an owner object that can be
    // tested.
    CPhysicsObject* arm = c->system->bodies[4].owner;
    EXPECT_TRUE(c->TestAutodelete(false, arm));
    EXPECT_FALSE(c->TestAutodelete(true, arm));  // no script answer refuses
    g_pfnPhysicsSystemScriptAutodelete = AcceptAll;
    EXPECT_TRUE(c->TestAutodelete(true, arm));
    // The script accepts everything, so this refusal is the controller's own check on the wall; a
    // script cannot override it.
    EXPECT_FALSE(c->TestAutodelete(true, c->system->bodies[0].owner));
}

TEST_F(PhysicsSystemControllerTest, PassiveBreakOfPinnedParentGivesPinnedPieces) {
    CPhysicsSystemController* c = Make();
    c->Pin(true);
    const SPhysicsBreakResult r = c->BreakPassive(Mesh(c, 0));
    // 2 + 4 without the 1 that Break adds: nothing struck the wall, yet it is used up and both
    // children are new pieces.
    EXPECT_EQ(r.flags, 6u);
    EXPECT_EQ(c->GetEntitiesCount(), 3);
    for (const char* name : {"sA", "sB"}) {
        CEntityStaticMesh* piece = Mesh(c, c->GetEntityIndexByName(name));
        // The pieces take over the pin from their parent; without that they would start to move
        // freely once it broke.
        EXPECT_TRUE(piece->physicsObject->IsKeyframedOrFixed()) << name;
    }
    EXPECT_EQ(c->HistoryBreaksCount(), 2);
}

TEST_F(PhysicsSystemControllerTest, PinSkipsHiddenChunksAndVelocityReadsTheFirstPiece) {
    CPhysicsSystemController* c = Make();
    // Pin passes over a piece whose own chunk is hidden, so the crate's body stays dynamic.
    Mesh(c, 1)->HideChunk("Dcrate");
    c->Pin(true);
    EXPECT_TRUE(Mesh(c, 0)->physicsObject->IsKeyframedOrFixed());
    EXPECT_FALSE(Mesh(c, 1)->physicsObject->GetRigidBody()->GetMotionType() == physkit::MOTION_KEYFRAMED);
    c->SetVelocity(Vec3{1.0f, 0.0f, 0.0f});
    // The answer comes from piece 0, the pinned wall, which stays at 0 although the crate is not
    // pinned.
    EXPECT_EQ(c->GetVelocity().x, 0.0f);
}

TEST_F(PhysicsSystemControllerTest, FinishedDissolvesLeaveOnTheGridTick) {
    CPhysicsSystemController* c = Make();
    c->AttachToWorld(10.0f);
    // The first tick falls between half a second and a second after attaching, so 10.2 is too
    // early and 11.0 is past it in any case.
    EXPECT_GE(c->nextGridUpdate, 10.5f);
    EXPECT_LT(c->nextGridUpdate, 11.0f);
    EXPECT_EQ(CPhysicsSystemController::FindByOwner(7), c);
    c->DissolveSubMeshes();
    EXPECT_TRUE(c->IsEntityDeletionDelayed(Mesh(c, 0)));
    // Ends the wall's dissolve by hand. OnPieceDissolved only tells the controller that there is
    // something to look for; the removal waits for Update.
    Mesh(c, 0)->dissolveRemaining = 0.0f;
    const int32_t id = Mesh(c, 0)->GetId();
    c->OnPieceDissolved();
    c->Update(10.2f);  // before the first grid tick: nothing
    EXPECT_EQ(c->GetEntitiesCount(), 2);
    c->Update(11.0f);
    EXPECT_EQ(c->GetEntitiesCount(), 1);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(std::get<2>(g_events[0]), id);
    // The next tick counts from the time of the update: 11.0 + 0.5.
    EXPECT_EQ(c->nextGridUpdate, 11.5f);
    // The piece still dissolving stays until its own dissolve finishes.
    c->OnPieceDissolved();
    c->Update(11.5f);
    EXPECT_EQ(c->GetEntitiesCount(), 1);
    c->DetachFromWorld();
    EXPECT_EQ(CPhysicsSystemController::FindByOwner(7), nullptr);
}

// A script may hold a controller past the world (at exit the VM goes last): the world's end takes its pieces and
// its system while the world, the physics world and the shared resources still exist, and the controller stays
// valid, dead, until its owner deletes it after the resources are gone.
TEST_F(PhysicsSystemControllerTest, TheWorldsEndReleasesTheControllersItOutlives) {
    // The test needs a world of its own to delete, so the global one is set aside and put back
    // afterwards.
    CWorld* previous = g_world;
    g_world = new CWorld();
    // Held by a raw pointer instead of through Make because it has to be deleted by hand, after
    // the resources.
    auto* c = new CPhysicsSystemController(7);
    ASSERT_TRUE(c->InitializePhysicSystem(String("wall"), String("wall"), SPhysicsRotation{}, Vec3{}, 0x10, 0x20, 1.0f,
                                          false, false, true));
    c->AttachToWorld(0.0f);
    ASSERT_EQ(c->GetEntitiesCount(), 2);
    EXPECT_TRUE(Mesh(c, 0)->IsInWorld());
    EXPECT_EQ(CPhysicsSystemController::FindByOwner(7), c);
    CPhysicsSystemController unrelated(8);  // the world's end leaves a controller without a system as it is

    delete g_world;
    g_world = previous;
    // On failure the controller is left alone: deleting it would touch what the world freed.
    ASSERT_TRUE(c->IsDead());
    EXPECT_EQ(c->system, nullptr);
    EXPECT_EQ(CPhysicsSystemController::FindByOwner(7), nullptr);
    EXPECT_EQ(GetEntityMapObjectGrid().GetObjectCount(), 0);
    // These are c and unrelated: the world's end takes pieces and system but leaves the
    // controllers themselves listed.
    EXPECT_EQ(CPhysicsSystemController::AllControllers().size(), 2u);
    g_havokResManager.DestroyAll();
    g_physicsShapeResManager.DestroyAll();
    // The destructor runs after the world and the shared resources are gone, so it must not reach
    // for either.
    delete c;
    EXPECT_EQ(CPhysicsSystemController::AllControllers().size(), 1u);
}

TEST_F(PhysicsSystemControllerTest, OwnerMapStaysSortedAndUnique) {
    // The owners come out of order, so the map has to sort them itself: 10, 20, 30.
    CPhysicsSystemController a(30), b(10), d(20);
    a.AttachToWorld(0.0f);
    b.AttachToWorld(0.0f);
    d.AttachToWorld(0.0f);
    // Attaching the same controller again must not add a second pair.
    a.AttachToWorld(0.0f);
    const auto& map = CPhysicsSystemController::OwnerMap();
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map[0].first, 10);
    EXPECT_EQ(map[2].first, 30);
    // A new owner moves the pair to the new id, and the old id stops finding the controller.
    d.SetOwner(40);
    EXPECT_EQ(CPhysicsSystemController::FindByOwner(20), nullptr);
    EXPECT_EQ(CPhysicsSystemController::FindByOwner(40), &d);
}

TEST_F(PhysicsSystemControllerTest, SystemInfoNamesStatesAndTypes) {
    CPhysicsSystemController* c = Make();
    c->Break(Shot(Mesh(c, 0), 4), false, false);
    const std::vector<SPhysicsSystemInfoEntry> info = c->GetSystemInfo();
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0].name, "Sm_wall");
    EXPECT_EQ(info[0].state, "Active");
    EXPECT_EQ(info[0].type, "Shootable");
    // Children stay listed under their root after leaving it: sA is out as a piece of its own and
    // reads Active, while sB is still inside the wall.
    ASSERT_EQ(info[0].children.size(), 2u);
    EXPECT_EQ(info[0].children[0].state, "Active");
    EXPECT_EQ(info[0].children[1].state, "Not Active");
    EXPECT_EQ(info[1].type, "Destructible");
    // The keys are those of a shot: 4 and 5 are the child slots and give body states 2 and 1. Key
    // 3, the wall's own chunk, is no child and gives -1.
    EXPECT_EQ(c->GetObjectState(Mesh(c, 0), 4), 2);
    EXPECT_EQ(c->GetObjectState(Mesh(c, 0), 5), 1);
    EXPECT_EQ(c->GetObjectState(Mesh(c, 0), 3), -1);
}

TEST_F(PhysicsSystemControllerTest, WorldHooksReachTheOwnersController) {
    CPhysicsSystemController* c = Make();
    c->AttachToWorld(0.0f);
    CEntityMapObjectGrid& grid = GetEntityMapObjectGrid();
    EXPECT_TRUE(grid.Contains(c->entities[0]));
    EXPECT_TRUE(grid.Contains(c->entities[1]));
    // A finished dissolve of a piece marks its owner's controller; the grid tick takes the piece out.
    CEntityStaticMesh* wall = Mesh(c, 0);
    // Kept for the check after the tick, when the controller's list no longer has it.
    CEntityController* wallPiece = c->entities[0];
    wall->Dissolve(0.01f, 0.5f);  // a delay of 0 would take the auto-delete time
    // After 0.25 the dissolve of 0.5 still runs; the next step carries it past its end, where the
    // remaining time stops at 0.
    wall->UpdateDissolve(0.25f);
    EXPECT_FALSE(c->dissolveFinished);
    wall->UpdateDissolve(0.5f);
    EXPECT_EQ(wall->dissolveRemaining, 0.0f);
    EXPECT_TRUE(c->dissolveFinished);
    // The controller was attached at 0, so its first tick lies before 1.0 and this update removes
    // the wall. The crate then moves up to index 0.
    c->Update(1.0f);
    EXPECT_EQ(c->GetEntitiesCount(), 1);
    EXPECT_FALSE(grid.Contains(wallPiece));
    // A piece that moved is moved in the grid on the next tick.
    Mesh(c, 0)->worldPosition = {3.0f, 4.0f, 5.0f};
    c->Update(2.0f);
    EXPECT_EQ(c->entities[0]->registeredPosition.y, 4.0f);
    // The world forgets an agent: its controller loses the owner pair.
    CWorld::s_onAgentUnregistered(7);
    EXPECT_EQ(CPhysicsSystemController::FindByOwner(7), nullptr);
    c->DetachFromWorld();
    EXPECT_EQ(grid.GetObjectCount(), 0);
}

TEST_F(PhysicsSystemControllerTest, TrackingHandsOverConstraintsWithABodyInTheWorld) {
    // Held here rather than by Make so that the test can destroy it while the listener still
    // exists.
    auto c = std::make_unique<CPhysicsSystemController>(7);
    ASSERT_TRUE(c->InitializePhysicSystem(String("wall"), String("wall"), SPhysicsRotation{}, Vec3{}, 0x10, 0x20, 1.0f,
                                          false, false, true));
    EXPECT_FALSE(c->TrackConstraints("nope", 1.0f, 0.5f, false, 3, false));
    // Only pieces of their own are found by name; sA and sB are still part of the wall.
    EXPECT_FALSE(c->TrackConstraints("sA", 1.0f, 0.5f, false, 3, false));
    c->Break(Shot(Mesh(c.get(), 0), 4), false, false);
    CEntityStaticMesh* a = Mesh(c.get(), c->GetEntityIndexByName("sA"));
    // One body of the constraint (sA) is in the world: it is handed over.
    CPhysicsConstraintListener listener;
    physicsWorld.constraintListener = &listener;
    EXPECT_TRUE(c->TrackConstraints("sA", 1.0f, 0.5f, false, 3, false));
    EXPECT_TRUE(listener.IsTracked(c->system->constraints[0].constraint));
    // Handing over also gives the piece the owner passed in.
    EXPECT_EQ(a->ownerId, 3);
    // The wall's body has no constraint.
    EXPECT_FALSE(c->TrackConstraints("Sm_wall", 1.0f, 0.5f, false, 3, false));
    // The listener is declared after c and would be destroyed first, so c has to go by hand while
    // the listener is still alive.
    c.reset();
    physicsWorld.constraintListener = nullptr;
}

TEST_F(PhysicsSystemControllerTest, TrackRotationTakesTheAxisFromItsFirstLetter) {
    struct SAxisCase {
        const char* name;
        Vec3 axis;
    };
    // Only the first letter counts: yaw gives the y axis, and a letter other than x, y or z, as in
    // any, gives a zero axis.
    const SAxisCase cases[] = {
        {"x", {1, 0, 0}}, {"yaw", {0, 1, 0}}, {"z", {0, 0, 1}}, {"any", {0, 0, 0}}, {"", {0, 0, 0}}};
    for (const SAxisCase& test : cases) {
        // A new controller for each name, so that no axis from the previous case remains on the
        // wall.
        auto c = std::make_unique<CPhysicsSystemController>(7);
        ASSERT_TRUE(c->InitializePhysicSystem(String("wall"), String("wall"), SPhysicsRotation{}, Vec3{}, 0x10, 0x20,
                                              1.0f, false, false, true));
        CPhysicsContactEventListener listener;
        physicsWorld.contactEventListener = &listener;
        CEntityStaticMesh* wall = Mesh(c.get(), 0);
        c->TrackRotation(wall, 1.0f, 0.5f, 0.25f, 2.0f, test.name);
        const CPhysicsEntityInfo& info = wall->physicsObject->info;
        // The body is watched even when the name gives no axis.
        EXPECT_TRUE(listener.IsWatched(wall->physicsObject->GetRigidBody())) << test.name;
        EXPECT_EQ(info.rotationAxis.x, test.axis.x) << test.name;
        EXPECT_EQ(info.rotationAxis.y, test.axis.y) << test.name;
        EXPECT_EQ(info.rotationAxis.z, test.axis.z) << test.name;
        EXPECT_EQ(info.rotationMinDuration, 2.0f);
        // Something that is not a piece with a dynamic object is not watched.
        CEntityStaticMesh stranger;
        c->TrackRotation(&stranger, 1.0f, 0.5f, 0.25f, 2.0f, "x");
        // The controller goes before the listener, which ends with this pass of the loop.
        c.reset();
        physicsWorld.contactEventListener = nullptr;
    }
}

}  // namespace PhysicsSystemControllerTestLocal
