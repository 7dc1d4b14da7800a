// aixgen FOLDER: writes the demo Animatix scenes and their atlas into FOLDER (normally data).
#include <cstdio>
#include <filesystem>
#include <string>

#include "aixgen/AixGen.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: aixgen FOLDER\n");
        return 2;
    }
    const std::vector<aixgen::DemoFile> files = aixgen::MakeDemoAnimatixFiles();
    if (files.empty()) {
        std::fprintf(stderr, "aixgen: cannot write the scenes\n");
        return 1;
    }
    for (const aixgen::DemoFile& file : files) {
        const std::filesystem::path path = std::filesystem::path(argv[1]) / file.name;
        std::error_code ignored;
        std::filesystem::create_directories(path.parent_path(), ignored);
        FILE* out = std::fopen(path.c_str(), "wb");
        if (!out || std::fwrite(file.bytes.data(), 1, file.bytes.size(), out) != file.bytes.size()) {
            std::fprintf(stderr, "aixgen: cannot write %s\n", path.c_str());
            if (out) {
                std::fclose(out);
            }
            return 1;
        }
        std::fclose(out);
        std::printf("%s (%zu bytes)\n", path.c_str(), file.bytes.size());
    }
    return 0;
}
