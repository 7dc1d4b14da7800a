// CConsole's display: sizing, opening and closing with the slide, the per-frame drawing of the console and of
// the newest lines while it is closed, the cursor blink and the scroll bar under the mouse.
#include <cmath>
#include <string>

#include "console/CVarTable.h"
#include "console/Console.h"
#include "console/ConsoleKeys.h"
#include "console/InputHooks.h"
#include "core/Placeholder.h"
#include "core/StringConstants.h"
#include "render/scene/Draw2D.h"

namespace ConsoleDisplayLocal {

// Update draws either the sliding console or, once it is closed and at rest, an overlay of the
// lines printed since closing. Heights count upward from the bottom of the screen, so the input
// row lies lowest and older output climbs above it. SetOpen only sets the slide's start and
// direction; Update then moves it frame by frame. Update also stores the bar's geometry, from
// which PressScrollBar and UpdateScrollDrag turn a mouse height into a scroll position. Sizing and
// blinking come through OnEvent, where the blink event reposts itself while the console is open.
constexpr float kSlidePixelsPerSecond = 1000.0f;
// Just short of a quarter turn, so the cosine ends near 0.078 instead of 0 and the opening slide
// cannot stall before it arrives.
constexpr float kEaseScale = 1.49226f;  // 0.95 x pi / 2
constexpr float kBlinkSeconds = 0.3f;
constexpr float kBarWidth = 10.0f;
constexpr float kBarMargin = 2.0f;
constexpr uint32_t kInputColour = 0xFF99FFFF;
constexpr uint32_t kCursorColour = 0x4000FFFF;
constexpr uint32_t kBarColour = 0xFFFFFFFF;
constexpr uint32_t kConsoleList = 25;
constexpr uint32_t kUiList = 23;
constexpr int kOverlayMax = 100;

// Built on the first call, so the name does not depend on the order in which global objects are
// constructed.
const String& BlinkEvent() {
    static const String name("consoleCursorBlink");
    return name;
}
const String& ResizeEvent() {
    static const String name("eventViewportResized");
    return name;
}

float LineHeight() { return GetDraw2D().GetFontLineHeight(g_strGeneric); }
float CharWidth() { return float(GetDraw2D().GetFontMaxAdvance(g_strGeneric)); }
float ScreenWidth() { return float(GetDraw2D().GetScreenWidth()); }
float ScreenHeight() { return float(GetDraw2D().GetScreenHeight()); }

// The interface sounds play on the sound engine, fire and forget; without one the console is silent.
void PlayInterfaceSound(const char* event) {
    IQ_PLACEHOLDER();
    (void)event;
}

// The background texture "console" from the texture manager, and its size.
CTextureRes* AcquireBackground() {
    IQ_PLACEHOLDER();
    return nullptr;
}
void ReleaseBackground(CTextureRes*&) { IQ_PLACEHOLDER(); }
Vec2 BackgroundSize(const CTextureRes*) {
    IQ_PLACEHOLDER();
    return Vec2{0.0f, 0.0f};
}

}  // namespace ConsoleDisplayLocal

int CConsole::GetMaxScroll() const {
    // One row holds the input line, leaving rows - 1 for output: 100 lines in 25 rows scroll up to
    // 76, which puts the oldest line in the top row.
    const int most = lineCount - rows + 1;
    return most > 0 ? most : 0;
}

bool CConsole::OnEvent(const String& event, uintptr_t, uint32_t, float) {
    using namespace ConsoleDisplayLocal;
    if (event == ResizeEvent()) {
        // Guarded against a font without metrics and tiny screens: at least two rows and ten columns.
        const int lineH = int(LineHeight());
        const int charW = int(CharWidth());
        const int height = int(ScreenHeight()), width = int(ScreenWidth());
        // Half the screen height: 1080 pixels with 16-pixel lines give 33 rows.
        rows = lineH > 0 ? height / (2 * lineH) : 2;
        // Rounds down to a multiple of ten, then gives up ten more: 1920 pixels at 8 per character
        // give 238, then 230, then 220 columns.
        columns = charW > 0 && width > 10 ? (((width - 10) / charW) / 10 - 1) * 10 : 10;
        if (rows < 2) rows = 2;
        if (columns < 10) columns = 10;
        // More rows lower the scroll limit, so an old position could otherwise point past the
        // oldest line.
        if (scroll > GetMaxScroll()) scroll = GetMaxScroll();
    } else if (event == BlinkEvent()) {
        if (open) {
            cursorVisible = !cursorVisible;
            // The chain ends by itself: an event that arrives after closing is not posted again.
            if (g_eventManager) g_eventManager->PostEventDelayed(BlinkEvent(), kBlinkSeconds, 0);
        }
    }
    return true;
}

void CConsole::SetOpen(bool openNow, bool immediate) {
    using namespace ConsoleDisplayLocal;
    if (open == openNow) return;
    open = openNow;
    PlayInterfaceSound(openNow ? "gui/gui/sfx/console-in" : "gui/gui/sfx/console-out");
    if (openNow) {
        if (g_eventManager) g_eventManager->PostEventDelayed(BlinkEvent(), kBlinkSeconds, 0);
        // Only a console at rest starts from fully hidden; one reopened while still sliding out
        // turns round where it is.
        if (slideSpeed == 0.0f) slideOffset = float(rows) * LineHeight();
        if (immediate) {
            // Shown at once.
            slideSpeed = 0.0f;
            slideOffset = 0.0f;
        } else {
            slideSpeed = -1.0f;
        }
        ReleaseGameMouse();
    } else {
        slideSpeed = immediate ? 0.0f : 1.0f;
        // The overlay then starts with lines printed after this moment.
        lastSeenLine = newestLine;
    }
}

namespace ConsoleDisplayLocal {

void DrawOverlay(const CConsole& console) {
    if (console.lastSeenLine == console.newestLine || console.newestLine < 0) return;
    int most = s_console_lines_always_visible.GetInt();
    // Keeps the index array below from overflowing, whatever the variable holds.
    if (most > kOverlayMax) most = kOverlayMax;
    int shown[kOverlayMax];
    int k = 0;
    int index = console.newestLine;
    // Walks back from the newest line until the limit, the last seen line or a slot never used.
    while (k < most && index != console.lastSeenLine && console.lines[index].text) {
        shown[k++] = index;
        index = (index + CConsole::kLineCount - 1) % CConsole::kLineCount;
    }
    const float lineH = LineHeight();
    // The newest line goes lowest and the oldest ends 2 pixels under the screen's top: three
    // 16-pixel lines on a 1080-pixel screen sit at 1046, 1062 and 1078.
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
    // Both tests are needed: a closing console is no longer open but must be drawn until its slide
    // ends.
    if (slideSpeed == 0.0f && !open) {
        DrawOverlay(*this);
        return;
    }
    const float lineH = LineHeight();
    if (slideSpeed != 0.0f) {
        slideOffset += slideSpeed * GetRealFrameTime() * kSlidePixelsPerSecond;
        const float full = float(rows) * lineH;
        if (slideSpeed < 0.0f) {
            if (slideOffset < 0.0f) slideOffset = 0.0f;
            // Eases in: full speed while hidden, about 0.73 of it halfway. The speed stays
            // negative once open, and the clamp above then holds the offset at 0.
            slideSpeed = full > 0.0f ? -std::cos((full - slideOffset) / full * kEaseScale) : -1.0f;
        } else if (slideOffset > full) {
            slideSpeed = 0.0f;
            return;
        }
    }

    IDraw2D& draw = GetDraw2D();
    const float width = ScreenWidth();
    const float charW = CharWidth();
    // The offset pushes everything up past the screen's edge; at 0 the highest output row starts
    // exactly at the screen height.
    const float top = ScreenHeight() - 2.0f - float(rows - 1) * lineH + slideOffset;
    // The mouse handlers test against these fields, so they follow the bar as it was last laid out
    // here.
    barTop = ScreenHeight() - 2.0f;
    barBottom = top + 2.0f;
    barWidth = kBarWidth;
    barMargin = kBarMargin;

    const Vec2 size = BackgroundSize(background);
    draw.DrawTexturedRect2D(Vec2{0.0f, top}, Vec2{size.x, top + size.y}, background, 0xFFFFFFFF, kConsoleList);
    if (cursorVisible) {
        // The 2 skips the "> " prompt. The block is one widest advance wide, so it matches the
        // text only in a fixed-width font.
        draw.DrawRect2D(Vec2{2.0f + float(cursor + 2) * charW, top - lineH - 3.0f},
                        Vec2{2.0f + float(cursor + 3) * charW, top + 2.0f}, kCursorColour);
    }
    const std::string inputRow = std::string("> ") + input.c_str();
    draw.DrawText(Vec2{2.0f, top}, kInputColour, inputRow.c_str(), g_strGeneric, 1.0f, kConsoleList);

    // The added two rings keep the left side of % from going negative: newest 3 scrolled by 10
    // gives slot 993. With nothing printed, -1 becomes 999, whose null text ends the loop.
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
    // Without enough lines to fill the rows there is nothing to scroll, so the bar is left out.
    if (!allRows || lineCount <= 0) return;
    const float length = barTop - barBottom - 2.0f * barMargin;
    draw.DrawRectOutline2D(Vec2{width - barWidth - 3.0f * barMargin, barBottom}, Vec2{width - barMargin, barTop},
                           kBarColour, kBarColour, kBarColour, kBarColour, kConsoleList);
    // The thumb covers the visible share of the lines: with 100 lines and 25 rows it spans 0 to
    // 24% at scroll 0 and 76 to 100% at the limit.
    draw.DrawRectOutline2D(
        Vec2{width - barWidth - 2.0f * barMargin, barBottom + barMargin + length * float(scroll) / float(lineCount)},
        Vec2{width - 2.0f * barMargin,
             barBottom + barMargin + length * float(scroll + rows - 1) / float(lineCount)},
        kBarColour, kBarColour, kBarColour, kBarColour, kConsoleList);
}

void CConsole::CreateConsoleWindow() {
    background = ConsoleDisplayLocal::AcquireBackground();
    // Calls the handler directly, so rows and columns are set without waiting for a resize event.
    OnEvent(ConsoleDisplayLocal::ResizeEvent(), 0, 0, 0.0f);
}

void CConsole::Shutdown() {
    if (g_eventManager) g_eventManager->UnregisterListener(this);
    s_console_commands_history.RemoveChangeCallback(&CConsole::OnConsoleVarChanged);
    s_console_show_custom_logs.RemoveChangeCallback(&CConsole::OnConsoleVarChanged);
    // Another console may have taken over the callbacks since, and its registration must survive.
    if (s_listening == this) s_listening = nullptr;
    if (background) ConsoleDisplayLocal::ReleaseBackground(background);
    background = nullptr;
    dragging = false;
}

namespace ConsoleDisplayLocal {

// The scroll position that puts the grabbed point of the thumb at height y (y upward).
int ScrollForHeight(const CConsole& console, float y, float length, float thumbLength) {
    // Measures against the thumb's free travel, not the whole bar, so both ends can be reached.
    // Halfway with 100 lines and 25 rows gives 38.
    float f = (y - console.grabOffset - console.barBottom) / (length - thumbLength);
    // A thumb as long as the bar can give 0 / 0, and converting NaN to int is undefined.
    if (std::isnan(f)) f = 1.0f;
    if (f < 0.0f) f = 0.0f;
    if (f > 1.0f) f = 1.0f;
    const int scroll = int(float(console.lineCount - console.rows + 1) * f);
    const int most = console.GetMaxScroll();
    return scroll < 0 ? 0 : scroll > most ? most : scroll;
}

float BarLength(const CConsole& console) { return console.barTop - console.barBottom - 2.0f * console.barMargin; }
float ThumbLength(const CConsole& console) {
    return BarLength(console) * float(console.rows - 1) / float(console.lineCount);
}

}  // namespace ConsoleDisplayLocal

bool CConsole::PressScrollBar() {
    using namespace ConsoleDisplayLocal;
    // No output means no bar (and no thumb to measure).
    if (!open || lineCount <= 0) return false;
    float x, mouseY;
    GetInputMousePosition(x, mouseY);
    // The mouse counts downward from the top, the bar upward from the bottom.
    const float y = ScreenHeight() - mouseY;
    const float width = ScreenWidth();
    const float length = BarLength(*this);
    const float thumbStart = length * float(scroll) / float(lineCount) + barMargin;
    const float thumbLength = ThumbLength(*this);
    if (x < width - 2.0f * barMargin - barWidth || x > width - barMargin) return false;
    if (y >= barBottom + thumbStart && y <= barBottom + thumbStart + thumbLength) {
        // Remembers where the thumb was gripped, so it does not jump when the drag begins.
        grabOffset = y - barBottom - thumbStart;
        dragging = true;
        return true;
    }
    if (y >= barBottom && y <= barTop) {
        // A press beside the thumb centres it on the pointer and goes on as a drag.
        grabOffset = thumbLength / 2.0f;
        dragging = true;
        scroll = ScrollForHeight(*this, y, length, thumbLength);
        return true;
    }
    return false;
}

bool CConsole::UpdateScrollDrag(float, float y) {
    using namespace ConsoleDisplayLocal;
    if (!open) return false;
    // The button is polled, so a drag ends at the first move after its release.
    if (!IsInputKeyHeld(ConsoleKey::MouseLeft)) {
        dragging = false;
        return false;
    }
    if (!dragging || lineCount <= 0) return false;
    scroll = ScrollForHeight(*this, ScreenHeight() - y, BarLength(*this), ThumbLength(*this));
    return true;
}
