// fontgen: renders the printable ASCII characters of a TrueType font into one page image (white, coverage in
// alpha, 2 texels apart so outlines do not touch) and writes a BMFont binary version 3 file with the kerning
// pairs the font gives.
//   fontgen <font.ttf> <pixel size> <output folder> <name>   ->   <name>.fnt and <name>_0.png
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kFirst = 32;
constexpr int kLast = 126;
constexpr int kPageWidth = 256;
constexpr int kPadding = 2;
// Below this the glyphs are unreadable; above it the widest ones no longer fit the page width.
constexpr int kMinPixelSize = 4;
constexpr int kMaxPixelSize = 128;

// The range 4 to 128 is spelled out here, while the error message prints the constants, so
// changing kMinPixelSize or kMaxPixelSize means editing this text too.
const char kUsage[] =
    "usage: fontgen FONT PIXELS FOLDER NAME\n"
    "Renders the printable ASCII characters of the TrueType font FONT at PIXELS pixels (a whole number from 4\n"
    "to 128) into FOLDER/NAME.fnt (BMFont binary) and its page FOLDER/NAME_0.png, making FOLDER when missing.\n"
    "The demo's default font: fontgen /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf 14 data/fonts generic\n";

// The pixel size from its text: digits only, within the range; 0 otherwise.
int ParsePixelSize(const char* text) {
    int value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        // Testing the value before the next digit is added stops a long number from overflowing:
        // for "1290" the value is 129 when the 0 comes, and the function returns 0.
        if (*p < '0' || *p > '9' || value > kMaxPixelSize) {
            return 0;
        }
        value = value * 10 + (*p - '0');
    }
    return value >= kMinPixelSize && value <= kMaxPixelSize ? value : 0;
}

// One rendered character: its place on the page, its offsets and advance in whole pixels, and a
// tightly packed copy of its coverage. The copy is needed because FreeType reuses the face's glyph
// slot for the next character.
struct Glyph {
    int id = 0;
    int x = 0, y = 0, width = 0, height = 0;
    int xOffset = 0, yOffset = 0, xAdvance = 0;
    std::vector<uint8_t> coverage;
};

void PutU8(std::vector<uint8_t>& b, int v) { b.push_back(uint8_t(v)); }
// Writes little-endian, low byte first: 300 is 0x012C and becomes 2C 01. A negative value comes
// out in two's complement, -1 as FF FF.
void PutU16(std::vector<uint8_t>& b, int v) {
    b.push_back(uint8_t(v & 0xFF));
    b.push_back(uint8_t((v >> 8) & 0xFF));
}
void PutU32(std::vector<uint8_t>& b, uint32_t v) {
    PutU16(b, int(v & 0xFFFF));
    PutU16(b, int(v >> 16));
}
// Each block is a type byte, a 32-bit length that does not count these five bytes, and the
// content, so a block has to be complete before it is appended.
void PutBlock(std::vector<uint8_t>& file, int type, const std::vector<uint8_t>& block) {
    PutU8(file, type);
    PutU32(file, uint32_t(block.size()));
    file.insert(file.end(), block.begin(), block.end());
}

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp, so a failure in the png calls below
    // lands in this branch, which frees the structures and closes the file before returning false.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, uint32_t(width), uint32_t(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        png_write_row(png, const_cast<uint8_t*>(&rgba[size_t(y) * width * 4]));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Closing flushes what stdio still buffers, so a full disk may show up only here and has to
    // count as a failure.
    return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 5 || argv[1][0] == '-') {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string fontPath = argv[1];
    const int pixelSize = ParsePixelSize(argv[2]);
    const std::string folder = argv[3];
    const std::string name = argv[4];
    if (pixelSize == 0) {
        std::fprintf(stderr, "fontgen: the pixel size '%s' is not a whole number from %d to %d\n", argv[2],
                     kMinPixelSize, kMaxPixelSize);
        return 2;
    }
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) {
        std::fprintf(stderr, "fontgen: cannot create %s: %s\n", folder.c_str(), made.message().c_str());
        return 1;
    }
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, fontPath.c_str(), 0, &face) ||
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize))) {
        std::fprintf(stderr, "fontgen: cannot open %s at %d pixels\n", fontPath.c_str(), pixelSize);
        return 1;
    }
    // FreeType gives these in 26.6 fixed point, 64 units to a pixel; the shift rounds down to
    // whole pixels.
    const int ascender = int(face->size->metrics.ascender >> 6);
    const int lineHeight = int(face->size->metrics.height >> 6);

    std::vector<Glyph> glyphs;
    int penX = kPadding, penY = kPadding, rowHeight = 0;
    for (int c = kFirst; c <= kLast; ++c) {
        if (FT_Load_Char(face, FT_ULong(c), FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL)) {
            continue;
        }
        const FT_GlyphSlot slot = face->glyph;
        Glyph g;
        g.id = c;
        g.width = int(slot->bitmap.width);
        g.height = int(slot->bitmap.rows);
        g.xOffset = slot->bitmap_left;
        // Turns FreeType's height above the baseline into a distance down from the top of the
        // line: with an ascender of 13 and a bitmap top of 10 the glyph starts 3 pixels down. It
        // is negative for a glyph that rises above the ascender.
        g.yOffset = ascender - slot->bitmap_top;
        // Adding 32 rounds to the nearest pixel: 600 units are 9.375 pixels, and (600 + 32) >> 6
        // gives 9.
        g.xAdvance = int((slot->advance.x + 32) >> 6);
        // The widest glyph that passes has 256 - 2 * 2 = 252 texels. It then fits an empty row, so
        // one wrap below is enough.
        if (g.width + 2 * kPadding > kPageWidth) {
            std::fprintf(stderr, "fontgen: character %d of %s is too wide for the page at %d pixels\n", c,
                         fontPath.c_str(), pixelSize);
            return 1;
        }
        g.coverage.resize(size_t(g.width) * g.height);
        for (int y = 0; y < g.height; ++y) {
            for (int x = 0; x < g.width; ++x) {
                // Source rows are pitch bytes apart, which can be more than the width, while the
                // copy is packed at exactly g.width.
                g.coverage[size_t(y) * g.width + x] = slot->bitmap.buffer[y * slot->bitmap.pitch + x];
            }
        }
        // Starts a new row when the glyph and its padding would pass the right edge: at penX 240 a
        // 16 wide glyph needs 258 of 256 texels. The new row begins below the tallest glyph of the
        // last one.
        if (penX + g.width + kPadding > kPageWidth) {
            penX = kPadding;
            penY += rowHeight + kPadding;
            rowHeight = 0;
        }
        g.x = penX;
        g.y = penY;
        penX += g.width + kPadding;
        rowHeight = g.height > rowHeight ? g.height : rowHeight;
        glyphs.push_back(g);
    }
    // The height doubles from 16 until the last row and its padding fit: with penY 70 and a row of
    // 15 it needs 87 and becomes 128.
    int pageHeight = 16;
    while (pageHeight < penY + rowHeight + kPadding) {
        pageHeight *= 2;
    }

    std::vector<uint8_t> rgba(size_t(kPageWidth) * pageHeight * 4, 0);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        // Colour is white even where nothing is drawn, so a filtered lookup at an outline blends
        // only the alpha and brings in no dark fringe.
        rgba[i] = rgba[i + 1] = rgba[i + 2] = 0xFF;
    }
    for (const Glyph& g : glyphs) {
        for (int y = 0; y < g.height; ++y) {
            for (int x = 0; x < g.width; ++x) {
                rgba[(size_t(g.y + y) * kPageWidth + g.x + x) * 4 + 3] = g.coverage[size_t(y) * g.width + x];
            }
        }
    }
    const std::string pageName = name + "_0.png";
    const std::string pagePath = folder + "/" + pageName;
    if (!WritePng(pagePath, kPageWidth, pageHeight, rgba)) {
        std::fprintf(stderr, "fontgen: cannot write %s: %s\n", pagePath.c_str(), std::strerror(errno));
        return 1;
    }

    std::vector<uint8_t> file = {'B', 'M', 'F', 3};
    std::vector<uint8_t> info;
    PutU16(info, pixelSize);
    PutU8(info, 0);     // bit field: not smooth, not unicode, not italic, not bold
    PutU8(info, 0);     // character set
    PutU16(info, 100);  // vertical stretch
    PutU8(info, 1);     // supersampling
    for (int i = 0; i < 4; ++i) {
        PutU8(info, 0);  // padding
    }
    PutU8(info, kPadding);  // spacing
    PutU8(info, kPadding);
    PutU8(info, 0);  // outline
    const std::string fontName = face->family_name ? face->family_name : "font";
    info.insert(info.end(), fontName.begin(), fontName.end());
    info.push_back(0);
    PutBlock(file, 1, info);

    std::vector<uint8_t> common;
    PutU16(common, lineHeight);
    PutU16(common, ascender);
    PutU16(common, kPageWidth);
    PutU16(common, pageHeight);
    PutU16(common, 1);
    PutU8(common, 0);
    PutU8(common, 0);  // alpha holds the glyph, the colour channels are white
    PutU8(common, 4);
    PutU8(common, 4);
    PutU8(common, 4);
    PutBlock(file, 2, common);

    std::vector<uint8_t> pages(pageName.begin(), pageName.end());
    pages.push_back(0);
    PutBlock(file, 3, pages);

    std::vector<uint8_t> chars;
    for (const Glyph& g : glyphs) {
        PutU32(chars, uint32_t(g.id));
        PutU16(chars, g.x);
        PutU16(chars, g.y);
        PutU16(chars, g.width);
        PutU16(chars, g.height);
        // Offsets may be negative, and the mask keeps the low 16 bits: -2 is stored as 0xFFFE.
        PutU16(chars, g.xOffset & 0xFFFF);
        PutU16(chars, g.yOffset & 0xFFFF);
        PutU16(chars, g.xAdvance & 0xFFFF);
        PutU8(chars, 0);
        PutU8(chars, 15);
    }
    PutBlock(file, 4, chars);

    std::vector<uint8_t> kerning;
    if (FT_HAS_KERNING(face)) {
        for (const Glyph& first : glyphs) {
            for (const Glyph& second : glyphs) {
                FT_Vector delta;
                if (FT_Get_Kerning(face, FT_Get_Char_Index(face, FT_ULong(first.id)),
                                   FT_Get_Char_Index(face, FT_ULong(second.id)), FT_KERNING_DEFAULT, &delta)) {
                    continue;
                }
                // Rounds to the nearest pixel in both directions, as integer division cuts towards
                // zero: -40 becomes -72 / 64 = -1, while 20 becomes 52 / 64 = 0 and is dropped.
                const int amount = int((delta.x + (delta.x >= 0 ? 32 : -32)) / 64);
                if (amount != 0) {
                    PutU32(kerning, uint32_t(first.id));
                    PutU32(kerning, uint32_t(second.id));
                    PutU16(kerning, amount & 0xFFFF);
                }
            }
        }
    }
    if (!kerning.empty()) {
        PutBlock(file, 5, kerning);
    }
    const std::string fntPath = folder + "/" + name + ".fnt";
    FILE* out = std::fopen(fntPath.c_str(), "wb");
    const bool written = out != nullptr && std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // Saved before fclose, which may change errno; when fopen failed this is its reason.
    const int writeError = errno;
    // The order matters: fclose runs for any opened file, even after a short write, so the file is
    // closed before the error is reported.
    if (out == nullptr || std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "fontgen: cannot write %s: %s\n", fntPath.c_str(),
                     std::strerror(written ? errno : writeError));
        return 1;
    }
    std::printf("%s: %zu characters, %zu kerning pairs, page %d x %d\n", fntPath.c_str(), glyphs.size(),
                kerning.size() / 10, kPageWidth, pageHeight);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return 0;
}
