// CFontRes: bitmap fonts read from BMFont binary files, the font cache and text measuring and drawing.
#pragma once

// A font is a resource of the font manager ("data/fonts/<name>.fnt", default "generic"), with one texture per
// page. Glyph quads are built at load time; DrawText copies them per character, scaled and moved, into two
// items per page of the writing frame state (outline shader "font_out" first, fill shader "font" second).
// Character codes are unsigned bytes; a code the font lacks draws as its space character (or its first
// character when it has no space). Main thread only: the font cache has no lock.

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "core/String.h"
#include "resources/Resource.h"
#include "resources/ResourceManager.h"

class CTextureRes;

// One vertex of a glyph quad: position relative to the pen (y grows upwards) and the texel centre.
struct FontGlyphVertex {
    float x, y, z, w;
    float u, v;
};

struct FontGlyph {
    FontGlyphVertex corners[4];  // (0, 0), (w, 0), (0, h), (w, h)
    int16_t advance;
    uint8_t page;
};

struct FontKerningPair {
    uint8_t second;
    int8_t amount;
};

// The contents of a BMFont binary (version 3) file as the loader uses them.
struct FontFileData {
    struct Character {
        uint32_t id;
        uint16_t x, y, width, height;
        int16_t xOffset, yOffset, xAdvance;
        uint8_t page;
    };
    struct Kerning {
        uint32_t first, second;
        int16_t amount;
    };
    uint16_t lineHeight = 0;
    uint16_t textureWidth = 0;
    uint16_t textureHeight = 0;
    uint16_t pageCount = 0;
    bool hasCommon = false;
    TDynArray<String, TaggedAllocator<MEMTAG_RESOURCE>> pageNames;
    TDynArray<Character, TaggedAllocator<MEMTAG_RESOURCE>> characters;
    TDynArray<Kerning, TaggedAllocator<MEMTAG_RESOURCE>> kerning;
};

// Reads a BMFont binary file. Characters with ids above 0xFFFF or pages beyond the page count are dropped;
// blocks of unknown types are skipped by their size. False, with the reason, for a wrong signature, a block
// running past the end of the file, a short or ragged block, or characters without a usable common block.
bool ParseFontFile(const uint8_t* data, uint32_t size, FontFileData& out, const char** error);

class CFontRes : public CEngineRes {
public:
    explicit CFontRes(String resourceName) : CEngineRes(resourceName) {}
    ~CFontRes() override;

    // Reads "data/fonts/<name>.fnt"; a malformed file prints a console line and fails.
    bool Load() override;
    void Unload() override;
    // Builds the glyph and kerning tables from parsed file data and gets the page textures.
    void Build(const FontFileData& file);

    // The glyph a character code draws with; null for a font without characters. In line: text drawing and
    // measuring ask for every character.
    const FontGlyph* GetGlyph(uint8_t code) const {
        if (glyphs.Count() == 0) {
            return nullptr;
        }
        return code < glyphs.Count() ? &glyphs[code] : &spaceGlyph;
    }
    // The kerning of code followed by next.
    int32_t GetKerning(uint8_t code, uint8_t next) const {
        if (code >= kerningFirst.Count()) {
            return 0;
        }
        for (uint32_t i = kerningFirst[code]; i < kerningEnd[code]; ++i) {
            if (kerningPairs[i].second == next) {
                return kerningPairs[i].amount;
            }
        }
        return 0;
    }
    uint32_t GetGlyphCount() const { return glyphs.Count(); }

    TDynArray<FontGlyph, TaggedAllocator<MEMTAG_RESOURCE>> glyphs;
    TDynArray<uint16_t, TaggedAllocator<MEMTAG_RESOURCE>> kerningFirst;
    TDynArray<uint16_t, TaggedAllocator<MEMTAG_RESOURCE>> kerningEnd;
    TDynArray<FontKerningPair, TaggedAllocator<MEMTAG_RESOURCE>> kerningPairs;
    TDynArray<CTextureRes*, TaggedAllocator<MEMTAG_RENDER>> pageTextures;
    uint16_t maxAdvance = 0;
    uint16_t pageCount = 0;  // as the file says; texts of a one-page font skip the per-page split
    float lineHeight = 1.0f;
    FontGlyph spaceGlyph = {};  // what codes above the highest draw as
};

// The font manager; its default is "generic".
extern CResourceManager<CFontRes> g_fontManager;

// What text drawing needs of the world's active camera. Installed by the world; without it there is no active
// camera (no stereo offset, and DrawText3D draws nothing).
struct TextCameraHooks {
    // The active camera's near value and stereo settings; false when there is no active camera.
    bool (*getStereo)(float* nearValue, bool* stereo, float* separation, float* convergence) = nullptr;
    // The screen position (pixels, y upwards, and depth) of a world point; false when it is behind the camera.
    bool (*projectToScreen)(const float world[3], float screen[3]) = nullptr;
};
extern TextCameraHooks g_textCameraHooks;

class CShaderRes;
// The shader resources of the text items ("font_out" and "font"); null before InitFonts.
void GetFontShaders(CShaderRes** outline, CShaderRes** fill);

// Measures in font units (unscaled); an unknown font measures with the default font.
float GetTextWidth(const String& fontName, const char* text);
float GetFontMaxAdvance(const String& fontName);
float GetFontLineHeight(const String& fontName);
// The colour with its alpha byte multiplied by the text alpha (rounded).
uint32_t ScaleTextAlpha(uint32_t colour);
void SetTextAlpha(float alpha);
float GetTextAlpha();
// Text at a world position projected by the active camera, moved by a pixel offset; nothing behind it.
void DrawText3D(const float position[3], uint32_t colour, const char* text, const float offset[2]);
