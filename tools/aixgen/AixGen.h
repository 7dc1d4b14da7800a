// The demo data's Animatix scenes and their atlas, built as object trees and written with the scene writer.
#pragma once

#include <string>
#include <vector>

namespace aixgen {

struct DemoFile {
    std::string name;  // path inside data/, '/' separated
    std::string bytes;
};

// Every generated file, in a fixed order; empty when a scene cannot be written.
std::vector<DemoFile> MakeDemoAnimatixFiles();

}  // namespace aixgen
