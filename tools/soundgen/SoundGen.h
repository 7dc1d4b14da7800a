// The demo data's sounds and sound projects, synthesised: the same bytes on every run.
#pragma once

#include <string>
#include <vector>

namespace soundgen {

struct DemoFile {
    std::string name;  // file name inside data/sound
    std::string bytes;
};

// Every file of data/sound, in a fixed order; empty when a sound cannot be encoded.
std::vector<DemoFile> MakeDemoSoundFiles();

}  // namespace soundgen
