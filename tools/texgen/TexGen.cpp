// The renderer's built-in textures as images.
#include "texgen/TexGen.h"

#include <cmath>

#include "platform/gfx/ImageCodec.h"

namespace texgen {
namespace TexGenLocal {

uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// The engine's own rand(): the classic linear congruential step, 0..32767.
struct Random {
    uint32_t seed = 1;
    uint32_t Next() {
        seed = seed * 214013u + 2531011u;
        return (seed >> 16) & 0x7FFFu;
    }
};

BuiltinImage Make(const char* name, uint32_t width, uint32_t height) {
    BuiltinImage image;
    image.name = name;
    image.width = width;
    image.height = height;
    image.pixels.resize(size_t(width) * height);
    return image;
}

}  // namespace TexGenLocal

std::vector<BuiltinImage> MakeBuiltinImages() {
    namespace L = TexGenLocal;
    std::vector<BuiltinImage> images;

    BuiltinImage gradient = L::Make("gradient", 256, 1);
    for (uint32_t x = 0; x < 256; ++x) gradient.pixels[x] = L::Argb(x, x, x, x);
    images.push_back(gradient);

    BuiltinImage noise = L::Make("noise", 64, 64);
    L::Random random;
    for (uint32_t& p : noise.pixels) {
        const uint32_t v = random.Next() & 0xFF;
        p = L::Argb(255, v, v, v);
    }
    images.push_back(noise);

    BuiltinImage thumb = L::Make("thumb_mip", 32, 32);
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
            const uint32_t v = ((x / 4 + y / 4) & 1) ? 0xC0 : 0x80;
            thumb.pixels[y * 32 + x] = L::Argb(255, v, v, v);
        }
    }
    images.push_back(thumb);

    BuiltinImage vcm = L::Make("vcmLookup", 256, 1);
    for (uint32_t x = 0; x < 256; ++x) vcm.pixels[x] = L::Argb(255, x, x, x);
    images.push_back(vcm);

    // Value noise on an 8 x 8 lattice, smoothly interpolated and wrapped so the mask tiles.
    BuiltinImage dissolve = L::Make("dissolveMask", 64, 64);
    uint32_t lattice[8][8];
    for (auto& row : lattice) {
        for (uint32_t& v : row) v = random.Next() & 0xFF;
    }
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            const uint32_t x0 = x / 8, y0 = y / 8;
            const double fx = (x % 8) / 8.0, fy = (y % 8) / 8.0;
            const double sx = fx * fx * (3.0 - 2.0 * fx), sy = fy * fy * (3.0 - 2.0 * fy);
            const double top = lattice[y0][x0] + (lattice[y0][(x0 + 1) % 8] - double(lattice[y0][x0])) * sx;
            const double bottom = lattice[(y0 + 1) % 8][x0] +
                                  (lattice[(y0 + 1) % 8][(x0 + 1) % 8] - double(lattice[(y0 + 1) % 8][x0])) * sx;
            const uint32_t a = uint32_t(std::lround(top + (bottom - top) * sy));
            dissolve.pixels[y * 64 + x] = L::Argb(a, 255, 255, 255);
        }
    }
    images.push_back(dissolve);
    return images;
}

bool EncodeImage(const BuiltinImage& image, std::vector<uint8_t>* png) {
    return gfx::GetImageCodec()->EncodePng(reinterpret_cast<const uint8_t*>(image.pixels.data()), image.width,
                                           image.height, true, png);
}

}  // namespace texgen
