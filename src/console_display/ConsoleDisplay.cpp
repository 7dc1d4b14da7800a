// CConsole's drawing: the per-frame drawing of the console and of the newest lines while it is closed, its
// background texture, and the console's measures of the screen and the font (installed at start-up).
#include <cmath>
#include <string>

#include "console/CVarTable.h"
#include "console/Console.h"
#include "console/DisplayHooks.h"
#include "console/FileReadReports.h"
#include "console/InputHooks.h"
#include "core/StringConstants.h"
#include "render/TextureRes.h"
#include "render/scene/Draw2D.h"

namespace ConsoleDisplayLocal {

constexpr float kSlidePixelsPerSecond = 1000.0f;
constexpr float kEaseScale = 1.49226f;  // 0.95 x pi / 2
constexpr float kBarWidth = 10.0f;
constexpr float kBarMargin = 2.0f;
constexpr uint32_t kInputColour = 0xFF99FFFF;
constexpr uint32_t kCursorColour = 0x4000FFFF;
constexpr uint32_t kBarColour = 0xFFFFFFFF;
constexpr uint32_t kConsoleList = 25;
constexpr uint32_t kUiList = 23;
constexpr int kOverlayMax = 100;

const String& ResizeEvent() {
    static const String name("eventViewportResized");
    return name;
}

float LineHeight() { return GetDraw2D().GetFontLineHeight(g_strGeneric); }
float CharWidth() { return float(GetDraw2D().GetFontMaxAdvance(g_strGeneric)); }
float ScreenWidth() { return float(GetDraw2D().GetScreenWidth()); }
float ScreenHeight() { return float(GetDraw2D().GetScreenHeight()); }

// The background texture "console" from the texture manager (its default when the image is missing), and the
// pixel size it is drawn at.
CTextureRes* AcquireBackground() { return g_textureManager.Get(String("console")); }
void ReleaseBackground(CTextureRes*& background) {
    if (background) background->Release();
    background = nullptr;
}
Vec2 BackgroundSize(const CTextureRes* background) {
    if (!background) return Vec2{0.0f, 0.0f};
    return Vec2{float(background->GetWidth()), float(background->GetHeight())};
}

void Measure(SConsoleMetrics& out) {
    out.lineHeight = LineHeight();
    out.charWidth = CharWidth();
    out.screenWidth = ScreenWidth();
    out.screenHeight = ScreenHeight();
}

// The console measures through the drawer from the start: the hooks are plain pointers, set before main.
struct CInstallHooks {
    CInstallHooks() {
        ConsoleMetricsQuery = &Measure;
        ConsoleBackgroundRelease = &ReleaseBackground;
    }
};
CInstallHooks s_installHooks;

// The input row as drawn: "> " and the line, less as many leading characters as it takes for the text up to the
// cursor and the cursor block to fit in `room` pixels, so a long line scrolls left instead of carrying the cursor
// off the screen. The block sits where the drawn text before the cursor ends: the font is proportional, so
// character counts say nothing about positions.
struct SInputRow {
    std::string text;
    float cursorOffset = 0.0f;  // from the row's left edge
};

SInputRow LayOutInputRow(const String& input, int cursor, float room, float charW) {
    const std::string row = std::string("> ") + input.c_str();
    size_t end = size_t(cursor < 0 ? 0 : cursor) + 2;
    if (end > row.size()) end = row.size();
    IDraw2D& draw = GetDraw2D();
    auto widthFrom = [&](size_t first) {
        return draw.GetTextWidth(g_strGeneric, row.substr(first, end - first).c_str());
    };
    // The width shrinks as the start moves right: find the first start that fits (none fits: the cursor alone).
    size_t low = 0, high = end;
    while (low < high) {
        const size_t middle = (low + high) / 2;
        if (widthFrom(middle) + charW <= room) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return SInputRow{row.substr(low), widthFrom(low)};
}

void DrawOverlay(const CConsole& console) {
    if (console.lastSeenLine == console.newestLine || console.newestLine < 0) return;
    int most = s_console_lines_always_visible.GetInt();
    if (most > kOverlayMax) most = kOverlayMax;
    int shown[kOverlayMax];
    int k = 0;
    int index = console.newestLine;
    // The empty line a print's closing newline leaves is no printed line yet.
    const char* newest = console.lines[index].text;
    if (newest && newest[0] == '\0') {
        index = (index + CConsole::kLineCount - 1) % CConsole::kLineCount;
    }
    while (k < most && index != console.lastSeenLine && console.lines[index].text) {
        shown[k++] = index;
        index = (index + CConsole::kLineCount - 1) % CConsole::kLineCount;
    }
    const float lineH = LineHeight();
    const float newestY = ScreenHeight() - 2.0f - float(k - 1) * lineH;
    IDraw2D& draw = GetDraw2D();
    for (int j = 0; j < k; ++j) {
        const CConsole::CLine& line = console.lines[shown[j]];
        draw.DrawText(Vec2{2.0f, newestY + float(j) * lineH}, line.colour, line.text, g_strGeneric, 1.0f, kUiList);
    }
}

}  // namespace ConsoleDisplayLocal

void CConsole::Update() {
    using namespace ConsoleDisplayLocal;
    PrintFileReadReports(*this);
    if (slideSpeed == 0.0f && !open) {
        overlayAge += GetRealFrameTime();
        if (overlayAge > kOverlaySeconds) MarkLinesSeen();
        DrawOverlay(*this);
        return;
    }
    const float lineH = LineHeight();
    if (slideSpeed != 0.0f) {
        slideOffset += slideSpeed * GetRealFrameTime() * kSlidePixelsPerSecond;
        const float full = float(rows) * lineH;
        if (slideSpeed < 0.0f) {
            if (slideOffset < 0.0f) slideOffset = 0.0f;
            slideSpeed = full > 0.0f ? -std::cos((full - slideOffset) / full * kEaseScale) : -1.0f;
        } else if (slideOffset > full) {
            slideSpeed = 0.0f;
            return;
        }
    }

    IDraw2D& draw = GetDraw2D();
    const float width = ScreenWidth();
    const float charW = CharWidth();
    const float top = ScreenHeight() - 2.0f - float(rows - 1) * lineH + slideOffset;
    barTop = ScreenHeight() - 2.0f;
    barBottom = top + 2.0f;
    barWidth = kBarWidth;
    barMargin = kBarMargin;

    const Vec2 size = BackgroundSize(background);
    draw.DrawTexturedRect2D(Vec2{0.0f, top}, Vec2{size.x, top + size.y}, background, 0xFFFFFFFF, kConsoleList);
    const SInputRow inputRow = LayOutInputRow(input, cursor, width - 4.0f, charW);
    if (cursorVisible) {
        const float cursorX = 2.0f + inputRow.cursorOffset;
        draw.DrawRect2D(Vec2{cursorX, top - lineH - 3.0f}, Vec2{cursorX + charW, top + 2.0f}, kCursorColour);
    }
    draw.DrawText(Vec2{2.0f, top}, kInputColour, inputRow.text.c_str(), g_strGeneric, 1.0f, kConsoleList);

    int index = (newestLine - scroll + 2 * kLineCount) % kLineCount;
    bool allRows = true;
    for (int i = 0; i < rows - 1; ++i) {
        const CLine& line = lines[index];
        if (!line.text) {
            allRows = false;
            break;
        }
        draw.DrawText(Vec2{2.0f, top + lineH + 2.0f + float(i) * lineH}, line.colour, line.text, g_strGeneric, 1.0f,
                      kConsoleList);
        index = (index + kLineCount - 1) % kLineCount;
    }
    if (!allRows || lineCount <= 0) return;
    const float length = barTop - barBottom - 2.0f * barMargin;
    draw.DrawRectOutline2D(Vec2{width - barWidth - 3.0f * barMargin, barBottom}, Vec2{width - barMargin, barTop},
                           kBarColour, kBarColour, kBarColour, kBarColour, kConsoleList);
    draw.DrawRectOutline2D(
        Vec2{width - barWidth - 2.0f * barMargin, barBottom + barMargin + length * float(scroll) / float(lineCount)},
        Vec2{width - 2.0f * barMargin, barBottom + barMargin + length * float(scroll + rows - 1) / float(lineCount)},
        kBarColour, kBarColour, kBarColour, kBarColour, kConsoleList);
}

void CConsole::CreateConsoleWindow() {
    background = ConsoleDisplayLocal::AcquireBackground();
    OnEvent(ConsoleDisplayLocal::ResizeEvent(), 0, 0, 0.0f);
}
