// CUIControlTextAreaFrame: a text area in a clipping, scrolling grid cell, sized in characters and lines.
#pragma once

// The frame is a text control of its own: while it does not hold the focus it hands its bound text to the
// inner area at every draw, and what is typed in the area reaches the frame's value (and its variable and
// observers) when the area commits on losing the focus. Input and focus travel as in any container: the
// keys go to the area. Main thread only.

#include <cstdint>

#include "ui/UIContainerGrid.h"
#include "ui/controls/UIControl.h"
#include "ui/controls/UIControlTextArea.h"

class CUIControlTextAreaFrame : public CUIControl, public CUIContainerGrid {
public:
    // -1 columns or rows take the defaults (24 columns; 5 lines preferred, 3 at least).
    explicit CUIControlTextAreaFrame(int32_t columns = -1, int32_t rows = -1);
    ~CUIControlTextAreaFrame() override;
    void ClearContent() override;
    const char* GetClassName() const override { return "CUIControlTextAreaFrame"; }
    String GetTypeName() override;

    bool IsControl() override { return false; }
    bool UpdateLayout() override;
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;
    IQ_UI_CONTROL_INPUT_FROM(CUIContainerGrid)

    Ptr<CUIControlTextArea> textArea;
    int32_t rows;
    int32_t columns;
    bool pushText = false;

private:
    // Takes the area's commit into the frame's value.
    class CAreaObserver : public CUIItemObserver {
    public:
        explicit CAreaObserver(CUIControlTextAreaFrame& frame) : m_frame(frame) {}
        void OnItemChanged(const Ptr<CUIItem>& item) override;

    private:
        CUIControlTextAreaFrame& m_frame;
    };
    CAreaObserver m_areaObserver;
};
