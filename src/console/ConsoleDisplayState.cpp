// CConsole's display state: sizing, opening and closing with the slide, the cursor blink and the scroll bar under
// the mouse. The drawing itself is console/display's; it measures the screen and the font through DisplayHooks.
#include <cmath>

#include "console/CVarTable.h"
#include "console/Console.h"
#include "console/ConsoleKeys.h"
#include "console/DisplayHooks.h"
#include "console/InputHooks.h"

namespace ConsoleDisplayStateLocal {

constexpr float kBlinkSeconds = 0.3f;

const String& BlinkEvent() {
    static const String name("consoleCursorBlink");
    return name;
}
const String& ResizeEvent() {
    static const String name("eventViewportResized");
    return name;
}

SConsoleMetrics Metrics() {
    SConsoleMetrics metrics;
    GetConsoleMetrics(metrics);
    return metrics;
}
float LineHeight() { return Metrics().lineHeight; }
float ScreenWidth() { return Metrics().screenWidth; }
float ScreenHeight() { return Metrics().screenHeight; }

}  // namespace ConsoleDisplayStateLocal

int CConsole::GetMaxScroll() const {
    const int most = lineCount - rows + 1;
    return most > 0 ? most : 0;
}

bool CConsole::OnEvent(const String& event, uintptr_t, uint32_t, float) {
    using namespace ConsoleDisplayStateLocal;
    if (event == ResizeEvent()) {
        // Guarded against a font without metrics and tiny screens: at least two rows and ten columns.
        const SConsoleMetrics metrics = Metrics();
        const int lineH = int(metrics.lineHeight);
        const int charW = int(metrics.charWidth);
        const int height = int(metrics.screenHeight), width = int(metrics.screenWidth);
        rows = lineH > 0 ? height / (2 * lineH) : 2;
        columns = charW > 0 && width > 10 ? (((width - 10) / charW) / 10 - 1) * 10 : 10;
        if (rows < 2) rows = 2;
        if (columns < 10) columns = 10;
        if (scroll > GetMaxScroll()) scroll = GetMaxScroll();
    } else if (event == BlinkEvent()) {
        if (open) {
            cursorVisible = !cursorVisible;
            if (g_eventManager) g_eventManager->PostEventDelayed(BlinkEvent(), kBlinkSeconds, 0);
        }
    }
    return true;
}

void CConsole::SetOpen(bool openNow, bool immediate) {
    using namespace ConsoleDisplayStateLocal;
    if (open == openNow) return;
    open = openNow;
    PlayConsoleSound(openNow ? "gui/gui/sfx/console-in" : "gui/gui/sfx/console-out");
    if (openNow) {
        if (g_eventManager) g_eventManager->PostEventDelayed(BlinkEvent(), kBlinkSeconds, 0);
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
        MarkLinesSeen();
    }
}

void CConsole::MarkLinesSeen() {
    // A print's closing newline leaves an empty newest line that the next print fills: that print is new, so
    // the line before the empty one is the last one seen.
    const bool openLineEmpty = newestLine >= 0 && lines[newestLine].text && lines[newestLine].text[0] == '\0';
    lastSeenLine = openLineEmpty ? (newestLine + kLineCount - 1) % kLineCount : newestLine;
}

void CConsole::Shutdown() {
    if (g_eventManager) g_eventManager->UnregisterListener(this);
    s_console_commands_history.RemoveChangeCallback(&CConsole::OnConsoleVarChanged);
    s_console_show_custom_logs.RemoveChangeCallback(&CConsole::OnConsoleVarChanged);
    if (s_listening == this) s_listening = nullptr;
    if (background) ReleaseConsoleBackground(background);
    background = nullptr;
    dragging = false;
}

namespace ConsoleDisplayStateLocal {

// The scroll position that puts the grabbed point of the thumb at height y (y upward).
int ScrollForHeight(const CConsole& console, float y, float length, float thumbLength) {
    float f = (y - console.grabOffset - console.barBottom) / (length - thumbLength);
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

}  // namespace ConsoleDisplayStateLocal

bool CConsole::PressScrollBar() {
    using namespace ConsoleDisplayStateLocal;
    // No output means no bar (and no thumb to measure).
    if (!open || lineCount <= 0) return false;
    float x, mouseY;
    GetInputMousePosition(x, mouseY);
    const float y = ScreenHeight() - mouseY;
    const float width = ScreenWidth();
    const float length = BarLength(*this);
    const float thumbStart = length * float(scroll) / float(lineCount) + barMargin;
    const float thumbLength = ThumbLength(*this);
    if (x < width - 2.0f * barMargin - barWidth || x > width - barMargin) return false;
    if (y >= barBottom + thumbStart && y <= barBottom + thumbStart + thumbLength) {
        grabOffset = y - barBottom - thumbStart;
        dragging = true;
        return true;
    }
    if (y >= barBottom && y <= barTop) {
        grabOffset = thumbLength / 2.0f;
        dragging = true;
        scroll = ScrollForHeight(*this, y, length, thumbLength);
        return true;
    }
    return false;
}

bool CConsole::UpdateScrollDrag(float, float y) {
    using namespace ConsoleDisplayStateLocal;
    if (!open) return false;
    if (!IsInputKeyHeld(ConsoleKey::MouseLeft)) {
        dragging = false;
        return false;
    }
    if (!dragging || lineCount <= 0) return false;
    scroll = ScrollForHeight(*this, ScreenHeight() - y, BarLength(*this), ThumbLength(*this));
    return true;
}
