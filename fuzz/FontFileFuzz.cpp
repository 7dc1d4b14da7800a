// libFuzzer entry for the BMFont reader: any bytes must parse or fail without a fault, and what parses must
// build its glyph and kerning tables and measure a text.
#include <cstddef>
#include <cstdint>

#include "render/FontRes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FontFileData parsed;
    if (!ParseFontFile(data, uint32_t(size), parsed, nullptr)) {
        return 0;
    }
    // Without page names the build gets no textures, so it needs no file system or renderer.
    parsed.pageNames.Clear();
    CFontRes font(String("fuzz"));
    font.Build(parsed);
    volatile int32_t sum = 0;
    for (uint32_t c = 0; c < 256; ++c) {
        if (const FontGlyph* glyph = font.GetGlyph(uint8_t(c))) {
            sum = sum + glyph->advance + font.GetKerning(uint8_t(c), uint8_t(255 - c));
        }
    }
    return 0;
}
