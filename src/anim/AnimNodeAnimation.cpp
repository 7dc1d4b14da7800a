// Animation leaves: control creation and activation, the weight pass into controls, loop events, queries.
#include "anim/AnimNodeAnimation.h"

#include <cmath>
#include <unordered_map>

#include "anim/AnimEvents.h"
#include "anim/AnimatedSkeleton.h"
#include "resources/HavokRes.h"
#include "script/host/AgentEventCall.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/vm/SCVM.h"

namespace AnimNodeAnimationLocal {

// Implements the blend-tree leaves that play one animation each and connect it to the kit's
// animated skeleton. A leaf takes a counted resource, makes a control on its binding if the
// skeletons match, and adds that control to the kit on DynamicActivate. The weight pass then sets
// the control's master and track weights and moves the event cursor along with its local time.
// Loop callbacks from the kit go through the listener to scripts, which know a control by its
// number in a shared handle table. The control points to its resource without counting it, so
// teardown drops the control first.
std::unordered_map<uint32_t, CAnimAnimationControl*>& HandleTable() {
    static std::unordered_map<uint32_t, CAnimAnimationControl*> table;
    return table;
}
uint32_t g_nextHandle = 1;

// The arguments are pushed in the order the script handler receives them: handle, delta, wraps.
void ScriptAgentEvent(int32_t owner, int32_t code, int32_t handle, float delta, int32_t wraps) {
    BeginAgentEventCall(owner, code).PushInt(handle).PushFloat(delta).PushInt(wraps).Finish();
}

// Same bones (names and parents) and the same float slots.
bool SameSkeleton(const physkit::Skeleton& a, const physkit::Skeleton& b) {
    // Comparing sizes first also keeps the loop below inside both bone arrays. Float slots are
    // matched by count alone, while bones are matched one by one, so the same bones in another
    // order do not pass.
    if (a.bones.size() != b.bones.size() || a.floatSlots.size() != b.floatSlots.size() ||
        a.referenceFloats.size() != b.referenceFloats.size()) {
        return false;
    }
    for (size_t i = 0; i < a.bones.size(); ++i) {
        if (a.bones[i].name != b.bones[i].name || a.bones[i].parent != b.bones[i].parent) {
            return false;
        }
    }
    return true;
}

// Rotation of a kit quaternion rebuilt through its matrix (orthonormalised), as an engine quaternion.
Vec4 EngineRotationOf(const physkit::QsTransform& frame) {
    physkit::QsTransform unit = frame;
    // Unit scale keeps the axis lengths near 1, so the matrix holds the rotation without the
    // frame's scaling.
    unit.scale = {1.0f, 1.0f, 1.0f, 0.0f};
    const physkit::Matrix4 m = physkit::TransformToMatrix(unit);
    float axes[3][3] = {{m.m[0], m.m[1], m.m[2]}, {m.m[4], m.m[5], m.m[6]}, {0, 0, 0}};
    auto normalise = [](float* v) {
        const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // A collapsed axis becomes (1, 0, 0) instead of being divided by a length near zero.
        if (length <= 1e-7f) {
            v[0] = 1.0f;
            v[1] = v[2] = 0.0f;
        } else {
            v[0] /= length;
            v[1] /= length;
            v[2] /= length;
        }
    };
    normalise(axes[0]);
    normalise(axes[1]);
    // The third axis is the cross product of the first two, not read from the matrix, so the
    // result has no mirroring.
    axes[2][0] = axes[0][1] * axes[1][2] - axes[0][2] * axes[1][1];
    axes[2][1] = axes[0][2] * axes[1][0] - axes[0][0] * axes[1][2];
    axes[2][2] = axes[0][0] * axes[1][1] - axes[0][1] * axes[1][0];
    normalise(axes[2]);
    // r(row, col): column c is axis c.
    auto r = [&axes](int row, int col) { return axes[col][row]; };
    float x, y, z, w;
    const float trace = r(0, 0) + r(1, 1) + r(2, 2);
    // Standard matrix-to-quaternion split: with a positive trace w is large enough to divide by.
    // Otherwise the largest diagonal entry picks the component to solve first, which keeps s away
    // from zero. A half turn about x has diagonal (1, -1, -1) and trace -1, so the next branch
    // gives s = 4, x = 1 and w = 0.
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        w = 0.25f * s;
        x = (r(2, 1) - r(1, 2)) / s;
        y = (r(0, 2) - r(2, 0)) / s;
        z = (r(1, 0) - r(0, 1)) / s;
    } else if (r(0, 0) > r(1, 1) && r(0, 0) > r(2, 2)) {
        const float s = std::sqrt(1.0f + r(0, 0) - r(1, 1) - r(2, 2)) * 2.0f;
        w = (r(2, 1) - r(1, 2)) / s;
        x = 0.25f * s;
        y = (r(0, 1) + r(1, 0)) / s;
        z = (r(0, 2) + r(2, 0)) / s;
    } else if (r(1, 1) > r(2, 2)) {
        const float s = std::sqrt(1.0f + r(1, 1) - r(0, 0) - r(2, 2)) * 2.0f;
        w = (r(0, 2) - r(2, 0)) / s;
        x = (r(0, 1) + r(1, 0)) / s;
        y = 0.25f * s;
        z = (r(1, 2) + r(2, 1)) / s;
    } else {
        const float s = std::sqrt(1.0f + r(2, 2) - r(0, 0) - r(1, 1)) * 2.0f;
        w = (r(1, 0) - r(0, 1)) / s;
        x = (r(0, 2) + r(2, 0)) / s;
        y = (r(1, 2) + r(2, 1)) / s;
        z = 0.25f * s;
    }
    // The engine form puts w first and negates the vector part. With first axis (0, 1, 0) and
    // second axis (-1, 0, 0) the trace is 1, w and z are both about 0.707, and the result is
    // (0.707, 0, 0, -0.707).
    return Vec4{w, -x, -y, -z};
}

}  // namespace AnimNodeAnimationLocal

CAnimAnimationControl::CAnimAnimationControl(const physkit::AnimationBinding* binding, uint32_t maxLoops,
                                             CHavokRes* playing)
    : physkit::AnimationControl(binding, false, maxLoops), resource(playing) {
    auto& table = AnimNodeAnimationLocal::HandleTable();
    uint32_t& next = AnimNodeAnimationLocal::g_nextHandle;
    // 0 means "no control" to scripts, so it is skipped, as are numbers still held by live
    // controls. This matters once the 32-bit counter has wrapped round.
    while (next == 0 || table.count(next)) {
        ++next;
    }
    handle = next++;
    table[handle] = this;
}

// Erasing the entry makes FromHandle return null for a handle that scripts still keep after the
// control is gone.
CAnimAnimationControl::~CAnimAnimationControl() { AnimNodeAnimationLocal::HandleTable().erase(handle); }

CAnimAnimationControl* CAnimAnimationControl::FromHandle(uint32_t handle) {
    auto& table = AnimNodeAnimationLocal::HandleTable();
    const auto it = table.find(handle);
    return it == table.end() ? nullptr : it->second;
}

void (*CAnimAnimationListener::s_agentEvent)(int32_t, int32_t, int32_t, float,
                                             int32_t) = AnimNodeAnimationLocal::ScriptAgentEvent;

void CAnimAnimationListener::LoopOverflow(physkit::AnimationControl& control, float deltaTime, uint32_t wraps) {
    Report(control, deltaTime, wraps);
}

void CAnimAnimationListener::LoopUnderflow(physkit::AnimationControl& control, float deltaTime, uint32_t wraps) {
    Report(control, deltaTime, wraps);
}

void CAnimAnimationListener::Report(physkit::AnimationControl& control, float deltaTime, uint32_t wraps) {
    // A control with no weight stays silent, so animations that are blended out raise no loop
    // events. Owner -1 stands for no script object, and a null s_agentEvent turns reporting off.
    if (!(control.GetMasterWeight() > 0.0f) || ownerId == -1 || !s_agentEvent) {
        return;
    }
    // Every control a listener hears is one of ours.
    const uint32_t handle = static_cast<CAnimAnimationControl&>(control).GetHandle();
    s_agentEvent(ownerId, 8, int32_t(handle), deltaTime, int32_t(wraps));
}

// Shared by both leaf kinds. The node is entered in the skeleton's general node list and also in
// its list of animation leaves.
CAnimNodeAnimation::CAnimNodeAnimation(CAnimAnimatedSkeleton* owner, SlotTag) : CAnimNode(owner) {
    if (owner) {
        owner->AddNode(this, false);
        owner->AddAnimationNode(this);
    }
}

CAnimNodeAnimation::CAnimNodeAnimation(CAnimAnimatedSkeleton* owner, const String& name, bool loop)
    : CAnimNodeAnimation(owner, SlotTag{}) {
    // Stored before the load is tried, so the name survives a missing file.
    requestedName = NormaliseResourceName(name);
    resource = g_havokResManager.Get(name);
    if (resource) {
        CreateControl(loop);
    }
}

CAnimNodeAnimation::~CAnimNodeAnimation() {
    delete events;
    if (control) {
        // The control goes before the resource because its resource pointer is not counted.
        control->RemoveReference();
    }
    if (resource) {
        resource->Release();
    }
}

void CAnimNodeAnimation::CreateControl(bool loop) {
    const physkit::Skeleton* own = skeleton ? skeleton->GetSkeleton() : nullptr;
    const physkit::Skeleton* theirs = resource->GetFirstSkeleton();
    const physkit::AnimationBinding* binding = resource->GetSingleBinding();
    // A packfile without skeleton or single binding cannot be checked or bound: no control.
    if (!own || !theirs || !binding || !binding->animation || !AnimNodeAnimationLocal::SameSkeleton(*theirs, *own)) {
        return;
    }
    // A looping animation passes 0 as its loop limit, a one-shot passes 1.
    control = new CAnimAnimationControl(binding, loop ? 0u : 1u, resource);
    control->SetLocalTime(0.0f);
    // Eased out and at weight 0, the new control adds nothing to the pose. It takes both
    // DynamicActivate, which eases it in, and UpdateWeights, which sets the master weight, to make
    // it visible.
    control->EaseOut(physkit::kInstantEaseSpeed);
    control->SetMasterWeight(0.0f);
    control->SetExtractedMotionWeight(1.0f);
    control->SetPlaybackSpeed(1.0f);
}

// Each call adds one more listener entry and one more control entry, with no check for an earlier
// activation. DynamicDeactivate therefore removes them in loops.
void CAnimNodeAnimation::DynamicActivate() {
    if (!control || !skeleton || !skeleton->GetAnimatedSkeleton()) {
        return;
    }
    control->AddListener(skeleton->GetListener());
    control->EaseIn(physkit::kInstantEaseSpeed);
    skeleton->GetAnimatedSkeleton()->AddAnimationControl(control);
}

void CAnimNodeAnimation::DynamicDeactivate() {
    if (!control || !skeleton || !skeleton->GetAnimatedSkeleton()) {
        return;
    }
    // Every activation added one entry of each; leaving one behind would keep blending a dropped control.
    physkit::AnimatedSkeleton* animated = skeleton->GetAnimatedSkeleton();
    // Counting down keeps the index in range as entries are removed.
    for (int i = animated->GetAnimationControlCount() - 1; i >= 0; --i) {
        if (animated->GetAnimationControl(i) == control) {
            animated->RemoveAnimationControl(control);
        }
    }
    for (int i = control->GetListenerCount(); i > 0; --i) {
        control->RemoveListener(skeleton->GetListener());
    }
}

void CAnimNodeAnimation::UpdateWeights(float parentWeight, float* boneWeights, float*) {
    // Skips a leaf that is already silent under a silent parent. When the parent has just dropped
    // to 0, computedWeight still holds the old value, so one more pass runs to set the control to
    // 0 and flush the events.
    if (!control || (computedWeight == 0.0f && parentWeight == 0.0f)) {
        return;
    }
    const float oldWeight = computedWeight;
    computedWeight = GetWeight() * parentWeight;
    control->SetMasterWeight(computedWeight);
    if (events) {
        if (computedWeight > 0.0f) {
            if (oldWeight == 0.0f) {
                // Just became active: start from where the control was a frame ago so this frame's events fire.
                float earlier;
                int loops;
                control->GetFutureTime(-skeleton->GetLastStep(), earlier, loops);
                // At local time 0.5 with a last step of 0.1 the cursor starts at 0.4, and the
                // Advance below covers the stretch up to 0.5. At 0.05 the step back passes the
                // start, loops is negative, and the cursor starts at 0.
                events->Seek(loops < 0 ? 0.0f : earlier);
            }
            events->Advance(control->GetLocalTime());
        } else if (events->started) {
            // The weight has just gone to 0: the cursor is brought up to the current time once
            // more before it is flushed.
            events->Advance(control->GetLocalTime());
            events->Flush();
        }
    }
    const physkit::AnimationBinding* binding = control->GetBinding();
    const int bones = skeleton->GetBoneCount();
    const std::vector<int16_t>& map = binding->transformTrackToBone;
    for (int bone = 0; bone < bones; ++bone) {
        int track = -1;
        // An empty map means track i drives bone i. Otherwise the first track mapped to the bone
        // is used.
        if (map.empty()) {
            track = bone;
        } else {
            for (size_t t = 0; t < map.size(); ++t) {
                if (map[t] == bone) {
                    track = int(t);
                    break;
                }
            }
        }
        // A bone without a track has no weight to set; SetTrackWeight ignores tracks past the animation's.
        if (track >= 0) {
            // Scales a weight from 0 to 1 to a byte and cuts off the fraction: 0.5 gives 127.5,
            // stored as 127. boneWeights must hold one value in that range for each skeleton bone.
            control->SetTrackWeight(track, uint8_t(boneWeights[bone] * 255.0f));
        }
    }
}

void CAnimNodeAnimation::Deactivate() {
    if (events && events->started) {
        events->Flush();
    }
    // With the weight at 0, the next pass that gives this leaf weight counts as a fresh start and
    // places the event cursor again.
    computedWeight = 0.0f;
}

String CAnimNodeAnimation::GetDescription() const {
    if (!control) {
        return "Animation invalid";
    }
    // A control is made only from a loaded resource, so resource is not null here. The loop keeps
    // what follows the last slash of either kind: "anims/move/walk.hkx" becomes "walk.hkx".
    const char* name = resource->name.c_str();
    const char* file = name;
    for (const char* p = name; *p; ++p) {
        if (*p == '\\' || *p == '/') {
            file = p + 1;
        }
    }
    return String::Format("Animation %s ( weight: %g, progress: %g, speed: %g )", file,
                          double(control->GetMasterWeight()), double(control->GetLocalTime()),
                          double(control->GetPlaybackSpeed()));
}

void CAnimNodeAnimation::RecursiveOverrideSpeed(float speed) {
    // A control paused at speed 0 stays paused when the speed of a whole branch is overridden.
    // SetSpeed is the call that can start it again.
    if (control && control->GetPlaybackSpeed() != 0.0f) {
        control->SetPlaybackSpeed(speed);
    }
}

void CAnimNodeAnimation::SetLocalTime(float t) {
    if (control) {
        control->SetLocalTime(t);
    }
    if (events) {
        // The cursor jumps with the control, so events between the old and the new time are not
        // played through.
        events->Seek(t);
    }
}

float CAnimNodeAnimation::GetLocalTime() const { return control ? control->GetLocalTime() : 0.0f; }

void CAnimNodeAnimation::SetSpeed(float speed) {
    if (control) {
        control->SetPlaybackSpeed(speed);
        // Clearing the count lets the loop limit start afresh, which matters for a one-shot that
        // has already used its single loop.
        control->SetLoopsDone(0);
    }
}

float CAnimNodeAnimation::GetSpeed() const { return control ? control->GetPlaybackSpeed() : 0.0f; }

int32_t CAnimNodeAnimation::GetAnimation() const { return control ? int32_t(control->GetHandle()) : 0; }

// Empty when the file loaded but did not fit the skeleton, since the test is on the control and
// not on the resource.
String CAnimNodeAnimation::GetAnimationName() const { return control ? resource->name : String(""); }

float CAnimNodeAnimation::GetAnimationLength() const { return control ? control->GetDuration() : 0.0f; }

const physkit::Animation* CAnimNodeAnimation::SingleExtractedMotion() const {
    if (!control) {
        return nullptr;
    }
    const physkit::Animation* animation = resource->GetSingleAnimation();
    return animation && !animation->extractedMotion.empty() ? animation : nullptr;
}

Vec3 CAnimNodeAnimation::GetAnimationTransposition(float time) const {
    const physkit::Animation* animation = SingleExtractedMotion();
    if (!animation) {
        return Vec3{0.0f, 0.0f, 0.0f};
    }
    const physkit::QsTransform frame = animation->SampleExtractedMotion(time);
    return Vec3{frame.translation.x, frame.translation.y, frame.translation.z};
}

Vec4 CAnimNodeAnimation::GetAnimationRotation(float time) const {
    const physkit::Animation* animation = SingleExtractedMotion();
    if (!animation) {
        // Identity in the engine's order, with w first.
        return Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    }
    return AnimNodeAnimationLocal::EngineRotationOf(animation->SampleExtractedMotion(time));
}

float CAnimNodeAnimation::GetAnimationLengthStatic(const String& name) {
    CHavokRes* res = g_havokResManager.Get(name);
    if (!res) {
        return 0.0f;
    }
    // No skeleton is involved, so this can give a length for an animation that would not fit a
    // particular character. The duration is copied out before Release, because the animation
    // belongs to the resource.
    const physkit::Animation* animation = res->GetSingleAnimation();
    const float length = animation ? animation->duration : 0.0f;
    res->Release();
    return length;
}

void CAnimNodeAnimation::SetupEvents(CAnimNodeAnimation* node, int32_t ownerId, const ScriptObject& holder,
                                     const ScriptObject& instance) {
    if (!node) {
        return;
    }
    // An existing cursor is kept, so its owner and length stay those of the first call, and only
    // the event setup runs again.
    if (!node->events) {
        node->events = new CAnimEventCursor(ownerId, node, node->GetAnimationLength());
    }
    CAnimEvents::SetupEvents(*node->events, node->GetAnimationName(), holder, instance);
}

float CAnimNodeAnimation::GetPosition(const CAnimNodeAnimation* node) { return node ? node->GetLocalTime() : 0.0f; }

bool CAnimNodeAnimationSlot::LoadAnimation(const String& name, bool loopFlag) {
    // The new file is fetched before anything is torn down, so a name that does not load leaves
    // the current animation playing.
    CHavokRes* next = g_havokResManager.Get(name);
    if (!next) {
        return false;
    }
    if (next == resource && loopFlag == loop) {
        // Get added a reference that the slot does not need, because it already holds one to this
        // resource.
        next->Release();
        return false;
    }
    // The cursor was built for the old animation's length. After a successful change SetupEvents
    // must be called again if events are wanted.
    delete events;
    events = nullptr;
    if (control) {
        // Must run while control is still set, since it uses that pointer to find the entries to
        // remove from the kit.
        DynamicDeactivate();
        control->RemoveReference();
        control = nullptr;
    }
    if (resource) {
        // When only the loop flag changes, this is the same resource as next, and the reference
        // just taken keeps it loaded.
        resource->Release();
    }
    resource = next;
    loop = loopFlag;
    CreateControl(loopFlag);
    // The animation does not fit: the old one is already gone, so the slot stays without a control
    // and its queries return their empty values.
    if (!control) {
        return false;
    }
    DynamicActivate();
    return true;
}
