// Animation leaves of the blend tree: the animation control, the loop listener, animation and slot nodes.
#pragma once

// Each leaf owns one control on its packfile's animation. The control joins the skeleton's kit animated
// skeleton only on activation (DynamicActivate), fully eased in after its next positive step; until then it
// is eased out with master weight 0. Controls are known to scripts by a handle: a non-zero number from a
// table, 0 for none.

#include <cstdint>

#include "anim/AnimNodes.h"
#include "core/Vec.h"
#include "platform/physkit/PhysKitAnimatedSkeleton.h"

class CHavokRes;
class CAnimEventCursor;
class ScriptObject;

class CAnimAnimationControl : public physkit::AnimationControl {
public:
    CAnimAnimationControl(const physkit::AnimationBinding* binding, uint32_t maxLoops, CHavokRes* playing);

    // The control of a handle, or null.
    static CAnimAnimationControl* FromHandle(uint32_t handle);
    uint32_t GetHandle() const { return handle; }

    CHavokRes* resource;  // not counted: the node holds the reference

private:
    ~CAnimAnimationControl() override;
    uint32_t handle;
};

class CAnimAnimationListener : public physkit::AnimationControlListener {
public:
    explicit CAnimAnimationListener(int32_t owner) : ownerId(owner) {}

    void LoopOverflow(physkit::AnimationControl& control, float deltaTime, uint32_t wraps) override;
    void LoopUnderflow(physkit::AnimationControl& control, float deltaTime, uint32_t wraps) override;

    // Where loop events go: the scripts' "AgentEvent" (owner, 8, handle, delta, wraps) unless replaced.
    static void (*s_agentEvent)(int32_t owner, int32_t code, int32_t handle, float delta, int32_t wraps);

    int32_t ownerId;

private:
    void Report(physkit::AnimationControl& control, float deltaTime, uint32_t wraps);
};

class CAnimNodeAnimation : public CAnimNode {
public:
    CAnimNodeAnimation(CAnimAnimatedSkeleton* owner, const String& name, bool loop);
    ~CAnimNodeAnimation() override;

    void Deactivate() override;
    void UpdateWeights(float parentWeight, float* boneWeights, float* motionScale) override;
    String GetDescription() const override;
    void RecursiveOverrideSpeed(float speed) override;
    void SetLocalTime(float t) override;
    float GetLocalTime() const override;
    void SetSpeed(float speed) override;
    float GetSpeed() const override;
    CAnimNodeAnimation* AsAnimationNode() override { return this; }
    uint32_t GetStructureHash() const override;
    void SaveState(CAnimStateWriter& out) const override;
    void LoadState(CAnimStateReader& in) override;

    void DynamicActivate();
    void DynamicDeactivate();

    int32_t GetAnimation() const;
    String GetAnimationName() const;
    float GetAnimationLength() const;
    Vec3 GetAnimationTransposition(float time) const;
    Vec4 GetAnimationRotation(float time) const;
    CAnimAnimationControl* GetControl() const { return control; }

    // The duration of the named packfile's animation when it holds exactly one; 0 otherwise.
    static float GetAnimationLengthStatic(const String& name);
    // Makes the node's event cursor (when it has none) and fills it from holder."Events".
    static void SetupEvents(CAnimNodeAnimation* node, int32_t ownerId, const ScriptObject& holder,
                            const ScriptObject& instance);
    CAnimEventCursor* GetEvents() const { return events; }
    // The control's local time; 0 without node or control.
    static float GetPosition(const CAnimNodeAnimation* node);

    // Script forms (AnimScriptApi.cpp): the name as text, and activation given the skeleton scripts pass.
    const char* ScriptGetAnimationName() const;
    void ScriptDynamicActivate(CAnimAnimatedSkeleton* passed);

protected:
    struct SlotTag {};
    CAnimNodeAnimation(CAnimAnimatedSkeleton* owner, SlotTag);
    // Makes the control when the resource fits the skeleton.
    void CreateControl(bool loop);
    const physkit::Animation* SingleExtractedMotion() const;

    CAnimAnimationControl* control = nullptr;
    CHavokRes* resource = nullptr;
    CAnimEventCursor* events = nullptr;
    String requestedName;  // the resource name asked for (normalised), kept when the file is missing
};

class CAnimNodeAnimationSlot : public CAnimNodeAnimation {
public:
    explicit CAnimNodeAnimationSlot(CAnimAnimatedSkeleton* owner) : CAnimNodeAnimation(owner, SlotTag{}) {}

    // Exchanges the animation: false when the name does not load, nothing would change or it does not fit.
    bool LoadAnimation(const String& name, bool loopFlag);
    bool ScriptLoadAnimation(const char* name, bool loopFlag);
    // Whatever it plays: the slot's animation may change.
    uint32_t GetStructureHash() const override { return 0x9ABCDEF1u; }

    bool loop = false;
};
