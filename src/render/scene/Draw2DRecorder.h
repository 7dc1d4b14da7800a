// CDraw2DRecorder: a 2-D drawer that records every call, with fixed font metrics, for tests.
#pragma once

// Install it with SetDraw2D for the span of a test (CDraw2DRecorder::CScope does both ends). Each drawing
// call becomes one CCall holding the operation, its pixel points, its colours after the opacity, its text,
// font, scale and list, and the clip state at the time.
//
// Metrics: "generic" has line height 16 and advance 8; a name ending in "_N" (the UI font family,
// "velmora_24") has line height N and advance ceil(N / 2); any other font counts as "generic". A text's width
// is the sum of its characters' advances; SetCharAdvance overrides one character's advance in every font.

#include <cstdint>
#include <string>
#include <vector>

#include "render/scene/Draw2D.h"

class CDraw2DRecorder : public IDraw2D {
public:
    enum class EOp {
        Rect,
        GradientRect,
        RectOutline,
        Line,
        LineStrip,
        Polyline,
        TexturedRect,
        PrimitiveItem,
        Text,
    };

    struct CCall {
        EOp op = EOp::Rect;
        std::vector<Vec2> points;
        std::vector<uint32_t> colours;
        std::string text;
        std::string font;
        float scale = 1.0f;
        uint32_t list = kDraw2DDefaultList;
        bool closed = false;
        uint32_t primitive = 0;
        const CTextureRes* texture = nullptr;
        bool clipEnabled = false;
        Rect16 clip;
    };

    // Installs the recorder for its lifetime and puts the previous drawer back after.
    class CScope {
    public:
        explicit CScope(CDraw2DRecorder& recorder);
        ~CScope();
        CScope(const CScope&) = delete;
        CScope& operator=(const CScope&) = delete;

    private:
        IDraw2D* m_previous;
    };

    void Clear() { calls.clear(); }
    // The calls of one operation, in order.
    std::vector<CCall> CallsOf(EOp op) const;
    // -1 restores the font's own advance.
    void SetCharAdvance(char c, float advance);

    void DrawRect2D(Vec2 corner, Vec2 opposite, uint32_t colour) override;
    void DrawHorizontalGradientRect2D(Vec2 corner, Vec2 opposite, uint32_t leftColour, uint32_t rightColour) override;
    void DrawRectOutline2D(Vec2 corner, Vec2 opposite, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                           uint32_t colour4, uint32_t list) override;
    void DrawLine2D(uint32_t colour, Vec2 from, Vec2 to) override;
    void DrawLineStrip2D(uint32_t colour, const Vec2* points, uint32_t count) override;
    void DrawPolyline2D(const Vec2* segmentPoints, uint32_t segmentCount, uint32_t colour, bool closed) override;
    void DrawTexturedRect2D(Vec2 corner, Vec2 opposite, CTextureRes* texture, uint32_t colour, uint32_t list) override;
    void DrawPrimitiveItem2D(EDraw2DPrimitive type, const Draw2DVertex* vertices, uint32_t vertexCount,
                             uint32_t list) override;
    void DrawText(Vec2 position, uint32_t colour, const char* text, const String& fontName, float scale,
                  uint32_t list) override;
    float GetTextWidth(const String& fontName, const char* text) override;
    float GetFontLineHeight(const String& fontName) override;
    int16_t GetFontMaxAdvance(const String& fontName) override;

    std::vector<CCall> calls;

private:
    CCall& Begin(EOp op);
    float m_charAdvance[256];
    bool m_charAdvanceSet[256] = {};
};
