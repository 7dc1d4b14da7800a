// CConsole: output ring and printing, running typed lines, the history and keyboard handling.
#include "console/Console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console/CVarTable.h"
#include "console/Commands.h"
#include "console/ConsoleKeys.h"
#include "console/InputHooks.h"
#include "core/CrtFormat.h"
#include "core/StringConstants.h"

CConsole g_console;
// The console that the static variable callback works on: set by Init, cleared by the destructor,
// and null at other times, when OnConsoleVarChanged does nothing.
CConsole* CConsole::s_listening = nullptr;

namespace {

// One Print call yields at most 16383 characters plus the terminator. The buffer sits on the stack
// of each call.
constexpr int kPrintBufferSize = 16384;

// Line texts and channel copies are plain heap blocks of the default tag.
char* AllocText(size_t bytes) { return static_cast<char*>(g_memoryManager->Alloc(uint32_t(bytes), MEMTAG_DEFAULT)); }

// Takes the pointer by reference and nulls it, so a second call on the same slot does nothing and
// a later length check sees "no text".
void FreeText(char*& text) {
    if (text) {
        g_memoryManager->Free(text);
        text = nullptr;
    }
}

// Gives the caller a block of its own to release with FreeText. The result is null for null text,
// which is how a line without a channel is kept, and also when the allocation fails.
char* CopyText(const char* text) {
    if (!text) {
        return nullptr;
    }
    const size_t length = std::strlen(text);
    char* copy = AllocText(length + 1);
    if (copy) {
        std::memcpy(copy, text, length + 1);
    }
    return copy;
}

// The terminal copy of printed text: whole lines as the text gives them (not wrapped at the console's width),
// no colours, and no control characters a script or a file name could slip in to drive the terminal.
void CopyToStandardOutput(const char* text) {
    bool ended = false;
    for (const char* p = text; *p; ++p) {
        // Unsigned, because bytes above 127 would be negative where char is signed and would then
        // be dropped by the "below 32" test.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\n') {
            ended = true;
        } else if ((c < 32 && c != '\t') || c == 127) {
            continue;
        }
        std::fputc(c, stdout);
    }
    // A pipe is block-buffered: a finished line is pushed out at once so a log follows the game.
    if (ended) {
        std::fflush(stdout);
    }
}

// The three history texts are built on first call, so they do not depend on the order in which
// globals of different source files are constructed. Every "{" inside an entry is stored as "\{",
// so the separator "}{" cannot occur within an entry.
const String& HistoryEscapeFrom() {
    static const String text("{");
    return text;
}
const String& HistoryEscapeTo() {
    static const String text("\\{");
    return text;
}
const String& HistorySeparator() {
    static const String text("}{");
    return text;
}

}  // namespace

CConsole::CConsole() {
    // The global console is constructed during static initialisation, when there may be no event
    // manager yet.
    if (g_eventManager) {
        g_eventManager->RegisterListener(this, "consoleCursorBlink");
    }
}

CConsole::~CConsole() {
    // A variable that changes after this point finds no console and leaves the destroyed object
    // alone.
    if (s_listening == this) {
        s_listening = nullptr;
    }
    for (CLine& line : lines) {
        FreeText(line.text);
        FreeText(line.channel);
    }
    shownLogs.Clear();
}

void CConsole::Init() {
    // Must come before the two direct calls below, which return at once while s_listening is null.
    s_listening = this;
    // The callbacks report later changes only, so the values the variables already hold are
    // applied by hand first.
    OnConsoleVarChanged(s_console_commands_history.name, &s_console_commands_history);
    OnConsoleVarChanged(s_console_show_custom_logs.name, &s_console_show_custom_logs);
    s_console_commands_history.AddChangeCallback(&CConsole::OnConsoleVarChanged);
    s_console_show_custom_logs.AddChangeCallback(&CConsole::OnConsoleVarChanged);
    if (g_eventManager) {
        g_eventManager->RegisterListener(this, "eventViewportResized");
    }
}

// Counts back from the newest line, 0 being the newest; null outside the lines filled so far.
// Adding kLineCount keeps the index from going negative: with newestLine 1 and back 3 it gives
// kLineCount - 2.
const CConsole::CLine* CConsole::GetLine(int back) const {
    if (back < 0 || back >= lineCount) {
        return nullptr;
    }
    return &lines[(newestLine - back + kLineCount) % kLineCount];
}

// --- Output ---

void CConsole::Print(const char* channel, uint32_t colour, const char* format, ...) {
    // Custom log channels are opt-in: only those listed in s_console_show_custom_logs are shown.
    if (channel && !shownLogs.Find(String(channel))) {
        return;
    }
    char buffer[kPrintBufferSize];
    va_list args;
    va_start(args, format);
    const int length = CrtVsnprintf(buffer, kPrintBufferSize - 1, format, args);
    va_end(args);
    // A negative length puts the terminator in the last byte, index 16383. A text of exactly 16383
    // characters ends there too, which is why the formatter is given one byte less than the
    // buffer.
    buffer[length < 0 ? kPrintBufferSize - 1 : length] = '\0';
    if (s_console_stdout.GetInt() != 0) {
        CopyToStandardOutput(buffer);
    }
    overlayAge = 0.0f;

    // The append functions write to lines[newestLine], so a first line has to exist before any
    // text is added.
    if (newestLine == -1) {
        NewLine(channel);
    }
    const char* start = buffer;
    for (const char* p = buffer; *p; ++p) {
        // A line break opens the next line at once. After "a\n" the newest line is therefore an
        // empty one, and the next Print continues there; text without a final break is continued
        // in the same way.
        if (*p == '\n') {
            if (p > start) {
                AppendWrapped(colour, channel, start, int(p - start));
            }
            NewLine(channel);
            start = p + 1;
        }
    }
    if (*start) {
        AppendWrapped(colour, channel, start, int(std::strlen(start)));
    }
}

// Advances the ring and empties the slot it lands on; once the ring is full that slot held the
// oldest line. The colour is left as it was, since an empty line shows none and AppendToLine sets
// it.
void CConsole::NewLine(const char* channel) {
    newestLine = (newestLine + 1) % kLineCount;
    CLine& line = lines[newestLine];
    FreeText(line.text);
    line.text = AllocText(1);
    if (line.text) {
        line.text[0] = '\0';
    }
    FreeText(line.channel);
    line.channel = CopyText(channel);
    if (lineCount < kLineCount) {
        ++lineCount;
    }
}

// Joins old and new text in a fresh block; a negative count means up to the terminator. The whole
// line takes the colour and channel of the last append. The channel argument must not be the
// line's own copy, which is freed before the new one is made.
void CConsole::AppendToLine(uint32_t colour, const char* channel, const char* chars, int count) {
    CLine& line = lines[newestLine];
    if (count < 0) {
        count = int(std::strlen(chars));
    }
    const size_t old = line.text ? std::strlen(line.text) : 0;
    char* text = AllocText(old + size_t(count) + 1);
    // Nothing has been freed yet, so when memory runs out the line keeps its earlier text.
    if (!text) {
        return;
    }
    if (old) {
        std::memcpy(text, line.text, old);
    }
    std::memcpy(text + old, chars, size_t(count));
    text[old + size_t(count)] = '\0';
    FreeText(line.text);
    line.text = text;
    line.colour = colour;
    FreeText(line.channel);
    line.channel = CopyText(channel);
}

// Fills the rest of the current line, then whole lines, then the remainder. With 80 columns, 70
// characters present and 100 to add, 10 go on the current line, 80 on the next and 10 on a third.
// The column count must be above zero, because the loop takes that many characters off each time.
void CConsole::AppendWrapped(uint32_t colour, const char* channel, const char* chars, int count) {
    const CLine& line = lines[newestLine];
    const int current = line.text ? int(std::strlen(line.text)) : 0;
    if (current + count <= columns) {
        AppendToLine(colour, channel, chars, count);
        return;
    }
    // A line already at or beyond the width, as after the width has shrunk, gets nothing more.
    if (current < columns) {
        const int first = columns - current;
        AppendToLine(colour, channel, chars, first);
        chars += first;
        count -= first;
    }
    // Strictly greater, so a remainder of exactly one full line is left to the last step and no
    // empty line follows it.
    while (count > columns) {
        NewLine(channel);
        AppendToLine(colour, channel, chars, columns);
        chars += columns;
        count -= columns;
    }
    if (count > 0) {
        NewLine(channel);
        AppendToLine(colour, channel, chars, count);
    }
}

// --- Running lines ---

bool CConsole::ExecuteLine() {
    input = input.Trim();
    if (input.IsEmpty()) {
        return true;
    }
    TParsedCommands commands;
    CCommands::ParseCommands(input, commands);
    AddToHistory(input);
    Print(nullptr, kEchoColour, "> %s\n", input.c_str());
    // Cleared before the commands run, because a handler may put a suggested new line into the
    // input through its result's key. When several do, the last one stays.
    input = g_emptyString;

    for (TTreeIterator<TParsedCommands> it(commands); !it.IsEnd(); it.Advance()) {
        // A fresh result for each command, since handlers expect both texts to start empty.
        TConstKeyPair<String, String> result;
        if (CCommands::Call(it->value, result)) {
            if (!result.key.IsEmpty()) {
                input = result.key;
            }
            if (!result.value.IsEmpty()) {
                Print(nullptr, kSuccessColour, "%s\n", result.value.c_str());
            }
        } else {
            if (!result.value.IsEmpty()) {
                Print(nullptr, kFailureColour, "%s\n", result.value.c_str());
            } else {
                Print(nullptr, kFailureColour, "Unknown error\n");
            }
            return false;
        }
    }
    return true;
}

// Goes through the same path as a typed line, so it replaces the current input and also lands in
// the history and the output.
bool CConsole::Execute(String line) {
    input = line;
    return ExecuteLine();
}

// --- History ---

const String& CConsole::HistoryAt(int stepsBack) const {
    // The remainder of a negative number is negative in C++, hence the second step: with 100
    // slots, newest 2 and 5 steps back, -3 becomes 97.
    return history[((historyNewest - stepsBack) % kHistorySize + kHistorySize) % kHistorySize];
}

void CConsole::AddToHistory(const String& line) {
    // Only a repeat of the newest entry is skipped; an older duplicate is stored again.
    if (historyNewest >= 0 && history[historyNewest] == line) {
        return;
    }
    historyNewest = (historyNewest + 1) % kHistorySize;
    history[historyNewest] = line;

    TDynArray<String> entries;
    for (int back = 0; back < kPersistedHistory; ++back) {
        const String& entry = HistoryAt(back);
        // Blank lines are never stored, so an empty slot marks the end of the history.
        if (entry.IsEmpty()) {
            break;
        }
        entries.Add(entry.GetReplaced(HistoryEscapeFrom(), HistoryEscapeTo()));
    }
    const String joined = String::Join(entries, HistorySeparator());
    const String withOpen = CStringBuffer::Concat(HistoryEscapeFrom(), joined.c_str(), joined.Length());
    // Newest first: running a and then b on an empty history gives "{b}{a}".
    s_console_commands_history.Set(CStringBuffer::AppendChar(withOpen, '}'));
}

void CConsole::LoadHistory(const String& value) {
    String text = value;
    if (!text.IsEmpty()) {
        // Takes off the outer braces, so "{b}{a}" becomes "b}{a" and splits into b and a.
        text = text.SubString(text.Length() - 2, 1);
    }
    TDynArray<String> pieces;
    String::Split(text, pieces, HistorySeparator());
    historyNewest = -1;
    // Only 100 slots exist: of a longer text the newest entries are kept.
    for (int i = int(pieces.Count()) - 1; i >= 0; --i) {
        const String piece = pieces[uint32_t(i)].Trim();
        if (piece.IsEmpty()) {
            continue;
        }
        historyNewest = (historyNewest + 1) % kHistorySize;
        // Unescaped only after the split; done earlier, a "}{" typed inside an entry would be
        // taken for a separator.
        history[historyNewest] = piece.GetReplaced(HistoryEscapeTo(), HistoryEscapeFrom());
    }
}

void CConsole::OnConsoleVarChanged(String name, CVar* variable) {
    CConsole* console = s_listening;
    if (!console || !variable) {
        return;
    }
    if (name == s_console_commands_history.name) {
        console->LoadHistory(variable->GetValue());
    } else if (name == s_console_show_custom_logs.name) {
        // Cleared first, so channels no longer in the comma-separated list stop being shown.
        console->shownLogs.Clear();
        String::Tokenize(variable->GetValue(), console->shownLogs, g_strComma);
    }
}

void CConsole::RestoreSavedInput() {
    input = savedInput;
    cursor = savedCursor;
}

// historyStep is -1 while the player's own text is shown, 0 for the newest entry and higher for
// older ones. The first step back saves that text and its cursor; stepping forward past the newest
// entry restores them.
void CConsole::BrowseHistory(bool older) {
    if (older) {
        if (historyStep == -1) {
            savedInput = input;
            savedCursor = cursor;
            if (historyNewest == -1) {
                RestoreSavedInput();
                return;
            }
            // Further steps stop at the oldest slot or just before an empty one, leaving the shown
            // entry in place.
            historyStep = 0;
        } else if (historyStep < kHistorySize - 1 && !HistoryAt(historyStep + 1).IsEmpty()) {
            ++historyStep;
        }
        input = HistoryAt(historyStep);
        cursor = input.Length();
        return;
    }
    --historyStep;
    if (historyStep >= 0) {
        input = HistoryAt(historyStep);
        cursor = input.Length();
    } else {
        historyStep = -1;
        RestoreSavedInput();
    }
}

// --- Keys and characters ---

bool CConsole::HandleChar(int code) {
    if (code == ConsoleKey::Backquote || !open) {
        return false;
    }
    // Typing ends the browsing, so the next ArrowUp saves the edited text and starts again from
    // the newest entry.
    historyStep = -1;
    // Space (32) to "}" (125) are inserted at the cursor: with "ac" and the cursor at 1, typing b
    // joins "a", "b" and "c" and moves the cursor to 2.
    if (code >= 32 && code <= 125) {
        scroll = 0;
        const String head = input.SubString(cursor, 0);
        const String tail = input.SubString(-1, cursor);
        const String typed = CStringBuffer::AppendChar(head, char(code));
        input = CStringBuffer::Concat(typed, tail.c_str(), tail.Length());
        ++cursor;
    } else if (code == ConsoleKey::Backspace && cursor > 0) {
        const String head = input.SubString(cursor - 1, 0);
        const String tail = input.SubString(-1, cursor);
        input = CStringBuffer::Concat(head, tail.c_str(), tail.Length());
        cursor = input.IsEmpty() ? 0 : cursor - 1;
    } else if (code == ConsoleKey::Enter) {
        scroll = 0;
        savedInput = g_emptyString;
        ExecuteLine();
        // The input is now empty or holds a command's suggestion; the cursor goes behind it.
        cursor = input.Length();
    }
    return true;
}

// Changes nothing and only answers for a key code. Backspace and Enter are acted on by HandleChar,
// the other listed keys by HandleKey, so a key added there belongs in this list too. Ctrl with the
// backquote counts even while the console is closed, or it could not be opened.
bool CConsole::AcceptsKey(int code) const {
    if (code == ConsoleKey::Backquote && IsInputKeyHeld(ConsoleKey::Ctrl)) {
        return true;
    }
    if (!open) {
        return false;
    }
    if (code >= 32 && code <= 125) {
        return true;
    }
    switch (code) {
        case ConsoleKey::Backspace:
        case ConsoleKey::Enter:
        case ConsoleKey::Del:
        case ConsoleKey::PageUp:
        case ConsoleKey::PageDown:
        case ConsoleKey::MouseWheelUp:
        case ConsoleKey::MouseWheelDown:
        case ConsoleKey::ArrowLeft:
        case ConsoleKey::ArrowRight:
        case ConsoleKey::ArrowUp:
        case ConsoleKey::ArrowDown:
        case ConsoleKey::MouseLeft:
        case ConsoleKey::Home:
        case ConsoleKey::End:
            return true;
        default:
            return false;
    }
}

bool CConsole::HandleKey(int code, bool pressed) {
    if (pressed && code == ConsoleKey::Backquote && IsInputKeyHeld(ConsoleKey::Ctrl)) {
        SetOpen(!open, false);
        return true;
    }
    if (!open) {
        return false;
    }
    // Releases are claimed while the console is open but do nothing.
    if (!pressed) {
        return true;
    }
    switch (code) {
        case ConsoleKey::MouseLeft:
            return PressScrollBar();
        case ConsoleKey::Home:
            cursor = 0;
            break;
        case ConsoleKey::End:
            cursor = input.Length();
            break;
        case ConsoleKey::Del: {
            // Drops the character at the cursor, which stays put: "abc" with the cursor at 1
            // becomes "ac".
            const String head = input.SubString(cursor, 0);
            const String tail = input.SubString(-1, cursor + 1);
            input = CStringBuffer::Concat(head, tail.c_str(), tail.Length());
            break;
        }
        case ConsoleKey::PageUp:
        case ConsoleKey::MouseWheelUp:
            scroll += code == ConsoleKey::PageUp ? 1 : 3;
            // The upper limit comes first because it can be negative: 5 lines in 20 rows give -14,
            // which the next check raises to 0. With 100 lines the limit is 81.
            if (scroll > lineCount - rows + 1) {
                scroll = lineCount - rows + 1;
            }
            if (scroll < 0) {
                scroll = 0;
            }
            break;
        case ConsoleKey::PageDown:
        case ConsoleKey::MouseWheelDown:
            scroll -= code == ConsoleKey::PageDown ? 1 : 3;
            if (scroll < 0) {
                scroll = 0;
            }
            break;
        case ConsoleKey::ArrowLeft:
            if (cursor > 0) {
                --cursor;
            }
            break;
        case ConsoleKey::ArrowRight:
            if (cursor < input.Length()) {
                ++cursor;
            }
            break;
        case ConsoleKey::ArrowUp:
            BrowseHistory(true);
            break;
        case ConsoleKey::ArrowDown:
            BrowseHistory(false);
            break;
        default:
            break;
    }
    return true;
}
