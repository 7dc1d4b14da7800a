// CGameMenuManager: HUD message lines (queue, typing display, achievement notices) and key placeholders.
#include <cmath>

#include "animatix/AnimatixManager.h"
#include "console/CVarTable.h"
#include "core/CrtRand.h"
#include "menus/GameMenuManager.h"
#include "menus/MenuShellServices.h"
#include "menus/MenuText.h"
#include "render/scene/Draw2D.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "sound/SoundEngine.h"
#include "ui/UICoords.h"
#include "ui/UIFonts.h"
#include "ui/UIStrings.h"
#include "ui/UIWindowSkin.h"

namespace GameMenuHudMessagesLocal {

// Longest slice, in seconds, by which the line display advances. A frame of 0.1 runs as 0.03,
// 0.03, 0.03 and 0.01, so a slow frame can still type several characters.
constexpr float kStep = 0.03f;
// Seconds a line takes to fade out once its duration is over.
constexpr float kFadeTime = 0.3f;
constexpr uint32_t kLoadingPauseFlag = 0x10000u;
const char* const kClickSound = "gui/gui/sfx/select";

// Arrival numbers of queued lines, over the whole run.
int32_t g_nextLineKey = 0;

CHudSoundHooks g_soundHooks;

// 0..3, the run-time generator's 4 × rand() / 32768.
int32_t RandomQuarter() { return int32_t(std::floor(4.0 * double(CrtRand()) / 32768.0)); }

}  // namespace GameMenuHudMessagesLocal

void SetHudSoundHooks(const CHudSoundHooks* hooks) {
    // The hooks are copied, so the caller's struct need not outlive the call.
    GameMenuHudMessagesLocal::g_soundHooks = hooks ? *hooks : CHudSoundHooks();
}

// The HUD's sound and colour helpers, shared with the briefing and font files.
namespace GameMenuHud {

bool PlaySound(const String& event) {
    const CHudSoundHooks& hooks = GameMenuHudMessagesLocal::g_soundHooks;
    // Each hook stands in for the engine by itself; setting one leaves the other question with the
    // engine.
    if (hooks.playAndForget) {
        return hooks.playAndForget(event.c_str());
    }
    return g_soundEngine && g_soundEngine->PlayAndForget(event.c_str(), nullptr, false) != nullptr;
}

bool IsSoundPlaying(const String& event) {
    const CHudSoundHooks& hooks = GameMenuHudMessagesLocal::g_soundHooks;
    if (hooks.isPlaying) {
        return hooks.isPlaying(event.c_str());
    }
    return g_soundEngine && g_soundEngine->IsPlayingSoundByName(event.c_str(), true);
}

String Append(const String& text, const String& tail) {
    return CStringBuffer::Concat(text, tail.c_str(), int32_t(tail.Length()));
}

uint32_t MultiplyAlpha(uint32_t colour, float factor) {
    // Clamped before the shift, as a value above 255 would lose its top bits. Colour 0x80FFFFFF
    // with factor 0.5 has alpha 128 × 0.5 = 64 and gives 0x40FFFFFF.
    const float alpha = std::fmin(std::fmax(float(colour >> 24) * factor, 0.0f), 255.0f);
    return (uint32_t(std::lround(alpha)) << 24) | (colour & 0x00FFFFFFu);
}

// The window skin's second font, the HUD texts' font; "generic" before the skin exists.
String SecondFont(const Ptr<CUIWindowSkin>& skin) {
    return skin && !skin->labelFontName.IsEmpty() ? skin->labelFontName : String("generic");
}

ScriptObject GetQWorld() {
    ScriptObject root;
    GetScriptRootTable(root);
    return root.IsNull() ? root : root.GetValueByName("q_World");
}

ScriptObject GetQUser() {
    const ScriptObject world = GetQWorld();
    return world.IsNull() ? world : world.GetValueByName("qm_User");
}

// root.AgentEvent(id, GAMEPLAY, event).
void CallAgentEvent(int32_t agentId, const char* event) {
    ScriptObject root;
    GetScriptRootTable(root);
    if (!root.IsNull()) {
        CScriptCall().BeginMethodByName(root, "AgentEvent").PushInt(agentId).PushInt(23).PushString(event).Finish();
    }
}

}  // namespace GameMenuHud

// --- Messages and their producers

void CGameMenuManager::AddMessage(int32_t kind, int32_t agentId, const String& text, const String& extra) {
    // Done before wrapping, because a key's name can be longer than its placeholder and must count
    // towards the line width.
    const String replaced = ReplaceKeyPlaceholders(text);
    TUITextLines pieces;
    String::Split(replaced, pieces, String("\n"));
    const String font = GameMenuHud::SecondFont(m_windowSkin);
    const float width = 0.7f * float(GetDraw2D().GetScreenHeight());
    TUITextLines lines;
    // Splitting at newlines first keeps each break in the text a break on the screen. The lines of
    // all pieces gather in one list, and only its last entry ends the message.
    for (const String& piece : pieces) {
        WrapTextToWidth(piece, font, width, lines);
    }
    const uint32_t count = lines.Count();
    for (uint32_t i = 0; i < count; ++i) {
        CHudMessage line;
        line.text = lines[i].Trim();
        line.kind = kind;
        if (i == 0) {
            line.extra = extra;
        }
        // Three lines get the spacings 1.1, 1.1 and 1.5, and only the third carries the agent.
        // TakeQueuedLine reads 1.5 as the end mark of a message, so the two places must agree.
        const bool last = i + 1 == count;
        line.agentId = last ? agentId : -1;
        line.spacing = last ? 1.5f : 1.1f;
        // The counter is not reset when the queue empties or is cleared, so a new line does not
        // take the key of one still waiting.
        m_hud.queued.Set(GameMenuHudMessagesLocal::g_nextLineKey++, line);
    }
}

void CGameMenuManager::AddHint(int32_t agentId, const String& text) {
    // With hints off nothing is queued, so the agent gets no "MessageShown" either.
    if (g_enable_hints.GetInt() == 0) {
        return;
    }
    AddMessage(1, agentId, GameMenuHud::Append(Localize(String("UI_prefix_hint")), text), String());
}

void CGameMenuManager::OnLevelUp() { AddMessage(2, -1, Localize(String("UI_msg_level_up")), String()); }

void CGameMenuManager::OnSecretFound() { AddMessage(5, -1, Localize(String("UI_msg_secret_found")), String()); }

void CGameMenuManager::OnObjectiveChanged(const String& objectiveName, const String& status) {
    // Any other status gives a null key and no message.
    const char* key = status == String("Completed") ? "UI_message_objective_completed"
                      : status == String("Failed")  ? "UI_message_objective_failed"
                                                    : nullptr;
    if (key) {
        AddMessage(3, -1, FormatMenuText(Localize(String(key)), {objectiveName}), String());
    }
}

void CGameMenuManager::OnObjectiveAdded(const String& objectiveName, const String& status) {
    if (status == String("Available")) {
        AddMessage(3, -1, FormatMenuText(Localize(String("UI_message_objective_added")), {objectiveName}), String());
    }
}

void CGameMenuManager::OnAchievementUnlocked(int32_t tier, bool silent, const String& achievementId,
                                             const String& nameKey) {
    const String name = Localize(nameKey);
    if (silent) {
        return;
    }
    String text;
    if (tier >= 0) {
        // Tiers above 3 share the name of difficulty 3, so tier 5 shows UI_difficulty_3. A
        // negative tier takes the text without a difficulty.
        const String difficulty = GetDifficultyName(tier < 3 ? tier : 3);
        text = FormatMenuText(Localize(String("UI_msg_achiev_unlocked_tier")), {name, difficulty});
    } else {
        text = FormatMenuText(Localize(String("UI_msg_achiev_unlocked")), {name});
    }
    // The id travels with the first line, and TakeQueuedLine turns it into a notice when that line
    // reaches the display, not now.
    AddMessage(4, -1, text, achievementId);
}

void CGameMenuManager::NotifyMessageShown(const CMessage& line) {
    if (line.agentId != -1) {
        GameMenuHud::CallAgentEvent(line.agentId, "MessageShown");
    }
}

String CGameMenuManager::ReplaceKeyPlaceholders(const String& text) {
    // A quick way out for plain text; it also means that a placeholder is found only in a text
    // containing a dollar sign.
    if (text.Find(0, "$", 1) < 0) {
        return text;
    }
    String result = text;
    for (TMapIterator<String, String, TaggedAllocator<MEMTAG_MAP>> it(m_keyPlaceholders); !it.IsEnd(); it.Advance()) {
        const String placeholder = it->key;
        const String command = it->value;
        if (result.Find(0, placeholder.c_str(), int32_t(placeholder.Length())) < 0) {
            continue;
        }
        TMenuBoundKeys keys = MenuShellGetKeysBoundTo(command);
        // Only keys[0] is named below. If its flag is clear and there is a second key, the two
        // change places, whatever the second one's flag is.
        if (keys.Count() >= 2 && !keys[0].flag) {
            const CCommandBind first = keys[0];
            keys[0] = keys[1];
            keys[1] = first;
        }
        String name;
        if (!keys.IsEmpty()) {
            const String& keyText = keys[0].command;
            const String localKey = GameMenuHud::Append(String("UI_keyname_"), keyText);
            // A key "space" is looked up as UI_keyname_space; without such an entry the key's own
            // text is shown. Both are put in upper case.
            name = HasLocalizedString(localKey) ? CStringBuffer::MakeUpper(Localize(localKey).c_str())
                                                : CStringBuffer::MakeUpper(keyText.c_str());
        } else if (!command.IsEmpty()) {
            // Reached only for a command without a key. A placeholder with an empty command and no
            // key is replaced by an empty name and so disappears from the text.
            name = Localize(String("UI_keyname_unassigned"));
        }
        result = result.GetReplaced(placeholder, name);
    }
    return result;
}

String CGameMenuManager::GetDifficultyName(int32_t difficulty) {
    if (difficulty < 0 || difficulty > 4) {
        return String();
    }
    return Localize(String::Format("UI_difficulty_%d", int(difficulty)));
}

void CGameMenuManager::ClearMessages(bool all) {
    if (!r_show_grid.IsReadOnly()) {
        r_show_grid.SetInt(0);
    }
    // The typed lines go only on request, and even then queued achievement lines (kind 4) stay in
    // the queue. Floating messages and briefings are removed in either case.
    if (all) {
        for (TMapIterator<int32_t, CHudMessage> it(m_hud.queued); !it.IsEnd(); it.Advance()) {
            if (it->value.kind != 4) {
                m_hud.queued.Remove(it->key);
            }
        }
        for (CHudMessageSlot& slot : m_hud.slots) {
            // An empty text is enough to free a slot, since the next line to enter it overwrites
            // the other fields.
            slot.message.text = String();
        }
    }
    CAnimatixManager& animatix = GetAnimatixManager();
    for (const CBriefing& briefing : m_hud.briefings) {
        if (briefing.animatixHandle != -1) {
            animatix.Stop(briefing.animatixHandle, 0.0f);
        }
    }
    for (TMapIterator<int32_t, CFloatingMessage> it(m_hud.floatingMessages); !it.IsEnd(); it.Advance()) {
        animatix.Stop(it->value.animatixHandle, 0.0f);
    }
    // Cleared only after the scenes were stopped, because the handles needed for that are kept in
    // these entries.
    m_hud.floatingMessages.Clear();
    m_hud.briefings.Clear();
}

bool CGameMenuManager::IsHudMessageAreaBusy(int32_t maxShown) {
    if (!m_hud.queued.IsEmpty()) {
        return true;
    }
    int32_t shown = 0;
    for (const CHudMessageSlot& slot : m_hud.slots) {
        if (slot.message.text.IsEmpty()) {
            continue;
        }
        // In slot 0 the timer is close to zero while typing, so a line being typed counts as busy
        // as well as one younger than two seconds.
        if (slot.timer < 2.0f) {
            return true;
        }
        ++shown;
    }
    // With maxShown 1 a single older line leaves the area free; with 0 it still counts as busy.
    return shown > maxShown;
}

// --- The per-frame passes

void CGameMenuManager::UpdateHud() {
    // Drawing happens inside UpdateMessageLines, so no lines appear either while a scene loads.
    if (m_loadingScene) {
        return;
    }
    const uint32_t pause = MenuShellGetPauseFlags();
    // Each pass has its own pause rule: briefings stop only for this one flag, floating messages
    // for any flag, and the last two passes are always called, with UpdateMessageLines making its
    // own test.
    if (!m_hud.briefings.IsEmpty() && (pause & GameMenuHudMessagesLocal::kLoadingPauseFlag) == 0) {
        UpdateBriefings();
    }
    if (pause == 0) {
        UpdateFloatingMessages();
    }
    // Runs before the line pass, so an achievement whose line enters the display in this frame is
    // announced in a later one.
    UpdateAchievementNotices();
    UpdateMessageLines();
}

void CGameMenuManager::UpdateAchievementNotices() {
    if (m_hud.achievementNotices.IsEmpty()) {
        return;
    }
    const float now = float(MenuShellRealTime());
    // At least two seconds of real time lie between notices: three that wait at second 10 go out
    // at about 10, 12 and 14.
    if (now < m_hud.lastNoticeTime + 2.0f) {
        return;
    }
    m_hud.lastNoticeTime = now;
    // Copied out first, since the shift below overwrites entry 0; shifting keeps the rest in order
    // of arrival.
    const String id = m_hud.achievementNotices[0];
    const uint32_t count = m_hud.achievementNotices.Count();
    for (uint32_t i = 1; i < count; ++i) {
        m_hud.achievementNotices[i - 1] = m_hud.achievementNotices[i];
    }
    m_hud.achievementNotices.Resize(count - 1);
    const ScriptObject user = GameMenuHud::GetQUser();
    if (!user.IsNull()) {
        CScriptCall().BeginMethodByName(user, "ShowAchievementUnlocked").PushString(id.c_str()).Finish();
    }
}

void CGameMenuManager::TakeQueuedLine() {
    // The caller must have checked that the queue is not empty and slot 0 is free; the first entry
    // is read without a test.
    TMapIterator<int32_t, CHudMessage> first(m_hud.queued);
    CHudMessageSlot& slot = m_hud.slots[0];
    slot.message = first->value;
    m_hud.queued.Remove(first->key);
    const int32_t characters = int32_t(slot.message.text.Length());
    const int32_t previous = int32_t(m_hud.slots[1].message.text.Length());
    slot.timer = 0.0f;
    // Each character earns 0.08 seconds, with a floor of 3: 60 characters stay 4.8 seconds, 30
    // stay 3. The previous line's length counts too, so a short line after a long one does not get
    // less time than that length calls for.
    slot.duration = std::fmax(3.0f, std::fmax(0.08f * float(characters), 0.08f * float(previous)));
    IDraw2D& draw = GetDraw2D();
    // Measured on the whole text, so the line keeps its left edge while it is typed. A text 600
    // wide on a 1920 screen starts at 660.
    const float width = draw.GetTextWidth(GameMenuHud::SecondFont(m_windowSkin), slot.message.text.c_str());
    slot.x = (float(draw.GetScreenWidth()) - width) / 2.0f;
    slot.yOffset = 0.0f;
    m_hud.displayState = CGameMenuHudState::Typing;
    // The lines after a message's first follow at once; a first line lets the cursor blink alone a while.
    const CHudMessage& before = m_hud.slots[1].message;
    // The exact comparison works because AddMessage stores the same constant.
    const bool sameMessage = !before.text.IsEmpty() && before.spacing != 1.5f;
    // A fresh message starts at -1 to -4 and counts up every 0.2 seconds, so its first character
    // comes after roughly 0.4 to 1 second; a following line starts at 0 and needs only one
    // interval.
    m_hud.revealCount = sameMessage ? 0 : -1 - GameMenuHudMessagesLocal::RandomQuarter();
    m_hud.revealInterval = CGameMenuHudState::kBlinkPeriod / 2.0f;
    // Leaves the cursor blinking after the text for a few counts: 10 characters give an end of 12
    // to 15.
    m_hud.revealEnd = characters + 2 + GameMenuHudMessagesLocal::RandomQuarter();
    if (slot.message.kind == 4) {
        m_hud.achievementNotices.Add(slot.message.extra);
    }
}

void CGameMenuManager::StartMessageScroll() {
    m_hud.stateTimer = 0.0f;
    // The limit for stateTimer is 0.33 between lines of one message and 0.45 after its last line,
    // matching the larger gap there.
    m_hud.scrollDuration = 0.3f * m_hud.slots[0].message.spacing;
    m_hud.displayState = CGameMenuHudState::Scrolling;
}

// Advances a small state machine in slices and then draws all slots. Idle takes a queued line into
// slot 0, or starts a scroll to free it; Typing reveals the line; Scrolling lifts all lines, moves
// them one slot on and returns to Idle. A paused frame leaves before the drawing too, unless the
// level is completed.
void CGameMenuManager::UpdateMessageLines() {
    using Local = CGameMenuHudState;
    const uint32_t pause = MenuShellGetPauseFlags();
    float dt = MenuShellGameFrameTime();
    if (!m_levelCompleted) {
        if (pause != 0) {
            return;
        }
    } else if (pause != 0) {
        // On a completed level the lines keep running through a pause, driven by the real frame
        // time.
        dt = MenuShellRealFrameTime();
    }
    IDraw2D& draw = GetDraw2D();
    const float height = float(draw.GetScreenHeight());
    const float baseLine = 0.82f * height;
    const String font = GameMenuHud::SecondFont(m_windowSkin);
    CHudMessageSlot* const slots = m_hud.slots;

    float remaining = dt;
    while (remaining > 0.0f) {
        const float step = std::fmin(GameMenuHudMessagesLocal::kStep, remaining);
        remaining -= step;
        m_hud.stateTimer += step;
        m_hud.blinkAccumulator += step;
        if (m_hud.blinkAccumulator > Local::kBlinkPeriod) {
            m_hud.blinkAccumulator = 0.0f;
        }
        switch (m_hud.displayState) {
            case Local::Idle:
                if (m_hud.queued.IsEmpty()) {
                } else if (slots[0].message.text.IsEmpty()) {
                    TakeQueuedLine();
                } else if (slots[Local::kSlotCount - 1].message.text.IsEmpty()) {
                    // From Idle a scroll waits until the last slot is free, because the shift at
                    // its end overwrites that slot.
                    StartMessageScroll();
                }
                break;
            case Local::Typing: {
                slots[0].timer += step;
                if (slots[0].timer < m_hud.revealInterval) {
                    break;
                }
                ++m_hud.revealCount;
                const int32_t characters = int32_t(slots[0].message.text.Length());
                // With more lines waiting the line is done one count past its length; otherwise it
                // must also pass revealEnd. Ten characters with an end of 12 finish at count 11 or
                // 13.
                if (m_hud.revealCount > characters &&
                    (!m_hud.queued.IsEmpty() || m_hud.revealCount > m_hud.revealEnd)) {
                    NotifyMessageShown(slots[0].message);
                    // Tested after the agent was told, so a line queued by the script during that
                    // call starts the scroll at once.
                    if (m_hud.queued.IsEmpty()) {
                        m_hud.displayState = Local::Idle;
                    } else {
                        StartMessageScroll();
                    }
                    break;
                }
                // Subtracting keeps the surplus for the next character: an interval of 0.02
                // reached at 0.03 leaves 0.01.
                slots[0].timer -= m_hud.revealInterval;
                if (m_hud.revealCount > characters) {
                    m_hud.revealInterval = Local::kBlinkPeriod / 2.0f;
                } else if (m_hud.revealCount >= 1) {
                    // Every character draws a new delay between 0.01 and 0.03 seconds, which makes
                    // the typing uneven. Before the first and after the last one the slow, silent
                    // interval applies.
                    m_hud.revealInterval = 0.01f + 0.02f * float(CrtRand()) / 32767.0f;
                    GameMenuHud::PlaySound(String(GameMenuHudMessagesLocal::kClickSound));
                }
                break;
            }
            case Local::Scrolling: {
                m_hud.stateTimer += step;
                const float distance = slots[0].message.spacing * draw.GetFontLineHeight(font);
                if (m_hud.stateTimer >= m_hud.scrollDuration) {
                    // Until now this counted towards the next character; from slot 1 on it is the
                    // line's age, which has to start at zero.
                    slots[0].timer = 0.0f;
                    // Runs from the oldest slot down so that each line is copied before it is
                    // overwritten; the other way round slot 0 would fill them all.
                    for (int i = Local::kSlotCount - 1; i >= 1; --i) {
                        slots[i] = slots[i - 1];
                        slots[i].yOffset -= distance;
                    }
                    slots[0].message.text = String();
                    m_hud.displayState = Local::Idle;
                    // The lift is now part of each yOffset, so it must go in the same step or the
                    // lines would jump up twice as far.
                    m_hud.drawOffset = 0.0f;
                } else {
                    const float p = std::fmin(std::fmax(m_hud.stateTimer / m_hud.scrollDuration, 0.0f), 1.0f);
                    // A quarter sine wave starts fast and slows to a stop: at half the time the
                    // lines have covered about 0.71 of the distance.
                    m_hud.drawOffset = distance * std::sin(float(M_PI) / 2.0f * p);
                }
                break;
            }
            default:
                break;
        }
    }

    // Drawing: the colour faded by one line stays faded for the older lines drawn after it.
    uint32_t colour = m_windowSkin ? m_windowSkin->GetValue(g_strSkinPrimary) : 0xFFFFFFFFu;
    // The accumulator runs from 0 to 0.4, so the cursor is on for the first half of each period
    // and off for the second.
    const bool cursorOn = m_hud.blinkAccumulator <= Local::kBlinkPeriod / 2.0f;
    for (int i = 0; i < Local::kSlotCount; ++i) {
        CHudMessageSlot& slot = slots[i];
        if (slot.message.text.IsEmpty()) {
            continue;
        }
        // At a height of 1080 the base line is 885.6; a line with yOffset -60 during a lift of 10
        // is placed at 815.6.
        const Vec2 at = UIToScreenPixel(Vec2{slot.x, baseLine + slot.yOffset - m_hud.drawOffset});
        String shown;
        if (i == 0 && m_hud.displayState == Local::Typing) {
            const int32_t characters = int32_t(slot.message.text.Length());
            if (m_hud.revealCount < 1) {
                if (!cursorOn) {
                    continue;
                }
                shown = String("_");
            } else {
                shown = m_hud.revealCount > characters ? slot.message.text
                                                       : slot.message.text.SubString(m_hud.revealCount, 0);
                const bool allShown = m_hud.revealCount >= characters;
                // Once the whole text is out and another line waits, the cursor is left off, as
                // the line is about to scroll.
                if (cursorOn && !(allShown && !m_hud.queued.IsEmpty())) {
                    shown = GameMenuHud::Append(shown, String("_"));
                }
            }
        } else {
            // Ages once per frame by the full dt, outside the slices. Slot 0 comes here too once
            // it is no longer being typed.
            slot.timer += dt;
            if (slot.timer > slot.duration + GameMenuHudMessagesLocal::kFadeTime) {
                slot.message.text = String();
                continue;
            }
            if (slot.timer > slot.duration) {
                // A line with duration 3 at age 3.15 is halfway through the fade and gets the
                // factor 0.5.
                colour = GameMenuHud::MultiplyAlpha(
                    colour, 1.0f - (slot.timer - slot.duration) / GameMenuHudMessagesLocal::kFadeTime);
            }
            shown = slot.message.text;
        }
        // Rounded down to whole pixels, so the text is not placed between pixels while it scrolls.
        draw.DrawText(Vec2{std::floor(at.x), std::floor(at.y)}, colour, shown.c_str(), font, 1.0f, kDraw2DDefaultList);
    }
}
