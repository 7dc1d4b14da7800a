// CUIFormsManager: the UI's one global object: the window registry, the frame update and the input routing.
#pragma once

// The manager knows every window, which are shown, which minimized, their raise order (the last entry of
// the order is the topmost) and which one is active. Once per frame Update completes closing windows, draws
// the windows bottom to top (modal ones last) and the bar of minimized windows. The input layer offers it
// keys, characters and pointer moves; it raises and activates windows, resizes them at their edges and hands
// the rest to the active window and then to that window's Animatix scene.
//
// Everything is inert until Enable; the init thread builds the default skin with Init and then enables the
// manager when ui_enabled is non-zero. Window sets walk in creation order, so choices among windows are the
// same in every run. Main thread only, except Init.

#include <cstdint>

#include "core/DynArray.h"
#include "core/EventManager.h"
#include "core/Map.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "core/Vec.h"
#include "ui/UIClipboard.h"
#include "ui/UIWindow.h"
#include "ui/UIWindowSkin.h"

// Told of every row chosen in a popup menu.
class CUIMenuObserver {
public:
    virtual ~CUIMenuObserver() = default;
    virtual void OnMenuItemChosen(int32_t menuId, int32_t itemId, const String& text) = 0;
};

class CUIFormsManager : public IEventListener {
public:
    class CMenu;
    // One row of a popup menu; a record with rows of its own draws them as a box (the root's box is the
    // menu). Records point at their parent and menu: ClearContent breaks those links.
    class CMenuItem : public CRefCountedObject {
    public:
        struct CRowExtent {
            float start = 0.0f;
            float end = 0.0f;
        };
        using TChildMap = TMap<int32_t, Ptr<CMenuItem>, TaggedAllocator<MEMTAG_MAP>>;
        using TExtentMap = TMap<int32_t, CRowExtent, TaggedAllocator<MEMTAG_MAP>>;

        void ClearContent() override;
        const char* GetClassName() const override { return "CMenuItem"; }
        // Sizes the box; nothing when unchanged since the last call.
        void Arrange();
        // Draws the box and its rows at the position and records the rows' extents.
        void Draw(Vec2 at);
        // Whether the mouse is over one of the box's rows; moves the hot row and the sub-menu state.
        bool HitTest(Vec2 mouse);

        uint32_t changeCounter = 1;
        uint32_t layoutStamp = 0;
        int32_t id = 0;
        Ptr<CMenuItem> parent;
        String text;
        TChildMap children;
        TExtentMap rowExtents;
        TDynArray<int32_t, TaggedAllocator<MEMTAG_DYNARRAY>> order;
        uint32_t index = 0;
        Ptr<CMenu> menu;
        bool arrowColumn = false;
        uint32_t labelWidth = 0;
        bool vertical = true;
        Vec2 position{0.0f, 0.0f};
        Vec2 size{0.0f, 0.0f};
    };

    // A popup menu: a vertical list (or a bar) of rows whose rows may open sub-menus. The menu and its
    // records hold each other; ClearContent (RemoveMenu, Shutdown) breaks the links so they can be freed.
    class CMenu : public CRefCountedObject {
    public:
        using TItemMap = TMap<int32_t, Ptr<CMenuItem>, TaggedAllocator<MEMTAG_MAP>>;

        // A vertical list or a bar; alignment bits as for AlignInBox; anchored menus place themselves.
        CMenu(int32_t menuId, bool verticalList, uint32_t alignBits, bool anchoredToScreen,
              CUIMenuObserver* menuObserver);
        void ClearContent() override;
        const char* GetClassName() const override { return "CMenu"; }
        // A row under a parent row (parentId -1 or unknown: the menu's own box). False when the id is taken.
        bool AddItem(int32_t parentId, int32_t itemId, const String& itemText);
        // Sizes and, when anchored, places the root box; a bottom-anchored menu becomes the menu bar.
        void Arrange();
        void Draw();

        uint32_t changeCounter = 1;
        uint32_t layoutStamp = 0;
        int32_t menuId = 0;
        TItemMap items;
        Ptr<CMenuItem> root;
        uint32_t alignment = 0;
        bool anchored = false;
        float horizontalDirection = 1.0f;
        float verticalDirection = 1.0f;
        CUIMenuObserver* observer = nullptr;
    };
    using TMenuMap = TMap<int32_t, Ptr<CMenu>, TaggedAllocator<MEMTAG_MAP>>;

    // The record of a minimized window: its bar button and the order in which it was minimized.
    struct CWindowMinimized {
        Vec2 buttonPosition{0.0f, 0.0f};
        Vec2 buttonSize{0.0f, 0.0f};
        int32_t order = 0;
    };
    using TWindowSet = TSet<Ptr<CUIWindow>, TaggedAllocator<MEMTAG_SET>>;
    using TMinimizedMap = TMap<Ptr<CUIWindow>, CWindowMinimized, TaggedAllocator<MEMTAG_MAP>>;
    using TWindowOrder = TDynArray<Ptr<CUIWindow>, TaggedAllocator<MEMTAG_DYNARRAY>>;

    CUIFormsManager();
    ~CUIFormsManager() override;
    CUIFormsManager(const CUIFormsManager&) = delete;
    CUIFormsManager& operator=(const CUIFormsManager&) = delete;

    // --- Lifetime ---
    // Start-up on the init thread: builds the default skin from the ui_* variables as they are now (and from
    // the line height of "generic").
    void Init();
    void Enable();
    bool IsEnabled() const { return enabled; }
    // Closes every window and empties every set; the manager stays enabled.
    void Shutdown();
    // The default skin; empty before Init. Every new window starts with it.
    Ptr<CUIWindowSkin> GetDefaultSkin() const { return defaultSkin; }
    CUIWindowSkin* DefaultSkinInUse() const { return defaultSkin.Get(); }

    // --- Window bookkeeping (each ignores windows that are not registered) ---
    bool AddWindow(const Ptr<CUIWindow>& window);
    bool RemoveWindow(const Ptr<CUIWindow>& window);
    void OnWindowVisibilityChanged(bool shown, const Ptr<CUIWindow>& window);
    void OnWindowMinimized(bool minimize, const Ptr<CUIWindow>& window);
    bool OnWindowActivated(bool active, const Ptr<CUIWindow>& window);
    bool OnWindowModalChanged(bool modal, const Ptr<CUIWindow>& window);
    // The topmost modal window (while ui_enable_modal is on), else the topmost window; empty without any.
    Ptr<CUIWindow> GetTopModalWindow();
    bool IsWindowModal(const CUIWindow* window) const;
    // Moves the activation to the window after `from` in the visible set, wrapping to the first.
    void ActivateNextWindow(const Ptr<CUIWindow>& from);
    void ActivateFirstVisibleWindow();
    // Closes the window at the next flush of the release list.
    static void CloseWindowLater(const Ptr<CUIWindow>& window);
    Ptr<CUIWindow> GetActiveWindow() const { return activeWindow; }

    // --- Popup menus ---
    // Shows the menu under its id (false when the id is taken); RemoveMenu clears it.
    bool AddMenu(const Ptr<CMenu>& menu);
    bool RemoveMenu(int32_t menuId);

    // --- Cursors ---
    // The arrow for the screen height, from the arrow images (the system arrow when they are missing).
    void LoadArrowCursor();
    // Start-up, once: the forms manager's cursor counts as shown from now on and the system cursor of that moment
    // is remembered. A second call changes nothing.
    void ShowCursor(uintptr_t currentSystemCursor);

    // --- Tooltip and clipboard ---
    // Shows the text after the mouse rested 1.5 s near where it was first asked for; empty removes it.
    void SetTooltip(const String& text);
    // Replaces the in-program clipboard content and tells every observer; the same content does nothing.
    void SetClipboardData(const Ptr<CUIClipboardData>& data);
    Ptr<CUIClipboardData> GetClipboardData() const { return clipboardContent; }
    // The observer leaves the list (its destructor calls this).
    void RemoveClipboardObserver(CUIClipboardObserver* observer);

    // --- Events ---
    bool OnEvent(const String& event, uintptr_t parameter, uint32_t framesSincePosted,
                 float secondsSincePosted) override;

    // --- Per frame ---
    // Completes closing windows and draws the windows, the minimized bar and the debug pointer; false while
    // not enabled.
    bool Update();

    // --- Input ---
    // Whether the UI accepts this key now (UI input enabled, mouse free, an active window that wants it).
    bool WantsKey(int code) const;
    // A key going down or up; mouse buttons act at the UI pointer. True when taken.
    bool OnKey(int code, bool down);
    // A typed character for the active window. True when taken.
    bool OnChar(int code);
    // Moves the UI pointer (hover and drags of windows). True when taken.
    bool OnMouseMove(float x, float y);
    // The edge of the active resizable window under the point: -1, 0 or 1 per axis.
    Vec2 GetResizeDirection(Vec2 point) const;
    // Shows the sizing cursor of a direction (the arrow for none).
    void SetResizeCursor(Vec2 direction);

    bool enabled = false;
    TWindowSet windows;
    TWindowSet visibleWindows;
    TMinimizedMap minimizedWindows;
    TWindowOrder windowOrder;
    // DrawWindows' copy of the order, and whether a walk is under way.
    TWindowOrder drawOrder;
    bool drawingWindows = false;
    int32_t minimizeCounter = 0;
    bool leftButtonDown = false;
    Vec2 pressPosition{0.0f, 0.0f};
    Ptr<CUIWindow> activeWindow;
    bool resizing = false;
    Vec2 resizeDirection{0.0f, 0.0f};
    Vec2 resizeMouseStart{0.0f, 0.0f};
    Vec2 resizeWindowPosition{0.0f, 0.0f};
    Vec2 resizeWindowSize{0.0f, 0.0f};
    float tooltipStartTime = 0.0f;
    String tooltipText;
    Vec2 tooltipPosition{-1000.0f, -1000.0f};
    TDynArray<CUIClipboardObserver*, TaggedAllocator<MEMTAG_DYNARRAY>> clipboardObservers;
    Ptr<CUIClipboardData> clipboardContent;
    // Width of the menu bar; 0 while there is none.
    float menuBarWidth = 0.0f;
    TMenuMap menus;
    Ptr<CMenuItem> currentMenuItem;
    Ptr<CMenuItem> pendingMenuItem;
    float subMenuDelay = 0.0f;
    TSet<int32_t, TaggedAllocator<MEMTAG_SET>> openChain;
    Ptr<CMenuItem> hotBox;
    int32_t hotId = -1;
    Ptr<CMenu> menuBar;
    // Cursor 0 is the arrow; 1-4 the sizing cursors (north-south, west-east, NW-SE, NE-SW).
    uintptr_t cursors[5] = {};
    uintptr_t currentCursor = 0;
    // Set by Init on the init thread; the main thread loads the cursors at its next use.
    bool cursorRequestPending = false;
    bool cursorShown = false;
    uintptr_t systemCursorAtShow = 0;
    Ptr<CUIWindowSkin> defaultSkin;

private:
    void DrawWindows();
    void DrawMinimizedBar();
    void UpdateTooltip();
    void UpdateMenus();
    // Loads the sizing cursors and shows the arrow when Init asked for them (main thread).
    void ApplyCursorRequest();
    // Offers a pointer move to the menus; true when it is over one.
    bool HitTestMenus(Vec2 mouse);
    // A left press on a hot row: reports the choice and closes the sub-menus. False without a hot row.
    bool PressMenu();
    void RemoveFromOrder(const Ptr<CUIWindow>& window);
    void MoveToTop(const Ptr<CUIWindow>& window);
    bool IsRegistered(const Ptr<CUIWindow>& window) const;
};

CUIFormsManager& GetUIFormsManager();
// A cursor from a bitmap of the window layer: black pixels transparent, hot spot at the top-left; 0 when
// there is no bitmap or it cannot be read.
uintptr_t CreateCursorFromBitmap(uintptr_t bitmap);
