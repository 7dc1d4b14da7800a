// soundgen FOLDER: writes the demo sound files into FOLDER (normally data/sound).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "soundgen/SoundGen.h"

namespace SoundGenMainLocal {

const char kUsage[] =
    "usage: soundgen FOLDER\n"
    "Writes the demo sound projects and samples into FOLDER (the demo's is data/sound), making it when\n"
    "missing, and lists each file written with its size.\n";

// Writes the bytes as the whole file; false, with errno saying why, when opening, writing or closing failed.
bool WriteWholeFile(const std::filesystem::path& path, const std::string& bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    const int writeError = errno;
    const bool closed = std::fclose(out) == 0;
    if (!written) errno = writeError;
    return written && closed;
}

}  // namespace SoundGenMainLocal

int main(int argc, char** argv)
{
    using namespace SoundGenMainLocal;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // A name starting with '-' is a mistyped option, not a folder to fill.
    if (argc != 2 || argv[1][0] == '-' || argv[1][0] == '\0') {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::vector<soundgen::DemoFile> files = soundgen::MakeDemoSoundFiles();
    if (files.empty()) {
        std::fprintf(stderr, "soundgen: cannot encode the sounds\n");
        return 1;
    }
    for (const soundgen::DemoFile& file : files) {
        const std::filesystem::path path = std::filesystem::path(argv[1]) / file.name;
        std::error_code made;
        std::filesystem::create_directories(path.parent_path(), made);
        if (made) {
            std::fprintf(stderr, "soundgen: cannot create %s: %s\n", path.parent_path().c_str(),
                         made.message().c_str());
            return 1;
        }
        if (!WriteWholeFile(path, file.bytes)) {
            std::fprintf(stderr, "soundgen: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
        std::printf("%s (%zu bytes)\n", path.c_str(), file.bytes.size());
    }
    return 0;
}
