// texgen FOLDER: writes the demo data's generated images below FOLDER (normally data).
#include <cstdio>
#include <filesystem>

#include "DemoFileWriter.h"
#include "texgen/TexGen.h"

namespace TexGenMainLocal {

const char kUsage[] =
    "usage: texgen FOLDER\n"
    "Writes the renderer's built-in textures (gradient, noise, thumb_mip, vcmLookup, dissolveMask) as PNG files\n"
    "and the console's background (console.tga) in FOLDER/textures (the demo's data folder: data), making the\n"
    "folder, and lists each file written.\n";

}  // namespace TexGenMainLocal

int main(int argc, char** argv) {
    using namespace TexGenMainLocal;
    const int argumentsDone = DemoFileWriter::CheckFolderArgument(argc, argv, kUsage);
    if (argumentsDone >= 0) return argumentsDone;
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "textures";
    for (const texgen::BuiltinImage& image : texgen::MakeBuiltinImages()) {
        std::vector<uint8_t> png;
        if (!texgen::EncodeImage(image, &png)) {
            std::fprintf(stderr, "texgen: cannot encode %s\n", image.name.c_str());
            return 1;
        }
        if (!DemoFileWriter::WriteDemoFile("texgen", folder / (image.name + ".png"), png.data(), png.size())) return 1;
    }
    return DemoFileWriter::WriteDemoFiles("texgen", folder, texgen::MakeDemoTextureFiles()) ? 0 : 1;
}
