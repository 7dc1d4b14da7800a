// The recording 2-D drawer of the tests and its fixed font metrics.
#include "render/scene/Draw2DRecorder.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Turns each drawing call into a stored record that a test can inspect, and answers text
// measurements from the font's name instead of a real font. The drawing methods open a record
// through Begin, which stamps the clip state, and then fill in what their operation uses; other
// fields keep their defaults. Colours are stored after the opacity is applied, except those of
// ready vertices. Animatix submission is not overridden, so trees arrive here as primitives. A
// scope remembers the current drawer before it installs the recorder.
CDraw2DRecorder::CScope::CScope(CDraw2DRecorder& recorder) : m_previous(&GetDraw2D()) { SetDraw2D(&recorder); }

// Nested scopes must end in reverse order, or an earlier recorder would be put back after its own
// scope has ended.
CDraw2DRecorder::CScope::~CScope() { SetDraw2D(m_previous); }

namespace Draw2DRecorderLocal {

// The size a font name carries after its last '_', or 0 when it carries none.
int FontSizeOfName(const char* name) {
    // Only the part after the last underscore counts: "velmora_24" gives 24, while "a_12_b" gives
    // 0 because "b" is no number.
    const char* underscore = std::strrchr(name, '_');
    if (!underscore || underscore[1] == 0) {
        return 0;
    }
    for (const char* c = underscore + 1; *c; ++c) {
        if (*c < '0' || *c > '9') {
            return 0;
        }
    }
    return std::atoi(underscore + 1);
}

}  // namespace Draw2DRecorderLocal

std::vector<CDraw2DRecorder::CCall> CDraw2DRecorder::CallsOf(EOp op) const {
    std::vector<CCall> out;
    for (const CCall& call : calls) {
        if (call.op == op) {
            out.push_back(call);
        }
    }
    return out;
}

void CDraw2DRecorder::SetCharAdvance(char c, float advance) {
    // The cast keeps the index within 0 to 255; where char is signed, a byte above 127 would
    // otherwise index below the array.
    const auto index = uint8_t(c);
    // The advances have no initial values, so this flag decides whether one may be read. An
    // advance of 0 is a valid override.
    m_charAdvanceSet[index] = advance >= 0.0f;
    m_charAdvance[index] = advance;
}

// The reference points into the calls vector and may dangle once another call is recorded, so fill
// the record first.
CDraw2DRecorder::CCall& CDraw2DRecorder::Begin(EOp op) {
    CCall& call = calls.emplace_back();
    call.op = op;
    call.clipEnabled = IsPrimitiveClipEnabled();
    call.clip = GetPrimitiveClipRect();
    return call;
}

void CDraw2DRecorder::DrawRect2D(Vec2 corner, Vec2 opposite, uint32_t colour) {
    CCall& call = Begin(EOp::Rect);
    call.points = {corner, opposite};
    call.colours = {ApplyDrawAlpha(colour)};
}

void CDraw2DRecorder::DrawHorizontalGradientRect2D(Vec2 corner, Vec2 opposite, uint32_t leftColour,
                                                   uint32_t rightColour) {
    CCall& call = Begin(EOp::GradientRect);
    call.points = {corner, opposite};
    call.colours = {ApplyDrawAlpha(leftColour), ApplyDrawAlpha(rightColour)};
}

void CDraw2DRecorder::DrawRectOutline2D(Vec2 corner, Vec2 opposite, uint32_t colour1, uint32_t colour2,
                                        uint32_t colour3, uint32_t colour4, uint32_t list) {
    CCall& call = Begin(EOp::RectOutline);
    call.points = {corner, opposite};
    call.colours = {ApplyDrawAlpha(colour1), ApplyDrawAlpha(colour2), ApplyDrawAlpha(colour3), ApplyDrawAlpha(colour4)};
    call.list = list;
}

void CDraw2DRecorder::DrawLine2D(uint32_t colour, Vec2 from, Vec2 to) {
    CCall& call = Begin(EOp::Line);
    call.points = {from, to};
    call.colours = {ApplyDrawAlpha(colour)};
}

void CDraw2DRecorder::DrawLineStrip2D(uint32_t colour, const Vec2* points, uint32_t count) {
    if (count < 2) {
        return;
    }
    CCall& call = Begin(EOp::LineStrip);
    call.points.assign(points, points + count);
    call.colours = {ApplyDrawAlpha(colour)};
}

void CDraw2DRecorder::DrawPolyline2D(const Vec2* segmentPoints, uint32_t segmentCount, uint32_t colour, bool closed) {
    CCall& call = Begin(EOp::Polyline);
    // Two points per segment, so 3 segments store 6 points. The closing line adds none and shows
    // only in the closed flag.
    call.points.assign(segmentPoints, segmentPoints + 2 * segmentCount);
    call.colours = {ApplyDrawAlpha(colour)};
    call.closed = closed;
}

void CDraw2DRecorder::DrawTexturedRect2D(Vec2 corner, Vec2 opposite, CTextureRes* texture, uint32_t colour,
                                         uint32_t list) {
    CCall& call = Begin(EOp::TexturedRect);
    call.points = {corner, opposite};
    call.colours = {ApplyDrawAlpha(colour)};
    call.texture = texture;
    call.list = list;
}

void CDraw2DRecorder::DrawPrimitiveItem2D(EDraw2DPrimitive type, const Draw2DVertex* vertices, uint32_t vertexCount,
                                          uint32_t list) {
    CCall& call = Begin(EOp::PrimitiveItem);
    call.primitive = uint32_t(type);
    call.list = list;
    // Keeps every vertex passed, including any left over after the last whole primitive.
    for (uint32_t i = 0; i < vertexCount; ++i) {
        call.points.push_back({vertices[i].x, vertices[i].y});
        call.colours.push_back(vertices[i].colour);
    }
}

void CDraw2DRecorder::DrawText(Vec2 position, uint32_t colour, const char* text, const String& fontName, float scale,
                               uint32_t list) {
    CCall& call = Begin(EOp::Text);
    // Floor, not truncation, so negative positions snap downwards too: 10.7 becomes 10 and -0.5
    // becomes -1.
    call.points = {{std::floor(position.x), std::floor(position.y)}};
    call.colours = {ApplyTextAlpha(colour)};
    // A std::string must not be built from null, so null text is recorded as empty.
    call.text = text ? text : "";
    call.font = fontName.c_str();
    call.scale = scale;
    call.list = list;
}

float CDraw2DRecorder::GetTextWidth(const String& fontName, const char* text) {
    if (!text) {
        return 0.0f;
    }
    const float fontAdvance = float(GetFontMaxAdvance(fontName));
    float width = 0.0f;
    for (const char* c = text; *c; ++c) {
        const auto index = uint8_t(*c);
        // With "velmora_24" the text "ab" is 12 + 12 = 24 wide; after SetCharAdvance('b', 5) it is
        // 17.
        width += m_charAdvanceSet[index] ? m_charAdvance[index] : fontAdvance;
    }
    return width;
}

float CDraw2DRecorder::GetFontLineHeight(const String& fontName) {
    const int size = Draw2DRecorderLocal::FontSizeOfName(fontName.c_str());
    return size > 0 ? float(size) : 16.0f;
}

int16_t CDraw2DRecorder::GetFontMaxAdvance(const String& fontName) {
    const int size = Draw2DRecorderLocal::FontSizeOfName(fontName.c_str());
    // Adding 1 before the integer division rounds up: size 25 gives 13, size 24 gives 12.
    return size > 0 ? int16_t((size + 1) / 2) : int16_t(8);
}
