// A sound system over in-memory files on a manual clock, with the test project and sample fixtures.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/audio/SoundSystem.h"

namespace AudioTestFixtureLocal {

// Feeds a sound system from a map of strings and a clock that the test moves by hand. SetUp
// registers Open, Read, Seek and Close as file hooks; an open file is a heap object that points at
// the bytes in the map and keeps its own read position, from Open until Close. AudioTest creates
// and initialises the system before a test and releases it afterwards. Its helpers load the
// project, start events and step time, checking the result codes on the way.
struct OpenFile {
    // Points into the map. std::map does not move its entries when others are added, so the
    // pointer holds until this entry is erased or the map is cleared.
    const std::string* bytes;
    uint32_t position;
};

inline std::map<std::string, std::string>& Files() {
    // One map serves the whole test program, which is why SetUp clears it.
    static std::map<std::string, std::string> files;
    return files;
}

inline audio::Result Open(const char* name, int, uint32_t* size, void** handle, void**) {
    auto found = Files().find(name ? name : "");
    if (found == Files().end()) return audio::RESULT_FILE_NOT_FOUND;
    *size = static_cast<uint32_t>(found->second.size());
    *handle = new OpenFile{&found->second, 0};
    return audio::RESULT_OK;
}

inline audio::Result Close(void* handle, void*) {
    delete static_cast<OpenFile*>(handle);
    return audio::RESULT_OK;
}

inline audio::Result Read(void* handle, void* buffer, uint32_t bytes, uint32_t* bytesRead, void*) {
    OpenFile& file = *static_cast<OpenFile*>(handle);
    const uint32_t left = static_cast<uint32_t>(file.bytes->size()) - file.position;
    // With 10 bytes left and 16 asked for, 10 are copied and the result is RESULT_FILE_EOF. A read
    // that ends exactly at the last byte is still RESULT_OK.
    const uint32_t count = bytes < left ? bytes : left;
    file.bytes->copy(static_cast<char*>(buffer), count, file.position);
    file.position += count;
    *bytesRead = count;
    return count == bytes ? audio::RESULT_OK : audio::RESULT_FILE_EOF;
}

inline audio::Result Seek(void* handle, uint32_t position, void*) {
    OpenFile& file = *static_cast<OpenFile*>(handle);
    // The position just past the last byte is allowed; a read from there gives 0 bytes and the
    // end-of-file result.
    if (position > file.bytes->size()) return audio::RESULT_FILE_EOF;
    file.position = position;
    return audio::RESULT_OK;
}

inline std::string ReadFixture(const char* name) {
    std::ifstream in(std::string(IQ_TEST_DATA_DIR) + "/data/" + name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace AudioTestFixtureLocal

// Samples live beside the project in "snd/"; tone1000.wav lasts 1000 ms, tone250.wav 250 ms.
constexpr const char* kTestProject = R"(<soundproject format="1" name="test">
<category name="weapon" volume="0.5"><category name="pistols" volume="0.5"/></category>
<category name="music"/>
<reverb name="hall" room="-1000" decaytime="2.5"/>
<reverb name="cave" room="-500"/>
<group name="weapons">
<property name="rule" value="weapon, music, -6"/>
<property name="second" value="b"/>
<group name="pistol">
<event name="shot" category="pistols" max_playbacks="2" steal="oldest"><sound file="tone1000.wav"><marker ms="250"/><marker ms="1500"/></sound><property name="managed" value="1"/></event>
<event name="quiet" max_playbacks="2" steal="quietest"><sound file="tone1000.wav"/></event>
<event name="fail" max_playbacks="2" steal="justfail"><sound file="tone1000.wav"/><parameter name="rpm" min="0" max="10" value="2"/></event>
</group>
</group>
<event name="loop" loop="1"><sound file="tone250.wav"/></event>
<event name="fade" fadeout="0.5" max_playbacks="2"><sound file="tone1000.wav"/></event>
<event name="silent"/>
<event name="voice" mode="3d" mindistance="2" maxdistance="20"><sound file="tone1000.wav"/></event>
<event name="linear" mode="3d" mindistance="2" maxdistance="12" rolloff="linear" coneinside="90" coneoutside="180" coneoutsidevolume="0.2"><sound file="tone1000.wav"/></event>
<event name="missing"><sound file="nothere.wav"/></event>
<event name="bad"><sound file="broken.wav"/></event>
<event name="stream" stream="1" loop="1"><sound file="tone1000.wav"/></event>
</soundproject>)";

// Subclasses change the set-up in two ways: by setting voices before calling SetUp, or by
// overriding BeforeInit, which runs when the system exists but is not yet initialised.
class AudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace AudioTestFixtureLocal;
        // The driver script is shared by the program, so one left by an earlier test must not
        // reach this system.
        audio::ResetNullDrivers();
        Files().clear();
        Files()["snd/test.fev"] = kTestProject;
        Files()["snd/tone1000.wav"] = ReadFixture("tone1000.wav");
        Files()["snd/tone250.wav"] = ReadFixture("tone250.wav");
        Files()["snd/broken.wav"] = ReadFixture("broken.wav");
        ASSERT_EQ(audio::SoundSystem::Create(&system), audio::RESULT_OK);
        audio::FileHooks hooks;
        hooks.open = Open;
        hooks.close = Close;
        hooks.read = Read;
        hooks.seek = Seek;
        // The hooks and the manual clock are in place before Init, so the system works with them
        // from its start.
        system->SetFileSystem(hooks, -1);
        system->UseManualClock();
        ASSERT_EQ(system->SetOutput(audio::OUTPUT_DEFAULT), audio::RESULT_OK);
        BeforeInit();
        ASSERT_EQ(system->Init(voices, audio::INIT_RIGHT_HANDED | audio::INIT_OCCLUSION_LOWPASS), audio::RESULT_OK);
    }
    void TearDown() override {
        // A test that releases the system itself must set the pointer to null, or it would be
        // released twice.
        if (system) system->Release();
    }
    // Set-up that must come before Init (another output, the speaker mode).
    virtual void BeforeInit() {}
    // A failed ASSERT here returns from this helper only; the test that called it goes on.
    void LoadTestProject() {
        ASSERT_EQ(system->Load("snd/test.fev", &project), audio::RESULT_OK) << system->GetLastErrorText();
    }
    audio::EventHandle Fetch(const char* path, uint32_t mode = audio::EVENT_DEFAULT) {
        audio::EventHandle event = audio::EventHandle::Null;
        EXPECT_EQ(system->GetEvent(path, mode, &event), audio::RESULT_OK) << path << ": " << system->GetLastErrorText();
        return event;
    }
    audio::EventHandle Play(const char* path) {
        audio::EventHandle event = Fetch(path);
        EXPECT_EQ(system->EventStart(event), audio::RESULT_OK) << path;
        return event;
    }
    uint32_t State(audio::EventHandle event) {
        // Starts at a value unlike an idle state of 0, so a call that writes nothing stands out.
        uint32_t state = 0xFFFF;
        EXPECT_EQ(system->EventGetState(event, &state), audio::RESULT_OK);
        return state;
    }
    void Step(double seconds) {
        // The clock moves first, so Update sees the new time. Step(0.0) applies pending changes
        // without letting time pass.
        system->AdvanceManualClock(seconds);
        ASSERT_EQ(system->Update(), audio::RESULT_OK);
    }
    float Audibility(audio::EventHandle event) {
        audio::EventInfo info;
        EXPECT_EQ(system->EventGetInfo(event, &info), audio::RESULT_OK);
        return info.audibility;
    }

    int voices = 64;
    audio::SoundSystem* system = nullptr;
    audio::ProjectHandle project = audio::ProjectHandle::Null;
};
