// CAnimatixObject: construction defaults, children and keys, deep copies, searches, curve channels, restarts,
// hit tests; the play state and its sprite slots.
#include "animatix/AnimatixObject.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <unordered_set>

#include "core/MemoryManager.h"

namespace AnimatixObjectLocal {
// Keys are unique across the process; templates are also read on the init and loading threads.
std::atomic<int32_t> g_nextKey{0};
}  // namespace AnimatixObjectLocal

// The table is indexed by EAnimatixChannel, so its entries must stay in the order of the enum; a
// channel added there without an entry here would get an empty id from the end of the array. Both
// statics live for the whole process, so the returned reference stays valid, and an index out of
// range gives an empty string instead of failing.
const String& GetAnimatixChannelId(int32_t channel) {
    static const String kIds[AIX_CHANNEL_COUNT] = {
        String("position"),
        String("speed"),
        String("rotation"),
        String("scale"),
        String("scale_y"),
        String("alpha"),
        String("color"),
        String("intensity"),
        String("uv_left_top"),
        String("uv_right_bottom"),
        String("clipping"),
        String("chromatc_aberration_x"),
        String("chromatc_aberration_y"),
        String("distortion_position"),
        String("distortion_height"),
        String("desaturation_strength"),
    };
    static const String kNone;
    return channel >= 0 && channel < AIX_CHANNEL_COUNT ? kIds[channel] : kNone;
}

namespace AnimatixObjectLocal {

// Every object alive, so that an address a script hands back can be checked (trees are built on the init and
// loading threads too). change +1 adds, -1 removes, 0 asks.
bool LiveObjects(int change, const void* address) {
    // Never freed: objects still die during exit, after function statics are gone.
    static std::mutex* s_lock = new std::mutex();
    // Only bare addresses are stored, so being listed never keeps an object alive.
    static std::unordered_set<const void*>* s_live = new std::unordered_set<const void*>();
    std::lock_guard<std::mutex> hold(*s_lock);
    if (change > 0) {
        s_live->insert(address);
        return true;
    }
    if (change < 0) {
        s_live->erase(address);
        return true;
    }
    return s_live->count(address) != 0;
}

}  // namespace AnimatixObjectLocal

// Being noexcept matters: when Alloc returns null, the new expression skips the constructor and
// yields null, which is why CreateChild and CloneFrom test the result of new.
void* CAnimatixObject::operator new(size_t size) noexcept {
    return g_memoryManager->Alloc(uint32_t(size), MEMTAG_ANIMATIX);
}

void CAnimatixObject::operator delete(void* address) { g_memoryManager->Free(address); }

CAnimatixObject::CAnimatixObject() {
    SetDefaults();
    AnimatixObjectLocal::LiveObjects(+1, this);
}

// The address leaves the live set only after the content is released, so an object still counts as
// live while it is being cleared.
CAnimatixObject::~CAnimatixObject() {
    ClearContent();
    AnimatixObjectLocal::LiveObjects(-1, this);
}

bool CAnimatixObject::IsLiveObject(const void* address) { return AnimatixObjectLocal::LiveObjects(0, address); }

void CAnimatixObject::SetDefaults() {
    basePositionVertical = String("middle");
    basePositionHorizontal = String("center");
    anchorVertical = String("middle");
    anchorHorizontal = String("center");
}

// A parent holds its children and each child holds its parent through counted pointers, so a tree
// with children is not freed when the last outside pointer goes; someone has to call this on it
// first. The descriptive fields, such as id, sprite and sizes, are left as they are.
void CAnimatixObject::ClearContent() {
    playInfo.Clear();
    RemoveAllChildren();
    parent = nullptr;
    // The post-process channels and the colour and clipping ones stay until the object goes.
    for (int32_t channel :
         {AIX_CHANNEL_POSITION, AIX_CHANNEL_SPEED, AIX_CHANNEL_ROTATION, AIX_CHANNEL_SCALE, AIX_CHANNEL_SCALE_Y,
          AIX_CHANNEL_ALPHA, AIX_CHANNEL_INTENSITY, AIX_CHANNEL_UV_LEFT_TOP, AIX_CHANNEL_UV_RIGHT_BOTTOM}) {
        if (curves[channel]) {
            curves[channel]->ClearContent();
            curves[channel] = nullptr;
        }
    }
    atlas = nullptr;
}

// Clearing a child makes it give up its counted pointer to this object. The caller must therefore
// hold a pointer of its own during the call, or the last child cleared could free this object in
// the middle of the loop.
void CAnimatixObject::RemoveAllChildren() {
    for (CChild& child : children) {
        if (child.object) {
            child.object->ClearContent();
        }
    }
    children.Clear();
    orderList.Clear();
}

CAnimatixObject* CAnimatixObject::CreateChild(const String& childId) {
    AnimatixObjectPtr child(new CAnimatixObject());
    if (!child) {
        return nullptr;
    }
    // The id is set before AddChild, which replaces an empty one with "#" and the key. The
    // returned pointer is borrowed: once the local pointer goes, the child record is what keeps
    // the object alive.
    child->id = childId;
    AddChild(child.Get());
    return child.Get();
}

CAnimatixObject* CAnimatixObject::GetRoot() {
    CAnimatixObject* object = this;
    while (object->parent) {
        object = object->parent.Get();
    }
    return object;
}

// The child is not taken out of a former parent's lists, so it should arrive without a parent.
void CAnimatixObject::AddChild(CAnimatixObject* child) {
    if (!child) {
        return;
    }
    CChild record;
    // fetch_add hands out the old value in one atomic step, so trees built on different threads
    // never draw the same key: with the counter at 41 this child gets 41 and the next one anywhere
    // gets 42.
    record.key = AnimatixObjectLocal::g_nextKey.fetch_add(1);
    record.object = child;
    child->key = record.key;
    // This is the position at the time of adding, and it overwrites the orderIndex a clone has
    // just copied. RemoveChild does not renumber: with children 0, 1 and 2, removing 1 and adding
    // another gives the new one index 2 as well. Use orderList for the real order.
    child->orderIndex = int32_t(orderList.Count());
    if (child->id.IsEmpty()) {
        child->id = String(String::Format("#%d", int(record.key)));
    }
    child->parent = this;
    // Keys only grow, so appending keeps the list sorted.
    children.Add(record);
    orderList.Add(record.key);
}

bool CAnimatixObject::RemoveChild(CAnimatixObject* child) {
    if (!child) {
        return false;
    }
    for (uint32_t i = 0; i < children.Count(); ++i) {
        if (children[i].object.Get() != child) {
            continue;
        }
        const int32_t childKey = children[i].key;
        // This extra reference keeps the child alive after the list below lets go of it; without
        // it ClearContent could run on a freed object. It ends with the function, so the caller's
        // raw pointer may be dead on return unless the caller holds a reference.
        AnimatixObjectPtr keep = children[i].object;
        // Copying the remaining records in sequence keeps them sorted by key, which FindChildByKey
        // depends on.
        TDynArray<CChild, TaggedAllocator<MEMTAG_ANIMATIX>> rest;
        for (uint32_t j = 0; j < children.Count(); ++j) {
            if (j != i) {
                rest.Add(children[j]);
            }
        }
        children = rest;
        orderList.Remove(childKey);
        keep->ClearContent();
        return true;
    }
    return false;
}

// Finds the first record whose key is not below the one wanted. With keys 3, 7, 9 and a search for
// 8, the range goes from 0..3 to 2..3 to 2..2; index 2 holds 9, so the answer is null.
CAnimatixObject* CAnimatixObject::FindChildByKey(int32_t childKey) const {
    uint32_t low = 0;
    uint32_t high = children.Count();
    while (low < high) {
        const uint32_t mid = (low + high) / 2;
        if (children[mid].key < childKey) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    // A key above all others leaves low equal to the count, so the bound is tested before the
    // record is read.
    return low < children.Count() && children[low].key == childKey ? children[low].object.Get() : nullptr;
}

CAnimatixObject* CAnimatixObject::GetChildInOrder(uint32_t index) const {
    return index < orderList.Count() ? FindChildByKey(orderList[index]) : nullptr;
}

CCurve2D* CAnimatixObject::EnsureCurve(int32_t channel) {
    if (channel < 0 || channel >= AIX_CHANNEL_COUNT) {
        return nullptr;
    }
    if (!curves[channel]) {
        curves[channel] = new CCurve2D(false);
        if (!curves[channel]) {
            return nullptr;
        }
        // These channels keep x and y as a pair of values, so x cannot serve as their time; the
        // rest hold one value against x.
        const bool alongLength = channel == AIX_CHANNEL_POSITION || channel == AIX_CHANNEL_CLIPPING ||
                                 channel == AIX_CHANNEL_UV_LEFT_TOP || channel == AIX_CHANNEL_UV_RIGHT_BOTTOM;
        if (!alongLength) {
            curves[channel]->useXAsTime = true;
            // The sampling flag is written directly, so the version is raised by hand to mark the
            // curve as changed.
            ++curves[channel]->version;
        }
    }
    return curves[channel].Get();
}

// If no curve can be allocated, the channel simply stays empty and the caller is not told.
void CAnimatixObject::CopyCurve(int32_t channel, const CCurve2D* sourceCurve) {
    if (channel < 0 || channel >= AIX_CHANNEL_COUNT) {
        return;
    }
    if (!sourceCurve) {
        curves[channel] = nullptr;
    } else if (CCurve2D* own = EnsureCurve(channel)) {
        *own = *sourceCurve;
    }
}

// The result is dropped: when memory runs out partway, this object keeps the fields and children
// copied so far.
void CAnimatixObject::Clone(const CAnimatixObject& sourceObject) { CloneFrom(sourceObject); }

// Fields are copied one by one, so a new persistent field in the class must be added here too, or
// clones and instantiated templates will silently miss it.
bool CAnimatixObject::CloneFrom(const CAnimatixObject& s) {
    // Without this test, copying an object onto itself would remove the very children it is about
    // to read.
    if (&s == this) {
        return true;
    }
    // The source must not lie below this object, because its content would be cleared here before
    // being copied.
    RemoveAllChildren();
    stereoDistance = s.stereoDistance;
    baseSize = s.baseSize;
    baseSizeType = s.baseSizeType;
    basePositionType = s.basePositionType;
    basePositionVertical = s.basePositionVertical;
    basePositionHorizontal = s.basePositionHorizontal;
    for (int32_t c = 0; c < AIX_CHANNEL_COUNT; ++c) {
        CopyCurve(c, s.curves[c].Get());
    }
    rotationUseSpeed = s.rotationUseSpeed;
    rotationRelativeToAnchor = s.rotationRelativeToAnchor;
    scaleTwoDimensions = s.scaleTwoDimensions;
    intensityPower = s.intensityPower;
    startColor = s.startColor;
    endColor = s.endColor;
    colorFromParent = s.colorFromParent;
    refractionScale = s.refractionScale;
    sprite = s.sprite;
    spriteMask = s.spriteMask;
    spriteRefraction = s.spriteRefraction;
    spriteRender = s.spriteRender;
    spriteKeepAspect = s.spriteKeepAspect;
    spriteRandomPool = s.spriteRandomPool;
    spriteRandomRepeat = s.spriteRandomRepeat;
    spriteRandomDifferent = s.spriteRandomDifferent;
    spriteFromParent = s.spriteFromParent;
    externalAnimatix = s.externalAnimatix;
    externalForceStart = s.externalForceStart;
    externalRandomPool = s.externalRandomPool;
    externalRandomRepeat = s.externalRandomRepeat;
    anchorVertical = s.anchorVertical;
    anchorHorizontal = s.anchorHorizontal;
    atlasName = s.atlasName;
    spriteBaseMask = s.spriteBaseMask;
    clipToParent = s.clipToParent;
    fitToParent = s.fitToParent;
    clipChildren = s.clipChildren;
    alphaAbsolute = s.alphaAbsolute;
    visible = s.visible;
    visibleLoaded = s.visibleLoaded;
    depth = s.depth;
    depthBorder = s.depthBorder;
    uvMask = s.uvMask;
    linkUVRightBottomToLeftTop = s.linkUVRightBottomToLeftTop;
    linkFactor = s.linkFactor;
    linkUVRightBottomToSize = s.linkUVRightBottomToSize;
    linkSizeFactor = s.linkSizeFactor;
    // Loaded and current timeline values are both copied, so a clone of a tree restarted with a
    // length factor keeps the scaled lengths until its own next Restart.
    timelineStartLoaded = s.timelineStartLoaded;
    timelineLengthBase = s.timelineLengthBase;
    timelineStart = s.timelineStart;
    timelineLength = s.timelineLength;
    reversedLoaded = s.reversedLoaded;
    reversed = s.reversed;
    loop = s.loop;
    loopStartRandom = s.loopStartRandom;
    loopStartRandomEvery = s.loopStartRandomEvery;
    loopStartRandomRange = s.loopStartRandomRange;
    loopsRepeat = s.loopsRepeat;
    keepFinalVisible = s.keepFinalVisible;
    visibleBeforeStart = s.visibleBeforeStart;
    randomChildVisible = s.randomChildVisible;
    enablePostProcess = s.enablePostProcess;
    distortionAmplitude = s.distortionAmplitude;
    distortionAnimationSpeed = s.distortionAnimationSpeed;
    distortionFrequency = s.distortionFrequency;
    sound0 = s.sound0;
    sound1 = s.sound1;
    sound0Delay = s.sound0Delay;
    sound1Delay = s.sound1Delay;
    desaturationColor = s.desaturationColor;
    source = s.source;
    id = s.id;
    orderIndex = s.orderIndex;
    // Walking orderList gives the copies rising keys in the same order as the originals. The id is
    // already copied when AddChild runs, so a generated id such as "#5" survives even though the
    // new key is different.
    for (uint32_t i = 0; i < s.orderList.Count(); ++i) {
        const CAnimatixObject* from = s.FindChildByKey(s.orderList[i]);
        if (!from) {
            continue;
        }
        AnimatixObjectPtr copy(new CAnimatixObject());
        if (!copy || !copy->CloneFrom(*from)) {
            return false;
        }
        AddChild(copy.Get());
    }
    return true;
}

CAnimatixObject* CAnimatixObject::FindItemRecursive(const String& itemId, bool visibleOnly) {
    if (visibleOnly && !IsVisible()) {
        return nullptr;
    }
    if (id == itemId) {
        return this;
    }
    // The first match wins, so with duplicate ids the child added earlier, or anything below it,
    // is found first.
    for (CChild& child : children) {
        if (child.object) {
            if (CAnimatixObject* found = child.object->FindItemRecursive(itemId, visibleOnly)) {
                return found;
            }
        }
    }
    // The external scene is searched last, so an id in this tree hides the same id inside the
    // external one.
    return playInfo.externalInstance ? playInfo.externalInstance->FindItemRecursive(itemId, visibleOnly) : nullptr;
}

bool CAnimatixObject::SetProperty(const String& propertyKey, const String& value) {
    if (propertyKey == String("texture")) {
        sprite = value;
        return true;
    }
    const bool width = propertyKey == String("size_x");
    if (!width && propertyKey != String("size_y")) {
        return false;
    }
    (width ? baseSize.x : baseSize.y) = float(std::strtod(value.c_str(), nullptr));
    return true;
}

void CAnimatixObject::Restart(float lengthFactor) {
    // The loop follows the chain of external instances, while recursion handles the children of
    // each one. Unlike RewindTree, this leaves the paused flag and playInfo.selected alone.
    for (CAnimatixObject* object = this; object; object = object->playInfo.externalInstance.Get()) {
        object->reversed = object->reversedLoaded;
        object->localTime = 0.0f;
        // Scaling starts from the base value, so repeated restarts do not compound: base 4 with
        // factor 0.5 gives 2 each time. A negative length such as -0.5 is not scaled, because
        // GetEffectiveLength multiplies it by the parent's length, which already carries the
        // factor.
        object->timelineLength =
            object->timelineLength < 0.0f ? object->timelineLengthBase : object->timelineLengthBase * lengthFactor;
        object->timelineStart =
            object->timelineStart < 0.0f ? object->timelineStartLoaded : object->timelineStartLoaded * lengthFactor;
        // This undoes ForceStop and SetVisible, going back to the loaded visibility.
        object->visible = object->visibleLoaded;
        object->playInfo.finishedEventSent = false;
        object->playInfo.sound0Played = false;
        object->playInfo.sound1Played = false;
        object->playInfo.lastChosenChild = -1;
        object->playInfo.lastLoopIndex = -1;
        object->loopCount = 0;
        for (CChild& child : object->children) {
            if (child.object) {
                child.object->Restart(lengthFactor);
            }
        }
    }
}

// Unlike Restart, this keeps the current timeline length, start, direction and visibility, but it
// does end a pause.
void CAnimatixObject::RewindTree(bool full) {
    localTime = 0.0f;
    loopCount = 0;
    // The pointer is not owned, so it is dropped rather than carried over to the next run.
    rootPlayInfo = nullptr;
    paused = false;
    if (full) {
        playInfo.Clear();
    } else {
        // With fewer than two variants there is nothing new to draw, so the existing instance is
        // kept and rewound instead of being built again.
        if (externalRandomPool >= 2) {
            // Dropped so that the next evaluation draws a new variant.
            if (playInfo.externalInstance) {
                playInfo.externalInstance->ClearContent();
                playInfo.externalInstance = nullptr;
            }
            playInfo.externalInstanceName = String();
        } else if (playInfo.externalInstance) {
            playInfo.externalInstance->RewindTree(false);
        }
        playInfo.lastChosenChild = -1;
        playInfo.lastLoopIndex = -1;
        // A child passed over by an earlier random choice would otherwise stay hidden, since
        // IsVisible requires this flag. In the full case playInfo.Clear sets it.
        playInfo.selected = true;
    }
    for (CChild& child : children) {
        if (child.object) {
            child.object->RewindTree(full);
        }
    }
}

void CAnimatixObject::HitTest(const Vec2& cursor, TMap<String, AnimatixObjectPtr>& hits) {
    // An invisible object ends the walk, hiding its children and its external instance too. At
    // each link the children are tested before the walk moves on to the external instance.
    for (CAnimatixObject* object = this; object && object->IsVisible();
         object = object->playInfo.externalInstance.Get()) {
        const CAnimatixPlayInfo& state = object->playInfo;
        // The rectangle comes from the last evaluation and is tested unrotated: centre (100, 50)
        // with size (40, 20) covers x 80 to 120 and y 40 to 60. Children are tested even when the
        // cursor misses this rectangle, as they may extend beyond it.
        const Vec2 half{state.size.x * 0.5f, state.size.y * 0.5f};
        if (cursor.x >= state.center.x - half.x && cursor.x <= state.center.x + half.x &&
            cursor.y >= state.center.y - half.y && cursor.y <= state.center.y + half.y) {
            hits.Set(object->id, AnimatixObjectPtr(object));
        }
        for (uint32_t i = 0; i < object->orderList.Count(); ++i) {
            if (CAnimatixObject* child = object->FindChildByKey(object->orderList[i])) {
                child->HitTest(cursor, hits);
            }
        }
    }
}

float CAnimatixObject::GetEffectiveLength() const {
    if (timelineLength >= 0.0f) {
        return timelineLength;
    }
    // Fractions resolve up the chain: -0.25 under a parent of 8 seconds gives 8 * -0.25 * -1 = 2
    // seconds.
    return parent ? parent->GetEffectiveLength() * timelineLength * -1.0f : 10.0f;
}

float CAnimatixObject::GetEffectiveStart() const {
    if (timelineStart >= 0.0f) {
        return timelineStart;
    }
    // The fraction is of the parent's length, not of this object's own: a start of -0.5 under an 8
    // second parent is 4 seconds.
    return parent ? parent->GetEffectiveLength() * timelineStart * -1.0f : 0.0f;
}

float CAnimatixObject::ResolveTime(float t) const {
    if (t >= 0.0f) {
        return t;
    }
    // Here the fraction is of the object's own length: t = -0.25 with a length of 4 seconds gives
    // 1 second.
    return parent ? GetEffectiveLength() * t * -1.0f : 0.0f;
}

// With start 2 and length 3 the object shows for local times 2 to 5, both ends included. A
// non-zero keepFinalVisible lifts both the end of the timeline and the loop limit, but not the
// visible and selected flags. Ancestors are not consulted, so tree walks must test from the top
// down.
bool CAnimatixObject::IsVisible() const {
    const float start = GetEffectiveStart();
    return (visibleBeforeStart || start <= localTime) &&
           (keepFinalVisible != 0 || localTime <= start + GetEffectiveLength()) && visible && playInfo.selected &&
           (keepFinalVisible != 0 || loopsRepeat <= 0 || loopCount < loopsRepeat);
}

// A looping object ends only by its loop count, so loopsRepeat of 0 or less never finishes.
// Otherwise it ends past its last moment or, when reversed, once it has run back before its start;
// exactly at either edge it is not yet final.
bool CAnimatixObject::IsFinal() const {
    if (loop) {
        return loopsRepeat > 0 && loopCount >= loopsRepeat;
    }
    const float start = GetEffectiveStart();
    return localTime > start + GetEffectiveLength() || (reversed && start > localTime);
}

// The external instance is cleared first because its children point back at it, and releasing the
// pointer alone would not free it.
CAnimatixPlayInfo::~CAnimatixPlayInfo() {
    if (externalInstance) {
        externalInstance->ClearContent();
    }
    delete baseMask;
}

// The evaluated geometry and colours, as well as lastChosenChild, keep their old values here;
// RewindTree and Restart reset lastChosenChild themselves where they need to.
void CAnimatixPlayInfo::Clear() {
    sprite.Clear();
    mask.Clear();
    refraction.Clear();
    if (externalInstance) {
        externalInstance->ClearContent();
        externalInstance = nullptr;
    }
    delete baseMask;
    // Must be nulled, since the destructor and later calls delete this pointer again.
    baseMask = nullptr;
    externalInstanceName = String();
    randomLoopOffset = -1.0f;
    finishedEventSent = false;
    sound0Played = false;
    sound1Played = false;
    lastLoopIndex = -1;
    timeOffset = 0.0f;
    selected = true;
}

// Size and UVs stay as they were; a later Resolve with the empty name sets the size to 0.
void CAnimatixSpriteSlot::Clear() {
    texture = nullptr;
    name = String();
}

void CAnimatixSpriteSlot::Resolve(bool setUVs, CAnimatixAtlas::CAtlasEntry* foundEntry, const AnimatixAtlasPtr& atlas) {
    if (name.IsEmpty()) {
        texture = nullptr;
        width = 0.0f;
        height = 0.0f;
        return;
    }
    const Vec2 whole[2] = {Vec2{0.0f, 0.0f}, Vec2{1.0f, 1.0f}};
    if (atlas) {
        if (const CAnimatixAtlas::CAtlasEntry* entry = atlas->entries.FindValue(name)) {
            if (texture != atlas->texture) {
                texture = atlas->texture;
            }
            if (foundEntry) {
                *foundEntry = *entry;
            }
            width = entry->pixelWidth;
            height = entry->pixelHeight;
            if (setUVs) {
                // The entry stores a corner and an extent, so the far corner is their sum: u 0.25
                // with width 0.5 ends at 0.75.
                uvLeftTop = Vec2{entry->u, entry->v};
                uvRightBottom = Vec2{entry->u + entry->width, entry->v + entry->height};
            }
        } else {
            // foundEntry is not written on this path, so the caller must give it usable values
            // beforehand.
            texture = GetAnimatixDefaultTexture();
            width = 0.0f;
            height = 0.0f;
            if (setUVs) {
                uvLeftTop = whole[0];
                uvRightBottom = whole[1];
            }
        }
        return;
    }
    // The loose texture is already bound, so the lookup is skipped. Size and UVs stay as the
    // earlier binding left them, even when setUVs is true.
    if (texture && texture->name == name) {
        return;
    }
    texture = GetAnimatixTexture(name);
    // On failure only the size is reset; the UV rectangle keeps its previous values.
    if (!texture) {
        width = 0.0f;
        height = 0.0f;
        return;
    }
    width = float(texture->width);
    height = float(texture->height);
    if (setUVs) {
        uvLeftTop = whole[0];
        uvRightBottom = whole[1];
    }
}
