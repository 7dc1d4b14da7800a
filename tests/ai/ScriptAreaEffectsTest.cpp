// QPhysic's area searches and explosions and the CTriggerZone rows, called from scripts over agents and map
// objects placed by C++.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../script_bind/ScriptApiTestSupport.h"
#include "AiFixture.h"
#include "physics/PhysicsStartup.h"
#include "script/bind/ScriptNativeInstance.h"
#include "script/bind/ScriptValueClasses.h"
#include "world/World.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityMapObject.h"
#include "world/script/ScriptPhysic.h"
#include "world/script/ScriptTriggerZone.h"

namespace ScriptAreaEffectsTestLocal {

using ScriptApiTestSupport::Eval;
using ScriptApiTestSupport::Global;
using ScriptApiTestSupport::LastError;

// A map object over an entity, with the bounds the test gives it.
class CTestMapObject : public CEntityMapObject {
public:
    // The bounds are stored as given and do not follow the entity: after a move, GetPosition
    // answers the new place while GetBounds still gives the old box. The entity pointer is
    // borrowed, not owned.
    CTestMapObject(CEntity* e, int32_t b, const Vec3& min, const Vec3& max) : entity(e), bone(b), lo(min), hi(max) {}
    Vec3 GetPosition() const override { return entity->GetWorldPosition(); }
    CEntity* GetEntity() const override { return entity; }
    int32_t GetBoneIndex() const override { return bone; }
    void GetBounds(Vec3& min, Vec3& max) const override {
        min = lo;
        max = hi;
    }
    CEntity* entity;
    int32_t bone;
    Vec3 lo, hi;
};

// Script objects by id (root.GetById), their description tables, and recorders of every hook.
const char* kScriptSetup = R"(
    log <- []
    objects <- {}
    class Vector { X = 0; Y = 0; Z = 0 }
    function GetById(id) { return id in objects ? objects[id] : null }
    function QDamageInfo(damage, p10, p7) { return { damage = damage, p10 = p10, p7 = p7 } }
    function Record(a = null, b = null, c = null, d = null) {
        local s = "" + a
        foreach (v in [b, c, d]) if (v != null) s += "," + v
        log.append(s)
    }
    class Creature {
        id = 0
        qm_Template = null
        constructor(i, t) { id = i; qm_Template = t }
        function ApplyDamage(info, force, creature = false) {
            local f = force.GetForce()
            log.append("damage " + id + " " + info.damage + " " + f.X + "," + f.Y + "," + f.Z + (creature ? " c" : ""))
            lastForce = force
        }
    }
    lastForce <- null
    function Template(extra = null) {
        local t = {
            DamageReceivedRadius = 1.0, DamageReceivedHeight = 2.0,
            function OnExplosionDamage(centre, radius, damage, object) {
                log.append("explosion " + object.id + " " + centre.X + "," + centre.Y + "," + centre.Z + " " + radius)
            }
        }
        if (extra) foreach (k, v in extra) t[k] <- v
        return t
    }
)";

class ScriptAreaEffectsTest;
// VanishNative is a plain function with no fixture at hand, so it reaches the running test through
// this pointer. It is null except while AnAgentACallbackRemovesIsSkipped runs.
ScriptAreaEffectsTest* s_test = nullptr;

// Adds physics, a world, the map object grid and a script host to the agent fixture. Tests place
// agents and objects from C++, run script calls through Exec and compare what the callbacks
// logged.
class ScriptAreaEffectsTest : public AiTest {
public:
    // Takes the agent out of the world and the proximity list.
    void VanishById(int32_t id) {
        for (auto& agent : m_agents)
            if (agent->id == id) {
                // The world registration and the proximity list are separate, and Creature enters
                // the agent in both, so both have to be undone here.
                m_world->UnregisterAgent(agent.get());
                Vanish(agent.get());
            }
    }

protected:
    void SetUp() override {
        AiTest::SetUp();
        ASSERT_TRUE(PhysicsStartup(0));
        m_world = new CWorld();
        g_world = m_world;
        GetEntityMapObjectGrid().Init(Vec3{-64, -64, -16}, Vec3{64, 64, 16});  // 16-unit cells
        ScriptSystemStartup();
        ASSERT_NE(g_pScriptVM, nullptr);
        // Runs before the test body because the scripts in the tests name log, objects, Record and
        // Template as existing globals.
        Exec(kScriptSetup);
    }
    void TearDown() override {
        // The script host goes first, while the agents, zones and entities its objects may refer
        // to still exist.
        DestroyScriptHost();
        // The grid was given raw pointers, so the objects are unlisted before m_mapObjects frees
        // them.
        for (auto& object : m_mapObjects) GetEntityMapObjectGrid().RemoveObject(object.get());
        m_mapObjects.clear();
        GetEntityMapObjectGrid().Clear();
        // Agents leave the world before it is deleted, and physics shuts down only after the world
        // is gone.
        for (auto& agent : m_agents) m_world->UnregisterAgent(agent.get());
        delete m_world;
        g_world = nullptr;
        PhysicsShutdown();
        AiTest::TearDown();
    }
    // Checks two things, because Run can succeed although a callback threw inside a native, as the
    // callback error test shows. The last error is cleared first so that an earlier one is not
    // blamed on these statements. A failed ASSERT leaves only this function, and the calling test
    // goes on.
    static void Exec(const std::string& statements) {
        g_pScriptVM->m_LastError = SCObject();
        ASSERT_TRUE(ScriptApiTestSupport::Run(statements)) << statements;
        ASSERT_EQ(LastError(), "<none>") << statements;
    }
    // The recorded lines since the last call.
    static std::vector<std::string> TakeLog() {
        std::vector<std::string> lines;
        const ScriptObject log = Global("log");
        for (int32_t i = 0; i < log.Len(); ++i) lines.push_back(sc_objtostring(log.GetValueAt(i)));
        // Emptied only after the lines are copied out, so the next expectation sees nothing of
        // this call.
        Exec("log.clear()");
        return lines;
    }
    // The conversion lets an integer result compare with a float. A result that is no number comes
    // back as -999, which no test here expects, whereas -1 is a real answer of
    // DistanceFromAgentCapsule.
    static float Number(const std::string& expression) {
        const ScriptObject value = Eval("(" + expression + ").tofloat()");
        return value.IsNumeric() ? SCToFloat(value) : -999.0f;
    }
    // A creature-kind agent 1.8 high in the proximity list and the world.
    CAgent* Creature(int32_t id, const Vec3& p, uint32_t flags = COLLISION_IS_CREATURE, uint32_t code = 5) {
        CAgent* agent = AddAgent(id, p, flags);
        agent->movement->code = code;
        agent->height = 1.8f;
        m_world->RegisterAgent(agent);
        return agent;
    }
    // An entity of the owner at p, listed on the map with the bounds p +- half.
    CEntity* MapEntity(int32_t owner, const Vec3& p, float half = 0.5f, int32_t bone = -1) {
        CEntity* entity = new CEntity();
        m_world->AddEntity(entity);
        entity->AddToWorld(m_world);
        entity->SetPosition(p);
        entity->SetOwnerId(owner);
        // Brings the world position up to date before the grid takes the object, since
        // CTestMapObject::GetPosition reads it from the entity.
        m_world->m_hierarchy.UpdateAll();
        m_mapObjects.push_back(std::make_unique<CTestMapObject>(entity, bone, Vec3{p.x - half, p.y - half, p.z - half},
                                                                Vec3{p.x + half, p.y + half, p.z + half}));
        GetEntityMapObjectGrid().AddObject(m_mapObjects.back().get());
        return entity;
    }

    // Also published as g_world from SetUp to TearDown, which deletes it.
    CWorld* m_world = nullptr;
    // Owns the objects that the grid knows by raw pointer.
    std::vector<std::unique_ptr<CTestMapObject>> m_mapObjects;
};

// Follows one plain zone and one moveable zone from creation to destruction through their script
// rows.
TEST_F(ScriptAreaEffectsTest, TriggerZoneStaticsAndMethods) {
    // Four corners at z = 1 and a height of 2 give a box of 0 .. 4 in x and y and 1 .. 3 in z. The
    // distances below are measured from it.
    Exec(
        "z <- CTriggerZone.CreateNew(0); z.SetHeight(2);"
        "foreach (p in [[0, 0], [4, 0], [4, 4], [0, 4]]) z.ComputePoint(CPPVec(p[0], p[1], 1), CPPQuat(1, 0, 0, 0), "
        "CPPVec(0, 0, 0));"
        "id <- z.GetId()");
    EXPECT_TRUE(Eval("CTriggerZone.GetById(id).GetId() == id").Bool());
    EXPECT_TRUE(Eval("z.IsInside(2, 2, 0.5)").Bool()) << "half a unit below the box still counts";
    EXPECT_FALSE(Eval("z.IsInside(2, 2, 0.4)").Bool());
    EXPECT_EQ(Number("z.GetMinZ()"), 1.0f);
    EXPECT_EQ(Number("z.GetMaxZ()"), 3.0f);
    EXPECT_EQ(Number("z.PointDistance(2, 2, 2)"), 0.0f);
    EXPECT_EQ(Number("z.PointDistance2D(2, 2)"), 0.0f);
    // The nearest outline point is (4, 0), so 7 - 4 = 3.
    EXPECT_EQ(Number("z.PointDistance2D(7, 0)"), 3.0f);
    // 3 out in x and 7 - 3 = 4 above the top give a distance of 5.
    EXPECT_EQ(Number("z.PointDistance(7, 0, 7)"), 5.0f);
    EXPECT_EQ(Number("z.CalculateNearestPoint(2, 9).Y"), 4.0f);
    EXPECT_TRUE(Eval("z.IsLineInside(1, 1, 2, 3, 3, 2)").Bool());
    // The line starts inside and runs along +y, so it is cut where it leaves the outline at y = 4.
    EXPECT_EQ(Number("z.TraceLineInside(2, 2, 2, 2, 9, 2).Y"), 4.0f);
    EXPECT_TRUE(Eval("CTriggerZone.IsNull(z.AsMoveable())").Bool()) << "a plain zone is no moveable one";

    // A moveable zone answers its own rows only; IsNull takes it as a zone.
    Exec(
        "m <- CTriggerZone.CreateNew(1).AsMoveable(); m.ComputePoint(CPPVec(-1, -1, 0)); m.ComputePoint(CPPVec(1, -1, "
        "0));"
        "m.ComputePoint(CPPVec(0, 1, 0)); m.SetPosition(10, 0, 0)");
    EXPECT_FALSE(Eval("CTriggerZone.IsNull(m)").Bool());
    EXPECT_FALSE(Eval("CMoveableTriggerZone.IsNull(m.AsMoveable())").Bool());
    // The script catches the error itself so its text can be compared; r would be "none" if the
    // call went through.
    ASSERT_TRUE(ScriptApiTestSupport::Run("try { m.IsInside(10, 0, 0); r <- \"none\" } catch (e) { r <- e }"));
    EXPECT_EQ(sc_objtostring(Global("r")), std::string("Invalid Instance Type"));
    // The moveable zone was created right after z, so its id is one higher. The containment test
    // goes through the engine's trigger because the moveable script class refuses IsInside.
    CTrigger* moved = g_agentsManager.GetTriggerById(int32_t(Number("CTriggerZone.GetById(id + 1).GetId()")));
    ASSERT_NE(moved, nullptr);
    // The triangle was given around the origin and then moved by 10 in x, so its old origin now
    // lies at (10, 0, 0).
    EXPECT_TRUE(moved->IsInside(10.0f, 0.0f, 0.0f));

    Exec("CTriggerZone.Destroy(id)");
    EXPECT_TRUE(Eval("CTriggerZone.IsNull(CTriggerZone.GetById(id))").Bool());
    EXPECT_TRUE(Eval("CTriggerZone.IsNull(z)").Bool()) << "the held zone reads null once destroyed";
    // Creating with 17 gives null, where 0, 1 and 2 give usable zones in these tests.
    EXPECT_TRUE(Eval("CTriggerZone.IsNull(CTriggerZone.CreateNew(17))").Bool());
}

TEST_F(ScriptAreaEffectsTest, RangeSearchReportsCreaturesAndObjectsOnce) {
    Creature(1, {0, 0, 0});  // standing on the point: its centre is 0.9 above it
    Creature(2, {3, 0, 0});
    Creature(3, {20, 0, 0});                            // out of range
    Creature(4, {1, 0, 0}, COLLISION_IS_CREATURE, 16);  // no creature kind
    CEntity* big = MapEntity(7, {0, 2, 0}, 20.0f);      // listed in 9 cells, reported once
    CEntity* bone = MapEntity(8, {0, -2, 0}, 0.5f, 3);

    // After the callback come the point, the minimum and maximum range and the ignored id, where
    // -1 ignores nobody. A creature is reported as 0 and its id with two -1, an object as 1, its
    // owner, the entity id and the bone.
    Exec("QPhysic.FindObjectsInRange(Record, 0, 0, 0, 0, 5, -1)");
    const std::string bigLine = "1,7," + std::to_string(big->GetId()) + ",-1";
    const std::string boneLine = "1,8," + std::to_string(bone->GetId()) + ",3";
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"0,1,-1,-1", "0,2,-1,-1", bigLine, boneLine}));

    // The minimum range, and the ignored id on creatures and on owners.
    Exec("QPhysic.FindObjectsInRange(Record, 0, 0, 0, 1, 5, 2)");
    // Agent 1's centre is 0.9 away, under the minimum of 1, and agent 2 is the ignored id. The big
    // object stays although its box contains the point.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{bigLine, boneLine}));
    Exec("QPhysic.FindObjectsInRange(Record, 0, 0, 0, 0, 5, 7)");
    // Here 7 is the owner of the big object, so the same argument drops an object instead of a
    // creature.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"0,1,-1,-1", "0,2,-1,-1", boneLine}));
}

// Checks the start plane, the far end, the widening radius and the fallback to a cylinder, one
// agent for each limit.
TEST_F(ScriptAreaEffectsTest, ConeSearchFollowsApexAndAngle) {
    // Along +x from the origin: radius 1 at the point, 3 at distance 10 (apex at x = -5).
    Creature(1, {5, 1.5f, -0.9f});  // centre (5, 1.5, 0): within the cone's 2 there
    // The radius at x = 5 is 1 + (3 - 1) * 5 / 10 = 2, and this agent is 2.5 off the axis.
    Creature(2, {5, 2.5f, -0.9f});  // outside the angle
    Creature(3, {-2, 0, -0.9f});    // behind the point (nearer the apex than A)
    Creature(4, {12, 0, -0.9f});    // beyond the far end
    // The length 10 is followed by the direction (2, 0, 0), the start and end radii and the
    // ignored id. The direction is deliberately not of unit length: if it stretched the cone to
    // 20, agent 4 at x = 12 would be reported too.
    Exec("QPhysic.FindObjectsInCone(Record, 0, 0, 0, 10, 2, 0, 0, 1, 3, -1)");
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"0,1,-1,-1"}));
    // A narrowing "cone" is the cylinder of the start radius.
    Exec("QPhysic.FindObjectsInCone(Record, 0, 0, 0, 10, 1, 0, 0, 2, 1, -1)");
    // With radius 2 along the whole length, agent 1 at 1.5 is in and agent 2 at 2.5 is out.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"0,1,-1,-1"}));
    Exec("QPhysic.FindObjectsInCone(Record, 0, 0, 0, 10, 1, 0, 0, 2.6, 2.6, -1)");
    // Equal radii of 2.6 make a plain cylinder wide enough for the 2.5 of agent 2.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"0,1,-1,-1", "0,2,-1,-1"}));
}

// The number after the callback selects how distance is measured: 0 and 2 apply the height window
// of -0.5 .. 2.5, while 3 measures to the agent's capsule instead.
TEST_F(ScriptAreaEffectsTest, ActorEffectsTestHeightCapsuleAndFlags) {
    Creature(1, {1, 0, -0.5f});
    Creature(2, {1, 0, -0.6f});  // more than 0.5 below
    Creature(3, {1, 0, 2.5f}, COLLISION_IS_CREATURE | COLLISION_IS_PICKABLE);
    Creature(4, {1, 0, 2.6f});  // more than 2.5 above
    Creature(5, {2.5f, 0, 0});  // radius 0.5: 2 from the point
    Exec("QPhysic.EffectActors(Record, 0, 0, 0, 0, 1)");
    // Agents 1 and 3 sit exactly on the limits of the height window and exactly 1 out, so these
    // bounds are inclusive.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"1", "3"}));
    Exec("QPhysic.EffectActors(Record, 2, 0, 0, 0, 2)");
    // Mode 2 takes the agent's radius of 0.5 off the horizontal distance and reports the rest: 1 -
    // 0.5 = 0.5 and 2.5 - 0.5 = 2, the latter just equal to the range.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"1,0.5", "3,0.5", "5,2"}));
    // The capsule (1.8 high): agent 4 starts 2.6 above the point, 0.5 out horizontally.
    Exec("QPhysic.EffectActors(Record, 3, 0, 0, 0, 2.7)");
    // The farthest is agent 4 at sqrt(0.5 * 0.5 + 2.6 * 2.6), about 2.65, so 2.7 takes in all
    // five. Agent 2 spans z -0.6 .. 1.2 and therefore has no vertical distance.
    const std::vector<std::string> capsule = TakeLog();
    ASSERT_EQ(capsule.size(), 5u);
    EXPECT_EQ(capsule[1], "2,0.5");
    // The point lies straight below agent 4, so only the height of 2.6 is left.
    EXPECT_EQ(Number("QPhysic.DistanceFromAgentCapsule(4, 1, 0, 0)"), 2.6f);
    // An unknown id answers -1, which a real distance cannot be.
    EXPECT_EQ(Number("QPhysic.DistanceFromAgentCapsule(99, 1, 0, 0)"), -1.0f);

    Exec("QPhysic.EffectActorsByFlags(Record, 0, 0, 0, 0, 5, 0x81)");
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"3"}));
    Exec("QPhysic.EffectAllCreaturesByFlags(Record, 1)");
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    Exec("QPhysic.EffectAllCreaturesByFlags(Record, 0x81)");
    // Every bit of the mask has to be set. All five agents match 1, so if one shared bit were
    // enough, 0x81 would report them all as well.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"3"}));
}

TEST_F(ScriptAreaEffectsTest, PickupReachesOneUnitAboveTheSegment) {
    Creature(1, {0, 0, 2}, COLLISION_IS_PICKABLE);         // 1 above the top of 0 .. 1
    Creature(2, {0.5f, 0, 2.01f}, COLLISION_IS_PICKABLE);  // just beyond
    Creature(3, {0.9f, 0, 0.5f}, COLLISION_IS_PICKABLE);   // beside the segment
    Creature(4, {0, 0, 0.5f});                             // not pickable
    // The reach of 1 is measured to the nearest point of the segment and is inclusive: agent 1 is
    // exactly 1 above its top, agent 2 is about 1.13 from it, and agent 3 is 0.9 to the side.
    Exec("QPhysic.CheckPickup(Record, 0, 0, 0)");
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"1", "3"}));
}

TEST_F(ScriptAreaEffectsTest, PhysicsObjectPasses) {
    CEntity* near = MapEntity(5, {2, 0, 0});
    MapEntity(6, {9, 0, 0});
    CEntity* bone = MapEntity(7, {0, 2.5f, 0}, 0.5f, 2);
    Exec("QPhysic.EffectPhysicsObjects(Record, 0, 0, 0, 3)");
    // Distance runs to the box, not to the position: the half size of 0.5 leaves 2 - 0.5 = 1.5 and
    // 2.5 - 0.5 = 2. Object 6 starts at x = 8.5, beyond the range of 3.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{std::to_string(near->GetId()) + ",5,-1,1.5",
                                                   std::to_string(bone->GetId()) + ",7,2,2"}));

    // The trigger pass takes whole entities whose position lies in the box and the outline.
    Exec(
        "t <- CTriggerZone.CreateNew(2); t.SetHeight(4);"
        "foreach (p in [[0, -3], [6, -3], [0, 3]]) t.ComputePoint(CPPVec(p[0], p[1], -1), CPPQuat(1, 0, 0, 0), "
        "CPPVec(0, 0, 0));"
        "CTriggerZone.EffectPhysicsObjects(Record, t)");
    // The slanted side of the outline is x + y = 3, so (2, 0) is inside and (9, 0) is not. Object
    // 7 is listed for bone 2 and is therefore no whole entity.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{std::to_string(near->GetId()) + ",5"}));
}

// The passes are the listed targets, then flagged agents, then map objects. Agents 1 and 2 lack
// the explosion flag, so the second pass does not hit them again.
TEST_F(ScriptAreaEffectsTest, ExplosionRunsThreePassesThroughTheDamageProtocol) {
    Creature(1, {3, 0, 0});                                                             // listed, in the radius
    Creature(2, {20, 0, 0});                                                            // listed, outside
    Creature(3, {0, 4, 0}, COLLISION_IS_CREATURE | COLLISIONS_EFFECTED_BY_EXPLOSIONS);  // 3.5 from the capsule
    Creature(4, {0, -4, 0}, COLLISION_IS_CREATURE | COLLISIONS_EFFECTED_BY_EXPLOSIONS);
    CEntity* crate = MapEntity(9, {0, 0, 3}, 0.5f);  // its box 2.5 above the centre
    Exec(
        "objects[1] <- Creature(1, Template()); objects[2] <- Creature(2, Template());"
        "objects[3] <- Creature(3, Template()); objects[4] <- Creature(4, Template());"
        "objects[9] <- Creature(9, Template({ IgnoreExplosionForce = true }));"
        "objects[10] <- Creature(10, Template({ Immortal = true }))");

    Exec(
        "QPhysic.DoExplosion(0, 0, 0, 100, 5, 10, 7, function(id, r, d, dmg, f, p7) { return id == 4 }, null, 3, [1, "
        "2, 10])");
    const std::vector<std::string> lines = TakeLog();
    // Damage falls off linearly over the radius of 5. Target 1 is 3 away less its
    // DamageReceivedRadius of 1: 100 * (1 - 2 / 5) = 60, and force 10 shrinks to 6. Agent 3 at 3.5
    // gets 30 and force 3, the crate at 2.5 gets 50 and no force. Target 2 is too far for damage
    // but still hears of the explosion; the filter skips agent 4, and immortal target 10 leaves no
    // line.
    EXPECT_EQ(lines, (std::vector<std::string>{"damage 1 60 6,0,0 c", "explosion 1 0,0,0 5", "explosion 2 0,0,0 5",
                                               "damage 3 30 0,3,0 c", "damage 9 50 0,0,0"}));
    // The crate's force record names the explosion.
    const ScriptObject last = Global("lastForce");
    // FindNativeObject reads from the VM stack, so the object is pushed for the lookup. The record
    // stays valid after the pop because last still holds the script object.
    g_pScriptVM->Push(last);
    void* record = nullptr;
    ASSERT_TRUE(ScriptBind::FindNativeObject(g_pScriptVM, -1, ScriptBind::TScriptClassOf<CForceInfo>::Tag(), record));
    g_pScriptVM->Pop();
    const CForceInfo* force = static_cast<const CForceInfo*>(record);
    EXPECT_EQ(force->GetEntity(), crate);
    EXPECT_EQ(force->boneHit, -1);
    EXPECT_EQ(force->childIndex, -1);
    EXPECT_EQ(force->explosionRadius, 5.0f);
    // The hit position is the explosion's centre, as the crate itself is at z = 3.
    EXPECT_EQ(force->hitPos.z, 0.0f);

    // No targets: the agent and object passes still run; an object filter can skip.
    Exec("QPhysic.DoExplosion(0, 0, 0, 100, 5, 0, 0, null, function(o, e, b, f) { return 1 }, 0, [])");
    // With force 0 the damage is unchanged, and agent 4's negative direction times zero prints as
    // -0. There are no explosion lines because only listed targets get that hook, and the object
    // filter's 1 skips the crate.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"damage 3 30 0,0,0 c", "damage 4 30 0,-0,0 c"}));
}

TEST_F(ScriptAreaEffectsTest, ACallbackErrorIsReportedAndTheScanGoesOn) {
    Creature(1, {0, 0, 0});
    Creature(2, {1, 0, 0});
    g_pScriptVM->m_LastError = SCObject();
    // Uses Run directly, since Exec would fail on the very error this test expects. Agent 1 logs
    // before it throws, so its line is there too.
    ASSERT_TRUE(ScriptApiTestSupport::Run(
        "QPhysic.EffectActors(function(id) { log.append(\"\" + id); if (id == 1) throw \"boom\" }, 0, 0, 0, 0, 3)"));
    EXPECT_EQ(LastError(), "boom");
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"1", "2"}));
}

// A native the scripts call to take an agent out of the world in the middle of a scan.
SCRESULT VanishNative(HSCRIPTVM v) {
    // Stack slot 2 is the first script argument; slot 1 holds the call's environment object.
    int32_t id = 0;
    sc_getinteger(v, 2, &id);
    if (s_test) s_test->VanishById(id);
    return 0;
}

TEST_F(ScriptAreaEffectsTest, AnAgentACallbackRemovesIsSkipped) {
    Creature(1, {0, 0, 0});
    Creature(2, {1, 0, 0});
    Creature(3, {2, 0, 0});
    s_test = this;
    // Registers the native as a global: newslot takes the key and the closure off the stack and
    // stores them in the root table at -3, and the last pop removes that table.
    sc_pushroottable(g_pScriptVM);
    sc_pushstring(g_pScriptVM, "Vanish", -1);
    sc_newclosure(g_pScriptVM, &VanishNative, 0);
    sc_newslot(g_pScriptVM, -3);
    sc_pop(g_pScriptVM, 1);
    Exec("QPhysic.EffectActors(function(id) { log.append(\"\" + id); if (id == 1) Vanish(2) }, 0, 0, 0, 0, 5)");
    // Agent 2 was in range when the scan began but is gone before its turn, so it must not be
    // reported, and the scan has to carry on to agent 3.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"1", "3"}));
    // Cleared so the pointer does not outlive the fixture.
    s_test = nullptr;
}

TEST_F(ScriptAreaEffectsTest, HitListsKeepTheirCapacities) {
    // Lays out 20 rows of 30 objects, 0.1 apart, so all 600 lie within 5 of (1, 1) and inside the
    // trigger below. Only the hit list capacities, 256 and 512, can limit the counts.
    for (int i = 0; i < 600; ++i) MapEntity(5, {float(i % 30) * 0.1f, float(i / 30) * 0.1f, 0}, 0.01f);
    Exec("QPhysic.EffectPhysicsObjects(Record, 1, 1, 0, 5)");
    EXPECT_EQ(TakeLog().size(), 256u);
    Exec(
        "t <- CTriggerZone.CreateNew(2); t.SetHeight(4);"
        "foreach (p in [[-1, -1], [9, -1], [9, 9], [-1, 9]]) t.ComputePoint(CPPVec(p[0], p[1], -1), CPPQuat(1, 0, 0, "
        "0), CPPVec(0, 0, 0));"
        "CTriggerZone.EffectPhysicsObjects(Record, t)");
    EXPECT_EQ(TakeLog().size(), 512u);
}

}  // namespace ScriptAreaEffectsTestLocal
