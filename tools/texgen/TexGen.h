// The demo data's generated images, the same bytes on every run: the renderer's built-in textures (what each one
// holds is what the shaders read from it) and the console's background.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace texgen {

struct BuiltinImage {
    std::string name;  // the texture name; the file is textures/<name>.png
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;  // A8R8G8B8, rows from the top
};

// gradient: 256 x 1, every channel equal to x (a lookup ramp).
// noise: 64 x 64 grey, white noise from the engine's generator (seed 1), opaque.
// thumb_mip: 32 x 32 checker of 4-texel squares in two greys (0x80 and 0xC0), the stand-in a streaming
//   texture shows before its first mip arrives.
// vcmLookup: 256 x 1, colour channels equal to x, alpha 255 (the identity colour map).
// dissolveMask: 64 x 64, alpha a smooth tileable value noise in 0..255, colour white.
std::vector<BuiltinImage> MakeBuiltinImages();

// The HUD's pictures, white shapes on transparency (the HUD tints them): the statistics icons "gui_icon_*" (64 x 64),
// the survival HUD's "dlc0_enemy" (64 x 64), "dlc0_bracket_open" and "dlc0_bracket_close" (32 x 64),
// "dlc0_arrow_up", "dlc0_arrow_down" and "dlc0_arrow_none" (32 x 32), and the survival maps' pictures
// "dlc0_map_hall" and "dlc0_map_pad" (128 x 64), and "hud_solid" (8 x 8, opaque white).
std::vector<BuiltinImage> MakeHudImages();

// The options pages' pictures: "gamma_test" (256 x 128, opaque), one-texel rows of black and white around a
// centred 64 x 64 square of the grey (0xBA) that they average to at a display gamma of 2.2, and "pad_layout"
// (256 x 160), a game pad's outline in white on transparency with its triggers and bumpers at the top, the left
// stick up left, the d-pad and the right stick below, the face buttons up right (the label rows of the pad
// layout page point at them).
std::vector<BuiltinImage> MakeOptionsImages();
// The menu windows' atlas "_hud_menu" (256 x 256; the atlas file hud_menu.qat names its texture with a leading
// "_"): the window body "window" (0,0 128x128, a dark translucent teal that deepens downward), its frame
// "window_border" (128,0 128x128, a teal line of 1 texel along the edges, clear inside), the caption bar
// "window_caption" (0,128 256x32, teal fading out to the right, a bright line along its lower edge) and the
// inner panel "bg" (0,160 128x96, a faint translucent teal). The rest is clear.
std::vector<BuiltinImage> MakeMenuImages();
// The loading screen's pictures (its sprites by name): "loading_bg" (64 x 64, a dark blue-grey deepening
// downward), "loading_picture" (256 x 128, the stone room seen from a corner, lit through the opening),
// "loading_bar" (64 x 8, the skin's teal), "loading_bar_frame" (64 x 8, a teal outline), "loading_spinner"
// (64 x 64, three quarters of a white ring), "loading_skip" (256 x 32, the words "PRESS ANY KEY" in white),
// "loading_title" (256 x 32, "KORVANE REDLINE") and the saving indicator's "hud_saving" (128 x 32, "SAVING").
std::vector<BuiltinImage> MakeLoadingImages();
// The demo level's surfaces, written to levels/demo/textures: "demo_checker" (128 x 128, 16-texel squares in a
// light and a dark stone grey, for the room's floor, walls and ceiling) and "demo_noise" (64 x 64, a warm brown
// with tileable value noise, for its pillars and crates), both opaque; the second hall's "demo_glow" (64 x 64,
// white, alpha falling from the centre to 0 at the rim) and "demo_streak" (16 x 64, a pale blue streak whose
// alpha grows towards its foot) and the decal "demo_mark_d" (64 x 64, a sooty disc with a dark rim, transparent
// outside it).
std::vector<BuiltinImage> MakeDemoLevelImages();

// The PNG file of an image (alpha kept).
bool EncodeImage(const BuiltinImage& image, std::vector<uint8_t>* png);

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
