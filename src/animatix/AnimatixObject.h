// The Animatix object tree (one node per animated rectangle), its ".aix" reader and writer, and sprite atlases.
#pragma once

// The shell's loading menu still runs on the stand-in tree of AnimatixManager.h; this full model lives in its
// own namespace until the manager plays real trees and the stand-in goes.
//
// Trees are built and read on one thread at a time; only the key counter is shared (templates are read on the
// init and loading threads too).

#include <cstdint>

#include "anim/CurveClasses.h"
#include "core/DynArray.h"
#include "core/FileDataSimpleXMLNode.h"
#include "core/Map.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "core/RefCountedObject.h"
#include "core/String.h"
#include "core/Vec.h"

namespace Animatix {

// A texture as the Animatix sees it: a counted object with a pixel size.
class CAnimatixTexture : public CRefCountedObject {
public:
    const char* GetClassName() const override { return "CAnimatixTexture"; }
    String name;
    int32_t width = 0;
    int32_t height = 0;
};
using TexturePtr = Ptr<CAnimatixTexture, PtrGuardianMultiThreadsUnsafe>;
// Finds a texture by base name; null when there is none. Set by the resource layer (and by tests).
using TextureLookup = TexturePtr (*)(const String& name);
void SetTextureLookup(TextureLookup lookup);
TexturePtr GetTexture(const String& name);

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

    String name;
    String textureName;
    TexturePtr texture;
    bool qat = false;
    TMap<String, CAtlasEntry> entries;
};

// The curve channels, in the order the file format lists them (the writer keeps this order).
enum EAnimatixChannel : int32_t {
    CHANNEL_POSITION,
    CHANNEL_SPEED,
    CHANNEL_ROTATION,
    CHANNEL_SCALE,
    CHANNEL_SCALE_Y,
    CHANNEL_ALPHA,
    CHANNEL_COLOR,
    CHANNEL_INTENSITY,
    CHANNEL_UV_LEFT_TOP,
    CHANNEL_UV_RIGHT_BOTTOM,
    CHANNEL_CLIPPING,
    CHANNEL_CHROMATIC_ABERRATION_X,
    CHANNEL_CHROMATIC_ABERRATION_Y,
    CHANNEL_DISTORTION_POSITION,
    CHANNEL_DISTORTION_HEIGHT,
    CHANNEL_DESATURATION_STRENGTH,
    CHANNEL_COUNT
};
// The interned id of a channel ("position", "chromatc_aberration_x", ...).
const String& GetChannelId(int32_t channel);

using CurvePtr = Ptr<CCurve2D, PtrGuardianMultiThreadsUnsafe>;

class CAnimatixObject;
using ObjectPtr = Ptr<CAnimatixObject, PtrGuardianMultiThreadsUnsafe>;

class CAnimatixObject : public CRefCountedObject {
public:
    // Deeper trees are refused by the reader: every tree walk recurses.
    static constexpr int32_t kMaxDepth = 256;

    struct CChild {
        int32_t key = 0;
        ObjectPtr object;
    };

    CAnimatixObject() { SetDefaults(); }
    ~CAnimatixObject() override;

    // Releases the children (clearing each), the curves and the parent link, breaking the parent cycles.
    void ClearContent() override;
    const char* GetClassName() const override { return "CAnimatixObject"; }
    void SetDefaults();

    // Gives the child a new process-wide key, its order index and, without an id, the id "#" + key.
    void AddChild(CAnimatixObject* child);
    // False when the object is not a child of this one (it is then left as it was).
    bool RemoveChild(CAnimatixObject* child);
    CAnimatixObject* GetChildByKey(int32_t key) const;
    uint32_t GetChildCount() const { return orderList.Count(); }
    // The i-th child in the order children were added.
    CAnimatixObject* GetChildInOrder(uint32_t index) const;

    // Makes this object a deep copy of the source: own curves, ids kept, children with new keys. The key,
    // atlas, window, times and play state of this object are not copied.
    void Clone(const CAnimatixObject& source);
    // Depth first: this object, its children in order; with visibleOnly hidden items and what is below them
    // are skipped.
    CAnimatixObject* FindItemRecursive(const String& itemId, bool visibleOnly);
    // The channel's curve, created (value range 0..1) when the slot is empty; channels other than position,
    // clipping and the UVs sample by x.
    CCurve2D* EnsureCurve(int32_t channel);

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
    CurvePtr curves[CHANNEL_COUNT];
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
    Ptr<CAnimatixAtlas, PtrGuardianMultiThreadsUnsafe> atlas;
    String source;
    int32_t key = -1;
    String id;
    float localTime = 0.0f;
    int32_t loopCount = 0;
    bool paused = false;
    // False when a parent showing one random child chose another.
    bool selected = true;
    TDynArray<CChild, TaggedAllocator<MEMTAG_ANIMATIX>> children;  // sorted by key
    TDynArray<int32_t, TaggedAllocator<MEMTAG_ANIMATIX>> orderList;
    ObjectPtr parent;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* address);

private:
    bool CloneFrom(const CAnimatixObject& source);
};

// Writes the tree as ".aix" text that reads back field by field; false, with a message naming the object and
// the key, when a value cannot be read back (nothing is returned then).
bool WriteAnimatixText(const CAnimatixObject& root, String& text, String& error);
// Parses ".aix" text into a new root; null when the text does not parse or the tree is rejected.
ObjectPtr ReadAnimatixText(const String& text, const String& sourcePath);

}  // namespace Animatix
