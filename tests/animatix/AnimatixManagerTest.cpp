// The Animatix manager and templates: paths, caches, instancing, external scenes, playing scenes and events.
#include <set>
#include <thread>

#include "AnimatixSceneFixture.h"
#include "core/MemoryManager.h"
#include "core/MemoryStats.h"

namespace AnimatixManagerTestLocal {

// Flushes the calling thread's statistics first, so that they are part of the shared table when it
// is read. Each tag takes two neighboring entries there and this reads the second: tag 5 would be
// entry 11.
uint64_t ManagerTestTaggedBytes() {
    g_memoryManager->FlushThreadStats();
    return g_memoryStats[2 * MEMTAG_ANIMATIX + 1].first;
}

class AnimatixManagerTest : public AnimatixSceneFixture {
protected:
    CAnimatixManager& M() { return GetAnimatixManager(); }
    // Collecting fills a list inside the manager and returns its length; the names are then
    // fetched by index. The set drops order and duplicates, so tests compare only which textures
    // were found.
    std::set<std::string> Textures(const char* name) {
        std::set<std::string> names;
        const int32_t count = M().CollectUsedTextures(String(name));
        for (int32_t i = 0; i < count; ++i) names.insert(M().GetUsedTexture(i).c_str());
        return names;
    }
};

TEST_F(AnimatixManagerTest, PathsAndVariants) {
    const std::string data = g_fileSystem->GetDataFolder().c_str();
    // The scene path is the data folder and "animatix" joined by backslashes. The name follows
    // unchanged: its forward slash stays and no extension is added.
    EXPECT_EQ(std::string(CAnimatixObject::GetScenePath(String("fx/spark")).c_str()), data + "\\animatix\\fx/spark");
    struct Case {
        const char* name;
        int32_t index;
        const char* variant;
    };
    // Index 0 returns the name exactly as given, without adding an extension. Any other index
    // drops ".aix" if it is there and appends the number and the extension, so "fx/spark" and
    // "fx/spark.aix" both give "fx/spark_1.aix".
    for (const Case& c : {Case{"fx/spark", 0, "fx/spark"}, Case{"fx/spark", 1, "fx/spark_1.aix"},
                          Case{"fx/spark", 2, "fx/spark_2.aix"}, Case{"fx/spark.aix", 1, "fx/spark_1.aix"}}) {
        EXPECT_STREQ(CAnimatixObject::GetSceneVariant(String(c.name), c.index).c_str(), c.variant) << c.name;
    }
    // With or without the extension, one template.
    Scene("fx/spark.aix", "<animatix timeline_length=\"1\" />");
    AnimatixObjectPtr a = M().PreLoad(CAnimatixObject::GetScenePath(String("fx/spark")));
    ASSERT_TRUE(a);
    // Compares addresses, not contents: a second template with the same text would fail here.
    EXPECT_EQ(a.Get(), M().PreLoad(CAnimatixObject::GetScenePath(String("fx/spark.aix"))).Get());
}

TEST_F(AnimatixManagerTest, TemplatesCacheOnlySuccessesAtlasesCacheFailuresToo) {
    const String path = CAnimatixObject::GetScenePath(String("late.aix"));
    // The same path is tried three times: with no file, with a broken one and with a good one. The
    // last try can succeed only if neither failure was remembered.
    EXPECT_FALSE(M().PreLoad(path));
    Scene("late.aix", "<animatix");
    EXPECT_FALSE(M().PreLoad(path)) << "a broken file is not cached";
    Scene("late.aix", "<animatix timeline_length=\"3\" />");
    AnimatixObjectPtr loaded = M().PreLoad(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->timelineLength, 3.0f);

    AnimatixAtlasPtr missing = M().LoadAtlas(String("none.tai"));
    // A missing atlas still gives an object, not null, and the second request returns that same
    // object from the cache.
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing.Get(), M().LoadAtlas(String("none.tai")).Get());

    // Two threads preloading one path get one template.
    Scene("shared.aix", "<animatix timeline_length=\"2\"><object id=\"a\" /></animatix>");
    const String shared = CAnimatixObject::GetScenePath(String("shared"));
    CAnimatixObject* results[2] = {nullptr, nullptr};
    // The raw pointers stay valid after the temporary references are gone, because the cache holds
    // its own reference to the template. Both threads are joined before the results are read.
    std::thread first([&] { results[0] = M().PreLoad(shared).Get(); });
    std::thread second([&] { results[1] = M().PreLoad(shared).Get(); });
    first.join();
    second.join();
    ASSERT_NE(results[0], nullptr);
    EXPECT_EQ(results[0], results[1]);
    // Both threads take and drop the cached template over and over: no count is lost, the cache's stays.
    const int32_t cachedCount = results[0]->refCount;
    // Every round takes two references, one from the cache and one by copying, and drops both at
    // the end of the scope. Two threads make 8000 increments and as many decrements on one
    // counter, so an update that is not atomic would very likely show as a wrong final count.
    const auto churn = [&] {
        for (int i = 0; i < 2000; ++i) {
            AnimatixObjectPtr held = M().PreLoad(shared);
            AnimatixObjectPtr copy = held;
        }
    };
    std::thread third(churn);
    std::thread fourth(churn);
    third.join();
    fourth.join();
    // Both threads have ended, so only the references from before the churn may remain.
    EXPECT_EQ(results[0]->refCount, cachedCount);
}

TEST_F(AnimatixManagerTest, CollectingTextures) {
    // A pool of 4 stands for the plain name plus three numbered ones, "back" and "back_1" to
    // "back_3". The external pool of 2 likewise leads to "part" and "part_1".
    Scene("menu.aix",
          "<animatix timeline_length=\"1\" sprite=\"back\" sprite_random_pool=\"4\" sprite_mask=\"mask\">"
          "<object id=\"a\" atlas=\"hud.tai\"><object sprite=\"hidden\" /></object>"
          "<object sprite_refr=\"refr\" external_animatix=\"part\" external_animatix_random_pool=\"2\" />"
          "</animatix>");
    // The parts refer back to "menu" and to each other, so the walk only ends if it does not
    // follow such circles forever.
    Scene("part.aix", "<animatix timeline_length=\"1\" sprite=\"p0\" external_animatix=\"menu\" />");
    Scene("part_1.aix", "<animatix timeline_length=\"1\" sprite=\"p1\" external_animatix=\"part\" />");
    EXPECT_EQ(Textures("menu"),
              (std::set<std::string>{"back", "back_1", "back_2", "back_3", "mask", "refr", "p0", "p1"}))
        << "an atlas that cannot be read adds no texture and stops the walk below it";
    // A scene that cannot be had lists nothing, not the textures of the scene asked for before.
    EXPECT_EQ(M().CollectUsedTextures(String("nothing")), 0);
    // An index past the end of the list gives an empty name.
    EXPECT_TRUE(M().GetUsedTexture(0).IsEmpty());
}

TEST_F(AnimatixManagerTest, InstancesOwnTheirCurvesAndFailuresLeaveTheTarget) {
    Scene("curves.aix",
          "<animatix timeline_length=\"1\"><curve id=\"alpha\" use_x_as_time=\"1\"><node position=\"(0,0.5)\" />"
          "<node position=\"(1,0.5)\" /></curve><object id=\"kid\" /></animatix>");
    const String path = CAnimatixObject::GetScenePath(String("curves.aix"));
    AnimatixObjectPtr instance(new CAnimatixObject());
    // A marker value: the failed instantiation must leave the id and the children as they were, so
    // the template has to be obtained before the target is changed.
    instance->id = String("untouched");
    EXPECT_FALSE(CAnimatixObject::InstantiateTemplate(instance.Get(), CAnimatixObject::GetScenePath(String("no"))));
    EXPECT_STREQ(instance->id.c_str(), "untouched");
    EXPECT_EQ(instance->GetChildCount(), 0u);

    ASSERT_TRUE(CAnimatixObject::InstantiateTemplate(instance.Get(), path));
    AnimatixObjectPtr templateRoot = M().PreLoad(path);
    ASSERT_NE(instance->curves[AIX_CHANNEL_ALPHA].Get(), templateRoot->curves[AIX_CHANNEL_ALPHA].Get());
    // Writes through the instance and reads the template back. With a shared curve the 0.9 would
    // show up in the template, and thus in every later instance of the scene.
    instance->curves[AIX_CHANNEL_ALPHA]->nodes[0].value.y = 0.9f;
    EXPECT_EQ(templateRoot->curves[AIX_CHANNEL_ALPHA]->nodes[0].value.y, 0.5f);
    // A channel the file does not define stays null in the instance; no empty curve is made for
    // it.
    EXPECT_FALSE(instance->curves[AIX_CHANNEL_SCALE]);
    EXPECT_EQ(instance->GetChildCount(), 1u);
    // This instance was never started, so stopping a scene will not take it apart; the test drops
    // its content itself.
    instance->ClearContent();
}

TEST_F(AnimatixManagerTest, ExternalScenes) {
    Scene("fx/spark.aix",
          "<animatix id=\"s0\" timeline_length=\"1\"><object id=\"go\" timeline_length=\"1\" visible=\"0\" />"
          "</animatix>");
    Scene("fx/spark_1.aix", "<animatix id=\"s1\" timeline_length=\"1\" />");
    Scene("fx/spark_2.aix", "<animatix id=\"s2\" timeline_length=\"1\" />");
    AnimatixObjectPtr host(new CAnimatixObject());
    host->externalAnimatix = String("fx/spark");
    host->externalRandomPool = 3;
    // With a pool of 3, draws 0..10922 pick the plain name.
    bool sawPlain = false;
    bool sawVariant = false;
    // Runs 41 seeds spread over the range, enough to meet both the plain name and a variant, which
    // the check after the loop makes sure of.
    for (uint32_t seed = 1; seed < 400000; seed += 9973) {
        CrtSRand(seed);
        const int draw = CrtRand();
        // Seeds again with the same value, so the update draws the very number the test has just
        // seen. This lets the expected name be computed from the draw: 10922 is a third of 32767,
        // rounded down.
        CrtSRand(seed);
        // Forgets the previous pick and its instance, so each seed chooses afresh.
        host->playInfo.Clear();
        host->UpdateExternalAnimatix();
        const std::string name = host->playInfo.externalInstanceName.c_str();
        EXPECT_EQ(name == "fx/spark", draw <= 10922) << draw;
        // The first choice is the plain name, never a variant numbered 0.
        EXPECT_EQ(name.find("_0"), std::string::npos);
        ASSERT_TRUE(host->playInfo.externalInstance) << name;
        EXPECT_EQ(host->playInfo.externalInstance->parent.Get(), host.Get());
        (name == "fx/spark" ? sawPlain : sawVariant) = true;
    }
    EXPECT_TRUE(sawPlain && sawVariant);
    host->ClearContent();

    // Without pool or repeat: made once; a failed load is not tried again.
    AnimatixObjectPtr once(new CAnimatixObject());
    once->externalAnimatix = String("fx/spark");
    // The item "go" is invisible in the file, so finding it visible after the load proves that it
    // was started.
    once->externalForceStart = String("go");
    once->UpdateExternalAnimatix();
    CAnimatixObject* first = once->playInfo.externalInstance.Get();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->FindItemRecursive(String("go"), false)->visible) << "the force-start item starts";
    once->UpdateExternalAnimatix();
    EXPECT_EQ(once->playInfo.externalInstance.Get(), first);
    // A changed name drops the old instance even though the new scene cannot be loaded, and the
    // object is left without one.
    once->externalAnimatix = String("later");
    once->UpdateExternalAnimatix();
    EXPECT_FALSE(once->playInfo.externalInstance);
    // The scene now exists, but the name was already recorded at the failed attempt. As long as
    // the name stays the same, no new load is made.
    Scene("later", "<animatix timeline_length=\"1\" />");
    once->UpdateExternalAnimatix();
    EXPECT_FALSE(once->playInfo.externalInstance) << "the failed name stays recorded";
    once->ClearContent();

    // Repeat: a fresh instance per loop.
    AnimatixObjectPtr repeat(new CAnimatixObject());
    repeat->externalAnimatix = String("fx/spark");
    repeat->externalRandomRepeat = true;
    repeat->UpdateExternalAnimatix();
    CAnimatixObject* loop0 = repeat->playInfo.externalInstance.Get();
    ASSERT_NE(loop0, nullptr);
    // Keeps the first instance alive past its replacement. Otherwise the new one could be
    // allocated at the same address and the inequality check below would fail by chance.
    AnimatixObjectPtr keep(loop0);
    // The loop recorded here is compared with the object's loop count. While they agree the
    // instance is kept; raising loopCount to 1 makes them differ and brings a new one.
    repeat->playInfo.lastLoopIndex = 0;
    repeat->UpdateExternalAnimatix();
    EXPECT_EQ(repeat->playInfo.externalInstance.Get(), loop0) << "same loop";
    repeat->loopCount = 1;
    repeat->UpdateExternalAnimatix();
    EXPECT_NE(repeat->playInfo.externalInstance.Get(), loop0);
    EXPECT_TRUE(repeat->playInfo.externalInstance);
    repeat->ClearContent();
}

TEST_F(AnimatixManagerTest, ASceneThatNamesItselfStopsNesting) {
    Scene("self.aix", "<animatix id=\"self\" timeline_length=\"5\" external_animatix=\"self\" />");
    const int32_t handle = M().Start(0.0f, 0.0f, false, false, String("self"));
    ASSERT_GE(handle, 0);
    M().Update(0.1f, 0.1f);
    int depth = 0;
    // Follows the chain of external instances down from the playing root. It counts 8 links, so
    // the root and its nested copies make 9 objects, and the innermost has no instance of its own.
    for (CAnimatixObject* o = M().GetObject(handle); o->playInfo.externalInstance;
         o = o->playInfo.externalInstance.Get()) {
        ++depth;
    }
    EXPECT_EQ(depth, 8);
    // Collecting textures also has to come to an end on the scene that names itself; the result is
    // empty as it has no sprite.
    EXPECT_EQ(Textures("self"), std::set<std::string>{});
}

TEST_F(AnimatixManagerTest, StartingAndStopping) {
    Scene("hud/a.aix", "<animatix id=\"a\" timeline_length=\"10\" />");
    EXPECT_EQ(M().Start(0.0f, 0.0f, false, false, String("hud/none")), -1);
    // Two starts of one file, with and without the extension, give two separate playing scenes
    // with consecutive handles. The fourth argument chooses between the whole screen and the
    // viewport.
    const int32_t h1 = M().Start(0.0f, 1.0f, false, false, String("hud/a.aix"));
    const int32_t h2 = M().Start(0.0f, 1.0f, false, true, String("hud/a"));
    ASSERT_GE(h1, 0);
    EXPECT_EQ(h2, h1 + 1);
    const CAnimatixManager::CPlaying* screen = M().FindByHandle(h1);
    const CAnimatixManager::CPlaying* viewport = M().FindByHandle(h2);
    ASSERT_TRUE(screen && viewport);
    EXPECT_EQ(screen->rootInfo.size.x, 800.0f);
    EXPECT_EQ(screen->rootInfo.center.y, 300.0f);
    EXPECT_EQ(viewport->rootInfo.size.x, 400.0f);
    // With a width of 400 and its center at 210, the viewport begins 10 pixels from the left edge
    // of the screen.
    EXPECT_EQ(viewport->rootInfo.center.x, 210.0f);
    EXPECT_EQ(viewport->rootInfo.center.y, 170.0f);
    EXPECT_TRUE(screen->rootInfo.startRandomizedByCaller);
    EXPECT_EQ(screen->relativePosition.x, 0.5f);

    // Restarting a playing root: a new handle, the old one is gone.
    AnimatixObjectPtr root(M().GetObject(h1));
    const int32_t h3 = M().StartObject(0.0f, 2.0f, false, false, root);
    EXPECT_EQ(h3, h2 + 1);
    EXPECT_EQ(M().GetObject(h1), nullptr);
    // The old handle is not redirected to the new scene: settings made through it fail.
    EXPECT_FALSE(M().SetAlpha(h1, 0.5f));
    EXPECT_EQ(M().GetObject(h3), root.Get());

    // Settings by handle.
    EXPECT_FALSE(M().SetSize(999, 1.0f, 1.0f));
    // A width of -1 ends up as the full 800, while the height becomes the 300 passed in.
    EXPECT_TRUE(M().SetSize(h3, -1.0f, 300.0f));
    EXPECT_EQ(M().FindByHandle(h3)->rootInfo.size.x, 800.0f);
    EXPECT_EQ(M().FindByHandle(h3)->rootInfo.size.y, 300.0f);
    EXPECT_TRUE(M().SetAlpha(h3, 0.5f));
    EXPECT_EQ(M().GetAlpha(h3), 0.5f);
    // An unknown handle reads as alpha 0, so the value alone does not tell a missing scene from a
    // fully faded one.
    EXPECT_EQ(M().GetAlpha(999), 0.0f);

    // A blended stop of a full scene: 2 s of real time, alpha on the way down.
    EXPECT_TRUE(M().Stop(h3, 2.0f));
    M().Update(1.0f, 0.0f);
    EXPECT_FLOAT_EQ(M().GetAlpha(h3), 0.25f);
    M().Update(0.9f, 0.0f);
    EXPECT_NE(M().GetObject(h3), nullptr);
    M().Update(0.1f, 0.0f);
    EXPECT_EQ(M().GetObject(h3), nullptr);
    EXPECT_FALSE(M().Stop(h3, 0.0f));

    // Without blend: gone at once.
    EXPECT_TRUE(M().Stop(h2, 0.0f));
    EXPECT_EQ(M().GetObject(h2), nullptr);
    // Looks the root up by object instead of by handle; its last scene ended with the fade above.
    EXPECT_EQ(M().FindPlaying(root.Get()), nullptr);
}

TEST_F(AnimatixManagerTest, FrameUpdatesFollowTheirClocks) {
    Scene("clock.aix", "<animatix timeline_length=\"2\" timeline_loop=\"1\" />");
    Scene("once.aix", "<animatix timeline_length=\"1\" />");
    Scene("random.aix", "<animatix timeline_length=\"4\" timeline_loop=\"1\" timeline_loop_start_random=\"1\" />");
    const int32_t game = M().Start(0.0f, 0.0f, false, false, String("clock"));
    // Fades in over 0.5 s of real time, so a frame of 0.25 s brings the alpha to 0.5 even though
    // game time stands still.
    const int32_t engine = M().Start(0.5f, 0.0f, false, false, String("clock"));
    const int32_t once = M().Start(0.0f, 0.0f, false, false, String("once"));
    ASSERT_TRUE(M().SetUseEngineTime(engine, true));
    EXPECT_EQ(M().GetAlpha(engine), 0.0f) << "fading in";

    M().Update(0.25f, 0.0f);  // the game is paused
    EXPECT_EQ(M().FindByHandle(game)->time, 0.0f);
    EXPECT_EQ(M().FindByHandle(engine)->time, 0.25f);
    EXPECT_FLOAT_EQ(M().GetAlpha(engine), 0.5f);

    // Real and game time differ on purpose. The fade has had 0.75 s and stops at 1 instead of
    // going past it, the looping scene on game time gets 1.5 s, and the 1 s scene without a loop
    // runs past its end.
    M().Update(0.5f, 1.5f);
    EXPECT_EQ(M().GetAlpha(engine), 1.0f);
    EXPECT_EQ(M().FindByHandle(game)->time, 1.5f);
    EXPECT_EQ(M().GetObject(once), nullptr) << "a root that ends stops";
    M().Update(0.0f, 1.0f);
    // The clock reached 1.5 + 1.0 = 2.5 s in a loop of 2 s, which leaves 0.5.
    EXPECT_FLOAT_EQ(M().FindByHandle(game)->time, 0.5f) << "the stored clock wraps with the loop";
    EXPECT_FLOAT_EQ(M().GetObject(game)->localTime, 0.5f);

    // A random start lands inside the length.
    std::set<float> starts;
    for (int i = 0; i < 5; ++i) {
        const int32_t h = M().Start(0.0f, 0.0f, false, false, String("random"));
        const float t = M().FindByHandle(h)->time;
        EXPECT_GE(t, 0.0f);
        EXPECT_LE(t, 4.0f);
        starts.insert(t);
    }
    // Guards against a start that is inside the range but fixed: at least two of the five starts
    // have to differ.
    EXPECT_GT(starts.size(), 1u);
    EXPECT_TRUE(M().SetPaused(game, true));
    M().Update(1.0f, 1.0f);
    EXPECT_FLOAT_EQ(M().FindByHandle(game)->time, 0.5f);
}

// The HUD's switches: a frozen scene keeps its time while others run; the instance flag is stored; the stereo depth
// is the root's. A handle that is not playing answers false (and 0).
TEST_F(AnimatixManagerTest, FrozenScenesKeepTheirTime) {
    Scene("clock.aix", "<animatix timeline_length=\"2\" timeline_loop=\"1\" />");
    const int32_t frozen = M().Start(0.0f, 0.0f, false, false, String("clock"));
    const int32_t running = M().Start(0.0f, 0.0f, false, false, String("clock"));
    ASSERT_TRUE(M().SetFrozen(frozen, true));
    ASSERT_TRUE(M().SetInstanceFlag(running, true));
    M().Update(0.5f, 0.5f);
    EXPECT_EQ(M().FindByHandle(frozen)->time, 0.0f);
    EXPECT_EQ(M().FindByHandle(running)->time, 0.5f);
    EXPECT_TRUE(M().FindByHandle(running)->instanceFlag);
    EXPECT_FALSE(M().FindByHandle(frozen)->instanceFlag);
    ASSERT_TRUE(M().SetFrozen(frozen, false));
    M().Update(0.5f, 0.5f);
    // Time spent frozen is not made up: the scene goes on from 0 and reaches 0.5, not 1.0.
    EXPECT_EQ(M().FindByHandle(frozen)->time, 0.5f);
    ASSERT_TRUE(M().SetStereoDist(running, 3.5f));
    EXPECT_EQ(M().GetStereoDepth(running), 3.5f);
    EXPECT_FALSE(M().SetFrozen(9999, true));
    EXPECT_FALSE(M().SetInstanceFlag(9999, true));
    EXPECT_EQ(M().GetStereoDepth(9999), 0.0f);
}

TEST_F(AnimatixManagerTest, EventsQueueForScriptedScenesAndDispatchInOrder) {
    Scene("ev.aix", "<animatix id=\"r\" timeline_length=\"9\"><object id=\"x\" /></animatix>");
    const int32_t quiet = M().Start(0.0f, 0.0f, false, false, String("ev"));
    CAnimatixObject* quietRoot = M().GetObject(quiet);
    // The first argument names the playing root whose script gets the event, the second the object
    // it is about. The event is dropped if that root has no script id or, as below, is null.
    CAnimatixObject::PostEvent(quietRoot, quietRoot, String("e0"));
    EXPECT_EQ(M().GetQueuedEventCount(), 0u) << "no script id";
    CAnimatixObject::PostEvent(nullptr, quietRoot, String("e0"));
    EXPECT_EQ(M().GetQueuedEventCount(), 0u) << "not playing";

    const int32_t scripted = M().Start(0.0f, 0.0f, false, false, String("ev"));
    // From here on events carry the id 7; the second scene is a separate instance of the same
    // file, so the quiet one remains without a script.
    M().SetScriptId(scripted, 7);
    EXPECT_EQ(TakeEvents().front(), "7 r mouse_moved") << "a script id brings a hover update at once";
    CAnimatixObject* root = M().GetObject(scripted);
    CAnimatixObject* x = root->FindItemRecursive(String("x"), false);
    CAnimatixObject::PostEvent(root, x, String("first"));
    CAnimatixObject::PostEvent(root, root, String("second"));
    EXPECT_EQ(M().GetQueuedEventCount(), 2u);
    // Events queued during delivery wait for the next dispatch.
    static CAnimatixObject* s_root;
    // The lambda cannot capture if it is to serve as the delivery function, so the root is handed
    // over through a static.
    s_root = root;
    CAnimatixManager::SetEventDelivery([](int32_t scriptId, CAnimatixObject* object, const String& name) {
        RecordEvent(scriptId, object, name);
        // Posts from inside the delivery, while the queue is being worked through. The new event
        // must not join the current round, which ends with "second".
        if (std::string(name.c_str()) == "first") CAnimatixObject::PostEvent(s_root, s_root, String("third"));
    });
    GetAnimatixManager().DispatchEvents();
    EXPECT_EQ(Events(), (std::vector<std::string>{"7 x first", "7 r second"}));
    Events().clear();
    // Back to the plain recorder before the next dispatch, which then delivers the one event left
    // over.
    CAnimatixManager::SetEventDelivery(&RecordEvent);
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"7 r third"}));
}

TEST_F(AnimatixManagerTest, FramesAllocateNothingAndClearReturnsTheMemory) {
    // The shared clip scratch polygon grows once per process and stays.
    Scene("warm.aix",
          "<animatix timeline_length=\"1\"><curve id=\"clipping\"><node position=\"(0,0)\" />"
          "<node position=\"(1,0)\" /><node position=\"(0.5,1)\" /></curve></animatix>");
    // Plays and clears a clipped scene first, so the scratch polygon is already part of the
    // "before" figure. Otherwise its lasting growth would look like memory that Clear failed to
    // return.
    M().Start(0.0f, 0.0f, false, false, String("warm"));
    M().Clear();
    const uint64_t before = ManagerTestTaggedBytes();
    std::string text = "<animatix timeline_length=\"4\" timeline_loop=\"1\">";
    // Many looping objects with clipping and random sprites give each frame enough work that an
    // allocation per object would show in the figures.
    for (int i = 0; i < 50; ++i) {
        text +=
            "<object timeline_length=\"-0.5\" timeline_loop=\"1\" sprite=\"s\" sprite_random_pool=\"3\">"
            "<curve id=\"clipping\"><node position=\"(0,0)\" /><node position=\"(1,0)\" />"
            "<node position=\"(0.5,1)\" /></curve></object>";
    }
    text += "</animatix>";
    Scene("many.aix", text);
    {
        const int32_t handle = M().Start(0.0f, 0.0f, false, false, String("many"));
        ASSERT_GE(handle, 0);
        // Two frames may still allocate while things settle; only the third is measured, and it
        // must leave the tagged total unchanged.
        M().Update(0.1f, 0.1f);
        M().Update(0.1f, 0.1f);
        const uint64_t warm = ManagerTestTaggedBytes();
        M().Update(0.1f, 0.1f);
        EXPECT_EQ(ManagerTestTaggedBytes(), warm);
    }
    // Clear has to give up the cached templates as well as the playing scenes, since the total
    // must match the earlier figure to the byte. That figure was also taken right after a Clear,
    // so both describe an emptied manager.
    M().Clear();
    EXPECT_EQ(ManagerTestTaggedBytes(), before);
}

}  // namespace AnimatixManagerTestLocal
