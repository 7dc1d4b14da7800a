// The generated images, written as run-length coded TGA: rows of few colours stay small in the repository.
#include "texgen/TexGen.h"

namespace texgen {
namespace TexGenLocal {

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

}  // namespace TexGenLocal

DemoFile MakeConsoleBackground() {
    using namespace TexGenLocal;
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
