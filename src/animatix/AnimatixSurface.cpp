// Animatix on world surfaces: pick lists, outline bounds, and the manager's surface scenes.
#include "animatix/AnimatixSurface.h"

#include <cstring>

#include "animatix/AnimatixManager.h"
#include "core/CrtRand.h"
#include "core/MemoryManager.h"

namespace AnimatixSurfaceLocal {

// The largest finite float: Pick starts its hit distance here, and finding it unchanged means that
// nothing was hit.
constexpr float kFarAway = 3.4028235e38f;

float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 Sub(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Scale(const Vec3& a, float s) { return Vec3{a.x * s, a.y * s, a.z * s}; }

// A vertex of a scene's clip polygon, attributes 0.
CAnimatixShapeVertex Corner(float x, float y) {
    CAnimatixShapeVertex vertex;
    vertex.x = x;
    vertex.y = y;
    return vertex;
}

}  // namespace AnimatixSurfaceLocal

// Only forgets the arrays; Free is the one that returns their memory.
void AnimatixPickList::Clear() {
    triangles = nullptr;
    values = nullptr;
    triangleCount = 0;
    channelCount = 0;
}

// Arrays already held must be freed before this call, since their pointers are overwritten. A
// count of 0 or less gives a valid empty list. Otherwise each index needs a SetTriangle before
// Pick, which tests them all.
bool AnimatixPickList::Init(int32_t count) {
    triangleCount = count > 0 ? count : 0;
    channelCount = 2;
    triangles = nullptr;
    values = nullptr;
    if (triangleCount == 0) {
        return true;
    }
    triangles = static_cast<Triangle*>(
        g_memoryManager->Alloc(uint32_t(sizeof(Triangle)) * uint32_t(triangleCount), MEMTAG_DEFAULT));
    values = static_cast<Values*>(
        g_memoryManager->Alloc(uint32_t(sizeof(Values)) * uint32_t(triangleCount * channelCount), MEMTAG_DEFAULT));
    // If just one of the two allocations worked, Free returns that one and leaves the list empty.
    if (!triangles || !values) {
        Free();
        return false;
    }
    return true;
}

void AnimatixPickList::Free() {
    if (triangles) {
        g_memoryManager->Free(triangles);
    }
    if (values) {
        g_memoryManager->Free(values);
    }
    // With the pointers reset, a second Free finds nothing to do.
    Clear();
}

// Stores the triangle's plane and two more planes that yield the corner weights directly: g is 0
// at a and b and 1 at c, h is 0 at a and c and 1 at b. For a (0,0,0), b (2,0,0), c (0,2,0): n is
// (0,0,4), g is (0,0.5,0) and h is (0.5,0,0).
void AnimatixPickList::SetTriangle(int32_t index, const Vec3& a, const Vec3& b, const Vec3& c,
                                   const Values* channelValues) {
    using namespace AnimatixSurfaceLocal;
    if (index < 0 || index >= triangleCount || !triangles) {
        return;
    }
    Triangle& tri = triangles[index];
    const Vec3 e1 = Sub(b, a);
    const Vec3 e2 = Sub(c, a);
    tri.n = Cross(e1, e2);
    tri.d = Dot(tri.n, a);
    // A triangle of no area gets non-finite planes: every comparison of its test fails.
    const float s = 1.0f / Dot(tri.n, tri.n);
    tri.g = Scale(Cross(tri.n, e1), s);
    tri.g0 = -Dot(tri.g, a);
    tri.h = Scale(Cross(e2, tri.n), s);
    tri.h0 = -Dot(tri.h, a);
    // Values lie triangle by triangle: with two channels, channel 1 of triangle 3 is at 3 * 2 + 1
    // = 7. A null channelValues leaves them as they were; otherwise it must hold one entry per
    // channel.
    for (int32_t channel = 0; channel < channelCount && channelValues; ++channel) {
        values[index * channelCount + channel] = channelValues[channel];
    }
}

// Changes hit only when this triangle is struck at a smaller t than the one stored, so calls over
// a list narrow it to the smallest. The index is not checked here.
bool AnimatixPickList::IntersectTriangle(const Vec3& origin, const Vec3& direction, Hit& hit, int32_t index) const {
    using namespace AnimatixSurfaceLocal;
    const Triangle& tri = triangles[index];
    const float det = Dot(tri.n, direction);
    const float num = tri.d - Dot(tri.n, origin);
    // The distance is num / det, but the comparison is multiplied out to put off the division.
    // Written as a negation, it also rejects a NaN.
    if (!(num < hit.t * det)) {
        return false;
    }
    // This is the hit point times det, so the weights below come out times det as well. With the
    // triangle above, origin (0.5,0.5,-1) and direction (0,0,1): det and num are 4, q is (2,2,0),
    // both weights are 1.
    const Vec3 q{origin.x * det + direction.x * num, origin.y * det + direction.y * num,
                 origin.z * det + direction.z * num};
    const float wc = Dot(tri.g, q) + tri.g0 * det;
    const float wb = Dot(tri.h, q) + tri.h0 * det;
    // Needing 0 < wc < det also demands a positive det: rays parallel to the plane or running
    // against the normal never hit. Points exactly on an edge count as misses.
    if (!(0.0f < wc && wc < det && 0.0f < wb && wb < det && wc + wb < det)) {
        return false;
    }
    // det is above 0 by now, so the division is defined. In the example r is 0.25, which gives t =
    // 1 and weights of 0.25 for b and c.
    const float r = 1.0f / det;
    hit.t = num * r;
    hit.weightC = wc * r;
    hit.weightB = wb * r;
    hit.point = Scale(q, r);
    hit.triangle = index;
    return true;
}

// On a hit, output receives one float per channel, so it needs room for channelCount of them; on a
// miss it is left untouched.
bool AnimatixPickList::Pick(const Vec3& origin, const Vec3& direction, float* output) const {
    Hit hit{};
    hit.t = AnimatixSurfaceLocal::kFarAway;
    hit.triangle = -1;
    for (int32_t i = 0; i < triangleCount; ++i) {
        IntersectTriangle(origin, direction, hit, i);
    }
    if (hit.t == AnimatixSurfaceLocal::kFarAway || hit.triangle < 0) {
        return false;
    }
    // The three weights sum to 1, so corner a gets the rest: 0.25 and 0.25 for b and c leave 0.5.
    const float wa = 1.0f - hit.weightC - hit.weightB;
    for (int32_t channel = 0; channel < channelCount; ++channel) {
        const Values& v = values[hit.triangle * channelCount + channel];
        output[channel] = wa * v.a + hit.weightC * v.c + hit.weightB * v.b;
    }
    return true;
}

// The bounds start inside out so that the first point sets both. No points at all leaves min above
// max, and coordinates must lie within the starting limits to be measured rightly.
void GetPointsBounds(const TDynArray<Vec2>& points, Vec2& min, Vec2& max) {
    min = Vec2{999999.875f, 999999.875f};
    max = Vec2{-999999.875f, -999999.875f};
    for (uint32_t i = 0; i < points.Count(); ++i) {
        const Vec2& p = points[i];
        min.x = p.x < min.x ? p.x : min.x;
        min.y = p.y < min.y ? p.y : min.y;
        max.x = p.x > max.x ? p.x : max.x;
        max.y = p.y > max.y ? p.y : max.y;
    }
}

// ---- The manager's surface scenes ----

AnimatixObjectPtr CAnimatixManager::CreateSurfaceScene(const String& name, const TDynArray<Vec2>& outline) {
    // Builds the object tree and registers it under its root pointer, but leaves it inactive and
    // hidden; StartSurfaceScene later finds it by that root. An empty pointer means the template
    // could not be instantiated, and nothing is registered then.
    const String path = CAnimatixObject::GetScenePath(name);
    AnimatixObjectPtr root(new CAnimatixObject());
    if (!root) {
        return root;
    }
    if (!CAnimatixObject::InstantiateTemplate(root.Get(), WithSceneExtension(path))) {
        // A failed instantiation may have built part of the tree, so its content is cleared before
        // the root is let go.
        root->ClearContent();
        return AnimatixObjectPtr();
    }
    root->baseSize = Vec2{1.0f, 1.0f};
    root->baseSizeType = 0;
    std::unique_ptr<CPlaying>& slot = m_playing[root.Get()];
    slot.reset(new CPlaying());
    CPlaying& entry = *slot;
    root->RewindTree(true);
    entry.clearRootOnRelease = false;
    entry.root = root;
    entry.time = 0.0f;
    entry.length = root->GetEffectiveLength();
    entry.active = false;
    entry.paused = false;
    entry.visible = false;
    Vec2 min;
    Vec2 max;
    GetPointsBounds(outline, min, max);
    // The outline's box gives size and centre: corners (0,0), (4,0), (4,2) and (0,2) make size (4,
    // 2) and centre (2, 1).
    entry.rootInfo.size = Vec2{max.x - min.x, max.y - min.y};
    entry.followScreenWidth = false;
    entry.followScreenHeight = false;
    entry.relativePosition = Vec2{0.5f, 0.5f};
    entry.rootInfo.center = Vec2{min.x + entry.rootInfo.size.x * 0.5f, min.y + entry.rootInfo.size.y * 0.5f};
    entry.rootInfo.scale = Vec2{1.0f, 1.0f};
    entry.rootInfo.shape.Clear();
    // The clip polygon takes the outline's own points, so an outline that is not a rectangle still
    // clips to its true form.
    for (uint32_t i = 0; i < outline.Count(); ++i) {
        entry.rootInfo.shape.Add(AnimatixSurfaceLocal::Corner(outline[i].x, outline[i].y));
    }
    entry.rootInfo.clipToRootPolygon = true;
    return root;
}

int32_t CAnimatixManager::StartSurfaceScene(float blendTime, IAnimatixSurfaceOwner* entity, bool soundEnabled,
                                            const Vec2& size, const AnimatixObjectPtr& root) {
    // Only a root registered by CreateSurfaceScene can start; others give -1. Starting a scene
    // that is already active keeps its handle, size and fade, and renews just the sound flag, the
    // owner and the time.
    CPlaying* entry = root ? FindPlaying(root.Get()) : nullptr;
    if (!entry) {
        return -1;
    }
    entry->soundEnabled = soundEnabled;
    entry->owningEntity = entity;
    if (!entry->active) {
        if (blendTime > 0.0f) {
            entry->fadeElapsed = 0.0f;
            entry->fadeDuration = blendTime;
            entry->fadeFrom = 0.0f;
            entry->fadeTo = 1.0f;
            entry->fadeAlpha = 0.0f;
        } else {
            entry->fadeDuration = 0.0f;
            entry->fadeAlpha = 1.0f;
        }
        entry->active = true;
        root->RewindTree(true);
        root->Restart(1.0f);
        entry->rootInfo.startRandomizedByCaller = true;
        // The given size replaces the outline's bounds: the scene now spans (0, 0) to size, and
        // the clip polygon becomes that rectangle.
        entry->rootInfo.size = size;
        entry->relativePosition = Vec2{0.5f, 0.5f};
        entry->rootInfo.center = Vec2{size.x * 0.5f, size.y * 0.5f};
        entry->rootInfo.shape.Clear();
        entry->rootInfo.shape.Add(AnimatixSurfaceLocal::Corner(0.0f, 0.0f));
        entry->rootInfo.shape.Add(AnimatixSurfaceLocal::Corner(size.x, 0.0f));
        entry->rootInfo.shape.Add(AnimatixSurfaceLocal::Corner(size.x, size.y));
        entry->rootInfo.shape.Add(AnimatixSurfaceLocal::Corner(0.0f, size.y));
        // Each activation takes a new handle, and the map entry is what lets calls by handle reach
        // this root.
        entry->handle = AnimatixHandleCounter()++;
        m_handles[entry->handle] = root;
    }
    entry->time = 0.0f;
    if (root->loopStartRandom) {
        // A negative lower end counts as 0 and a negative upper end means the whole length. With a
        // range of (1, -1) and a length of 5, a draw at half of kCrtRandMax starts at 1 + 0.5 * 4
        // = 3.
        const float lo = root->loopStartRandomRange.x > 0.0f ? root->loopStartRandomRange.x : 0.0f;
        const float hi =
            root->loopStartRandomRange.y < 0.0f ? root->GetEffectiveLength() : root->loopStartRandomRange.y;
        entry->time = lo + float(CrtRand()) / float(kCrtRandMax) * (hi - lo);
    }
    root->Update(entry->time, &entry->rootInfo, AnimatixAtlasPtr());
    return entry->handle;
}

// False means only that the root is not registered; a scene already stopped gives true. Sounds end
// at once, even when the picture still fades.
bool CAnimatixManager::StopSurfaceScene(float blendTime, const AnimatixObjectPtr& root) {
    CPlaying* entry = root ? FindPlaying(root.Get()) : nullptr;
    if (!entry) {
        return false;
    }
    if (!entry->active) {
        return true;
    }
    StopSceneSounds(*entry);
    if (blendTime > 0.0f) {
        entry->fadeElapsed = 0.0f;
        // The time is scaled by the alpha still left, so a half-faded scene keeps the same pace:
        // alpha 0.5 with a blend time of 2 fades over 1. The scene stays active, with its handle,
        // during the fade.
        entry->fadeDuration = entry->fadeAlpha * blendTime;
        entry->fadeFrom = entry->fadeAlpha;
        entry->fadeTo = 0.0f;
        // A scene faded out already has no fade left to run: it stops now instead of playing on unseen.
        if (entry->fadeDuration > 0.0f) {
            return true;
        }
    }
    entry->fadeAlpha = 1.0f;
    // The handle is copied because the script call below may destroy the entry. That call comes
    // before the erase, so the handle is still mapped while the script runs.
    const int32_t handle = entry->handle;
    if (entry->scriptId != -1) {
        ActiveChanged(handle, false);
        entry = FindPlaying(root.Get());  // the script may have released the scene
        if (!entry) {
            return true;
        }
    }
    m_handles.erase(handle);
    // The entry itself stays registered, so the same root can be started again under a new handle.
    entry->active = false;
    entry->handle = -1;
    entry->time = 0.0f;
    return true;
}

void CAnimatixManager::ReleaseSurfaceScene(const AnimatixObjectPtr& root) {
    if (!root) {
        return;
    }
    // This extra reference keeps the object alive to the end of the function, even if the caller's
    // pointer goes away with the erased entry.
    const AnimatixObjectPtr held = root;
    held->ClearContent();
    CPlaying* entry = FindPlaying(held.Get());
    if (!entry) {
        return;
    }
    // A handle of -1 marks a scene that was stopped, whose mapping is already gone. The handle and
    // depth must be read before EraseEntry destroys the entry.
    if (entry->handle != -1) {
        RemoveHandle(entry->handle, entry->depth);
    }
    EraseEntry(held.Get());
}

void CAnimatixManager::UpdateCursor(int32_t handle, const Vec2& cursor) {
    // A handle that matches no scene is ignored, so a cursor update arriving after a stop has no
    // effect.
    if (CPlaying* entry = FindByHandle(handle)) {
        UpdateHover(*entry, cursor);
    }
}
