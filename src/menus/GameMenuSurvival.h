// CGameMenuSurvival: the survival HUD across the top of the screen (score, wave clock, enemies).
#pragma once

// Not a menu page: it takes no input and never enters the menu stack. Every number but the points notices
// comes from the level's survival controller (a script object) again each frame; the HUD keeps only the
// shown total, the queue of points batches and its labels' states. Drawing is its per-frame update: nothing
// moves while a video plays, the game is paused or no area is loaded. Main thread only.

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "script/host/ScriptObject.h"
#include "ui/UIContainerGrid.h"
#include "ui/UIWindow.h"
#include "ui/controls/UIControlLabel.h"

class CGameMenuSurvival : public CUIWindow, public CUIItemObserver {
public:
    // One batch of points waiting or on show.
    struct CPointsEntry {
        float points = 0.0f;
        // Notices merged into the batch.
        int32_t count = 1;
        String reason;
        // Seconds on show; -1 until the batch is first shown.
        float duration = -1.0f;
        float elapsed = 0.0f;
    };
    using TPointsQueue = TDynArray<CPointsEntry, TaggedAllocator<MEMTAG_DYNARRAY>>;

    explicit CGameMenuSurvival(const ScriptObject& controller);
    ~CGameMenuSurvival() override;
    const char* GetClassName() const override { return "CGameMenuSurvival"; }

    void Draw(float x, float y, float width, float height, const Rect16* clip) override;
    // Merges into the newest batch when it has not been shown yet and has the same reason.
    void AddPoints(float points, const String& reason);

    // The controller's "GetPoints" (0 when not a number) and its "GetCurrentWave" - 1.
    float GetPoints() const;
    int32_t GetCompletedWaves() const;

    const TPointsQueue& GetQueue() const { return m_queue; }
    float GetShownTotal() const { return m_shownTotal; }

    Ptr<CUIControlLabel> totalPoints, pointsAmount, pointsReason, timeCaption, timeValue, waveCaption, waveNumber,
        damageBonus, healthBonus, damageArrow, healthArrow, enemiesLeft, clockSpacer;
    Ptr<CUIContainerGrid> frameGrid, scoreBlock, clockBlock, enemiesBlock;
    Ptr<CUIControlLabel> filler;
    uint32_t normalColour = 0;
    String bigFont;

private:
    void UpdateClock(float viewportHeight);
    void UpdateEnemies();
    void UpdateScore();

    ScriptObject m_controller;
    float m_shownTotal = 0.0f;
    // This frame's answer of IsWaveInProgress.
    bool m_inWave = false;
    TPointsQueue m_queue;
};
