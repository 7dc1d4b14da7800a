// Font resources: the BMFont binary reader, glyph tables, the font cache and text measuring.
#include "render/FontRes.h"

#include <cmath>
#include <cstring>

#include "console/Console.h"
#include "core/FileSystem.h"
#include "core/Map.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/TextureRes.h"

// Turns BMFont binaries into glyph quads and kerning ranges indexed by character code, and
// measures text with them. Load reads the file, ParseFontFile checks it and splits it into
// records, and Build makes the tables that GetGlyph and GetKerning look up. One cache, reached
// through Cache(), maps requested names to fonts and also holds the two text shaders and the
// global text alpha. The measuring functions fetch their font through GetFontRes, which fills that
// cache on demand, and ShutdownFonts gives back the references it holds.
CResourceManager<CFontRes> g_fontManager("generic");
TextCameraHooks g_textCameraHooks;

namespace FontResLocal {

// The letters BMF and then the format version, so a file of another version fails the same
// comparison as a foreign file.
const uint8_t kSignature[4] = {0x42, 0x4D, 0x46, 0x03};

// Built from single bytes, so the result is little-endian on any host and p needs no alignment;
// records start at arbitrary offsets. Bytes 0x20 0x01 give 0x0120, which is 288.
uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
int16_t ReadS16(const uint8_t* p) { return int16_t(ReadU16(p)); }
uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Keyed by the name asked for, so several names can lead to one font. Each non-null entry owns one
// reference, which ShutdownFonts releases.
struct FontCache {
    TMap<String, CFontRes*, TaggedAllocator<MEMTAG_RENDER>> fonts;
    CShaderRes* fillShader = nullptr;
    CShaderRes* outlineShader = nullptr;
    float textAlpha = 1.0f;
};

// The static is constructed on the first call, so users do not depend on the initialisation order
// of globals.
FontCache& Cache() {
    static FontCache s_cache;
    return s_cache;
}

}  // namespace FontResLocal

// Walks blocks made of a type byte, a 4-byte size and that many bytes of payload. Records are
// appended to out, so pass a fresh one; after a failure it may be partly filled. The reason is
// written only on failure, and error may be null.
bool ParseFontFile(const uint8_t* data, uint32_t size, FontFileData& out, const char** error) {
    namespace L = FontResLocal;
    const char* unused = nullptr;
    // Bound to the caller's pointer or to a local dummy, so the failure paths can assign a reason
    // without testing error.
    const char*& why = error ? *error : unused;
    if (size < 4 || std::memcmp(data, L::kSignature, 4) != 0) {
        why = "not a BMFont binary version 3 file";
        return false;
    }
    uint32_t at = 4;
    while (at < size) {
        if (size - at < 5) {
            why = "block header cut short";
            return false;
        }
        const uint8_t type = data[at];
        const uint32_t blockSize = L::ReadU32(data + at + 1);
        at += 5;
        // Compared with the bytes that remain, not as at + blockSize, because that sum could wrap
        // for a huge declared size. The loop condition and the header check keep size - at from
        // going below zero.
        if (blockSize > size - at) {
            why = "block runs past the end of the file";
            return false;
        }
        const uint8_t* block = data + at;
        switch (type) {
            case 2:
                if (blockSize < 10) {
                    why = "common block too short";
                    return false;
                }
                out.lineHeight = L::ReadU16(block);
                out.textureWidth = L::ReadU16(block + 4);
                out.textureHeight = L::ReadU16(block + 6);
                out.pageCount = L::ReadU16(block + 8);
                out.hasCommon = true;
                break;
            case 3: {
                uint32_t start = 0;
                // Names are zero-terminated and packed back to back; the last may end at the
                // block's edge instead. Their order matters, since a character's page number
                // indexes this list. "a\0b\0" yields the ranges 0..1 and 2..3, then start is 4 and
                // the loop ends.
                while (start < blockSize) {
                    uint32_t end = start;
                    while (end < blockSize && block[end] != 0) {
                        ++end;
                    }
                    out.pageNames.Add(CStringBuffer::Concat(String(), reinterpret_cast<const char*>(block + start),
                                                            int32_t(end - start)));
                    start = end + 1;
                }
                break;
            }
            case 4:
                if (blockSize % 20 != 0) {
                    why = "character block is not a whole number of records";
                    return false;
                }
                for (uint32_t i = 0; i < blockSize; i += 20) {
                    const uint8_t* c = block + i;
                    FontFileData::Character ch;
                    ch.id = L::ReadU32(c);
                    ch.x = L::ReadU16(c + 4);
                    ch.y = L::ReadU16(c + 6);
                    ch.width = L::ReadU16(c + 8);
                    ch.height = L::ReadU16(c + 10);
                    ch.xOffset = L::ReadS16(c + 12);
                    ch.yOffset = L::ReadS16(c + 14);
                    ch.xAdvance = L::ReadS16(c + 16);
                    ch.page = c[18];
                    out.characters.Add(ch);
                }
                break;
            case 5:
                if (blockSize % 10 != 0) {
                    why = "kerning block is not a whole number of records";
                    return false;
                }
                for (uint32_t i = 0; i < blockSize; i += 10) {
                    const uint8_t* k = block + i;
                    out.kerning.Add(FontFileData::Kerning{L::ReadU32(k), L::ReadU32(k + 4), L::ReadS16(k + 8)});
                }
                break;
            default:
                // Block 1 (the font's description) and any unknown block: nothing of it is used.
                break;
        }
        // Steps by the declared size whatever the case above consumed, which is how unknown blocks
        // and extra bytes in a common block are passed over.
        at += blockSize;
    }
    // Characters that no glyph table or page could hold are dropped rather than read out of range later.
    uint32_t kept = 0;
    // Runs after the walk because the page count may come later in the file than the characters.
    // Compacting in place works since kept never exceeds i.
    for (uint32_t i = 0; i < out.characters.Count(); ++i) {
        const FontFileData::Character& ch = out.characters[i];
        if (ch.id > 0xFFFF || !out.hasCommon || ch.page >= out.pageCount) {
            continue;
        }
        out.characters[kept++] = ch;
    }
    // Noted before the resize: without a common block every character has just been dropped, and
    // the file must still fail rather than pass as an empty font. The size test also protects
    // Build, which divides by both texture dimensions.
    const bool hadCharacters = out.characters.Count() != 0;
    out.characters.Resize(kept);
    if (hadCharacters && (!out.hasCommon || out.textureWidth == 0 || out.textureHeight == 0)) {
        why = "characters without a texture size";
        return false;
    }
    return true;
}

CFontRes::~CFontRes() {
    // The manager may destroy a font the cache still names (at shutdown, or in a test): forget it first.
    FontResLocal::FontCache& cache = FontResLocal::Cache();
    // Names are gathered first and removed afterwards, so the map does not change under its
    // iterator.
    TDynArray<String, TaggedAllocator<MEMTAG_RENDER>> names;
    for (TMapIterator<String, CFontRes*, TaggedAllocator<MEMTAG_RENDER>> it(cache.fonts); !it.IsEnd(); it.Advance()) {
        if (it->value == this) {
            names.Add(it->key);
        }
    }
    for (const String& key : names) {
        cache.fonts.Remove(key);
    }
    Unload();
}

// Leaves spaceGlyph and the metrics as they are; with glyphs empty, GetGlyph returns null before
// it would reach spaceGlyph. Build calls this first because it appends to kerningPairs and
// pageTextures.
void CFontRes::Unload() {
    glyphs.Clear();
    kerningFirst.Clear();
    kerningEnd.Clear();
    kerningPairs.Clear();
    // The page textures are dependencies: the base releases them with the font's last reference.
    pageTextures.Clear();
}

bool CFontRes::Load() {
    const String path = String::Format("data/fonts/%s%s", name.c_str(), ".fnt");
    if (!g_fileSystem) {
        return false;
    }
    Ptr<CFileReaderContainer> file = g_fileSystem->OpenFile(path);
    if (!file || !file->file) {
        return false;
    }
    const int size = file->file->GetSize();
    TDynArray<uint8_t, TaggedAllocator<MEMTAG_RESOURCE>> bytes;
    // The negative test comes before the cast to unsigned. An empty file skips the read and is
    // turned down by the parser's signature check.
    if (size < 0 || !bytes.Resize(uint32_t(size)) || (size > 0 && file->file->Read(bytes.Data(), size) != size)) {
        g_console.Print(nullptr, 0xFFFF0000u, "Font \"%s\" could not be read\n", path.c_str());
        return false;
    }
    FontFileData parsed;
    const char* error = nullptr;
    if (!ParseFontFile(bytes.Data(), bytes.Count(), parsed, &error)) {
        g_console.Print(nullptr, 0xFFFF0000u, "Font \"%s\" is malformed: %s\n", path.c_str(), error);
        return false;
    }
    Build(parsed);
    return true;
}

// Expects records that passed ParseFontFile: ids up to 0xFFFF bound the tables at 65536 entries,
// and the texture size is not zero when there are characters.
void CFontRes::Build(const FontFileData& file) {
    Unload();
    const uint32_t count = file.characters.Count();
    if (count > 0) {
        uint32_t highest = 0;
        uint32_t space = 0;
        bool haveSpace = false;
        for (uint32_t i = 0; i < count; ++i) {
            highest = file.characters[i].id > highest ? file.characters[i].id : highest;
            // The first record with id 32 becomes the fallback; without one, space stays 0 and the
            // first record serves.
            if (!haveSpace && file.characters[i].id == 32) {
                space = i;
                haveSpace = true;
            }
        }
        TDynArray<FontFileData::Character, TaggedAllocator<MEMTAG_RESOURCE>> table;
        // Filled with the fallback first, so gaps between ids still have a glyph. With ids 32, 65
        // and 66 the table has 67 entries, and code 40 draws as the space. Codes above 66 get
        // spaceGlyph from GetGlyph instead.
        table.Resize(highest + 1);
        for (uint32_t code = 0; code <= highest; ++code) {
            table[code] = file.characters[space];
        }
        maxAdvance = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const FontFileData::Character& ch = file.characters[i];
            table[ch.id] = ch;
            // Testing for a positive advance first matters: a negative one cast to uint16_t would
            // win as a huge maximum.
            if (ch.xAdvance > 0 && uint16_t(ch.xAdvance) > maxAdvance) {
                maxAdvance = uint16_t(ch.xAdvance);
            }
        }
        glyphs.Resize(highest + 1);
        kerningFirst.Resize(highest + 1);
        kerningEnd.Resize(highest + 1);
        const float tw = float(file.textureWidth);
        const float th = float(file.textureHeight);
        auto makeGlyph = [tw, th](const FontFileData::Character& ch) {
            FontGlyph g = {};
            const float corners[4][2] = {
                {0.0f, 0.0f}, {float(ch.width), 0.0f}, {0.0f, float(ch.height)}, {float(ch.width), float(ch.height)}};
            for (int k = 0; k < 4; ++k) {
                FontGlyphVertex& v = g.corners[k];
                v.x = float(ch.xOffset) + corners[k][0];
                // The file's y grows downwards and the quad's upwards, hence the sign: yOffset 4
                // with height 10 spans -4 to -14.
                v.y = -(float(ch.yOffset) + corners[k][1]);
                v.z = 0.0f;
                // The half texel moves each corner to a texel centre. For x 10, width 8 and a
                // 256-wide texture, u runs from 10.5/256 to 18.5/256.
                v.u = (float(ch.x) + corners[k][0] + 0.5f) / tw;
                v.v = (float(ch.y) + corners[k][1] + 0.5f) / th;
            }
            g.advance = ch.xAdvance;
            g.page = ch.page;
            return g;
        };
        for (uint32_t code = 0; code <= highest; ++code) {
            glyphs[code] = makeGlyph(table[code]);
            // Equal first and end values mean an empty range, so GetKerning returns 0 for codes
            // without pairs.
            kerningFirst[code] = 0;
            kerningEnd[code] = 0;
        }
        spaceGlyph = makeGlyph(file.characters[space]);
        // Pairs come grouped by their first character; a group whose first code has no glyph is dropped.
        uint32_t i = 0;
        while (i < file.kerning.Count()) {
            const uint32_t first = file.kerning[i].first;
            const uint32_t groupStart = kerningPairs.Count();
            // Advances i even for pairs it does not store, so the outer loop always moves on.
            // Pairs (65, 86), (65, 87), (84, 65) give code 65 the range 0..2 and code 84 the range
            // 2..3.
            for (; i < file.kerning.Count() && file.kerning[i].first == first; ++i) {
                // The cap keeps every range end within the uint16_t that kerningEnd stores.
                if (first <= highest && kerningPairs.Count() < 0xFFFF) {
                    kerningPairs.Add(FontKerningPair{uint8_t(file.kerning[i].second & 0xFF),
                                                     int8_t(uint8_t(file.kerning[i].amount & 0xFF))});
                }
            }
            if (first <= highest) {
                kerningFirst[first] = uint16_t(groupStart);
                kerningEnd[first] = uint16_t(kerningPairs.Count());
            }
        }
    }
    lineHeight = float(file.lineHeight);
    pageCount = file.pageCount;
    for (const String& page : file.pageNames) {
        CTextureRes* texture = g_textureManager.Get(page.GetFileNameWithoutExtension());
        // A missing texture is stored as null too, so that the index still equals the glyph's page
        // number.
        pageTextures.Add(texture);
        if (texture) {
            dependencies.Add(texture);
        }
    }
}

// Can be called again: a shader already held is not fetched twice, but the text alpha goes back to
// 1 each time. A shader that was not found does not make it fail.
bool InitFonts() {
    FontResLocal::FontCache& cache = FontResLocal::Cache();
    if (!cache.fillShader) {
        cache.fillShader = g_shaderManager.Get(String("font"));
    }
    if (!cache.outlineShader) {
        cache.outlineShader = g_shaderManager.Get(String("font_out"));
    }
    cache.textAlpha = 1.0f;
    return true;
}

void ShutdownFonts() {
    FontResLocal::FontCache& cache = FontResLocal::Cache();
    for (TMapIterator<String, CFontRes*, TaggedAllocator<MEMTAG_RENDER>> it(cache.fonts); !it.IsEnd(); it.Advance()) {
        if (it->value) {
            it->value->Release();
        }
    }
    cache.fonts.Clear();
    // The pointers are cleared as they are released, so a later InitFonts fetches the shaders
    // anew.
    for (CShaderRes** shader : {&cache.fillShader, &cache.outlineShader}) {
        if (*shader) {
            (*shader)->Release();
            *shader = nullptr;
        }
    }
}

// The cache keeps the reference, so callers borrow the pointer and must not release it. A null
// result is not cached, and the next call asks the manager again.
CFontRes* GetFontRes(const String& name) {
    FontResLocal::FontCache& cache = FontResLocal::Cache();
    if (CFontRes* const* found = cache.fonts.FindValue(name)) {
        return *found;
    }
    CFontRes* font = g_fontManager.Get(name);
    if (font) {
        cache.fonts.Set(name, font);
    }
    return font;
}

// The shader resources of the text items ("font_out" first, "font" second); null before InitFonts.
void GetFontShaders(CShaderRes** outline, CShaderRes** fill) {
    *outline = FontResLocal::Cache().outlineShader;
    *fill = FontResLocal::Cache().fillShader;
}

float GetTextWidth(const String& fontName, const char* text) {
    const CFontRes* font = GetFontRes(fontName);
    if (!font || !text) {
        return 0.0f;
    }
    float width = 0.0f;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        if (const FontGlyph* glyph = font->GetGlyph(c[0])) {
            // On the last character c[1] is the terminator, so the read stays inside the string.
            // If A advances 20, V advances 18 and the pair kerns by -2, "AV" measures 18 + 18 =
            // 36.
            width += float(font->GetKerning(c[0], c[1]) + glyph->advance);
        }
    }
    return width;
}

float GetFontMaxAdvance(const String& fontName) {
    const CFontRes* font = GetFontRes(fontName);
    return font ? float(font->maxAdvance) : 0.0f;
}

float GetFontLineHeight(const String& fontName) {
    const CFontRes* font = GetFontRes(fontName);
    return font ? font->lineHeight : 0.0f;
}

uint32_t ScaleTextAlpha(uint32_t colour) {
    // Adding 0.5 before floor rounds to nearest: alpha 255 at a text alpha of 0.5 is 127.5 and
    // becomes 128. A text alpha within 0..1 keeps the result within the byte.
    const uint32_t alpha = uint32_t(std::floor(float(colour >> 24) * FontResLocal::Cache().textAlpha + 0.5f));
    return (colour & 0x00FFFFFFu) | ((alpha & 0xFF) << 24);
}

void SetTextAlpha(float alpha) { FontResLocal::Cache().textAlpha = alpha; }
float GetTextAlpha() { return FontResLocal::Cache().textAlpha; }
