// The Animatix manager: template and atlas caches, playing scenes by handle, fades, per-frame updates, events.
#include "animatix/AnimatixManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/CVarTable.h"
#include "core/CrtRand.h"
#include "core/FileSystem.h"
#include "core/LowLevelMutex.h"
#include "core/ShellTrace.h"
#include "physics/PhysicsUserData.h"
#include "physics/PhysicsWorld.h"
#include "render/VideoPlayer.h"
#include "render/scene/Draw2D.h"
#include "script/host/AgentEventCall.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptNames.h"
#include "sound/SoundEngine.h"
#include "sound/SoundInstance.h"
#include "ui/UIInput.h"

AnimatixMenusInGameQuery AnimatixMenusInGame = nullptr;

namespace AnimatixManagerLocal {

// While null, Deliver falls back to DeliverToScript, so setting the hook to null brings the script
// route back.
CAnimatixManager::EventDelivery g_eventDelivery = nullptr;
// While null, ActiveChanged calls DeliverActiveChanged instead.
CAnimatixManager::ActiveChangedDelivery g_activeChangedDelivery = nullptr;
// While null, the frame update without arguments runs with both times at zero, so neither clocks
// nor fades move on.
CAnimatixManager::FrameTimeSource g_frameTimeSource = nullptr;

// A function of the script world's "qm_User" table with (handle, cursor present); false without the table.
bool CallUserTable(const char* function, int32_t handle, bool cursorPresent) {
    ScriptObject user;
    GetScriptWorld(user);
    if (user.IsNull()) {
        return false;
    }
    // The lookup replaces the world object in the same variable, so the second null test is about
    // the table and no longer about the world.
    user.GetSlot(ScriptNames::qm_User);
    if (user.IsNull()) {
        return false;
    }
    CScriptCall().BeginMethodByName(user, function).PushInt(handle).PushBool(cursorPresent ? 1 : 0).Finish();
    return true;
}

// The game menu manager's in-game flag, which lets scenes draw outside pauses; false until the menus install
// their query.
bool MenusInGame() { return AnimatixMenusInGame != nullptr && AnimatixMenusInGame(); }

// Registering and comparing both go through this one string, so the two cannot drift apart.
const String& ViewportResizedEvent() {
    static const String s_name("eventViewportResized");
    return s_name;
}

constexpr int32_t kAgentEventGameplay = 23;
constexpr int32_t kLeftButton = 164;
constexpr int32_t kRightButton = 166;

// A started event that still sounds; a stale handle or a failed query counts as silent.
bool SceneSoundPlaying(audio::SoundSystem* system, uint32_t event) {
    uint32_t state = 0;
    if (event == 0 || system->EventGetState(audio::EventHandle(event), &state) != audio::RESULT_OK) {
        return false;
    }
    const uint32_t sounding = audio::STATE_PLAYING | audio::STATE_CHANNELS_ACTIVE;
    // Both bits have to be set: an event marked as playing but without active channels counts as
    // silent, and so does the reverse.
    return (state & sounding) == sounding;
}

// Single way out for scene events, whether delivered at once or from the queue, so a replaced hook
// sees both kinds.
void Deliver(int32_t scriptId, CAnimatixObject* object, const String& eventName) {
    (g_eventDelivery ? g_eventDelivery : &CAnimatixManager::DeliverToScript)(scriptId, object, eventName);
}

// Appends ".aix" unless the path already ends in it, which gives the caches one key per scene:
// "hud" and "hud.aix" both become "hud.aix". The comparison minds the case, so "hud.AIX" becomes
// "hud.AIX.aix".
String WithExtension(const String& path) {
    const size_t length = std::strlen(path.c_str());
    if (length >= 4 && std::strcmp(path.c_str() + length - 4, ".aix") == 0) {
        return path;
    }
    return String((std::string(path.c_str()) + ".aix").c_str());
}

}  // namespace AnimatixManagerLocal

// The cache lock: made at construction, spin count 256.
struct CAnimatixManager::CacheLock {
    CacheLock() {
        mutex = CLowLevelMutex::Create();
        if (mutex) {
            mutex->Init();
            mutex->SetSpinCount(256);
        }
    }
    ~CacheLock() { DestroyLowLevelMutex(&mutex); }
    CLowLevelMutex* mutex = nullptr;
};

// The default reports no stereo camera, so ProbeStereoDepth stores 0 until another function is put
// here.
bool (*CAnimatixObject::s_stereoCamera)(Vec3&, Vec3&, float&) = [](Vec3&, Vec3&, float&) { return false; };

// Measures how far the world is along the view and stores it in stereoDistance. The ray runs from
// the near distance to 10 units in front of the eye, and the result counts from the ray's start:
// with a unit forward vector, near 0.1 and a hit 3 units from the eye it is 2.9. No camera gives
// 0; no physics world or no hit gives 10.
void CAnimatixObject::ProbeStereoDepth() {
    Vec3 eye{}, forward{};
    float nearDistance = 0.0f;
    if (!s_stereoCamera(eye, forward, nearDistance)) {
        stereoDistance = 0.0f;
        return;
    }
    const Vec4 from{eye.x + forward.x * nearDistance, eye.y + forward.y * nearDistance,
                    eye.z + forward.z * nearDistance, 0.0f};
    const Vec4 to{eye.x + forward.x * 10.0f, eye.y + forward.y * 10.0f, eye.z + forward.z * 10.0f, 0.0f};
    CPhysicsContactInfo hit;
    if (!g_pPhysicsWorld || !CPhysicsWorld::CastRay(from, &hit, g_pPhysicsWorld, 0x5405201Eu, false, to) || !hit.Hit) {
        stereoDistance = 10.0f;
        return;
    }
    const float dx = hit.HitPos.x - from.x, dy = hit.HitPos.y - from.y, dz = hit.HitPos.z - from.z;
    stereoDistance = std::sqrt(dx * dx + dy * dy + dz * dz);
}

// One counter for the whole process, so two managers never hand out the same handle. It starts at
// 0 and counts up, which leaves -1 free to mean "no handle".
int32_t& AnimatixHandleCounter() {
    static int32_t s_counter = 0;
    return s_counter;
}

void CAnimatixManager::SetEventDelivery(EventDelivery delivery) { AnimatixManagerLocal::g_eventDelivery = delivery; }

// Scripts receive the event name "AnimatixEvent", then the object's id, the object pointer and the
// scene event, in that order. A null object is passed as an empty id with a null pointer.
void CAnimatixManager::DeliverToScript(int32_t scriptId, CAnimatixObject* object, const String& eventName) {
    BeginAgentEventCall(scriptId, AnimatixManagerLocal::kAgentEventGameplay)
        .PushString("AnimatixEvent")
        .PushString(object ? object->id.c_str() : "")
        .PushUserPointer(object)
        .PushString(eventName.c_str())
        .Finish();
}

void CAnimatixManager::SetActiveChangedDelivery(ActiveChangedDelivery delivery) {
    AnimatixManagerLocal::g_activeChangedDelivery = delivery;
}

// The result is dropped on purpose: without the script table there is nobody to tell.
void CAnimatixManager::DeliverActiveChanged(int32_t handle, bool cursorPresent) {
    AnimatixManagerLocal::CallUserTable("EntityAnimatixActiveChanged", handle, cursorPresent);
}

void CAnimatixManager::ActiveChanged(int32_t handle, bool cursorPresent) {
    (AnimatixManagerLocal::g_activeChangedDelivery ? AnimatixManagerLocal::g_activeChangedDelivery
                                                   : &DeliverActiveChanged)(handle, cursorPresent);
}

String CAnimatixManager::WithSceneExtension(const String& path) { return AnimatixManagerLocal::WithExtension(path); }

void CAnimatixManager::SetFrameTimeSource(FrameTimeSource source) { AnimatixManagerLocal::g_frameTimeSource = source; }

// Resize events reach the manager only if the event manager exists by now; otherwise scenes keep
// the size they were started with until it is set by hand.
CAnimatixManager::CAnimatixManager() : m_lock(new CacheLock()) {
    if (g_eventManager) {
        g_eventManager->RegisterListener(this, AnimatixManagerLocal::ViewportResizedEvent());
    }
}

CAnimatixManager::~CAnimatixManager() { Clear(); }

// A lock of its own is made first because the assignment swaps locks: the source is left with this
// one and can still be used.
CAnimatixManager::CAnimatixManager(CAnimatixManager&& other) noexcept : m_lock(new CacheLock()) {
    *this = std::move(other);
}

CAnimatixManager& CAnimatixManager::operator=(CAnimatixManager&& other) noexcept {
    if (this != &other) {
        // This manager's scenes are released before the swaps, so the source ends up with empty
        // containers and not with the old scenes.
        Clear();
        std::swap(m_lock, other.m_lock);
        m_playing.swap(other.m_playing);
        m_depths.swap(other.m_depths);
        m_handles.swap(other.m_handles);
        std::swap(m_templates, other.m_templates);
        std::swap(m_atlases, other.m_atlases);
        std::swap(m_events, other.m_events);
        // Copied and not swapped, so the source keeps its own texture list and aspect.
        m_usedTextures = other.m_usedTextures;
        m_aspect = other.m_aspect;
        // Clear above took this object off the listener list, so it has to be registered again. A
        // move-constructed manager also gets its registration here.
        if (g_eventManager) {
            g_eventManager->RegisterListener(this, AnimatixManagerLocal::ViewportResizedEvent());
        }
    }
    return *this;
}

// ---- Caches ----

AnimatixObjectPtr CAnimatixManager::PreLoad(const String& pathIn) {
    const String path = AnimatixManagerLocal::WithExtension(pathIn);
    // Held through the file read and the parse as well, so two threads asking for the same scene
    // cannot both load it and store two templates.
    ScopedLock lock(&m_lock->mutex);
    if (AnimatixObjectPtr* cached = m_templates.FindValue(path)) {
        return *cached;
    }
    AnimatixObjectPtr result;
    if (!g_fileSystem) {
        return result;
    }
    CurveXMLNodePtr top = g_fileSystem->LoadSimpleXML(path);
    if (!top) {
        // Failures are not cached: null goes back and the next call tries the file again.
        return result;
    }
    AnimatixObjectPtr root(new CAnimatixObject());
    if (!root) {
        return result;
    }
    if (!root->LoadFromXML(top, path)) {
        // A partly loaded tree is emptied before its pointer is given up, as everywhere here where
        // a tree is discarded.
        root->ClearContent();
        return result;
    }
    // Callers share this one template object, and Clear empties it. Playing scenes are separate
    // instances, made by InstantiateTemplate.
    m_templates.Set(path, root);
    return root;
}

// Returns the shared atlas for a name, loading it on first use. The name is the key exactly as
// given; unlike PreLoad, no extension is added.
AnimatixAtlasPtr CAnimatixManager::LoadAtlas(const String& name) {
    ScopedLock lock(&m_lock->mutex);
    if (AnimatixAtlasPtr* cached = m_atlases.FindValue(name)) {
        return *cached;
    }
    AnimatixAtlasPtr atlas(new CAnimatixAtlas());
    if (!atlas) {
        return atlas;
    }
    atlas->Load(name);
    // Stored whatever Load came to, so the files of one name are tried once and not on every
    // request until Clear.
    m_atlases.Set(name, atlas);
    return atlas;
}

// Collects the textures of a scene and preloads what it depends on, using a throwaway instance. It
// may be entered again while its own walk runs; m_walkDepth and m_walked, shared by the nested
// calls, keep that from going round in circles.
bool CAnimatixManager::LoadTemplate(const String& name, TSet<String>& textures) {
    const String path = AnimatixManagerLocal::WithExtension(CAnimatixObject::GetScenePath(name));
    // Only the outermost call starts a new visited set. Nested calls see a depth above zero and
    // add to the same one.
    if (m_walkDepth == 0) {
        m_walked.Clear();
    }
    if (m_walked.Find(path)) {
        return true;  // walked already: a scene naming itself is visited once
    }
    // Marked before the instance is walked, since a scene that leads back to itself would
    // otherwise recurse without end.
    m_walked.FindOrInsert(path);
    AnimatixObjectPtr instance(new CAnimatixObject());
    if (!instance || !CAnimatixObject::InstantiateTemplate(instance.Get(), path)) {
        return false;
    }
    // The depth is raised only around the two calls that can lead back here, and every path that
    // raises it lowers it again.
    ++m_walkDepth;
    instance->CollectResources(textures);
    instance->PreloadDependencies();
    --m_walkDepth;
    // The instance served the walk alone; the collected names live on in the caller's set.
    instance->ClearContent();
    return true;
}

int32_t CAnimatixManager::CollectUsedTextures(const String& name) {
    ShellTrace("CollectUsedTextures", name.c_str());
    // A scene that cannot be had lists nothing: the list never answers with another scene's textures.
    TSet<String> textures;
    LoadTemplate(name, textures);
    // The set is copied into an array so that GetUsedTexture can answer by index. Indices hold
    // until the next collection replaces the list.
    m_usedTextures.Clear();
    for (TSetIterator<String> it(textures); !it.IsEnd(); it.Advance()) {
        m_usedTextures.Add(*it);
    }
    return int32_t(m_usedTextures.Count());
}

// Answers from the list of the last CollectUsedTextures. An index below zero or past the end gives
// an empty string; the sign is tested first because the cast would turn -1 into a huge number.
String CAnimatixManager::GetUsedTexture(int32_t index) const {
    if (index < 0 || uint32_t(index) >= m_usedTextures.Count()) {
        return String();
    }
    return m_usedTextures[uint32_t(index)];
}

// ---- Screen scenes ----

int32_t CAnimatixManager::Start(float blendTime, float depth, bool soundEnabled, bool inViewport, const String& name) {
    // Used for the trace line only: snprintf cuts a very long scene name here, while the full name
    // is still used for loading.
    char text[320];
    std::snprintf(text, sizeof(text), "%g %g %d %d %s", double(blendTime), double(depth), soundEnabled ? 1 : 0,
                  inViewport ? 1 : 0, name.c_str());
    ShellTrace("CAnimatixManager::Start", text);
    const String path = AnimatixManagerLocal::WithExtension(CAnimatixObject::GetScenePath(name));
    // Each start builds its own instance, so the same scene can play several times with separate
    // clocks and handles.
    AnimatixObjectPtr root(new CAnimatixObject());
    if (!root || !CAnimatixObject::InstantiateTemplate(root.Get(), path)) {
        if (root) {
            root->ClearContent();
        }
        return -1;
    }
    return StartObject(blendTime, depth, soundEnabled, inViewport, root);
}

// Puts a tree into play and returns its new handle, or -1 for a null root. Entries are keyed by
// root pointer, so starting the same tree again reuses its entry; settings not written below, such
// as the script id, the user alpha and visibility, carry over.
int32_t CAnimatixManager::StartObject(float blendTime, float depth, bool soundEnabled, bool inViewport,
                                      const AnimatixObjectPtr& root) {
    if (!root) {
        return -1;
    }
    // The map creates an empty slot for an unknown root, which is how a first start is told from a
    // repeated one.
    std::unique_ptr<CPlaying>& slot = m_playing[root.Get()];
    if (!slot) {
        slot.reset(new CPlaying());
    } else if (slot->handle != -1) {
        // Started again: the old handle goes, the entry keeps playing under the new one.
        RemoveHandle(slot->handle, slot->depth);
    }
    CPlaying& entry = *slot;
    entry.soundEnabled = soundEnabled;
    // With a blend time the scene starts invisible and the frame update raises it to full; zero or
    // a negative time shows it at full alpha at once.
    if (blendTime > 0.0f) {
        entry.fadeElapsed = 0.0f;
        entry.fadeDuration = blendTime;
        entry.fadeFrom = 0.0f;
        entry.fadeTo = 1.0f;
        entry.fadeAlpha = 0.0f;
    } else {
        entry.fadeDuration = 0.0f;
        entry.fadeAlpha = 1.0f;
    }
    // Rewound before the first evaluation below, so a tree that has played before does not carry
    // its old state into the new run.
    root->RewindTree(true);
    entry.depth = depth;
    // The manager may empty this tree when the entry is released, so a caller who wants to reuse
    // the root's content must not count on it after that.
    entry.clearRootOnRelease = true;
    entry.root = root;
    const float length = root->GetEffectiveLength();
    // A random start picks a point within the length: a draw at half of kCrtRandMax on a 6 second
    // scene starts it at 3 seconds. Other scenes start at 0.
    entry.time = root->loopStartRandom ? float(CrtRand()) / float(kCrtRandMax) * length : 0.0f;
    entry.length = length;
    entry.active = true;
    entry.paused = false;
    // No owning entity makes this a screen scene: it takes the pointer from the UI, sounds at the
    // listener and runs without a visibility test.
    entry.owningEntity = nullptr;
    entry.rootInfo.startRandomizedByCaller = true;
    IDraw2D& draw = GetDraw2D();
    // The centre is the origin plus half the size. A viewport of 800 x 600 at (100, 0) gives (500,
    // 300), while the full screen starts at zero and needs half its size only.
    if (inViewport) {
        entry.rootInfo.size = Vec2{float(draw.GetViewportWidth()), float(draw.GetViewportHeight())};
        entry.rootInfo.center = Vec2{draw.GetViewportOrigin().x + entry.rootInfo.size.x * 0.5f,
                                     draw.GetViewportOrigin().y + entry.rootInfo.size.y * 0.5f};
    } else {
        entry.rootInfo.size = Vec2{float(draw.GetScreenWidth()), float(draw.GetScreenHeight())};
        entry.rootInfo.center = Vec2{entry.rootInfo.size.x * 0.5f, entry.rootInfo.size.y * 0.5f};
    }
    // The middle as a fraction of the screen. The resize event works the centre out again from
    // this.
    entry.relativePosition = Vec2{0.5f, 0.5f};
    entry.rootInfo.scale = Vec2{1.0f, 1.0f};
    entry.followScreenWidth = true;
    entry.followScreenHeight = true;
    entry.handle = AnimatixHandleCounter()++;
    // m_handles and m_depths must name the same handles: the first serves lookup and the frame
    // update, the second the drawing. RemoveHandle undoes both.
    m_handles[entry.handle] = root;
    m_depths[depth].push_back(entry.handle);
    // Evaluated once right away, so the tree has its layout before the first draw or hit test. The
    // result is not looked at here; the frame update is what ends a scene that returns false.
    root->Update(entry.time, &entry.rootInfo, AnimatixAtlasPtr());
    return entry.handle;
}

// Stops the events this scene started and forgets them. The list is emptied even without a sound
// engine, so no stale ids stay behind.
void CAnimatixManager::StopSceneSounds(CPlaying& entry) {
    if (g_soundEngine && g_soundEngine->m_eventSystem) {
        for (uint32_t i = 0; i < entry.soundEvents.Count(); ++i) {
            g_soundEngine->m_eventSystem->EventStop(audio::EventHandle(entry.soundEvents[i]), false);
        }
    }
    entry.soundEvents.Clear();
}

// Takes a handle out of both maps. The depth must be the very value it was filed under, since the
// bucket is found by exact key; a handle that is already gone does no harm. Empty buckets are
// dropped, so depths no longer in use do not pile up.
void CAnimatixManager::RemoveHandle(int32_t handle, float depth) {
    m_handles.erase(handle);
    auto bucket = m_depths.find(depth);
    if (bucket != m_depths.end()) {
        auto& handles = bucket->second;
        handles.erase(std::remove(handles.begin(), handles.end(), handle), handles.end());
        if (handles.empty()) {
            m_depths.erase(bucket);
        }
    }
}

// The play info is cleared before the tree, and the tree is emptied only if the entry says so. The
// entry's own reference goes in either case.
void CAnimatixManager::ReleaseEntry(CPlaying& entry) {
    entry.rootInfo.Clear();
    if (entry.clearRootOnRelease && entry.root) {
        entry.root->ClearContent();
    }
    entry.root = nullptr;
}

void CAnimatixManager::EraseEntry(CAnimatixObject* root) {
    auto found = m_playing.find(root);
    if (found == m_playing.end()) {
        return;
    }
    // Taken out of the map before it is released, so a lookup made while the content goes away
    // cannot find a half-released scene.
    std::unique_ptr<CPlaying> entry = std::move(found->second);
    m_playing.erase(found);
    ReleaseEntry(*entry);
}

bool CAnimatixManager::Stop(int32_t handle, float blendTime) {
    char text[48];
    std::snprintf(text, sizeof(text), "%d %g", int(handle), double(blendTime));
    ShellTrace("CAnimatixManager::Stop", text);
    auto found = m_handles.find(handle);
    if (found == m_handles.end()) {
        return false;
    }
    // A copy, not a reference into the map: StopByObject erases the handle's map entry and still
    // needs the root afterwards.
    AnimatixObjectPtr root = found->second;
    return StopByObject(blendTime, root);
}

// Ends a scene at once or starts its fade out; true covers both. After a fade the frame update
// comes back here with a blend time of 0 to finish the job.
bool CAnimatixManager::StopByObject(float blendTime, const AnimatixObjectPtr& root) {
    CPlaying* entry = FindPlaying(root.Get());
    if (!entry) {
        return false;
    }
    // Sounds end right away, even when the picture still fades.
    StopSceneSounds(*entry);
    if (blendTime > 0.0f) {
        entry->fadeElapsed = 0.0f;
        // The time is scaled by the alpha still left, so the speed of the fade stays the same:
        // stopping at alpha 0.5 with a blend time of 2 takes 1 second. At alpha 0 nothing is left
        // to fade and the scene stops below at once.
        entry->fadeDuration = entry->fadeAlpha * blendTime;
        entry->fadeFrom = entry->fadeAlpha;
        entry->fadeTo = 0.0f;
        if (entry->fadeDuration > 0.0f) {
            return true;
        }
    }
    entry->fadeAlpha = 1.0f;
    if (entry->handle != -1) {
        RemoveHandle(entry->handle, entry->depth);
    }
    // Either the entry goes for good, or it stays inactive with its root and settings, so that
    // StartObject can take it up again.
    if (entry->removeEntryOnStop) {
        EraseEntry(root.Get());
    } else {
        entry->active = false;
    }
    return true;
}

// The plain pointer is for use on the spot; null means that the handle is not in play.
CAnimatixObject* CAnimatixManager::GetObject(int32_t handle) {
    auto found = m_handles.find(handle);
    if (found != m_handles.end()) {
        return found->second.Get();
    }
    return nullptr;
}

CAnimatixManager::CPlaying* CAnimatixManager::FindPlaying(CAnimatixObject* root) {
    auto found = m_playing.find(root);
    return found != m_playing.end() ? found->second.get() : nullptr;
}

// Goes from handle to root to entry. The result is good only until something stops the scene, so
// code that can run scripts in between looks it up again.
CAnimatixManager::CPlaying* CAnimatixManager::FindByHandle(int32_t handle) {
    auto found = m_handles.find(handle);
    return found != m_handles.end() ? FindPlaying(found->second.Get()) : nullptr;
}

// Sets the scene to a time chosen by the caller instead of adding a frame step. Inactive or
// unknown scenes are left alone.
void CAnimatixManager::UpdateScene(float time, const AnimatixObjectPtr& root) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", double(time));
    ShellTrace("CAnimatixManager::UpdateScene", text);
    CPlaying* entry = FindPlaying(root.Get());
    if (!entry || !entry->active) {
        return;
    }
    // False from the tree means it has ended, and the scene stops without a fade. The time is
    // stored only when it goes on, because after the stop the entry may no longer exist.
    if (!root->Update(time, &entry->rootInfo, AnimatixAtlasPtr())) {
        StopByObject(0.0f, root);
    } else {
        entry->time = time;
    }
}

// ---- Per-handle settings ----

bool CAnimatixManager::SetUseEngineTime(int32_t handle, bool value) {
    CPlaying* entry = FindByHandle(handle);
    // The comma expression stores the value and yields true; an unknown handle yields false and
    // changes nothing. The other one-line setters work the same way.
    return entry ? (entry->useEngineClock = value, true) : false;
}

bool CAnimatixManager::SetPaused(int32_t handle, bool value) {
    CPlaying* entry = FindByHandle(handle);
    return entry ? (entry->paused = value, true) : false;
}

bool CAnimatixManager::SetVisible(int32_t handle, bool value) {
    CPlaying* entry = FindByHandle(handle);
    return entry ? (entry->visible = value, true) : false;
}

bool CAnimatixManager::SetDrawInPause(int32_t handle, bool value) {
    CPlaying* entry = FindByHandle(handle);
    return entry ? (entry->drawInPause = value, true) : false;
}

bool CAnimatixManager::SetReleaseOnStop(int32_t handle, bool value) {
    CPlaying* entry = FindByHandle(handle);
    // Read at the moment the stop completes, so it can still be changed during a fade out.
    return entry ? (entry->removeEntryOnStop = value, true) : false;
}

bool CAnimatixManager::SetDrawOverVideo(int32_t handle) {
    CPlaying* entry = FindByHandle(handle);
    return entry ? (entry->drawOverVideo = true, true) : false;
}

bool CAnimatixManager::SetAlpha(int32_t handle, float alpha) {
    CPlaying* entry = FindByHandle(handle);
    // Kept apart from the fade alpha and multiplied with it when drawing, so neither overwrites
    // the other. The value is not clamped.
    return entry ? (entry->userAlpha = alpha, true) : false;
}

bool CAnimatixManager::SetSoundEnabled(int32_t handle, bool value) {
    CPlaying* entry = FindByHandle(handle);
    if (!entry) {
        return false;
    }
    // Switching sound off also silences what is playing now. Switching it on starts nothing by
    // itself; it only lets later sounds through.
    entry->soundEnabled = value;
    if (!value) {
        StopSceneSounds(*entry);
    }
    return true;
}

bool CAnimatixManager::SetSoundRange(int32_t handle, float range) {
    CPlaying* entry = FindByHandle(handle);
    // Applies to sounds started from now on. Zero or less leaves their own range as it is.
    return entry ? (entry->soundRange = range, true) : false;
}

bool CAnimatixManager::SetSoundPrefix(int32_t handle, const String& prefix) {
    CPlaying* entry = FindByHandle(handle);
    return entry ? (entry->soundPrefix = prefix, true) : false;
}

bool CAnimatixManager::SetSoundSuffix(int32_t handle, const String& suffix) {
    CPlaying* entry = FindByHandle(handle);
    return entry ? (entry->soundSuffix = suffix, true) : false;
}

bool CAnimatixManager::SetScriptId(int32_t handle, int32_t scriptId) {
    CPlaying* entry = FindByHandle(handle);
    if (!entry) {
        return false;
    }
    entry->scriptId = scriptId;
    // Run once the id is set, because hover handling ignores scenes without a script: objects
    // already under the pointer report without waiting for a mouse move. Scripts may stop the
    // scene in there, so the entry is not touched afterwards.
    UpdateHover(*entry, GetMouseCursor());
    return true;
}

bool CAnimatixManager::SetSize(int32_t handle, float width, float height) {
    CPlaying* entry = FindByHandle(handle);
    if (!entry) {
        return false;
    }
    IDraw2D& draw = GetDraw2D();
    // Exactly -1 stands for the current screen measure, separately for width and height. The
    // centre stays where it is.
    entry->rootInfo.size = Vec2{width == -1.0f ? float(draw.GetScreenWidth()) : width,
                                height == -1.0f ? float(draw.GetScreenHeight()) : height};
    return true;
}

bool CAnimatixManager::SetPosition(int32_t handle, float x, float y) {
    CPlaying* entry = FindByHandle(handle);
    if (!entry) {
        return false;
    }
    IDraw2D& draw = GetDraw2D();
    // Given as fractions of the screen and kept that way for later resizes: (0.25, 0.5) on 1920 x
    // 1080 puts the centre at (480, 540).
    entry->relativePosition = Vec2{x, y};
    entry->rootInfo.center = Vec2{x * float(draw.GetScreenWidth()), y * float(draw.GetScreenHeight())};
    return true;
}

bool CAnimatixManager::SetDepth(int32_t handle, float depth) {
    CPlaying* entry = FindByHandle(handle);
    if (!entry) {
        return false;
    }
    // Setting the same depth again does nothing, so the scene keeps its place among its
    // neighbours; a real change puts it last in the new bucket.
    if (entry->depth != depth) {
        // Held here because RemoveHandle drops the handle's own entry too, which is then written
        // back under the same number.
        AnimatixObjectPtr root = m_handles[handle];
        RemoveHandle(handle, entry->depth);
        m_handles[handle] = root;
        entry->depth = depth;
        m_depths[depth].push_back(handle);
    }
    return true;
}

bool CAnimatixManager::SetStereoDist(int32_t handle, float distance) {
    CPlaying* entry = FindByHandle(handle);
    return entry ? (entry->root->stereoDistance = distance, true) : false;
}

bool CAnimatixManager::SetStereoDepthCrosshair(int32_t handle) {
    CPlaying* entry = FindByHandle(handle);
    if (!entry) {
        return false;
    }
    // Measured once, now. The distance does not follow the camera until this is called again.
    entry->root->ProbeStereoDepth();
    return true;
}

// Cursor of a surface scene as fractions of its size, with z at 1 while there is a cursor: (256,
// 128) on a 1024 x 512 scene gives (0.25, 0.25, 1). All zeros mean an unknown handle, a screen
// scene or no cursor, so z is what tells "no cursor" from the corner. A zero size gives 0 for that
// axis instead of a division.
Vec3 CAnimatixManager::GetCursorPosition(int32_t handle) {
    CPlaying* entry = FindByHandle(handle);
    if (!entry || !entry->owningEntity) {
        return Vec3{0.0f, 0.0f, 0.0f};
    }
    const Vec2 cursor = entry->owningEntity->GetAnimatixCursor();
    if (cursor.x == kAnimatixNoCursor && cursor.y == kAnimatixNoCursor) {
        return Vec3{0.0f, 0.0f, 0.0f};
    }
    const Vec2 size = entry->rootInfo.size;
    return Vec3{size.x != 0.0f ? cursor.x / size.x : 0.0f, size.y != 0.0f ? cursor.y / size.y : 0.0f, 1.0f};
}

bool CAnimatixManager::SetProperty(int32_t handle, const String& itemId, const String& key, const String& value) {
    CPlaying* entry = FindByHandle(handle);
    if (!entry) {
        return false;
    }
    CAnimatixObject* item = entry->root->FindItemRecursive(itemId, false);
    // False covers an unknown item as well as a property the item does not accept.
    return item && item->SetProperty(key, value);
}

float CAnimatixManager::GetAlpha(int32_t handle) {
    CPlaying* entry = FindByHandle(handle);
    // The alpha the scene is drawn with: a user alpha of 0.5 halfway through a fade in gives 0.25.
    // Unknown handles give 0.
    return entry ? entry->userAlpha * entry->fadeAlpha : 0.0f;
}

bool CAnimatixManager::SetFrozen(int32_t handle, bool value) {
    CPlaying* entry = FindByHandle(handle);
    // Halts the clock just as pausing does, but a frozen scene still takes hover and button
    // events, which a paused one refuses.
    return entry ? (entry->frozen = value, true) : false;
}

bool CAnimatixManager::SetInstanceFlag(int32_t handle, bool value) {
    CPlaying* entry = FindByHandle(handle);
    return entry ? (entry->instanceFlag = value, true) : false;
}

float CAnimatixManager::GetStereoDepth(int32_t handle) {
    CPlaying* entry = FindByHandle(handle);
    return entry && entry->root ? entry->root->stereoDistance : 0.0f;
}

// ---- Mouse ----

Vec2 CAnimatixManager::GetMouseCursor() {
    const Vec2 pointer = GetUIMousePosition();
    // The vertical axis is flipped for the scenes: on a screen 1080 high, a pointer y of 100
    // becomes 980.
    return Vec2{pointer.x, float(GetDraw2D().GetScreenHeight()) - pointer.y};
}

// Mouse handling can run scripts that start or stop scenes, which would upset a walk over the map
// itself. Callers go through this copy and look each handle up again.
std::vector<int32_t> CAnimatixManager::HandleSnapshot() const {
    std::vector<int32_t> handles;
    handles.reserve(m_handles.size());
    for (const auto& [handle, root] : m_handles) {
        handles.push_back(handle);
    }
    return handles;
}

// Sends move, hover-in and hover-out events for one scene and tells whether an object is under the
// cursor. Scenes without a script id and paused ones are skipped, and their hovered set stays as
// it was.
bool CAnimatixManager::UpdateHover(CPlaying& scene, const Vec2& cursor) {
    if (scene.scriptId == -1 || scene.paused || !scene.root) {
        return false;
    }
    // Script calls below may stop or start scenes: hold the root and find the entry again afterwards.
    const AnimatixObjectPtr root = scene.root;
    if (scene.owningEntity) {
        const Vec2 at = scene.owningEntity->GetAnimatixCursor();
        // For surface scenes the owner's side hears first whether a cursor is present at all.
        ActiveChanged(scene.handle, !(at.x == kAnimatixNoCursor && at.y == kAnimatixNoCursor));
    }
    CPlaying* entry = FindPlaying(root.Get());
    if (!entry || entry->scriptId == -1) {
        return false;
    }
    static const String s_moved("mouse_moved");
    static const String s_in("mouse_hover_in");
    static const String s_out("mouse_hover_out");
    // This event is delivered at once and not queued, so a script has run by the next line and the
    // entry must be found again. The hover events below only join the queue, so the entry stays
    // good through both loops.
    QueueEvent(*entry, root.Get(), s_moved);
    entry = FindPlaying(root.Get());
    if (!entry || entry->scriptId == -1) {
        return false;
    }
    TMap<String, AnimatixObjectPtr> hits;
    root->HitTest(cursor, hits);
    // The old and new sets are compared by key. With {a, b} hovered before and {b, c} now, c gets
    // hover-in, a gets hover-out and b hears nothing.
    for (TMapIterator<String, AnimatixObjectPtr> it(hits); !it.IsEnd(); it.Advance()) {
        if (!entry->hovered.Find(it->key)) {
            QueueEvent(*entry, it->value.Get(), s_in);
        }
    }
    for (TMapIterator<String, AnimatixObjectPtr> it(entry->hovered); !it.IsEnd(); it.Advance()) {
        if (!hits.Find(it->key)) {
            QueueEvent(*entry, it->value.Get(), s_out);
        }
    }
    // Replaced only after both loops, since the second still needs the old set.
    entry->hovered = hits;
    return !hits.IsEmpty();
}

// A press goes to the objects under the cursor and remembers them; the release goes to those same
// objects, wherever the cursor is by then. True is returned only for a press that hit something.
bool CAnimatixManager::OnMouseButton(CPlaying& scene, const Vec2& cursor, bool down, int32_t key) {
    using AnimatixManagerLocal::kLeftButton;
    using AnimatixManagerLocal::kRightButton;
    if ((key != kLeftButton && key != kRightButton) || !scene.root) {
        return false;
    }
    const bool left = key == kLeftButton;
    // Each button has its own list, so with both held down, letting one go does not release the
    // other's objects.
    TMap<String, AnimatixObjectPtr>& pressed = left ? scene.pressedLeft : scene.pressedRight;
    if (down) {
        if (scene.scriptId == -1 || scene.paused) {
            return false;
        }
        pressed.Clear();
        // A surface scene is tested with its entity's cursor, not with the one passed in.
        scene.root->HitTest(scene.owningEntity ? scene.owningEntity->GetAnimatixCursor() : cursor, pressed);
        if (pressed.IsEmpty()) {
            return false;
        }
        static const String s_down("mouse_down");
        static const String s_rightDown("mouse_right_down");
        for (TMapIterator<String, AnimatixObjectPtr> it(pressed); !it.IsEnd(); it.Advance()) {
            QueueEvent(scene, it->value.Get(), left ? s_down : s_rightDown);
        }
        return true;
    }
    // The pause flag is not asked here, so an object pressed before a pause still gets its
    // release.
    if (scene.scriptId != -1) {
        static const String s_up("mouse_up");
        static const String s_rightUp("mouse_right_up");
        for (TMapIterator<String, AnimatixObjectPtr> it(pressed); !it.IsEnd(); it.Advance()) {
            QueueEvent(scene, it->value.Get(), left ? s_up : s_rightUp);
        }
        // Emptied after the release, so a second release for the same press finds nothing to send.
        pressed.Clear();
    }
    return false;
}

void CAnimatixManager::OnMouseMove(float x, float y) {
    const Vec2 cursor{x, float(GetDraw2D().GetScreenHeight()) - y};
    for (const int32_t handle : HandleSnapshot()) {
        CPlaying* entry = FindByHandle(handle);
        // Surface scenes are left out, as the screen pointer says nothing about a place on their
        // surface.
        if (entry && !entry->owningEntity) {
            UpdateHover(*entry, cursor);
        }
    }
}

bool CAnimatixManager::OnMouseKey(bool down, int32_t key) {
    const Vec2 cursor = GetMouseCursor();
    bool taken = false;
    for (const int32_t handle : HandleSnapshot()) {
        if (CPlaying* entry = FindByHandle(handle)) {
            // The call stands before the "||" so that every scene gets the button; the other way
            // round, the first scene to take it would hide it from the rest.
            taken = OnMouseButton(*entry, cursor, down, key) || taken;
        }
    }
    return taken;
}

bool CAnimatixManager::UpdateHoverByHandle(int32_t handle, float x, float y) {
    CPlaying* entry = FindByHandle(handle);
    // The y given here counts like the UI pointer's and is flipped the same way as in OnMouseMove.
    return entry && UpdateHover(*entry, Vec2{x, float(GetDraw2D().GetScreenHeight()) - y});
}

bool CAnimatixManager::OnMouseKeyByHandle(int32_t handle, int32_t key, bool down) {
    // Only the left button can be sent to a single scene this way.
    if (key != AnimatixManagerLocal::kLeftButton) {
        return false;
    }
    CPlaying* entry = FindByHandle(handle);
    return entry && OnMouseButton(*entry, GetMouseCursor(), down, key);
}

// ---- Frame ----

void CAnimatixManager::Update() {
    // Both stay zero when no time source is set. The update still runs then, so releases and stale
    // handles are dealt with.
    float realFrameTime = 0.0f;
    float gameFrameTime = 0.0f;
    if (AnimatixManagerLocal::g_frameTimeSource) {
        AnimatixManagerLocal::g_frameTimeSource(realFrameTime, gameFrameTime);
    }
    Update(realFrameTime, gameFrameTime);
}

void CAnimatixManager::Update(float realFrameTime, float gameFrameTime) {
    IDraw2D& draw = GetDraw2D();
    // Height over width, 0.5625 for 1920 x 1080. A zero width keeps the last value and avoids the
    // division.
    if (draw.GetScreenWidth() != 0) {
        m_aspect = float(draw.GetScreenHeight()) / float(draw.GetScreenWidth());
    }
    // Handles started during the walk wait for the next frame; each is looked up again as the walk goes.
    int32_t next = m_handles.empty() ? 0 : m_handles.begin()->first;
    while (true) {
        // Searching from the next number instead of holding an iterator keeps the walk valid when
        // an update or a stop erases handles, the current one included.
        auto at = m_handles.lower_bound(next);
        if (at == m_handles.end()) {
            break;
        }
        const int32_t handle = at->first;
        next = handle + 1;
        // Keeps the tree alive for this turn even if stopping the scene drops the last other
        // reference.
        AnimatixObjectPtr root = at->second;
        CPlaying* entry = FindPlaying(root.Get());
        if (!entry || !entry->active) {
            RemoveHandle(handle, entry ? entry->depth : 0.0f);
            continue;
        }
        if (entry->fadeDuration > 0.0f) {
            // Fades run on real time and come before the pause test, so a paused or frozen scene
            // can still fade out and stop.
            entry->fadeElapsed += realFrameTime;
            if (entry->fadeElapsed < entry->fadeDuration) {
                // Linear between the two ends: from 0 to 1 over 2 seconds, 0.5 seconds in gives
                // 0.25.
                entry->fadeAlpha =
                    entry->fadeFrom + (entry->fadeTo - entry->fadeFrom) * entry->fadeElapsed / entry->fadeDuration;
            } else {
                entry->fadeDuration = 0.0f;
                entry->fadeAlpha = entry->fadeTo;
                // Reaching zero means that a fade out is done. The stop may destroy the entry, so
                // the turn ends here.
                if (entry->fadeTo == 0.0f) {
                    Stop(handle, 0.0f);
                    continue;
                }
            }
        }
        // A surface scene runs while its entity ticks always or is seen.
        if (entry->paused || entry->frozen || (entry->owningEntity && !entry->owningEntity->IsAnimatixTickVisible())) {
            continue;
        }
        // Each scene follows one of the two clocks, as set by SetUseEngineTime.
        entry->time += entry->useEngineClock ? realFrameTime : gameFrameTime;
        if (!root->Update(entry->time, &entry->rootInfo, AnimatixAtlasPtr())) {
            StopByObject(0.0f, root);
        } else {
            // The clock input after the wrap (time - n x length), so that loops do not drift; a reversed or
            // offset root's local time is not its clock.
            const float length = root->GetEffectiveLength();
            // A loopsRepeat below 1 means no limit. Once the allowed loops are used up the clock
            // is no longer wound back.
            if (root->loop && length > 0.0f && root->loopCount > 0 &&
                (root->loopsRepeat < 1 || root->loopCount < root->loopsRepeat)) {
                // With a length of 4, a clock of 9 and a loopCount of 2 the clock goes on from 1,
                // keeping the part past the wrap.
                entry->time -= float(root->loopCount) * length;
            }
        }
    }
    // Pressed objects always get their release, even when the button went up outside the window.
    // Releases only queue events (no script runs here), so the handle map can be walked as it is.
    if (!IsUIKeyHeld(AnimatixManagerLocal::kLeftButton)) {
        const Vec2 cursor = GetMouseCursor();
        for (const auto& [handle, root] : m_handles) {
            if (CPlaying* entry = FindPlaying(root.Get())) {
                // Scenes with nothing pressed send nothing, so doing this every frame while the
                // button is up costs little and repeats no release.
                OnMouseButton(*entry, cursor, false, AnimatixManagerLocal::kLeftButton);
            }
        }
    }
}

void CAnimatixManager::Draw() {
    if (r_draw_animatix.GetInt() == 0) {
        return;
    }
    const bool video = g_videoPlayer.IsVideoPlaying();
    // Scenes draw freely only when the shell is not paused and the menus report being in game.
    // Otherwise only those with drawInPause set are shown.
    const bool unpaused = !IsUIShellPaused() && AnimatixManagerLocal::MenusInGame();
    // Drawing a hosted window may move its scene to another depth: walk a snapshot.
    // The list keeps its room between frames (taken out while in use, should a draw come back here).
    std::vector<int32_t> order;
    order.swap(m_drawOrder);
    order.clear();
    // Depth by depth in the map's order, and within one depth in the order in which the handles
    // were added.
    for (const auto& [depth, handles] : m_depths) {
        order.insert(order.end(), handles.begin(), handles.end());
    }
    const bool debug = d_animatix.GetInt() != 0;
    for (const int32_t handle : order) {
        CPlaying* entry = FindByHandle(handle);
        if (!entry) {
            continue;
        }
        if (entry->active && entry->visible && (unpaused || entry->drawInPause) && (!video || entry->drawOverVideo)) {
            // Held through the draw, which may change or stop scenes; for the same reason the
            // entry is looked up again afterwards.
            const AnimatixObjectPtr root = entry->root;
            CAnimatixObject::Draw(root.Get(), entry->fadeAlpha * entry->userAlpha);
            entry = FindByHandle(handle);
        }
        if (debug && entry) {
            // Marks the box of each hovered object, from its centre and half its size. It sits
            // outside the visibility test, so it also appears for scenes that were not drawn.
            for (TMapIterator<String, AnimatixObjectPtr> it(entry->hovered); !it.IsEnd(); it.Advance()) {
                const CAnimatixPlayInfo& info = it->value->playInfo;
                GetDraw2D().DrawRect2D(Vec2{info.center.x - info.size.x * 0.5f, info.center.y - info.size.y * 0.5f},
                                       Vec2{info.center.x + info.size.x * 0.5f, info.center.y + info.size.y * 0.5f},
                                       0xFFFF0000u);
            }
        }
    }
    // Hands the buffer back with its capacity for the next frame.
    m_drawOrder.swap(order);
}

bool CAnimatixManager::OnEvent(const String& event, uintptr_t, uint32_t, float) {
    // Other events are ignored, and the answer is true either way.
    if (event == AnimatixManagerLocal::ViewportResizedEvent()) {
        IDraw2D& draw = GetDraw2D();
        const float width = float(draw.GetScreenWidth());
        const float height = float(draw.GetScreenHeight());
        for (auto& [root, entry] : m_playing) {
            const Vec2 before = entry->rootInfo.size;
            // Width and height follow the screen separately, each by its own flag.
            if (entry->followScreenWidth) {
                entry->rootInfo.size.x = width;
            }
            if (entry->followScreenHeight) {
                entry->rootInfo.size.y = height;
            }
            // The centre moves only if the size really changed: a relative position of (0.5, 0.5)
            // on a new size of 1920 x 1080 gives (960, 540).
            if (entry->rootInfo.size.x != before.x || entry->rootInfo.size.y != before.y) {
                entry->rootInfo.center = Vec2{entry->relativePosition.x * entry->rootInfo.size.x,
                                              entry->relativePosition.y * entry->rootInfo.size.y};
            }
        }
    }
    return true;
}

void CAnimatixManager::UpdateAspect(float aspect) {
    // Lasts until the next frame update, which works the aspect out again from the screen size
    // unless the width is zero.
    m_aspect = aspect;
    ShellTrace("UpdateAspect");
}

// ---- Sounds and events ----

bool CAnimatixManager::PlaySceneSound(CAnimatixObject* root, const String& sound) {
    CPlaying* entry = FindPlaying(root);
    if (!entry || !entry->soundEnabled || !g_soundEngine || !g_soundEngine->m_eventSystem) {
        return false;
    }
    // Screen scenes sound at the camera, which is where the engine keeps its listener; surface scenes at their
    // entity.
    const Vec3 position =
        entry->owningEntity ? entry->owningEntity->GetAnimatixBoundsCentre() : g_soundEngine->m_listenerPos;
    // One sound at a time per scene: while an earlier one can still be heard, the new one is
    // refused and not queued.
    for (uint32_t i = 0; i < entry->soundEvents.Count(); ++i) {
        if (AnimatixManagerLocal::SceneSoundPlaying(g_soundEngine->m_eventSystem, entry->soundEvents[i])) {
            return false;
        }
    }
    // Everything on the list has fallen silent by now, so the old ids can go.
    entry->soundEvents.Clear();
    // Prefix and suffix wrap the name the scene asks for: "ui_" and "_alt" around "click" play
    // "ui_click_alt".
    const String name =
        entry->soundPrefix.IsEmpty() && entry->soundSuffix.IsEmpty()
            ? sound
            : String((std::string(entry->soundPrefix.c_str()) + sound.c_str() + entry->soundSuffix.c_str()).c_str());
    CSoundInstance* instance = g_soundEngine->PlayAndForget(name.c_str(), &position, false);
    if (!instance) {
        return false;
    }
    if (entry->soundRange > 0.0f) {
        CSoundInstanceProperties properties;
        properties.fRolloffRange = entry->soundRange;
        instance->SetSoundProperties(properties);
    }
    // Remembered so that the next call can tell whether it still sounds and StopSceneSounds can
    // end it.
    entry->soundEvents.Add(uint32_t(instance->event));
    return true;
}

// Stores an event for DispatchEvents, except mouse moves, which go out at once. Callers must
// therefore expect a script to run during a mouse move and no script for the rest.
void CAnimatixManager::QueueEvent(CPlaying& scene, CAnimatixObject* object, const String& eventName) {
    static const String s_mouseMoved("mouse_moved");
    if (eventName == s_mouseMoved) {
        AnimatixManagerLocal::Deliver(scene.scriptId, object, eventName);
        return;
    }
    CEvent event;
    // Copied now, so delivery needs no entry: the event still reaches its script if the scene has
    // stopped in the meantime.
    event.scriptId = scene.scriptId;
    event.object = object;
    event.eventName = eventName;
    m_events.Add(event);
}

void CAnimatixManager::DispatchEvents() {
    m_delivering.Clear();
    // The queue is emptied before the first delivery, so events that scripts cause now wait for
    // the next call instead of lengthening this loop. The order of queueing is kept.
    std::swap(m_delivering, m_events);
    for (uint32_t i = 0; i < m_delivering.Count(); ++i) {
        AnimatixManagerLocal::Deliver(m_delivering[i].scriptId, m_delivering[i].object.Get(),
                                      m_delivering[i].eventName);
    }
    m_delivering.Clear();
}

void CAnimatixManager::Clear() {
    // Off the listener list first, so no resize event can arrive for a manager that is being
    // emptied or destroyed.
    if (g_eventManager) {
        g_eventManager->UnregisterListener(this);
    }
    for (TMapIterator<String, AnimatixObjectPtr> it(m_templates); !it.IsEnd(); it.Advance()) {
        if (it->value) {
            it->value->ClearContent();
        }
    }
    m_templates.Clear();
    m_atlases.Clear();
    m_handles.clear();
    m_depths.clear();
    m_events.Clear();
    m_delivering.Clear();
    std::map<CAnimatixObject*, std::unique_ptr<CPlaying>> playing;
    // Swapped into a local map, so lookups made while the trees are emptied find no playing scene.
    playing.swap(m_playing);
    for (auto& [root, entry] : playing) {
        if (entry) {
            entry->rootInfo.Clear();
            if (entry->root) {
                // Unlike ReleaseEntry, this empties every tree whatever its clearRootOnRelease
                // flag says.
                entry->root->ClearContent();
            }
            entry->root = nullptr;
        }
    }
}

CAnimatixManager& GetAnimatixManager() {
    // Built on the first call, so that call has to come after the event manager is set up for this
    // manager to hear about resizes.
    static CAnimatixManager s_animatixManager;
    return s_animatixManager;
}
