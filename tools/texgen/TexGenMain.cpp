// texgen FOLDER: writes the demo data's generated images below FOLDER (normally data).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "texgen/TexGen.h"

namespace TexGenMainLocal {

const char kUsage[] =
    "usage: texgen FOLDER\n"
    "Writes the renderer's built-in textures (gradient, noise, thumb_mip, vcmLookup, dissolveMask) as PNG files\n"
    "and the console's background (console.tga) in FOLDER/textures (the demo's data folder: data), making the\n"
    "folder, and lists each file written.\n";

bool WriteWholeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    const int writeError = errno;
    const bool closed = std::fclose(out) == 0;
    if (!written) errno = writeError;
    return written && closed;
}

}  // namespace TexGenMainLocal

int main(int argc, char** argv) {
    using namespace TexGenMainLocal;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-' || argv[1][0] == '\0') {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "textures";
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) {
        std::fprintf(stderr, "texgen: cannot create %s: %s\n", folder.c_str(), made.message().c_str());
        return 1;
    }
    for (const texgen::BuiltinImage& image : texgen::MakeBuiltinImages()) {
        std::vector<uint8_t> png;
        const std::filesystem::path path = folder / (image.name + ".png");
        if (!texgen::EncodeImage(image, &png)) {
            std::fprintf(stderr, "texgen: cannot encode %s\n", image.name.c_str());
            return 1;
        }
        if (!WriteWholeFile(path, png)) {
            std::fprintf(stderr, "texgen: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
        std::printf("%s (%zu bytes)\n", path.c_str(), png.size());
    }
    for (const texgen::DemoFile& file : texgen::MakeDemoTextureFiles()) {
        const std::filesystem::path path = folder / file.name;
        if (!WriteWholeFile(path, std::vector<uint8_t>(file.bytes.begin(), file.bytes.end()))) {
            std::fprintf(stderr, "texgen: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
        std::printf("%s (%zu bytes)\n", path.c_str(), file.bytes.size());
    }
    return 0;
}
