// CAnimatixManager: plays 2-D animations (".aix" files) as trees of CAnimatixObject.
#pragma once

// The manager caches the templates read from ".aix" files and the atlases, starts scenes as instances known by
// integer handles (from 0, never reused), advances them once per frame on the game or the real clock, fades
// them in and out and delivers their events to the scripts. Everything runs on the main thread except
// template and atlas loading, which the init and loading threads do too under the cache lock.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "animatix/AnimatixObject.h"
#include "core/DynArray.h"
#include "core/EventManager.h"
#include "core/String.h"
#include "core/Vec.h"

class CLowLevelMutex;

// The no-cursor value of a surface scene's entity: the largest float in both coordinates.
constexpr float kAnimatixNoCursor = 3.4028235e38f;

// The world entity that shows a scene on a surface (the world's CEntityAnimatix), as the manager reads it: its
// picked cursor (in the scene's coordinates, kAnimatixNoCursor in both while the crosshair is off the surface),
// whether the scene is to be evaluated (the entity ticks always or the current visibility pass sees it), and the
// centre of its bounds (where its scene's sounds play). The world implements it; the manager never owns it.
class IAnimatixSurfaceOwner {
public:
    virtual Vec2 GetAnimatixCursor() const = 0;
    virtual bool IsAnimatixTickVisible() const = 0;
    virtual Vec3 GetAnimatixBoundsCentre() const = 0;

protected:
    ~IAnimatixSurfaceOwner() = default;
};

class CAnimatixManager : public IEventListener {
public:
    // One script event waiting for delivery.
    struct CEvent {
        int32_t scriptId = -1;
        AnimatixObjectPtr object;
        String eventName;
    };

    // One playing (or prepared) scene.
    struct CPlaying {
        bool useEngineClock = false;
        String soundPrefix;
        // Appended to the names of the sound events the scene plays.
        String soundSuffix;
        bool active = false;
        bool paused = false;
        bool removeEntryOnStop = true;
        float time = 0.0f;
        float length = 0.0f;
        AnimatixObjectPtr root;
        bool clearRootOnRelease = false;
        int32_t handle = -1;
        bool visible = true;
        bool drawInPause = true;
        bool drawOverVideo = false;
        // Skipped by the update: the scene keeps its time (a floating message waiting behind a briefing).
        bool frozen = false;
        // Marks the scene of the floating message that is active now.
        bool instanceFlag = false;
        int32_t scriptId = -1;
        float depth = 0.0f;
        CAnimatixPlayInfo rootInfo;
        bool followScreenWidth = false;
        bool followScreenHeight = false;
        Vec2 relativePosition{0.5f, 0.5f};
        float userAlpha = 1.0f;
        float fadeElapsed = 0.0f;
        float fadeDuration = 0.0f;
        float fadeFrom = 0.0f;
        float fadeTo = 0.0f;
        float fadeAlpha = 1.0f;
        bool soundEnabled = false;
        float soundRange = -1.0f;
        // The sound system's events started for the scene (the scene plays one at a time).
        TDynArray<uint32_t> soundEvents;
        IAnimatixSurfaceOwner* owningEntity = nullptr;
        TMap<String, AnimatixObjectPtr> hovered;
        TMap<String, AnimatixObjectPtr> pressedLeft;
        TMap<String, AnimatixObjectPtr> pressedRight;
    };

    // Where events go: the scripts' "AgentEvent" by default; tests put a recorder here (null restores it).
    using EventDelivery = void (*)(int32_t scriptId, CAnimatixObject* object, const String& eventName);
    static void SetEventDelivery(EventDelivery delivery);
    // The default delivery: "AgentEvent"(script id, 23, "AnimatixEvent", object id, object, event name).
    static void DeliverToScript(int32_t scriptId, CAnimatixObject* object, const String& eventName);
    // Where a surface scene's hover updates are told: "qm_User"."EntityAnimatixActiveChanged"(handle, cursor
    // present) by default; tests put a recorder here (null restores it).
    using ActiveChangedDelivery = void (*)(int32_t handle, bool cursorPresent);
    static void SetActiveChangedDelivery(ActiveChangedDelivery delivery);
    static void DeliverActiveChanged(int32_t handle, bool cursorPresent);

    CAnimatixManager();
    ~CAnimatixManager() override;
    CAnimatixManager(CAnimatixManager&& other) noexcept;
    CAnimatixManager& operator=(CAnimatixManager&& other) noexcept;

    // --- Caches ---
    // The template of the path (".aix" added when missing); loaded and cached on first use. Failures are not
    // cached, so a broken file is tried again.
    AnimatixObjectPtr PreLoad(const String& path);
    // The atlas of the name, loaded on first use; cached even when it failed to load.
    AnimatixAtlasPtr LoadAtlas(const String& name);
    // Collects the textures of the named scene (and of the scenes it refers to, each once) into the set and
    // warms up its dependencies; false when the scene cannot be instantiated.
    bool LoadTemplate(const String& name, TSet<String>& textures);
    // Replaces the used-texture list by the textures of the named scene; the list's count. A scene that
    // cannot be had empties the list.
    int32_t CollectUsedTextures(const String& name);
    int32_t CountUsedTextures() const { return int32_t(m_usedTextures.Count()); }
    const TDynArray<String>& GetUsedTextures() const { return m_usedTextures; }
    // The i-th name of the list; empty outside it.
    String GetUsedTexture(int32_t index) const;

    // --- Screen scenes ---
    // Instantiates the scene of the name (".aix" added when missing) and plays it; its handle, -1 when the
    // scene cannot be had.
    int32_t Start(float blendTime, float depth, bool soundEnabled, bool inViewport, const String& name);
    // Plays the root (again, with a new handle when it plays already) covering the screen or the viewport.
    int32_t StartObject(float blendTime, float depth, bool soundEnabled, bool inViewport,
                        const AnimatixObjectPtr& root);
    // Stops a handle, fading out over the time when above 0; false when the handle is not playing.
    bool Stop(int32_t handle, float blendTime);
    bool StopByObject(float blendTime, const AnimatixObjectPtr& root);
    // The root object of a handle; null when none.
    CAnimatixObject* GetObject(int32_t handle);
    // Evaluates an active scene at the time; a scene that ends is stopped.
    void UpdateScene(float time, const AnimatixObjectPtr& root);
    // The entry of a playing root; null when none.
    CPlaying* FindPlaying(CAnimatixObject* root);
    CPlaying* FindByHandle(int32_t handle);

    // --- Surface scenes (the world entity's) ---
    // Instantiates the scene, fitted to the outline's bounds and clipped to the outline (convex,
    // counter-clockwise); prepared, not playing. Empty when the scene cannot be had.
    AnimatixObjectPtr CreateSurfaceScene(const String& name, const TDynArray<Vec2>& outline);
    // Plays a prepared scene at the size for the entity; a playing one keeps its handle and restarts its clock.
    // -1 when the root has no entry.
    int32_t StartSurfaceScene(float blendTime, IAnimatixSurfaceOwner* entity, bool soundEnabled, const Vec2& size,
                              const AnimatixObjectPtr& root);
    // Stops it at once (kept, ready for another start) or fades it out (then erased); false without an entry.
    bool StopSurfaceScene(float blendTime, const AnimatixObjectPtr& root);
    // Clears the root and forgets its entry.
    void ReleaseSurfaceScene(const AnimatixObjectPtr& root);
    // The entity's picked cursor changed: the scene's hover update runs at it.
    void UpdateCursor(int32_t handle, const Vec2& cursor);

    // The path with ".aix" added unless it ends in it.
    static String WithSceneExtension(const String& path);

    // --- Per-handle settings: false (and no change) for a handle that is not playing ---
    bool SetUseEngineTime(int32_t handle, bool value);
    bool SetPaused(int32_t handle, bool value);
    bool SetVisible(int32_t handle, bool value);
    bool SetDrawInPause(int32_t handle, bool value);
    // True: the scene's entry is removed when it stops (not kept for a later start).
    bool SetReleaseOnStop(int32_t handle, bool value);
    bool SetDrawOverVideo(int32_t handle);
    bool SetAlpha(int32_t handle, float alpha);
    bool SetSoundEnabled(int32_t handle, bool value);
    bool SetSoundRange(int32_t handle, float range);
    bool SetSoundPrefix(int32_t handle, const String& prefix);
    bool SetSoundSuffix(int32_t handle, const String& suffix);
    bool SetScriptId(int32_t handle, int32_t scriptId);
    // Exactly -1 takes the screen's width (height).
    bool SetSize(int32_t handle, float width, float height);
    bool SetPosition(int32_t handle, float x, float y);
    // Moves the handle to the end of the new depth's list; no change when the depth is the same.
    bool SetDepth(int32_t handle, float depth);
    bool SetStereoDist(int32_t handle, float distance);
    // Measures the root's stereo distance from the camera.
    bool SetStereoDepthCrosshair(int32_t handle);
    // The owning entity's cursor as fractions of the scene size, third value 1; (0, 0, 0) without an entity
    // or a cursor.
    Vec3 GetCursorPosition(int32_t handle);
    // Sets a property of the scene item of that id; false without the handle, the item or the key.
    bool SetProperty(int32_t handle, const String& itemId, const String& key, const String& value);
    bool SetFrozen(int32_t handle, bool value);
    bool SetInstanceFlag(int32_t handle, bool value);
    // User alpha x fade alpha; 0 for a handle that is not playing.
    float GetAlpha(int32_t handle);
    float GetOpacity(int32_t handle) { return GetAlpha(handle); }
    // The root's stereo distance; 0 for a handle that is not playing.
    float GetStereoDepth(int32_t handle);

    // --- Mouse (window pixels, y downwards; scenes see y upwards) ---
    // Runs the hover update of every screen scene at the point.
    void OnMouseMove(float x, float y);
    // Offers a button (164 left, 166 right) at the mouse position to every scene; true when one took it.
    bool OnMouseKey(bool down, int32_t key);
    // Pointer input for the scene of one handle (a window's frame): the hover at a point in window pixels,
    // and the left button at the current mouse position. True when the scene took it.
    bool UpdateHoverByHandle(int32_t handle, float x, float y);
    bool OnMouseKeyByHandle(int32_t handle, int32_t key, bool down);
    // The hover update of one scene at a cursor (y upwards): "mouse_moved" at once, then "mouse_hover_in"
    // and "mouse_hover_out" queued. True when the cursor is over some object.
    bool UpdateHover(CPlaying& scene, const Vec2& cursor);
    // One button event for one scene: pressed objects get "mouse_down"/"mouse_right_down", on release
    // "mouse_up"/"mouse_right_up". True when a press hit some object.
    bool OnMouseButton(CPlaying& scene, const Vec2& cursor, bool down, int32_t key);
    // The mouse position with y upwards.
    static Vec2 GetMouseCursor();

    // --- Frame ---
    // Advances every scene by the frame times the frame-time source gives.
    void Update();
    // Advances every scene: real time for fades and engine-clock scenes, game time (0 while paused) else.
    void Update(float realFrameTime, float gameFrameTime);
    // Draws the active, visible screen scenes by ascending depth (start order within a depth) as the pause,
    // menu and video rules allow; nothing while r_draw_animatix is 0. With d_animatix every hovered object
    // gets an opaque red rectangle.
    void Draw();
    // "eventViewportResized": scenes that follow the screen take its size and keep their relative position.
    bool OnEvent(const String& event, uintptr_t parameter, uint32_t framesSincePosted,
                 float secondsSincePosted) override;
    // Stores screen height / screen width, the ratio position curves are sampled with.
    void UpdateAspect(float aspect);
    float GetScreenAspect() const { return m_aspect; }
    // Where Update() takes its frame times from; tests and the shell set it.
    using FrameTimeSource = void (*)(float& realFrameTime, float& gameFrameTime);
    static void SetFrameTimeSource(FrameTimeSource source);

    // --- Sounds and events ---
    bool PlaySceneSound(CAnimatixObject* root, const String& sound);
    void QueueEvent(CPlaying& scene, CAnimatixObject* object, const String& eventName);
    // Delivers the queued events in order; events queued meanwhile wait for the next call.
    void DispatchEvents();
    uint32_t GetQueuedEventCount() const { return m_events.Count(); }

    // Releases every scene, template and atlas.
    void Clear();

private:
    struct CacheLock;
    // Stops (with its fade-out) every sound event the scene started and forgets them.
    static void StopSceneSounds(CPlaying& entry);
    void ReleaseEntry(CPlaying& entry);
    void RemoveHandle(int32_t handle, float depth);
    void EraseEntry(CAnimatixObject* root);

    // Tells the scripts that a surface scene's cursor came or went.
    static void ActiveChanged(int32_t handle, bool cursorPresent);
    // The handles in start order, taken before a walk that may call scripts.
    std::vector<int32_t> HandleSnapshot() const;

    float m_aspect = 1.0f;
    TDynArray<String> m_usedTextures;
    std::vector<int32_t> m_drawOrder;
    std::unique_ptr<CacheLock> m_lock;
    std::map<CAnimatixObject*, std::unique_ptr<CPlaying>> m_playing;
    std::map<float, std::vector<int32_t>> m_depths;
    std::map<int32_t, AnimatixObjectPtr> m_handles;
    TMap<String, AnimatixObjectPtr> m_templates;
    TMap<String, AnimatixAtlasPtr> m_atlases;
    TDynArray<CEvent, TaggedAllocator<MEMTAG_ANIMATIX>> m_events;
    TDynArray<CEvent, TaggedAllocator<MEMTAG_ANIMATIX>> m_delivering;
    // Scene paths already walked by the outermost LoadTemplate in progress.
    TSet<String> m_walked;
    int32_t m_walkDepth = 0;
};

// The process-wide handle counter: every start takes the next value.
int32_t& AnimatixHandleCounter();

CAnimatixManager& GetAnimatixManager();

// The game menus' in-game flag (no loading screen is up): scenes that do not draw in pause are drawn only
// while it is set. The menus install it; until then it reads false.
using AnimatixMenusInGameQuery = bool (*)();
extern AnimatixMenusInGameQuery AnimatixMenusInGame;
