// CGameMenuOptionsControlsPad: the pad layout page; CPadLayout: the pad picture with the actions beside it.
#pragma once

// The two layout rows apply at once and are disabled while no pad is connected (checked every frame). The
// picture reads the two layout variables on every draw, so its labels follow a row before it is applied.
// Main thread only.

#include <cstdint>

#include "core/Ptr.h"
#include "core/String.h"
#include "menus/GameMenuOptionsBase.h"
#include "ui/controls/UIControlLabel.h"

class CPadLayout : public CUIControlLabel {
public:
    // One label beside the picture: where it is anchored (screen pixels, y up) and what it shows.
    struct CLabel {
        float x = 0.0f;
        float y = 0.0f;
        bool leftAligned = true;  // the text starts at x; else it ends there
        String text;              // localised, before upper-casing
        uint32_t colour = 0;
    };

    CPadLayout();
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;

    // The 18 labels for a rectangle (UI coordinates) in the text colour; the dim ones at half its alpha.
    static void BuildLabels(float x, float y, float width, float height, uint32_t colour, CLabel out[18]);
    static constexpr int kLabelCount = 18;
};

class CGameMenuOptionsControlsPad : public CGameMenuOptionsBase {
public:
    explicit CGameMenuOptionsControlsPad(int32_t pageArgument = 0);
    ~CGameMenuOptionsControlsPad() override;
    const char* GetClassName() const override { return "CGameMenuOptionsControlsPad"; }
    void ClearContent() override { CUIWindow::Close(); }
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;

    Ptr<CUIControlLabel> GetPadLayout() const { return padLayout; }

private:
    Ptr<CUIControlLabel> padLayout;
};
