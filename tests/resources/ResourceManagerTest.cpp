// Resource managers through a scripted test kind: names, counts, device data, defaults, updates, reloads,
// listings, teardown, self-requests and concurrent use.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "render/ResourceManagers.h"
#include "render/TextureRes.h"
#include "render/scene/RenderSceneResources.h"
#include "resources/ResourceManager.h"

namespace {

// What each test name does when it is loaded.
struct TestResScript {
    bool loadable = true;
    std::vector<std::string> dependencies;
    bool needsUpdate = false;
};

// Load and NeedsUpdate read this with operator[], so a name without a script gets a default entry
// on first use: it loads, has no dependencies and needs no update.
std::map<std::string, TestResScript> g_testResScripts;
std::vector<std::string> g_testResEvents;
int g_testResDestroyed = 0;

class CTestRes;
// A resource is built from its name alone, so Load reaches its manager through this pointer. It
// stays on the fixture's manager even while a test runs a second one of its own.
CResourceManager<CTestRes>* g_testResManager = nullptr;

class CTestRes : public CRenderingRes {
public:
    explicit CTestRes(String n) : CRenderingRes(n) {}
    ~CTestRes() override {
        // A resource that fails to load is destroyed too and counted here, so a test that counts
        // what a teardown destroys sets the counter back to 0 first.
        ++g_testResDestroyed;
        g_testResEvents.push_back(std::string("destroy ") + name.c_str());
    }
    bool Load() override {
        g_testResEvents.push_back(std::string("load ") + name.c_str());
        // The reference stays valid through the loop below: loading a dependency may insert
        // another script, and inserting into a std::map moves no existing element.
        const TestResScript& script = g_testResScripts[name.c_str()];
        for (const std::string& dependency : script.dependencies) {
            // The reference taken by Get passes to the dependency list, so there is no Release
            // here. Counting again when adding would leave tex at 2 after mesh loads, not at 1. A
            // null result is not listed.
            if (CTestRes* got = g_testResManager->Get(String(dependency.c_str()))) {
                dependencies.Add(got);
            }
        }
        return script.loadable;
    }
    void Unload() override { g_testResEvents.push_back(std::string("unload ") + name.c_str()); }
    bool CreateDeviceData() override {
        g_testResEvents.push_back(std::string("create ") + name.c_str());
        return true;
    }
    void ReleaseDeviceData() override { g_testResEvents.push_back(std::string("release ") + name.c_str()); }
    bool NeedsUpdate() override { return g_testResScripts[name.c_str()].needsUpdate; }
    void Update(float gameTime) override {
        // The cast drops the fraction, so a time of 7.0f is logged as "update anim 7".
        g_testResEvents.push_back(std::string("update ") + name.c_str() + " " + std::to_string(int(gameTime)));
    }
};

class ResourceManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Scripts, events and the counter are globals that outlive a test, so they are reset
        // before the new manager can load anything.
        g_testResScripts.clear();
        g_testResScripts["fallback"] = {};
        g_testResEvents.clear();
        g_testResDestroyed = 0;
        m_manager = std::make_unique<CResourceManager<CTestRes>>("fallback");
        g_testResManager = m_manager.get();
    }
    void TearDown() override {
        // The destructors run by DestroyAll still log to the event list. The pointer is cleared
        // afterwards, so that it does not outlive the manager it names.
        m_manager->DestroyAll();
        g_testResManager = nullptr;
    }
    std::unique_ptr<CResourceManager<CTestRes>> m_manager;
};

}  // namespace

TEST_F(ResourceManagerTest, BothSeparatorsNameOneResourceStoredWithBackslashes) {
    CTestRes* a = m_manager->Get(String("a/b"));
    CTestRes* b = m_manager->Get(String("a\\b"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_STREQ(a->name.c_str(), "a\\b");
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_EQ(m_manager->resources.Count(), 1u);
}

TEST_F(ResourceManagerTest, CountsDropToZeroKeepTheObjectAndComeBackWithDependenciesAndDeviceData) {
    g_testResScripts["mesh"] = {true, {"tex"}, false};
    g_testResScripts["tex"] = {};
    CTestRes* mesh = m_manager->Get(String("mesh"));
    CTestRes* again = m_manager->Get(String("mesh"));
    ASSERT_EQ(mesh, again);
    EXPECT_EQ(mesh->GetRefCount(), 2);
    // The dependency list holds a base type. The cast is valid because the Load above adds nothing
    // but CTestRes objects.
    CTestRes* tex = static_cast<CTestRes*>(mesh->dependencies[0]);
    EXPECT_EQ(tex->GetRefCount(), 1) << "counted once, by mesh's Load";
    // The first Release takes the count from 2 to 1. The second reaches 0, which gives back the
    // count on tex and drops the device data, while both objects stay mapped.
    mesh->Release();
    mesh->Release();
    EXPECT_EQ(mesh->GetRefCount(), 0);
    EXPECT_EQ(tex->GetRefCount(), 0);
    EXPECT_FALSE(mesh->hasDeviceData);
    EXPECT_EQ(m_manager->resources.Count(), 2u) << "nothing is freed while the program runs";

    // With the log emptied here, the next Get has to account for every event in it, so a repeated
    // "load mesh" would show up in the comparison.
    g_testResEvents.clear();
    EXPECT_EQ(m_manager->Get(String("mesh")), mesh);
    EXPECT_EQ(mesh->GetRefCount(), 1);
    EXPECT_EQ(tex->GetRefCount(), 1);
    EXPECT_EQ(g_testResEvents, (std::vector<std::string>{"create tex", "create mesh"}))
        << "dependencies get their device data first, and nothing is loaded again";
    mesh->Release();
}

TEST_F(ResourceManagerTest, FailedLoadsGiveTheDefaultOnceOrNullAndRetry) {
    g_testResScripts["missing"] = {false, {}, false};
    CTestRes* first = m_manager->Get(String("missing"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, m_manager->defaultResource);
    EXPECT_STREQ(first->name.c_str(), "fallback");
    EXPECT_EQ(m_manager->resources.FindValue(String("fallback")), nullptr) << "not mapped under its own name";
    EXPECT_EQ(g_testResDestroyed, 1) << "the failed resource was destroyed at once";
    g_testResEvents.clear();
    // The failed name is now mapped to the default, so this Get finds an entry and just raises the
    // count from 1 to 2.
    EXPECT_EQ(m_manager->Get(String("missing")), first);
    EXPECT_TRUE(g_testResEvents.empty()) << "no second Load, no new default";
    EXPECT_EQ(first->GetRefCount(), 2);
    first->Release();
    first->Release();

    // A manager that has no default to give returns null and maps nothing. The name stays unknown,
    // so the next Get runs Load again and succeeds once the script allows it.
    CResourceManager<CTestRes> noDefault("");
    g_testResEvents.clear();
    EXPECT_EQ(noDefault.Get(String("missing")), nullptr);
    EXPECT_EQ(noDefault.resources.Count(), 0u);
    g_testResScripts["missing"].loadable = true;
    CTestRes* later = noDefault.Get(String("missing"));
    ASSERT_NE(later, nullptr) << "tried again";
    EXPECT_EQ(g_testResEvents.front(), "load missing");
    later->Release();
    noDefault.DestroyAll();
}

TEST_F(ResourceManagerTest, UpdateListTakesAnimatedResourcesOnce) {
    g_testResScripts["anim"] = {true, {}, true};
    g_testResScripts["still"] = {};
    CTestRes* anim = m_manager->Get(String("anim"));
    // The second request finds the resource already mapped and must not list it again, or
    // UpdateAll would log "update anim 7" twice.
    m_manager->Get(String("anim"));
    m_manager->Get(String("still"));
    EXPECT_EQ(m_manager->updateList.Count(), 1u);
    g_testResEvents.clear();
    m_manager->UpdateAll(7.0f);
    EXPECT_EQ(g_testResEvents, (std::vector<std::string>{"update anim 7"}));
    EXPECT_EQ(m_manager->updateList[0], anim);
}

TEST_F(ResourceManagerTest, ReloadsRecreateDeviceDataOnlyWhenItExists) {
    CTestRes* held = m_manager->Get(String("held"));
    g_testResEvents.clear();
    EXPECT_TRUE(held->Reload());
    EXPECT_EQ(g_testResEvents, (std::vector<std::string>{"release held", "unload held", "load held", "create held"}));

    // At count 0 the device data is gone, so this reload skips the release and create steps and
    // leaves just unload and load.
    held->Release();
    g_testResEvents.clear();
    EXPECT_TRUE(held->Reload());
    EXPECT_EQ(g_testResEvents, (std::vector<std::string>{"unload held", "load held"}));

    CEngineRes plain(String("plain"));
    EXPECT_TRUE(plain.Reload());
}

TEST_F(ResourceManagerTest, DebugLinesAndInfos) {
    char line[32];
    CEngineRes twelve(String("textures\\abc"));
    // DebugLine gives the format itself, not a formatted line, and returns its length: 24
    // characters up to the last %3d plus the newline make 25. The rendering variant adds " %s", so
    // it needs 29 bytes with the terminator and fits the 32 of the buffer.
    EXPECT_EQ(twelve.DebugLine(line), 25);
    EXPECT_STREQ(line, "%s% 48s ref#:%3d dep:%3d\n");
    CRenderingRes rendering(String("textures\\abc"));
    rendering.DebugLine(line);
    EXPECT_STREQ(line, "%s% 48s ref#:%3d dep:%3d %s\n");

    g_testResScripts["mesh"] = {true, {"tex"}, false};
    CTestRes* mesh = m_manager->Get(String("mesh"));
    // CreateDeviceData of the test kind sets no handle, so the test sets one itself before it asks
    // for the info.
    mesh->deviceHandle = 5;
    ResourceInfo info;
    mesh->GetInfo(info);
    EXPECT_STREQ(info.name.c_str(), "mesh");
    EXPECT_EQ(info.refCount, 1);
    EXPECT_EQ(info.dependencyCount, 1);
    EXPECT_TRUE(info.resident);
    TDynArray<ResourceInfo> infos;
    m_manager->GetResourceInfos(infos);
    EXPECT_EQ(infos.Count(), 2u);
}

TEST_F(ResourceManagerTest, DestroyAllDestroysTheDefaultOnce) {
    g_testResScripts["x"] = {false, {}, false};
    g_testResScripts["y"] = {false, {}, false};
    m_manager->Get(String("x"));
    m_manager->Get(String("y"));
    m_manager->Get(String("z"));
    // The failed x and y objects were already counted when they were requested. Three names are
    // mapped at this point, but x and y share the default, so two objects remain to be destroyed.
    g_testResDestroyed = 0;
    m_manager->DestroyAll();
    EXPECT_EQ(g_testResDestroyed, 2) << "z and the default";
    EXPECT_EQ(m_manager->resources.Count(), 0u);
    EXPECT_EQ(m_manager->defaultResource, nullptr);
}

TEST_F(ResourceManagerTest, ANameRequestedDuringItsOwnCreationGetsTheDefault) {
    g_testResScripts["self"] = {true, {"self"}, false};
    g_testResScripts["ping"] = {true, {"pong"}, false};
    g_testResScripts["pong"] = {true, {"ping"}, false};
    // While self is loading, its own Load asks for "self" again. Creating it once more would
    // recurse without end, so the inner request gets the default and the outer one still returns
    // the real resource.
    CTestRes* self = m_manager->Get(String("self"));
    ASSERT_NE(self, nullptr);
    EXPECT_STREQ(self->name.c_str(), "self");
    ASSERT_EQ(self->dependencies.Count(), 1u);
    EXPECT_EQ(self->dependencies[0], m_manager->defaultResource);
    // The cycle is cut at its second step: ping loads pong, pong asks for ping, which is still
    // being created, and gets the default. The result is ping with pong as dependency, and pong
    // with the default.
    CTestRes* ping = m_manager->Get(String("ping"));
    CTestRes* pong = static_cast<CTestRes*>(ping->dependencies[0]);
    EXPECT_STREQ(pong->name.c_str(), "pong");
    EXPECT_EQ(pong->dependencies[0], m_manager->defaultResource);
    EXPECT_EQ(*m_manager->resources.FindValue(String("ping")), ping) << "the running creation maps its name";
}

TEST_F(ResourceManagerTest, OverlappingThreadsKeepCountsExact) {
    g_testResScripts["shared"] = {true, {"leaf"}, false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this] {
            // The 4 threads make 2000 pairs of Get and Release on one name. The count can reach 0
            // many times along the way, and each return from 0 has to count leaf again, so one
            // lost step would leave a count other than 0.
            for (int i = 0; i < 500; ++i) {
                CTestRes* r = m_manager->Get(String("shared"));
                r->Release();
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    CTestRes* shared = *m_manager->resources.FindValue(String("shared"));
    EXPECT_EQ(shared->GetRefCount(), 0);
    EXPECT_EQ(shared->dependencies[0]->GetRefCount(), 0);
    EXPECT_EQ(m_manager->resources.Count(), 2u);
}

TEST(DestroyAllResourceManagersTest, ReleasesThePreloadedTexturesFirst) {
    CTextureRes preloaded(String("ui\\logo"));
    // The reference brings the count to 1, and the teardown has to bring it back to 0. The texture
    // lives on the stack, so it may be released but not deleted; the null entry beside it has to
    // be skipped.
    preloaded.AddRef(false);
    g_renderSceneResources.preloadedTextures.Add(&preloaded);
    g_renderSceneResources.preloadedTextures.Add(nullptr);
    DestroyAllResourceManagers();
    EXPECT_EQ(preloaded.GetRefCount(), 0);
    EXPECT_EQ(g_textureManager.resources.Count(), 0u);
    // The list is global and would otherwise keep the address of a local that is about to go.
    g_renderSceneResources.preloadedTextures.Clear();
}
