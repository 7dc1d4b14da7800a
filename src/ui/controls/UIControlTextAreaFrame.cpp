// The text area frame: building the inner area, sizes in characters and lines, the text hand-over and the
// outline.
#include "ui/controls/UIControlTextAreaFrame.h"

#include "render/scene/Draw2D.h"
#include "ui/UICoords.h"
#include "ui/UIStrings.h"
#include "ui/UIWindowSkin.h"

namespace UIControlTextAreaFrameLocal {

// Wraps a text area in a one-cell grid and gives the pair a single text value. Text flows inward
// in Draw, which pushes the frame's value into the area while the frame is unfocused, and outward
// through the area's change report, which the observer stores as the frame's value. The area holds
// raw pointers back to the frame, so both ClearContent and the destructor cut them.
constexpr int32_t kFrameDefaultColumns = 24;
constexpr int32_t kFrameDefaultRows = 5;
constexpr int32_t kFrameDefaultMinimumRows = 3;

}  // namespace UIControlTextAreaFrameLocal

CUIControlTextAreaFrame::CUIControlTextAreaFrame(int32_t columnCount, int32_t rowCount)
    : CUIControl(kUIValueText),
      CUIContainerGrid(0.0f, -1),
      textArea(new CUIControlTextArea(GetSkin() ? GetSkin()->spacing : 4.0f, 0.0f, false)),
      rows(rowCount),
      columns(columnCount),
      m_areaObserver(*this) {
    textArea->scrollTarget = static_cast<CUIItem*>(this);
    textArea->AddObserver(&m_areaObserver);
    SetItem1x1(0, 0, -1, Ptr<CUIItem>(static_cast<CUIItem*>(textArea.Get())), String());
}

CUIControlTextAreaFrame::~CUIControlTextAreaFrame() {
    if (textArea) {
        textArea->scrollTarget = nullptr;
        textArea->RemoveObserver(&m_areaObserver);
    }
}

void CUIControlTextAreaFrame::ClearContent() {
    // The links are cut before the grid drops its content. textArea itself stays set, so the
    // destructor may repeat this cut.
    if (textArea) {
        textArea->scrollTarget = nullptr;
        textArea->RemoveObserver(&m_areaObserver);
    }
    CUIContainerGrid::ClearContent();
}

// The frame has no type name of its own (as the containers that are controls).
String CUIControlTextAreaFrame::GetTypeName() { return String(); }

void CUIControlTextAreaFrame::CAreaObserver::OnItemChanged(const Ptr<CUIItem>& item) {
    if (item.Get() != static_cast<CUIItem*>(m_frame.textArea.Get())) {
        return;
    }
    m_frame.SetString(m_frame.textArea->GetValueText());
}

bool CUIControlTextAreaFrame::UpdateLayout() {
    using namespace UIControlTextAreaFrameLocal;
    if (!CUIContainerGrid::UpdateLayout()) {
        return false;
    }
    IDraw2D& draw = GetDraw2D();
    const String font = GetFontName();
    const float cw = float(draw.GetFontMaxAdvance(font));
    const float lh = draw.GetFontLineHeight(font);
    const float m = textArea ? textArea->margin : 0.0f;
    // A count of -1 picks the default. With an advance of 8, a line height of 16 and a margin of
    // 4, the defaults give a width of 24 * 8 + 8 = 200, a preferred height of 5 * 16 + 8 = 88 and
    // a minimum of 3 * 16 + 8 = 56. An explicit row count makes both heights equal.
    const float width = float(columns == -1 ? kFrameDefaultColumns : columns) * cw + 2.0f * m;
    preferredSize = {width, float(rows == -1 ? kFrameDefaultRows : rows) * lh + 2.0f * m};
    minimumSize = {width, float(rows == -1 ? kFrameDefaultMinimumRows : rows) * lh + 2.0f * m};
    return true;
}

void CUIControlTextAreaFrame::Draw(float x, float y, float w, float h, const Rect16* clip) {
    PullBoundValue();
    if (textArea) {
        if (!focused) {
            textArea->SetValueFromString(GetValueText());
            pushText = true;
        } else if (pushText) {
            // The first focused draw pushes the value once more and clears the flag, so later
            // draws leave the text being typed alone.
            textArea->SetValueFromString(GetValueText());
            pushText = false;
        }
    }
    UpdateLayout();
    CUIContainerGrid::Draw(x, y, w, h, clip);
    IDraw2D& draw = GetDraw2D();
    draw.SetPrimitiveClipEnabled(clip != nullptr);
    if (clip) {
        draw.SetPrimitiveClipRect(*clip);
    }
    const Color outline = GetSkinValue(g_strSkinPrimary);
    draw.DrawRectOutline2D(UIToScreenPixel({x, y}), UIToScreenPixel({x + w, y + h}), outline, outline, outline, outline,
                           kDraw2DDefaultList);
}
