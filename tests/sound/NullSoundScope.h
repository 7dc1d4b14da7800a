// A started sound engine over the null output for the tests of code that plays sounds (the UI, the console,
// Animatix): its global project comes from memory, and the null output records every event started. It takes
// over g_soundEngine (and g_fileSystem, unless given one to register on) while it lives; data/sound/click.wav is
// there for events that need a sample to sound.
#pragma once

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "console/CVarTable.h"
#include "core/FileSystem.h"
#include "platform/audio/NullOutput.h"
#include "platform/audio/SoundSystem.h"
#include "sound/SoundEngine.h"

class CNullSoundScope {
public:
    // project: the text of data/sound/global.fev. fileSystem: where to register it, or null for a file
    // system of the scope's own.
    explicit CNullSoundScope(const char* project, CFileSystem* fileSystem = nullptr) {
        setenv("IQ_AUDIO", "null", 1);
        audio::ResetNullDrivers();
        s_null_sound.SetInt(0);
        savedFileSystem = g_fileSystem;
        if (!fileSystem) {
            ownFileSystem = std::make_unique<CFileSystem>(String("/nonexistent-null-sound"), String(""));
            fileSystem = ownFileSystem.get();
            g_fileSystem = fileSystem;
        }
        projectText = project;
        fileSystem->RegisterMemoryFile(String("data/sound/global.fev"), projectText.data(), int(projectText.size()));
        // The bundled click, for events that need a sample to sound.
        std::ifstream in(std::string(IQ_TEST_DATA_DIR) + "/../../data/sound/click.wav", std::ios::binary);
        clickBytes.assign(std::istreambuf_iterator<char>(in), {});
        fileSystem->RegisterMemoryFile(String("data/sound/click.wav"), clickBytes.data(), int(clickBytes.size()));
        savedEngine = g_soundEngine;
        engine = std::make_unique<CSoundEngine>();
        g_soundEngine = engine.get();
        started = engine->Init();
    }
    ~CNullSoundScope() {
        g_soundEngine = savedEngine;
        engine.reset();
        g_fileSystem = savedFileSystem;
        unsetenv("IQ_AUDIO");
    }
    CNullSoundScope(const CNullSoundScope&) = delete;
    CNullSoundScope& operator=(const CNullSoundScope&) = delete;

    // "path:category" of every event started so far, in order.
    std::vector<std::string> Started() const {
        std::vector<std::string> out;
        audio::NullOutput* output = Output();
        if (!output) {
            return out;
        }
        for (const auto& event : output->started) {
            out.push_back(event.path + ":" + event.category);
        }
        return out;
    }
    void ClearStarted() const {
        if (audio::NullOutput* output = Output()) {
            output->started.clear();
        }
    }
    audio::NullOutput* Output() const {
        return engine && engine->m_eventSystem ? engine->m_eventSystem->GetNullOutput() : nullptr;
    }

    std::unique_ptr<CSoundEngine> engine;
    bool started = false;

private:
    std::unique_ptr<CFileSystem> ownFileSystem;
    CFileSystem* savedFileSystem = nullptr;
    CSoundEngine* savedEngine = nullptr;
    std::string projectText;
    std::string clickBytes;
};
