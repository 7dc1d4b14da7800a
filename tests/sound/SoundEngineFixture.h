// A sound engine over the null output, its projects served from memory files of a test file system.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "console/CVarTable.h"
#include "core/FileSystem.h"
#include "platform/audio/NullOutput.h"
#include "platform/audio/SoundSystem.h"
#include "sound/SoundEngine.h"

namespace SoundEngineFixtureLocal {

// The global project: three categories, two presets, ducking rules (two unusable), nested groups.
constexpr const char* kGlobalProject = R"(<soundproject format="1" name="global">
<category name="music" volume="0.75"/>
<category name="gui"/>
<category name="weapon" volume="0.5"/>
<reverb name="off"/>
<reverb name="room" room="-1000"/>
<group name="category_ducking">
<property name="a" value="weapon, music, -6, 0.5, 1, 2"/>
<property name="b" value="weapon, gui, -60, 0, 0, 1, 2"/>
<property name="c" value="nocomma"/>
<property name="d" value=", music, -6, 1, 1, 1"/>
<property name="e" value=" gui	, music, 3, 1, 1, 1"/>
<event name="gamepaused" category="gui"/>
</group>
<group name="menu"><group name="sub"><event name="click" category="gui"><sound file="click.wav"/></event></group></group>
<group name="broken"><event name="gone"><sound file="missing.wav"/></event></group>
<event name="top"/>
</soundproject>)";

// The event's category "music" is not declared here but in kGlobalProject.
constexpr const char* kMusicProject = R"(<soundproject format="1" name="music">
<group name="music"><event name="credits" category="music"><sound file="click.wav"/></event></group>
</soundproject>)";

// A file that cannot be opened gives an empty string, not an error. Binary mode keeps the wave
// bytes unchanged.
inline std::string ReadBundled(const char* name) {
    std::ifstream in(std::string(IQ_TEST_DATA_DIR) + "/../../data/sound/" + name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace SoundEngineFixtureLocal

class SoundEngineTest : public ::testing::Test {
protected:
    // Prepares the environment but creates no engine. Start is a separate step, so a test can
    // first set cvars or script the drivers.
    void SetUp() override {
        using namespace SoundEngineFixtureLocal;
        setenv("IQ_AUDIO", "null", 1);
        audio::ResetNullDrivers();
        s_null_sound.SetInt(0);
        s_sound_forcestereo.SetInt(0);
        s_sound_forcemono.SetInt(0);
        fileSystem = std::make_unique<CFileSystem>(String("/nonexistent-sound-test"), String(""));
        savedFileSystem = g_fileSystem;
        g_fileSystem = fileSystem.get();
        AddFile("data/sound/global.fev", GlobalProject());
        AddFile("data/sound/music.fev", MusicProject());
        AddFile("data/sound/click.wav", ReadBundled("click.wav"));
        // Attached last, so the log begins with the calls made after set-up. It points at a
        // member, so TearDown has to detach it.
        audio::SetSetupCallLog(&calls);
    }
    // The engine is destroyed while g_fileSystem still points at the test file system; after that
    // the saved one is put back.
    void TearDown() override {
        audio::SetSetupCallLog(nullptr);
        // Cleared while the engine still exists, or the global would dangle after the reset.
        // Another value put there by a test is left alone.
        if (g_soundEngine == engine.get()) g_soundEngine = nullptr;
        engine.reset();
        g_fileSystem = savedFileSystem;
        audio::ResetNullDrivers();
        unsetenv("IQ_AUDIO");
    }
    // The projects a suite starts on.
    virtual const char* GlobalProject() const { return SoundEngineFixtureLocal::kGlobalProject; }
    virtual const char* MusicProject() const { return SoundEngineFixtureLocal::kMusicProject; }
    // A failed ASSERT leaves this helper but not its caller, which carries on. The size is passed
    // apart from the data, so zero bytes inside a wave file do not cut it short.
    void AddFile(const char* name, const std::string& bytes) {
        ASSERT_TRUE(fileSystem->RegisterMemoryFile(String(name), bytes.data(), int(bytes.size())));
    }
    // A started engine, reachable as g_soundEngine.
    void Start() {
        engine = std::make_unique<CSoundEngine>();
        // Set before Init, so code reached from Init already finds the engine through the global.
        g_soundEngine = engine.get();
        ASSERT_TRUE(engine->Init());
    }
    // FindValue yields a pointer to the stored bank pointer, or null for an unknown path. Start
    // must have run, since engine is dereferenced.
    CSoundBank* Bank(const char* path) const {
        CSoundBank* const* bank = engine->m_banks.FindValue(String(path));
        return bank ? *bank : nullptr;
    }

    std::unique_ptr<CFileSystem> fileSystem;
    CFileSystem* savedFileSystem = nullptr;
    std::unique_ptr<CSoundEngine> engine;
    std::vector<std::string> calls;
};
