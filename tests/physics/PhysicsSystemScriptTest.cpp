// CPhysicsSystemController from scripts: construction, force and break infos, the system info table, the animation
// state tables and the owner's script deciding which pieces are debris.
#include <gtest/gtest.h>

#include <string>

#include "PhysicsSystemFixture.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "script/host/ScriptObject.h"
#include "script/vm/SCApi.h"
#include "script/vm/SCString.h"
#include "script/vm/SCVM.h"
#include "world/physics/PhysicsSystemController.h"

namespace PhysicsSystemScriptTestLocal {

// Runs script text against CPhysicsSystemController and checks from C++ the globals that the text
// leaves behind. The wall files come from the base fixture; this one adds a skeleton file and a
// running script VM. Run compiles and calls a piece of text, and Global, Int and Text read its
// results from the root table, which lasts from one Run to the next within a test. The autodelete
// test goes the other way: its controller lives in C++ and calls a method of a script object.
std::string BridgeSkeletonFile() {
    auto skeleton = std::make_unique<physkit::Skeleton>();
    // The second field is the parent's index, -1 for the root. Arm is bone 2 and should find the
    // body x_Arm; Arm2 stands before it to show that a longer name starting the same way does not
    // match.
    skeleton->bones = {{"root", -1, false}, {"Arm2", 0, false}, {"Arm", 0, false}};
    // The reference pose runs parallel to the bones, one entry for each of the three, so both
    // sizes must change together.
    skeleton->referencePose.resize(3);
    auto container = std::make_unique<physkit::AnimationContainer>();
    container->skeletons.push_back(std::move(skeleton));
    physkit::Packfile* file = new physkit::Packfile();
    file->Add(std::move(container));
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(physkit::WritePackfileBytes(*file, bytes, nullptr));
    file->RemoveReference();
    return std::string(bytes.begin(), bytes.end());
}

class PhysicsSystemScriptTest : public PhysicsSystemFixtureLocal::PhysicsSystemTest {
protected:
    void SetUp() override {
        PhysicsSystemTest::SetUp();
        folder.WriteFile("bridge.hkx", BridgeSkeletonFile());
        // The VM must exist before a test body runs. The fatal assertion below ends SetUp if it
        // does not, and gtest then skips the body.
        ScriptSystemStartup();
        ASSERT_NE(g_pScriptVM, nullptr);
    }
    void TearDown() override {
        // The script host goes before the base fixture destroys the resources that script-made
        // controllers were loaded from, the reverse of the order in SetUp.
        DestroyScriptHost();
        PhysicsSystemTest::TearDown();
    }
    // Runs the text; false when it does not compile or raises an error.
    static bool Run(const std::string& source) {
        // The catch turns a thrown error into the global scriptError, which C++ can read. The line
        // breaks around the source keep a closing // comment in it from swallowing the brace.
        const std::string wrapped = "try {\n" + source + "\n} catch (e) { scriptError <- e }";
        ScriptObject main = sc_compilebuffer(wrapped.data(), int32_t(wrapped.size()), "physics.nut");
        if (main.IsNull()) return false;
        CScriptCall().BeginClosure(main).Finish();
        // A null here means that nothing was thrown. The slot is not cleared between runs, so
        // after one error later runs in the same test return false as well.
        const ScriptObject error = Global("scriptError");
        EXPECT_TRUE(error.IsNull()) << (error.IsString() ? error.String()->Text() : std::string("?"));
        return error.IsNull();
    }
    // The scripts create their results with <- at top level, which puts them in the root table.
    static ScriptObject Global(const char* name) { return ScriptObject(g_pScriptVM->m_RootTable).GetValueByName(name); }
    static int32_t Int(const char* name) { return sc_objtointeger(Global(name)); }
    // A value of another type gives a marker text, so a failed comparison shows what went wrong
    // instead of reading a string that is not there.
    static std::string Text(const char* name) {
        const ScriptObject value = Global(name);
        return value.IsString() ? value.String()->Text() : std::string("<not a string>");
    }
};

// Entity 1 is Dcrate, the second of the two roots. Breaking it removes that entity and adds x_Arm.
// Afterwards the same force info is aimed at an entity of another controller, which has to leave
// this one as it was.
TEST_F(PhysicsSystemScriptTest, BreakTakesTheForceInfoAndGivesTheBreakInfo) {
    ASSERT_TRUE(Run(R"(
        c <- CPhysicsSystemController(7)
        ok <- c.InitializePhysicSystem("wall", "wall", CPPVec(0, 0, 0), CPPQuat(1, 0, 0, 0), 16, 32, 1.0, false, false, true)
        count <- c.GetEntitiesCount()
        f <- CForceInfo()
        f.m_type = 0
        f.ForceHitEntity(c.GetEntity(1))
        b <- c.Break(f, false, false)
        bits <- (b.IsSuccess() ? 1 : 0) | (b.IsParentEntityDestroyed() ? 2 : 0) | (b.ChangedSomething() ? 4 : 0)
        first <- b.NewEntitiesIndex()
        history <- c.HistoryBreaksCount()
        // A shot at something that is no piece of this system changes nothing.
        other <- CPhysicsSystemController(8)
        other.InitializePhysicSystem("wall", "wall", CPPVec(0, 0, 0), CPPQuat(1, 0, 0, 0), 16, 32, 1.0, false, false, true)
        f.ForceHitEntity(other.GetEntity(0))
        miss <- c.Break(f, false, false)
        missBits <- (miss.IsSuccess() ? 1 : 0) | (miss.ChangedSomething() ? 4 : 0)
        missIndex <- miss.NewEntitiesIndex()
        passive <- c.BreakPassive(other.GetEntity(0)).NewEntitiesIndex()
        dead <- CPhysicsSystemController(9)
        loaded <- dead.InitializePhysicSystem("nosuchobject", "nosuchobject", CPPVec(0, 0, 0), CPPQuat(1, 0, 0, 0), 16, 32, 1.0, false, false, true)
        isDead <- dead.IsDead()
    )"));
    EXPECT_TRUE(Global("ok").m_Payload);
    // Only the roots Sm_wall and Dcrate are entities at first; sA, sB and x_Arm are still parts of
    // their parents.
    EXPECT_EQ(Int("count"), 2);
    // 1 for success, 2 for the destroyed parent and 4 for a change add up to 7.
    EXPECT_EQ(Int("bits"), 7);
    EXPECT_EQ(Int("first"), 1);  // the crate was entity 1 and went
    EXPECT_EQ(Int("history"), 1);
    EXPECT_EQ(Int("missBits"), 0);
    // With nothing broken the index equals the entity count, one past the last: Sm_wall and x_Arm
    // are 0 and 1, so it is 2. BreakPassive answers the same way below.
    EXPECT_EQ(Int("missIndex"), 2);
    EXPECT_EQ(Int("passive"), 2);
    // Initializing from a name with no files still returns true; the failure shows only in IsDead,
    // so a caller has to ask for it.
    EXPECT_TRUE(Global("loaded").m_Payload);
    EXPECT_TRUE(Global("isDead").m_Payload);
}

// The info is a table keyed by body name, in which each root holds its children in a nested table.
// The skeleton is created first because the Animated entries depend on its bone map.
TEST_F(PhysicsSystemScriptTest, SystemInfoNamesRootsAndChildrenWithTheirTexts) {
    ASSERT_TRUE(Run(R"(
        c <- CPhysicsSystemController(7)
        c.InitializePhysicSystem("wall", "wall", CPPVec(0, 0, 0), CPPQuat(1, 0, 0, 0), 16, 32, 1.0, false, false, true)
        c.CreateSkeleton("bridge", CPPVec(0, 0, 0), CPPQuat(1, 0, 0, 0), true)
        info <- c.GetSystemInfo()
        wallState <- info["Sm_wall"]["State"]
        wallType <- info["Sm_wall"]["Type"]
        childState <- info["Sm_wall"]["Children"]["sA"]["State"]
        crateType <- info["Dcrate"]["Type"]
        armAnimated <- info["Dcrate"]["Children"]["x_Arm"]["Animated"]
        wallAnimated <- info["Sm_wall"]["Animated"]
        roots <- info.len()
        skeleton <- c.GetSkeleton()
        root <- c.GetRootEntity()
    )"));
    EXPECT_EQ(Text("wallState"), "Active");
    EXPECT_EQ(Text("wallType"), "Shootable");
    // sA is still a part of the wall, so it is listed under its parent but not active.
    EXPECT_EQ(Text("childState"), "Not Active");
    EXPECT_EQ(Text("crateType"), "Destructible");
    // The bone Arm drives x_Arm, while no bone of the skeleton matches Sm_wall.
    EXPECT_TRUE(Global("armAnimated").m_Payload);
    EXPECT_FALSE(Global("wallAnimated").m_Payload);
    EXPECT_EQ(Int("roots"), 2);
    // This test makes a single controller, so the last one in the list is the one the script
    // holds.
    const CPhysicsSystemController* c = CPhysicsSystemController::AllControllers().back();
    EXPECT_NE(c->GetSkeleton(), nullptr);
    EXPECT_NE(c->GetRootEntity(), nullptr);
    EXPECT_EQ(Global("skeleton").m_Type, SCTYPE_INSTANCE);
    EXPECT_EQ(Global("root").m_Type, SCTYPE_INSTANCE);
}

// The state is saved while bone 2 drives x_Arm and the wall is pinned. Both are then undone, so
// the values read at the end can come only from DeserializeAnimationState. The short tables in
// between hold one mapping for three bones and no pins for five bodies.
TEST_F(PhysicsSystemScriptTest, AnimationStateRoundTripsThroughScriptTables) {
    ASSERT_TRUE(Run(R"(
        c <- CPhysicsSystemController(7)
        noState <- c.SerializeAnimationState()
        c.InitializePhysicSystem("wall", "wall", CPPVec(0, 0, 0), CPPQuat(1, 0, 0, 0), 16, 32, 1.0, false, false, true)
        c.CreateSkeleton("bridge", CPPVec(0, 0, 0), CPPQuat(1, 0, 0, 0), true)
        c.PinEntity(true, c.GetEntity(0))
        saved <- c.SerializeAnimationState()
        mapped <- saved.Mapping[2]
        unmapped <- saved.Mapping[1]
        pinnedWall <- saved.Pinned[0]
        pinnedPiece <- saved.Pinned[1]
        pinnedCount <- saved.Pinned.len()
        c.DynamicAnimationBreak()
        c.PinEntity(false, c.GetEntity(0))
        // Short arrays change nothing.
        c.DeserializeAnimationState({Mapping = [1], Pinned = []})
        afterShort <- c.SerializeAnimationState().Mapping[2]
        c.DeserializeAnimationState(saved)
        restored <- c.SerializeAnimationState().Mapping[2]
        repinned <- c.SerializeAnimationState().Pinned[0]
    )"));
    // Before the system is initialized there is no state to save, and the script gets null.
    EXPECT_TRUE(Global("noState").IsNull());
    EXPECT_EQ(Int("mapped"), 4);
    // 0xFFFF marks a bone without a body; bone 1 is Arm2.
    EXPECT_EQ(Int("unmapped"), 0xFFFF);
    EXPECT_TRUE(Global("pinnedWall").m_Payload);
    EXPECT_FALSE(Global("pinnedPiece").m_Payload);
    // Pinned has one entry for each body record, including children that are not entities yet.
    EXPECT_EQ(Int("pinnedCount"), 5);
    EXPECT_EQ(Int("afterShort"), 0xFFFF);
    EXPECT_EQ(Int("restored"), 4);
    EXPECT_TRUE(Global("repinned").m_Payload);
}

// The controller finds its owner by calling the script function GetById with its owner id. Here 7
// gives the Owner object, 9 a table without the method, and any other id null.
TEST_F(PhysicsSystemScriptTest, AutodeleteAsksTheOwnersScriptMethodWithTheBodyName) {
    ASSERT_TRUE(Run(R"(
        class Owner {
            answer = null
            asked = null
            function TestAutodelete(name) {
                asked = name
                if (typeof answer == "string") throw answer
                return answer
            }
        }
        owner <- Owner()
        GetById <- function(id) { return id == 7 ? owner : (id == 9 ? {} : null) }
    )"));
    CPhysicsSystemController c(7);
    c.InitializePhysicSystem(String("wall"), String("wall"), SPhysicsRotation{}, Vec3{0, 0, 0}, 0x10, 0x20, 1.0f, false,
                             false, true);
    // Record 4 is x_Arm. It already has an object of its own although the crate has not been
    // broken.
    CPhysicsObject* arm = c.system->bodies[4].owner;
    ASSERT_NE(arm, nullptr);
    // The raw payload decides: true, a non-zero number and any object accept.
    const struct {
        // The answer is script source pasted into an assignment, so the quoted "throw" becomes a
        // string, which makes the method throw. An error in the owner's method counts as a
        // refusal.
        const char* answer;
        bool accepts;
    } cases[] = {{"true", true}, {"false", false}, {"null", false}, {"0", false},        {"3", true},
                 {"0.0", false}, {"0.5", true},    {"{}", true},    {"\"throw\"", false}};
    for (const auto& row : cases) {
        ASSERT_TRUE(Run(std::string("owner.answer = ") + row.answer));
        // The float rows show that the bits decide and not a conversion: 0.5 accepts, though as an
        // integer it would be 0.
        EXPECT_EQ(c.TestAutodelete(true, arm), row.accepts) << row.answer;
    }
    ASSERT_TRUE(Run("asked <- owner.asked"));
    // The script is given the whole body name, not the bone name Arm. It stores the name before it
    // may throw, so the last row has set it too.
    EXPECT_EQ(Text("asked"), "x_Arm");
    // Without the script test the piece qualifies whatever the script says; an owner without the method, or no
    // owner, refuses.
    ASSERT_TRUE(Run("owner.answer = false"));
    EXPECT_TRUE(c.TestAutodelete(false, arm));
    // 9 finds an owner without TestAutodelete and 8 finds no owner at all.
    for (int32_t id : {9, 8}) {
        c.owner = id;
        EXPECT_FALSE(c.TestAutodelete(true, arm)) << id;
    }
    c.owner = 7;
}

}  // namespace PhysicsSystemScriptTestLocal
