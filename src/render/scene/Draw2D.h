// IDraw2D: the 2-D drawing and text seam that the UI, the Animatix and the console draw through.
#pragma once

// Every 2-D primitive takes renderer pixels with y counted upwards from the bottom edge, accepts its two
// corners in any order and goes to render list 23 unless a list is passed. Colours are A8R8G8B8; each
// primitive colour's alpha is first multiplied by the primitive opacity (ApplyDrawAlpha), each text colour's
// by the text opacity. The clip rectangle and its flag are stamped into every later primitive.
//
// One drawer is current at a time (GetDraw2D). The engine's own drawer forwards text to the font system,
// primitives to the primitive builders (PrimitiveDrawing.h) and Animatix trees to the Animatix submission
// installed in AnimatixRendering.h. Tests install a CDraw2DRecorder instead. Main thread only.

#include <cstdint>

#include "core/String.h"
#include "core/Vec.h"

class CTextureRes;
class CAnimatixObject;
class CEntityAnimatix;

// A clip rectangle in pixels: left, top, right, bottom.
struct Rect16 {
    int16_t left = 0;
    int16_t top = 0;
    int16_t right = 0;
    int16_t bottom = 0;

    // Narrows a to its overlap with b; when they do not overlap all four fields of a become 0. Touching
    // edges count as overlapping (the result then has zero width or height).
    static void Intersect(Rect16& a, const Rect16& b);

    bool operator==(const Rect16& other) const = default;
};

// One vertex of a primitive item: a pixel position and a colour.
struct Draw2DVertex {
    float x = 0.0f;
    float y = 0.0f;
    uint32_t colour = 0;
};

enum class EDraw2DPrimitive : uint32_t {
    Lines = 1,
    Triangles = 2,
};

constexpr uint32_t kDraw2DDefaultList = 23;

class IDraw2D {
public:
    virtual ~IDraw2D() = default;

    // --- Screen and viewport, in pixels; set by the video-mode code (and by tests). ---
    void SetScreenSize(uint32_t width, uint32_t height);
    void SetViewport(Vec2 origin, uint32_t width, uint32_t height);
    uint32_t GetScreenWidth() const { return m_screenWidth; }
    uint32_t GetScreenHeight() const { return m_screenHeight; }
    uint32_t GetViewportWidth() const { return m_viewportWidth; }
    uint32_t GetViewportHeight() const { return m_viewportHeight; }
    Vec2 GetViewportOrigin() const { return m_viewportOrigin; }

    // --- Global opacities, 1.0 at rest; the window sets them while it draws. ---
    void SetPrimitiveOpacity(float opacity) { m_primitiveOpacity = opacity; }
    float GetPrimitiveOpacity() const { return m_primitiveOpacity; }
    void SetTextOpacity(float opacity) { m_textOpacity = opacity; }
    float GetTextOpacity() const { return m_textOpacity; }
    // The alpha byte times the primitive opacity, rounded; red, green and blue kept.
    uint32_t ApplyDrawAlpha(uint32_t colour) const;
    // The same with the text opacity.
    uint32_t ApplyTextAlpha(uint32_t colour) const;

    // --- Clipping of later primitives. ---
    // Stores the rectangle with its top one higher and its right one wider, limited to the screen (a
    // rectangle that misses the screen becomes all 0); returns what was stored.
    Rect16 SetPrimitiveClipRect(const Rect16& rect);
    Rect16 GetPrimitiveClipRect() const { return m_clipRect; }
    void SetPrimitiveClipEnabled(bool enabled) { m_clipEnabled = enabled; }
    bool IsPrimitiveClipEnabled() const { return m_clipEnabled; }

    // --- Primitives. ---
    // A filled rectangle.
    virtual void DrawRect2D(Vec2 corner, Vec2 opposite, uint32_t colour) = 0;
    // A filled rectangle whose colour runs from its left edge to its right edge.
    virtual void DrawHorizontalGradientRect2D(Vec2 corner, Vec2 opposite, uint32_t leftColour,
                                              uint32_t rightColour) = 0;
    // The outline as four lines: left, top (larger y), right and bottom edge in colours 1 to 4.
    virtual void DrawRectOutline2D(Vec2 corner, Vec2 opposite, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                                   uint32_t colour4, uint32_t list) = 0;
    virtual void DrawLine2D(uint32_t colour, Vec2 from, Vec2 to) = 0;
    // count - 1 lines through consecutive points; fewer than two points draw nothing.
    virtual void DrawLineStrip2D(uint32_t colour, const Vec2* points, uint32_t count) = 0;
    // One line per segment (two points each); closed adds the line from the last segment's second point
    // back to the first segment's first point.
    virtual void DrawPolyline2D(const Vec2* segmentPoints, uint32_t segmentCount, uint32_t colour, bool closed) = 0;
    virtual void DrawTexturedRect2D(Vec2 corner, Vec2 opposite, CTextureRes* texture, uint32_t colour,
                                    uint32_t list) = 0;
    // A primitive item of ready vertices (colours taken as given): 2 per line, 3 per triangle.
    virtual void DrawPrimitiveItem2D(EDraw2DPrimitive type, const Draw2DVertex* vertices, uint32_t vertexCount,
                                     uint32_t list) = 0;

    // --- Animatix trees. ---
    // Hands an evaluated tree to the renderer's Animatix submission: its root, the owning world entity (null
    // on the screen), the render list, a 4x4 transform and the alpha. False when this drawer has no
    // submission of its own: the tree is then drawn as triangle batches through the primitives above.
    virtual bool SubmitAnimatixItems(CAnimatixObject* /*root*/, CEntityAnimatix* /*entity*/, uint32_t /*list*/,
                                     const float* /*transform*/, float /*alpha*/) {
        return false;
    }

    // --- Text. ---
    // One line of text with its top-left corner at the position (pixels, y upwards), snapped to whole pixels.
    virtual void DrawText(Vec2 position, uint32_t colour, const char* text, const String& fontName, float scale,
                          uint32_t list) = 0;
    // The sum of the glyph advances in pixels; 0 for an empty text.
    virtual float GetTextWidth(const String& fontName, const char* text) = 0;
    virtual float GetFontLineHeight(const String& fontName) = 0;
    // The widest glyph advance of the font (its nominal character width).
    virtual int16_t GetFontMaxAdvance(const String& fontName) = 0;

private:
    uint32_t m_screenWidth = 1024;
    uint32_t m_screenHeight = 768;
    uint32_t m_viewportWidth = 1024;
    uint32_t m_viewportHeight = 768;
    Vec2 m_viewportOrigin{0.0f, 0.0f};
    float m_primitiveOpacity = 1.0f;
    float m_textOpacity = 1.0f;
    Rect16 m_clipRect;
    bool m_clipEnabled = false;
};

// The current drawer: the installed one, else the engine's own.
IDraw2D& GetDraw2D();
// Installs a drawer (a test's recorder); null puts the engine's own back. The caller keeps ownership.
void SetDraw2D(IDraw2D* drawer);
