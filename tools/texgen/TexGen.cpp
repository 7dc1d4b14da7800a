// The renderer's built-in textures as images.
#include "texgen/TexGen.h"

#include <cmath>
#include <string>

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


namespace TexGenConsoleLocal {

constexpr uint32_t kConsoleWidth = 2048;
constexpr uint32_t kConsoleHeight = 1024;

void Put16(std::string& out, uint32_t value) {
    out.push_back(char(value & 0xFF));
    out.push_back(char((value >> 8) & 0xFF));
}

// An 18-byte header: true-colour RLE (10), 32 bits, 8 alpha bits, rows top to bottom.
std::string TgaHeader(uint32_t width, uint32_t height) {
    std::string out;
    out.push_back(0);   // no image id
    out.push_back(0);   // no colour map
    out.push_back(10);  // run-length coded true colour
    out.append(5, '\0');
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, width);
    Put16(out, height);
    out.push_back(32);
    out.push_back(char(0x28));  // top-down, 8 alpha bits
    return out;
}

// One row of a single ARGB colour as repeat packets of at most 128 pixels.
void PutRow(std::string& out, uint32_t width, uint32_t argb) {
    for (uint32_t left = width; left > 0;) {
        const uint32_t run = left < 128 ? left : 128;
        out.push_back(char(0x80 | (run - 1)));
        out.push_back(char(argb & 0xFF));
        out.push_back(char((argb >> 8) & 0xFF));
        out.push_back(char((argb >> 16) & 0xFF));
        out.push_back(char((argb >> 24) & 0xFF));
        left -= run;
    }
}

uint32_t Mix(uint32_t from, uint32_t to, uint32_t step, uint32_t steps) { return from + (to - from) * step / steps; }

}  // namespace TexGenConsoleLocal

DemoFile MakeConsoleBackground() {
    using namespace TexGenConsoleLocal;
    DemoFile file{"console.tga", TgaHeader(kConsoleWidth, kConsoleHeight)};
    for (uint32_t y = 0; y < kConsoleHeight; ++y) {
        uint32_t argb;
        if (y + 2 >= kConsoleHeight) {
            argb = 0xFF80C0FF;  // the edge line under the input row
        } else {
            const uint32_t alpha = Mix(0xA0, 0xE0, y, kConsoleHeight);
            const uint32_t red = Mix(0x08, 0x04, y, kConsoleHeight);
            const uint32_t green = Mix(0x14, 0x0A, y, kConsoleHeight);
            uint32_t blue = Mix(0x30, 0x20, y, kConsoleHeight);
            if (y % 4 == 3) blue += 0x0C;  // a faint scan line
            argb = (alpha << 24) | (red << 16) | (green << 8) | blue;
        }
        PutRow(file.bytes, kConsoleWidth, argb);
    }
    return file;
}

std::vector<DemoFile> MakeDemoTextureFiles() { return {MakeConsoleBackground()}; }

}  // namespace texgen
