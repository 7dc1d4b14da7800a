// CBudgetInfo: budgets, the per-frame roll-over and the drawing of the gauges with history, peak and average.
#include "console_display/BudgetInfo.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "console/CVarTable.h"
#include "core/MemoryStats.h"
#include "core/StringConstants.h"
#include "render/scene/Draw2D.h"

// Keeps named counters and draws each as a horizontal gauge, stacked from the top of the screen
// along its right side. Amounts gather in a budget's `current`; the frame roll-over copies them to
// `value`, which is what drawing shows and records in the history. Drawing therefore changes state
// as well: it advances the sample timer, drops old records and adds to the sums behind peak and
// average. The budget map is shared under one mutex, and roll-over and drawing both return early
// while the display is off.
CBudgetInfo g_budgetInfo;

namespace BudgetInfoLocal {

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBackground = 0x77777777;
constexpr uint32_t kList = 23;

// Deviation from the reference: -1 at low, 0 at the reference, 1 at high. A threshold equal to the reference
// gives -1 or +1 beyond it instead of a division by zero.
double Deviation(int64_t value, int64_t reference, int64_t span) {
    if (span == 0) return value > reference ? 1.0 : value < reference ? -1.0 : 0.0;
    // With reference 50 and span 50, a value of 75 gives 0.5 and 150 gives 2.0; callers clamp the
    // result themselves.
    return double(value - reference) / double(span);
}

// Green up to 0.5, then red is mixed in towards yellow, and from 1.0 on the colour jumps to pure
// red. A level of 0.75 gives red 128, so 0xFF80FF00.
uint32_t IndicatorColour(double level) {
    if (level < 0.5) return kGreen;
    if (level >= 1.0) return kRed;
    int red = int((level - 0.5) * 2.0 * 255.0 + 0.5);
    red = red < 0 ? 0 : red > 255 ? 255 : red;
    return 0xFF00FF00u | (uint32_t(red) << 16);
}

std::string SizeText(int64_t value) {
    char buffer[64];
    return FormatSizeWithUnit(value, 1000.0f, buffer, sizeof(buffer));
}

}  // namespace BudgetInfoLocal

CBudgetInfo::CBudgetInfo() {
    lock = CLowLevelMutex::Create();
    if (lock) {
        lock->Init();
        lock->SetSpinCount(256);
    }
}

CBudgetInfo::~CBudgetInfo() {
    {
        // The inner scope ends the guard before the mutex it holds is destroyed.
        ScopedLock guard(&lock);
        budgets.Clear();
        enabled = false;
    }
    DestroyLowLevelMutex(&lock);
    budgets.Clear();
}

// A name already present keeps its first thresholds, and the new ones are ignored. Null means the
// node could not be allocated. The other settings, such as clearEachFrame and total, stay at their
// defaults until the caller changes them through the returned pointer.
CBudgetInfo::CInfo* CBudgetInfo::AddBudget(const String& name, int64_t low, int64_t mid, int64_t high) {
    ScopedLock guard(&lock);
    auto inserted = budgets.FindOrInsert(name);
    if (!inserted.element) return nullptr;
    CInfo& info = inserted.element->value;
    if (!inserted.found) {
        // The name is stored in the value too, because DrawGauge receives only the value and not
        // the map key.
        info.name = name;
        info.low = low;
        info.mid = mid;
        info.high = high;
    }
    return &info;
}

// Not gated by `enabled` or d_budgets, so amounts keep adding up while the display is off. A
// negative amount lowers the value.
void CBudgetInfo::AddToBudget(const String& name, int64_t amount) {
    ScopedLock guard(&lock);
    if (auto* node = budgets.Find(name)) node->element.value.current += amount;
}

void CBudgetInfo::BeginFrame() {
    if (!enabled || d_budgets.GetInt() == 0) return;
    ScopedLock guard(&lock);
    for (TMapIterator<String, CInfo> it(budgets); !it.IsEnd(); it.Advance()) {
        CInfo& info = (*it).value;
        info.value = info.current;
        // Without clearEachFrame the budget is a running total: adding 50 in every frame shows 50,
        // 100, 150, but a steady 50 when it is cleared.
        if (info.clearEachFrame) info.current = 0;
    }
}

void CBudgetInfo::Draw(float frameTime) {
    if (!enabled || d_budgets.GetInt() == 0) return;
    ScopedLock guard(&lock);
    IDraw2D& draw = GetDraw2D();
    const float lineH = draw.GetFontLineHeight(g_strGeneric);
    const float w = 230.0f, h = lineH + 6.0f;
    const float x = float(draw.GetScreenWidth()) - 240.0f;
    float y = 5.0f * lineH;
    for (TMapIterator<String, CInfo> it(budgets); !it.IsEnd(); it.Advance()) {
        DrawGauge((*it).value, x, y, w, h, lineH, frameTime);
        y += h + 6.0f;
    }
}

// Runs under the lock Draw holds and must be called once per frame for each budget, since every
// call adds a sample to the history.
void CBudgetInfo::DrawGauge(CInfo& info, float x, float y, float w, float h, float lineH, float frameTime) {
    using namespace BudgetInfoLocal;
    IDraw2D& draw = GetDraw2D();
    const float screenH = float(draw.GetScreenHeight());
    const String& font = g_strGeneric;
    const float pad = (h - lineH) / 2.0f;
    // Top-down pixels, taken down to whole pixels, into the drawing space that grows upward.
    auto at = [&](float px, float py) { return Vec2{std::floor(px), screenH - std::floor(py)}; };

    // An unset middle falls halfway between the ends: low 0 and high 100 give 50.
    const int64_t reference = info.mid == kNoThreshold ? info.low + (info.high - info.low) / 2 : info.mid;
    double f, level;
    // Each side of the reference is scaled by its own span, so uneven thresholds still meet at 0.
    // In the lower branch the level never exceeds 0, which keeps the indicator green.
    if (info.low == kNoThreshold || info.value > reference) {
        f = Deviation(info.value, reference, info.high - reference);
        level = f < 0.0 ? 0.0 : f > 1.0 ? 1.0 : f;
    } else {
        f = Deviation(info.value, reference, reference - info.low);
        level = f < -1.0 ? -1.0 : f > 0.0 ? 0.0 : f;
    }
    double centre = (f + 1.0) / 2.0;
    // The indicator is a quarter of the gauge wide, so its centre is held between 0.125 and 0.875
    // to stay inside. With f = 0.5 the centre goes from 0.75 to 0.6875, and the indicator spans
    // 0.5625 to 0.8125 of the width.
    centre = (centre < 0.0 ? 0.0 : centre > 1.0 ? 1.0 : centre) * 0.75 + 0.125;
    const float ix0 = x + float(centre - 0.125) * w, ix1 = x + float(centre + 0.125) * w;
    const uint32_t colour = IndicatorColour(level);
    const Vec2 indicatorA = at(ix0, y), indicatorB = at(ix1, y + h);

    // History: a record every 0.05 s, at most 41; the newest keeps this frame's indicator.
    info.sampleTimer += frameTime;
    if (info.sampleTimer > kSampleSeconds) {
        // Reset rather than reduced by the interval, so a long frame yields one record and no
        // backlog.
        info.sampleTimer = 0.0f;
        // Record 0 stays blank, because the counter moves on to 1 before the newest record is
        // looked up. Its zero colour draws with zero alpha, and its zero count and kNoPeak leave
        // average and peak alone.
        if (info.history.IsEmpty()) info.history.FindOrInsert(0);
        // At 41 records the lowest key, the oldest, goes first, so the insertion below brings the
        // count back to 41.
        if (info.history.Count() > uint32_t(kMaxHistory - 1)) {
            TMapIterator<int, CInfo::CHistory, TaggedAllocator<31>> oldest(info.history);
            const int key = (*oldest).key;
            info.history.Remove(key);
        }
        ++info.historyCounter;
        info.history.FindOrInsert(info.historyCounter);
    }
    // Keys grow with the counter: the newest record is the counter's.
    CInfo::CHistory* newest = info.history.IsEmpty() ? nullptr : info.history.FindValue(info.historyCounter);
    // Null until the first sample interval has passed. After that the same record is overwritten
    // each frame until the next one is started.
    if (newest) {
        newest->rect[0] = indicatorA.x;
        newest->rect[1] = indicatorA.y;
        newest->rect[2] = indicatorB.x;
        newest->rect[3] = indicatorB.y;
        newest->colour = colour;
    }
    // One walk: the trail, the peak before this frame's value, and the sums.
    const uint32_t records = info.history.Count();
    int64_t peak = kNoPeak;
    uint32_t peakColour = kWhite;
    int64_t sum = 0;
    int64_t count = 0;
    uint32_t i = 0;
    for (TMapIterator<int, CInfo::CHistory, TaggedAllocator<31>> it(info.history); !it.IsEnd(); it.Advance()) {
        const CInfo::CHistory& record = (*it).value;
        ++i;
        if (d_budgets_history.GetInt() != 0) {
            // Alpha rises with age order: of 41 opaque records the oldest gets 4 and the newest
            // 170, two thirds of 255.
            const uint32_t alpha = uint32_t(std::lround(double(record.colour >> 24) * i / (records * 1.5)));
            draw.DrawRect2D(Vec2{record.rect[0], record.rect[1]}, Vec2{record.rect[2], record.rect[3]},
                            (record.colour & 0x00FFFFFFu) | (alpha << 24));
        }
        if (record.peak > peak) {
            peak = record.peak;
            peakColour = record.peakColour;
        }
        sum += record.sum;
        count += record.count;
    }
    if (newest) {
        // The walk has already read this record, so the value goes into both the record and the
        // local totals; otherwise the average would lag one frame.
        newest->sum += info.value;
        newest->count += 1;
        sum += info.value;
        count += 1;
        if (info.value > newest->peak) {
            newest->peak = info.value;
            newest->peakColour = colour;
        }
    }

    draw.DrawRect2D(at(x, y), at(x + w, y + h), kBackground);
    draw.DrawRectOutline2D(at(x, y), at(x + w, y + h), kWhite, kWhite, kWhite, kWhite, kList);
    for (const float t : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f})
        draw.DrawLine2D(kWhite, at(x + t * w, y - 3.0f), at(x + t * w, y));
    draw.DrawRect2D(indicatorA, indicatorB, colour);
    draw.DrawRectOutline2D(indicatorA, indicatorB, kWhite, kWhite, kWhite, kWhite, kList);
    draw.DrawText(at(x + pad, y + pad), kWhite, info.name.c_str(), font, 1.0f, kList);

    const float charW = float(draw.GetFontMaxAdvance(font));
    // Text is laid out leftwards from the right edge: the average first, then the value before it,
    // reading as value/average.
    float labelEnd = x + w - pad;
    if (info.showAverage) {
        const float average = count > 0 ? float(double(sum) / double(count)) : 0.0f;
        // A positive total switches the texts to what remains: total 100 with an average of 30
        // shows 70.
        const float shown = info.total > 0 ? float(info.total) - average : average;
        std::string text = "/";
        if (average > 1000.0f) {
            text += SizeText(int64_t(shown));
        } else {
            char buffer[64];
            std::snprintf(buffer, sizeof(buffer), "%.1f", double(shown));
            text += buffer;
        }
        labelEnd -= float(text.size()) * charW;
        draw.DrawText(at(labelEnd, y + pad), kWhite, text.c_str(), font, 1.0f, kList);
    }
    const std::string valueText = SizeText(info.total > 0 ? info.total - info.value : info.value);
    draw.DrawText(at(labelEnd - float(valueText.size()) * charW, y + pad), kWhite, valueText.c_str(), font, 1.0f,
                  kList);
    // With a total set, the highest use becomes the least that was left: total 100 and peak 80
    // show 20. The colour is the one the indicator had when the peak was recorded.
    const std::string peakText = SizeText(info.total > 0 ? info.total - peak : peak);
    draw.DrawText(at(x - pad - float(peakText.size()) * charW, y + pad), peakColour, peakText.c_str(), font, 1.0f,
                  kList);
}
