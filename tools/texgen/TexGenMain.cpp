// texgen FOLDER: writes the demo data's generated images below FOLDER (normally data).
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include "DemoFileWriter.h"
#include "texgen/TexGen.h"

namespace TexGenMainLocal {

const char kUsage[] =
    "usage: texgen FOLDER\n"
    "Writes the renderer's built-in textures (gradient, noise, thumb_mip, vcmLookup, dissolveMask) and the HUD's\n"
    "pictures (gui_icon_*, dlc0_*), the options pages' (gamma_test, pad_layout) and the menu windows' atlas\n"
    "(_hud_menu) and the loading screen's (loading_*) as PNG files and the console's\n"
    "background (console.tga) in FOLDER/textures (the demo's data folder: data), the demo level's surfaces\n"
    "(demo_checker, demo_noise) and its second hall's effects (demo_glow, demo_streak, demo_mark_d) in\n"
    "FOLDER/levels/demo/textures, making the folders, and lists each file written.\n";

}  // namespace TexGenMainLocal

// Gathers the images for FOLDER/textures in one list, encodes and writes them one by one, then
// does the same for the demo level's folder and last writes the raw files. The first failure ends
// the run with 1, and the files written before it are not removed.
int main(int argc, char** argv) {
    using namespace TexGenMainLocal;
    const int argumentsDone = DemoFileWriter::CheckFolderArgument(argc, argv, kUsage);
    // A value of 0 or more is the exit code of a run that ends here; a negative one means argv[1]
    // can be used.
    if (argumentsDone >= 0) return argumentsDone;
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "textures";
    std::vector<texgen::BuiltinImage> images = texgen::MakeBuiltinImages();
    // The returned vector lives until its loop ends, so its images can be moved out, pixels and
    // all, instead of copied.
    for (texgen::BuiltinImage& image : texgen::MakeHudImages()) images.push_back(std::move(image));
    for (texgen::BuiltinImage& image : texgen::MakeOptionsImages()) images.push_back(std::move(image));
    for (texgen::BuiltinImage& image : texgen::MakeMenuImages()) images.push_back(std::move(image));
    for (texgen::BuiltinImage& image : texgen::MakeLoadingImages()) images.push_back(std::move(image));
    for (const texgen::BuiltinImage& image : images) {
        std::vector<uint8_t> png;
        if (!texgen::EncodeImage(image, &png)) {
            std::fprintf(stderr, "texgen: cannot encode %s\n", image.name.c_str());
            return 1;
        }
        if (!DemoFileWriter::WriteDemoFile("texgen", folder / (image.name + ".png"), png.data(), png.size())) return 1;
    }
    const std::filesystem::path levelFolder = std::filesystem::path(argv[1]) / "levels" / "demo" / "textures";
    // A loop of their own, because their folder differs. The image name alone forms the file name,
    // so it has to be unique within its folder.
    for (const texgen::BuiltinImage& image : texgen::MakeDemoLevelImages()) {
        std::vector<uint8_t> png;
        if (!texgen::EncodeImage(image, &png)) {
            std::fprintf(stderr, "texgen: cannot encode %s\n", image.name.c_str());
            return 1;
        }
        if (!DemoFileWriter::WriteDemoFile("texgen", levelFolder / (image.name + ".png"), png.data(), png.size())) {
            return 1;
        }
    }
    // These come as finished bytes, so they skip the PNG step and carry their full file name.
    return DemoFileWriter::WriteDemoFiles("texgen", folder, texgen::MakeDemoTextureFiles()) ? 0 : 1;
}
