// CUIControlButton: the push button, and with one flag a toggle button, with an optional picture.
#pragma once

// The caption is the control's text value. A push button's click is delivered one frame late: a press shows
// it pushed in (a mouse press also makes its window read-only until the click), the first draw after the
// release posts "GEventButtonClicked" to the button itself, and the delivery tells the observers
// (OnItemActivated, then OnItemChanged from the commit). The window is made writable again by the button
// whose press locked it, also when the click is dropped or the button goes away first. A toggle button
// flips and clicks at once. Main thread only.

#include <cstdint>

#include "core/EventManager.h"
#include "core/String.h"
#include "ui/UIWindow.h"
#include "ui/controls/UIControl.h"
#include "ui/controls/UITextures.h"

class CUIControlButton : public CUIControl, public IEventListener {
public:
    explicit CUIControlButton(const String& caption = String());
    ~CUIControlButton() override;
    const char* GetClassName() const override { return "CUIControlButton"; }
    String GetTypeName() override;
    // Detaches, gives back a window lock and the pictures.
    void ClearContent() override;

    // Pictures by name: normal, read-only, toggled on; an unknown name leaves its slot empty.
    void SetImages(const String& normal, const String& readOnlyImage, const String& toggledOn);
    // The narrowest the button gets, in characters.
    void SetMinWidthChars(int32_t chars);

    bool UpdateLayout() override;
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;
    bool OnKey(int key, bool pressed) override;
    bool OnMouseButton(Vec2 position, bool pressed) override;
    bool CanFocus() override { return !readOnly; }
    bool OnEvent(const String& event, uintptr_t parameter, uint32_t framesSincePosted,
                 float secondsSincePosted) override;

    float spacing = 4.0f;
    float contentOffset = 0.0f;
    int32_t maximumWidth = 9999;
    int32_t minimumWidth = 0;
    bool pressed = false;
    bool clickNeedsPointer = false;
    bool toggle = false;
    CUITextureRef images[3];
    String imageNames[3];
    Color textColour = 0;
    bool customTextColour = false;
    bool middleEllipsis = false;
    bool shrinkFontToFit = false;
    bool fixedSize = false;
    // The window this button's own press made read-only, until its click (or its end) frees it.
    Ptr<CUIWindow> lockedWindow;

private:
    void Click();
    void UnlockWindow();
    // Face height: 2 x spacing + the taller of the line and the picture.
    float FaceHeight();
    // The same from a line height already looked up.
    float FaceHeight(float lineHeight) const;
};
