// The UI's coordinate functions: UI units (y down) to renderer pixels (y up), point tests and box alignment.
#pragma once

#include "core/Vec.h"

// (floor(x), screen height - floor(y)), with the current drawer's screen height.
Vec2 UIToScreenPixel(Vec2 p);
// Both ends included on each axis; a negative extent spans towards smaller values.
bool IsPointInRect(Vec2 origin, Vec2 extent, Vec2 point);
// Places inner in outer: x right-aligned with flag 4, centred past offset.x with 2, else at offset.x; y the
// same with 0x1000 (bottom) and 0x800 (centre).
Vec2 AlignInBox(int flags, Vec2 outer, Vec2 inner, Vec2 offset);
