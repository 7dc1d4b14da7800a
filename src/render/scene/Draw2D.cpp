// The 2-D drawing seam: shared state, clip rectangles and the engine's own drawer.
#include "render/scene/Draw2D.h"

#include "core/Placeholder.h"

void Rect16::Intersect(Rect16& a, const Rect16& b) {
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
    screenWidth_ = width;
    screenHeight_ = height;
}

void IDraw2D::SetViewport(Vec2 origin, uint32_t width, uint32_t height) {
    viewportOrigin_ = origin;
    viewportWidth_ = width;
    viewportHeight_ = height;
}

namespace Draw2DLocal {

uint32_t ScaleAlpha(uint32_t colour, float factor) {
    const uint32_t alpha = uint32_t(float(colour >> 24) * factor + 0.5f);
    return (colour & 0x00FFFFFFu) | (alpha << 24);
}

}  // namespace Draw2DLocal

uint32_t IDraw2D::ApplyDrawAlpha(uint32_t colour) const { return Draw2DLocal::ScaleAlpha(colour, primitiveOpacity_); }

uint32_t IDraw2D::ApplyTextAlpha(uint32_t colour) const { return Draw2DLocal::ScaleAlpha(colour, textOpacity_); }

Rect16 IDraw2D::SetPrimitiveClipRect(const Rect16& rect) {
    Rect16 stored = rect;
    stored.top = int16_t(stored.top - 1);
    stored.right = int16_t(stored.right + 1);
    const Rect16 screen{0, 0, int16_t(screenWidth_), int16_t(screenHeight_)};
    Rect16::Intersect(stored, screen);
    clipRect_ = stored;
    return stored;
}

namespace Draw2DLocal {

// The engine's drawer. The primitive builders and the font system are not in yet: it draws nothing and
// measures every text and font as empty until they are.
class CDraw2DEngine final : public IDraw2D {
public:
    void DrawRect2D(Vec2, Vec2, uint32_t) override { IQ_PLACEHOLDER(); }
    void DrawHorizontalGradientRect2D(Vec2, Vec2, uint32_t, uint32_t) override { IQ_PLACEHOLDER(); }
    void DrawRectOutline2D(Vec2, Vec2, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {
        IQ_PLACEHOLDER();
    }
    void DrawLine2D(uint32_t, Vec2, Vec2) override { IQ_PLACEHOLDER(); }
    void DrawLineStrip2D(uint32_t, const Vec2*, uint32_t) override { IQ_PLACEHOLDER(); }
    void DrawPolyline2D(const Vec2*, uint32_t, uint32_t, bool) override { IQ_PLACEHOLDER(); }
    void DrawTexturedRect2D(Vec2, Vec2, CTextureRes*, uint32_t, uint32_t) override { IQ_PLACEHOLDER(); }
    void DrawPrimitiveItem2D(EDraw2DPrimitive, const Draw2DVertex*, uint32_t, uint32_t) override {
        IQ_PLACEHOLDER();
    }
    void DrawText(Vec2, uint32_t, const char*, const String&, float, uint32_t) override { IQ_PLACEHOLDER(); }
    float GetTextWidth(const String&, const char*) override {
        IQ_PLACEHOLDER();
        return 0.0f;
    }
    float GetFontLineHeight(const String&) override {
        IQ_PLACEHOLDER();
        return 0.0f;
    }
    int16_t GetFontMaxAdvance(const String&) override {
        IQ_PLACEHOLDER();
        return 0;
    }
};

IDraw2D* g_installedDrawer = nullptr;

}  // namespace Draw2DLocal

IDraw2D& GetDraw2D() {
    if (Draw2DLocal::g_installedDrawer) {
        return *Draw2DLocal::g_installedDrawer;
    }
    static Draw2DLocal::CDraw2DEngine s_engineDrawer;
    return s_engineDrawer;
}

void SetDraw2D(IDraw2D* drawer) { Draw2DLocal::g_installedDrawer = drawer; }
