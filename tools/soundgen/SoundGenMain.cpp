// soundgen FOLDER: writes the demo sound files into FOLDER (normally data/sound).
#include <cstdio>

#include "soundgen/SoundGen.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: soundgen FOLDER\n");
        return 2;
    }
    const std::vector<soundgen::DemoFile> files = soundgen::MakeDemoSoundFiles();
    if (files.empty()) {
        std::fprintf(stderr, "soundgen: cannot encode the sounds\n");
        return 1;
    }
    for (const soundgen::DemoFile& file : files) {
        const std::string path = std::string(argv[1]) + "/" + file.name;
        FILE* out = std::fopen(path.c_str(), "wb");
        if (!out || std::fwrite(file.bytes.data(), 1, file.bytes.size(), out) != file.bytes.size()) {
            std::fprintf(stderr, "soundgen: cannot write %s\n", path.c_str());
            if (out)
                std::fclose(out);
            return 1;
        }
        std::fclose(out);
        std::printf("%s (%zu bytes)\n", path.c_str(), file.bytes.size());
    }
    return 0;
}
