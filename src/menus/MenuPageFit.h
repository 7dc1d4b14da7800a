// Fitting a page's content into its frame: the frame grows, within the screen, until nothing needs to scroll.
#pragma once

// The statistics pages size their content from the screen height (the fonts, the icons, the value columns) while
// their frame scene takes its size from the screen's: on a screen narrower than wide-screen, or with the smallest
// fonts, the content outgrows the frame and its values are cut off behind scroll bars. Such a page asks after
// drawing whether its content fits and, when it does not, grows its frame scene a step along the axis that is
// short, as far as the screen allows; the next frame lays the page out again. Main thread only.

#include "ui/UIItem.h"
#include "ui/UIWindow.h"

namespace MenuPageFit {

// A drawn rectangle in UI coordinates.
struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// Whether the item (its descendants included) is short of room, across and down: a visible container scrolls, or
// a drawn item reaches out of the client rectangle.
void FindOverflow(CUIItem* item, const Rect& client, bool& across, bool& down);

// Grows the window's frame scene one step along each axis its content overflows; false when the content fits or
// the frame cannot grow further.
bool GrowFrameToContent(CUIWindow& window);

}  // namespace MenuPageFit
