// CUIWindow: the top-level UI item, with its frame, state (shown, active, modal, minimized, closing) and input.
#pragma once

// A window owns one client container and draws a frame around it: the plain look from the skin's colours,
// or an Animatix scene whose part "window" gives the rectangle. Every window registers with the forms
// manager when it is built; the manager keeps it in z-order, activates it, routes input to it and draws it
// until Close. The active state is the item's focused flag. A window is hidden when new; its creator shows
// it. Close is the content-clearing hook, so a window that is released from the release list closes.
// Main thread only.

#include <cstdint>

#include "core/Ptr.h"
#include "core/String.h"
#include "core/Vec.h"
#include "ui/UIContainer.h"
#include "ui/UIItem.h"
#include "ui/UIWindowSkin.h"

class CUIWindow;

// Told about activation and visibility of the one window that stores it; not owned.
class CUIWindowObserver {
public:
    virtual ~CUIWindowObserver() = default;
    virtual void OnWindowDeactivated(const Ptr<CUIWindow>& window) { (void)window; }
    virtual void OnWindowActivated(const Ptr<CUIWindow>& window) { (void)window; }
    virtual void OnWindowVisibilityChanged(const Ptr<CUIWindow>& window) { (void)window; }
};

// Style bits of CUIWindow::styleFlags.
enum EUIWindowStyle : uint32_t {
    UIWS_MOVABLE = 0x01,
    UIWS_MINIMIZE = 0x02,
    UIWS_CLOSE = 0x04,
    UIWS_CAPTION = 0x08,
    UIWS_RESIZABLE = 0x10,
    UIWS_BORDER = 0x20,
    UIWS_FREE_PLACEMENT = 0x40,
    UIWS_LOCAL_FOCUS_CYCLE = 0x80,
};

class CUIWindow : public virtual CUIItem {
public:
    // Style and placement -1 give 0x7F and 0x802. The derived window sets its container.
    CUIWindow(uint32_t style, uint32_t placement, const String& title);
    // A window around a ready container; placement 0x802.
    CUIWindow(uint32_t style, const Ptr<CUIContainer>& client, const String& title);
    CUIWindow() : CUIWindow(uint32_t(-1), uint32_t(-1), String()) {}
    ~CUIWindow() override;

    // --- CRefCountedObject ---
    void ClearContent() override { Close(); }
    const char* GetClassName() const override { return "CUIWindow"; }

    // --- Item operations ---
    bool UpdateLayout() override;
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;
    bool FocusNext(const Ptr<CUIItem>& from, bool forward, int axis) override;
    bool OnChar(int character) override;
    // Windows take keys in OnKeyDown; the item's key operation only forwards there.
    bool OnKey(int key, bool pressed) final { return OnKeyDown(key, pressed); }
    virtual bool OnKeyDown(int key, bool pressed);
    bool OnMouseButton(Vec2 point, bool pressed) override;
    bool OnMouseMove(Vec2 point, Vec2 offsetFromPress) override;
    bool IsControl() override { return false; }
    bool IsWindowActive() override { return focused; }
    CUIWindow* WindowOf() override { return this; }
    void OnChildFocused(const Ptr<CUIItem>& child, bool scroll) override;
    Ptr<CUIItem> GetFocusedItem() override;
    Vec2 GetChildScreenPosition(const Ptr<CUIItem>& child) override;
    // The key codes the window wants at all (printable keys, editing, navigation and the left button).
    virtual bool IsKeyAccepted(int key);

    // The arranging pass for an available size (the drawing calls it with the window's own size).
    bool ArrangeWindow(Vec2 available);

    // --- Content and look ---
    void SetContainer(const Ptr<CUIContainer>& client);
    Ptr<CUIContainer> GetContainer() const { return container; }
    void SetOwner(const Ptr<CUIItem>& item) { owner = item; }
    void SetSkin(const Ptr<CUIWindowSkin>& newSkin);
    void SetTitle(const String& text);
    // A playing frame is not restarted.
    void SetAnimatixName(const String& sceneName) { animatixName = sceneName; }
    // False when unchanged or below the minimum size; ends automatic sizing.
    bool SetSize(float width, float height);
    void SetFixedWidth(float width);
    void SetFixedHeight(float height);
    void DisableFontMinimumSize();
    float GetOpacity() const { return opacity; }

    // --- State ---
    virtual void SetActive(bool active, bool scroll);
    // True when the flag changed.
    bool SetVisible(bool show);
    bool SetMinimized(bool minimize);
    void SetModal(bool makeModal);
    // Plays the frame backwards first when animateClose is set and a frame plays; else removes the window.
    virtual void Close();
    // The remembered focus is dropped when it is that item.
    void ForgetFocusItem(CUIItem* item);
    void OnItemFocusLost(CUIItem* item) { ForgetFocusItem(item); }

    Ptr<CUIContainer> container;
    bool closed = false;
    Ptr<CUIItem> rememberedFocus;
    bool visible = false;
    bool minimized = false;
    bool modal = false;
    bool fontMinimumSize = true;
    uint32_t styleFlags = 0x7F;
    String title;
    float captionMinWidth = 0.0f;
    float captionHeight = 0.0f;
    String displayTitle;
    String captionFont;
    bool mouseInClient = false;
    uint32_t placementFlags = 0x802;
    bool autoPlace = true;
    bool autoSize = true;
    bool dragging = false;
    Vec2 dragStart{0.0f, 0.0f};
    bool clientPressCaptured = false;
    bool comboBackground = false;
    Vec2 fixedSize{-1.0f, -1.0f};
    float paddingX = 0.0f;
    float paddingY = 0.0f;
    float buttonInset = 0.0f;
    CUIWindowObserver* observer = nullptr;
    Ptr<CUIWindowSkin> skin;
    int32_t animatixHandle = -1;
    float animatixDepth = 1000.0f;
    float closeBlendTime = 0.2f;
    float openBlendTime = 0.2f;
    bool hasCaptionPart = false;
    bool animateClose = false;
    bool closing = false;
    bool playSounds = false;
    bool openSoundPlayed = false;
    bool closeSoundPlayed = false;
    float opacity = 0.0f;
    Ptr<CUIItem> owner;
    String animatixName;

private:
    void InitState();
    // The client point of a window-relative point, with the skin's top gap.
    Vec2 ClientPoint(Vec2 point) const;
    float TopGapFactor() const;
    void DrawFrame(float alpha);
    void DrawCaption();
};

// Windows order by creation, as items do.
template <>
struct TKeyOrder<Ptr<CUIWindow, PtrGuardianMultiThreadsSafe>, void> {
    static int Compare(const Ptr<CUIWindow>& key, const Ptr<CUIWindow>& nodeKey) {
        const uint32_t a = key ? key->serial : 0;
        const uint32_t b = nodeKey ? nodeKey->serial : 0;
        return a < b ? -1 : a > b ? 1 : 0;
    }
};

// The Rect16 of two float corners, each truncated, then put in order.
struct ShortRect {
    static Rect16 FromFloatCorners(float x1, float y1, float x2, float y2);
};

// A pseudo-random integer from 0 to n inclusive.
int RandomIndex(int n);
