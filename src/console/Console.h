// CConsole: the in-game command line, its ring of output lines, its input line and its history.
#pragma once

#include <cstdint>

#include "console/CVar.h"
#include "core/EventManager.h"
#include "core/Map.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/String.h"

// The input layer offers the console every key and character before the bindings and the UI see them; a
// typed line runs through the command registry and every result is printed in colour. Output is a ring of
// 1000 lines wrapped at `columns`; the typed lines form a history of 100 that persists (the newest 30)
// through s_console_commands_history. Text printed on a named channel is shown only when the channel is
// listed in s_console_show_custom_logs. What is shown is also copied to stdout, line by line and without
// colours, while s_console_stdout is set. Main thread only.
class CTextureRes;

class CConsole : public IEventListener {
public:
    static constexpr int kLineCount = 1000;
    static constexpr int kHistorySize = 100;
    static constexpr int kPersistedHistory = 30;
    static constexpr uint32_t kEchoColour = 0xFF99FFFF;
    static constexpr uint32_t kSuccessColour = 0xFFFFFFFF;
    static constexpr uint32_t kFailureColour = 0xFFFF0000;

    struct CLine {
        char* text = nullptr;  // null while the slot was never used
        uint32_t colour = 0;
        char* channel = nullptr;
    };

    // Registers for the cursor blink event.
    CConsole();
    ~CConsole() override;
    CConsole(const CConsole&) = delete;
    CConsole& operator=(const CConsole&) = delete;

    // Start-up, before the configuration files run: takes the history and the channel list from their
    // variables and follows their changes from then on.
    void Init();
    bool IsOpen() const { return open; }
    // --- The display (ConsoleDisplayState.cpp; the drawing in console/display) ---
    // Opens or closes with the slide (or at once), the interface sound and the cursor blink; opening lets
    // the game's mouse go.
    void SetOpen(bool openNow, bool immediate);
    // Marks the lines printed so far as seen: the closed console shows only the ones printed from now on.
    void MarkLinesSeen();
    // Once a frame: slides, then draws the console, or the newest lines while it is closed.
    void Update();
    // "eventViewportResized" sizes the rows and columns; "consoleCursorBlink" blinks while open.
    bool OnEvent(const String& event, uintptr_t parameter, uint32_t framesSincePosted,
                 float secondsSincePosted) override;
    // Takes the background texture and sizes the console (start-up, once the renderer and fonts exist).
    void CreateConsoleWindow();
    // Releases what Init and the display took.
    void Shutdown();
    // Every mouse move (y downward): true while the scroll thumb is dragged.
    bool UpdateScrollDrag(float x, float y);
    // A left press while open: true when it hit the scroll bar.
    bool PressScrollBar();
    // The largest scroll position (0 with fewer lines than rows).
    int GetMaxScroll() const;
    // Appends printf-formatted text (cut to 16383 characters); a newline ends the line, the last piece
    // stays open for the next print.
    void Print(const char* channel, uint32_t colour, const char* format, ...) __attribute__((format(printf, 4, 5)));
    // Runs the input line; false when a command failed.
    bool ExecuteLine();
    // Replaces the input line and runs it.
    bool Execute(String line);
    bool AcceptsKey(int code) const;
    bool HandleKey(int code, bool pressed);
    bool HandleChar(int code);
    // The change callback of s_console_commands_history and s_console_show_custom_logs; it reaches the
    // console that ran Init last.
    static void OnConsoleVarChanged(String name, CVar* variable);

    // The ring slot `back` lines before the newest (0 = newest); null when there is none.
    const CLine* GetLine(int back) const;

    bool open = false;
    float slideOffset = 0.0f;
    float slideSpeed = 0.0f;
    String input;
    String savedInput;
    int lineCount = 0;
    int newestLine = -1;
    int lastSeenLine = -1;
    // Seconds since the last print: the closed console's newest lines leave the screen after a while, so a
    // message from the menus does not stay drawn over the level.
    float overlayAge = 0.0f;
    static constexpr float kOverlaySeconds = 6.0f;
    int scroll = 0;
    int rows = 25;
    int columns = 80;
    int cursor = 0;
    int savedCursor = 0;
    CLine lines[kLineCount];
    bool cursorVisible = false;
    CTextureRes* background = nullptr;
    String history[kHistorySize];
    int historyNewest = -1;
    int historyStep = -1;
    TSet<String, TaggedAllocator<MEMTAG_SET>> shownLogs;
    float barWidth = 0.0f;
    float barMargin = 0.0f;
    float barBottom = 0.0f;
    float barTop = 0.0f;
    float grabOffset = 0.0f;
    bool dragging = false;

private:
    void NewLine(const char* channel);
    void AppendToLine(uint32_t colour, const char* channel, const char* chars, int count);
    void AppendWrapped(uint32_t colour, const char* channel, const char* chars, int count);
    void AddToHistory(const String& line);
    void LoadHistory(const String& text);
    void BrowseHistory(bool older);
    void RestoreSavedInput();
    const String& HistoryAt(int stepsBack) const;

    static CConsole* s_listening;
};

// The console of the game.
extern CConsole g_console;
