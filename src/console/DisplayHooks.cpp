// The display's hooks into the console: empty until the display library installs them.
#include "console/DisplayHooks.h"

ConsoleMetricsQueryFunc ConsoleMetricsQuery = nullptr;
ConsoleBackgroundReleaseFunc ConsoleBackgroundRelease = nullptr;
ConsoleSoundPlayFunc ConsoleSoundPlay = nullptr;

void GetConsoleMetrics(SConsoleMetrics& out) {
    out = SConsoleMetrics{};
    if (ConsoleMetricsQuery) ConsoleMetricsQuery(out);
}

void ReleaseConsoleBackground(CTextureRes*& background) {
    if (ConsoleBackgroundRelease) ConsoleBackgroundRelease(background);
    background = nullptr;
}

void PlayConsoleSound(const char* event) {
    if (ConsoleSoundPlay) ConsoleSoundPlay(event);
}
