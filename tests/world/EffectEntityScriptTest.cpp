// The effect entities' script classes: particle emitters, lightning, Animatix surfaces and flares created, set
// and looked up from scripts.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../script_bind/ScriptApiTestSupport.h"
#include "animatix/AnimatixManager.h"
#include "core/FileSystem.h"
#include "physics/PhysicsStartup.h"
#include "world/World.h"
#include "world/effects/ParticleRecord.h"
#include "world/entities/EntityCamera.h"
#include "world/entities/EntityLight.h"
#include "world/script/ScriptEffectEntities.h"

namespace EffectEntityScriptTestLocal {

using ScriptApiTestSupport::Eval;
using ScriptApiTestSupport::LastError;

// Each test drives the effect entities from script text and then reads the engine object's own
// fields. A script stores an entity's id in a global, the test fetches that id and looks the
// object up through EffectEntityScript, so a setter is checked by what it stored and not by a
// script getter. The fixture gives every test its own file system, world and script host, reached
// by the engine through globals. Exec and Fails share the VM's last error: one demands that it
// stays clear, the other returns it.
class EffectEntityScriptTest : public ::testing::Test {
protected:
    // A fatal assertion here skips the test body, but TearDown still runs.
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/iq_effectscript_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        // The global file system is kept before it is replaced, so that TearDown can put it back.
        m_savedFileSystem = g_fileSystem;
        m_fileSystem = std::make_unique<CFileSystem>(String(m_folder.c_str()), String(""));
        g_fileSystem = m_fileSystem.get();
        // The smallest scene the tests need: one object on a timeline of length 10. It is
        // registered in memory under the path the Animatix code builds for "screen.aix", which
        // lets surfaces named "screen" play without a file on disk.
        const std::string scene = "<animatix id=\"s\" timeline_length=\"10\"><object id=\"dot\" /></animatix>";
        ASSERT_TRUE(g_fileSystem->RegisterMemoryFile(CAnimatixObject::GetScenePath(String("screen.aix")), scene.data(),
                                                     int(scene.size())));
        // The manager is a process-wide object, so playing scenes and handles left by an earlier
        // test are dropped by assigning a fresh one.
        GetAnimatixManager() = CAnimatixManager{};
        ASSERT_TRUE(PhysicsStartup(0));
        // The world and its two globals are in place before the script system starts, because
        // script calls such as CreateFlare put entities into the current world.
        m_world = new CWorld();
        g_world = m_world;
        g_worldHierarchy = &m_world->m_hierarchy;
        ScriptSystemStartup();
        ASSERT_NE(g_pScriptVM, nullptr);
    }
    void TearDown() override {
        // The script host goes first, while the entities its instances refer to still exist; the
        // world that holds them is deleted after it, and physics is shut down only once the world
        // is gone.
        DestroyScriptHost();
        delete m_world;
        g_world = nullptr;
        g_worldHierarchy = nullptr;
        PhysicsShutdown();
        GetAnimatixManager().Clear();
        GetAnimatixManager() = CAnimatixManager{};
        // The global is pointed back before the test's file system is destroyed, so it never
        // refers to a freed object.
        g_fileSystem = m_savedFileSystem;
        m_fileSystem.reset();
        // rmdir removes only an empty directory. That is enough here because the scene lives in
        // memory; a test that writes files into the folder must delete them itself.
        rmdir(m_folder.c_str());
    }
    // The tofloat() call lets integer and float results take one path. A result that is not
    // numeric becomes -999, a value no test expects, so a failed expression shows up as a failed
    // comparison.
    static float Number(const std::string& expression) {
        const ScriptObject value = Eval("(" + expression + ").tofloat()");
        return value.IsNumeric() ? SCToFloat(value) : -999.0f;
    }
    // Goes through a float, so integers are exact up to 2^24 and fractions are cut towards zero. A
    // failed expression gives -999, which stays distinct from the -1 that some calls return on
    // purpose.
    static int Int(const std::string& expression) { return int(Number(expression)); }
    static bool Bool(const std::string& expression) { return Eval(expression).Bool(); }
    // Run reports success even when a bound function rejects its arguments, so the last error is
    // cleared first and checked afterwards. The ASSERT macros return from Exec alone: the calling
    // test goes on after a failure.
    static void Exec(const std::string& statements) {
        g_pScriptVM->m_LastError = SCObject();
        ASSERT_TRUE(ScriptApiTestSupport::Run(statements)) << statements;
        ASSERT_EQ(LastError(), "<none>") << statements;
    }
    // Runs statements that must fail in the binder; the error text.
    static std::string Fails(const std::string& statements) {
        // Without this reset an error left by an earlier call could be returned as if these
        // statements had raised it.
        g_pScriptVM->m_LastError = SCObject();
        // Run is still expected to succeed, since the rejection is recorded in the VM's last error
        // and does not make the run fail. EXPECT is used because the ASSERT macros need a function
        // that returns void.
        EXPECT_TRUE(ScriptApiTestSupport::Run(statements)) << statements;
        return LastError();
    }

    std::string m_folder;
    std::unique_ptr<CFileSystem> m_fileSystem;
    // Borrowed, not owned: the file system that was global before the test.
    CFileSystem* m_savedFileSystem = nullptr;
    // Owned through a raw pointer and deleted by TearDown, which has to do it between the script
    // host's end and the physics shutdown.
    CWorld* m_world = nullptr;
};

}  // namespace EffectEntityScriptTestLocal

using EffectEntityScriptTestLocal::EffectEntityScriptTest;

TEST_F(EffectEntityScriptTest, RowsFollowTheCheckData) {
    const ScriptApiTestSupport::CRowSink sink = ScriptApiTestSupport::TableRows();
    // Each class is checked by its script name against the table rows, so a class added to the
    // effect entities needs its name added here to be covered.
    for (const char* name : {"CEntityParticleEmitter", "CEntityLightning", "CEntityAnimatix", "CEntityFlare"}) {
        ScriptApiTestSupport::ExpectClassComplete(sink, name);
    }
}

// One script sets everything, then the fields are read back. Several values are converted on the
// way in, so the expected numbers differ from the arguments.
TEST_F(EffectEntityScriptTest, FlareSettersReachTheFlareAndItsShaft) {
    Exec(
        "flare <- CEntityFlare.CreateFlare();"
        "flare.SetParams(2, 3, 90, 0.5, false, 2, 16);"
        "flare.SetVolumetricNoiseParams(1, 2, 4, 3, 0, 90, false, false);"
        "flare.SetVolumetricSize(1.5, 2.5); flare.SetVolumetricBlendMode(2); flare.SetOcclusionFadeSpeed(1.0);"
        "flare.SetColor(0.5, 0.25, 1, 3); flare.SetTexture(\"\"); flare.SetAgent(7); flare.SetPosition(1, 2, 3);"
        "flareId <- flare.GetId()");
    CEntityFlare* flare = EffectEntityScript::GetFlareById(Int("flareId"));
    ASSERT_NE(flare, nullptr);
    EXPECT_TRUE(flare->IsInWorld());
    EXPECT_EQ(flare->m_sizeY, 3.0f);
    // The script passes degrees and the flare keeps radians: 90 becomes 1.5707964.
    EXPECT_NEAR(flare->m_rotation, 1.5707964f, 1e-6f);
    EXPECT_EQ(flare->m_cameraOffset, 0.5f);
    EXPECT_FALSE(flare->m_fadeColour);
    // The softness distance is stored as its inverse square: 2 gives 1 / (2 * 2) = 0.25.
    EXPECT_EQ(flare->m_softnessInvSq, 0.25f);
    EXPECT_EQ(flare->m_screenSpace, 16);
    // The first argument of SetVolumetricNoiseParams picks the layer, here 1. The following 2, 4
    // and 3 are its two scales and its speed, and the layer keeps its direction as a vector, not
    // as an angle.
    const CEntityFlare::CNoiseLayer& noise = flare->m_noise[1];
    EXPECT_EQ(noise.scaleV, 4.0f);
    EXPECT_EQ(noise.speed, 3.0f);
    EXPECT_NEAR(noise.direction.x, -1.0f, 1e-6f);
    EXPECT_FALSE(noise.add);
    EXPECT_FALSE(noise.randomise);
    EXPECT_EQ(flare->m_volSizeY, 2.5f);
    EXPECT_EQ(flare->m_volBlendMode, 2);
    // Another converted value: the script's 1.0 is held as 100.
    EXPECT_EQ(flare->m_occlusionFadeSpeed, 100.0f);
    // The fourth argument of SetColor is a scale kept apart from the colour, so it may exceed 1.
    EXPECT_EQ(flare->m_colourScale, 3.0f);
    EXPECT_EQ(flare->m_texture, nullptr);
    EXPECT_EQ(flare->GetAgent(), 7);
    EXPECT_FLOAT_EQ(flare->GetPosition().z, 3.0f);
    Exec("flare.SetVisible(false)");
    EXPECT_FALSE(flare->IsVisible());
}

// The noise layer's add and randomise may be left out: each is on unless a boolean false is passed.
TEST_F(EffectEntityScriptTest, FlareNoiseParamsTakeSixToEightArguments) {
    // Layer 0 gets six arguments and layer 1 gets seven, so the two layers show the defaults side
    // by side: in layer 1 the seventh argument turns add off while the omitted eighth leaves
    // randomise on.
    Exec(
        "flare <- CEntityFlare.CreateFlare(); flareId <- flare.GetId();"
        "flare.SetVolumetricNoiseParams(0, 2, 4, 3, 0, 0);"
        "flare.SetVolumetricNoiseParams(1, 2, 4, 3, 0, 0, false)");
    CEntityFlare* flare = EffectEntityScript::GetFlareById(Int("flareId"));
    ASSERT_NE(flare, nullptr);
    EXPECT_TRUE(flare->m_noise[0].add);
    EXPECT_TRUE(flare->m_noise[0].randomise);
    EXPECT_EQ(flare->m_noise[0].scaleV, 4.0f);
    EXPECT_FALSE(flare->m_noise[1].add);
    EXPECT_TRUE(flare->m_noise[1].randomise);
    // The integer 0 is passed for add. It is not a boolean false, so it turns the layer's add back
    // on after the call above had turned it off.
    Exec("flare.SetVolumetricNoiseParams(1, 2, 4, 3, 0, 0, 0, true)");
    EXPECT_TRUE(flare->m_noise[1].add) << "only a boolean false turns it off";
    // Five arguments are one short of the minimum, and the binder refuses the call.
    EXPECT_EQ(Fails("flare.SetVolumetricNoiseParams(1, 2, 4, 3, 0)"), "wrong number of parameters");
}

TEST_F(EffectEntityScriptTest, GetByIdAnswersOnlyItsKind) {
    // Created from C++, the light supplies an id that is in use but belongs to neither script
    // class under test.
    CEntityLight* light = CEntityLight::Create();
    Exec("flare <- CEntityFlare.CreateFlare(); surface <- CEntityAnimatix.Create(\"screen\", \"\", \"x\")");
    const std::string f = std::to_string(Int("flare.GetId()")), a = std::to_string(Int("surface.GetId()")),
                      l = std::to_string(light->GetId());
    EXPECT_EQ(Int("CEntityFlare.GetById(" + f + ").GetId()"), std::stoi(f));
    EXPECT_EQ(Int("CEntityAnimatix.GetById(" + a + ").GetId()"), std::stoi(a));
    // The light and the surface are live entities of the wrong kind; 0, -1 and 100000 name no
    // entity. In both cases the lookup hands back a null instance and raises no error, so scripts
    // have to test the result with IsNull.
    for (const std::string& id : {l, a, std::string("0"), std::string("-1"), std::string("100000")}) {
        EXPECT_TRUE(Bool("CEntityFlare.IsNull(CEntityFlare.GetById(" + id + "))")) << id;
    }
    for (const std::string& id : {l, f, std::string("-5"), std::string("100000")}) {
        EXPECT_TRUE(Bool("CEntityAnimatix.IsNull(CEntityAnimatix.GetById(" + id + "))")) << id;
    }
    EXPECT_TRUE(Bool("CEntityFlare.IsNull(CEntityFlare.Null())"));
}

TEST_F(EffectEntityScriptTest, AnimatixSurfaceIsCreatedFromItsNamesAndPlays) {
    Exec(
        "surface <- CEntityAnimatix.Create(\"screen\", \"\", \"extra\");"
        "surface.SetScale(2); surface.SetAlpha(0.5); surface.SetFaceCamera(2); surface.SetCursorMaxDistance(4);"
        "surface.SetSortGroupDecal(); surface.SetAlwaysTick(true); surface.SetRenderOnMesh(true);"
        "surface.SetPosition(1, 2, 3); surfaceId <- surface.GetId()");
    // Looked up by id in the engine, so the checks below see the stored fields themselves.
    CEntityAnimatix* surface = EffectEntityScript::GetAnimatixById(Int("surfaceId"));
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(surface->IsInWorld());
    EXPECT_STREQ(surface->m_animatixName.c_str(), "screen");
    EXPECT_STREQ(surface->m_meshName.c_str(), "");
    EXPECT_STREQ(surface->m_extraName.c_str(), "extra");
    EXPECT_EQ(surface->m_scale, 2.0f);
    EXPECT_EQ(surface->m_alpha, 0.5f);
    EXPECT_EQ(surface->m_faceCameraMode, 2);
    EXPECT_EQ(surface->m_cursorMaxDistance, 4.0f);
    EXPECT_EQ(surface->m_sortGroup, CEntityAnimatix::kSortGroupDecal);
    EXPECT_TRUE(surface->m_alwaysTick);
    EXPECT_FALSE(surface->m_renderOnMesh) << "no mesh to draw on";
    EXPECT_FLOAT_EQ(Number("surface.GetPosition().Y"), 2.0f);

    // The returned handle is the one the manager knows the playing scene by. StopBlended moves it
    // to m_fadingHandle, because the scene is still fading out at that point, and Stop then ends
    // it. A later Start gives a valid handle again.
    const int handle = Int("surface.StartBlended(0.5, true)");
    EXPECT_GE(handle, 0);
    EXPECT_EQ(surface->m_playHandle, handle);
    EXPECT_NE(GetAnimatixManager().FindByHandle(handle), nullptr);
    EXPECT_TRUE(Bool("surface.StopBlended(0.5)"));
    EXPECT_EQ(surface->m_fadingHandle, handle);
    EXPECT_TRUE(Bool("surface.Stop()"));
    EXPECT_GE(Int("surface.Start()"), 0);

    // Without a scene nothing starts and nothing stops.
    Exec("empty <- CEntityAnimatix.Create(\"absent\", \"\", \"\")");
    // Only the scene for "screen" was registered, so "absent" yields an entity without one. The
    // answer is -1, where a script error would have read as -999.
    EXPECT_EQ(Int("empty.StartBlended(0.5, false)"), -1);
    EXPECT_FALSE(Bool("empty.StopBlended(0.5)"));
}

TEST_F(EffectEntityScriptTest, FlareDeleteTakesAnyEntity) {
    Exec("surface <- CEntityAnimatix.Create(\"screen\", \"\", \"\"); CEntityFlare.Delete(surface)");
    // Once its entity is deleted, the script's instance still answers calls, but reports id 0.
    EXPECT_EQ(Int("surface.GetId()"), 0);
    Exec("surface = null");
}

// Two bolts are filled by different routes, one by a template table and one by single setters, and
// have to agree on the fields that both routes set.
TEST_F(EffectEntityScriptTest, LightningTemplateTableAndSettersFillTheSameFields) {
    Exec(
        "bolt <- CEntityLightning.CreateLightning();"
        "CEntityLightning.SetTemplate(bolt, {texture = \"\", renderBlended = true, lightningsNumber = 3,"
        "  segmentWidth = 0.25, visibleTime = { X = 0.5, Y = 1.5 }, armSize = 2});"
        "byHand <- CEntityLightning.CreateLightning();"
        "byHand.SetRenderBlended(true); byHand.SetLightningsNumber(3); byHand.SetSegmentWidth(0.25);"
        "byHand.SetVisibleTime(0.5, 1.5); byHand.SetArmSize(2);"
        "boltId <- bolt.GetId(); byHandId <- byHand.GetId()");
    CEntityLightning* bolt = EffectEntityScript::GetLightningById(Int("boltId"));
    CEntityLightning* byHand = EffectEntityScript::GetLightningById(Int("byHandId"));
    ASSERT_NE(bolt, nullptr);
    ASSERT_NE(byHand, nullptr);
    EXPECT_TRUE(bolt->IsInWorld());
    // The same checks run on both bolts. The table's visibleTime has X as the minimum and Y as the
    // maximum, matching the order of SetVisibleTime's arguments.
    for (const CEntityLightning* l : {bolt, byHand}) {
        EXPECT_TRUE(l->m_renderBlended);
        EXPECT_EQ(l->m_lightningsNumber, 3);
        EXPECT_EQ(l->m_segmentWidth, 0.25f);
        EXPECT_EQ(l->m_visibleTime.max, 1.5f);
        EXPECT_EQ(l->m_armSize, 2.0f);
    }
    // Keys the table leaves out read 0 or false.
    EXPECT_EQ(bolt->m_segmentLength, 0.0f);
    // A template is no partial update: a range that the table omits is overwritten with 0 as well.
    EXPECT_EQ(bolt->m_hiddenTime.max, 0.0f);
    EXPECT_FALSE(bolt->m_startFxTrace);
    // A range may also be given as a vector.
    Exec("CEntityLightning.SetTemplate(bolt, {lightningsNumber = 3, hiddenTime = CPPVec(0.25, 0.75, 0)})");
    // The vector's first component is the minimum and its second the maximum. The table repeats
    // lightningsNumber because leaving it out would set it to 0, and the Create below is expected
    // to make three bolts.
    EXPECT_EQ(bolt->m_hiddenTime.min, 0.25f);
    EXPECT_EQ(bolt->m_hiddenTime.max, 0.75f);
    // A value that is not a table changes nothing.
    Exec("CEntityLightning.SetTemplate(byHand, 5); CEntityLightning.SetTemplate(byHand, null)");
    EXPECT_EQ(byHand->m_lightningsNumber, 3);
    // 1.0 is the value a new entity starts with, still there because byHand never had a table
    // applied; the other entity's length went to 0.
    EXPECT_EQ(byHand->m_segmentLength, 1.0f);

    Exec("bolt.Create(); bolt.SetScriptId(9)");
    // Create builds one bolt for each of lightningsNumber.
    EXPECT_EQ(bolt->m_bolts.Count(), 3u);
    // SetScriptId writes the same value that GetAgent reads, and SetAgent replaces it below.
    EXPECT_EQ(bolt->GetAgent(), 9);
    Exec("bolt.SetAgent(11); bolt.SetVisibilityEvents(true); bolt.SetEndPositionEntity(4, 2); bolt.SetSegmentFxGap(3)");
    EXPECT_EQ(bolt->GetAgent(), 11);
    EXPECT_TRUE(bolt->m_visibilityEvents);
    EXPECT_EQ(bolt->m_endEntityId, 4);
    EXPECT_EQ(bolt->m_endBone, 2);
    EXPECT_EQ(bolt->m_segmentFxGap, 3);
    EXPECT_EQ(Int("bolt.GetSegmentFxCount(0)"), 0);
    // Index 7 is past the three bolts and gives a count of 0, not an error.
    EXPECT_EQ(Int("bolt.GetSegmentFxCount(7)"), 0);
    // No tick has run since Create, and a bolt begins hidden.
    EXPECT_TRUE(Bool("bolt.IsHidden(0)"));
    // GetCamera needs a camera in the world, and the fixture does not make one.
    m_world->CreateDefaultCamera();
    EXPECT_EQ(Int("CEntityLightning.GetCamera().GetId()"), m_world->GetDefaultCamera()->GetId());
    // The direction is random, so only its properties are checked: unit length, and close to the z
    // axis given as the cone's direction.
    Exec("cone <- CEntityLightning.GetRandFromCone(0, 0, 1, 0.1, 0.2)");
    EXPECT_NEAR(Number("cone.X * cone.X + cone.Y * cone.Y + cone.Z * cone.Z"), 1.0f, 1e-4f);
    EXPECT_GT(Number("cone.Z"), 0.9f);
    const std::string flareId = std::to_string(Int("CEntityFlare.CreateFlare().GetId()"));
    EXPECT_TRUE(Bool("CEntityLightning.IsNull(CEntityLightning.GetById(" + flareId + "))"));
}

TEST_F(EffectEntityScriptTest, EmitterIsMadeEmptyAndItsSettersConvertWhatTheyStore) {
    Exec("emitter <- CEntityParticleEmitter.CreateEmptyEmitter(); emitterId <- emitter.GetId()");
    // The lookup by id already finds the emitter, although it has not entered the world yet.
    CEntityParticleEmitter* e = EffectEntityScript::GetEmitterById(Int("emitterId"));
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->IsInWorld()) << "not in the world until its Create";
    Exec("emitter.Create()");
    EXPECT_TRUE(e->IsInWorld());
    EXPECT_EQ(Int("CEntityParticleEmitter.GetById(emitterId).GetId()"), e->GetId());
    const std::string flareId = std::to_string(Int("CEntityFlare.CreateFlare().GetId()"));
    EXPECT_TRUE(Bool("CEntityParticleEmitter.IsNull(CEntityParticleEmitter.GetById(" + flareId + "))"));

    // The backslashes are doubled because the XML passes through two string literals: the C++
    // compiler leaves \" in the script text, and the script compiler turns that into a plain
    // quote.
    const char* line = "<curve><node position=\\\"(0,0)\\\"/><node position=\\\"(1,4)\\\"/></curve>";
    const char* colour =
        "<curve_color><curve id=\\\"alpha\\\"><node position=\\\"(0,1)\\\"/></curve>"
        "<curve id=\\\"color\\\"><node position=\\\"(0,1,0,0)\\\"/></curve></curve_color>";
    // Each case pairs a setter call with a check of the field it fills. All run in order on the
    // same emitter, so their effects add up: it ends the loop paused and with room for 8
    // particles, since the requested 6 is rounded up.
    const struct {
        std::string call;
        std::function<bool()> stored;
    } cases[] = {
        {"SetColorBase(0x80FF4020)",
         [&] {
             // The colour is packed as alpha, red, green, blue from the top byte down: 0x80FF4020
             // gives w = 128/255, x = 1, y = 64/255 and z = 32/255.
             return e->m_colourBase.x == 1.0f && std::fabs(e->m_colourBase.y - 64.0f / 255.0f) < 1e-6f &&
                    std::fabs(e->m_colourBase.z - 32.0f / 255.0f) < 1e-6f &&
                    std::fabs(e->m_colourBase.w - 128.0f / 255.0f) < 1e-6f;
         }},
        {"SetVelocityConeMin(90)", [&] { return std::fabs(e->m_coneMin - 1.5707963f) < 1e-5f; }},
        {"SetLifeTime(1.5, 2.5)", [&] { return e->m_lifeMin == 1.5f && e->m_lifeMax == 2.5f; }},
        {std::string("SetSpawnCurve(\"") + line + "\")", [&] { return bool(e->m_spawnCurve); }},
        {std::string("SetColorCurve(\"") + colour + "\")", [&] { return bool(e->m_colourCurve); }},
        {"SetParticlesMax(6)", [&] { return e->m_capacity == 8u && e->m_count == 0u; }},
        {"SetAgent(5)", [&] { return e->GetAgent() == 5; }},
        {"SetPaused(true)", [&] { return e->m_paused; }},
    };
    for (const auto& c : cases) {
        Exec("emitter." + c.call);
        EXPECT_TRUE(c.stored()) << c.call;
    }

    // SpawnParticlesOnLine: time step, from, to, then the rotation with w last; one particle per segment length.
    Exec(
        "emitter.SetPaused(false); emitter.SetTrailSegmentLength(1); emitter.SetParticlesMax(16);"
        "emitter.SetSpawnBoxSize(0, 0, 0); emitter.SetSpawnBoxSizeMin(0, 0, 0);"
        "emitter.SpawnParticlesOnLine(0, 1, 2, 3, 1, 2, 7, 0, 0, 0, 1)");
    // The line runs from (1, 2, 3) to (1, 2, 7), so its length of 4 holds four segments of 1 and
    // the particles sit at z = 3, 4, 5 and 6, with none at the end point. Pausing is lifted
    // beforehand, 16 slots leave room for them, and the zero spawn boxes keep random offsets out
    // of the positions.
    ASSERT_EQ(e->m_count, 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        // Particles lie m_stride apart in a raw buffer, so they are reached through the stride and
        // not by indexing an array of ParticleRecord.
        const ParticleRecord& p = *reinterpret_cast<const ParticleRecord*>(e->m_particles + i * e->m_stride);
        EXPECT_NEAR(p.position.z, 3.0f + float(i), 1e-4f) << i;
        EXPECT_NEAR(p.position.x, 1.0f, 1e-4f) << i;
    }

    // GetAgent is registered on CEntity only: an engine-pushed emitter is not taken there.
    EXPECT_EQ(Fails("CEntityParticleEmitter.GetById(emitterId).GetAgent()"), "Invalid Instance Type");
}
