// The menu manager's HUD state: typed HUD message lines, floating messages, briefings, achievement notices.
#pragma once

// The game menu manager owns one CGameMenuHudState and runs it from CGameMenuManager::UpdateHud once per
// normal frame. HUD lines wait in a queue, enter slot 0 one at a time, are typed out behind a cursor, push the
// earlier lines up (ten slots) and fade out. Floating messages type a text into the "text" object of a playing
// Animatix scene; briefings are floating messages in the scene "hud\briefing" with a portrait and a voice.
// Everything here runs on the main thread.

#include <cstdint>

#include "core/DynArray.h"
#include "core/Map.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "script/host/ScriptObject.h"

class CUIWindowSkin;

// One line of a HUD message.
struct CHudMessage {
    // Shown as it stands: key placeholders replaced, trimmed.
    String text;
    // 1.5 on a message's last line, 1.1 on the others: the gap and the scroll time between lines.
    float spacing = 0.0f;
    // Told "MessageShown" when this line has been typed out; -1 for none (only a message's last line has one).
    int32_t agentId = -1;
    // 0 script text, 1 hint, 2 level-up, 3 objective, 4 achievement, 5 secret.
    int32_t kind = 0;
    // The achievement id of an achievement message (first line only).
    String extra;
};

// One of the ten display slots; slot 0 is the newest line. A slot with an empty text is free.
struct CHudMessageSlot {
    CHudMessage message;
    // Slot 0 while typing: time towards the next character; otherwise the line's age in seconds.
    float timer = 0.0f;
    float duration = 0.0f;
    // Left edge in pixels.
    float x = 0.0f;
    // 0 or negative (higher on the screen), in pixels.
    float yOffset = 0.0f;
};

// A text typed into a playing Animatix scene's "text" object.
struct CFloatingMessage {
    int32_t id = 0;
    String text;
    // The localisation key of the text; the voice-over's name is derived from it.
    String textKey;
    // The wrapped lines; empty until the first layout.
    TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>> lines;
    // The characters 0 to currentChar of currentLine are shown.
    int32_t currentLine = 0;
    int32_t currentChar = 0;
    float typingTimer = 0.0f;
    // Time since the visible lines were typed out while more lines wait.
    float pageTimer = 0.0f;
    // Pixels the text has moved up by completed page turns.
    float scroll = 0.0f;
    int32_t animatixHandle = -1;
    String font;
    // The reading time: 10.0 until the first layout computes it.
    float displayTime = 10.0f;
    bool pageWaiting = false;
    // The part of the running page turn done so far, in pixels.
    float pageScroll = 0.0f;
    bool paused = false;
    bool briefing = false;
    // The voice-over's sound event once it started; empty otherwise.
    String voiceName;
    // Game time at which the briefing saw the voice stop; -1.0 until then.
    float voiceEndTime = -1.0f;
};

// One queued briefing; the first in the queue is the one on show.
struct CBriefing {
    int32_t floatingMessageId = -1;
    // -1 until started, and again once stopped.
    int32_t animatixHandle = -1;
    String textKey;
    String text;
    // The portrait texture's name suffix ("frame_anim_" + portrait).
    String portrait;
    // Game time of the start, and again of the end.
    float startTime = 0.0f;
    // Told "BriefingEnd"; -1 for none.
    int32_t agentId = -1;
    bool hint = false;
};

struct CGameMenuHudState {
    static constexpr int kSlotCount = 10;
    static constexpr float kBlinkPeriod = 0.4f;

    // 0 idle, 1 typing, 2 scrolling.
    enum EDisplayState : int32_t { Idle = 0, Typing = 1, Scrolling = 2 };

    // Queued lines by arrival number; the display takes the smallest key.
    TMap<int32_t, CHudMessage> queued;
    CHudMessageSlot slots[kSlotCount];
    int32_t displayState = Idle;
    float stateTimer = 0.0f;
    float scrollDuration = -1.0f;
    // Characters of slot 0 shown; negative while the cursor blinks alone.
    int32_t revealCount = 0;
    // The reveal count at which a line with nothing queued behind it counts as finished.
    int32_t revealEnd = 0;
    float revealInterval = 0.0f;
    float blinkAccumulator = 0.4f;
    // How far the lines are lifted by the running scroll, in pixels.
    float drawOffset = 0.0f;
    // Achievement ids in the order their lines reached the display, and the real time of the last notice.
    TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>> achievementNotices;
    float lastNoticeTime = 0.0f;

    TMap<int32_t, CFloatingMessage> floatingMessages;
    TDynArray<CBriefing, TaggedAllocator<MEMTAG_DYNARRAY>> briefings;
};

// Where the HUD's sounds go: the sound engine by default; tests put recorders here (null restores the engine).
struct CHudSoundHooks {
    // Plays the event once; true when an instance started.
    bool (*playAndForget)(const char* event) = nullptr;
    bool (*isPlaying)(const char* event) = nullptr;
};
void SetHudSoundHooks(const CHudSoundHooks* hooks);

// Whether a font of that name can be had (not the default in its place): the font step stops at a size that has
// none. Tests put their own answer here (null restores the font manager's).
using HudFontProbe = bool (*)(const String& fontName);
void SetHudFontProbe(HudFontProbe probe);

// Helpers the HUD files share.
namespace GameMenuHud {
// Through the sound hooks; true when an instance started.
bool PlaySound(const String& event);
bool IsSoundPlaying(const String& event);
String Append(const String& text, const String& tail);
// The alpha byte times the factor (clamped to 0..255, rounded); red, green and blue kept.
uint32_t MultiplyAlpha(uint32_t colour, float factor);
// The window skin's second font, the HUD texts' font; "generic" without a skin.
String SecondFont(const Ptr<CUIWindowSkin>& skin);
// root.q_World and its qm_User; null when missing.
ScriptObject GetQWorld();
ScriptObject GetQUser();
// root.AgentEvent(id, GAMEPLAY (23), event).
void CallAgentEvent(int32_t agentId, const char* event);
}  // namespace GameMenuHud
