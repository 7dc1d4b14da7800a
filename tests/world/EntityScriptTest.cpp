// CEntity's and CEntityLight's script functions: look-ups by kind, deletion, transforms, mass, scale, boxes and
// the mesh chunk parameters, called from scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../script_bind/ScriptApiTestSupport.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsStartup.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitShape.h"
#include "script/bind/ScriptNativeInstance.h"
#include "world/World.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityCamera.h"
#include "world/entities/EntityLight.h"
#include "world/entities/EntityMesh.h"
#include "world/entities/EntityStaticMesh.h"
#include "world/script/ScriptEntity.h"
#include "world/script/ScriptWorldClasses.h"

namespace EntityScriptTestLocal {

using ScriptApiTestSupport::Eval;
using ScriptApiTestSupport::LastError;

// A mesh that records the chunk parameters it is given instead of drawing any.
class CRecordingMesh : public CEntityMesh {
public:
    // One entry per call, whichever of the two overrides took it, so a test compares target, name,
    // value and mode in a single place.
    struct SCall {
        int32_t chunk;  // -1: all chunks
        std::string name;
        Vec4 value;
        bool relative;
    };
    // The kind passed up is that of a static mesh, but the class derives from CEntityMesh
    // directly. The kind makes scripts treat it as a mesh; it does not make a cast to
    // CEntityStaticMesh valid.
    CRecordingMesh() : CEntityMesh(ENTITY_STATIC_MESH) {}
    const CGeometryBaseRes* GetGeometry() const override { return nullptr; }
    // The name is copied into a std::string, so the entry stays readable after the caller's String
    // has gone.
    void SetChunkShaderParam(int32_t chunk, const String& name, const Vec4& value, bool relative) override {
        calls.push_back({chunk, name.c_str(), value, relative});
    }
    void SetShaderParamAllChunks(const String& name, const Vec4& value, bool relative) override {
        calls.push_back({-1, name.c_str(), value, relative});
    }
    // Grows in call order and is not emptied by the class. A test that counts calls has to clear
    // it first.
    std::vector<SCall> calls;
};

// A physics system of one dynamic box body of mass 4, named "crate".
class CCrateSystem : public IPhysicsObjectSystem {
public:
    // The constructor gives up its own reference to the shape after Body::Create has received it.
    // Dropping it earlier would hand over a shape that might already be destroyed.
    CCrateSystem() {
        physkit::BodyCinfo cinfo;
        cinfo.shape = physkit::CreateBoxShape(physkit::Vector4{0.5f, 0.5f, 0.5f, 0.0f}, 0.0f);
        cinfo.motionType = physkit::MOTION_DYNAMIC;
        cinfo.mass = 4.0f;
        cinfo.name = "crate";
        record.body = physkit::Body::Create(cinfo);
        cinfo.shape->RemoveReference();
    }
    // Gives back the reference from Body::Create. A body pointer copied out of the record without
    // a reference of its own must not be used after this.
    ~CCrateSystem() override { record.body->RemoveReference(); }
    // Index 0 is the one body; any other index answers null. The pointer leads into this object,
    // so it is valid as long as the system is.
    SPhysicsBodyRecord* GetBodyRecord(int index) override { return index == 0 ? &record : nullptr; }
    CPhysicsShapeRes* GetShapeResource() override { return nullptr; }
    // Adding and removing do nothing, so the body is not simulated through this system: what a
    // test reads from it is what was set on it.
    void AddBodyToWorld(int, CPhysicsWorld*) override {}
    void RemoveBodyFromWorld(int, CPhysicsWorld*) override {}
    // Public, so that a test can reach the body directly and change its motion type behind the
    // script's back.
    SPhysicsBodyRecord record;
};

class EntityScriptTest : public ::testing::Test {
protected:
    // Physics comes first, then the world and the two globals that point at it, then the script
    // system. A failed ASSERT leaves the rest undone, yet googletest still calls TearDown, which
    // must cope with a half-built fixture.
    void SetUp() override {
        ASSERT_TRUE(PhysicsStartup(0));
        m_world = new CWorld();
        g_world = m_world;
        // Points inside the world object, so it is valid exactly as long as m_world and is reset
        // together with g_world.
        g_worldHierarchy = &m_world->m_hierarchy;
        ScriptSystemStartup();
        ASSERT_NE(g_pScriptVM, nullptr);
    }
    // Runs against the order of SetUp: the script host goes while the entities its instances refer
    // to still exist, then the world, and physics last, after the objects that may hold bodies.
    void TearDown() override {
        DestroyScriptHost();
        delete m_world;
        g_world = nullptr;
        g_worldHierarchy = nullptr;
        PhysicsShutdown();
    }
    // The entity's constructor gave it its slot in the world's table.
    template <class T>
    T* Add(T* entity) {
        // Returns the pointer with its own type, so creation and adding fit in one expression. The
        // tests do not delete what they add here; it is left to the world.
        entity->AddToWorld(m_world);
        return entity;
    }
    // The parentheses make the conversion apply to the whole expression: "1 + 2" becomes "(1 +
    // 2).tofloat()". A result that is not a number gives -999, which equals none of the values the
    // tests expect.
    static float Number(const std::string& expression) {
        const ScriptObject value = Eval("(" + expression + ").tofloat()");
        return value.IsNumeric() ? SCToFloat(value) : -999.0f;
    }
    // Goes through a float, so whole numbers are exact up to 16777216; a larger id would be
    // rounded. Fractions are cut off toward zero.
    static int Int(const std::string& expression) { return int(Number(expression)); }
    static bool Bool(const std::string& expression) { return Eval(expression).Bool(); }
    // Checks twice because a call refused by the binder still lets Run succeed and shows only in
    // the last error. That error is cleared first, or one left by earlier statements would fail
    // these. The ASSERTs end this helper, not the test that called it.
    static void Exec(const std::string& statements) {
        g_pScriptVM->m_LastError = SCObject();
        ASSERT_TRUE(ScriptApiTestSupport::Run(statements)) << statements;
        ASSERT_EQ(LastError(), "<none>") << statements;
    }
    // Runs statements that must fail in the binder; the error text.
    static std::string Fails(const std::string& statements) {
        // Without the reset, an error left by an earlier call would pass for the one expected
        // here. Run is checked with EXPECT because ASSERT cannot be used in a function that
        // returns a value.
        g_pScriptVM->m_LastError = SCObject();
        EXPECT_TRUE(ScriptApiTestSupport::Run(statements)) << statements;
        return LastError();
    }

    // Null until PhysicsStartup has succeeded, so the delete in TearDown is harmless when SetUp
    // stops at its first check.
    CWorld* m_world = nullptr;
};

TEST_F(EntityScriptTest, RowsFollowTheCheckData) {
    const ScriptApiTestSupport::CRowSink sink = ScriptApiTestSupport::TableRows();
    for (const char* name : {"CEntity", "CEntityLight"}) ScriptApiTestSupport::ExpectClassComplete(sink, name);
}

// A failed look-up is not a script error: it yields an instance for which the class's IsNull is
// true. The light is found through both classes, the plain entity through CEntity alone.
TEST_F(EntityScriptTest, GetByIdAnswersByKindAndChecksTheTable) {
    CEntity* plain = Add(new CEntity());
    // Create puts the light into the world itself, so it does not go through Add.
    CEntityLight* light = CEntityLight::Create();
    ASSERT_TRUE(light->IsInWorld());
    const std::string p = std::to_string(plain->GetId()), l = std::to_string(light->GetId());
    EXPECT_EQ(Int("CEntity.GetById(" + l + ").GetId()"), light->GetId());
    EXPECT_EQ(Int("CEntity.GetById(" + p + ").GetId()"), plain->GetId());
    EXPECT_EQ(Int("CEntityLight.GetById(" + l + ").GetId()"), light->GetId());
    // The id exists but belongs to an entity of another kind, which counts as not found.
    EXPECT_TRUE(Bool("CEntityLight.IsNull(CEntityLight.GetById(" + p + "))"));
    // Ids outside the table, 0 and negative ones are not found.
    for (const char* id : {"0", "-1", "-2147483647", "100000"}) {
        EXPECT_TRUE(Bool(std::string("CEntity.IsNull(CEntity.GetById(") + id + "))")) << id;
        EXPECT_TRUE(Bool(std::string("CEntityLight.IsNull(CEntityLight.GetById(") + id + "))")) << id;
        // Queries by id answer an unknown one with a fixed value: -1 for the mass, 0 for the
        // polygon count.
        EXPECT_FLOAT_EQ(Number(std::string("CEntity.GetMass(") + id + ", 0)"), -1.0f) << id;
        EXPECT_EQ(Int(std::string("CEntity.GetPolyCount(") + id + ")"), 0) << id;
        // Exec also demands that no error is raised, so deleting or moving an unknown id has to
        // pass silently.
        Exec(std::string("CEntity.DeleteById(") + id + ")");
        Exec(std::string("CEntity.SetPositionAndOrientation(") + id + ", 1, 2, 3, 1, 0, 0, 0)");
    }
    // A plain entity: no mass, no owner, no body velocity, not a skinned mesh.
    EXPECT_FLOAT_EQ(Number("CEntity.GetMass(" + p + ", 0)"), -1.0f);
    EXPECT_EQ(Int("CEntity.GetById(" + p + ").GetAgent()"), -1);
    EXPECT_TRUE(Bool("CEntity.GetById(" + p + ").GetLocalCenterOfMass().X == 0 && CEntity.GetById(" + p +
                     ").GetLocalCenterOfMass().Z == 0"));
    // The conversion of an entity of the wrong kind gives a null of the target class instead of
    // failing.
    EXPECT_TRUE(Bool("CEntitySkinnedMesh.IsNull(CEntity.GetById(" + p + ").AsSkinnedMesh())"));
    EXPECT_TRUE(Bool("CEntitySkinnedMesh.IsNull(CEntityLight.GetById(" + l + ").AsSkinnedMesh())"));
}

TEST_F(EntityScriptTest, LightsAreCreatedAndSetThroughTheirOwnClass) {
    // light and lightId become script globals, which is what lets the later Exec and Number calls
    // refer to them.
    Exec(
        "light <- CEntityLight.Create();"
        "light.SetPosition(1, 2, 3); light.SetColor(0.5, 0.25, 1); light.SetIntensity(2);"
        "light.SetAgent(7); light.SetCastShadows(true); light.SetProjectorTex(\"\");"
        "lightId <- light.GetId()");
    // The script made the light, so its id is the way back to the native object, on which the
    // setters' effects are checked.
    CEntityLight* light = EntityScript::GetLightById(Int("lightId"));
    ASSERT_NE(light, nullptr);
    EXPECT_TRUE(light->IsInWorld());
    EXPECT_EQ(light->GetAgent(), 7);
    EXPECT_FLOAT_EQ(light->GetPosition().y, 2.0f);
    EXPECT_FLOAT_EQ(Number("light.GetPosition().Z"), 3.0f);
    // The inherited static takes the light; a light is never scaled.
    Exec("CEntity.SetScale(light, 3); CEntityLight.Delete(light)");
    // The instance outlives the deletion and reports id 0. The native pointer is not touched from
    // here on.
    EXPECT_EQ(Int("light.GetId()"), 0);
    Exec("light = null");
}

TEST_F(EntityScriptTest, DeleteLeavesAnInstanceWithIdZeroUntilTheTickEnds) {
    // The second dummy is made a child of the first, so that there is one entity with a parent and
    // one without to ask about.
    Exec("up <- CEntity.CreateDummy(); down <- CEntity.CreateDummy(); down.SetParent(up)");
    const int upId = Int("up.GetId()");
    const int downId = Int("down.GetId()");
    // Real ids are above 0, which is what lets 0 mean "no parent" and "deleted" in the checks
    // below.
    ASSERT_GT(upId, 0);
    EXPECT_EQ(Int("CEntity.GetParentEntityId(down)"), upId);
    EXPECT_EQ(Int("CEntity.GetParentEntityId(up)"), 0);
    // Null is accepted here and answered like an entity without a parent, while Delete refuses it
    // in the binder.
    EXPECT_EQ(Int("CEntity.GetParentEntityId(null)"), 0);

    Exec("CEntity.Delete(down)");
    // Deletion has two stages. At once the id reads 0 and the table no longer finds the entity;
    // the object itself waits in m_pendingDeletes until FlushDeletes.
    EXPECT_EQ(Int("down.GetId()"), 0);
    EXPECT_EQ(m_world->GetEntity(downId), nullptr);
    EXPECT_EQ(m_world->m_pendingDeletes.Count(), 1u);
    // A second Delete, and DeleteById of the freed id, do nothing.
    Exec("CEntity.Delete(down); CEntity.DeleteById(" + std::to_string(downId) + ")");
    // Delete was given an instance whose id is already 0 and DeleteById an id the table has given
    // up, so neither queues the entity again.
    EXPECT_EQ(m_world->m_pendingDeletes.Count(), 1u);

    Exec("CEntity.DeleteById(" + std::to_string(upId) + ")");
    // Deleting by id shows in the script's instance just as Delete does, though the instance was
    // not passed.
    EXPECT_EQ(Int("up.GetId()"), 0);
    m_world->FlushDeletes();
    // The destroyed objects read as null; a function that needs one refuses it.
    EXPECT_TRUE(Bool("CEntity.IsNull(down)"));
    // Before the flush the same call answered 0. Once the object is destroyed there is nothing to
    // ask, and the binder reports an error.
    EXPECT_NE(Fails("down.GetId()"), "<none>");
    Exec("up = null; down = null");
}

TEST_F(EntityScriptTest, TransformsFromScripts) {
    CEntity* entity = Add(new CEntity());
    const std::string id = std::to_string(entity->GetId());
    // After the id come the position and then the quaternion with w first: w 0, y 1 is a half turn
    // about Y, since cos 90 is 0 and sin 90 is 1. In the Vec4, w sits in x and y in z, which
    // explains the components checked below.
    Exec("CEntity.SetPositionAndOrientation(" + id + ", 1, 2, 3, 0, 0, 1, 0)");
    const Vec3 position = entity->GetPosition();
    const Vec4 rotation = entity->GetOrientation();
    EXPECT_FLOAT_EQ(position.z, 3.0f);
    EXPECT_FLOAT_EQ(rotation.x, 0.0f);  // w comes first
    EXPECT_FLOAT_EQ(rotation.z, 1.0f);
    // Setting the transform marks the node; the world values are brought up to date by the
    // explicit update that follows, and the mark is then gone.
    EXPECT_TRUE(m_world->m_hierarchy.IsDirty(entity->GetTransformId()));
    Exec("CEntity.UpdateTransformation(CEntity.GetById(" + id + "))");
    EXPECT_FALSE(m_world->m_hierarchy.IsDirty(entity->GetTransformId()));
    EXPECT_FLOAT_EQ(Number("CEntity.GetById(" + id + ").GetWorldPosition().Y"), 2.0f);
    EXPECT_FLOAT_EQ(Number("CEntity.GetById(" + id + ").GetWorldOrientation().Y"), 1.0f);
    // The box of a plain entity: 1 x 1 x 1 around its centre.
    Exec("box <- CEntity.GetBoundingBox(CEntity.GetById(" + id + "))");
    // The centre (1, 2, 3) less 0.5 gives 0.5 in x, plus 0.5 gives 3.5 in z. The half turn leaves
    // a box of equal sides unchanged.
    EXPECT_FLOAT_EQ(Number("box.MinX"), 0.5f);
    EXPECT_FLOAT_EQ(Number("box.MaxZ"), 3.5f);
    EXPECT_FLOAT_EQ(Number("CEntity.GetCenterOfBoundingBox(CEntity.GetById(" + id + ")).Y"), 2.0f);
}

TEST_F(EntityScriptTest, ScaleChangesStaticMeshesOnly) {
    CEntityStaticMesh* mesh = Add(new CEntityStaticMesh());
    const std::string id = std::to_string(mesh->GetId());
    // Clears the dirty mark a new mesh may carry, so that finding it set further down is the work
    // of SetScaleXYZ.
    m_world->m_hierarchy.EnsureUpToDate(mesh->GetTransformId());
    Exec("CEntity.SetScaleXYZ(CEntity.GetById(" + id + "), 1, 2, 3)");
    EXPECT_FLOAT_EQ(mesh->m_scale.y, 2.0f);
    EXPECT_TRUE(m_world->m_hierarchy.IsDirty(mesh->GetTransformId()));
    Exec("CEntity.SetScale(CEntity.GetById(" + id + "), 4)");
    // The single number replaces the three separate factors: z was 3 and is now 4.
    EXPECT_FLOAT_EQ(mesh->m_scale.z, 4.0f);
    // Without a body: not pinned, no velocity, the mass of other kinds.
    EXPECT_FALSE(Bool("CEntity.GetIsPinned(CEntity.GetById(" + id + "))"));
    // Having no body is reported by the return value, not by a script error.
    EXPECT_FALSE(Bool("CEntity.SetVelocity(CEntity.GetById(" + id + "), 1, 0, 0)"));
    EXPECT_FLOAT_EQ(Number("CEntity.GetMass(" + id + ", -1)"), -1.0f);
}

TEST_F(EntityScriptTest, ChunkParametersReachMeshesOnly) {
    CRecordingMesh* mesh = Add(new CRecordingMesh());
    CEntity* plain = Add(new CEntity());
    Exec("m <- CEntity.GetById(" + std::to_string(mesh->GetId()) + "); p <- CEntity.GetById(" +
         std::to_string(plain->GetId()) + ")");
    // call is a template in which % stands for the script variable; the other fields are what the
    // recording mesh should receive.
    struct SCase {
        const char* call;
        int32_t chunk;
        const char* name;
        Vec4 value;
        bool relative;
    };
    // A chunk number comes last, after the value: (%, 5, 2) sets 5 on chunk 2. A single number is
    // spread over four components. The names ending in a doubled Multiplier write the same
    // parameter as the plain ones and differ in the relative flag.
    const SCase cases[] = {
        {"SetEmissiveMultiplier(%, 2)", -1, "fEmissiveMultiplier", {2, 2, 2, 2}, false},
        {"SetEmissiveMultiplier4f(%, 1, 2, 3, 4)", -1, "fEmissiveMultiplier", {1, 2, 3, 4}, false},
        {"SetEmissiveMultiplierMultiplier(%, 3)", -1, "fEmissiveMultiplier", {3, 3, 3, 3}, true},
        {"SetEmissiveMultiplierMultiplier4f(%, 1, 2, 3, 4)", -1, "fEmissiveMultiplier", {1, 2, 3, 4}, true},
        {"SetChunkEmissiveMultiplier(%, 5, 2)", 2, "fEmissiveMultiplier", {5, 5, 5, 5}, false},
        {"SetChunkEmissiveMultiplier4f(%, 1, 2, 3, 4, 1)", 1, "fEmissiveMultiplier", {1, 2, 3, 4}, false},
        {"SetAlphaMultiplier(%, 0.5)", -1, "fAlphaMultiplier", {0.5f, 0.5f, 0.5f, 0.5f}, false},
        {"SetChunkAlphaMultiplier(%, 0.5, 3)", 3, "fAlphaMultiplier", {0.5f, 0.5f, 0.5f, 0.5f}, false},
        {"SetColoring(%, 1, 0, 0, 1)", -1, "fColoring", {1, 0, 0, 1}, false},
        {"SetChunkColoring(%, 0, 1, 0, 1, 0)", 0, "fColoring", {0, 1, 0, 1}, false},
        {"SetAlphaTest(%, 0.25)", -1, "fAlphaTest", {0.25f, 0.25f, 0.25f, 0.25f}, false},
        {"SetChunkAlphaTest(%, 0.75, 4)", 4, "fAlphaTest", {0.75f, 0.75f, 0.75f, 0.75f}, false},
    };
    for (const SCase& c : cases) {
        std::string call = c.call;
        const size_t at = call.find('%');
        // Emptied per case, so that a size of 1 proves the script call led to one native call, no
        // more and no fewer.
        mesh->calls.clear();
        // "SetAlphaTest(%, 0.25)" turns into "CEntity.SetAlphaTest(m, 0.25)".
        Exec("CEntity." + call.substr(0, at) + "m" + call.substr(at + 1));
        ASSERT_EQ(mesh->calls.size(), 1u) << c.call;
        const CRecordingMesh::SCall& got = mesh->calls[0];
        EXPECT_EQ(got.chunk, c.chunk) << c.call;
        EXPECT_EQ(got.name, c.name) << c.call;
        EXPECT_EQ(got.relative, c.relative) << c.call;
        // The first and last components suffice to tell a spread number, {2, 2, 2, 2}, from four
        // separate ones, {1, 2, 3, 4}, and to notice a reversed order.
        EXPECT_FLOAT_EQ(got.value.x, c.value.x) << c.call;
        EXPECT_FLOAT_EQ(got.value.w, c.value.w) << c.call;
        // A non-mesh takes the same call and nothing happens.
        Exec("CEntity." + call.substr(0, at) + "p" + call.substr(at + 1));
    }
    // The null-safe ones take null.
    Exec("CEntity.SetEmissiveMultiplier(null, 1); CEntity.SetChunkEmissiveMultiplier4f(null, 1, 1, 1, 1, 0)");
    Exec("CEntity.SetShadows(m, 2); CEntity.SetDirectionalStrength(m, 0.75)");
    // These two settings are kept in members of the mesh instead of going through the chunk
    // parameters, so they are read there.
    EXPECT_EQ(mesh->m_shadowMode, 2u);
    EXPECT_FLOAT_EQ(mesh->m_directionalStrength, 0.75f);
    Exec("m = null; p = null");
}

TEST_F(EntityScriptTest, WrongArgumentsFailInTheBinderAndCallNothing) {
    CRecordingMesh* mesh = Add(new CRecordingMesh());
    Exec("m <- CEntity.GetById(" + std::to_string(mesh->GetId()) + ")");
    // Unlike SetEmissiveMultiplier, this one does not take null. The other cases give a string for
    // the chunk, a string for the id, where "1" is not converted, and null to Delete.
    EXPECT_NE(Fails("CEntity.SetAlphaMultiplier(null, 1)"), "<none>");
    EXPECT_NE(Fails("CEntity.SetChunkColoring(m, 1, 1, 1, 1, \"x\")"), "<none>");
    EXPECT_NE(Fails("CEntity.GetMass(\"1\", 0)"), "<none>");
    EXPECT_NE(Fails("CEntity.Delete(null)"), "<none>");
    // The arguments are rejected before the native function runs: nothing was recorded, even by
    // the call that named a valid mesh.
    EXPECT_TRUE(mesh->calls.empty());
    EXPECT_TRUE(mesh->IsInWorld());
    Exec("m = null");
}

TEST_F(EntityScriptTest, ScreenAndBoxStaticsFollowTheCamera) {
    m_world->CreateDefaultCamera();
    CEntityCamera* camera = m_world->GetDefaultCamera();
    camera->SetPosition(Vec3{0, 0, 0});
    // The new position has to pass through the hierarchy before UpdateBounds, so that the camera
    // works from its present transform.
    m_world->m_hierarchy.UpdateAll();
    camera->UpdateBounds();  // looks down -z from the origin, 1280 x 720 without a renderer
    EXPECT_TRUE(Bool("CEntity.GetCamera().GetId() == " + std::to_string(camera->GetId())));
    // The screen centre is the forward direction, as (x, -z, y).
    Exec("dir <- CEntity.GetPositionFromScreen(640, 360)");
    EXPECT_NEAR(Number("dir.X"), 0.0f, 1e-4f);
    // Half of 1280 x 720 is (640, 360). Forward is (0, 0, -1); rearranged as (x, -z, y) it is (0,
    // 1, 0), hence the 1 in Y.
    EXPECT_NEAR(Number("dir.Y"), 1.0f, 1e-4f);
    EXPECT_NEAR(Number("dir.Z"), 0.0f, 1e-4f);

    CEntity* ahead = Add(new CEntity());
    ahead->SetPosition(Vec3{0, 0, -10});
    CEntity* aside = Add(new CEntity());
    aside->SetPosition(Vec3{5, 0, -10});
    CEntity* behind = Add(new CEntity());
    behind->SetPosition(Vec3{0, 0, 10});
    // One update after the three moves, so that the boxes are tested where the entities now are.
    m_world->m_hierarchy.UpdateAll();
    // Builds the look-up as script text, so no script global keeps an instance of these entities.
    const auto instance = [](const CEntity* e) { return "CEntity.GetById(" + std::to_string(e->GetId()) + ")"; };

    // The centre ray meets the near face of the 1 x 1 x 1 box ahead, from the near plane.
    EXPECT_NEAR(Number("CEntity.BoundingBoxSelected(" + instance(ahead) + ")"), 9.5f - camera->m_near, 1e-3f);
    EXPECT_NEAR(Number("CEntity.LastHit().Z"), -9.5f, 1e-3f);
    // This box spans x from 4.5 to 5.5, clear of the ray at x = 0. A miss is -1.
    EXPECT_FLOAT_EQ(Number("CEntity.BoundingBoxSelected(" + instance(aside) + ")"), -1.0f);
    EXPECT_NEAR(Number("CEntity.LastHit().Z"), -9.5f, 1e-3f);  // a miss keeps the last hit

    Exec("r <- CEntity.GetBoundingBox2D(" + instance(behind) + ")");
    // Nothing of the box is in front of the camera, and the rectangle comes back inverted: the
    // minima W and X are huge, the maxima Y and Z hugely negative. Minimum above maximum marks it
    // as empty.
    EXPECT_FLOAT_EQ(Number("r.W"), 999999.0f);
    EXPECT_FLOAT_EQ(Number("r.X"), 999999.0f);
    EXPECT_FLOAT_EQ(Number("r.Y"), -999999.0f);
    EXPECT_FLOAT_EQ(Number("r.Z"), -999999.0f);
    Exec("r <- CEntity.GetBoundingBox2D(" + instance(ahead) + ")");
    // The box lies on the view axis, so its rectangle has to enclose the screen centre (640, 360).
    EXPECT_LT(Number("r.W"), 640.0f);  // min x
    EXPECT_GT(Number("r.Y"), 640.0f);  // max x
    EXPECT_LT(Number("r.X"), 360.0f);  // min y
    EXPECT_GT(Number("r.Z"), 360.0f);  // max y
}

TEST_F(EntityScriptTest, CreatedMeshesAndBlockers) {
    // An empty name asks for the editor's empty mesh; no shape of that name: no physics.
    Exec("mesh <- CEntity.CreateMesh(\"\", true, true)");
    auto* mesh = static_cast<CEntityStaticMesh*>(EntityScript::GetById(Int("mesh.GetId()")));
    ASSERT_NE(mesh, nullptr);
    // Confirms the kind on which the static_cast above relies.
    EXPECT_TRUE(mesh->IsKind(ENTITY_STATIC_MESH));
    EXPECT_STREQ(mesh->geometryName.c_str(), "data/items/editor/empty_mesh");
    EXPECT_EQ(mesh->physicsObject, nullptr);
    EXPECT_EQ(mesh->m_alwaysVisible, 1);
    EXPECT_TRUE(mesh->IsInWorld());
    const std::string meshId = std::to_string(mesh->GetId());
    EXPECT_EQ(Int("CEntity.GetPolyCount(" + meshId + ")"), 0);  // no geometry
    // With no geometry there is no material to ask, and the answer is a script null without an
    // error.
    EXPECT_TRUE(Bool("CEntity.GetDefaultMaterialParam(mesh, \"a\", \"fAlphaTest\") == null"));

    // A blocker: no geometry, a fixed body, the owner set; reshaped in place.
    Exec("blocker <- CEntity.CreateBlocker(2, 4, 6, 1, 77)");
    auto* blocker = static_cast<CEntityStaticMesh*>(EntityScript::GetById(Int("blocker.GetId()")));
    ASSERT_NE(blocker, nullptr);
    ASSERT_NE(blocker->physicsObject, nullptr);
    // The link runs both ways: the entity holds the physics object, and the object's info names
    // the entity.
    EXPECT_EQ(blocker->physicsObject->info.entity, blocker);
    EXPECT_EQ(Int("blocker.GetAgent()"), 77);
    EXPECT_EQ(blocker->GetGeometry(), nullptr);
    const std::string blockerId = std::to_string(blocker->GetId());
    // A fixed body weighs 0, whereas an entity without a body answers -1; callers can tell the two
    // apart.
    EXPECT_FLOAT_EQ(Number("CEntity.GetMass(" + blockerId + ", 0)"), 0.0f);  // fixed body
    // A body exists here but is fixed, and the velocity is refused just as it is without one.
    EXPECT_FALSE(Bool("CEntity.SetVelocity(blocker, 1, 0, 0)"));
    EXPECT_EQ(Int("CEntity.GetPolyCount(" + blockerId + ")"), 0);
    Exec("CEntity.UpdateBlocker(blocker, 1, 1, 1); CEntity.EnableSurfaceVelocity(blocker, true)");
    EXPECT_EQ(Int("CEntity.GetPolyCountShadows(" + blockerId + ")"), 0);
    Exec("CEntity.Delete(mesh); CEntity.Delete(blocker); mesh = null; blocker = null");
    m_world->FlushDeletes();
}

TEST_F(EntityScriptTest, ADynamicBodyGivesMassPinningVelocityAndName) {
    // Declared before the object that points to it, so it is destroyed after it.
    CCrateSystem crates;
    // The system's object: the mesh uses it and leaves its end to the system.
    CPhysicsObjectDynamic object(0, &crates);
    CEntityStaticMesh* mesh = Add(new CEntityStaticMesh());
    // Set by hand to a local object, so the mesh must be gone before this function returns.
    mesh->physicsObject = &object;
    physkit::Body* body = crates.record.body;
    const std::string id = std::to_string(mesh->GetId());
    Exec("crate <- CEntity.GetById(" + id + ")");
    EXPECT_FLOAT_EQ(Number("CEntity.GetMass(" + id + ", 0)"), 4.0f);
    EXPECT_EQ(std::string(Eval("CEntity.GetPhysicName(crate)").String()->Text()), "crate");
    EXPECT_FALSE(Bool("CEntity.GetIsPinned(crate)"));
    EXPECT_TRUE(Bool("CEntity.SetVelocity(crate, 1, 2, 3)"));
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().y, 2.0f);
    // Keyframed (4) and fixed (5) bodies are pinned; a fixed one has no mass.
    body->SetMotionType(physkit::MOTION_KEYFRAMED);
    // The body was changed natively, so the script's answer comes from its present motion type,
    // not from one stored at creation.
    EXPECT_TRUE(Bool("CEntity.GetIsPinned(crate)"));
    body->SetMotionType(physkit::MOTION_FIXED);
    EXPECT_TRUE(Bool("CEntity.GetIsPinned(crate)"));
    EXPECT_FLOAT_EQ(Number("CEntity.GetMass(" + id + ", 0)"), 0.0f);
    Exec("CEntity.Delete(crate); crate = null");
    // Destroys the mesh while object and crates still exist. Left to TearDown, its physicsObject
    // would point at a local that has already gone.
    m_world->FlushDeletes();
}

}  // namespace EntityScriptTestLocal
