// CAnimatixObject: construction defaults, children and keys, deep copies, searches and curve channels.
#include "animatix/AnimatixObject.h"

#include <atomic>

#include "core/MemoryManager.h"

namespace Animatix {

namespace AnimatixObjectLocal {
// Keys are unique across the process; templates are also read on the init and loading threads.
std::atomic<int32_t> g_nextKey{1};
}  // namespace AnimatixObjectLocal

const String& GetChannelId(int32_t channel) {
    static const String kIds[CHANNEL_COUNT] = {
        String("position"),         String("speed"),
        String("rotation"),         String("scale"),
        String("scale_y"),          String("alpha"),
        String("color"),            String("intensity"),
        String("uv_left_top"),      String("uv_right_bottom"),
        String("clipping"),         String("chromatc_aberration_x"),
        String("chromatc_aberration_y"), String("distortion_position"),
        String("distortion_height"), String("desaturation_strength"),
    };
    static const String kNone;
    return channel >= 0 && channel < CHANNEL_COUNT ? kIds[channel] : kNone;
}

void* CAnimatixObject::operator new(size_t size) noexcept {
    return g_memoryManager->Alloc(uint32_t(size), MEMTAG_ANIMATIX);
}

void CAnimatixObject::operator delete(void* address) { g_memoryManager->Free(address); }

CAnimatixObject::~CAnimatixObject() { ClearContent(); }

void CAnimatixObject::SetDefaults() {
    basePositionVertical = String("middle");
    basePositionHorizontal = String("center");
    anchorVertical = String("middle");
    anchorHorizontal = String("center");
}

void CAnimatixObject::ClearContent() {
    for (CChild& child : children) {
        if (child.object) {
            child.object->ClearContent();
        }
    }
    children.Clear();
    orderList.Clear();
    for (CurvePtr& curve : curves) {
        curve = nullptr;
    }
    parent = nullptr;
    atlas = nullptr;
}

void CAnimatixObject::AddChild(CAnimatixObject* child) {
    if (!child) {
        return;
    }
    CChild record;
    record.key = AnimatixObjectLocal::g_nextKey.fetch_add(1);
    record.object = child;
    child->key = record.key;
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
        ObjectPtr keep = children[i].object;
        TDynArray<CChild, TaggedAllocator<MEMTAG_ANIMATIX>> rest;
        for (uint32_t j = 0; j < children.Count(); ++j) {
            if (j != i) {
                rest.Add(children[j]);
            }
        }
        children = rest;
        orderList.Remove(childKey);
        keep->parent = nullptr;
        return true;
    }
    return false;
}

CAnimatixObject* CAnimatixObject::GetChildByKey(int32_t childKey) const {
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
    return low < children.Count() && children[low].key == childKey ? children[low].object.Get() : nullptr;
}

CAnimatixObject* CAnimatixObject::GetChildInOrder(uint32_t index) const {
    return index < orderList.Count() ? GetChildByKey(orderList[index]) : nullptr;
}

CCurve2D* CAnimatixObject::EnsureCurve(int32_t channel) {
    if (channel < 0 || channel >= CHANNEL_COUNT) {
        return nullptr;
    }
    if (!curves[channel]) {
        curves[channel] = new CCurve2D(false);
        if (!curves[channel]) {
            return nullptr;
        }
        const bool alongLength = channel == CHANNEL_POSITION || channel == CHANNEL_CLIPPING ||
                                 channel == CHANNEL_UV_LEFT_TOP || channel == CHANNEL_UV_RIGHT_BOTTOM;
        if (!alongLength) {
            curves[channel]->useXAsTime = true;
            ++curves[channel]->version;
        }
    }
    return curves[channel].Get();
}

void CAnimatixObject::Clone(const CAnimatixObject& sourceObject) { CloneFrom(sourceObject); }

bool CAnimatixObject::CloneFrom(const CAnimatixObject& s) {
    if (&s == this) {
        return true;
    }
    ClearContent();
    stereoDistance = s.stereoDistance;
    baseSize = s.baseSize;
    baseSizeType = s.baseSizeType;
    basePositionType = s.basePositionType;
    basePositionVertical = s.basePositionVertical;
    basePositionHorizontal = s.basePositionHorizontal;
    for (int32_t c = 0; c < CHANNEL_COUNT; ++c) {
        if (s.curves[c]) {
            CCurve2D* own = EnsureCurve(c);
            if (own) {
                *own = *s.curves[c];
            }
        }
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
    timelineStartLoaded = s.timelineStartLoaded;
    timelineLengthBase = s.timelineLengthBase;
    timelineStart = s.timelineStartLoaded;
    timelineLength = s.timelineLengthBase;
    reversedLoaded = s.reversedLoaded;
    reversed = s.reversedLoaded;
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
    for (uint32_t i = 0; i < s.orderList.Count(); ++i) {
        const CAnimatixObject* from = s.GetChildByKey(s.orderList[i]);
        if (!from) {
            continue;
        }
        ObjectPtr copy(new CAnimatixObject());
        if (!copy || !copy->CloneFrom(*from)) {
            return false;
        }
        AddChild(copy.Get());
    }
    return true;
}

CAnimatixObject* CAnimatixObject::FindItemRecursive(const String& itemId, bool visibleOnly) {
    if (visibleOnly && !visible) {
        return nullptr;
    }
    if (id == itemId) {
        return this;
    }
    for (uint32_t i = 0; i < orderList.Count(); ++i) {
        CAnimatixObject* child = GetChildByKey(orderList[i]);
        if (child) {
            if (CAnimatixObject* found = child->FindItemRecursive(itemId, visibleOnly)) {
                return found;
            }
        }
    }
    return nullptr;
}

float CAnimatixObject::GetEffectiveLength() const {
    if (timelineLength >= 0.0f) {
        return timelineLength;
    }
    return parent ? parent->GetEffectiveLength() * timelineLength * -1.0f : 10.0f;
}

float CAnimatixObject::GetEffectiveStart() const {
    if (timelineStart >= 0.0f) {
        return timelineStart;
    }
    return parent ? parent->GetEffectiveLength() * timelineStart * -1.0f : 0.0f;
}

float CAnimatixObject::ResolveTime(float t) const {
    if (t >= 0.0f) {
        return t;
    }
    return parent ? GetEffectiveLength() * t * -1.0f : 0.0f;
}

bool CAnimatixObject::IsVisible() const {
    const float start = GetEffectiveStart();
    return (visibleBeforeStart || start <= localTime) &&
           (keepFinalVisible != 0 || localTime <= start + GetEffectiveLength()) && visible && selected &&
           (keepFinalVisible != 0 || loopsRepeat <= 0 || loopCount < loopsRepeat);
}

bool CAnimatixObject::IsFinal() const {
    if (loop) {
        return loopsRepeat > 0 && loopCount >= loopsRepeat;
    }
    const float start = GetEffectiveStart();
    return localTime > start + GetEffectiveLength() || (reversed && start > localTime);
}

}  // namespace Animatix
