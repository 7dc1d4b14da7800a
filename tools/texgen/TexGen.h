// The demo data's generated images: the same bytes on every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace texgen {

struct DemoFile {
    std::string name;  // file name inside data/textures
    std::string bytes;
};

// The console's background, "console.tga": a run-length coded 32-bit image, 2048 x 1024, a dark translucent
// blue that deepens toward its lower edge, faint scan lines and a bright line along the lower edge (under the
// input row).
DemoFile MakeConsoleBackground();

// Every file texgen writes, in a fixed order.
std::vector<DemoFile> MakeDemoTextureFiles();

}  // namespace texgen
