// texgen FOLDER: writes the generated demo images into FOLDER (normally data/textures).
#include <cstdio>
#include <cstring>

#include "texgen/TexGen.h"

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("usage: texgen FOLDER\nWrites the generated demo images (console.tga) into FOLDER.\n");
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: texgen FOLDER\n");
        return 2;
    }
    for (const texgen::DemoFile& file : texgen::MakeDemoTextureFiles()) {
        const std::string path = std::string(argv[1]) + "/" + file.name;
        FILE* out = std::fopen(path.c_str(), "wb");
        if (!out || std::fwrite(file.bytes.data(), 1, file.bytes.size(), out) != file.bytes.size()) {
            std::fprintf(stderr, "texgen: cannot write %s\n", path.c_str());
            if (out) std::fclose(out);
            return 1;
        }
        std::fclose(out);
        std::printf("%s (%zu bytes)\n", path.c_str(), file.bytes.size());
    }
    return 0;
}
