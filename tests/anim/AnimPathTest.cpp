// Path animators: ids and the table, building from templates, advancing, evaluating and moving objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../script_bind/ScriptApiTestSupport.h"
#include "AnimWorldScope.h"
#include "ai/behaviours/FlyerWorldHooks.h"
#include "anim/AnimEvents.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsStartup.h"
#include "physics/PhysicsWorld.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitShape.h"
#include "platform/physkit/PhysKitWorld.h"
#include "script/bind/ScriptApiRows.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "script/vm/SCApi.h"
#include "script/vm/SCVM.h"
#include "world/World.h"
#include "world/entities/AnimPath.h"
#include "world/entities/EntityStaticMesh.h"
#include "world/physics/PhysicsSystemController.h"

namespace AnimPathTestLocal {

// The path object's class as level scripts give it: an id, a template table with a private table, events that
// are logged (and may run a handler), and a world transform.
const char* const kScripts = R"(
log <- []
objects <- {}
handlers <- {}
function GetById(id) { return (id in objects) ? objects[id] : null }
class PathObject {
    id = 0
    qm_Template = null
    worldPos = null
    worldOri = null
    constructor(i) {
        id = i
        qm_Template = { Position = { X = 0.0, Y = 0.0, Z = 0.0 }, Orientation = { W = 1.0, X = 0.0, Y = 0.0, Z = 0.0 },
                        Private = {} }
        worldPos = { X = 0.0, Y = 0.0, Z = 0.0 }
        worldOri = { W = 1.0, X = 0.0, Y = 0.0, Z = 0.0 }
    }
    function GetId() { return id }
    function FireEvent(name) {
        log.append(id + ":" + name)
        local key = id + ":" + name
        if (key in handlers) handlers[key]()
    }
    function Deactivate() { log.append(id + ":Deactivate") }
    function GetWorldPosition() { return worldPos }
    function GetWorldOrientation() { return worldOri }
    function SetPrivateVal(k, v) { qm_Template.Private[k] <- v }
    function HandleAnimationEvent(e) { log.append(id + ":event:" + e.type) }
}
objects[1] <- PathObject(1)
objects[2] <- PathObject(2)
objects[10] <- PathObject(10)
objects[11] <- PathObject(11)
)";

// A straight path along +Y: (0, 0, 0) to (0, 2, 0), identity orientations.
const char* const kStraight =
    "Verts = [ { Position = { X = 0.0, Y = 0.0, Z = 0.0 }, Orientation = { W = 1.0, X = 0.0, Y = 0.0, Z = 0.0 } },"
    "          { Position = { X = 0.0, Y = 2.0, Z = 0.0 }, Orientation = { W = 1.0, X = 0.0, Y = 0.0, Z = 0.0 } } ]";

// Fixture that gives each test a new script VM holding the PathObject class and the objects 1, 2,
// 10 and 11. Tests build paths from script text, push them on with the manager's static calls and
// then read back the script log, the objects' templates or the path's own fields.
class AnimPathTest : public ::testing::Test {
protected:
    // The VM has to exist before kScripts can run, so the pointer is checked first; without the
    // script's tables, Object() and Log() would have nothing to read.
    void SetUp() override {
        ScriptSystemStartup();
        ASSERT_NE(g_pScriptVM, nullptr);
        ASSERT_TRUE(Run(kScripts));
    }
    // The order matters: the paths go first while the VM still lives, since they were built from
    // script objects. Events still queued are then handed out, which can call HandleAnimationEvent
    // in script, so the event system and the script host are taken down after that.
    void TearDown() override {
        CAnimPathManager::Shutdown();
        CAnimEvents::Dispatch();
        CAnimEvents::Shutdown();
        DestroyScriptHost();
    }

    static ScriptObject Root() { return ScriptApiTestSupport::Root(); }
    static bool Run(const std::string& source) { return ScriptApiTestSupport::Run(source, "anim_path_test.nut"); }
    static ScriptObject Eval(const std::string& expression) {
        return ScriptApiTestSupport::Eval(expression, "anim_path_test.nut");
    }
    // Meant for ids that kScripts puts in the objects table. GetById answers null for an unknown
    // id, but this indexes the table directly.
    static ScriptObject Object(int32_t id) { return Eval("objects[" + std::to_string(id) + "]"); }
    // A path of object `objectId` from the template's body (the text between the braces).
    static int32_t Create(const std::string& templ, int32_t objectId = 1) {
        // Adding the braces here lets callers write only keys: "Duration = 1.0" becomes the table
        // { Duration = 1.0 }, and further keys can be joined on with commas.
        return CAnimPathManager::CreateFromTemplate(Object(objectId), Eval("{ " + templ + " }"));
    }
    // Copies the script's log array into strings. An entry is the object's id, a colon and the
    // event name, such as "1:OnPathCompleted", so comparing whole vectors checks the events, their
    // receivers and their order at once.
    static std::vector<std::string> Log() {
        std::vector<std::string> out;
        const ScriptObject list = Root().GetValueByName("log");
        for (int32_t i = 0; i < list.Len(); ++i) out.push_back(sc_objtostring(list.GetValueAt(i)));
        return out;
    }
    // Usually called right after Activate, so that a start event from the activation does not mix
    // with what the following frames log.
    static void ClearLog() { Run("log.clear()"); }
    // The expression is wrapped in a one-element array so that GetFloatAt can do the reading; the
    // caller gets a float whatever way the script wrote the number.
    static float Number(const std::string& expression) {
        const ScriptObject value = Eval("[" + expression + "]");
        return value.GetFloatAt(0);
    }
};

// Deleting path 1 does not free its number: the next path gets 3, which leaves ids 2 and 3 and a
// count of 2. The first id being 1 relies on the Shutdown in TearDown when other tests have made
// paths in the same process.
TEST_F(AnimPathTest, IdsStartAtOneAndAreNeverReused) {
    EXPECT_EQ(Create("Duration = 1.0"), 1);
    EXPECT_EQ(Create("Duration = 1.0"), 2);
    CAnimPathManager::Delete(1);
    EXPECT_EQ(CAnimPathManager::FindById(1), CAnimPathManager::End());
    ASSERT_NE(CAnimPathManager::FindById(2), CAnimPathManager::End());
    EXPECT_EQ(CAnimPathManager::FindById(2)->id, 2);
    EXPECT_EQ(Create("Duration = 1.0"), 3);
    EXPECT_EQ(CAnimPathManager::GetPathCount(), 2u);
}

// Scripts may keep an id after its path is gone, so setters on an unknown id must do nothing. The
// getters answer -1, which lies outside the 0 to 1 range of a path's time and so cannot be
// mistaken for a real one.
TEST_F(AnimPathTest, UnknownIdsAreIgnoredAndReadMinusOne) {
    CAnimPathManager::SetTime(42, 0.5f);
    CAnimPathManager::SetTarget(42, 0.5f);
    CAnimPathManager::SetDuration(42, 3.0f);
    CAnimPathManager::Activate(42);
    CAnimPathManager::SetProgress(42, 0.5f, true);
    CAnimPathManager::Delete(42);
    EXPECT_EQ(CAnimPathManager::GetTime(42), -1.0f);
    EXPECT_EQ(CAnimPathManager::GetTarget(42), -1.0f);
    EXPECT_EQ(CAnimPathManager::GetDuration(42), -1.0f);
    EXPECT_EQ(CAnimPathManager::GetActiveCount(), 0u);
}

TEST_F(AnimPathTest, TemplateKeysFillThePath) {
    // The two kinds of switch are mixed on purpose: UseAnimpathPosition = 1 counts as set and
    // UseWorldPosition = 0 as not set, while UseVelocity needs a real boolean. TimeProgress ends
    // up in time and TimeTarget in target.
    const int32_t id = Create(
        "Duration = 2.5, UseVelocity = true, UseAnimpathPosition = 1, UseWorldPosition = 0, EnablePathStartEvents = "
        "true,"
        "SetTangentOrientation = true, SetTangentOrientationUp = { X = 0.0, Y = 1.0, Z = 0.0 },"
        "UseSelectedMesh = \"door\", TimeTarget = 0.25, TimeProgress = 0.75, Loop = true");
    CAnimPath* path = CAnimPathManager::GetPath(id);
    ASSERT_NE(path, nullptr);
    EXPECT_FLOAT_EQ(path->duration, 2.5f);
    // The whole flag word is compared, so a bit set by mistake fails the test just as a missing
    // one does; FLAG_USE_WORLD_POSITION and FLAG_ACTIVE are absent here for that reason.
    EXPECT_EQ(path->flags, CAnimPath::FLAG_USE_VELOCITY | CAnimPath::FLAG_USE_ANIMPATH_POSITION |
                               CAnimPath::FLAG_ENABLE_PATH_START_EVENTS | CAnimPath::FLAG_SET_TANGENT_ORIENTATION |
                               CAnimPath::FLAG_USE_SELECTED_MESH | CAnimPath::FLAG_LOOP);
    EXPECT_EQ(path->tangentUp.y, 1.0f);
    EXPECT_STREQ(path->selectedMesh.c_str(), "door");
    EXPECT_FLOAT_EQ(path->target, 0.25f);
    EXPECT_FLOAT_EQ(path->time, 0.75f);
    EXPECT_FALSE(path->HasFlag(CAnimPath::FLAG_ACTIVE));

    // A non-boolean UseVelocity does not count; an empty or non-string mesh name sets no flag; defaults hold.
    CAnimPath* other = CAnimPathManager::GetPath(Create("UseVelocity = 1, UseSelectedMesh = \"\""));
    EXPECT_EQ(other->flags, 0u);
    EXPECT_EQ(other->duration, 0.0f);
    EXPECT_EQ(other->time, 0.0f);
    EXPECT_EQ(other->target, 1.0f);
    EXPECT_EQ(CAnimPathManager::GetPath(Create("UseSelectedMesh = 5"))->flags, 0u);
}

// The vertices form a 3-4-5 triangle. Rotation nodes are placed by distance travelled: 0, then 3,
// then 3 + 4 = 7, and a loop adds a closing node at 7 + 5 = 12. Position nodes carry -1 unless
// UseVertsT takes over a vertex's T, here 0.4 in the middle; in that mode the closing node gets 1.
TEST_F(AnimPathTest, CreatePathNodeTimes) {
    struct Case {
        const char* templ;
        std::vector<float> positionTimes;
        std::vector<float> rotationTimes;
    };
    const std::string v0 = "{ Position = { X = 0.0, Y = 0.0, Z = 0.0 } }";
    const std::string v1 = "{ Position = { X = 3.0, Y = 0.0, Z = 0.0 }, T = 0.4 }";
    const std::string v2 = "{ Position = { X = 3.0, Y = 4.0, Z = 0.0 } }";
    const std::string verts = "Verts = [" + v0 + "," + v1 + "," + v2 + "]";
    // RestartOnLoop leaves out the closing node: the path jumps back to its start instead of
    // travelling there, so the times equal those of the plain path.
    const std::vector<std::pair<std::string, Case>> cases = {
        {"plain", {"", {-1, -1, -1}, {0, 3, 7}}},
        {"vertsT", {"UseVertsT = true", {-1, 0.4f, -1}, {0, 0.4f, 7}}},
        {"loop", {"Loop = true", {-1, -1, -1, -1}, {0, 3, 7, 12}}},
        {"loopVertsT", {"Loop = true, UseVertsT = true", {-1, 0.4f, -1, 1}, {0, 0.4f, 7, 1}}},
        {"restartOnLoop", {"Loop = true, RestartOnLoop = true", {-1, -1, -1}, {0, 3, 7}}},
    };
    // The joining comma is added only when there are extra keys, so the plain case stays a
    // well-formed table.
    for (const auto& [name, c] : cases) {
        const std::string extra = std::string(c.templ).empty() ? "" : std::string(", ") + c.templ;
        CAnimPath* path = CAnimPathManager::GetPath(Create(verts + extra));
        ASSERT_NE(path, nullptr);
        // The counts are fatal checks because the loop below indexes both curves by the expected
        // size.
        ASSERT_EQ(path->pathCurve->nodes.Count(), c.positionTimes.size()) << name;
        ASSERT_EQ(path->rotationCurve->nodes.Count(), c.rotationTimes.size()) << name;
        for (uint32_t i = 0; i < c.positionTimes.size(); ++i) {
            EXPECT_FLOAT_EQ(path->pathCurve->nodes[i].positionTime, c.positionTimes[i]) << name << " node " << i;
            EXPECT_FLOAT_EQ(path->rotationCurve->nodes[i].positionTime, c.rotationTimes[i]) << name << " node " << i;
        }
        EXPECT_EQ(path->pathCurve->sampleCount, CAnimPath::kCurveSampleCount);
        EXPECT_EQ(path->rotationCurve->sampleCount, CAnimPath::kCurveSampleCount);
    }
    // Zero or one vertex: empty curves.
    for (const char* few :
         {"Verts = []", "Verts = [ { Position = { X = 1.0, Y = 0.0, Z = 0.0 } } ]", "Duration = 1.0"}) {
        CAnimPath* path = CAnimPathManager::GetPath(Create(few));
        // Both curve objects must exist even when they hold no nodes; that the pointers are set is
        // therefore checked before IsEmpty is called on them.
        ASSERT_TRUE(path->pathCurve && path->rotationCurve) << few;
        EXPECT_TRUE(path->pathCurve->IsEmpty()) << few;
        EXPECT_TRUE(path->rotationCurve->IsEmpty()) << few;
    }
}

TEST_F(AnimPathTest, SpeedCurveFromTextOrNone) {
    CAnimPath* path = CAnimPathManager::GetPath(
        Create(std::string(kStraight) +
               ", Speed = \"<curve><node position=\\\"(0,-1)\\\"/><node position=\\\"(1,2)\\\"/></curve>\""));
    ASSERT_TRUE(path->speedCurve);
    // The speed value is clamped to 0..1 before it picks the point of the path.
    Vec3 p;
    Vec4 q;
    // The speed curve runs from -1 at time 0 to 2 at time 1. Time 0 gives -1, clamped to 0, so y
    // is 0; time 1 gives 2, clamped to 1, so y is 2; time 0.5 gives 0.5, half of the 2-long path,
    // so y is 1.
    path->Evaluate(0.0f, p, q);
    EXPECT_NEAR(p.y, 0.0f, 1e-4f);
    path->Evaluate(1.0f, p, q);
    EXPECT_NEAR(p.y, 2.0f, 1e-4f);
    path->Evaluate(0.5f, p, q);
    EXPECT_NEAR(p.y, 1.0f, 1e-3f);

    // Text that does not parse, a value that is not a string and a missing key all end the same
    // way, with no speed curve.
    for (const char* bad : {"Speed = \"not a curve\"", "Speed = 3", "Duration = 1.0"}) {
        EXPECT_FALSE(CAnimPathManager::GetPath(Create(bad))->speedCurve) << bad;
    }
    // Calling CreateSpeed on a path that already has a curve replaces it: a text that fails to
    // parse leaves the path without one rather than with the old one.
    CAnimPathManager::CreateSpeed(path->id, Eval("{ Speed = \"<broken\" }"));
    EXPECT_FALSE(path->speedCurve);
}

// One path advanced frame by frame: its time and what its object heard.
struct AdvanceCase {
    const char* name;
    const char* templ;
    // Seconds passed to Update in one frame. The path's time moves by step / duration, so 0.25
    // with a duration of 0.5 is half the path.
    float step;
    int frames;
    // Path time from 0 to 1, not seconds.
    float expectedTime;
    // The exact events after the activation, in order; an empty list demands silence.
    std::vector<std::string> log;
};

// The two directions differ at the end. Going up, landing on 1 is not yet the end: "landOnOne"
// goes 0.5, 1 and stays quiet, and completion takes one more frame. Going down, reaching 0 ends
// the run in that same frame, so "backwards" goes 0.5, 0 and completes on its second frame.
TEST_F(AnimPathTest, AdvanceCases) {
    // A restart drops the overshoot. "loop" steps by 0.3 / 0.5 = 0.6: the first frame gives 0.6,
    // the second would give 1.2 and gives 0 instead, and a third, as in "loopQuiet", is at 0.6
    // again. "loopLandOnOne" runs 0.5, 1, 0, 0.5, and "loopZeroDuration" runs 1, 0, 1.
    const std::vector<AdvanceCase> cases = {
        // 2 s in 1/60 s frames: 1/120 a frame.
        {"rising", "Duration = 2.0", 1.0f / 60.0f, 60, 0.5f, {}},
        // A step landing exactly on 1 does not finish; the next one does.
        {"landOnOne", "Duration = 0.5", 0.25f, 2, 1.0f, {}},
        {"passOne", "Duration = 0.5", 0.25f, 3, 1.0f, {"1:OnPathCompleted", "1:Deactivate"}},
        // A finished path completes again every frame.
        {"again",
         "Duration = 0.5",
         0.25f,
         4,
         1.0f,
         {"1:OnPathCompleted", "1:Deactivate", "1:OnPathCompleted", "1:Deactivate"}},
        // Duration 0: time 1 in the first frame, completion in the second.
        {"zeroDurationFirst", "Duration = 0.0", 0.1f, 1, 1.0f, {}},
        {"zeroDurationSecond", "Duration = 0.0", 0.1f, 2, 1.0f, {"1:OnPathCompleted", "1:Deactivate"}},
        // A step of exactly 0 changes nothing.
        {"zeroStep", "Duration = 0.0", 0.0f, 5, 0.0f, {}},
        // Loops restart at 0 (firing the start event when enabled), or at 1 running backwards.
        {"loop", "Duration = 0.5, Loop = true, EnablePathStartEvents = true", 0.3f, 2, 0.0f, {"1:OnPathStarted"}},
        {"loopQuiet", "Duration = 0.5, Loop = true", 0.3f, 3, 0.6f, {}},
        // Landing exactly on the end, a forward loop still restarts at 0 the frame after (and does not stick).
        {"loopLandOnOne",
         "Duration = 0.5, Loop = true, EnablePathStartEvents = true",
         0.25f,
         4,
         0.5f,
         {"1:OnPathStarted"}},
        {"loopZeroDuration", "Duration = 0.0, Loop = true", 0.1f, 3, 1.0f, {}},
        {"loopBackwards", "Duration = 0.5, Loop = true, TimeProgress = 1.0, TimeTarget = 0.0", 0.25f, 2, 1.0f, {}},
        {"backwards",
         "Duration = 0.5, TimeProgress = 1.0, TimeTarget = 0.0",
         0.25f,
         2,
         0.0f,
         {"1:OnPathCompleted", "1:Deactivate"}},
        // A path already at its target finishes in its first frame.
        {"atTarget", "Duration = 1.0, TimeProgress = 1.0", 0.1f, 1, 1.0f, {"1:OnPathCompleted", "1:Deactivate"}},
    };
    for (const AdvanceCase& c : cases) {
        const int32_t id = Create(std::string(kStraight) + ", " + c.templ);
        CAnimPathManager::Activate(id);
        // Comes after Activate, which itself fires OnPathStarted for the cases with start events
        // enabled; what is left in the log then comes from a loop's restart.
        ClearLog();
        // The second argument is the physics delta used for driving bodies by velocity. These
        // paths control no objects, so 0 will do.
        for (int i = 0; i < c.frames; ++i) CAnimPathManager::Update(c.step, 0.0f);
        EXPECT_NEAR(CAnimPathManager::GetTime(id), c.expectedTime, 1e-5f) << c.name;
        EXPECT_EQ(Log(), c.log) << c.name;
        // Needed between cases: a finished path stays active and completes again on each Update,
        // so it would write its events into the log of the next case.
        CAnimPathManager::Delete(id);
    }
}

TEST_F(AnimPathTest, TwoSecondPathCompletesAfterOneHundredTwentyFrames) {
    const int32_t id = Create(std::string(kStraight) + ", Duration = 2.0");
    CAnimPathManager::Activate(id);
    int frames = 0;
    // The frame limit keeps a path that never completes from hanging the test run; the range check
    // after the loop then reports it.
    while (Log().empty() && frames < 1000) {
        const float before = CAnimPathManager::GetTime(id);
        CAnimPathManager::Update(1.0f / 60.0f, 0.0f);
        ++frames;
        // The step is checked only while nothing has been logged, because the completing frame is
        // cut off at 1 and moves by less than 1/120.
        if (Log().empty()) {
            EXPECT_NEAR(CAnimPathManager::GetTime(id) - before, 1.0f / 120.0f, 1e-5f);
        }
    }
    // Adding 1/120 up in floats may end a hair above or below 1 after 120 frames. Above, the path
    // completes in frame 120; otherwise it takes one frame more.
    EXPECT_GE(frames, 120);
    EXPECT_LE(frames, 121);
    EXPECT_EQ(CAnimPathManager::GetTime(id), 1.0f);
    EXPECT_EQ(Log(), (std::vector<std::string>{"1:OnPathCompleted", "1:Deactivate"}));
}

TEST_F(AnimPathTest, ActivateAndDeactivateMarkTheControlledObjects) {
    const int32_t id = Create(std::string(kStraight) + ", Duration = 1.0, EnablePathStartEvents = true", 1);
    // An entity id of 0 with no controller means that just the script object is registered, which
    // is enough for the private marker and the template writes.
    CAnimPathManager::AddControlledObject(id, 10, 0, nullptr);
    CAnimPathManager::AddControlledObject(id, 11, 0, nullptr);
    CAnimPathManager::AddControlledObject(id, 99, 0, nullptr);  // GetById knows no 99: skipped
    CAnimPathManager::Activate(id);
    CAnimPathManager::Activate(id);  // already active: nothing
    EXPECT_EQ(Log(), std::vector<std::string>{"1:OnPathStarted"});
    EXPECT_EQ(Number("objects[10].qm_Template.Private._animPathControlled"), 1.0f);
    EXPECT_EQ(Number("objects[11].qm_Template.Private._animPathControlled"), 1.0f);
    EXPECT_EQ(CAnimPathManager::GetActiveCount(), 1u);

    // Deactivating writes 0 into the marker instead of removing the key, and empties the list of
    // controlled objects. The objects have to be added again before the path can move them another
    // time.
    CAnimPathManager::Deactivate(id);
    EXPECT_EQ(Number("objects[10].qm_Template.Private._animPathControlled"), 0.0f);
    EXPECT_EQ(CAnimPathManager::GetPath(id)->controlledObjects.Count(), 0u);
    EXPECT_EQ(CAnimPathManager::GetActiveCount(), 0u);
    EXPECT_FALSE(CAnimPathManager::GetPath(id)->HasFlag(CAnimPath::FLAG_ACTIVE));
}

TEST_F(AnimPathTest, ControlledObjectsListAndVelocityFlag) {
    const int32_t id = Create(std::string(kStraight) + ", UseVelocity = true");
    CAnimPath* path = CAnimPathManager::GetPath(id);
    ASSERT_TRUE(path->HasFlag(CAnimPath::FLAG_USE_VELOCITY));
    // An object that comes without a physics controller offers no bodies to drive, so adding it
    // switches the path from velocity mode to direct placement.
    CAnimPathManager::AddControlledObject(id, 10, 5, nullptr);
    EXPECT_FALSE(path->HasFlag(CAnimPath::FLAG_USE_VELOCITY));
    CAnimPathManager::AddControlledObject(id, 11, 6, nullptr);
    CAnimPathManager::AddControlledObject(id, 10, 7, nullptr);
    // The list may hold the same object twice, and removal takes out just the first match. From
    // 10/5, 11/6, 10/7 the entry 10/5 goes, and the others keep their order.
    CAnimPathManager::RemoveControlledObject(id, 10);
    ASSERT_EQ(path->controlledObjects.Count(), 2u);
    EXPECT_EQ(path->controlledObjects[0].entityId, 6);
    EXPECT_EQ(path->controlledObjects[1].entityId, 7);
    CAnimPathManager::ClearControlledObjects(id);
    EXPECT_EQ(path->controlledObjects.Count(), 0u);
}

TEST_F(AnimPathTest, OriginalOrientationsFromPrivateValueOrTemplate) {
    Run("objects[10].qm_Template.Orientation = { W = 0.0, X = 0.0, Y = 0.0, Z = 1.0 }");
    Run("objects[11].qm_Template.Private._originalOrientation <- { W = 0.0, X = 1.0, Y = 0.0, Z = 0.0 }");
    const int32_t id = Create(std::string(kStraight) + ", SetTangentOrientation_UseObjOrient = true");
    CAnimPathManager::AddControlledObject(id, 10, 0, nullptr);
    CAnimPathManager::AddControlledObject(id, 11, 0, nullptr);
    CAnimPath* path = CAnimPathManager::GetPath(id);
    // One orientation is kept per controlled object, at the same index. The components are in W,
    // X, Y, Z order: object 10 gives its template's Z = 1 at index 3, while object 11's private
    // value, with X = 1 at index 1, wins over its template.
    ASSERT_EQ(path->originalOrientations.Count(), 2u);
    EXPECT_EQ(path->originalOrientations[0][3], 1.0f);
    EXPECT_EQ(path->originalOrientations[1][1], 1.0f);
    // The template's orientation was stored as a copy: changing the template leaves it.
    Run("objects[10].qm_Template.Orientation.Z = 0.5");
    EXPECT_EQ(Number("objects[10].qm_Template.Private._originalOrientation.Z"), 1.0f);
    CAnimPathManager::RemoveControlledObject(id, 10);
    // Removing object 10 must also remove its orientation, otherwise object 11 would move to index
    // 0 of one list while object 10's rotation stayed at index 0 of the other.
    ASSERT_EQ(path->originalOrientations.Count(), 1u);
    EXPECT_EQ(path->originalOrientations[0][1], 1.0f);
}

TEST_F(AnimPathTest, EvaluateTangentAndParentFrames) {
    // A straight path along +Y with up +Z keeps the identity.
    CAnimPath* tangent = CAnimPathManager::GetPath(
        Create(std::string(kStraight) +
               ", SetTangentOrientation = true, SetTangentOrientationUp = { X = 0.0, Y = 0.0, Z = 1.0 }"));
    Vec3 p;
    Vec4 q;
    // The identity result fixes the convention: a tangent along +Y with up along +Z is the
    // unturned frame, so +Y counts as forward.
    tangent->Evaluate(0.5f, p, q);
    EXPECT_NEAR(q[0], 1.0f, 1e-5f);
    EXPECT_NEAR(q[1], 0.0f, 1e-5f);
    EXPECT_NEAR(q[2], 0.0f, 1e-5f);
    EXPECT_NEAR(q[3], 0.0f, 1e-5f);

    // With the first object's original orientation in front: 180 degrees about Z, (0, 0, 0, 1).
    Run("objects[10].qm_Template.Orientation = { W = 0.0, X = 0.0, Y = 0.0, Z = 1.0 }");
    const int32_t withObject = Create(std::string(kStraight) +
                                      ", SetTangentOrientation = true, SetTangentOrientation_UseObjOrient = true,"
                                      "SetTangentOrientationUp = { X = 0.0, Y = 0.0, Z = 1.0 }");
    CAnimPathManager::AddControlledObject(withObject, 10, 0, nullptr);
    CAnimPathManager::GetPath(withObject)->Evaluate(0.5f, p, q);
    EXPECT_NEAR(q[0], 0.0f, 1e-5f);
    // The sign is dropped because a quaternion and its negative are the same rotation.
    EXPECT_NEAR(std::fabs(q[3]), 1.0f, 1e-5f);

    // Relative to the template of the path object: 90 degrees about Z, h = sqrt(1/2), at (10, 0, 0).
    // The engine rotation turns (0, 1, 0) into (h*h*2, ...) = (1, 0, 0); the orientation is q * Q.
    const float h = std::sqrt(0.5f);
    Run("objects[2].qm_Template.Position = { X = 10.0, Y = 0.0, Z = 0.0 }");
    Run("objects[2].qm_Template.Orientation = { W = " + std::to_string(h) +
        ", X = 0.0, Y = 0.0, Z = " + std::to_string(h) + " }");
    CAnimPath* relative = CAnimPathManager::GetPath(Create(std::string(kStraight) + ", UseAnimpathPosition = true", 2));
    // At time 1 the path's own point is (0, 2, 0). The template's rotation turns it to (2, 0, 0)
    // and its position adds 10, giving (12, 0, 0). The path's orientation is the identity, so the
    // result is the template's rotation itself.
    relative->Evaluate(1.0f, p, q);
    EXPECT_NEAR(p.x, 12.0f, 1e-4f);
    EXPECT_NEAR(p.y, 0.0f, 1e-4f);
    EXPECT_NEAR(q[0], h, 1e-5f);
    EXPECT_NEAR(q[3], h, 1e-5f);

    // World frame from the object's methods instead.
    Run("objects[2].worldPos = { X = 0.0, Y = 0.0, Z = 5.0 }");
    CAnimPath* world = CAnimPathManager::GetPath(
        Create(std::string(kStraight) + ", UseAnimpathPosition = true, UseWorldPosition = true", 2));
    // The template of object 2 still holds its offset and its quarter turn, but neither may show
    // here: worldPos (0, 0, 5) with an identity worldOri gives (0, 2, 5).
    world->Evaluate(1.0f, p, q);
    EXPECT_NEAR(p.x, 0.0f, 1e-4f);
    EXPECT_NEAR(p.y, 2.0f, 1e-4f);
    EXPECT_NEAR(p.z, 5.0f, 1e-4f);
}

TEST_F(AnimPathTest, RotationCurveGivesEngineQuaternions) {
    // 90 degrees about X at the end node: (w, x, y, z) = (h, h, 0, 0) in, the same out.
    const float h = std::sqrt(0.5f);
    const std::string hs = std::to_string(h);
    const int32_t id = Create(
        "Verts = [ { Position = { X = 0.0, Y = 0.0, Z = 0.0 }, Orientation = { W = 1.0, X = 0.0, Y = 0.0, Z = 0.0 } },"
        "          { Position = { X = 1.0, Y = 0.0, Z = 0.0 }, Orientation = { W = " +
        hs + ", X = " + hs + ", Y = 0.0, Z = 0.0 } } ]");
    // Both tables exist with all their keys before the call, which fills them in place instead of
    // returning new ones.
    const ScriptObject vector = Eval("{ X = 0.0, Y = 0.0, Z = 0.0 }");
    const ScriptObject quaternion = Eval("{ W = 0.0, X = 0.0, Y = 0.0, Z = 0.0 }");
    // The path is never activated; setting its time is enough for the query to give the end node's
    // pose.
    CAnimPathManager::SetTime(id, 1.0f);
    CAnimPathManager::GetCurrentPositionAndOrientation(id, vector, quaternion);
    EXPECT_NEAR(vector.GetVec3().x, 1.0f, 1e-4f);
    const Vec4 q = quaternion.GetQuat();
    EXPECT_NEAR(q[0], h, 1e-4f);
    EXPECT_NEAR(q[1], h, 1e-4f);
}

TEST_F(AnimPathTest, KinematicApplyMovesPiecesAndWritesTheTemplate) {
    CWorld world;
    // Declared after the world so that it is destroyed before it; AddToWorld is called without an
    // argument below, so the scope has to be in place by then.
    AnimWorldScope scope{world};
    CPhysicsSystemController controller(10);
    CEntityStaticMesh* mesh = new CEntityStaticMesh();
    mesh->AddToWorld();
    controller.entities.push_back(new CPhysicsSystemController::CEntityController(mesh));
    // UseVelocity is not set, so the pieces are placed straight on the path and no physics step is
    // needed.
    const int32_t id = Create(std::string(kStraight) + ", Duration = 1.0");
    CAnimPathManager::AddControlledObject(id, 10, mesh->GetId(), &controller);
    CAnimPathManager::AddControlledObject(id, 11, 0, nullptr);
    CAnimPathManager::AddControlledObject(id, 99, 0, nullptr);
    // Half of the 2-long path puts the piece and the templates at y = 1. Object 99 is unknown to
    // GetById and must not keep the others from being moved.
    CAnimPathManager::SetProgress(id, 0.5f, false);
    // The piece's own transform moves (what draws it and what queries read, after the frame's transform pass).
    world.m_hierarchy.UpdateAll();
    EXPECT_NEAR(mesh->GetWorldPosition().y, 1.0f, 1e-3f);
    // Both objects' templates follow, also the one that nothing moved.
    EXPECT_NEAR(Number("objects[10].qm_Template.Position.Y"), 1.0f, 1e-3f);
    EXPECT_NEAR(Number("objects[11].qm_Template.Position.Y"), 1.0f, 1e-3f);
    EXPECT_NEAR(Number("objects[11].qm_Template.Orientation.W"), 1.0f, 1e-5f);

    // With UseSelectedMesh only the part's entity would move, and the templates stay.
    CAnimPathManager::UseSelectedMesh(id, String("nothing"));
    // No part has the name "nothing", so the entity id falls back to 0, and the jump to the end
    // below leaves the template at the earlier y of 1 instead of 2.
    EXPECT_EQ(CAnimPathManager::GetPath(id)->controlledObjects[0].entityId, 0);
    CAnimPathManager::SetProgress(id, 1.0f, false);
    EXPECT_NEAR(Number("objects[11].qm_Template.Position.Y"), 1.0f, 1e-3f);
    // The path was given a pointer to the local controller, so it is deleted here, before the
    // controller goes out of scope; the Shutdown in TearDown would come too late.
    CAnimPathManager::Delete(id);
}

TEST_F(AnimPathTest, ActivePathsRunInIdOrderAndSurviveDeletionByCallbacks) {
    // A duration of 0 brings all three paths to 1 in the first update and to completion in the
    // second, so the handler runs while the manager is in the middle of going through its active
    // paths.
    const int32_t a = Create(std::string(kStraight) + ", Duration = 0.0", 1);
    const int32_t b = Create(std::string(kStraight) + ", Duration = 0.0", 2);
    const int32_t c = Create(std::string(kStraight) + ", Duration = 0.0", 10);
    // Activated in the order c, a, b so that the expected log can come only from running by id and
    // not by order of activation.
    CAnimPathManager::Activate(c);
    CAnimPathManager::Activate(a);
    CAnimPathManager::Activate(b);
    // When path a completes its handler deletes b and itself; c still runs.
    Run("handlers[\"1:OnPathCompleted\"] <- function() { ::deletePath(" + std::to_string(b) + "); ::deletePath(" +
        std::to_string(a) + ") }");
    sc_newclosure(
        g_pScriptVM,
        [](HSCRIPTVM vm) -> int32_t {
            int32_t id = 0;
            // Slot 1 of the stack holds the call's this object, so the id passed by the script is
            // in slot 2.
            sc_getinteger(vm, 2, &id);
            CAnimPathManager::Delete(id);
            // Zero tells the VM that the function gives nothing back.
            return 0;
        },
        0);
    // The new closure lies on top of the VM stack. It is captured in a script object first and
    // then popped, which keeps the stack balanced before the function is stored in the root table.
    ScriptObject native(g_pScriptVM->Top());
    g_pScriptVM->Pop();
    Root().SetObjectByName("deletePath", native);

    CAnimPathManager::Update(0.1f, 0.0f);  // all reach 1
    ClearLog();
    CAnimPathManager::Update(0.1f, 0.0f);
    // Path b is deleted before its turn, so object 2 logs nothing. Path a deletes itself inside
    // its own OnPathCompleted, and its object must still get Deactivate.
    EXPECT_EQ(Log(),
              (std::vector<std::string>{"1:OnPathCompleted", "1:Deactivate", "10:OnPathCompleted", "10:Deactivate"}));
    // Path c remains and still counts as active: completion calls Deactivate on the script object,
    // which here only logs and does not deactivate the path in the manager.
    EXPECT_EQ(CAnimPathManager::GetPathCount(), 1u);
    EXPECT_EQ(CAnimPathManager::GetActiveCount(), 1u);
}

TEST_F(AnimPathTest, EventsFollowThePathAndJumpsFireOnlyForcedOnes) {
    const int32_t id =
        Create(std::string(kStraight) +
               ", Duration = 1.0, AnimEvents = [ { type = \"a\", time = 0.25 },"
               "{ type = \"forced\", time = 0.5, ForceOnDeactivation = true }, { type = \"b\", time = 0.75 } ]");
    CAnimPath* path = CAnimPathManager::GetPath(id);
    // Tested fatally because the next lines read through the cursor. It starts out owned by the
    // path's object, id 1, and its event list belongs to this path alone, as it was built from the
    // template.
    ASSERT_NE(path->eventCursor, nullptr);
    EXPECT_EQ(path->eventCursor->ownerId, 1);
    EXPECT_EQ(path->eventCursor->list->events.Count(), 3u);
    EXPECT_FALSE(path->eventCursor->list->shared);

    // The first jump only positions; the next passes every event but fires only the forced one.
    CAnimPathManager::SetProgress(id, 0.0f, true);
    // The jump passes 0.25, 0.5 and 0.75; only the event at 0.5 carries ForceOnDeactivation, so it
    // alone is queued.
    CAnimPathManager::SetProgress(id, 1.0f, true);
    std::vector<int> kinds;
    std::vector<float> times;
    // The queue is read before Dispatch hands it out. An entry without an event shows up as -1, so
    // it fails the comparison instead of being read through a null pointer.
    for (const CAnimEvents::CQueuedEvent& e : CAnimEvents::GetQueue()) times.push_back(e.event ? e.event->time : -1.0f);
    EXPECT_EQ(times, std::vector<float>{0.5f});
    CAnimEvents::Dispatch();
    EXPECT_EQ(Log(), std::vector<std::string>{"1:event:forced"});

    CAnimPathManager::SetEventsReceiverId(id, 11);
    // Changing the receiver redirects the existing cursor; the events themselves are not built
    // again.
    EXPECT_EQ(path->eventCursor->ownerId, 11);
    EXPECT_EQ(CAnimPathManager::GetPath(Create("Duration = 1.0, AnimEvents = []"))->eventCursor, nullptr);
}

TEST_F(AnimPathTest, ScriptsDriveThePathsThroughTheManagerStatics) {
    // The script changes the duration and target after creation and jumps to 0.5, so v.Y should be
    // 1, half of the 2-long path. The last entry of the result asks for an id that does not exist
    // and should read -1. Results go into a root table slot because the script's locals end with
    // it.
    ASSERT_TRUE(Run(std::string(R"(
        local id = CAnimPathManager.CreateFromTemplate(objects[1], { Duration = 2.0, )") +
                    kStraight + R"( })
        CAnimPathManager.SetDuration(id, 4.0)
        CAnimPathManager.SetTarget(id, 0.5)
        CAnimPathManager.SetProgress(id, 0.5, true)
        local v = { X = 0.0, Y = 0.0, Z = 0.0 }
        local q = { W = 0.0, X = 0.0, Y = 0.0, Z = 0.0 }
        CAnimPathManager.GetCurrentPositionAndOrientation(id, v, q)
        CAnimPathManager.UseSelectedMesh(id, "lid")
        CAnimPathManager.SetEventsReceiverId(id, 3)
        CAnimPathManager.Activate(id)
        scriptResult <- [id, CAnimPathManager.GetDuration(id), CAnimPathManager.GetTarget(id),
                         CAnimPathManager.GetTime(id), v.Y, q.W, CAnimPathManager.GetTime(id + 1)]
        CAnimPathManager.Deactivate(id)
        CAnimPathManager.Delete(id)
    )"));
    const ScriptObject result = Root().GetValueByName("scriptResult");
    ASSERT_EQ(result.Len(), 7);
    EXPECT_EQ(result.GetFloatAt(0), 1.0f);
    EXPECT_EQ(result.GetFloatAt(1), 4.0f);
    EXPECT_EQ(result.GetFloatAt(2), 0.5f);
    EXPECT_EQ(result.GetFloatAt(3), 0.5f);
    EXPECT_NEAR(result.GetFloatAt(4), 1.0f, 1e-3f);
    EXPECT_NEAR(result.GetFloatAt(5), 1.0f, 1e-5f);
    EXPECT_EQ(result.GetFloatAt(6), -1.0f);
    // The script's own Delete has emptied the table, before the fixture's Shutdown could do it.
    EXPECT_EQ(CAnimPathManager::GetPathCount(), 0u);
}

// The manager's rows as the binding registers them: "static Name (arguments) -> result", in order.
class AnimPathRowSink : public ScriptBind::IScriptApiSink {
public:
    // Rows of other classes are passed over, since the families below register them all into the
    // same sink. A line is built to match the data file: kind, name, signature text and, where the
    // row has flags, the word "flagged". A row without a describe function gets an empty
    // signature.
    void AddRow(uintptr_t, const char* className, const ScriptBind::ScriptApiRow& row) override {
        if (std::string(className) != "CAnimPathManager") return;
        ScriptBind::CSignatureText text;
        if (row.describe) row.describe(text);
        lines.push_back(std::string(row.kind == ScriptBind::EScriptMemberKind::Static ? "static " : "other ") +
                        row.name + " " + text.text + (row.flags ? " flagged" : ""));
    }
    std::vector<std::string> lines;
};

TEST(AnimPathApiTest, RowsMatchTheBindingCheckData) {
    std::vector<std::string> expected;
    std::ifstream in(std::string(IQ_TEST_DATA_DIR) + "/../script_bind/data/api-members.tsv");
    ASSERT_TRUE(in.is_open());
    std::string line;
    // Columns are separated by tabs: class, kind, name, signature and an optional flag field.
    // Lines with fewer than four columns are skipped, so blank lines do no harm.
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream stream(line);
        std::string field;
        while (std::getline(stream, field, '\t')) f.push_back(field);
        if (f.size() >= 4 && f[0] == "CAnimPathManager")
            expected.push_back(f[1] + " " + f[2] + " " + f[3] + (f.size() > 4 && !f[4].empty() ? " flagged" : ""));
    }
    AnimPathRowSink sink;
    uint32_t count = 0;
    const ScriptBind::ScriptApiVisitor* families = ScriptBind::GetScriptApiFamilies(count);
    for (uint32_t i = 0; i < count; ++i) families[i](sink);
    // The vectors are compared as they are, unsorted, so the order of registration must match the
    // order in the file as well.
    EXPECT_EQ(sink.lines, expected);
    // A fixed count catches the case in which both sides come out empty or equally short and would
    // still compare equal.
    EXPECT_EQ(expected.size(), 19u);
}

}  // namespace AnimPathTestLocal

namespace AnimPathTestLocal {

// A breakable object's piece as the velocity drive sees it: a kit body behind the physics object interface.
class VelocityTestPiece : public CPhysicsObject {
public:
    // Does not take ownership of the body: the fixture's list holds the reference, and
    // TearDownPieces deletes this object before it releases the body.
    explicit VelocityTestPiece(physkit::Body* b) : body(b) {}
    // Read from the body at each call, with nothing cached, so a test sees the pose right after
    // the physics step. Position and rotation queries go through here too and drop the half they
    // do not need.
    void GetTransform(Vec3& position, SPhysicsRotation& rotation) const override {
        const physkit::Transform t = body->GetTransform();
        position = Vec3{t.position.x, t.position.y, t.position.z};
        rotation = PhysicsRotationFromKit(t.rotation);
    }
    void GetPosition(Vec3& position) const override {
        SPhysicsRotation r;
        GetTransform(position, r);
    }
    void GetRotation(SPhysicsRotation& rotation) const override {
        Vec3 p;
        GetTransform(p, rotation);
    }
    // Differs from GetPosition as soon as the body is made with an off-centre mass, which the
    // path's velocity drive has to allow for.
    void GetCenterOfMass(Vec3& point) const override {
        const physkit::Vector4 c = body->GetCenterOfMassInWorld();
        point = Vec3{c.x, c.y, c.z};
    }
    physkit::Body* GetRigidBody() override { return body; }
    const physkit::Body* GetRigidBodyConst() const override { return body; }

    physkit::Body* body;
};

// Adds a real physics world to the script fixture, so that paths can drive bodies by velocity.
// AddPiece puts bodies behind entities of one controller, Frame runs path and physics together,
// and TearDownPieces undoes the pieces and may be called early by a test.
class AnimPathVelocityTest : public AnimPathTest {
protected:
    void SetUp() override {
        AnimPathTest::SetUp();
        ASSERT_TRUE(PhysicsStartup(0));
        physics.Create();
        // The paths reach the physics world through this global, so it must be the fixture's own
        // for Frame to move the bodies.
        ASSERT_EQ(g_pPhysicsWorld, &physics);
    }
    void TearDown() override {
        // Paths hold pointers to the controller and drive its pieces, so they go before the
        // pieces; the bodies then leave the world before it is destroyed, and the scripts go last.
        CAnimPathManager::DeleteAll();
        TearDownPieces();
        physics.Destroy();
        PhysicsShutdown();
        AnimPathTest::TearDown();
    }
    void TearDownPieces() {
        for (CPhysicsSystemController::CEntityController* piece : controller.entities) {
            // The pointer is cleared after the delete so that destroying the entity cannot meet a
            // dead physics object; the controller entry's pointer to the entity is treated the
            // same way. A piece without a body has none, and deleting null does nothing.
            delete piece->entity->physicsObject;
            piece->entity->physicsObject = nullptr;
            delete piece->entity;
            piece->entity = nullptr;
            delete piece;
        }
        controller.entities.clear();
        for (physkit::Body* body : bodies) {
            // Out of the world first, then the reference from Body::Create is given up; the other
            // order could leave the world holding a dead body.
            physics.world->RemoveBody(body);
            body->RemoveReference();
        }
        // Both lists end up empty, so the second call from TearDown finds nothing left to free.
        bodies.clear();
    }
    // A weightless dynamic piece of object 10 at the origin; its centre of mass may sit off the origin.
    VelocityTestPiece* AddPiece(const physkit::Vector4& centerOfMass, bool withBody = true,
                                const char* name = nullptr) {
        CEntityStaticMesh* mesh = new CEntityStaticMesh();
        mesh->AddToWorld();
        controller.entities.push_back(new CPhysicsSystemController::CEntityController(mesh));
        // Leaves an entity without a physics object in the controller, for the case in which there
        // is nothing to drive.
        if (!withBody) return nullptr;
        physkit::BodyCinfo info;
        info.shape = physkit::CreateBoxShape(physkit::Vector4{0.5f, 0.5f, 0.5f, 0.0f});
        info.centerOfMass = centerOfMass;
        info.gravityFactor = 0.0f;
        // The part name that UseSelectedMesh is matched against is the body's name, not the
        // entity's.
        info.name = name;
        info.linearDamping = 0.3f;
        // Too low on purpose. The turning path needs about 2 m/s and 90 degrees, or 1.57 radians,
        // a second, against limits of 0.5 and 0.1, and the damping would slow the body further; it
        // can keep up only if the drive raises the limits and removes the damping.
        info.maxLinearVelocity = 0.5f;
        info.maxAngularVelocity = 0.1f;
        physkit::Body* body = physkit::Body::Create(info);
        info.shape->RemoveReference();
        physics.world->AddBody(body);
        bodies.push_back(body);
        VelocityTestPiece* piece = new VelocityTestPiece(body);
        mesh->physicsObject = piece;
        return piece;
    }
    // One frame of the world tick at 60 Hz.
    void Frame() {
        // The order carries the test: BeginStep comes before the corrected delta is read, the path
        // sets the velocities from that delta, and Step then carries the bodies to the path's new
        // pose. Updating the path after Step would leave them a frame behind.
        physics.BeginStep(1.0f / 60.0f);
        CAnimPathManager::Update(1.0f / 60.0f, physics.GetCorrectedPhysicsDelta());
        physics.Step();
    }
    // The angle in degrees between two engine rotations.
    static float AngleBetween(const Vec4& a, const SPhysicsRotation& b) {
        // The rotation a * conj(b), its angle from the vector part's length (steady where acos is not).
        const double aw = a[0], ax = a[1], ay = a[2], az = a[3];
        // Negating the vector part gives the conjugate. For a quarter turn about Z against the
        // identity, w and z are both 0.7071, and 2 * atan2(0.7071, 0.7071) is 90 degrees. The
        // absolute value of w makes opposite signs of the same rotation give 0 and keeps the
        // result within 0 to 180.
        const double bw = b.w, bx = -b.x, by = -b.y, bz = -b.z;
        const double w = aw * bw - ax * bx - ay * by - az * bz;
        const double x = aw * bx + ax * bw + ay * bz - az * by;
        const double y = aw * by + ay * bw + az * bx - ax * bz;
        const double z = aw * bz + az * bw + ax * by - ay * bx;
        return float(2.0 * std::atan2(std::sqrt(x * x + y * y + z * z), std::fabs(w)) * 180.0 / 3.14159265358979);
    }

    CPhysicsWorld physics;
    CPhysicsSystemController controller{10};
    std::vector<physkit::Body*> bodies;
};

// 2 m along +X in 1 s while turning 90 degrees about Z.
std::string TurningPath() {
    const std::string h = std::to_string(std::sqrt(0.5f));
    return "Duration = 1.0, UseVelocity = true,"
           "Verts = [ { Position = { X = 0.0, Y = 0.0, Z = 0.0 }, Orientation = { W = 1.0, X = 0.0, Y = 0.0, Z = 0.0 } "
           "},"
           "          { Position = { X = 2.0, Y = 0.0, Z = 0.0 }, Orientation = { W = " +
           h + ", X = 0.0, Y = 0.0, Z = " + h + " } } ]";
}

TEST_F(AnimPathVelocityTest, BodiesFollowThePathAndStopAtTheEnd) {
    // The second centre of mass lies off the origin. While the body turns, that point travels on
    // an arc around the origin, so the linear velocity must include this part for the origin to
    // stay on the path.
    for (const physkit::Vector4 centre : {physkit::Vector4{}, physkit::Vector4{0.3f, 0.2f, 0.0f, 0.0f}}) {
        VelocityTestPiece* piece = AddPiece(centre);
        const int32_t id = Create(TurningPath(), 1);
        CAnimPathManager::AddControlledObject(id, 10, controller.entities.back()->entity->GetId(), &controller);
        CAnimPath* path = CAnimPathManager::GetPath(id);
        ASSERT_TRUE(path->HasFlag(CAnimPath::FLAG_USE_VELOCITY));
        CAnimPathManager::Activate(id);
        ClearLog();
        int frames = 0;
        // Stops at the frame that reaches 1, so the pose is compared while the body is driven; the
        // limit of 100 ends the loop if the time stops advancing.
        while (path->time < 1.0f && frames < 100) {
            Frame();
            ++frames;
            Vec3 p;
            SPhysicsRotation r;
            piece->GetTransform(p, r);
            EXPECT_NEAR(p.x, path->position.x, 1e-3f) << "frame " << frames;
            EXPECT_NEAR(p.y, path->position.y, 1e-3f) << "frame " << frames;
            EXPECT_NEAR(p.z, path->position.z, 1e-3f) << "frame " << frames;
            EXPECT_LT(AngleBetween(path->orientation, r), 0.1f) << "frame " << frames;
            // Driven: the limits were raised and the damping taken off.
            EXPECT_GT(piece->GetMaxLinearVelocity(), 1.0f);
            EXPECT_EQ(piece->body->GetLinearDamping(), 0.0f);
            EXPECT_EQ(piece->body->GetAngularDamping(), 0.0f);
        }
        // One second at 60 Hz is 60 frames; 59 leaves room for rounding.
        EXPECT_GE(frames, 59);
        EXPECT_TRUE(Log().empty());
        // The frame after reaching the end stops the body and completes the path.
        Frame();
        EXPECT_EQ(Log(), (std::vector<std::string>{"1:OnPathCompleted", "1:Deactivate"}));
        const Vec3 v = piece->GetLinearVelocity();
        // Compared exactly with 0: the body must be stopped outright, not left to slow down
        // through damping.
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(piece->GetAngularVelocity().z, 0.0f);
        EXPECT_FLOAT_EQ(piece->body->GetAngularDamping(), CAnimPath::kRestAngularDamping);

        // Deactivation stops the pieces again and lets go of them.
        piece->SetLinearVelocity(1.0f, 0.0f, 0.0f);
        // The velocity was set by hand after the path had stopped the body, so reading 0 here
        // shows that Deactivate stops the pieces itself.
        CAnimPathManager::Deactivate(id);
        EXPECT_EQ(piece->GetLinearVelocity().x, 0.0f);
        EXPECT_EQ(path->controlledObjects.Count(), 0u);
        CAnimPathManager::Delete(id);
        // Empties the controller for the second centre of mass, so that the next path drives one
        // piece and not also the old one. The path has to be deleted first because it refers to
        // this controller.
        TearDownPieces();
    }
}

TEST_F(AnimPathVelocityTest, NoDrivableBodiesCompletesInTheFirstFrame) {
    CWorld world;
    AnimWorldScope scope{world};
    g_pPhysicsWorld = &physics;  // the paths' physics world stays the fixture's
    AddPiece(physkit::Vector4{}, false);
    const int32_t id = Create(TurningPath(), 1);
    // A controller is given, so velocity mode stays on, yet its single piece has no body. That is
    // a different case from the null controller, which clears the flag when the object is added.
    CAnimPathManager::AddControlledObject(id, 10, 0, &controller);
    CAnimPathManager::Activate(id);
    ClearLog();
    Frame();
    // The time is still far from 1; completion comes from finding no body to drive, so the path
    // does not keep running for nothing.
    EXPECT_EQ(Log(), (std::vector<std::string>{"1:OnPathCompleted", "1:Deactivate"}));
    // The piece without a body was placed on the path instead.
    world.m_hierarchy.UpdateAll();
    EXPECT_GT(controller.entities[0]->entity->GetWorldPosition().x, 0.0f);
    // The path and the piece are removed by hand because the entity belongs to the local world,
    // which is gone by the time TearDown runs.
    CAnimPathManager::Delete(id);
    TearDownPieces();
}

TEST_F(AnimPathVelocityTest, DeactivateReachesControllersOnlyThroughLiveObjects) {
    VelocityTestPiece* piece = AddPiece(physkit::Vector4{});
    const int32_t id = Create(TurningPath(), 1);
    CAnimPathManager::AddControlledObject(id, 10, 0, &controller);
    CAnimPathManager::Activate(id);
    Frame();
    piece->SetLinearVelocity(1.0f, 0.0f, 0.0f);
    // GetById now answers null for 10, so the path cannot confirm that the object still exists and
    // must leave its controller pointer alone. The velocity set above therefore stays at 1, where
    // the earlier test saw it go to 0.
    Run("delete objects[10]");
    CAnimPathManager::Deactivate(id);
    EXPECT_EQ(piece->GetLinearVelocity().x, 1.0f);
}

TEST_F(AnimPathVelocityTest, SelectedMeshNamesThePartEntity) {
    AddPiece(physkit::Vector4{}, true, "base");
    AddPiece(physkit::Vector4{}, true, "lid");
    const int32_t lid = controller.entities[1]->entity->GetId();
    const int32_t id = Create(std::string(kStraight) + ", UseSelectedMesh = \"lid\"");
    CAnimPathManager::AddControlledObject(id, 10, 77, &controller);
    CAnimPathManager::AddControlledObject(id, 11, 78, nullptr);
    CAnimPath* path = CAnimPathManager::GetPath(id);
    // The name decides over the id passed in: 77 is replaced by the entity whose body is called
    // "lid". Object 11 has no controller to search, so its 78 becomes 0.
    EXPECT_EQ(path->controlledObjects[0].entityId, lid);
    EXPECT_EQ(path->controlledObjects[1].entityId, 0);
    // Choosing another part looks up the objects already in the list again, and a name that no
    // body has gives 0 instead of keeping the earlier entity.
    CAnimPathManager::UseSelectedMesh(id, String("base"));
    EXPECT_EQ(path->controlledObjects[0].entityId, controller.entities[0]->entity->GetId());
    CAnimPathManager::UseSelectedMesh(id, String("hinge"));
    EXPECT_EQ(path->controlledObjects[0].entityId, 0);
}

// What flyers following a path ask of it (world/FlyerWorldLink.cpp).
TEST_F(AnimPathTest, FlyerHooksReadThePath) {
    const SFlyerWorldHooks& hooks = g_flyerWorldHooks;
    ASSERT_NE(hooks.animPathAdvance, nullptr);
    const int32_t id = Create(std::string(kStraight) + ", Duration = 1.0");
    EXPECT_TRUE(hooks.animPathExists(id));
    EXPECT_FALSE(hooks.animPathExists(id + 1));
    float speed = 0.0f;
    EXPECT_FALSE(hooks.animPathSpeed(id, 0.5f, speed)) << "no speed object";

    // A unit along the 2-long path: half way.
    float next = 0.0f;
    Vec3 point{9, 9, 9};
    // Starting at 0 and moving 1 along a length of 2 should give time 0.5 and y = 1. The point
    // starts at 9, 9, 9 so that a call that wrote nothing would fail, and the wide tolerance
    // allows for stepping along a sampled curve.
    hooks.animPathAdvance(id, 0.0f, 1.0f, next, point);
    EXPECT_NEAR(point.y, 1.0f, 0.02f);
    EXPECT_NEAR(next, 0.5f, 0.02f);
    const Vec4 rotation = hooks.animPathRotation(id, 0.5f);
    EXPECT_NEAR(rotation[0], 1.0f, 1e-5f);
    hooks.animPathApplyTime(id, 0.25f, true);
    EXPECT_FLOAT_EQ(CAnimPathManager::GetPath(id)->time, 0.25f);
    // An unknown path stays put.
    hooks.animPathAdvance(id + 1, 0.3f, 1.0f, next, point);
    EXPECT_EQ(next, 0.3f);
    Vec3 motion;
    EXPECT_FALSE(hooks.rootMotion(nullptr, 0.1f, motion));
}

}  // namespace AnimPathTestLocal
