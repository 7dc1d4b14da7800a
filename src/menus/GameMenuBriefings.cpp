// CGameMenuManager: briefings and floating messages (texts typed into playing Animatix scenes).
#include <cmath>

#include "animatix/AnimatixManager.h"
#include "console/CVarTable.h"
#include "core/CrtRand.h"
#include "menus/GameMenuManager.h"
#include "menus/MenuShellServices.h"
#include "render/scene/Draw2D.h"
#include "script/host/ScriptCall.h"
#include "script/vm/SCObject.h"
#include "ui/UIFonts.h"

namespace GameMenuBriefingsLocal {

constexpr uint32_t kFloatingTextColour = 0xFF19DDF4u;
const char* const kClickSound = "gui/gui/sfx/select";

// Ids of floating messages, over the whole run.
int32_t g_nextFloatingId = 0;

// The row height of a floating message's font: its line height and a 4-pixel gap.
float RowHeight(const String& font) { return GetDraw2D().GetFontLineHeight(font) + 4.0f; }

// The last line that fits a box of height h with the text moved up by `offset`; -1 without lines.
int32_t LastVisibleLine(const CFloatingMessage& message, float h, float offset) {
    // Whole rows that fit, less one, kept within the lines there are. With rows of 20 and a box of
    // 100, offset 0 gives 100 / 20 - 1 = 4; scrolled by 40 it gives 6, or 5 when the text has six
    // lines. A box lower than one row still gives 0.
    const int32_t count = int32_t(message.lines.Count());
    if (count == 0) {
        return -1;
    }
    const int32_t last = int32_t((offset + h) / RowHeight(message.font)) - 1;
    return last < 0 ? 0 : (last > count - 1 ? count - 1 : last);
}

// Removes the head of the briefing queue; the others keep their order.
void RemoveFirstBriefing(TDynArray<CBriefing, TaggedAllocator<MEMTAG_DYNARRAY>>& queue) {
    // Needs a queue that is not empty: count - 1 would wrap at zero.
    const uint32_t count = queue.Count();
    for (uint32_t i = 1; i < count; ++i) {
        queue[i - 1] = queue[i];
    }
    queue.Resize(count - 1);
}

}  // namespace GameMenuBriefingsLocal

void CGameMenuManager::AddBriefing(bool isHint, int32_t agentId, const String& textKey, const String& text,
                                   const String& portrait) {
    // Nothing starts here. UpdateBriefings works on the head of the queue only, so briefings play
    // one after another in the order they were added.
    CBriefing briefing;
    briefing.hint = isHint;
    briefing.agentId = agentId;
    briefing.textKey = textKey;
    briefing.text = text;
    briefing.portrait = portrait;
    m_hud.briefings.Add(briefing);
}

int32_t CGameMenuManager::CreateFloatingMessage(int32_t animatixHandle, const String& textKey, const String& text) {
    // Ids only count up, so one kept after its message has ended does not find a newer message.
    const int32_t id = GameMenuBriefingsLocal::g_nextFloatingId++;
    CFloatingMessage message;
    message.id = id;
    message.text = ReplaceKeyPlaceholders(text);
    message.textKey = textKey;
    message.animatixHandle = animatixHandle;
    message.font = GameMenuHud::SecondFont(m_windowSkin);
    m_hud.floatingMessages.Set(id, message);
    return id;
}

void CGameMenuManager::PauseFloatingMessage(int32_t id, bool paused) {
    if (CFloatingMessage* message = m_hud.floatingMessages.FindValue(id)) {
        message->paused = paused;
    }
}

float CGameMenuManager::GetFloatingMessageTime(int32_t id) {
    const CFloatingMessage* message = m_hud.floatingMessages.FindValue(id);
    // Zero for a message that is gone, which lets UpdateBriefings go on without further reading
    // time. The time itself is worked out in LayoutFloatingMessage.
    return message ? message->displayTime : 0.0f;
}

// --- Briefings

void CGameMenuManager::UpdateBriefings() {
    // The scripts called from here may queue or clear briefings: the head is looked up again after each call.
    CAnimatixManager& animatix = GetAnimatixManager();
    const float now = float(MenuShellGameTime());
    // The queue must not be empty on entry. A head with neither message nor scene has not started
    // yet.
    if (m_hud.briefings[0].floatingMessageId == -1 && m_hud.briefings[0].animatixHandle == -1) {
        if (IsHudMessageAreaBusy(0)) {
            return;
        }
        const ScriptObject user = GameMenuHud::GetQUser();
        ScriptObject allow;
        if (!user.IsNull()) {
            CScriptCall().BeginMethodByName(user, "AllowBriefing").CallWithResult(allow);
        }
        // AllowBriefing is script and may have cleared the queue, so emptiness is tested here and
        // the head is taken only after the call.
        if (allow.m_Payload == 0 || m_hud.briefings.IsEmpty()) {
            return;
        }
        CBriefing& briefing = m_hud.briefings[0];
        briefing.startTime = now;
        const int32_t handle = animatix.Start(0.1f, 10000.0f, false, true, String("hud\\briefing"));
        briefing.animatixHandle = handle;
        GameMenuHud::PlaySound(
            String(briefing.hint ? "gui/gui/sfx/hint_fade_in_2D" : "gui/gui/sfx/message_fade_in_2D"));
        // The message is tied to the scene's handle: UpdateFloatingMessages types the text into
        // that scene and drops the message once the scene is gone.
        const int32_t id = CreateFloatingMessage(handle, briefing.textKey, briefing.text);
        briefing.floatingMessageId = id;
        // The mark makes UpdateFloatingMessages hold the other messages while this one lasts.
        if (CFloatingMessage* message = m_hud.floatingMessages.FindValue(id)) {
            message->briefing = true;
        }
        // Objects the scene lacks are left out.
        if (CAnimatixObject* root = animatix.GetObject(handle)) {
            if (CAnimatixObject* portrait = root->FindItemRecursive(String("portrait_anim"), false)) {
                portrait->SetTexture(GameMenuHud::Append(String("frame_anim_"), briefing.portrait).c_str());
            }
            if (CAnimatixObject* caption =
                    root->FindItemRecursive(String(briefing.hint ? "caption_hint" : "caption_message"), false)) {
                caption->visible = true;
            }
        }
        animatix.SetDrawInPause(handle, false);
        return;
    }

    CBriefing& briefing = m_hud.briefings[0];
    const float t = GetFloatingMessageTime(briefing.floatingMessageId);
    const bool skip = briefing.hint && g_enable_hints.GetInt() == 0;
    CFloatingMessage* message = m_hud.floatingMessages.FindValue(briefing.floatingMessageId);
    // A voiced briefing stays for the voice and one second more, even past its reading time; -1
    // means the voice has not been seen to stop. With the start at 10, 5 s of reading and a voice
    // ending at 18, the scene is stopped at about 19. Clearing the name ends this wait, and the
    // reading time is tested from then on.
    if (message && !message->voiceName.IsEmpty() && briefing.animatixHandle != -1) {
        if (message->voiceEndTime == -1.0f) {
            if (!GameMenuHud::IsSoundPlaying(message->voiceName)) {
                message->voiceEndTime = now;
            }
            return;
        }
        if (now - message->voiceEndTime < 1.0f) {
            return;
        }
        message->voiceName = String();
    }
    // The handle set to -1 makes the fade-out happen once. startTime then holds the moment it
    // began, for the removal below.
    if ((now > briefing.startTime + t || skip) && briefing.animatixHandle != -1) {
        briefing.startTime = now;
        animatix.Stop(briefing.animatixHandle, 0.2f);
        GameMenuHud::PlaySound(
            String(briefing.hint ? "gui/gui/sfx/hint_fade_out_2D" : "gui/gui/sfx/message_fade_out_2D"));
        briefing.animatixHandle = -1;
        // A hint cut short is not reported to the agent. The agent's script may empty the queue,
        // and then there is no head left to look at.
        if (!skip && briefing.agentId != -1) {
            GameMenuHud::CallAgentEvent(briefing.agentId, "BriefingEnd");
            if (m_hud.briefings.IsEmpty()) {
                return;
            }
        }
    }
    // t turns 0 once the stopped scene and its message are gone, so a briefing stopped at 15
    // leaves the queue just after 15.5 if they have gone by then.
    if (now > m_hud.briefings[0].startTime + t + 0.5f) {
        GameMenuBriefingsLocal::RemoveFirstBriefing(m_hud.briefings);
    }
}

// --- Floating messages

void CGameMenuManager::LayoutFloatingMessage(CFloatingMessage& message, float w, float h) {
    TUITextLines pieces;
    String::Split(message.text, pieces, String("\n"));
    // The limit is fixed before the loop, 14 for a font of 20; worked out anew in the loop it
    // would sink along with the font.
    const int32_t smallest = GetUIFontSize(message.font) - 6;
    while (true) {
        message.lines.Clear();
        for (const String& piece : pieces) {
            WrapTextToWidth(piece, message.font, w, message.lines);
        }
        // All lines fit when the last one is visible. If not, the text is wrapped again in a
        // smaller font; an empty font name ends the search, and the text will be paged.
        const int32_t last = GameMenuBriefingsLocal::LastVisibleLine(message, h, message.scroll);
        if (int32_t(message.lines.Count()) - 1 <= last) {
            break;
        }
        const String smaller = GetUIFontResized(message.font, smallest, 1);
        if (smaller.IsEmpty()) {
            break;
        }
        message.font = smaller;
    }
    // Reading time: the first page by its words and lines, then 3.2 s for each further two lines.
    const int32_t count = int32_t(message.lines.Count());
    const int32_t last = GameMenuBriefingsLocal::LastVisibleLine(message, h, message.scroll);
    int32_t words = 0;
    if (last >= 0) {
        TUITextLines parts;
        words = String::Split(message.lines[uint32_t(last)], parts, String(" "));
    }
    // Words are counted on the last visible line only, and four reach the cap of 3 s. With nine
    // lines, five of them visible and two words in the fifth, it is 2.5 + 3 * 4 = 14.5 s, plus 3.2
    // * (4 / 2) + 3 = 9.4 s for the hidden four, 23.9 s in all. The halving is a whole-number
    // division, so a fifth hidden line adds nothing.
    float time = std::fmin(3.0f, 2.0f + 0.25f * float(words));
    if (last > 0) {
        time += 3.0f * float(last);
    }
    if (count > last + 1 && last >= 0) {
        time += 3.2f * float((count - last - 1) / 2) + 3.0f;
    }
    message.displayTime = time;

    String voice("VO/strings/");
    const ScriptObject world = GameMenuHud::GetQWorld();
    if (!world.IsNull()) {
        ScriptObject name;
        CScriptCall()
            .BeginMethodByName(world, "StringToSoundName")
            .PushString(message.textKey.c_str())
            .CallWithResult(name);
        if (name.m_Type == SCTYPE_STRING) {
            voice = GameMenuHud::Append(voice, String(sc_objtostring(name)));
        }
    }
    // The name is kept only when the sound did start, so a briefing without a voice goes by its
    // reading time alone.
    if (GameMenuHud::PlaySound(voice)) {
        message.voiceName = voice;
    }
}

void CGameMenuManager::UpdateFloatingMessages() {
    CAnimatixManager& animatix = GetAnimatixManager();
    IDraw2D& draw = GetDraw2D();
    int32_t activeId = -1;
    for (TMapIterator<int32_t, CFloatingMessage> it(m_hud.floatingMessages); !it.IsEnd(); it.Advance()) {
        if (it->value.briefing) {
            activeId = it->key;
            break;
        }
    }
    for (TMapIterator<int32_t, CFloatingMessage> it(m_hud.floatingMessages); !it.IsEnd(); it.Advance()) {
        const int32_t id = it->key;
        CFloatingMessage& message = it->value;
        const int32_t handle = message.animatixHandle;
        CAnimatixObject* root = animatix.GetObject(handle);
        // A message lives as long as its scene. The reference to it is dead after the removal, so
        // nothing more may be done with it.
        if (!root) {
            m_hud.floatingMessages.Remove(id);
            continue;
        }
        // While a briefing shows, the others are frozen with their scroll and typing position
        // kept, and go on from there afterwards.
        if (activeId != -1 && id != activeId) {
            animatix.SetInstanceFlag(handle, false);
            animatix.SetFrozen(handle, true);
            continue;
        }
        animatix.SetInstanceFlag(handle, true);
        animatix.SetFrozen(handle, false);
        CAnimatixObject* textObject = root->FindItemRecursive(String("text"), false);
        // Until the scene shows its text object nothing is laid out or typed, so the voice does
        // not start ahead of the text.
        if (!textObject || !textObject->IsVisible() || message.text.IsEmpty()) {
            continue;
        }
        const float dt = message.paused ? 0.0f : MenuShellGameFrameTime();
        const Vec3 centre = textObject->GetRectPosition();
        const Vec3 size = textObject->GetRectSize();
        // Scene y goes up, so the top is the centre plus half the height. A box of 200 by 100
        // around (400, 300) has left 300 and top 350; on a screen 1080 high its clip runs from 730
        // to 830.
        const float left = centre.x - size.x / 2.0f;
        const float top = centre.y + size.y / 2.0f;
        // The clip rectangle is in screen pixels with y downwards.
        const float screenHeight = float(draw.GetScreenHeight());
        draw.SetPrimitiveClipEnabled(true);
        draw.SetPrimitiveClipRect(Rect16{int16_t(left), int16_t(screenHeight - top), int16_t(left + size.x),
                                         int16_t(screenHeight - (centre.y - size.y / 2.0f))});
        if (message.lines.IsEmpty()) {
            LayoutFloatingMessage(message, size.x, size.y);
        }
        // Read after the layout, which may have picked a smaller font.
        const float row = GameMenuBriefingsLocal::RowHeight(message.font);
        const int32_t count = int32_t(message.lines.Count());
        int32_t last = GameMenuBriefingsLocal::LastVisibleLine(message, size.y, message.scroll + message.pageScroll);
        // A text without lines (a tiny box, a text of breaks) has nothing to page, draw or type.
        if (top > 0.0f && count > 0) {
            const String& current = message.lines[uint32_t(message.currentLine)];
            const bool lastCharShown = message.currentChar >= int32_t(current.Length()) - 1;
            // A paused message keeps its page and typing position.
            if (!message.paused &&
                (message.pageWaiting || (last < count - 1 && message.currentLine == last && lastCharShown))) {
                // A page turn starts when the last visible line is typed out and more lines
                // follow. It waits 3 s, then moves the text up two rows in 0.4 s: at 3.2 s f is
                // 0.5 and pageScroll one row. From 3.4 s on the move is added to scroll and the
                // state is cleared. Reaching the final line ends it at once, so the text does not
                // scroll on past its end.
                if (message.pageTimer == 0.0f && !message.pageWaiting) {
                    message.pageWaiting = true;
                }
                message.pageTimer += dt;
                if (message.pageTimer > 3.0f || last == count - 1) {
                    const float f = std::fmin(std::fmax((message.pageTimer - 3.0f) * 2.5f, 0.0f), 1.0f);
                    message.pageScroll = row * f * 2.0f;
                    if (message.pageTimer >= 3.4f || last == count - 1) {
                        message.scroll += message.pageScroll;
                        message.pageWaiting = false;
                        message.pageTimer = 0.0f;
                        message.pageScroll = 0.0f;
                    }
                }
                // Taken again after the scroll, so the typing below may go on into the lines just
                // uncovered.
                last = GameMenuBriefingsLocal::LastVisibleLine(message, size.y, message.scroll + message.pageScroll);
            }

            if (CAnimatixObject* arrows = root->FindItemRecursive(String("arrows"), false)) {
                const bool show =
                    last < count - 1 && (message.pageWaiting || message.pageScroll > 0.0f || message.scroll > 0.0f);
                // Acted on only when the state changes, so the arrows' animation is not started
                // over in each frame.
                if (show != arrows->IsVisible()) {
                    if (show) {
                        arrows->ForceStartComplex(0.0f, 1.0f, false);
                    } else {
                        arrows->visible = false;
                    }
                }
            }

            const float y0 = top + message.scroll + message.pageScroll;
            const float alpha = animatix.GetOpacity(handle) * textObject->playInfo.alpha;
            const uint32_t colour = GameMenuHud::MultiplyAlpha(GameMenuBriefingsLocal::kFloatingTextColour, alpha);
            // Typed lines are drawn from the first one, also those scrolled out at the top; the
            // clip rectangle cuts them off.
            for (int32_t i = 0; i < message.currentLine; ++i) {
                draw.DrawText(Vec2{left, y0 - float(i) * row}, colour, message.lines[uint32_t(i)].c_str(), message.font,
                              1.0f, kDraw2DDefaultList);
            }
            const String& typing = message.lines[uint32_t(message.currentLine)];
            // currentChar is an index, so 4 in a line of five draws all five letters. An empty
            // line gives 0 and draws nothing.
            const int32_t shown = std::min(message.currentChar + 1, int32_t(typing.Length()));
            if (shown > 0) {
                draw.DrawText(Vec2{left, y0 - float(message.currentLine) * row}, colour,
                              typing.SubString(shown, 0).c_str(), message.font, 1.0f, kDraw2DDefaultList);
            }

            const bool typingDone =
                message.currentLine >= last &&
                message.currentChar >= int32_t(message.lines[uint32_t(message.currentLine)].Length()) - 1;
            if (!message.paused && !typingDone) {
                message.typingTimer += dt;
                // One interval per frame, from 0.01 s for a CrtRand of 0 to 0.05 s for 32767,
                // makes the typing uneven. Letters typed in the same frame share one click.
                const float interval = 0.01f + 0.04f * float(CrtRand()) / 32767.0f;
                if (message.typingTimer >= 0.03f) {
                    GameMenuHud::PlaySound(String(GameMenuBriefingsLocal::kClickSound));
                }
                // Catches up after a slow frame: 0.1 s at an interval of 0.03 types three letters
                // and keeps 0.01. A full line passes on to the next, but not beyond last, which
                // keeps currentLine a valid index.
                while (message.typingTimer >= interval) {
                    message.typingTimer -= interval;
                    ++message.currentChar;
                    const int32_t length = int32_t(message.lines[uint32_t(message.currentLine)].Length());
                    if (message.currentChar > length - 1) {
                        if (message.currentLine >= last) {
                            message.currentChar = length > 0 ? length - 1 : 0;
                            break;
                        }
                        ++message.currentLine;
                        message.currentChar = 0;
                    }
                }
            }
        }
        draw.SetPrimitiveClipEnabled(false);
    }
}
