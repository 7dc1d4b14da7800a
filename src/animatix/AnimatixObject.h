// The Animatix object tree (one node per animated rectangle), its play state, its ".aix" reader and writer, and
// sprite atlases.
#pragma once

// Trees are built, read and played on one thread at a time; only the key counter and the reference counts are
// shared (templates and atlases are read on the init and loading threads too, and their Ptrs change the count
// atomically).

#include <cstdint>
#include <vector>

#include "anim/CurveClasses.h"
#include "core/DynArray.h"
#include "core/FileDataSimpleXMLNode.h"
#include "core/Map.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "core/RefCountedObject.h"
#include "core/String.h"
#include "core/Vec.h"
#include "ui/UIWindow.h"

class CTextureRes;

// A texture as the Animatix sees it: a counted object with a pixel size.
class CAnimatixTexture : public CRefCountedObject {
public:
    const char* GetClassName() const override { return "CAnimatixTexture"; }
    // The texture resource the renderer draws with; null for a texture that has none (tests' stand-ins).
    virtual CTextureRes* GetTextureRes() const { return nullptr; }
    String name;
    int32_t width = 0;
    int32_t height = 0;
};
using AnimatixTexturePtr = Ptr<CAnimatixTexture, PtrGuardianMultiThreadsUnsafe>;
// Where textures come from: by name (null when there is none) and the engine's default texture, which a
// missing atlas sprite shows and which is told apart by identity. Without a lookup of their own (tests set
// one) both go to the texture manager.
using AnimatixTextureLookup = AnimatixTexturePtr (*)(const String& name);
using AnimatixDefaultTextureLookup = AnimatixTexturePtr (*)();
void SetAnimatixTextureLookup(AnimatixTextureLookup lookup);
void SetAnimatixDefaultTextureLookup(AnimatixDefaultTextureLookup lookup);
AnimatixTexturePtr GetAnimatixTexture(const String& name);
AnimatixTexturePtr GetAnimatixDefaultTexture();

// A texture atlas read from a ".tai" or ".qat" description under the textures folder.
class CAnimatixAtlas : public CRefCountedObject {
public:
    struct CAtlasEntry {
        float u = 0.0f;
        float v = 0.0f;
        float width = 0.0f;
        float height = 0.0f;
        float pixelWidth = 0.0f;
        float pixelHeight = 0.0f;
    };

    const char* GetClassName() const override { return "CAnimatixAtlas"; }
    // Fills the atlas from the file of that name; loading the name it already carries does nothing. A missing
    // file, an unknown kind, a missing texture or a line of another texture ends the read; entries stay.
    void Load(const String& atlasName);

    // Atlases are counted under the Animatix tag with the trees that use them.
    IQ_TAGGED_NEW(MEMTAG_ANIMATIX)

    String name;
    String textureName;
    AnimatixTexturePtr texture;
    bool qat = false;
    TMap<String, CAtlasEntry, TaggedAllocator<MEMTAG_ANIMATIX>> entries;
};

using AnimatixAtlasPtr = Ptr<CAnimatixAtlas, PtrGuardianMultiThreadsUnsafe>;

// A sprite of an object's play state: a name bound to a texture, its pixel size and its UV rectangle.
struct CAnimatixSpriteSlot {
    // Binds the name: through the atlas when there is one (a name it lacks gets the default texture, size 0
    // and the whole texture), else as a loose texture (size 0 when it cannot be had). The UV rectangle is set
    // only with setUVs; a found atlas entry is copied to foundEntry when given.
    void Resolve(bool setUVs, CAnimatixAtlas::CAtlasEntry* foundEntry, const AnimatixAtlasPtr& atlas);
    // Releases the texture and empties the name.
    void Clear();

    String name;
    AnimatixTexturePtr texture;
    float width = 0.0f;
    float height = 0.0f;
    Vec2 uvLeftTop{0.0f, 0.0f};
    Vec2 uvRightBottom{0.0f, 0.0f};
};

// A corner of an object's evaluated polygon: position, sprite UV, mask UV.
struct CAnimatixShapeVertex {
    float x = 0.0f;
    float y = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
    float maskU = 0.0f;
    float maskV = 0.0f;
};

using AnimatixShape = TDynArray<CAnimatixShapeVertex, TaggedAllocator<MEMTAG_ANIMATIX>>;

// Cuts the polygon in place by a convex, counter-clockwise clip polygon (all six vertex values interpolated);
// a clip of fewer than 3 vertices, or one listed clockwise, leaves the polygon empty.
void ClipPolygonToConvex(const AnimatixShape& clip, AnimatixShape& polygon);

// One triangle of a drawn tree: the object's textures, three corners with their depth offsets (in front of
// the object's plane +, behind -), the colour (alpha from the play state) and the intensity.
struct CAnimatixTriangle {
    CAnimatixTexture* texture = nullptr;
    CAnimatixTexture* maskTexture = nullptr;
    CAnimatixTexture* refractionTexture = nullptr;
    CAnimatixShapeVertex vertices[3];
    float depthOffsets[3] = {0.0f, 0.0f, 0.0f};
    uint32_t colour = 0;
    float intensity = 1.0f;
};

// The triangle batches of a drawn tree: batch 0, hosted window 0, batch 1, window 1, ... Every window an
// object hosts ends a batch, so what follows draws over the window. Both lists grow as needed and keep their
// room between frames.
struct CAnimatixBatches {
    // Empties every batch (keeping its room) and the window list.
    void Reset();
    // Appends a record to the current batch.
    CAnimatixTriangle& Append();
    // The window ends the current batch.
    void HostWindow(const Ptr<CUIWindow, PtrGuardianMultiThreadsSafe>& window);
    uint32_t BatchCount() const { return current + 1; }
    const TDynArray<CAnimatixTriangle, TaggedAllocator<MEMTAG_ANIMATIX>>& Batch(uint32_t index) const {
        return batches[index];
    }

    std::vector<TDynArray<CAnimatixTriangle, TaggedAllocator<MEMTAG_ANIMATIX>>> batches;
    uint32_t current = 0;
    TDynArray<Ptr<CUIWindow, PtrGuardianMultiThreadsSafe>, TaggedAllocator<MEMTAG_DYNARRAY>> windows;
};

class CAnimatixObject;
class CEntityAnimatix;
using AnimatixObjectPtr = Ptr<CAnimatixObject, PtrGuardianMultiThreadsUnsafe>;

// A mesh an Animatix is drawn on, as its submission reads it: the mesh's geometry buffer and its chunk groups,
// each with its local box (min x, y, z, max x, y, z), its chunk count and the draw range of its first chunk.
struct AnimatixMeshGroup {
    float localBox[6] = {};
    uint32_t chunkCount = 0;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    uint32_t startIndex = 0;
    uint32_t primitiveCount = 0;
};
struct AnimatixDrawMesh {
    uint32_t geometry = 0;
    const AnimatixMeshGroup* groups = nullptr;
    uint32_t groupCount = 0;
};

// The post-processing of a tree drawn through the Animatix render target, copied into its render-target
// records.
struct AnimatixPostProcess {
    bool multiGroup = false;
    bool renderToTexture = false;
    bool distortion = false;
    bool chromaticAberration = false;
    bool desaturation = false;
    float aberrationX = 0.0f;
    float aberrationY = 0.0f;
    float distortionAmount = 0.0f;
    float distortionA = 0.0f;
    float distortionPhase = 0.0f;
    float distortionB = 0.0f;
    float distortionC = 0.0f;
    float desaturationColour[3] = {};
    float desaturationAmount = 0.0f;
};

// The evaluated state of one object (and, in a playing record, the state handed to its root as parent).
struct CAnimatixPlayInfo {
    CAnimatixPlayInfo() = default;
    ~CAnimatixPlayInfo();
    CAnimatixPlayInfo(const CAnimatixPlayInfo&) = delete;
    CAnimatixPlayInfo& operator=(const CAnimatixPlayInfo&) = delete;

    // Releases the sprites, the external instance (cleared first) and the base mask; back to the start of a
    // timeline.
    void Clear();

    float rotation = 0.0f;
    // Set only in a root info whose manager chose the random start itself.
    bool startRandomizedByCaller = false;
    int32_t lastLoopIndex = -1;
    float randomLoopOffset = -1.0f;
    float timeOffset = 0.0f;
    // False when a parent showing one random child chose another.
    bool selected = true;
    int32_t lastChosenChild = -1;
    Vec2 center{0.0f, 0.0f};
    Vec2 size{0.0f, 0.0f};
    Vec2 sinCos{0.0f, 1.0f};
    Vec2 scale{1.0f, 1.0f};
    float alpha = 1.0f;
    uint32_t color = 0xFFFFFFFFu;
    float intensity = 1.0f;
    CAnimatixSpriteSlot sprite;
    CAnimatixSpriteSlot mask;
    CAnimatixSpriteSlot refraction;
    CAnimatixSpriteSlot* baseMask = nullptr;  // owned; a root's base-mask sprite
    AnimatixShape shape;
    float depth = 0.0f;
    bool depthBorder = false;
    AnimatixObjectPtr externalInstance;
    String externalInstanceName;
    bool clipToRootPolygon = false;
    bool finishedEventSent = false;
    bool sound0Played = false;
    bool sound1Played = false;
    bool postProcessEnabled = false;
    Vec2 chromaticAberration{0.0f, 0.0f};
    Vec2 distortion{0.0f, 0.0f};  // position, height
    float distortionAmplitude = 0.0f;
    Vec2 distortionAnimation{0.0f, 0.0f};  // speed, frequency
    uint32_t desaturationColor = 0xFFFFFFFFu;
    float desaturationStrength = 1.0f;
    String spareName;
};

// The curve channels, in the order the file format lists them (the writer keeps this order).
enum EAnimatixChannel : int32_t {
    AIX_CHANNEL_POSITION,
    AIX_CHANNEL_SPEED,
    AIX_CHANNEL_ROTATION,
    AIX_CHANNEL_SCALE,
    AIX_CHANNEL_SCALE_Y,
    AIX_CHANNEL_ALPHA,
    AIX_CHANNEL_COLOR,
    AIX_CHANNEL_INTENSITY,
    AIX_CHANNEL_UV_LEFT_TOP,
    AIX_CHANNEL_UV_RIGHT_BOTTOM,
    AIX_CHANNEL_CLIPPING,
    AIX_CHANNEL_CHROMATIC_ABERRATION_X,
    AIX_CHANNEL_CHROMATIC_ABERRATION_Y,
    AIX_CHANNEL_DISTORTION_POSITION,
    AIX_CHANNEL_DISTORTION_HEIGHT,
    AIX_CHANNEL_DESATURATION_STRENGTH,
    AIX_CHANNEL_COUNT
};
// The interned id of a channel ("position", "chromatc_aberration_x", ...).
const String& GetAnimatixChannelId(int32_t channel);

using AnimatixCurvePtr = Ptr<CCurve2D, PtrGuardianMultiThreadsUnsafe>;

class CAnimatixObject : public CRefCountedObject {
public:
    // Deeper trees are refused by the reader: every tree walk recurses.
    static constexpr int32_t kMaxDepth = 256;

    struct CChild {
        int32_t key = 0;
        AnimatixObjectPtr object;
    };

    CAnimatixObject();
    ~CAnimatixObject() override;
    // Whether an object lives at the address.
    static bool IsLiveObject(const void* address);

    // Releases the children (clearing each), the curves and the parent link, breaking the parent cycles.
    void ClearContent() override;
    const char* GetClassName() const override { return "CAnimatixObject"; }
    void SetDefaults();

    // Gives the child a new process-wide key, its order index and, without an id, the id "#" + key.
    void AddChild(CAnimatixObject* child);
    // A new object with the id, added as a child; null when memory runs out.
    CAnimatixObject* CreateChild(const String& childId);
    // False when the object is not a child of this one (it is then left as it was); a removed child is
    // cleared.
    bool RemoveChild(CAnimatixObject* child);
    // Clears and releases every child.
    void RemoveAllChildren();
    // The child of the key (a binary search of the children); null when there is none.
    CAnimatixObject* FindChildByKey(int32_t key) const;
    uint32_t GetChildCount() const { return orderList.Count(); }
    // The i-th child in the order children were added.
    CAnimatixObject* GetChildInOrder(uint32_t index) const;
    // The object reached by following the parents up.
    CAnimatixObject* GetRoot();

    // Makes this object a deep copy of the source: own curves, ids kept, children with new keys. The key,
    // atlas, window, times and play state of this object are not copied.
    void Clone(const CAnimatixObject& source);
    // Depth first: this object, its children, then its external instance; with visibleOnly an invisible
    // object and everything below it are skipped.
    CAnimatixObject* FindItemRecursive(const String& itemId, bool visibleOnly);
    // The channel's curve, created (value range 0..1) when the slot is empty; channels other than position,
    // clipping and the UVs sample by x.
    CCurve2D* EnsureCurve(int32_t channel);
    // One channel of a clone: a null source empties the channel, otherwise the channel's own curve (made when
    // missing) takes the source's keys, sampling and value range, so a copy never shares a curve.
    void CopyCurve(int32_t channel, const CCurve2D* source);
    // "texture" names the sprite, "size_x" and "size_y" set the base size; false for any other key.
    bool SetProperty(const String& propertyKey, const String& value);

    // Back to the start of the timeline as loaded, lengths and starts scaled by the factor (a negative one,
    // a fraction of the parent, is taken as loaded); the external instances and the children likewise.
    void Restart(float lengthFactor);
    // Restarts the object and its children running backwards, lengths scaled by the factor.
    void ForceStartReversed(float lengthFactor);
    // Time and loops back to 0; full also clears the play state, otherwise the choices are reset and an
    // external instance drawn from a pool is dropped so that a new variant is chosen. Children likewise.
    void RewindTree(bool full);
    // Stores every visible object whose rectangle holds the cursor (edges included) under its id, this one,
    // its external instances, then the children in the order they were added.
    void HitTest(const Vec2& cursor, TMap<String, AnimatixObjectPtr>& hits);

    // Evaluates the object at the time (seconds from the parent's start; for a root the scene clock) under the
    // parent's state and atlas, then its external instance and its children. False when the object is
    // hidden, not picked or finished and not kept visible.
    bool Update(float time, CAnimatixPlayInfo* parentInfo, const AnimatixAtlasPtr& parentAtlas);
    // Restarts the object now on its parent's clock: the offset (negative: a fraction of the parent's length)
    // into its timeline, the length scaled, reversed or not; shown, children and external instance restarted,
    // and evaluated at once when it has a parent.
    void ForceStartComplex(float offset, float lengthFactor, bool reverse);
    // Makes the target a deep copy of the template of the path; false, the target untouched, without one.
    static bool InstantiateTemplate(CAnimatixObject* target, const String& path);
    // Keeps the external instance in step with the external scene keys (pool, repeat, force start).
    void UpdateExternalAnimatix();
    // Loads the atlases of the tree and adds the names of the textures it uses, external scenes included.
    void CollectResources(TSet<String>& textures);
    // Warms up the sounds of the tree and loads the templates it refers to.
    void PreloadDependencies();
    // Hands an event of the object to the manager for the scene of the root.
    static void PostEvent(CAnimatixObject* root, CAnimatixObject* object, const String& eventName);
    // The path of a scene name under the data folder's "animatix" folder, as given.
    static String GetScenePath(const String& name);
    // Variant i of a pooled scene name: ".aix" removed, then "_" i ".aix"; variant 0 is the name.
    static String GetSceneVariant(const String& name, int32_t index);

    // Submits the tree to the renderer's Animatix draw command (list 23, identity transform); a drawer without
    // one gets the triangle batches, with the hosted windows drawn between them.
    static void Draw(CAnimatixObject* object, float alpha);
    // Appends the render items of the tree to the writing frame state: the triangle batches into the list (or
    // the Animatix render target with their composition items when the tree is post-processed or drawn on a
    // mesh), each hosted window drawn after its batch. matrix: 16 floats in rows; the bounds and boxes are
    // min x, y, z, max x, y, z (groupBoxes: groupCount of them); cullTest 1 culls clockwise triangles. Nothing
    // while "r_draw_animatix" is 0 or before the Animatix tables exist.
    static void SubmitRenderItems(const AnimatixDrawMesh* mesh, CAnimatixObject* root, uint32_t list,
                                  const float* matrix, float alpha, const float* textureBounds,
                                  const float* worldBounds, uint32_t cullTest, const float* groupBoxes,
                                  uint32_t groupCount);
    // The composition item of render-target record recordNumber (1-based), sized by its outline on screen.
    static void SubmitComposition(const AnimatixPostProcess& postProcess, uint32_t list, uint32_t recordNumber,
                                  const AnimatixDrawMesh* mesh, uint32_t groupIndex, const float* matrix,
                                  uint32_t cullTest, const float* worldBox, uint32_t vertexConstantBlock);
    // The engine drawer's entry: a screen tree or one of a world entity (the entity's mesh, bounds and groups
    // come with the world's surfaces; today a tree drawn for an entity is drawn without them).
    static void SubmitDrawnTree(CAnimatixObject* root, CEntityAnimatix* entity, uint32_t list, const float* transform,
                                float alpha);
    // Appends the visible subtree's triangles: own sprite (fan, depth copies, side walls), external instance,
    // a hosted window (ending the batch), then the children, the one added first last.
    void BuildTriangles(CAnimatixBatches& batches);
    // Sets the stereo distance to what the camera sees through the crosshair (0 without a stereo camera).
    void ProbeStereoDepth();
    // The world's current camera for the probe: its world position, forward axis and near distance; false
    // when there is no camera or its stereo is off. The world installs it; the default answers false.
    static bool (*s_stereoCamera)(Vec3& position, Vec3& forward, float& nearDistance);

    // The timeline length, a negative one as a fraction of the parent's effective length (10 s without one).
    float GetEffectiveLength() const;
    // The start, a negative one as a fraction of the parent's effective length (0 without one).
    float GetEffectiveStart() const;
    // t, a negative one as a fraction of the own effective length (0 without a parent).
    float ResolveTime(float t) const;
    bool IsVisible() const;
    bool IsFinal() const;

    // Fills the object and new children from one element; false when a child element is not a curve or an
    // object, a curve id names no channel, a curve rejects its element or nesting exceeds kMaxDepth.
    bool LoadFromXML(const CurveXMLNodePtr& element, const String& sourcePath, int32_t depth = 0);
    // Reads the channel from a curve element; a one-key curve at the channel's neutral value empties it.
    bool LoadCurveChannel(int32_t channel, const CurveXMLNodePtr& element);

    float stereoDistance = 0.0f;
    Vec2 baseSize{1.0f, 1.0f};
    int32_t baseSizeType = 0;
    int32_t basePositionType = 0;
    String basePositionVertical;
    String basePositionHorizontal;
    AnimatixCurvePtr curves[AIX_CHANNEL_COUNT];
    bool rotationUseSpeed = false;
    bool rotationRelativeToAnchor = true;
    bool scaleTwoDimensions = false;
    float intensityPower = 1.0f;
    uint32_t startColor = 0xFFFFFFFFu;
    uint32_t endColor = 0xFFFFFFFFu;
    bool colorFromParent = false;
    float refractionScale = 0.0f;
    String sprite;
    String spriteMask;
    String spriteRefraction;
    bool spriteRender = true;
    String spriteKeepAspect;
    int32_t spriteRandomPool = 0;
    bool spriteRandomRepeat = false;
    bool spriteRandomDifferent = false;
    bool spriteFromParent = false;
    String externalAnimatix;
    String externalForceStart;
    int32_t externalRandomPool = 0;
    bool externalRandomRepeat = false;
    String anchorVertical;
    String anchorHorizontal;
    String atlasName;
    String spriteBaseMask;
    bool clipToParent = false;
    bool fitToParent = false;
    bool clipChildren = false;
    bool alphaAbsolute = false;
    int32_t orderIndex = -1;
    bool visible = true;
    bool visibleLoaded = true;
    float depth = 0.0f;
    bool depthBorder = false;
    bool uvMask = false;
    bool linkUVRightBottomToLeftTop = false;
    Vec2 linkFactor{0.0f, 0.0f};
    bool linkUVRightBottomToSize = false;
    float linkSizeFactor = 1.0f;
    float timelineStart = 0.0f;
    float timelineStartLoaded = 0.0f;
    float timelineLength = 10.0f;
    float timelineLengthBase = 10.0f;
    bool reversed = false;
    bool reversedLoaded = false;
    bool loop = false;
    bool loopStartRandom = false;
    bool loopStartRandomEvery = false;
    Vec2 loopStartRandomRange{0.0f, -1.0f};
    int32_t loopsRepeat = 0;
    int32_t keepFinalVisible = 0;
    bool visibleBeforeStart = false;
    bool randomChildVisible = false;
    bool enablePostProcess = false;
    float distortionAmplitude = 0.0f;
    float distortionAnimationSpeed = 1.0f;
    float distortionFrequency = 1.0f;
    String sound0;
    String sound1;
    float sound0Delay = 0.0f;
    float sound1Delay = -1.0f;
    uint32_t desaturationColor = 0xFFFFFFFFu;
    // Where evaluation writes the post-process block and reads the root clip polygon; not owned.
    CAnimatixPlayInfo* rootPlayInfo = nullptr;
    AnimatixAtlasPtr atlas;
    Ptr<CUIWindow, PtrGuardianMultiThreadsSafe> window;
    String source;
    int32_t key = -1;
    String id;
    float localTime = 0.0f;
    float clock = 0.0f;  // the last time received from the parent or the manager
    int32_t loopCount = 0;
    CAnimatixPlayInfo playInfo;
    bool paused = false;
    float localTimeAtPause = 0.0f;
    float clockAtPause = 0.0f;
    TDynArray<CChild, TaggedAllocator<MEMTAG_ANIMATIX>> children;  // sorted by key
    TDynArray<int32_t, TaggedAllocator<MEMTAG_ANIMATIX>> orderList;
    AnimatixObjectPtr parent;

    // --- What scripts do with objects of playing trees (argument order as the scripts give it) ---
    // The channel's curve, made when empty.
    CCurve2D* GetPositionCurve() { return EnsureCurve(AIX_CHANNEL_POSITION); }
    CCurve2D* GetSpeedCurve() { return EnsureCurve(AIX_CHANNEL_SPEED); }
    CCurve2D* GetRotationCurve() { return EnsureCurve(AIX_CHANNEL_ROTATION); }
    CCurve2D* GetAlphaCurve() { return EnsureCurve(AIX_CHANNEL_ALPHA); }
    CCurve2D* GetColorCurve() { return EnsureCurve(AIX_CHANNEL_COLOR); }
    // Curve setters: the channel's curve emptied and given one key (two for BlendAlpha).
    void SetPosition(float x, float y);
    // The angle in radians, stored in turns.
    void SetRotation(float angle);
    void SetAlpha(float alpha);
    // Alpha runs from first at the start of the timeline to last at its end.
    void BlendAlpha(float first, float last);
    void SetScale(float scale);
    void SetColorPosition(float position);
    void SetTextureUVs(float left, float top, float right, float bottom);
    void SetStartColor(int32_t argb) { startColor = uint32_t(argb); }
    void SetEndColor(int32_t argb) { endColor = uint32_t(argb); }
    int32_t GetStartColor() const { return int32_t(startColor); }
    int32_t GetEndColor() const { return int32_t(endColor); }
    // The colour of the last evaluation.
    int32_t GetColor() const { return int32_t(playInfo.color); }
    void SetAlphaAbsolute(bool value) { alphaAbsolute = value; }
    void SetIntensityPower(float value) { intensityPower = value; }
    void SetSize(float width, float height) { baseSize = Vec2{width, height}; }
    float SizeX() const { return baseSize.x; }
    float SizeY() const { return baseSize.y; }
    // The timeline length the next start scales.
    void SetDeltaLength(float seconds) { timelineLengthBase = seconds; }
    void SetHorizontalAnchor(const char* anchor) { anchorHorizontal = String(anchor); }
    void SetVerticalAnchor(const char* anchor) { anchorVertical = String(anchor); }
    void SetTexture(const char* name) { sprite = String(name); }
    const char* GetTexture() const { return sprite.c_str(); }
    // Switches the external scene; with a parent the object is evaluated at once so that it is instantiated.
    // The current name changes nothing.
    void SetAnimName(const char* name);
    // Centre and size of the last evaluated rectangle (z 0).
    Vec3 GetRectPosition() const { return Vec3{playInfo.center.x, playInfo.center.y, 0.0f}; }
    Vec3 GetRectSize() const { return Vec3{playInfo.size.x, playInfo.size.y, 0.0f}; }
    // Local time minus the stored timeline start.
    float GetDelta() const { return localTime - timelineStart; }
    bool IsReversed() const { return reversed; }
    void SetVisible(bool value) { visible = value; }
    void ForceStop() { visible = false; }
    // Holds the object at its local time; resuming continues from there.
    void SetPaused(bool value);
    void ForceStart() { ForceStartComplex(0.0f, 1.0f, false); }
    void ForceStartWithDelta(float offset) { ForceStartComplex(offset, 1.0f, false); }
    // Whether the cursor of the tree's scene (the mouse, or a surface entity's picked cursor) is over the last
    // evaluated rectangle, edges included; false for an invisible object.
    bool IsHovered();
    CAnimatixObject* FindItem(const char* itemId) { return FindItemRecursive(String(itemId), false); }
    CAnimatixObject* FindItemVisible(const char* itemId) { return FindItemRecursive(String(itemId), true); }
    CAnimatixObject* CreateItem(const char* itemId) { return CreateChild(String(itemId)); }
    bool DeleteChild(CAnimatixObject* child) { return RemoveChild(child); }
    void DeleteChildren() { RemoveAllChildren(); }
    // The ancestor levels + 1 steps up (0 the parent); null past the top.
    CAnimatixObject* GetParent(int32_t levels) const;
    // That ancestor's id (held by the ancestor); empty past the top.
    const char* GetParentName(int32_t levels) const;
    // The root of the playing scene of the handle; null when none.
    static CAnimatixObject* GetById(int32_t handle);
    // The object at the address as a counted pointer; null when no live object is there.
    static AnimatixObjectPtr GetByPointer(const void* address);

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* address);

private:
    bool CloneFrom(const CAnimatixObject& source);
    void PreloadDependencies(TSet<String>& visited);
    // The number of external-instance links between this object and the top of its parent chain.
    int32_t GetExternalDepth() const;
};

// Writes the tree as ".aix" text that reads back field by field; false, with a message naming the object and
// the key, when a value cannot be read back (nothing is returned then).
bool WriteAnimatixText(const CAnimatixObject& root, String& text, String& error);
// Parses ".aix" text into a new root; null when the text does not parse or the tree is rejected.
AnimatixObjectPtr ReadAnimatixText(const String& text, const String& sourcePath);
