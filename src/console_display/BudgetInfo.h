// CBudgetInfo: the developer overlay of per-frame budgets - a column of gauges at the right edge of the screen.
#pragma once

#include <cstdint>

#include "core/LowLevelMutex.h"
#include "core/Map.h"
#include "core/String.h"

// Each budget shows its last frame's value against a low, middle and high threshold, with a fading history
// of about two seconds, the running peak and optionally the average. The frame tick rolls the values over at
// the start of a frame and draws after its end; both only while `enabled` and d_budgets are set (nothing in
// the game registers budgets or enables the display: it is for developers' own code).
class CBudgetInfo {
public:
    static constexpr int64_t kNoThreshold = -1;
    static constexpr int64_t kNoPeak = -999999;
    static constexpr int kMaxHistory = 41;
    static constexpr float kSampleSeconds = 0.05f;

    struct CInfo {
        struct CHistory {
            float rect[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // x0, y0, x1, y1 in drawing coordinates
            uint32_t colour = 0;
            int64_t peak = kNoPeak;
            int64_t sum = 0;
            int count = 0;
            uint32_t peakColour = 0;
        };
        String name;
        int64_t low = kNoThreshold;
        int64_t mid = kNoThreshold;
        int64_t high = 100;
        int64_t total = 0;
        int historyCounter = 0;
        float sampleTimer = 0.0f;
        TMap<int, CHistory, TaggedAllocator<31>> history;
        int64_t value = 0;
        int64_t current = 0;
        bool clearEachFrame = false;
        bool showAverage = false;
    };

    CBudgetInfo();
    ~CBudgetInfo();
    CBudgetInfo(const CBudgetInfo&) = delete;
    CBudgetInfo& operator=(const CBudgetInfo&) = delete;

    // The budget of that name, made with its thresholds on first use (for developers' code and tests).
    CInfo* AddBudget(const String& name, int64_t low, int64_t mid, int64_t high);
    // Adds to the value of the frame being accumulated; nothing for an unknown name.
    void AddToBudget(const String& name, int64_t amount);

    // Rolls every budget's accumulated value over into the value drawn.
    void BeginFrame();
    // Draws every gauge through the 2-D drawing seam; frameTime advances the history.
    void Draw(float frameTime);

    bool enabled = false;
    TMap<String, CInfo> budgets;
    CLowLevelMutex* lock = nullptr;

private:
    void DrawGauge(CInfo& info, float x, float y, float w, float h, float lineH, float frameTime);
};

extern CBudgetInfo g_budgetInfo;
