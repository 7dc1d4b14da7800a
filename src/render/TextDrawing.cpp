// Text drawing: a text becomes two primitive items per font page in the writing frame state.
#include <cmath>
#include <cstring>

#include "render/FontRes.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/TextureRes.h"
#include "render/scene/PrimitiveDrawing.h"

namespace TextDrawingLocal {

// Lays out a text as glyph quads and queues them for drawing. DrawText first works out a sideways
// shift for stereo, then has CountPerPage size one vertex buffer per font page, and walks the text
// again for each page to fill it. The same vertices are then appended twice, with the outline
// shader and with the fill shader. DrawText3D projects a world position to the screen and hands
// over to DrawText.
constexpr uint32_t kMaxPages = 256;

// Counts the characters of each page the text draws on; returns one past the last page drawn on. Only the
// counts below that are written: a text's pages are walked up to there, not over every page a font may have.
uint32_t CountPerPage(const CFontRes& font, const unsigned char* text, uint32_t counts[kMaxPages]) {
    uint32_t pages = 0;
    for (const unsigned char* c = text; *c; ++c) {
        const FontGlyph* glyph = font.GetGlyph(*c);
        if (!glyph) {
            continue;
        }
        const uint32_t page = font.pageCount <= 1 ? 0u : uint32_t(glyph->page);
        // Pages are zeroed as they are first reached, gaps included: a first glyph on page 2
        // clears counts 0, 1 and 2 and makes the result 3.
        while (pages <= page) {
            counts[pages++] = 0;
        }
        ++counts[page];
    }
    return pages;
}

}  // namespace TextDrawingLocal

void DrawText(float x, float y, uint32_t colour, const char* text, const String& fontName, bool snap, uint32_t list,
              float scale, float depth) {
    namespace L = TextDrawingLocal;
    if (!text || !*text || !g_renderer) {
        return;
    }
    float offset = 0.0f;
    float nearValue = 0.0f;
    float separation = 0.0f;
    float convergence = 0.0f;
    bool stereo = false;
    if (g_textCameraHooks.getStereo && g_textCameraHooks.getStereo(&nearValue, &stereo, &separation, &convergence) &&
        stereo && depth > nearValue) {
        // Depth is held between the convergence distance and 100, so text nearer than convergence
        // gets no shift. With separation 2, convergence 10 and depth 20 the offset is 2 - 2 * 10 /
        // 20 = 1.
        float d = depth < convergence ? convergence : depth;
        d = d > 100.0f ? 100.0f : d;
        offset = separation - separation * convergence / d;
    }
    RenderFrameState* frame = g_renderer->GetWritingFrameState();
    const RenderFloat4 stereoBlock = {{offset, 0.0f, 0.0f, 0.0f}};
    // One block serves all items of this text; each item's constant list refers to it by this
    // index.
    const uint32_t block = frame->AddConstantBlock(19, &stereoBlock, 1);

    colour = ScaleTextAlpha(colour);
    const CFontRes* font = GetFontRes(fontName);
    if (!font) {
        return;
    }
    if (snap) {
        x = std::floor(x);
        y = std::floor(y);
    }
    // Read as unsigned so that characters above 127 do not turn into negative values.
    const auto* chars = reinterpret_cast<const unsigned char*>(text);
    uint32_t counts[L::kMaxPages];
    const uint32_t pages = L::CountPerPage(*font, chars, counts);
    const bool singlePage = font->pageCount <= 1;

    CShaderRes* outline = nullptr;
    CShaderRes* fill = nullptr;
    GetFontShaders(&outline, &fill);
    const uint32_t shaders[2] = {outline ? uint32_t(outline->deviceHandle) : 0u,
                                 fill ? uint32_t(fill->deviceHandle) : 0u};

    for (uint32_t page = 0; page < pages; ++page) {
        const uint32_t n = counts[page];
        if (n == 0) {
            continue;
        }
        RenderItem item;
        std::memset(static_cast<void*>(&item), 0, sizeof(item));
        item.raster.flags = RasterState::FLAG_BLEND;
        item.list = list;
        item.primitiveType = 2;
        // A glyph is two triangles without shared vertices: 3 glyphs make 6 primitives and 18
        // vertices.
        item.primitiveCount = 2 * n;
        item.vertexCount = 6 * n;
        const CTextureRes* texture = page < font->pageTextures.Count() ? font->pageTextures[page] : nullptr;
        item.textures[0] = texture ? uint32_t(texture->deviceHandle) : 0u;
        PrimitiveVertex* out = BeginPrimitiveItem(&item);
        // The flags were set to blending alone above, so a scissor flag found here comes from
        // BeginPrimitiveItem; the test has to follow that call.
        if (offset > 0.0f && (item.raster.flags & RasterState::FLAG_SCISSOR)) {
            // The eyes see the text shifted apart: a clip narrower than the screen would cut one eye's copy.
            item.raster.scissorLeft = 0;
            item.raster.scissorRight = int16_t(g_renderer->backBufferWidth);
        }
        float pen = 0.0f;
        // The whole text is walked for each page, because the pen must also move past glyphs that
        // lie on other pages.
        for (const unsigned char* c = chars; *c; ++c) {
            const FontGlyph* glyph = font->GetGlyph(*c);
            if (!glyph) {
                continue;
            }
            if (out && (singlePage || glyph->page == page)) {
                static const int kOrder[6] = {0, 2, 1, 1, 2, 3};
                for (int k : kOrder) {
                    const FontGlyphVertex& corner = glyph->corners[k];
                    // The pen runs in unscaled font units: corner 2, pen 10, scale 2 and x 100
                    // give 124.
                    out->x = (corner.x + pen) * scale + x;
                    out->y = corner.y * scale + y;
                    out->z = corner.z * scale;
                    out->colour = colour;
                    out->u = corner.u;
                    out->v = corner.v;
                    ++out;
                }
            }
            // For the last character c[1] is the terminating zero, so the pair read stays inside
            // the text.
            pen += float(font->GetKerning(c[0], c[1]) + glyph->advance);
        }
        for (uint32_t shader : shaders) {
            RenderItem* appended = frame->AddRenderItem(item);
            appended->shader = shader;
            // The item stores where its constant list starts, so the count must be taken before
            // the entry is pushed.
            appended->vertexConstants = frame->constantLists.Count();
            frame->PushConstantListEntry(block);
            frame->EndVertexConstantList();
        }
    }
}

void DrawText3D(const float position[3], uint32_t colour, const char* text, const float offset[2]) {
    float screen[3];
    if (!g_textCameraHooks.projectToScreen || !g_textCameraHooks.projectToScreen(position, screen)) {
        return;
    }
    // The offset is added after projection, in screen units. Depth 0 leaves out the stereo shift
    // unless the near value is negative.
    DrawText(screen[0] + offset[0], screen[1] + offset[1], colour, text, String("generic"), true, 23, 1.0f, 0.0f);
}
