// A fixture for playing Animatix scenes: a scratch data folder, an 800x600 screen, fake textures and an event log.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "animatix/AnimatixManager.h"
#include "animatix/AnimatixObject.h"
#include "core/CrtRand.h"
#include "core/FileSystem.h"
#include "render/scene/Draw2DRecorder.h"

// Gives each test fresh global state: SetUp swaps in a file system over a new temporary folder,
// installs the texture lookup and event callback and resets the manager, and TearDown puts these
// back. A test builds a tree with Read or registers scene text with Scene, starts a tree with
// Play, then collects what fired with TakeEvents. The manager, file system pointer and event log
// are process-wide, so two of these fixtures cannot be live together.
class AnimatixSceneFixture : public ::testing::Test {
protected:
    // Every name is a 64x32 texture except "missing".
    static AnimatixTexturePtr FixtureTexture(const String& name) {
        AnimatixTexturePtr texture;
        if (std::string(name.c_str()) != "missing") {
            texture = new CAnimatixTexture();
            texture->name = name;
            texture->width = 64;
            texture->height = 32;
        }
        return texture;
    }
    static std::vector<std::string>& Events() {
        // Static because the delivery callback is a plain function pointer with no fixture
        // instance to reach.
        static std::vector<std::string> s_events;
        return s_events;
    }
    static void RecordEvent(int32_t scriptId, CAnimatixObject* object, const String& eventName) {
        Events().push_back(std::to_string(scriptId) + " " + (object ? object->id.c_str() : "-") + " " +
                           eventName.c_str());
    }

    void SetUp() override {
        // mkdtemp overwrites the X's in place, so this must be a writable array.
        char pattern[] = "/tmp/iq_aixplay_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_previous = g_fileSystem;
        m_fileSystem = std::make_unique<CFileSystem>(String(m_folder.c_str()), String(""));
        g_fileSystem = m_fileSystem.get();
        SetAnimatixTextureLookup(&FixtureTexture);
        m_draw.SetScreenSize(800, 600);
        m_draw.SetViewport(Vec2{10.0f, 20.0f}, 400, 300);
        Events().clear();
        CAnimatixManager::SetEventDelivery(&RecordEvent);
        GetAnimatixManager() = CAnimatixManager{};
        GetAnimatixManager().UpdateAspect(0.75f);
        CrtSRand(1);
    }
    void TearDown() override {
        GetAnimatixManager().Clear();
        GetAnimatixManager() = CAnimatixManager{};
        CAnimatixManager::SetEventDelivery(nullptr);
        SetAnimatixTextureLookup(nullptr);
        g_fileSystem = m_previous;
        // Freed only after the global points elsewhere, so g_fileSystem never dangles.
        m_fileSystem.reset();
        rmdir(m_folder.c_str());
    }

    // Writes a scene file under the animatix folder; the name is taken as given.
    void Scene(const std::string& name, const std::string& text) {
        const String path = CAnimatixObject::GetScenePath(String(name.c_str()));
        // A failed ASSERT returns from Scene only; the calling test carries on.
        ASSERT_TRUE(g_fileSystem->RegisterMemoryFile(path, text.data(), int(text.size())));
    }
    static AnimatixObjectPtr Read(const std::string& text) {
        return ReadAnimatixText(String(text.c_str()), String("test.aix"));
    }
    // Plays the tree as a screen scene whose events reach the log under script id 5.
    int32_t Play(const AnimatixObjectPtr& root) {
        const int32_t handle = GetAnimatixManager().StartObject(0.0f, 0.0f, false, false, root);
        GetAnimatixManager().SetScriptId(handle, 5);
        return handle;
    }
    static std::vector<std::string> TakeEvents() {
        GetAnimatixManager().DispatchEvents();
        std::vector<std::string> taken;
        // The swap empties the log, so a second call returns only later events.
        taken.swap(Events());
        return taken;
    }

    std::string m_folder;
    CFileSystem* m_previous = nullptr;
    std::unique_ptr<CFileSystem> m_fileSystem;
    CDraw2DRecorder m_draw;
    // Declared after m_draw: members are destroyed in reverse order, so the scope ends while its
    // recorder still exists.
    CDraw2DRecorder::CScope m_drawScope{m_draw};
};
