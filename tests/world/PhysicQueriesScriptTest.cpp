// QPhysic's traces and readings, contact records, water boxes and physics triggers, called from scripts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "../script_bind/ScriptApiTestSupport.h"
#include "ai/AgentsManager.h"
#include "console/InputHooks.h"
#include "core/MemoryManager.h"
#include "core/MemoryStats.h"
#include "core/MemoryTags.h"
#include "physics/PhysicsStartup.h"
#include "physics/PhysicsTrigger.h"
#include "physics/PhysicsUserData.h"
#include "physics/PhysicsWorld.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitShape.h"
#include "platform/physkit/PhysKitWorld.h"
#include "script/bind/ScriptNativeInstance.h"
#include "script/bind/ScriptValueClasses.h"
#include "world/World.h"
#include "world/entities/Entity.h"
#include "world/script/PhysicsSystemScriptApi.h"
#include "world/script/ScriptPhysic.h"

namespace PhysicQueriesScriptTestLocal {

using ScriptApiTestSupport::Eval;
using ScriptApiTestSupport::Global;
using ScriptApiTestSupport::LastError;

// The native object of the script value in the global, through the class's tag; null for a null instance.
template <class T>
T* NativeOf(const char* global) {
    // The lookup reads the top of the stack at index -1, so the value is pushed first and popped
    // afterwards, leaving the stack as it was.
    g_pScriptVM->Push(Global(global));
    void* record = nullptr;
    // A failed lookup, such as a value of another class, returns null whatever was written to
    // record. The cast below is valid because the tag is that of T.
    if (!ScriptBind::FindNativeObject(g_pScriptVM, -1, ScriptBind::TScriptClassOf<T>::Tag(), record)) record = nullptr;
    g_pScriptVM->Pop();
    return static_cast<T*>(record);
}

// An entity an agent controls.
class CAgentEntity : public CEntity {
public:
    explicit CAgentEntity(int32_t agent) : m_agent(agent) {}
    // This override is where the agent id read through a contact record comes from.
    int32_t GetAgent() const override { return m_agent; }

private:
    int32_t m_agent;
};

constexpr uint32_t kStaticObstacleLayer = 16;  // what every trace adds to its mask

class PhysicQueriesScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Physics starts before the world that uses it and the script system comes last. TearDown
        // undoes this in reverse.
        ASSERT_TRUE(PhysicsStartup(0));
        m_world = new CWorld();
        g_world = m_world;
        g_worldHierarchy = &m_world->m_hierarchy;
        ScriptSystemStartup();
        ASSERT_NE(g_pScriptVM, nullptr);
    }
    void TearDown() override {
        // The scripts go first, because their globals can still refer to contact records, water
        // boxes and entities of this world.
        DestroyScriptHost();
        // The manager is global and outlives the world, so triggers left by one test would
        // otherwise count in the next.
        g_agentsManager.DestroyAllPhysicsTriggers();
        delete m_world;
        g_world = nullptr;
        g_worldHierarchy = nullptr;
        PhysicsShutdown();
    }
    // A fixed box of half size 1 centred at (x, 0, 0) on the layer, its user data the info (or none).
    void AddBox(float x, uint32_t layer, void* userData) {
        physkit::BodyCinfo info;
        info.shape = physkit::CreateBoxShape({1, 1, 1, 0}, 0.0f);
        info.position = {x, 0.0f, 0.0f, 0.0f};
        info.motionType = physkit::MOTION_FIXED;
        info.filterInfo = layer;
        info.userData = userData;
        physkit::Body* body = physkit::Body::Create(info);
        info.shape->RemoveReference();
        m_world->m_physics.world->AddBody(body);
        // The world holds its own reference after AddBody, so the box stays in the scene although
        // the test lets go of it here.
        body->RemoveReference();
    }
    static float Number(const std::string& expression) {
        const ScriptObject value = Eval("(" + expression + ").tofloat()");
        // -999 marks a result that is not a number. It differs from -1, which is a genuine answer
        // for a missing bone or agent.
        return value.IsNumeric() ? SCToFloat(value) : -999.0f;
    }
    static bool Bool(const std::string& expression) { return Eval(expression).Bool(); }
    static void Exec(const std::string& statements) {
        // Cleared first, so that an error left by an earlier script is not blamed on this one.
        g_pScriptVM->m_LastError = SCObject();
        // A failed ASSERT leaves just this helper; the calling test carries on with its next line.
        ASSERT_TRUE(ScriptApiTestSupport::Run(statements)) << statements;
        ASSERT_EQ(LastError(), "<none>") << statements;
    }

    // The default argument is evaluated at each call, so every AddEntity() without an argument
    // makes a new entity.
    CEntity* AddEntity(CEntity* entity = new CEntity()) {
        m_world->AddEntity(entity);
        entity->AddToWorld(m_world);
        return entity;
    }

    CWorld* m_world = nullptr;
};

TEST_F(PhysicQueriesScriptTest, RowsFollowTheCheckData) {
    const ScriptApiTestSupport::CRowSink sink = ScriptApiTestSupport::TableRows();
    for (const char* name : {"CPhysicsWater", "CPhysicsContactInfo", "QPhysicsTrigger"}) {
        ScriptApiTestSupport::ExpectClassComplete(sink, name);
    }
}

TEST_F(PhysicQueriesScriptTest, TraceRecordsAreTheirOwnAndReadTheirHit) {
    CEntity* entity = AddEntity(new CAgentEntity(42));
    // The body stores just the address of this info, so it has to stay alive for every trace that
    // reads the hit entity.
    CPhysicsEntityInfo info(entity);
    AddBox(0.0f, kStaticObstacleLayer, &info);
    AddBox(5.0f, kStaticObstacleLayer, nullptr);  // level geometry: no entity

    // Two identical traces show that each call returns its own record. p and n then test the two
    // kinds of access: writing to p changes the record inside a, writing to n does not.
    Exec(
        "a <- QPhysic.Trace(0, 0, 5, 0, 0, -5, 0, false);"
        "b <- QPhysic.Trace(0, 0, 5, 0, 0, -5, 0, false);"
        "b.Hit = false;"
        "p <- CPhysicsContactInfo.HitPos(a); p.X = 7;"
        "n <- CPhysicsContactInfo.HitNormalVector(a); n.Z = 9;");
    EXPECT_TRUE(Bool("a.Hit")) << "changing one record's Hit leaves the other";
    EXPECT_FALSE(Bool("b.Hit"));
    EXPECT_FLOAT_EQ(Number("CPhysicsContactInfo.HitPos(a).X"), 7.0f) << "HitPos is a reference into the record";
    EXPECT_NEAR(Number("CPhysicsContactInfo.HitPos(a).Z"), 1.0f, 1e-4f);
    EXPECT_NEAR(Number("CPhysicsContactInfo.HitNormalVector(a).Z"), 1.0f, 1e-4f) << "HitNormalVector is a copy";
    // The ray runs from z = 5 to z = -5 and meets the top of the box at z = 1, so the fraction is
    // 4 / 10.
    EXPECT_NEAR(Number("a.HitFraction(a)"), 0.4f, 1e-4f) << "the statics read argument 1 also when called on a record";
    // The id comes from the hit entity's GetAgent, reached through the body's user data.
    EXPECT_EQ(Number("CPhysicsContactInfo.OIDHit(a)"), 42.0f);
    Exec("e <- CPhysicsContactInfo.EntityHit(a)");
    EXPECT_EQ(NativeOf<CEntity>("e"), entity);
    EXPECT_EQ(Number("CPhysicsContactInfo.BoneHit(a)"), -1.0f);
    Exec("CPhysicsContactInfo.ReverseNormal(a)");
    EXPECT_NEAR(Number("CPhysicsContactInfo.HitNormalVector(a).Z"), -1.0f, 1e-4f);
    Exec("CPhysicsContactInfo.ReverseNormal(a)");
    EXPECT_NEAR(Number("CPhysicsContactInfo.HitNormalVector(a).Z"), 1.0f, 1e-4f) << "twice restores";
    // The normal (0, 0, 1) as a rotation is the one the value class builds from it.
    const Vec4 expected = ScriptBind::CPPQuatQuaternionFromNormal(0.0f, 0.0f, 1.0f);
    // Vec4 keeps w in its first component, so the script's W is compared with expected.x.
    EXPECT_NEAR(Number("CPhysicsContactInfo.HitNormal(a).W"), expected.x, 1e-4f);

    // The alias keeps its record alive after the script drops it.
    Exec("q <- CPhysicsContactInfo.HitPos(QPhysic.Trace(0, 0, 5, 0, 0, -5, 0, false))");
    EXPECT_NEAR(Number("q.Z"), 1.0f, 1e-4f);

    // Level geometry: no owner, no agent.
    Exec("g <- QPhysic.Trace(5, 0, 5, 5, 0, -5, 0, false)");
    // A body without user data still counts as a hit. Only the ownership readings fall back, to -1
    // for the agent id and null for the objects.
    EXPECT_TRUE(Bool("g.Hit"));
    EXPECT_EQ(Number("CPhysicsContactInfo.OIDHit(g)"), -1.0f);
    Exec("ag <- CPhysicsContactInfo.AgentHit(g); eg <- CPhysicsContactInfo.EntityHit(g)");
    EXPECT_EQ(NativeOf<CAgent>("ag"), nullptr);
    EXPECT_EQ(NativeOf<CEntity>("eg"), nullptr);
    // A miss, and a layer the mask leaves out (the trace still adds the static obstacles).
    EXPECT_FALSE(Bool("QPhysic.Trace(20, 0, 5, 20, 0, -5, 0, false).Hit"));
    AddBox(10.0f, 3, nullptr);
    EXPECT_FALSE(Bool("QPhysic.Trace(10, 0, 5, 10, 0, -5, 0, false).Hit"));
    // The mask has one bit per layer, and 8 is 1 << 3. Mask 0 passes through the box on layer 3,
    // mask 8 hits it.
    EXPECT_TRUE(Bool("QPhysic.Trace(10, 0, 5, 10, 0, -5, 8, false).Hit"));
}

TEST_F(PhysicQueriesScriptTest, TraceHitMaterialPrefersTheSecondName) {
    struct Case {
        const char* first;
        const char* second;
        const char* want;
    } cases[] = {{"stone", "moss", "moss"}, {"stone", "", "stone"}, {"", "", ""}};
    for (const Case& c : cases) {
        // Filled by hand, so the choice between the names is tested without a trace. The second
        // name wins unless it is empty.
        CPhysicsContactInfo hit;
        hit.Hit = true;
        hit.material = String(c.first);
        hit.diffuse = String(c.second);
        ScriptBindRecords::CPhysicsContactInfo record;
        FillScriptContact(hit, record);
        // EXPECT_STREQ tells null from an empty string, so the last case also requires a real
        // empty string when neither name is set.
        EXPECT_STREQ(ScriptContactInfo::TraceHitMaterial(&record), c.want) << c.first << "/" << c.second;
    }
}

TEST_F(PhysicQueriesScriptTest, MultiTracesCountSortAndGuardTheirIndex) {
    // Added in the order middle, bottom, top, so that a result in insertion order would fail the
    // sorted check.
    for (float z : {0.0f, -6.0f, 6.0f}) {
        physkit::BodyCinfo info;
        info.shape = physkit::CreateBoxShape({1, 1, 1, 0}, 0.0f);
        info.position = {0.0f, 0.0f, z, 0.0f};
        info.motionType = physkit::MOTION_FIXED;
        info.filterInfo = kStaticObstacleLayer;
        physkit::Body* body = physkit::Body::Create(info);
        info.shape->RemoveReference();
        m_world->m_physics.world->AddBody(body);
        body->RemoveReference();
    }
    EXPECT_EQ(Number("QPhysic.TraceMultiSorted(0, 0, 20, 0, 0, -20, 0, false)"), 3.0f);
    const float z0 = Number("CPhysicsContactInfo.HitPos(QPhysic.GetTraceMultiContactInfo(0)).Z");
    const float z1 = Number("CPhysicsContactInfo.HitPos(QPhysic.GetTraceMultiContactInfo(1)).Z");
    const float z2 = Number("CPhysicsContactInfo.HitPos(QPhysic.GetTraceMultiContactInfo(2)).Z");
    // Going down from z = 20 the ray meets the top faces of the boxes centred at 6, 0 and -6, that
    // is 7, 1 and -5.
    EXPECT_NEAR(z0, 7.0f, 1e-3f) << "nearest first";
    EXPECT_NEAR(z1, 1.0f, 1e-3f);
    EXPECT_NEAR(z2, -5.0f, 1e-3f);
    // One past the last result and a negative index both give a record without a hit instead of
    // reading outside the results.
    for (const char* index : {"3", "-1"}) {
        EXPECT_FALSE(Bool(std::string("QPhysic.GetTraceMultiContactInfo(") + index + ").Hit")) << index;
    }
    EXPECT_EQ(Number("QPhysic.TraceMulti(0, 0, 20, 0, 0, -20, 0, false)"), 3.0f);
    // At x = 30 the ray passes every box. This empty result replaces the three hits from before,
    // so index 0 no longer has one.
    EXPECT_EQ(Number("QPhysic.TraceMulti(30, 0, 20, 30, 0, -20, 0, false)"), 0.0f);
    EXPECT_FALSE(Bool("QPhysic.GetTraceMultiContactInfo(0).Hit")) << "the next multi trace empties the results";
}

TEST_F(PhysicQueriesScriptTest, WithoutAPhysicsWorldNothingHits) {
    // The box lies in the path of the downward rays, so a miss can only come from the missing
    // world.
    AddBox(0.0f, kStaticObstacleLayer, nullptr);
    CPhysicsWorld* saved = g_pPhysicsWorld;
    g_pPhysicsWorld = nullptr;
    EXPECT_FALSE(Bool("QPhysic.Trace(0, 0, 5, 0, 0, -5, 0, false).Hit"));
    EXPECT_EQ(Number("QPhysic.TraceMulti(0, 0, 5, 0, 0, -5, 0, false)"), 0.0f);
    EXPECT_FALSE(Bool("QPhysic.TraceWater(0, 0, 5, 0, 0, -5, true).Hit"));
    Exec("none <- CPhysicsWater.GetPhantom(1)");
    EXPECT_EQ(NativeOf<CPhysicsWaterPhantom>("none"), nullptr);
    // Put back before TearDown, so the world is destroyed with the pointer it had. The checks
    // above do not leave the test early, so this line is reached.
    g_pPhysicsWorld = saved;
}

TEST_F(PhysicQueriesScriptTest, ReadingsAndSetters) {
    CEntity* entity = AddEntity();
    entity->SetPosition(Vec3{1.0f, 2.0f, 3.0f});
    // Scripts address an object by its transform id in the hierarchy, not by a pointer.
    const std::string id = std::to_string(entity->GetTransformId());
    EXPECT_FLOAT_EQ(Number("QPhysic.GetWorldPosition(" + id + ").Y"), 2.0f);
    EXPECT_FLOAT_EQ(Number("QPhysic.GetWorldRotation(" + id + ").W"), 1.0f);
    EXPECT_FLOAT_EQ(QPhysic::GetPhysicObjectPos(entity).z, 3.0f) << "a plain entity: its world position";
    // Ids the hierarchy does not hold read as the origin and the identity.
    for (const char* bad : {"-1", "100000"}) {
        EXPECT_FLOAT_EQ(Number(std::string("QPhysic.GetWorldPosition(") + bad + ").X"), 0.0f) << bad;
        EXPECT_FLOAT_EQ(Number(std::string("QPhysic.GetWorldRotation(") + bad + ").W"), 1.0f) << bad;
    }

    Exec("QPhysic.SetGravity(9.81)");
    EXPECT_FLOAT_EQ(m_world->m_physics.gravity, 9.81f);

    // The input's movement (a, b, c) comes back as (a, -c, b), the look (a, b, c) as (b, a, c) in degrees.
    PlayerInputQuery = [](float movement[3], float look[3]) {
        // Each component has its own value, so a swapped axis or a lost sign shows up in the
        // readings.
        movement[0] = 0.25f;
        movement[1] = 0.5f;
        movement[2] = 0.75f;
        look[0] = 1.0f;
        look[1] = 0.5f;
        look[2] = 0.0f;
    };
    EXPECT_FLOAT_EQ(Number("QPhysic.GetPlayerControlState().X"), 0.25f);
    // The third movement value, 0.75, arrives negated as Y, and the second, 0.5, becomes Z.
    EXPECT_FLOAT_EQ(Number("QPhysic.GetPlayerControlState().Y"), -0.75f);
    EXPECT_FLOAT_EQ(Number("QPhysic.GetPlayerControlState().Z"), 0.5f);
    // The look values are in radians and change places: 0.5 becomes X as 28.6479 degrees, and 1.0
    // becomes Y as 57.2958.
    EXPECT_NEAR(Number("QPhysic.GetPlayerViewState().X"), 28.6479f, 1e-3f);
    EXPECT_NEAR(Number("QPhysic.GetPlayerViewState().Y"), 57.2958f, 1e-3f);
    // The hook is global and has to be cleared for later tests. Without it the control state reads
    // as zero, which the next line checks.
    PlayerInputQuery = nullptr;
    EXPECT_FLOAT_EQ(Number("QPhysic.GetPlayerControlState().Y"), 0.0f);

    Exec("QPhysic.MarkForWrite(true); QPhysic.MarkForRead(false)");
    EXPECT_FLOAT_EQ(Number("QPhysic.GetCorrectedPhysicsDelta()"), m_world->m_physics.GetCorrectedPhysicsDelta());
}

TEST_F(PhysicQueriesScriptTest, WaterBoxesFromScripts) {
    // A 20 x 20 x 10 box of water below z = 0, density 1000; a cube half as dense floats half under.
    Exec(
        "w <- CPhysicsWater.CreatePhantom(CPPVec(0, 0, -5), CPPQuat(), CPPVec(10, 10, 5), CPPVec(0, 0, 0),"
        " 1000.0, 4.0, 1.0, 700);"
        "wid <- w.GetId();");
    const int32_t id = int32_t(Number("wid"));
    // The box is also fetched natively by its id, so the script's setters can be checked on the
    // object itself and not through script getters.
    CPhysicsWaterPhantom* water = m_world->m_physics.water.GetPhantom(uint32_t(id));
    ASSERT_NE(water, nullptr);
    EXPECT_EQ(water->GetOwner(), 700);
    EXPECT_TRUE(Bool("CPhysicsWater.GetPhantom(wid).GetId() == wid"));
    Exec("other <- CPhysicsWater.GetPhantom(wid + 1)");
    EXPECT_EQ(NativeOf<CPhysicsWaterPhantom>("other"), nullptr);
    Exec("w.SetDensity(1000.0); w.SetFlow(CPPVec(1, 2, 3)); w.SetEnabled(false)");
    EXPECT_FALSE(water->IsEnabled());
    EXPECT_FLOAT_EQ(water->flow.y, 2.0f);
    // Both matter for the floating test below: the water must act again, and the flow of (1, 2, 3)
    // would push the cube.
    Exec("w.SetEnabled(true); w.SetFlow(CPPVec(0, 0, 0))");

    physkit::BodyCinfo info;
    // A cube of side 1 has volume 1, so a mass of 500 gives density 500, half that of the water.
    // It comes to rest with its centre on the surface at z = 0, having started at 0.3.
    info.shape = physkit::CreateBoxShape({0.5f, 0.5f, 0.5f, 0}, 0.0f);
    info.position = {0.0f, 0.0f, 0.3f, 0.0f};
    info.mass = 500.0f;
    info.filterInfo = 8;  // a layer that meets the water's
    physkit::Body* body = physkit::Body::Create(info);
    info.shape->RemoveReference();
    CPhysicsEntityInfo userData(AddEntity());
    body->SetUserData(&userData);
    m_world->m_physics.world->AddBody(body);
    // 900 steps of 1/60 s are 15 seconds, time for the bobbing to die down before the height is
    // read.
    for (int frame = 0; frame < 900; ++frame) {
        m_world->m_physics.BeginStep(1.0f / 60.0f);
        m_world->m_physics.Step();
    }
    EXPECT_NEAR(body->GetPosition().z, 0.0f, 0.05f) << "half under at rest";
    // The body goes before userData leaves scope, since it holds a pointer to it. The test kept
    // its own reference up to here to read the position.
    m_world->m_physics.world->RemoveBody(body);
    body->RemoveReference();

    Exec("CPhysicsWater.DestroyPhantom(wid)");
    EXPECT_EQ(m_world->m_physics.water.GetPhantom(uint32_t(id)), nullptr);
    EXPECT_EQ(NativeOf<CPhysicsWaterPhantom>("w"), nullptr) << "the script's instance reads null after the destroy";
}

TEST_F(PhysicQueriesScriptTest, PhysicsTriggerIdsOnlyGrow) {
    Exec(
        "t1 <- QPhysicsTrigger.CreateNewPhysicsTrigger(5, CPPVec(0, 0, 0), CPPQuat(), CPPVec(2, 2, 2));"
        "t2 <- QPhysicsTrigger.CreateNewPhysicsTrigger(5, CPPVec(9, 0, 0), CPPQuat(), CPPVec(2, 2, 2));"
        "QPhysicsTrigger.DestroyPhysicsTrigger(t2);"
        "QPhysicsTrigger.DestroyPhysicsTrigger(77);"
        "t3 <- QPhysicsTrigger.CreateNewPhysicsTrigger(5, CPPVec(0, 0, 0), CPPQuat(), CPPVec(2, 2, 2));");
    // The manager outlives a single test and ids are not reused, so the first id is read rather
    // than assumed and the others are compared with it.
    const float first = Number("t1");
    EXPECT_EQ(Number("t2"), first + 1.0f);
    EXPECT_EQ(Number("t3"), first + 2.0f) << "a destroyed id is not given again";
    // t1 and t3 remain. Destroying 77, which none of the three calls made, must not lower the
    // count.
    EXPECT_EQ(g_agentsManager.GetPhysicsTriggerCount(), 2u) << "an absent id destroys nothing";
}

TEST_F(PhysicQueriesScriptTest, EachPhysicsTriggerIsABlockUnderTheDefaultTag) {
    const auto held = [] {
        // Flushed before each reading, so that the table includes what this thread has allocated
        // or freed so far.
        g_memoryManager->FlushThreadStats();
        return g_memoryStats[2 * MEMTAG_DEFAULT + 1].first.load();
    };
    const uint64_t before = held();
    Exec("t4 <- QPhysicsTrigger.CreateNewPhysicsTrigger(5, CPPVec(0, 0, 0), CPPQuat(), CPPVec(2, 2, 2))");
    // At least the size of one trigger, because the script call may allocate other blocks under
    // the same tag.
    EXPECT_GE(held(), before + sizeof(CPhysicsTrigger));
    // The destroy gives the block back.
    Exec("QPhysicsTrigger.DestroyPhysicsTrigger(t4)");
    // Not compared with before exactly: small leftovers of the script calls are allowed, as long
    // as they are less than a whole trigger.
    EXPECT_LT(held(), before + sizeof(CPhysicsTrigger));
}

// Exec does the checking here. It fails the test on a script error, so whatever the spawn returns
// must be accepted by the destroy.
TEST_F(PhysicQueriesScriptTest, MetaConnectionsGoThroughThePathManager) {
    // Without a navigation mesh the path manager gives no connection; the calls must still be harmless.
    Exec("mc <- QPhysic.SpawnMetaConnection(0, 0, 0, 1, 0, 0, 2, 1, 0.5); QPhysic.DestroyMetaConnection(mc)");
}

}  // namespace PhysicQueriesScriptTestLocal
