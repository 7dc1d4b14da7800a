// Pictures a whole-game run on the OpenGL device asks for as it plays, read from the back buffer as a frame's
// drawing ends, and what the tests count in them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "BackBufferImage.h"

// A run without the render thread draws each frame on the main thread inside EndFrame: on entry the back buffer
// holds the frame presented last. The player names the picture it wants (its index, -1 for none); the next frame's
// end reads it and clears the wish.
class CFrameShots {
public:
    explicit CFrameShots(size_t count) : pictures(count) {}

    void OnEndFrame(int& wanted) {
        if (wanted >= 0 && size_t(wanted) < pictures.size() && pictures[size_t(wanted)].Read()) wanted = -1;
    }

    std::vector<CBackBufferImage> pictures;
};

// How many pixels of the picture's top-left corner (at most width by height) are plainly red: the console's failure
// colour, not the menu's nor the level's own colours.
inline uint32_t RedPixelsTopLeft(const CBackBufferImage& picture, uint32_t width, uint32_t height) {
    width = picture.width < width ? picture.width : width;
    height = picture.height < height ? picture.height : height;
    uint32_t n = 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t p = picture.pixels[size_t(y) * picture.width + x];
            const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            n += r >= 150 && g < 70 && b < 70;
        }
    }
    return n;
}
