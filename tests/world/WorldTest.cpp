// The world object and the entity base: ids, lists, subtrees, the octree protocol, remains, agents, deletes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ai/Agent.h"
#include "console/CVarTable.h"
#include "physics/PhysicsObject.h"
#include "world/World.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityCamera.h"
#include "world/entities/EntityOperations.h"
#include "world/entities/EntityProxy.h"
#include "world/entities/EntityStaticMesh.h"

namespace WorldTestLocal {

// The world under test, installed as the game's world.
class WorldTest : public ::testing::Test {
protected:
    // g_world is set before any test body runs because entities made with a plain "new CEntity()"
    // are given no world, yet receive an id from this one. The hierarchy pointer aims into the
    // world object, so it is good for no longer than that object.
    WorldTest() : world(new CWorld()) {
        previous = g_world;
        g_world = world;
        g_worldHierarchy = &world->m_hierarchy;
    }
    ~WorldTest() override {
        // Deleted while g_world still points at it, so destructors that go through the global, as
        // Chained's does, find a world there. The old global comes back afterwards.
        delete world;
        g_world = previous;
        g_worldHierarchy = nullptr;
    }
    CWorld* world;
    CWorld* previous = nullptr;
};

// A kind that wants the update lists it is told to and records what it hears.
class Listed : public CEntity {
public:
    // The kind bits are a parameter so that the remains test can pass as a static or a skinned
    // mesh; the list tests keep the dummy kind.
    explicit Listed(uint16_t bits = ENTITY_DUMMY) : CEntity(bits) {}
    // Both halves matter: a flag set before AddToWorld has no effect until the entity is inside,
    // and leaving the world makes the answer false whatever the flag says.
    bool NeedsPreUpdate() const override { return IsInWorld() && wantA; }
    bool NeedsPostUpdate() const override { return IsInWorld() && wantB; }
    // Stores the arguments instead of dissolving, which lets a test read the chosen delay and
    // duration and see that an entity was left alone.
    void StartDissolving(float delay, float duration) override { dissolves.push_back({delay, duration}); }
    bool wantA = false, wantB = false;
    std::vector<std::pair<float, float>> dissolves;
};

class Drawn : public CEntityRenderable {
public:
    // Nothing is overridden, so the octree behaviour seen through this type is that of
    // CEntityRenderable itself.
    Drawn() : CEntityRenderable(ENTITY_DECAL) {}
};

TEST_F(WorldTest, IdsStartAtOneAndAreNeverReused) {
    // The count is 1 with no entity made, since slot 0 is taken from the start. That leaves id 0
    // free to mean "none", as EntityGetParentEntityId and Find(0) use it.
    EXPECT_EQ(world->GetEntityTableCount(), 1u);
    CEntity* first = new CEntity();
    EXPECT_EQ(first->GetId(), 1);
    // Removal empties the slot at once, while the object itself lives until FlushDeletes. The next
    // entity still gets id 2, so a stale id 1 finds nothing rather than a stranger.
    world->RemoveEntity(first);
    EXPECT_EQ(world->GetEntity(1), nullptr);
    world->FlushDeletes();
    CEntity* second = new CEntity();
    EXPECT_EQ(second->GetId(), 2);
    EXPECT_EQ(EntityGetById(1), nullptr);
    EXPECT_EQ(EntityGetById(2), second);
}

TEST_F(WorldTest, ListMembershipFollowsTheProtocol) {
    Listed* a = new Listed;
    Listed* b = new Listed;
    Listed* c = new Listed;
    for (Listed* e : {a, b, c}) {
        e->wantA = true;
        e->AddToWorld(world);
        e->RefreshPreUpdateList();  // joining twice is a no-op
    }
    ASSERT_EQ(world->m_preUpdate.Count(), 3u);
    // Changing the flag does not touch the list by itself; the refresh call compares the wish with
    // the membership and acts on the difference.
    a->wantA = false;
    a->RefreshPreUpdateList();  // swap-remove: c takes a's place and index
    // An index of -1 means "not on the list". Here [a, b, c] becomes [c, b]: the last entry fills
    // the hole and b stays at 1. The moved entity's stored index has to be rewritten with it, or
    // its own later removal would hit the wrong slot.
    EXPECT_EQ(a->m_preUpdateIndex, -1);
    EXPECT_EQ(world->m_preUpdate[0], c);
    EXPECT_EQ(c->m_preUpdateIndex, 0);
    EXPECT_EQ(b->m_preUpdateIndex, 1);
}

TEST_F(WorldTest, RemovingAParentTakesItsSubtreeOut) {
    CEntity* parent = EntityCreateDummy();
    CEntity* child = EntityCreateDummy();
    CEntity* grandChild = EntityCreateDummy();
    ASSERT_TRUE(EntitySetParent(child, parent));
    ASSERT_TRUE(EntitySetParent(grandChild, child));
    EXPECT_EQ(EntityGetParentEntityId(grandChild), child->GetId());
    // One call on the root has to reach the grandchild too, two levels down. Leaving the world
    // gives back the transform id but not the entity id, so each can still be looked up.
    parent->RemoveFromWorld(world);
    for (CEntity* e : {parent, child, grandChild}) {
        EXPECT_FALSE(e->IsInWorld());
        EXPECT_EQ(e->GetTransformId(), TRANSFORM_INVALID_ID);
        EXPECT_EQ(world->GetEntity(e->GetId()), e);  // still registered
    }
    EXPECT_TRUE(world->m_inWorld.IsEmpty());
    // Coming back is not recursive: the parent enters alone, and a child has to be added again by
    // its own call.
    parent->AddToWorld(world);
    EXPECT_FALSE(child->IsInWorld());
}

TEST_F(WorldTest, ParentingFailuresChangeNothing) {
    CEntity* outside = new CEntity();
    CEntity* parent = EntityCreateDummy();
    CEntity* child = EntityCreateDummy();
    // The child has to be in the world to be parented; a parent outside it is another case,
    // covered by the next test.
    EXPECT_FALSE(EntitySetParent(outside, parent));
    EXPECT_TRUE(EntitySetParent(child, parent));
    EXPECT_FALSE(EntitySetParent(parent, child));   // under its own child
    EXPECT_FALSE(EntitySetParent(parent, parent));  // under itself
    EXPECT_EQ(EntityGetParentEntityId(parent), 0);
    // No attachment: the parent itself; no bone: nothing.
    CEntity* other = EntityCreateDummy();
    // False does not mean "unchanged" here: the attachment was not found, but the entity now hangs
    // from the parent itself. The bone variant below returns -1 and leaves the earlier parent in
    // place.
    EXPECT_FALSE(EntitySetParentAttachment(other, parent, String("hand")));
    EXPECT_EQ(EntityGetParentEntityId(other), parent->GetId());
    EXPECT_EQ(EntitySetParentAttachmentForBone(other, child, 3), -1);
    EXPECT_EQ(EntityGetParentEntityId(other), parent->GetId());
}

// The parent's transform id is what the child takes: none for a parent outside the world. A body is left to the
// mesh's OnParentSet and its next PreUpdate.
TEST_F(WorldTest, ParentingTakesTheParentsTransformAndLeavesBodiesAlone) {
    CEntity* outside = new CEntity();
    CEntity* parent = EntityCreateDummy();
    CEntity* child = EntityCreateDummy();
    ASSERT_TRUE(EntitySetParent(child, parent));
    // Succeeds even though the new parent is outside the world. There is no transform to hang
    // from, so the child ends up detached, with parent id 0, instead of staying under its old
    // parent.
    EXPECT_TRUE(EntitySetParent(child, outside));
    EXPECT_EQ(EntityGetParentEntityId(child), 0);

    // A body that counts how often it is moved. The getters report the origin with a default
    // rotation.
    struct CountingBody : CPhysicsObject {
        void GetTransform(Vec3& p, SPhysicsRotation& r) const override {
            p = Vec3{0, 0, 0};
            r = SPhysicsRotation{};
        }
        void GetPosition(Vec3& p) const override { p = Vec3{0, 0, 0}; }
        void GetRotation(SPhysicsRotation& r) const override { r = SPhysicsRotation{}; }
        void SetTransform(const Vec3&, const SPhysicsRotation&) override { ++sets; }
        int sets = 0;
    };
    auto* mesh = new CEntityStaticMesh();
    auto* body = new CountingBody();
    mesh->physicsObject = body;
    mesh->AddToWorld(world);
    ASSERT_TRUE(EntitySetParent(mesh, parent));
    // Still zero after both entering the world and being parented, so neither step pushes a
    // transform into the body. OnParentSet then does it exactly once.
    EXPECT_EQ(body->sets, 0);
    mesh->OnParentSet();
    EXPECT_EQ(body->sets, 1);
}

TEST_F(WorldTest, DeleteLeavesEveryListAndIsQueuedOnce) {
    Listed* e = new Listed;
    // Both flags are set before entry so that AddToWorld puts the entity on both update lists,
    // giving the removal below three lists to clear.
    e->wantA = e->wantB = true;
    e->AddToWorld(world);
    const int32_t id = e->GetId();
    world->RemoveEntity(e);  // still in the world: it leaves first
    // A second request for the same entity must not add a second entry, or the flush would delete
    // the object twice.
    world->QueueDelete(e);
    EXPECT_TRUE(world->m_inWorld.IsEmpty());
    EXPECT_TRUE(world->m_preUpdate.IsEmpty());
    EXPECT_TRUE(world->m_postUpdate.IsEmpty());
    EXPECT_EQ(world->m_pendingDeletes.Count(), 1u);
    world->FlushDeletes();
    EntityDeleteById(id);  // an empty slot: nothing
    EXPECT_TRUE(world->m_pendingDeletes.IsEmpty());
}

TEST_F(WorldTest, AnEntityDeletedOutsideTheWorldLeavesNoPointerBehind) {
    Listed* e = new Listed;
    e->wantA = true;
    e->AddToWorld(world);
    const int32_t id = e->GetId();
    // With the id wiped, the destructor cannot rely on m_id to find the table slot, yet the slot
    // must come out empty. The entity is also still in the world and on the pre-update list, and
    // both must drop it.
    e->m_id = ENTITY_INVALID_ID;  // what owners outside the world do before deleting
    delete e;
    EXPECT_EQ(world->GetEntity(id), nullptr);
    EXPECT_TRUE(world->m_inWorld.IsEmpty());
    EXPECT_TRUE(world->m_preUpdate.IsEmpty());
}

// Its destructor frees another entity's id: that one waits for the next flush.
class Chained : public CEntity {
public:
    ~Chained() override {
        // Runs inside FlushDeletes, so it appends to the pending queue while that queue is being
        // worked through.
        if (next) g_world->RemoveEntity(next);
    }
    CEntity* next = nullptr;
};

TEST_F(WorldTest, EntitiesQueuedByDestructorsWaitForTheNextFlush) {
    Chained* first = new Chained;
    CEntity* second = new CEntity();
    first->next = second;
    world->RemoveEntity(first);
    world->FlushDeletes();
    // The first flush frees "first" and leaves the entity queued meanwhile, so "second" is still a
    // live object here and may be compared. The second flush takes it.
    ASSERT_EQ(world->m_pendingDeletes.Count(), 1u);
    EXPECT_EQ(world->m_pendingDeletes[0], second);
    world->FlushDeletes();
    EXPECT_TRUE(world->m_pendingDeletes.IsEmpty());
}

TEST_F(WorldTest, RenderablesKeepAnOctreeEntryWhileInTheWorldAndVisible) {
    Drawn* hidden = new Drawn;
    // Hidden before it enters, to show that being in the world is not enough for an octree entry;
    // showing it later creates the entry without adding it again.
    hidden->SetVisible(false);
    hidden->AddToWorld(world);
    EXPECT_EQ(hidden->m_octreeEntry, OCTREE_ENTRY_NONE);
    hidden->SetVisible(true);
    ASSERT_NE(hidden->m_octreeEntry, OCTREE_ENTRY_NONE);
    CEntity* owner = nullptr;
    // Starts at a value other than the expected 0, so the check below proves that the lookup wrote
    // it.
    uint16_t part = 7;
    ASSERT_TRUE(world->m_visibility.GetRenderableEntry(hidden->m_octreeEntry, owner, part));
    EXPECT_EQ(owner, hidden);
    EXPECT_EQ(part, 0);
    OctreeIdList found;
    world->m_visibility.QueryRenderables(hidden->GetBounds(), found);
    ASSERT_EQ(found.Count(), 1u);
    EXPECT_EQ(found[0], hidden->m_octreeEntry);
    // Always-visible counts from the next entry into the octree.
    EntitySetAlwaysVisible(hidden, true);
    // Setting the flag does not update the existing entry. Hiding and showing gives the entry up
    // and makes a new one, which picks the flag up.
    EXPECT_FALSE(world->m_visibility.IsRenderableAlwaysVisible(hidden->m_octreeEntry));
    hidden->SetVisible(false);
    hidden->SetVisible(true);
    EXPECT_TRUE(world->m_visibility.IsRenderableAlwaysVisible(hidden->m_octreeEntry));
    EXPECT_EQ(hidden->GetRenderPartCount(), 1u);
    hidden->RemoveFromWorld(world);
    EXPECT_EQ(hidden->m_octreeEntry, OCTREE_ENTRY_NONE);
    EXPECT_EQ(world->m_visibility.GetRenderableCount(), 0u);
}

TEST_F(WorldTest, WorldTransformDecompositionAndTheBaseBox) {
    CEntity* e = EntityCreateDummy();
    // Quaternions here are w first. A quarter turn about z has a half angle of 45 degrees, so w =
    // cos 45 = 0.7071 and z = sin 45, the same number.
    const float c = std::cos(float(M_PI) / 4.0f);
    e->SetLocalTransform(Vec3{1, 2, 3}, Vec4{c, 0, 0, c});
    EntityUpdateTransformation(e);
    const Vec4 q = e->GetWorldOrientation();
    EXPECT_NEAR(q[0], c, 1e-5f);
    EXPECT_NEAR(q[3], c, 1e-5f);
    // The base box reaches 0.5 from the world position: on x, 1 - 0.5 = 0.5 at the low end; on z,
    // 3 + 0.5 = 3.5 at the high end.
    const SEntityBox box = e->GetBounds();
    EXPECT_FLOAT_EQ(box.min.x, 0.5f);
    EXPECT_FLOAT_EQ(box.max.z, 3.5f);
    EXPECT_EQ(e->GetRenderPartCount(), 1u);  // a dummy: one part, nothing submitted
    // A degenerate row becomes the x axis.
    float m[16] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The first row is all zero and has no direction to normalize. With (1, 0, 0) in its place the
    // matrix is the identity, hence w = 1.
    const Vec4 r = QuaternionFromWorldMatrix(m);
    EXPECT_NEAR(r[0], 1.0f, 1e-6f);
}

TEST_F(WorldTest, RemainsBeyondTheLimitsDissolveOldestFirst) {
    std::vector<Listed*> light;
    // One more than the 40 light remains that are kept, so exactly one entity, the first added,
    // has to go.
    for (int i = 0; i < 41; ++i) {
        light.push_back(new Listed(ENTITY_STATIC_MESH));
        world->AddRemains(light.back());
    }
    world->EnforceRemainsLimits();
    EXPECT_EQ(light[0]->dissolves.size(), 1u);
    // The delay is tested as a range, 4.5 to 5.5, and the duration as exactly -1. The dissolved
    // entity also leaves the list, which is why 40 ids remain.
    EXPECT_EQ(light[0]->dissolves[0].second, -1.0f);
    EXPECT_GE(light[0]->dissolves[0].first, 4.5f);
    EXPECT_LE(light[0]->dissolves[0].first, 5.5f);
    EXPECT_TRUE(light[1]->dissolves.empty());
    EXPECT_EQ(world->m_lightRemains.Count(), 40u);

    std::vector<Listed*> skinned;
    for (int i = 0; i < 4; ++i) {
        skinned.push_back(new Listed(ENTITY_SKINNED_MESH));
        world->AddRemains(skinned.back());
    }
    // The list holds ids, so the freed entity is a stale entry that resolves to nothing. Dropping
    // it brings four entries down to three, and the next oldest must not be dissolved in its
    // place.
    world->RemoveEntity(skinned[0]);  // gone before the limit: skipped, not dissolved
    world->FlushDeletes();
    world->EnforceRemainsLimits();
    EXPECT_EQ(world->m_skinnedRemains.Count(), 3u);
    EXPECT_TRUE(skinned[1]->dissolves.empty());
    // Without a body a static mesh is light remains.
    CEntityStaticMesh* mesh = new CEntityStaticMesh;
    // Adding does not enforce the limit: the mesh is appended as entry 41, and taking it out again
    // leaves the same 40.
    world->AddRemains(mesh);
    EXPECT_EQ(world->m_lightRemains[world->m_lightRemains.Count() - 1], mesh->GetId());
    world->RemoveRemains(mesh);
    EXPECT_EQ(world->m_lightRemains.Count(), 40u);
}

class FreezeLog : public CMovementBehavior {
public:
    // Packs a call into a short string, the flag as 0 or 1 followed by the number: Pin(false, 2)
    // is logged as "02".
    void Pin(bool frozen, uint32_t flags) override { calls.push_back(std::to_string(frozen) + std::to_string(flags)); }
    std::vector<std::string> calls;
};

TEST_F(WorldTest, AgentsAreSortedFoundAndUpdatedOnce) {
    CAgent agents[3];
    FreezeLog behavior;
    // Registered out of order on purpose. The table sorts them to 2, 5, 9, so agents[1] comes
    // first and agents[2] is found under 5.
    const int32_t ids[3] = {9, 2, 5};
    for (int i = 0; i < 3; ++i) {
        agents[i].id = ids[i];
        agents[i].movement = &behavior;
        world->RegisterAgent(&agents[i]);
    }
    // Registering an agent again leaves the count at 3, just as marking one as updated twice
    // leaves a single per-frame entry.
    world->RegisterAgent(&agents[0]);
    EXPECT_EQ(world->GetAgentCount(), 3u);
    EXPECT_EQ(world->m_agents[0].id, 2u);
    EXPECT_EQ(world->FindAgent(5), &agents[2]);
    EXPECT_EQ(world->FindAgent(4), nullptr);
    world->SetAgentUpdated(&agents[1], true);
    world->SetAgentUpdated(&agents[1], true);
    EXPECT_EQ(world->m_perFrameAgents.Count(), 1u);
    world->BeginWarmup();
    EXPECT_TRUE(world->IsWarmingUp());
    world->EndWarmup();
    // All three agents share this log, yet it holds one entry: agents[1] is the one on the
    // per-frame list, and the warm-up ends by releasing it.
    EXPECT_EQ(behavior.calls, (std::vector<std::string>{"02"}));
    // Unregistering has to clear the per-frame list as well, because both lists point at an agent
    // they do not own.
    world->UnregisterAgent(&agents[1]);
    EXPECT_TRUE(world->m_perFrameAgents.IsEmpty());
    EXPECT_EQ(world->FindAgent(2), nullptr);
}

TEST_F(WorldTest, ABehaviourChangeMovesThePerFrameListAndTheOldOneGoesWithTheFrame) {
    CAgent agent(6, BEHAVIOR_CREATURE);
    world->RegisterAgent(&agent);
    EXPECT_EQ(world->m_perFrameAgents.Count(), 1u);
    // The replaced behaviour is retired, not deleted on the spot, so it stays allocated until the
    // frame ends. A creature joins the per-frame list on registering; the change to static takes
    // it off again.
    EXPECT_TRUE(agent.ChangeBehavior(BEHAVIOR_STATIC));
    EXPECT_EQ(world->m_perFrameAgents.Count(), 0u) << "static agents leave the per-frame list";
    EXPECT_EQ(CMovementBehavior::GetRetiredCount(), 1u);
    world->Tick(0.02f);
    EXPECT_EQ(CMovementBehavior::GetRetiredCount(), 0u) << "freed at the end of the world's frame";
    world->UnregisterAgent(&agent);
}

TEST_F(WorldTest, AProxyIsAPlaceInTheWorld) {
    CEntityProxy* proxy = new CEntityProxy();
    EXPECT_TRUE(proxy->IsKind(ENTITY_PROXY));
    proxy->SetLocalTransform(Vec3{4, 0, 0}, Vec4{1, 0, 0, 0});
    proxy->AddToWorld();
    ASSERT_TRUE(proxy->InWorld());
    EntityUpdateTransformation(proxy);
    EXPECT_EQ(proxy->GetWorldPosition().x, 4.0f);  // placed before it entered
    proxy->SetLocalTransform(Vec3{0, 0, 20}, Vec4{1, 0, 0, 0});
    EntityUpdateTransformation(proxy);
    EXPECT_EQ(proxy->GetWorldPosition().z, 20.0f);
    // The public field has to agree with the getter after an update, since both give the resolved
    // place.
    EXPECT_EQ(proxy->worldPosition.z, 20.0f);
    EXPECT_EQ(proxy->GetAttachmentTransformId(String("hand")), TRANSFORM_INVALID_ID);  // no owner
    proxy->RemoveFromWorld();
    EXPECT_FALSE(proxy->InWorld());
}

TEST_F(WorldTest, TheDefaultCameraStandsAt30_10_5) {
    world->CreateDefaultCamera();
    CEntityCamera* camera = world->GetDefaultCamera();
    ASSERT_NE(camera, nullptr);
    // The world transform is resolved first, so that the getter reads the camera's new place.
    EntityUpdateTransformation(camera);
    const Vec3 p = camera->GetWorldPosition();
    EXPECT_EQ(p.x, 30.0f);
    EXPECT_EQ(p.y, 10.0f);
    EXPECT_EQ(p.z, 5.0f);
    EXPECT_TRUE(camera->IsKind(ENTITY_CAMERA));
}

TEST_F(WorldTest, TheEntityBasesFindAndRemoveThroughTheGameWorld) {
    EXPECT_EQ(IEntityWorld::Current(), world) << "setting the game's world makes it the entity world";
    CEntity* entity = new CEntity();
    entity->AddToWorld(world);
    const int32_t id = entity->GetId();
    EXPECT_EQ(CEntityBase::Find(id), entity);
    EXPECT_EQ(CEntityBase::Find(0), nullptr);
    // One past the newest id: a lookup beyond the table yields null.
    EXPECT_EQ(CEntityBase::Find(id + 1), nullptr);
    CAgent agent;
    agent.id = 31;
    world->RegisterAgent(&agent);
    EXPECT_EQ(CAgentBase::Find(31), &agent);

    // Called through the base to show that code knowing nothing of CEntity can remove one. The
    // object is queued, not freed, so it can still be asked about below.
    static_cast<CEntityBase*>(entity)->Remove();
    EXPECT_EQ(world->GetEntity(id), nullptr) << "its id is freed";
    EXPECT_FALSE(entity->IsInWorld());
    world->UnregisterAgent(&agent);

    // Without a world the static lookups have to answer null rather than reach through a missing
    // one. The pointer is put back for the fixture's destructor.
    g_world = nullptr;
    EXPECT_EQ(IEntityWorld::Current(), nullptr);
    EXPECT_EQ(CAgentBase::Find(31), nullptr);
    g_world = world;
}

TEST_F(WorldTest, AScriptGameObjectLivesInTheWorldWithItsDummyMesh) {
    CAgent* agent = CAgent::Create(12, BEHAVIOR_CUSTOM);
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(world->FindAgent(12), nullptr) << "not in the world before Add2World";
    CAgent::Add2World(agent, 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(world->FindAgent(12), agent);
    EXPECT_EQ(world->m_perFrameAgents.Count(), 1u);

    CEntity* dummy = static_cast<CEntity*>(CAgent::SetDummyMesh(agent));
    ASSERT_NE(dummy, nullptr);
    EXPECT_TRUE(dummy->IsInWorld());
    EXPECT_EQ(agent->GetEntity(), dummy);
    // Set before the move, which adds it to the height of the mesh: 6.0 + 0.5 = 6.5.
    agent->heightOffset = 0.5f;
    agent->SetPosition(4.0f, 5.0f, 6.0f);
    EntityUpdateTransformation(dummy);
    EXPECT_EQ(dummy->GetWorldPosition().z, 6.5f);
    EXPECT_EQ(agent->GetCenterOfMass().x, 4.0f);

    // The agent is re-filed under its new id, so the old one must stop finding it.
    agent->ChangeId(13);
    EXPECT_EQ(world->FindAgent(12), nullptr);
    EXPECT_EQ(world->FindAgent(13), agent);
    // Taken now because the entity goes away with the agent.
    const int32_t dummyId = dummy->GetId();
    CAgent::Delete(agent);
    EXPECT_EQ(world->FindAgent(13), nullptr);
    EXPECT_TRUE(world->m_perFrameAgents.IsEmpty());
    EXPECT_EQ(world->GetEntity(dummyId), nullptr) << "the entity goes with the agent";
    // No frame runs in this test, so the queued entity and the retired behaviour are freed by
    // hand. The retired list is static and would otherwise carry over into another test's count.
    world->FlushDeletes();
    CMovementBehavior::DeleteRetired();
}

}  // namespace WorldTestLocal
