// The credits page: markup, the two animations, the skip prompt and the credits music.
#include "menus/GameMenuCredits.h"

#include <algorithm>
#include <string>

#include "animatix/AnimatixManager.h"
#include "animatix/AnimatixObject.h"
#include "console/CVarTable.h"
#include "core/EventManager.h"
#include "menus/GameMenuHud.h"
#include "menus/GameMenuManager.h"
#include "menus/MenuIds.h"
#include "menus/MenuShellServices.h"
#include "render/scene/Draw2D.h"
#include "script/host/ScriptCall.h"
#include "sound/SoundEngine.h"
#include "sound/SoundInstance.h"
#include "ui/UIFonts.h"
#include "ui/UIStrings.h"
#include "ui/UIWindowSkin.h"

namespace GameMenuCreditsLocal {

const String kEventStart("start");
// Posted only once the start event has arrived, so its six seconds run on top of the first one.
const String kEventAnyKey("any_key");
const char* const kCreditsMusic = "music/music/credits";
const char* const kEndGameMusic = "music/music/credits_endgame";
constexpr float kStartDelay = 1.0f;
constexpr float kAnyKeyDelay = 6.0f;
// Sets the scroll speed through the number of text pieces: 40 pieces scroll for 30 seconds,
// whatever the height of their rows.
constexpr float kSecondsPerPiece = 0.75f;
constexpr UIAlign kMenuRowAlign = 0x802;
constexpr UIAlign kEndGameRowAlign = 0x804;

Ptr<CUIItem> AsItem(CUIItem* item) { return Ptr<CUIItem>(item); }

// Letters a to z only: the text may hold bytes of other alphabets.
String UpperAscii(const String& text) {
    // Bytes outside a to z are copied as they are, so UTF-8 sequences survive: "Müller" becomes
    // "MüLLER".
    std::string upper(text.c_str(), size_t(text.Length()));
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = char(c - 'a' + 'A');
        }
    }
    return String(upper.c_str());
}

Ptr<CUIControlLabel> TextLabel(const String& text, const String& font) {
    Ptr<CUIControlLabel> label = CUIControlLabel::CUIControlLabelFixed(0, 1, text);
    if (label) {
        label->SetFontName(font);
    }
    return label;
}

}  // namespace GameMenuCreditsLocal

CGameMenuCredits::CGameMenuCredits(int32_t agent)
    : CGameMenu(true, Localize(String("UI_menu_credits"))), agentId(agent) {
    using namespace GameMenuCreditsLocal;
    // The page is handed to observers and the event queue before its creator holds it.
    ++refCount;
    IDraw2D& draw = GetDraw2D();
    const float vw = float(draw.GetScreenWidth());
    const float vh = float(draw.GetScreenHeight());
    if (!IsEndGame()) {
        const String suffix = GetGameMenuManager().GetMenuAnimatixSuffix();
        SetAnimatixName(String::Format("hud\\menu_window_3x2_big%s", suffix.c_str()));
    } else {
        // The share of the screen height that the text band takes. AnimateEndGame derives its fade
        // limits from it, so it has to agree with the window height set below.
        band = 0.5f;
        const float p = CUIWindowSkin::GetPadding(skin);
        styleFlags &= ~(0x8u | 0x20u);
        SetSize(vw - 2.0f * p, 0.5f * vh - 2.0f * p);
        autoPlace = false;
        // Flush right and centred vertically. On a 1920 by 1080 screen with a padding of 10 the
        // size is 1900 by 520 and the position 20, 280.
        position = Vec2{vw - size.x, (vh - size.y) / 2.0f};
        paddingX = paddingY = p;
        Invalidate(false);
    }
    spacerStretches = false;

    content = Ptr<CUIContainerOrder>(new CUIContainerOrder(true, 0.0f, UIAlign(-1)));
    if (content) {
        // The page drives the scroll position itself through SetScroll, so the container must not
        // let the player scroll it.
        content->SetVerticalScrollAllowed(false);
    }
    CUIControlLabel::TLines pieces;
    const int32_t pieceCount = String::Split(Localize(String("credits")), pieces, String("\n"));
    const UIAlign rowAlign = IsEndGame() ? kEndGameRowAlign : kMenuRowAlign;
    if (IsEndGame()) {
        // Half a screen of nothing first, so the text rolls in from below the band.
        Ptr<CUIControlLabel> spacer(
            new CUIControlLabel(Vec2{99999.0f, 99999.0f}, Color(0xFFFFFFFFu), String(), String("hud_solid")));
        if (spacer) {
            // The spacer is an entry in the lines array like the others, so in the end game the
            // reveal starts with it and not with the first text.
            spacer->SetMinimumSize(Vec2{1.0f, 0.5f * vh});
            spacer->imageColour = 0;
            CLine line;
            line.labels[0] = spacer;
            line.row = AsItem(spacer.Get());
            AddLine(line, rowAlign);
        }
    }
    const float pictureSize = 0.25f * vh;
    for (const String& piece : pieces) {
        AddTextLine(piece, rowAlign, pictureSize);
    }
    current = 0;
    lineTimer = elapsed = 0.0f;
    // Zero when the text has no pieces, which is why both animations test the time before dividing
    // by it.
    scrollTime = kSecondsPerPiece * float(pieceCount);
    scrolling = started = false;

    if (content) {
        AddControlEntry(UIAlign(-1), true, AsItem(content.Get()), String());
    }
    if (!IsEndGame()) {
        AddLinkEntry(0x1004, 8, Localize(String("UI_label_back")), g_strMenuBack);
    } else {
        // Stays blocked until the prompt comes up in OnEvent or the page is closed in
        // ClearContent; each block needs one of these to lift it.
        MenuShellSetInputBlocked(true);
        for (CLine& line : lines) {
            SetLineAlpha(line, IsPictureLine(line) ? 1.0f : 0.0f);
        }
    }
    if (g_eventManager) {
        // Until this event sets the started flag, Draw shows the page without moving anything.
        g_eventManager->PostEventDelayed(kEventStart, kStartDelay, 0, static_cast<IEventListener*>(this));
    }
    if (g_soundEngine) {
        // Pauses the running music for as long as the page is open; ClearContent resumes it.
        g_soundEngine->SetMusicPaused(true, false);
        if (!IsEndGame()) {
            if (CSoundInstance* music = g_soundEngine->PlayAndForget(kCreditsMusic, nullptr, false)) {
                music->SetVolume(s_sound_musicvolume.GetFloat());
            }
        }
    }
    FinishConstruction();
    SetVisible(true);
    SetActive(true, true);
    --refCount;
}

// Music, input and the prompt are put right in ClearContent and not here, so the page has to be
// closed before its last reference goes.
CGameMenuCredits::~CGameMenuCredits() = default;

// Turns one piece of the markup into one line: "[img]name" gives a picture, "[h1]" and "[h2]" give
// headings, "left#right" gives two columns and the rest is plain text. Blank pieces also become
// lines, which keeps their place in the order.
void CGameMenuCredits::AddTextLine(const String& piece, UIAlign rowAlign, float pictureSize) {
    using namespace GameMenuCreditsLocal;
    String tag;
    String rest = piece;
    if (piece.c_str()[0] == '[') {
        // The split drops the closing bracket but leaves the opening one, so "[h1]Team" gives the
        // tag "[h1" and the rest "Team". A bracket that is never closed empties both.
        if (!piece.SplitAtFirst(tag, rest, String("]"))) {
            tag = rest = String();
        }
    }
    const Ptr<CUIWindowSkin> lineSkin = GetSkin();
    const Color primary = GetSkinValue(g_strSkinPrimary);
    const String skinFont = GetFontName();
    String font = lineSkin ? lineSkin->labelFontName : String();
    Color colour = Color(0xFFFFFFFFu);
    String text = rest;
    if (tag == "[img") {
        Ptr<CUIControlLabel> picture(
            new CUIControlLabel(Vec2{pictureSize, pictureSize}, Color(0xFFFFFFFFu), String(), rest.Trim()));
        if (picture) {
            // Starts invisible; SetLineAlpha brings in the line's colour later.
            picture->imageColour = 0;
            CLine line;
            line.colour = colour;
            line.labels[0] = picture;
            line.row = AsItem(picture.Get());
            AddLine(line, rowAlign);
        }
        return;
    }
    if (tag == "[h1") {
        text = UpperAscii(rest);
        colour = primary;
    } else if (tag == "[h2") {
        font = skinFont;
        colour = primary;
    }

    String left;
    String right;
    // "Design # Anna" gives "Design" on the left and "Anna" on the right, each trimmed.
    if (piece.SplitAtFirst(left, right, String("#"))) {
        Ptr<CUIContainerOrder> row(new CUIContainerOrder(false, 0.0f, UIAlign(-1)));
        if (!row) {
            return;
        }
        row->SetSpacing(CUIWindowSkin::GetPadding(lineSkin));
        CLine line;
        line.colour = colour;
        line.secondColour = primary;
        const Ptr<CUIControlLabel> leftLabel = TextLabel(left.Trim(), GetUIFontResized(font, 0, 4));
        const Ptr<CUIControlLabel> rightLabel = TextLabel(right.Trim(), font);
        if (leftLabel) {
            row->AddUnnamedItem(0x1000, true, AsItem(leftLabel.Get()));
        }
        if (rightLabel) {
            row->AddItem(UIAlign(-1), true, AsItem(rightLabel.Get()), String());
        }
        // The right-hand label comes first on purpose of use: the empty-text test and the end-game
        // fades look at entry 0 only, and it takes the line's main colour while the left one takes
        // the second.
        line.labels[0] = rightLabel;
        line.labels[1] = leftLabel;
        line.row = AsItem(row.Get());
        AddLine(line, rowAlign);
        return;
    }
    const Ptr<CUIControlLabel> label = TextLabel(text.Trim(), font);
    if (label) {
        CLine line;
        line.colour = colour;
        line.labels[0] = label;
        line.row = AsItem(label.Get());
        AddLine(line, rowAlign);
    }
}

// Rows and lines are added in the same order, so a higher index lies further down. Both animations
// rely on that when they stop at the first line out of view.
void CGameMenuCredits::AddLine(const CLine& line, UIAlign rowAlign) {
    if (content && line.row) {
        content->AddUnnamedItem(rowAlign, false, line.row);
    }
    lines.Add(line);
}

bool CGameMenuCredits::IsPictureLine(const CLine& line) {
    return line.labels[0] && !line.labels[0]->imageName.IsEmpty();
}

// Works from the base colours kept in the line, never from what the labels show now, so calling it
// each frame does not darken them step by step. Zero alpha clears the colour outright, and 1 or
// more leaves it unchanged.
void CGameMenuCredits::SetLineAlpha(CLine& line, float alpha) {
    Color first = line.colour;
    Color second = line.secondColour;
    if (alpha == 0.0f) {
        first = second = 0;
    } else if (alpha < 1.0f) {
        first = Color::MultiplyAlpha(first, alpha);
        if (line.labels[1]) {
            second = Color::MultiplyAlpha(second, alpha);
        }
    }
    const Color colours[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        if (CUIControlLabel* label = line.labels[i].Get()) {
            label->textColour = colours[i];
            label->customTextColour = true;
            // Text and image get the same colour, so one call serves text lines and picture lines
            // alike.
            label->imageColour = colours[i];
        }
    }
}

bool CGameMenuCredits::IsInView(const CLine& line, bool partly) const {
    if (!content || !line.row) {
        return false;
    }
    // The layout is looked up by the row item, which for two-column lines is the container and not
    // either label. A row the content does not know counts as out of view.
    const CUIContainer::CChildInfo* info = content->childInfos.FindValue(line.row);
    if (!info) {
        return false;
    }
    const Vec2 at{info->cellPosition.x + info->itemOffset.x, info->cellPosition.y + info->itemOffset.y};
    return partly ? content->IsRectPartlyVisible(at, info->itemSize) : content->IsRectFullyVisible(at, info->itemSize);
}

void CGameMenuCredits::SetScroll(float fraction) {
    if (content) {
        content->scrollFraction = Vec2{0.0f, fraction};
    }
}

// The animation steps after the window has been drawn, so new colours and scroll positions show
// from the next frame on. Time passes only on frames that draw the page.
void CGameMenuCredits::Draw(float x, float y, float width, float height, const Rect16* clip) {
    CUIWindow::Draw(x, y, width, height, clip);
    if (!started) {
        return;
    }
    const float dt = MenuShellRealFrameTime();
    if (IsEndGame()) {
        AnimateEndGame(dt);
    } else {
        AnimateMenu(dt);
    }
}

// Shows the lines one after another from the top. The first line found out of view starts the
// scroll, and the reveal goes on as further lines come in; if every line fits, the page never
// scrolls.
void CGameMenuCredits::AnimateMenu(float dt) {
    const int32_t count = int32_t(lines.Count());
    const float hold = scrolling ? 0.0f : 0.5f;
    if (current != -1 && current < count) {
        CLine& line = lines[current];
        if (IsLineInView(line)) {
            lineTimer += dt;
            const bool emptyText =
                !IsPictureLine(line) && (!line.labels[0] || line.labels[0]->GetValueText().IsEmpty());
            // A line fades in over half a second, so 0.25 seconds gives half alpha. Before
            // scrolling it then holds for another half second; while scrolling the next line
            // follows at once. Empty lines pass in a single frame.
            if (lineTimer > hold + 0.5f || emptyText) {
                SetLineAlpha(line, 1.0f);
                ++current;
                lineTimer = 0.0f;
                if (current >= count) {
                    current = -1;
                }
            } else {
                SetLineAlpha(line, lineTimer > 0.5f ? 1.0f : 2.0f * lineTimer);
            }
        } else {
            scrolling = true;
        }
    }
    if (!scrolling) {
        return;
    }
    elapsed += dt;
    const float t = scrollTime;
    float w = 1.0f;
    // The latest stage is tested first. With a scroll time of 30 the text scrolls until 30, rests
    // at the end until 35, fades until 35.5 and waits until 37.5, when everything starts over.
    if (elapsed > t + 7.5f) {
        w = 0.0f;
        elapsed = 0.0f;
        current = 0;
        scrolling = false;
        for (CLine& line : lines) {
            SetLineAlpha(line, 0.0f);
        }
    } else if (elapsed > t + 5.5f) {
        w = 1.0f;
    } else if (elapsed > t + 5.0f) {
        const float a = 2.0f * (elapsed - t - 5.0f);
        // Walks up from the last line and stops at the first one out of view, so only the lines
        // still on screen are faded.
        for (int32_t i = count - 1; i >= 0; --i) {
            if (!IsInView(lines[i], true)) {
                break;
            }
            SetLineAlpha(lines[i], 1.0f - a);
        }
    } else if (elapsed <= t && t > 0.0f) {
        // A text without lines has nothing to scroll: it counts as scrolled.
        w = elapsed / t;
    }
    SetScroll(w);
}

void CGameMenuCredits::AnimateEndGame(float dt) {
    const int32_t count = int32_t(lines.Count());
    const float margin = (1.0f - band) * 0.5f;
    const float screenHeight = float(GetDraw2D().GetScreenHeight());
    // Several lines can come into view in one frame, hence the loop. The index only moves forward,
    // so a line that has faded out is not taken up again before the restart.
    while (current < count && IsLineInView(lines[current])) {
        lines[current].fade = 0.0f;
        active.FindOrInsert(current);
        ++current;
    }
    for (TSetIterator<int32_t> it(active); !it.IsEnd(); it.Advance()) {
        const int32_t index = *it;
        CLine& line = lines[index];
        if (IsPictureLine(line)) {
            SetLineAlpha(line, 1.0f);
            continue;
        }
        const CUIControlLabel* label = line.labels[0].Get();
        const float top = label ? label->drawY : 0.0f;
        const float height = label ? label->drawHeight : 0.0f;
        // With a band of 0.5 the margin is 0.25, so on a 1080-pixel screen a line starts to fade
        // out once its top is at about 294 or higher.
        if (top <= (margin + 0.022f) * screenHeight) {
            line.fade -= dt;
            if (line.fade <= 0.0f) {
                line.fade = 0.0f;
                SetLineAlpha(line, 0.0f);
                active.Remove(index);
            } else {
                SetLineAlpha(line, 2.0f * line.fade);
            }
        } else if (top + height <= (1.0f - margin) * screenHeight) {
            // Fading in waits until the whole label is above the lower edge of the band, 810 on a
            // 1080-pixel screen. A label still crossing that edge keeps its present alpha.
            line.fade += dt;
            if (line.fade >= 0.5f) {
                line.fade = 0.5f;
                SetLineAlpha(line, 1.0f);
            } else {
                SetLineAlpha(line, 2.0f * line.fade);
            }
        }
    }
    elapsed += dt;
    const float t = scrollTime;
    float w = 1.0f;
    if (elapsed >= t + 5.5f) {
        for (CLine& line : lines) {
            SetLineAlpha(line, IsPictureLine(line) ? 1.0f : 0.0f);
        }
        active.Clear();
        current = 0;
        elapsed = 0.0f;
        w = 0.0f;
    } else if (elapsed >= t + 5.0f) {
        // Runs after the loop above and so overrides the alphas just set there, pictures included.
        // At 5.25 seconds past the scroll time the value is 0.5 and the lines are at half alpha.
        const float a = std::clamp(2.0f * (elapsed - t - 5.0f), 0.0f, 1.0f);
        for (TSetIterator<int32_t> it(active); !it.IsEnd(); it.Advance()) {
            SetLineAlpha(lines[*it], 1.0f - a);
        }
    } else if (t > 0.0f) {
        // The clamp holds the text at its end for the five seconds between the end of the scroll
        // and the fade.
        w = std::clamp(elapsed / t, 0.0f, 1.0f);
    }
    SetScroll(w);
}

bool CGameMenuCredits::OnEvent(const String& event, uintptr_t parameter, uint32_t framesSincePosted,
                               float secondsSincePosted) {
    using namespace GameMenuCreditsLocal;
    if (CGameMenu::OnEvent(event, parameter, framesSincePosted, secondsSincePosted)) {
        return true;
    }
    if (event == kEventStart) {
        started = true;
        if (IsEndGame() && g_eventManager) {
            g_eventManager->PostEventDelayed(kEventAnyKey, kAnyKeyDelay, 0, static_cast<IEventListener*>(this));
        }
        return true;
    }
    if (!IsEndGame()) {
        return false;
    }
    MenuShellSetInputBlocked(false);
    // Drops the input gathered so far, so a key pressed during the block does not skip the credits
    // as soon as the prompt appears.
    MenuShellClearInputEvents();
    skipAllowed = true;
    CAnimatixManager& animatix = GetAnimatixManager();
    overlay = animatix.Start(0.0f, 10000.0f, false, false, String("hud\\loading.aix"));
    // The prompt runs on engine time and is drawn in pause, so it does not depend on the game
    // running behind it.
    animatix.SetUseEngineTime(overlay, true);
    animatix.SetDrawInPause(overlay, true);
    animatix.SetReleaseOnStop(overlay, true);
    if (CAnimatixObject* scene = animatix.GetObject(overlay)) {
        struct CChildVisibility {
            const char* id;
            bool visible;
        };
        // The prompt is borrowed from the loading scene: only its text is shown, while the
        // backgrounds and the progress display are hidden.
        const CChildVisibility children[] = {
            {"press_any_key_to_skip", true}, {"bg", false}, {"bg_picture", false}, {"progress_all", false}};
        for (const CChildVisibility& child : children) {
            if (CAnimatixObject* object = scene->FindItemRecursive(String(child.id), false)) {
                object->SetVisible(child.visible);
            }
        }
    }
    return false;
}

// A handle of -1 means no prompt is up, so a second call, as when a key press is followed by
// closing the page, does nothing.
void CGameMenuCredits::StopOverlay() {
    if (overlay != -1) {
        GetAnimatixManager().Stop(overlay, 0.0f);
        overlay = -1;
    }
}

bool CGameMenuCredits::OnKeyDown(int key, bool pressed) {
    if (!IsEndGame()) {
        return CGameMenu::OnKeyDown(key, pressed);
    }
    // Acts on the release and not on the press, and only once the prompt is up. The page does not
    // close itself: it tells the agent and leaves the rest to it. The key is swallowed either way.
    if (skipAllowed && !pressed) {
        StopOverlay();
        GameMenuHud::CallAgentEvent(agentId, "KeyPressed");
    }
    return true;
}

bool CGameMenuCredits::OnMouseButton(Vec2 position, bool pressed) {
    if (!IsEndGame()) {
        return CGameMenu::OnMouseButton(position, pressed);
    }
    // In the end game the key number is not looked at, so 0 will do and any mouse button skips
    // just as a key does.
    OnKeyDown(0, pressed);
    return true;
}

bool CGameMenuCredits::OnChar(int character) {
    if (IsEndGame()) {
        return true;
    }
    return CGameMenu::OnChar(character);
}

void CGameMenuCredits::ClearContent() {
    // Closing the window can drop the last outside reference, and the rest of the method still
    // uses the members.
    const Ptr<CUIWindow> self(this);
    CUIWindow::Close();
    // Closed before the prompt came up, the page would leave input blocked for good.
    if (IsEndGame() && !skipAllowed) {
        MenuShellSetInputBlocked(false);
        // Also keeps a second call from lifting an input block that somebody else has set since.
        skipAllowed = true;
    }
    if (g_soundEngine) {
        g_soundEngine->SetMusicPaused(false, false);
        // The credits track was started without keeping a handle, so it has to be stopped by name.
        // The end-game track is stopped the same way, although this page does not start it.
        g_soundEngine->StopSoundByName(GameMenuCreditsLocal::kCreditsMusic);
        g_soundEngine->StopSoundByName(GameMenuCreditsLocal::kEndGameMusic);
    }
    StopOverlay();
}
