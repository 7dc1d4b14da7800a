// The demo level's second hall seen in the running game: first the walker in the room (two pictures of its
// skinned body walking, then one after the level's script has killed it and its ragdoll has fallen); then the
// player steps into the gate zone that takes it to the hall, the hall's zone thunders, and the level's save is
// taken there and loaded into the level made anew; then the game's screenshot writer takes one picture with all
// the hall's effects hidden and one with each shown alone; the checks compare each picture with the empty one
// around where the effect stands on the screen. Last, the player goes back to where it watched the walker fall,
// and the loaded walker is pictured again from there.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ai/Agent.h"
#include "anim/AnimatedSkeleton.h"
#include "app/System.h"
#include "console/CVarTable.h"
#include "platform/audio/NullOutput.h"
#include "platform/audio/SoundSystem.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitRagdoll.h"
#include "render/RenderRecords.h"
#include "render/Renderer.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptLoader.h"
#include "script/host/ScriptObject.h"
#include "sound/SoundEngine.h"
#include "world/World.h"
#include "world/effects/EntityFlare.h"
#include "world/effects/EntityParticleEmitter.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityCamera.h"
#include "world/entities/EntityMesh.h"
#include "world/entities/EntityStaticMesh.h"
#include "world/physics/PhysicsRagdoll.h"

struct CDemoHallWatch {
    // The screenshots' size; the frames the level is given to see the player in the hall before the save, and
    // the hall to settle once loaded (the player lands, the crate falls, the sparks rise again); and each picture's
    // (the glare's occlusion test fades it in).
    static constexpr uint32_t kShotWidth = 480;
    static constexpr uint32_t kShotHeight = 270;
    static constexpr int kEnterFrames = 2;
    static constexpr int kSettleFrames = 12;
    static constexpr int kShotFrames = 3;

    // One thing of the hall: its entity, the points where it should be seen, and the picture with it alone.
    struct SSubject {
        std::string name;
        CEntity* entity = nullptr;
        std::vector<Vec3> anchors;
        // Pixels of the anchors in the pictures, (-1, -1) when behind the camera.
        std::vector<std::pair<int, int>> pixels;
        std::string shot;
        // Where it stands; flares and bolts draw whatever their visible flag says, so they are hidden by moving
        // them out of sight.
        Vec3 place{};
        Vec4 turn{1.0f, 0.0f, 0.0f, 0.0f};
        bool moves = false;
        // The decal takes its visibility from the wall it is on: it is removed and placed again by the level
        // instead (the entity goes with it, so it is not kept).
        bool replaced = false;
        // The crate is a physics body, still coming to rest after the load: it is looked for where it stands when
        // its picture is taken.
        bool falls = false;
        // The square round each anchor whose pixels are compared.
        int radius = 12;
    };

    // The folder the game's screenshots land in (searched below it), and where a picture of the whole hall is
    // copied when a path is named (the README's picture).
    std::filesystem::path shotRoot;
    std::filesystem::path wholeHallCopy;
    std::vector<SSubject> subjects;
    std::string emptyShot;
    // The fountain with its fog, and the same frozen frame with the fog volumes' tint off.
    std::string fogShot;
    std::string unfoggedShot;
    CEntity* fog = nullptr;
    Vec3 fogPlace{};
    bool entered = false;
    bool done = false;
    // The flyer's path from the settled hall to the last picture, and the box of its zone in the level's data.
    static constexpr int32_t kFlyerId = 1001;
    static constexpr float kFlyerZoneMin[3] = {24.0f, -5.0f, 1.5f};
    static constexpr float kFlyerZoneMax[3] = {31.0f, 0.5f, 4.0f};
    std::vector<Vec3> flyerPath;
    // The walker: the frames between its two pictures walking, the most frames its fall is given to come to rest
    // (every body of its ragdoll asleep), and how far the top of its body must come down.
    static constexpr int32_t kWalkerId = 1000;
    static constexpr int kWalkerGap = 6;
    static constexpr int kFallFrames = 900;
    static constexpr float kFallen = 0.7f;
    // One look at the walker: its picture, its bones in its own space, the top of its box, and the pixel of a
    // point of its chest.
    struct SWalkerLook {
        std::string shot;
        std::vector<float> pose;
        float top = 0.0f;
        std::pair<int, int> pixel{-1, -1};
        // The lower ankle's height over the floor, and whether both feet are placed by the foot IK.
        float ankle = 0.0f;
        bool feetPlaced = false;
    };
    // Walking, a few frames on, fallen; and the frames the fall took.
    SWalkerLook walkerLooks[3];
    int fallFrames = 0;
    // The fallen walker seen from the same place without the room's lights (as the load leaves the room) before
    // the save and after the load, and the pixels of its ragdoll's bodies in each picture.
    std::string walkerFallenShot;
    std::string walkerLoadedShot;
    std::vector<std::pair<int, int>> walkerFallenPixels;
    std::vector<std::pair<int, int>> walkerLoadedPixels;
    // The level's save taken in the hall with the walker fallen, loaded into the level made anew: where the walker
    // stood and where its ragdoll's bodies lay at the save, right after the load and once the hall has settled,
    // and whether the loaded walker is dead.
    Vec3 savedAt{};
    Vec3 loadedAt{};
    std::vector<float> savedBodies;
    std::vector<float> loadedBodies;
    std::vector<float> settledBodies;
    // The ragdoll's bodies still awake when the fallen walker was seen and at the save (-1: no ragdoll).
    int awakeFallen = -1;
    int awakeAtSave = -1;
    bool loadedDead = false;
    // The hall's emitters (the sparks, then the rain) as the level keeps them: a save holds none of an emitter's
    // own state, so the load makes them anew with the same settings, running or paused by where the player stands.
    struct SEmitterLook {
        bool found = false;
        // The entity: the old one is still allocated while the load makes the new one, so a new one differs.
        const void* entity = nullptr;
        Vec3 place{};
        bool looped = false;
        bool alwaysSimulate = false;
        bool paused = true;
        bool visible = false;
        float cycleDuration = 0.0f;
        float spawning = 0.0f;
        uint32_t capacity = 0;
        int32_t spawnType = 0;
        uint32_t particles = 0;
    };
    SEmitterLook savedEmitters[2];
    SEmitterLook loadedEmitters[2];
    SEmitterLook settledEmitters[2];
    // Thunders the sound output has started: before the player enters the hall, once the level has seen it there,
    // and once the loaded hall has settled (-1 without the null output).
    static constexpr const char* kThunder = "global/world/explosion";
    // Where the gate took the player, and the hall's floor.
    static constexpr int32_t kPlayerId = 1;
    static constexpr float kHallMin[2] = {20.0f, -6.0f};
    static constexpr float kHallMax[2] = {32.0f, 6.0f};
    Vec3 enteredAt{};
    int thundersBefore = -1;
    int thundersEntered = -1;
    int thundersLoaded = -1;
    // The hall's cost (with the walker's): its frames and their time on the clock.
    int frames = 0;
    double seconds = 0.0;
    bool failed = false;
    std::string error;

    // Drives the walker and the hall from the game's frames (main thread); true once every picture is taken.
    bool OnFrame() {
        if (done) return true;
        ++frames;
        const auto now = std::chrono::steady_clock::now();
        if (frames == 1) start = now;
        seconds = std::chrono::duration<double>(now - start).count();
        if (walkerStage != WALKER_DONE) {
            WalkerStep();
            return done;
        }
        if (hallShown) {
            WalkerAgain();
            return done;
        }
        if (!entered) {
            entered = true;
            thundersBefore = Thunders();
            // Into the room's south-west corner, whose gate zone takes the player to the hall.
            if (!RunToEnd("::q_World.area.qm_Level.player.SetPosition(-6.8, -6.8, 0.0)")) {
                return Fail("the level's player cannot be placed at the gate");
            }
            frame = 0;
            return false;
        }
        ++frame;
        if (frame < kEnterFrames) return false;
        if (frame == kEnterFrames) {
            if (const CAgent* player = g_world->FindAgent(kPlayerId)) enteredAt = player->GetPosition();
            thundersEntered = Thunders();
            LookAtEmitters(savedEmitters);
            SaveAndLoad();
            LookAtEmitters(loadedEmitters);
            return done;
        }
        constexpr int kReady = kEnterFrames + kSettleFrames;
        if (frame >= kReady) TrackFlyer();
        if (frame < kReady) return false;
        if (frame == kReady) {
            thundersLoaded = Thunders();
            LookAtEmitters(settledEmitters);
            if (walkerBody && walkerBody->m_ragdoll) walkerBody->m_ragdoll->GetBodyTransforms(settledBodies);
            if (!FindSubjects()) return true;
            ShowAll(false);
            step = 0;
            stepFrame = 0;
        }
        return Step();
    }

private:
    std::chrono::steady_clock::time_point start;
    int frame = 0;
    // Pictures in order: the empty hall, each subject alone, the fountain with its fog and the same frame without
    // the fog's tint, and when asked the whole hall at the frame's size.
    size_t step = 0;
    int stepFrame = 0;
    std::set<std::string> seenShots;

    enum EWalkerStage {
        WALKER_FIND,
        WALKER_FIRST,
        WALKER_GAP,
        WALKER_SECOND,
        WALKER_FALL,
        WALKER_FALLEN,
        WALKER_UNLIT,
        WALKER_DONE
    };
    EWalkerStage walkerStage = WALKER_FIND;
    int walkerFrame = 0;
    int stillFrames = 0;
    // The hall's pictures are taken: the player goes back to the walker.
    bool hallShown = false;
    int againFrame = 0;
    Vec3 againAt{};
    float lastTop = 0.0f;
    int shotWait = 0;
    CEntitySkinnedMesh* walkerBody = nullptr;

    // The walker's ragdoll bodies that are awake; -1 without a ragdoll.
    int AwakeBodies() const {
        if (!walkerBody || !walkerBody->m_ragdoll || !walkerBody->m_ragdoll->IsValid()) return -1;
        int awake = 0;
        for (const physkit::Body* body : walkerBody->m_ragdoll->drivenInstance->GetBodies()) awake += body->IsActive();
        return awake;
    }
    static CEntitySkinnedMesh* FindWalkerBody() {
        const CAgent* agent = g_world->FindAgent(kWalkerId);
        CEntityBase* entity = agent ? agent->GetEntity() : nullptr;
        auto* body = static_cast<CEntity*>(entity);
        return body && body->IsKind(ENTITY_SKINNED_MESH) ? static_cast<CEntitySkinnedMesh*>(body) : nullptr;
    }
    void Look(SWalkerLook& look) {
        CAnimAnimatedSkeleton* skeleton = walkerBody->GetSkeleton();
        const int bones = skeleton ? skeleton->GetBoneCount() : 0;
        look.pose.assign(size_t(bones) * 16, 0.0f);
        if (bones > 0) skeleton->GetBoneMatrices(look.pose.data(), bones);
        look.ankle = 1e9f;
        for (const char* foot : {"foot_l", "foot_r"}) {
            const int bone = skeleton ? skeleton->FindBone(foot) : -1;
            if (bone >= 0 && bone < bones) look.ankle = std::min(look.ankle, look.pose[size_t(bone) * 16 + 14]);
        }
        look.ankle += walkerBody->GetWorldPosition().z;
        const CAnimAnimatedSkeleton::CIKData* ik = skeleton ? skeleton->GetIKData() : nullptr;
        look.feetPlaced = ik && ik->footSolvers[0] && ik->footSolvers[1] && ik->enableCount >= 1;
        const SEntityBox box = walkerBody->GetBounds();
        look.top = box.max.z;
        // The box is the bones' and half a metre round them: its top less 0.8 is the chest of a standing walker.
        const Vec3 chest{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, box.max.z - 0.8f};
        look.pixel = Project(*g_world->GetDefaultCamera(), chest);
    }
    // Asks for a picture on the first call and gives its file once it is written; true when done (failed or not).
    bool Capture(std::string& out) {
        if (shotWait++ == 0) {
            g_renderer->PushRenderCommand(
                RenderCommand{RENDER_CMD_CAPTURE, kShotWidth | (kShotHeight << 16), 1u | (1u << 16), 1u, 0, 0});
            return false;
        }
        out = NewShot();
        if (out.empty() && shotWait <= 12) return false;
        shotWait = 0;
        if (out.empty()) Fail("no screenshot written of the walker");
        return true;
    }
    // The player stood in the room's north-east corner, looking along the walker's route past the pillars; the
    // camera follows by the next frames.
    static bool StandAtWalkerWatch() {
        return RunScript(
            "local l = ::q_World.area.qm_Level; if (l.player != null) { l.player.SetPosition(6.5, 6.0, 0.0); "
            "l.Face(-1.833, 0.0); l.FollowPlayer() }");
    }
    // Where the camera sees the walker's ragdoll bodies.
    std::vector<std::pair<int, int>> WalkerBodyPixels() const {
        std::vector<float> bodies;
        if (walkerBody && walkerBody->m_ragdoll) walkerBody->m_ragdoll->GetBodyTransforms(bodies);
        std::vector<std::pair<int, int>> pixels;
        for (size_t i = 0; i + 7 <= bodies.size(); i += 7) {
            pixels.push_back(Project(*g_world->GetDefaultCamera(), Vec3{bodies[i], bodies[i + 1], bodies[i + 2]}));
        }
        return pixels;
    }
    // Back where the fall was watched from, once the player stands still there: the loaded walker's picture.
    void WalkerAgain() {
        if (againFrame++ == 0) {
            if (!StandAtWalkerWatch()) Fail("the level's player cannot be placed again");
            return;
        }
        if (walkerLoadedPixels.empty()) {
            const CAgent* player = g_world->FindAgent(kPlayerId);
            const Vec3 at = player ? player->GetPosition() : Vec3{};
            const bool still = std::hypot(at.x - againAt.x, at.y - againAt.y, at.z - againAt.z) < 1e-4f;
            againAt = at;
            stillFrames = still ? stillFrames + 1 : 0;
            if (stillFrames < 3) {
                if (againFrame > 300) Fail("the player does not come to stand at the walker's watch");
                return;
            }
            walkerLoadedPixels = WalkerBodyPixels();
        }
        if (Capture(walkerLoadedShot)) done = true;
    }
    // The walker seen walking twice, killed by the level, and seen again once its ragdoll has fallen.
    void WalkerStep() {
        switch (walkerStage) {
            case WALKER_FIND:
                if (walkerFrame == 0 && !StandAtWalkerWatch()) {
                    Fail("the level's player cannot be placed");
                    return;
                }
                if (++walkerFrame < 3) return;
                walkerFrame = 0;
                walkerBody = FindWalkerBody();
                if (!walkerBody) {
                    Fail("the walker has no skinned body");
                    return;
                }
                Look(walkerLooks[0]);
                walkerStage = WALKER_FIRST;
                [[fallthrough]];
            case WALKER_FIRST:
                if (Capture(walkerLooks[0].shot)) walkerStage = WALKER_GAP;
                return;
            case WALKER_GAP:
                if (++walkerFrame < kWalkerGap) return;
                Look(walkerLooks[1]);
                walkerStage = WALKER_SECOND;
                [[fallthrough]];
            case WALKER_SECOND:
                if (!Capture(walkerLooks[1].shot)) return;
                if (!RunScript("::q_World.area.qm_Level.KillWalker()")) {
                    Fail("the level has no KillWalker");
                    return;
                }
                walkerStage = WALKER_FALL;
                return;
            case WALKER_FALL: {
                // Down, and at rest: the top of the body has kept still for a few frames.
                ++fallFrames;
                const float top = walkerBody->GetBounds().max.z;
                stillFrames = std::fabs(top - lastTop) < 0.003f ? stillFrames + 1 : 0;
                lastTop = top;
                const bool down = top < walkerLooks[1].top - kFallen && stillFrames >= 3 && AwakeBodies() == 0;
                if (!down && fallFrames < kFallFrames) return;
                awakeFallen = AwakeBodies();
                Look(walkerLooks[2]);
                walkerStage = WALKER_FALLEN;
                [[fallthrough]];
            }
            case WALKER_FALLEN:
                if (!Capture(walkerLooks[2].shot)) return;
                // The level's release deletes the room's lights, which its start does not make again: the
                // picture to compare the loaded walker with is taken without them too.
                if (!RunScript("local l = ::q_World.area.qm_Level; foreach (light in l.lights) "
                               "::CEntity.Delete(light); l.lights = []")) {
                    Fail("the room's lights cannot be deleted");
                    return;
                }
                walkerFrame = 0;
                walkerStage = WALKER_UNLIT;
                return;
            case WALKER_UNLIT:
                if (++walkerFrame < kShotFrames) return;
                if (walkerFallenPixels.empty()) walkerFallenPixels = WalkerBodyPixels();
                if (Capture(walkerFallenShot)) walkerStage = WALKER_DONE;
                return;
            case WALKER_DONE:
                return;
        }
    }
    // The level's own save and load, as a loaded game runs them: its state taken, the level released and started
    // anew (the map load's end with it: the flyer zones are linked again), and the state given back.
    void SaveAndLoad() {
        if (const CAgent* walker = g_world->FindAgent(kWalkerId)) savedAt = walker->GetPosition();
        if (walkerBody->m_ragdoll) walkerBody->m_ragdoll->GetBodyTransforms(savedBodies);
        awakeAtSave = AwakeBodies();
        if (!RunToEnd("local l = ::q_World.area.qm_Level; local saved = l.Save(); l.Release(); l.Start(); "
                      "::QAreaLoader.FinalizeMapLoad(); l.Load(saved)")) {
            Fail("the level cannot be saved and loaded");
            return;
        }
        walkerBody = FindWalkerBody();
        if (!walkerBody) {
            Fail("the loaded walker has no skinned body");
            return;
        }
        if (const CAgent* walker = g_world->FindAgent(kWalkerId)) loadedAt = walker->GetPosition();
        if (walkerBody->m_ragdoll) walkerBody->m_ragdoll->GetBodyTransforms(loadedBodies);
        loadedDead = walkerBody->IsRagdollActive();
    }
    // The sparks and the rain as they stand now, told apart as FindSubjects does.
    static void LookAtEmitters(SEmitterLook (&looks)[2]) {
        for (CEntity* e : g_world->m_inWorld) {
            if (!e || !e->IsKind(ENTITY_PARTICLE_EMITTER)) continue;
            auto* emitter = static_cast<CEntityParticleEmitter*>(e);
            SEmitterLook& look = looks[emitter->m_spawnType == 3 ? 1 : 0];
            look.found = true;
            look.entity = emitter;
            look.place = emitter->GetPosition();
            look.looped = emitter->m_looped;
            look.alwaysSimulate = emitter->m_alwaysSimulate;
            look.paused = emitter->m_paused;
            look.visible = emitter->IsVisible();
            look.cycleDuration = emitter->m_cycleDuration;
            look.spawning = emitter->m_internalSpawnMultiplier;
            look.capacity = emitter->m_capacity;
            look.spawnType = emitter->m_spawnType;
            look.particles = emitter->m_count;
        }
    }
    static int Thunders() {
        audio::NullOutput* output =
            g_soundEngine && g_soundEngine->m_eventSystem ? g_soundEngine->m_eventSystem->GetNullOutput() : nullptr;
        if (!output) return -1;
        return int(std::count_if(output->started.begin(), output->started.end(),
                                 [](const audio::NullOutput::StartedEvent& e) { return e.path == kThunder; }));
    }
    void TrackFlyer() {
        if (const CAgent* agent = g_world->FindAgent(kFlyerId)) flyerPath.push_back(agent->GetPosition());
    }
    bool Fail(const std::string& why) {
        failed = true;
        done = true;
        error = why;
        return true;
    }
    static bool RunScript(const std::string& source) {
        ScriptObject main = sc_compilebuffer(source.data(), int32_t(source.size()), "hallwatch.nut");
        if (main.IsNull()) return false;
        CScriptCall().BeginClosure(main).Finish();
        return true;
    }
    // The same, true only when the source ran to its end without an error.
    static bool RunToEnd(const std::string& source) {
        const std::string checked = source + "\nreturn true";
        ScriptObject main = sc_compilebuffer(checked.data(), int32_t(checked.size()), "hallwatch.nut");
        if (main.IsNull()) return false;
        ScriptObject result;
        CScriptCall().BeginClosure(main).CallWithResult(result);
        return result.m_Type == SCTYPE_BOOL && result.m_Payload != 0;
    }
    static Vec3 Centre(const CEntity& e) {
        const SEntityBox box = e.GetBounds();
        return Vec3{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
    }
    void Add(const char* name, CEntity* entity, std::vector<Vec3> anchors) {
        SSubject s;
        s.name = name;
        s.entity = entity;
        s.place = entity->GetPosition();
        s.turn = entity->GetOrientation();
        s.moves = entity->IsKind(ENTITY_FLARE) || entity->IsKind(ENTITY_LIGHTNING) || entity->IsKind(ENTITY_ANIMATIX);
        s.anchors = std::move(anchors);
        subjects.push_back(std::move(s));
    }
    // The hall's things, told apart by kind and settings; false (with the error) when one is missing.
    bool FindSubjects() {
        CEntity* fountain = nullptr;
        CEntity* rain = nullptr;
        CEntity* lamp = nullptr;
        CEntity* glare = nullptr;
        CEntity* bolt = nullptr;
        CEntity* screen = nullptr;
        CEntity* decal = nullptr;
        CEntity* crate = nullptr;
        for (CEntity* e : g_world->m_inWorld) {
            if (!e) continue;
            const Vec3 at = e->GetWorldPosition();
            const Vec3 centre = Centre(*e);
            if (e->IsKind(ENTITY_PARTICLE_EMITTER)) {
                auto* emitter = static_cast<CEntityParticleEmitter*>(e);
                (emitter->m_spawnType == 3 ? rain : fountain) = e;
            } else if (e->IsKind(ENTITY_FLARE) && at.x > 15.0f) {
                (static_cast<CEntityFlare*>(e)->m_screenSpace != 0 ? glare : lamp) = e;
            } else if (e->IsKind(ENTITY_LIGHTNING)) {
                bolt = e;
            } else if (e->IsKind(ENTITY_ANIMATIX) && at.x > 15.0f) {
                screen = e;
            } else if (e->IsKind(ENTITY_DECAL) && centre.x > 15.0f) {
                decal = e;
            } else if (e->IsKind(ENTITY_FOG_VOLUME)) {
                fog = e;
            } else if (e->IsKind(ENTITY_STATIC_MESH) && centre.x > 15.0f && centre.x < 40.0f &&
                       (g_world->m_levelEntities.Count() == 0 || e != g_world->m_levelEntities[0])) {
                crate = e;
            }
        }
        const std::pair<const char*, CEntity*> needed[] = {{"fountain", fountain}, {"rain", rain},   {"lamp", lamp},
                                                           {"glare", glare},       {"bolt", bolt},   {"screen", screen},
                                                           {"decal", decal},       {"crate", crate}, {"fog", fog}};
        for (const auto& [name, entity] : needed) {
            if (!entity) return Fail(std::string("the hall has no ") + name);
        }
        const Vec3 spark = Add3(fountain->GetWorldPosition(), Vec3{0.0f, 0.0f, 1.2f});
        Add("fountain", fountain, {spark});
        // The rain falls in the open half of the hall, seen between the camera and the hall's far walls.
        // Thin streaks here and there: a wider square.
        Add("rain", rain, {Vec3{25.0f, -3.0f, 1.2f}});
        subjects.back().radius = 30;
        // The lamp's sprite, and its shaft half-way down to the floor.
        Add("lamp", lamp, {lamp->GetWorldPosition(), Add3(lamp->GetWorldPosition(), Vec3{0.0f, 0.0f, -1.5f})});
        Add("glare", glare, {glare->GetWorldPosition()});
        // The bolt's segments wander round the line from its start to its end: a wider square.
        Add("bolt", bolt, {bolt->GetWorldPosition()});
        subjects.back().radius = 24;
        // The screen's page, a quarter up from its lower edge (its top half is the caption's light).
        const SEntityBox page = screen->GetBounds();
        Add("screen", screen,
            {Vec3{(page.min.x + page.max.x) * 0.5f, (page.min.y + page.max.y) * 0.5f,
                  page.min.z + (page.max.z - page.min.z) * 0.25f}});
        Add("decal", decal, {Centre(*decal)});
        subjects.back().replaced = true;
        subjects.back().entity = nullptr;
        Add("crate", crate, {Centre(*crate)});
        subjects.back().falls = true;
        fogPlace = fog->GetPosition();
        const CEntityCamera* camera = g_world->GetDefaultCamera();
        for (SSubject& s : subjects) {
            for (const Vec3& a : s.anchors) s.pixels.push_back(Project(*camera, a));
        }
        return true;
    }
    static Vec3 Add3(const Vec3& a, const Vec3& b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
    // The picture pixel of a world point (rows from the top).
    static std::pair<int, int> Project(const CEntityCamera& camera, const Vec3& p) {
        const float* m = camera.m_viewProjection[CAMERA_EYE_CENTRE];
        const float v[4] = {p.x, p.y, p.z, 1.0f};
        float h[4];
        for (int c = 0; c < 4; ++c) h[c] = v[0] * m[c] + v[1] * m[4 + c] + v[2] * m[8 + c] + v[3] * m[12 + c];
        if (h[3] <= 0.0f) return {-1, -1};
        const float x = (h[0] / h[3] + 1.0f) * 0.5f * float(kShotWidth);
        const float y = (1.0f - h[1] / h[3]) * 0.5f * float(kShotHeight);
        return {int(std::lround(x)), int(std::lround(y))};
    }
    static void Show(SSubject& s, bool on) {
        if (s.replaced) {
            RunScript(
                on ? "::q_World.area.qm_Level.mark = 0"
                   : "local l = ::q_World.area.qm_Level; if (l.mark > 0) ::QDecal.Destroy(l.mark, 0.0); l.mark = -1");
            return;
        }
        s.entity->SetVisible(on);
        if (s.moves) {
            s.entity->SetLocalTransform(on ? s.place : Vec3{s.place.x, s.place.y, s.place.z - 500.0f}, s.turn);
        }
    }
    void ShowAll(bool on) {
        for (SSubject& s : subjects) Show(s, on);
        ShowFog(false);
    }
    // A fog volume tints whatever is seen through it even when hidden: it is moved away instead.
    void ShowFog(bool on) {
        fog->SetLocalTransform(on ? fogPlace : Vec3{fogPlace.x, fogPlace.y, fogPlace.z - 500.0f}, Vec4{1, 0, 0, 0});
    }
    // The game stands still (the debug pause: no game time passes, no particle moves or is born) while the fountain's
    // two pictures through the fog are taken, and the fog volumes' tint is switched off for the second.
    static void Freeze(bool on) {
        if (on) {
            GetSystem().SetPauseFlag(CSystem::PAUSE_DEBUG);
        } else {
            GetSystem().ClearPauseFlag(CSystem::PAUSE_DEBUG);
            r_draw_fog_volumes.SetInt(1);
        }
    }
    // Shows what the step's picture needs, asks for the picture after a few frames, and collects its file.
    bool Step() {
        const size_t fogged = subjects.size() + 1;
        const size_t unfogged = fogged + 1;
        const size_t whole = unfogged + 1;
        if (stepFrame == 0) {
            if (step == unfogged) {
                r_draw_fog_volumes.SetInt(0);
            } else {
                ShowAll(false);
            }
            if (step >= 1 && step <= subjects.size()) {
                SSubject& s = subjects[step - 1];
                Show(s, true);
                if (s.name == "bolt") RunScript("::q_World.area.qm_Level.Strike()");
            } else if (step == fogged) {
                Show(subjects[0], true);
                ShowFog(true);
            } else if (step == whole) {
                for (SSubject& s : subjects) Show(s, true);
                ShowFog(true);
                RunScript("::q_World.area.qm_Level.Strike()");
            }
        }
        ++stepFrame;
        // From the frame before the fogged picture until the unfogged one is written: both show the frame the
        // game stood still on.
        if (step == fogged && stepFrame == kShotFrames - 1) Freeze(true);
        if (stepFrame == kShotFrames) {
            if (step >= 1 && step <= subjects.size() && subjects[step - 1].falls) {
                SSubject& s = subjects[step - 1];
                s.anchors = {Centre(*s.entity)};
                s.pixels = {Project(*g_world->GetDefaultCamera(), s.anchors[0])};
            }
            const uint32_t size = step == whole ? 1280u | (720u << 16) : kShotWidth | (kShotHeight << 16);
            g_renderer->PushRenderCommand(RenderCommand{RENDER_CMD_CAPTURE, size, 1u | (1u << 16), 1u, 0, 0});
            return false;
        }
        if (stepFrame < kShotFrames + 1) return false;
        // Drawn inside the frame that took the command: the file is there by the next frame.
        const std::string shot = NewShot();
        if (shot.empty()) {
            if (stepFrame > kShotFrames + 10) return Fail("no screenshot written for step " + std::to_string(step));
            return false;
        }
        if (step == 0) {
            emptyShot = shot;
        } else if (step <= subjects.size()) {
            subjects[step - 1].shot = shot;
        } else if (step == fogged) {
            fogShot = shot;
        } else if (step == unfogged) {
            unfoggedShot = shot;
            Freeze(false);
            if (wholeHallCopy.empty()) {
                hallShown = true;
                stillFrames = 0;
                return false;
            }
        } else {
            std::error_code failed;
            std::filesystem::copy_file(shot, wholeHallCopy, std::filesystem::copy_options::overwrite_existing, failed);
            hallShown = true;
            stillFrames = 0;
            return false;
        }
        ++step;
        stepFrame = 0;
        return false;
    }
    std::string NewShot() {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(shotRoot, ignored)) {
            const std::string path = entry.path().string();
            if (entry.path().extension() == ".png" && seenShots.insert(path).second) return path;
        }
        return std::string();
    }
};

// A picture of the game's screenshot writer, 4 bytes a pixel (blue, green, red, alpha).
struct CShot {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bytes;

    bool Load(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        gfx::DecodedImage image;
        if (png.empty() || !gfx::GetImageCodec()->Decode(png.data(), png.size(), 0, &image)) return false;
        width = image.width;
        height = image.height;
        bytes.assign(image.Level(0, 0).begin(), image.Level(0, 0).end());
        return bytes.size() == size_t(width) * height * 4;
    }
    const uint8_t* At(uint32_t x, uint32_t y) const { return &bytes[(size_t(y) * width + x) * 4]; }
    // Pixels within `radius` of (cx, cy) that differ from the other picture by more than a few steps.
    uint32_t Differing(const CShot& other, int cx, int cy, int radius) const {
        uint32_t n = 0;
        ForSquare(cx, cy, radius, [&](uint32_t x, uint32_t y) {
            const uint8_t* a = At(x, y);
            const uint8_t* b = other.At(x, y);
            for (int c = 0; c < 3; ++c) {
                if (std::abs(int(a[c]) - int(b[c])) > 8) {
                    ++n;
                    break;
                }
            }
        });
        return n;
    }
    // Over the pixels within `radius` of (cx, cy) that differ from the other picture by more than a few steps: how
    // many, and the mean of how much more red than green each shows here than there.
    double RedOverGreenGain(const CShot& other, int cx, int cy, int radius, uint32_t& changed) const {
        double sum = 0.0;
        changed = 0;
        ForSquare(cx, cy, radius, [&](uint32_t x, uint32_t y) {
            const uint8_t* a = At(x, y);
            const uint8_t* b = other.At(x, y);
            bool differs = false;
            for (int c = 0; c < 3; ++c) differs = differs || std::abs(int(a[c]) - int(b[c])) > 8;
            if (!differs) return;
            sum += (double(a[2]) - double(a[1])) - (double(b[2]) - double(b[1]));
            ++changed;
        });
        return changed ? sum / changed : 0.0;
    }
    template <class Visit>
    void ForSquare(int cx, int cy, int radius, Visit visit) const {
        for (int y = cy - radius; y <= cy + radius; ++y) {
            for (int x = cx - radius; x <= cx + radius; ++x) {
                if (x >= 0 && y >= 0 && uint32_t(x) < width && uint32_t(y) < height) visit(uint32_t(x), uint32_t(y));
            }
        }
    }
};
