// The credits page: the "credits" text laid out by its markup, revealed line by line or rolled at the end of the game.
#pragma once

// Menu mode (argument 0) is an ordinary page with Back: lines appear one per second, and when one no longer fits
// the list scrolls to its end, fades and starts over; the credits music plays. End-game mode (any other argument,
// the script object that hears "KeyPressed") rolls the lines through a band across the middle of the screen,
// blocks input for the first seconds and then reports every key or mouse-button release. Markup of a line:
// "[h1]" upper-cased heading, "[h2]" sub-heading, "[img]" picture, "Role # Name" two columns. Main thread only.

#include <cstdint>

#include "core/DynArray.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "menus/GameMenu.h"
#include "ui/UIColor.h"
#include "ui/UIContainerOrder.h"
#include "ui/controls/UIControlLabel.h"

class CGameMenuCredits : public CGameMenu {
public:
    struct CLine {
        Color colour = 0;
        Color secondColour = 0;
        Ptr<CUIControlLabel> labels[2];
        Ptr<CUIItem> row;
        float fade = 0.0f;
    };
    using TLines = TDynArray<CLine, TaggedAllocator<MEMTAG_DYNARRAY>>;

    explicit CGameMenuCredits(int32_t agentId = 0);
    ~CGameMenuCredits() override;
    const char* GetClassName() const override { return "CGameMenuCredits"; }

    void Draw(float x, float y, float width, float height, const Rect16* clip) override;
    bool OnEvent(const String& event, uintptr_t parameter, uint32_t framesSincePosted,
                 float secondsSincePosted) override;
    bool OnKeyDown(int key, bool pressed) override;
    bool OnMouseButton(Vec2 position, bool pressed) override;
    bool OnChar(int character) override;
    // Closes the window, lets the music play again and stops the credits music and the skip prompt.
    void ClearContent() override;

    // 0 clears both colours, between 0 and 1 scales their alpha, 1 or more gives the line's own colours.
    static void SetLineAlpha(CLine& line, float alpha);
    static bool IsPictureLine(const CLine& line);

    bool IsEndGame() const { return agentId != 0; }
    const TLines& GetLines() const { return lines; }
    Ptr<CUIContainerOrder> GetContent() const { return content; }
    int32_t GetCurrent() const { return current; }
    bool IsStarted() const { return started; }
    bool IsScrolling() const { return scrolling; }
    bool IsSkipAllowed() const { return skipAllowed; }
    int32_t GetOverlay() const { return overlay; }
    float GetScrollTime() const { return scrollTime; }
    float GetElapsed() const { return elapsed; }

private:
    void AddTextLine(const String& piece, UIAlign rowAlign, float pictureSize);
    void AddLine(const CLine& line, UIAlign rowAlign);
    // Text lines wholly, picture lines partly inside the shown part of the content.
    bool IsInView(const CLine& line, bool partly) const;
    bool IsLineInView(const CLine& line) const { return IsInView(line, IsPictureLine(line)); }
    void AnimateMenu(float dt);
    void AnimateEndGame(float dt);
    void SetScroll(float fraction);
    void StopOverlay();

    Ptr<CUIContainerOrder> content;
    float elapsed = 0.0f;
    float lineTimer = 0.0f;
    float scrollTime = 0.0f;
    TLines lines;
    int32_t current = 0;
    bool started = false;
    bool scrolling = false;
    int32_t agentId = 0;
    TSet<int32_t> active;
    float band = 0.0f;
    int32_t overlay = -1;
    bool skipAllowed = false;
};
