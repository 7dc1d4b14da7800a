// The survival HUD: its three blocks, the per-frame reading of the survival controller and the points batches.
#include "menus/GameMenuSurvival.h"

#include <algorithm>
#include <cmath>

#include "menus/GameMenuHud.h"
#include "menus/GameMenuManager.h"
#include "menus/MenuShellServices.h"
#include "menus/MenuText.h"
#include "render/VideoPlayer.h"
#include "render/scene/Draw2D.h"
#include "script/host/ScriptCall.h"
#include "script/vm/SCApi.h"
#include "ui/UIContainerOrder.h"
#include "ui/UIFonts.h"
#include "ui/UIStrings.h"
#include "ui/UIWindowSkin.h"

namespace GameMenuSurvivalLocal {

// A width limit no picture reaches, so the height passed to Picture alone bounds its size.
constexpr float kWide = 99999.9f;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr float kFadeTime = 0.2f;
constexpr float kBlinkPeriod = 0.1f;

const char* const kSoundNoTimeBonus = "survival/gui/survival/no-time-bonus";
const char* const kSoundStart = "survival/gui/survival/start";
const char* const kSoundCountdown = "survival/gui/survival/countdown";
const char* const kSoundCounter = "survival/gui/survival/counter";

String LocalizeKey(const char* key) { return Localize(String(key)); }

// Without a controller nothing is called and the answer stays as it was constructed. The readers
// below therefore accept objects that hold no number.
ScriptObject CallController(const ScriptObject& controller, const char* method) {
    ScriptObject answer;
    if (!controller.IsNull()) {
        CScriptCall().BeginMethodByName(controller, method).CallWithResult(answer);
    }
    return answer;
}

// Scripts may answer with either number type, so both are converted; an object of another type
// reads as 0.
float AsFloat(const ScriptObject& value) {
    if (value.m_Type == SCTYPE_INTEGER || value.m_Type == SCTYPE_FLOAT) {
        return sc_objtofloat(value);
    }
    return 0.0f;
}

// A float answer is cut toward zero, so 2.9 gives 2 and -0.5 gives 0. Callers that need rounding
// read through AsFloat instead.
int32_t AsInt(const ScriptObject& value) {
    if (value.m_Type == SCTYPE_INTEGER) {
        return int32_t(value.m_Payload);
    }
    return value.m_Type == SCTYPE_FLOAT ? int32_t(sc_objtofloat(value)) : 0;
}

// Tests the raw payload rather than the type, so integer 0 counts as false just like a null
// object.
bool AsBool(const ScriptObject& value) { return !value.IsNull() && value.m_Payload != 0; }

Ptr<CUIItem> Item(const Ptr<CUIControlLabel>& label) { return Ptr<CUIItem>(static_cast<CUIItem*>(label.Get())); }

Ptr<CUIControlLabel> NewLabel() { return Ptr<CUIControlLabel>(new CUIControlLabel(String())); }

Ptr<CUIControlLabel> Picture(const char* image, float maxHeight, uint32_t colour) {
    return Ptr<CUIControlLabel>(new CUIControlLabel(Vec2{kWide, maxHeight}, colour, String(), String(image)));
}

// The big-font text label: scale 1.3, never narrower than its text.
void MakeBig(CUIControlLabel& label, const String& bigFont, bool scaled, bool keepWidth) {
    // An empty font name leaves the label with the font it already has.
    if (!bigFont.IsEmpty()) {
        label.SetFontName(bigFont);
    }
    if (scaled) {
        label.textScale = 1.3f;
    }
    label.minimumWidthIsPreferred = keepWidth;
}

void SetText(const Ptr<CUIControlLabel>& label, const String& text) {
    // The update methods call this in each drawn frame, so the text is compared first and
    // SetString runs just when it differs. UpdateClock also relies on the label keeping the last
    // text set here.
    if (label && label->GetValueText() != text) {
        label->SetString(text);
    }
}

void SetTextColour(const Ptr<CUIControlLabel>& label, uint32_t colour) {
    if (label) {
        label->textColour = colour;
        label->customTextColour = true;
    }
}

// From the label's current target opacity to a new one.
void Fade(const Ptr<CUIControlLabel>& label, float target, float seconds) {
    if (label) {
        // The fade starts at the old target, not at the opacity currently on screen, so starting
        // one during another would jump. The score line avoids that by its timing: the shortest
        // batch lasts 0.9 s, so its fade-out starts at 0.7 s, well after the 0.2 s fade-in.
        label->fadeStartAlpha = label->fadeEndAlpha;
        label->fadeEndAlpha = target;
        label->fadeElapsed = 0.0f;
        label->fadeDuration = seconds;
    }
}

String Integer(int32_t n) { return String::Format("%d", int(n)); }

}  // namespace GameMenuSurvivalLocal

CGameMenuSurvival::CGameMenuSurvival(const ScriptObject& controller)
    : CUIWindow(0x402u, uint32_t(-1), String()), m_controller(controller) {
    using namespace GameMenuSurvivalLocal;
    // The counted links made here must not free the window before its creator holds it.
    ++refCount;
    // The zero gap and padding go into a skin object of this window's own, filled from the menu
    // skin, because writing them to the menu skin would change it for its other users.
    Ptr<CUIWindowSkin> ownSkin(new CUIWindowSkin());
    if (ownSkin) {
        if (const Ptr<CUIWindowSkin> menuSkin = GetGameMenuManager().GetWindowSkin()) {
            ownSkin->Assign(*menuSkin);
        }
        ownSkin->topGapFactor = 0.0f;
        ownSkin->paddingOverride = Vec2{0.0f, 0.0f};
        SetSkin(ownSkin);
    }
    paddingX = paddingY = 0.0f;
    // Read once here; the clock and the enemy bonuses return to this colour whenever they have
    // nothing to signal.
    normalColour = GetSkinValue(g_strSkinPrimary);
    bigFont = GetUIFontResized(GetFontName(), 0, -10);

    IDraw2D& draw = GetDraw2D();
    const float vw = float(draw.GetScreenWidth());
    const float vh = float(draw.GetScreenHeight());

    Ptr<CUIContainerOrder> client(new CUIContainerOrder(true, -1.0f, UIAlign(-1)));
    frameGrid = Ptr<CUIContainerGrid>(new CUIContainerGrid(-1.0f, UIAlign(-1)));
    scoreBlock = Ptr<CUIContainerGrid>(new CUIContainerGrid(-1.0f, UIAlign(-1)));
    clockBlock = Ptr<CUIContainerGrid>(new CUIContainerGrid(-1.0f, UIAlign(-1)));
    enemiesBlock = Ptr<CUIContainerGrid>(new CUIContainerGrid(-1.0f, UIAlign(-1)));
    if (!client || !frameGrid || !scoreBlock || !clockBlock || !enemiesBlock) {
        // This exit has to undo the guard count as well, otherwise the window could never be
        // freed.
        --refCount;
        return;
    }
    SetContainer(Ptr<CUIContainer>(client.Get()));
    client->AddItem(UIAlign(-1), true, Ptr<CUIItem>(frameGrid.Get()), String());

    // The filler takes row 0 across all three columns, and the blocks stand side by side in row 1.
    // Its width is 0.31 of the screen, which is 595.2 on a screen 1920 wide.
    filler = NewLabel();
    filler->fixedWidth = 0.31f * vw;
    filler->SetCollapseWhenEmpty(true);
    frameGrid->SetItem(Item(filler), 0, 0, 1, 3, UIAlign(-1), String());
    frameGrid->SetItem(Ptr<CUIItem>(scoreBlock.Get()), 1, 0, 1, 1, UIAlign(-1), String());
    frameGrid->SetItem(Ptr<CUIItem>(clockBlock.Get()), 1, 1, 1, 1, UIAlign(-1), String());
    frameGrid->SetItem(Ptr<CUIItem>(enemiesBlock.Get()), 1, 2, 1, 1, UIAlign(-1), String());

    const uint32_t normal = normalColour;
    const auto put = [](const Ptr<CUIContainerGrid>& grid, const Ptr<CUIControlLabel>& label, int32_t row,
                        int32_t column, int32_t rowSpan, int32_t columnSpan, UIAlign align) {
        grid->SetItem(Item(label), row, column, rowSpan, columnSpan, align, String());
    };

    // The score.
    totalPoints = NewLabel();
    pointsAmount = NewLabel();
    pointsReason = NewLabel();
    pointsReason->maxImageSize = Vec2{99999.0f, 99999.0f};
    Ptr<CUIControlLabel> scoreCaption(new CUIControlLabel(LocalizeKey("dlc0_total_score")));
    MakeBig(*scoreCaption, bigFont, true, true);
    MakeBig(*totalPoints, bigFont, true, true);
    pointsAmount->minimumWidthIsPreferred = true;
    // An empty label in row 0 that shares column 3 with the total and the batch amount. It gives
    // that column a width independent of the digits, so the block does not shift while the total
    // counts up. At a screen height of 1080 it is 129.6 wide.
    Ptr<CUIControlLabel> scoreSpacer = NewLabel();
    scoreSpacer->fixedWidth = 0.12f * vh;
    scoreSpacer->SetCollapseWhenEmpty(true);
    // Icon and brackets span rows 1 and 2, the two text rows: caption and total above, reason and
    // amount of the running batch below.
    put(scoreBlock, Picture("gui_icon_ach_points", 0.065f * vh, 0xFFFFFFFFu), 1, 0, 2, 1, 0x800);
    put(scoreBlock, Picture("dlc0_bracket_open", 0.08f * vh, normal), 1, 1, 2, 1, 0x804);
    put(scoreBlock, pointsReason, 2, 2, 1, 1, 4);
    put(scoreBlock, scoreCaption, 1, 2, 1, 1, 4);
    put(scoreBlock, scoreSpacer, 0, 3, 1, 1, UIAlign(-1));
    put(scoreBlock, totalPoints, 1, 3, 1, 1, 4);
    put(scoreBlock, pointsAmount, 2, 3, 1, 1, 4);
    put(scoreBlock, Picture("dlc0_bracket_close", 0.08f * vh, normal), 1, 4, 2, 1, 0x801);
    for (int32_t row : {0, 2, 3}) scoreBlock->ClearRowStretch(row);

    // The wave clock.
    timeCaption = NewLabel();
    timeValue = NewLabel();
    waveCaption = NewLabel();
    waveNumber = NewLabel();
    clockSpacer = NewLabel();
    waveCaption->minimumWidthIsPreferred = true;
    MakeBig(*timeCaption, bigFont, true, true);
    MakeBig(*timeValue, bigFont, true, false);
    // The width for the time between waves. UpdateClock switches it along with the captions, which
    // is why this spacer is a member while the score's is a local.
    clockSpacer->fixedWidth = 0.06f * vh;
    clockSpacer->SetCollapseWhenEmpty(true);
    put(clockBlock, Picture("gui_icon_time", 0.065f * vh, 0xFFFFFFFFu), 1, 0, 2, 1, 0x800);
    put(clockBlock, Picture("dlc0_bracket_open", 0.08f * vh, normal), 1, 1, 2, 1, 0x804);
    put(clockBlock, waveCaption, 2, 2, 1, 1, 4);
    put(clockBlock, timeCaption, 1, 2, 1, 1, 4);
    put(clockBlock, clockSpacer, 0, 3, 1, 1, UIAlign(-1));
    put(clockBlock, timeValue, 1, 3, 1, 1, 4);
    put(clockBlock, waveNumber, 2, 3, 1, 1, 4);
    put(clockBlock, Picture("dlc0_bracket_close", 0.08f * vh, normal), 1, 4, 2, 1, 0x801);
    for (int32_t row : {0, 2, 3}) clockBlock->ClearRowStretch(row);

    // The enemies.
    healthArrow = Picture("dlc0_arrow_none", 99999.0f, normal);
    damageArrow = Picture("dlc0_arrow_none", 99999.0f, normal);
    healthArrow->maxImageSize = damageArrow->maxImageSize = Vec2{99999.0f, 99999.0f};
    healthBonus = NewLabel();
    damageBonus = NewLabel();
    enemiesLeft = NewLabel();
    MakeBig(*healthBonus, bigFont, false, false);
    MakeBig(*damageBonus, bigFont, false, false);
    Ptr<CUIControlLabel> enemiesCaption(new CUIControlLabel(LocalizeKey("dlc0_enemies_left")));
    put(enemiesBlock, Picture("dlc0_enemy", 0.065f * vh, normal), 1, 0, 2, 1, 0x800);
    put(enemiesBlock, Picture("dlc0_bracket_open", 0.08f * vh, normal), 1, 1, 2, 1, 0x804);
    // The lower row follows the upper one: the caption spans columns 2 to 4, ending under the
    // health arrow and value, and the count spans 5 and 6 under the damage pair.
    put(enemiesBlock, enemiesCaption, 2, 2, 1, 3, 4);
    put(enemiesBlock, healthArrow, 1, 3, 1, 1, 0x804);
    put(enemiesBlock, healthBonus, 1, 4, 1, 1, 4);
    put(enemiesBlock, damageArrow, 1, 5, 1, 1, 0x804);
    put(enemiesBlock, enemiesLeft, 2, 5, 1, 2, 4);
    put(enemiesBlock, damageBonus, 1, 6, 1, 1, 4);
    put(enemiesBlock, Picture("dlc0_bracket_close", 0.08f * vh, normal), 1, 7, 2, 1, 0x801);
    for (int32_t row : {0, 3, 6}) enemiesBlock->ClearRowStretch(row);

    SetSize(vw, 0.3f * vh);
    styleFlags |= 0x40u;
    position = Vec2{0.0f, 0.0f};
    SetVisible(true);
    // A bare decrement restores the count without deleting the window, even if it returns to zero;
    // from here on the creator's reference keeps it alive.
    --refCount;
}

CGameMenuSurvival::~CGameMenuSurvival() { m_queue.Clear(); }

// The labels are updated after the base has drawn them, so new values appear one frame later. In a
// frame skipped for a video, a pause or an unloaded area none of the updates run, so a points
// batch stands still and resumes where it stopped.
void CGameMenuSurvival::Draw(float x, float y, float width, float height, const Rect16* clip) {
    using namespace GameMenuSurvivalLocal;
    if (g_videoPlayer.IsVideoPlaying() || MenuShellGetPauseFlags() != 0 || !CGameMenuManager::IsAreaLoaded()) {
        return;
    }
    // Dropping the manager's reference below must not free the window while it runs.
    const Ptr<CUIWindow> self(this);
    CUIWindow::Draw(x, y, width, height, clip);
    // Checked before the updates, since they all query the controller. Once it is no longer valid
    // the manager gives up the HUD and nothing more is read.
    if (!AsBool(CallController(m_controller, "IsValid"))) {
        GetGameMenuManager().DropSurvivalHud();
        return;
    }
    const float vh = float(GetDraw2D().GetScreenHeight());
    // The clock comes first because it stores m_inWave, which UpdateScore reads to decide about
    // the counter sound.
    UpdateClock(vh);
    UpdateEnemies();
    UpdateScore();
}

void CGameMenuSurvival::UpdateClock(float vh) {
    using namespace GameMenuSurvivalLocal;
    const bool inWave = AsBool(CallController(m_controller, "IsWaveInProgress"));
    m_inWave = inWave;
    // What the label showed so far, read back as a number.
    const float shown = timeValue ? float(std::atof(timeValue->GetValueText().c_str())) : 0.0f;
    int32_t t = 0;
    int32_t limit = 0;
    if (inWave) {
        SetText(timeCaption, LocalizeKey("dlc0_time_bonus"));
        SetText(waveCaption, LocalizeKey("dlc0_current_wave"));
        t = AsInt(CallController(m_controller, "GetTimeBouns"));
        clockSpacer->SetFixedWidth(0.1f * vh);
        // Sounds once, when the bonus runs out: the label is then set to 0, so the next frame
        // finds nothing above 0.
        if (shown > 0.0f && t <= 0) {
            GameMenuHud::PlaySound(String(kSoundNoTimeBonus));
        }
    } else {
        SetText(timeCaption, LocalizeKey("dlc0_time_to_next_wave"));
        SetText(waveCaption, LocalizeKey("dlc0_next_wave"));
        t = AsInt(CallController(m_controller, "GetWaveTime"));
        clockSpacer->SetFixedWidth(0.06f * vh);
        limit = 5;
        // Sounds when the displayed second changes within the last five. Going from 6 to 5 plays
        // the countdown, further frames at 5 match the label and stay quiet, and going from 1 to 0
        // plays the start sound.
        if (shown >= 1.0f && t <= 5 && int32_t(shown) != t) {
            GameMenuHud::PlaySound(String(t == 0 ? kSoundStart : kSoundCountdown));
        }
    }
    // A negative time is displayed as 0, but the colour choice below still needs the unclamped
    // value.
    SetText(timeValue, Integer(std::max(t, 0)));
    uint32_t colour = normalColour;
    bool blink = false;
    if (t < 0) {
        colour = kRed;
    } else if (t <= limit) {
        colour = kRed;
        blink = true;
    }
    for (const Ptr<CUIControlLabel>& label : {timeValue, timeCaption}) {
        SetTextColour(label, colour);
        // The start time is taken just when blinking switches on. Setting it in each frame would
        // keep restarting the blink at its first phase.
        if (blink && !label->blink) {
            label->blinkStart = float(MenuShellRealTime());
        }
        label->blink = blink;
        label->blinkPeriod = kBlinkPeriod;
    }
}

void CGameMenuSurvival::UpdateEnemies() {
    using namespace GameMenuSurvivalLocal;
    const int32_t remaining = AsInt(CallController(m_controller, "GetWaveRemainingEnemies"));
    const int32_t total = AsInt(CallController(m_controller, "GetWaveTotalEnemies"));
    SetText(enemiesLeft, FormatMenuText(LocalizeKey("dlc0_enemies_left_format"), {remaining, total}));
    SetText(waveNumber, Integer(AsInt(CallController(m_controller, "GetCurrentWave"))));

    // The modifiers are percentages around 100, rounded to the nearest whole with halves going up,
    // then turned into a difference. 124.6 becomes 125 and r is 25, giving a red up arrow; 89.5
    // becomes 90 and r is -10, giving a green down arrow. The texts below add the 100 back and
    // show 125 and 90.
    const int32_t r = int32_t(std::floor(AsFloat(CallController(m_controller, "GetNPCResistanceMod")) + 0.5f)) - 100;
    const int32_t d = int32_t(std::floor(AsFloat(CallController(m_controller, "GetNPCDamageMod")) + 0.5f)) - 100;
    const auto show = [this](int32_t value, const Ptr<CUIControlLabel>& label, const Ptr<CUIControlLabel>& arrow) {
        uint32_t colour = normalColour;
        const char* picture = "dlc0_arrow_none";
        if (value < 0) {
            colour = kGreen;
            picture = "dlc0_arrow_down";
        } else if (value > 0) {
            colour = kRed;
            picture = "dlc0_arrow_up";
        }
        SetTextColour(label, colour);
        arrow->imageColour = colour;
        // The picture is set again just when the sign of the value has changed, not in each frame.
        if (arrow->imageName != picture) {
            arrow->SetImage(String(picture));
        }
    };
    show(r, healthBonus, healthArrow);
    show(d, damageBonus, damageArrow);
    SetText(healthBonus, FormatMenuText(LocalizeKey("dlc0_enemies_bonus_hp"), {r + 100}));
    SetText(damageBonus, FormatMenuText(LocalizeKey("dlc0_enemies_bonus_dmg"), {d + 100}));
}

// Plays the front batch in steps over many frames: start it and fade the line in, count the total
// up, book the sum and fade out, then remove it. While batches are queued the total is counted
// from m_shownTotal rather than read from the controller, whose points may already include them.
// With the queue empty it follows the controller again, which also removes any drift.
void CGameMenuSurvival::UpdateScore() {
    using namespace GameMenuSurvivalLocal;
    if (m_queue.Count() == 0) {
        m_shownTotal = AsFloat(CallController(m_controller, "GetPoints"));
        SetText(totalPoints, Integer(int32_t(m_shownTotal)));
        return;
    }
    CPointsEntry& entry = m_queue[0];
    // A duration of -1 marks a batch that has not started. Just the front one is started, so a
    // newest batch waiting behind it can still grow in AddPoints.
    if (entry.duration == -1.0f) {
        // Counting takes a hundredth of a second per point, held between 0.5 and 2 s, and the
        // added 0.4 s covers both fades. 25 points last 0.9 s, 150 last 1.9 s and 500 last 2.4 s.
        entry.duration = std::clamp(entry.points * 0.01f, 0.5f, 2.0f) + 0.4f;
        entry.elapsed = 0.0f;
        const String key = String::Format("dlc0_%s", entry.reason.c_str());
        // A batch merged from several awards uses the plural text, which receives the number of
        // awards.
        if (entry.count != 1) {
            const String multi = String::Format("dlc0_%s_multi", entry.reason.c_str());
            SetText(pointsReason, FormatMenuText(Localize(multi), {entry.count}));
        } else {
            SetText(pointsReason, Localize(key));
        }
        SetText(pointsAmount, Integer(int32_t(entry.points)));
        Fade(pointsReason, 1.0f, kFadeTime);
        Fade(pointsAmount, 1.0f, kFadeTime);
        return;
    }
    entry.elapsed += MenuShellRealFrameTime();
    if (entry.elapsed >= entry.duration - kFadeTime) {
        // The amount's fade target doubles as the flag for a sum not yet booked. The fade to 0
        // below clears it, so the points are added once although this branch runs in several
        // frames.
        if (pointsAmount->fadeEndAlpha != 0.0f) {
            m_shownTotal += entry.points;
            SetText(totalPoints, Integer(int32_t(m_shownTotal)));
            Fade(pointsReason, 0.0f, kFadeTime);
            Fade(pointsAmount, 0.0f, kFadeTime);
        }
        // Tested after the booking, so a single long frame that passes both limits still adds the
        // points before the batch goes.
        if (entry.elapsed >= entry.duration) {
            // Moving the others down keeps them in order of arrival. The last slot is then a
            // duplicate, and removing it by swap disturbs nothing. The entry reference must not be
            // used after this, as its slot now holds the next batch or is gone.
            for (uint32_t i = 1; i < m_queue.Count(); ++i) {
                m_queue[i - 1] = m_queue[i];
            }
            m_queue.RemoveAtSwap(m_queue.Count() - 1);
        }
    } else if (entry.elapsed >= kFadeTime) {
        // Runs from 0 to 1 between the two fades. With a duration of 0.9 s, an elapsed time of
        // 0.45 s gives 0.25 / 0.5 = 0.5, so 25 points on a total of 100 show as 112. m_shownTotal
        // itself stays unchanged until the booking, so the steps do not add up.
        const float share = (entry.elapsed - kFadeTime) / (entry.duration - 2.0f * kFadeTime);
        SetText(totalPoints, Integer(int32_t(m_shownTotal + entry.points * share)));
        const String counter(kSoundCounter);
        // The sound is started again after it has ended, which keeps it going while the total
        // counts; during a wave the counting is silent.
        if (!m_inWave && !GameMenuHud::IsSoundPlaying(counter)) {
            GameMenuHud::PlaySound(counter);
        }
    }
}

// Asks the controller directly, so the result can be ahead of the total still counting up on
// screen.
float CGameMenuSurvival::GetPoints() const {
    return GameMenuSurvivalLocal::AsFloat(GameMenuSurvivalLocal::CallController(m_controller, "GetPoints"));
}

// The current wave is not counted as completed: in wave 4 this gives 3. If the controller gives no
// number the result is -1, so callers must expect a negative value.
int32_t CGameMenuSurvival::GetCompletedWaves() const {
    return GameMenuSurvivalLocal::AsInt(GameMenuSurvivalLocal::CallController(m_controller, "GetCurrentWave")) - 1;
}

void CGameMenuSurvival::AddPoints(float points, const String& reason) {
    if (m_queue.Count() != 0) {
        CPointsEntry& newest = m_queue[m_queue.Count() - 1];
        // Merges into the newest batch alone, and just while it waits: two awards of 10 for one
        // reason become one batch of 20 with count 2, but another reason in between keeps them
        // apart. A started batch must stay as it is, because its duration and displayed amount
        // were derived from its points.
        if (newest.duration == -1.0f && newest.reason == reason) {
            newest.points += points;
            ++newest.count;
            return;
        }
    }
    CPointsEntry entry;
    entry.points = points;
    entry.reason = reason;
    m_queue.Add(entry);
}
