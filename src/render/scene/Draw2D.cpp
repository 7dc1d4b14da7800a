// The 2-D drawing seam: shared state, clip rectangles and the engine's own drawer.
#include "render/scene/Draw2D.h"

#include "render/FontRes.h"
#include "render/Renderer.h"
#include "render/scene/AnimatixRendering.h"
#include "render/scene/PrimitiveDrawing.h"

// Holds the state that every 2-D drawer carries and routes drawing to the current one. GetDraw2D
// hands out the installed drawer or, when there is none, the engine's own, whose methods pass
// their calls on to the global drawing and font functions. Opacities, clip rectangle and screen
// size live in the drawer object, so a newly installed drawer does not take over the previous
// one's values. Set the screen size before a clip rectangle, because the rectangle is limited to
// the size known at that moment.
void Rect16::Intersect(Rect16& a, const Rect16& b) {
    // Settled before any edge moves: clamping {0, 0, 10, 10} to {20, 0, 30, 10} would leave left
    // 20 and right 10, an inverted rectangle.
    if (a.bottom < b.top || a.top > b.bottom || a.left > b.right || a.right < b.left) {
        a = Rect16{};
        return;
    }
    if (a.left < b.left) {
        a.left = b.left;
    }
    if (a.top < b.top) {
        a.top = b.top;
    }
    if (a.right > b.right) {
        a.right = b.right;
    }
    if (a.bottom > b.bottom) {
        a.bottom = b.bottom;
    }
}

void IDraw2D::SetScreenSize(uint32_t width, uint32_t height) {
    m_screenWidth = width;
    m_screenHeight = height;
}

void IDraw2D::SetViewport(Vec2 origin, uint32_t width, uint32_t height) {
    m_viewportOrigin = origin;
    m_viewportWidth = width;
    m_viewportHeight = height;
}

namespace Draw2DLocal {

// Adding 0.5 before the cut to an integer rounds to nearest: alpha 255 at factor 0.5 gives 128.
// The factor must stay within 0 to 1, since the shift drops the high bits of a result above 255.
uint32_t ScaleAlpha(uint32_t colour, float factor) {
    const uint32_t alpha = uint32_t(float(colour >> 24) * factor + 0.5f);
    return (colour & 0x00FFFFFFu) | (alpha << 24);
}

}  // namespace Draw2DLocal

uint32_t IDraw2D::ApplyDrawAlpha(uint32_t colour) const { return Draw2DLocal::ScaleAlpha(colour, m_primitiveOpacity); }

uint32_t IDraw2D::ApplyTextAlpha(uint32_t colour) const { return Draw2DLocal::ScaleAlpha(colour, m_textOpacity); }

// Leaves the enable flag alone. On a 1024 by 768 screen {-5, 20, 1024, 200} grows to {-5, 19,
// 1025, 200} and is stored as {0, 19, 1024, 200}.
Rect16 IDraw2D::SetPrimitiveClipRect(const Rect16& rect) {
    Rect16 stored = rect;
    stored.top = int16_t(stored.top - 1);
    stored.right = int16_t(stored.right + 1);
    const Rect16 screen{0, 0, int16_t(m_screenWidth), int16_t(m_screenHeight)};
    Rect16::Intersect(stored, screen);
    m_clipRect = stored;
    return stored;
}

namespace Draw2DLocal {

// The engine's drawer: primitives through the primitive builders, text through the font system.
class CDraw2DEngine final : public IDraw2D {
public:
    // The leading :: picks the global function; without it the call would find this member again
    // and recurse.
    void DrawRect2D(Vec2 corner, Vec2 opposite, uint32_t colour) override { ::DrawRect2D(corner, opposite, colour); }
    void DrawHorizontalGradientRect2D(Vec2 corner, Vec2 opposite, uint32_t left, uint32_t right) override {
        ::DrawHorizontalGradientRect2D(corner, opposite, left, right);
    }
    void DrawRectOutline2D(Vec2 corner, Vec2 opposite, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                           uint32_t list) override {
        ::DrawRectOutline2D(corner, opposite, c1, c2, c3, c4, list);
    }
    void DrawLine2D(uint32_t colour, Vec2 from, Vec2 to) override { ::DrawLine2D(colour, from, to); }
    void DrawLineStrip2D(uint32_t colour, const Vec2* points, uint32_t count) override {
        ::DrawLineStrip2D(colour, points, count);
    }
    void DrawPolyline2D(const Vec2* points, uint32_t segments, uint32_t colour, bool closed) override {
        ::DrawPolyline2D(points, segments, colour, closed);
    }
    void DrawTexturedRect2D(Vec2 corner, Vec2 opposite, CTextureRes* texture, uint32_t colour, uint32_t list) override {
        ::DrawTexturedRect2D(corner, opposite, texture, colour, list);
    }
    // Ready vertices: colours as given, positions final.
    void DrawPrimitiveItem2D(EDraw2DPrimitive type, const Draw2DVertex* vertices, uint32_t vertexCount,
                             uint32_t list) override {
        const uint32_t perPrimitive = type == EDraw2DPrimitive::Lines ? 2u : 3u;
        // Whole primitives only: 7 triangle vertices make 2 triangles and the seventh is dropped.
        // A null array counts as empty.
        const uint32_t count = vertices ? vertexCount / perPrimitive : 0u;
        if (count == 0) {
            return;
        }
        PrimitiveVertex* out = AddPrimitiveItem(count, list, uint32_t(type), nullptr, nullptr, nullptr);
        if (!out) {
            return;
        }
        for (uint32_t i = 0; i < count * perPrimitive; ++i) {
            out[i] = PrimitiveVertex{vertices[i].x, vertices[i].y, 0.0f, vertices[i].colour, 0.0f, 0.0f};
        }
    }
    // Trees go to the Animatix submission once it is installed; until then they fall back to the primitives.
    bool SubmitAnimatixItems(CAnimatixObject* root, CEntityAnimatix* entity, uint32_t list, const float* transform,
                             float alpha) override {
        // Looked up on each call, so a submission installed later takes effect with the next tree.
        const AnimatixSubmission submission = GetAnimatixSubmission();
        if (!submission) {
            return false;
        }
        submission(root, entity, list, transform, alpha);
        return true;
    }
    // Text goes to the font system; its global text alpha is this drawer's text opacity.
    void DrawText(Vec2 position, uint32_t colour, const char* text, const String& fontName, float scale,
                  uint32_t list) override {
        // Set again before each text, because the opacity may have changed since the last one.
        SetTextAlpha(GetTextOpacity());
        ::DrawText(position.x, position.y, colour, text, fontName, true, list, scale, 0.0f);
    }
    float GetTextWidth(const String& fontName, const char* text) override { return ::GetTextWidth(fontName, text); }
    float GetFontLineHeight(const String& fontName) override { return ::GetFontLineHeight(fontName); }
    int16_t GetFontMaxAdvance(const String& fontName) override { return int16_t(::GetFontMaxAdvance(fontName)); }
};

// Not owned: the drawer must stay alive until another one or null replaces it.
IDraw2D* g_installedDrawer = nullptr;

}  // namespace Draw2DLocal

IDraw2D& GetDraw2D() {
    if (Draw2DLocal::g_installedDrawer) {
        return *Draw2DLocal::g_installedDrawer;
    }
    // Built on the first call that finds nothing installed; it keeps its state while another
    // drawer is in place.
    static Draw2DLocal::CDraw2DEngine s_engineDrawer;
    return s_engineDrawer;
}

void SetDraw2D(IDraw2D* drawer) { Draw2DLocal::g_installedDrawer = drawer; }
