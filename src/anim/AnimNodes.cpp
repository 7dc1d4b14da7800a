// Blend-tree nodes: weight modes, the weight pass of blend, select and override nodes, fades and masks.
#include "anim/AnimNodes.h"

#include <algorithm>
#include <cmath>

#include "anim/AnimatedSkeleton.h"

// Implements the inner nodes of the blend tree and the defaults that leaves fall back on.
// UpdateWeights runs from parent to child: a node multiplies its own weight by the parent's, keeps
// the product in computedWeight and hands it down with a weight per bone. Select and override
// nodes also hold fades, which Advance moves and the next UpdateWeights reads. Deactivate finishes
// those fades at once and clears the stored weights down the branch. Null children are allowed and
// skipped.
CAnimNode::CAnimNode(CAnimAnimatedSkeleton* owner) : skeleton(owner) {}

void CAnimNode::Advance(float) {}
void CAnimNode::Deactivate() { computedWeight = 0.0f; }
void CAnimNode::UpdateWeights(float, float*, float*) {}
int CAnimNode::GetChildrenCount() const { return 0; }
CAnimNode* CAnimNode::GetChildren(int) const { return nullptr; }
String CAnimNode::GetDescription() const { return "plz redefine CAnimNode::GetDescription()"; }
void CAnimNode::RecursiveOverrideSpeed(float) {}
void CAnimNode::SetLocalTime(float) {}
float CAnimNode::GetLocalTime() const { return 0.0f; }
// A node that defines only RecursiveOverrideSpeed still passes a new speed down this way.
// Animation leaves reached by that route keep a speed of 0, unlike those reached through SetSpeed.
void CAnimNode::SetSpeed(float speed) { RecursiveOverrideSpeed(speed); }
float CAnimNode::GetSpeed() const { return 0.0f; }
CAnimNodeAnimation* CAnimNode::AsAnimationNode() { return nullptr; }

// Mode 0 uses the node's fixed weight, mode 1 a master weight of the skeleton as it is, and mode 2
// the same master weight shaped by a triangle. Any other mode, or a missing skeleton in modes 1
// and 2, gives 0.
float CAnimNode::GetWeight() const {
    switch (weightMode) {
        case 0:
            return weight;
        case 1:
            return skeleton ? skeleton->GetBlendTreeMasterWeight(masterIndex) : 0.0f;
        case 2: {
            const float m = skeleton ? skeleton->GetBlendTreeMasterWeight(masterIndex) : 0.0f;
            const float lo = remapLow, pk = remapPeak, hi = remapHigh;
            // The triangle rises from 0 at low to 1 at peak and falls to 0 at high. With 0, 50 and
            // 100, a master weight of 25 gives 0.5, and 75 gives 1 - 25 / 50 = 0.5. A side with no
            // width becomes a step, which avoids dividing by zero: above a peak equal to high the
            // result is 0, and at a low equal to peak it is 1.
            if (m > pk) {
                return std::fabs(hi - pk) > 0.001f ? std::clamp(1.0f - (m - pk) / (hi - pk), 0.0f, 1.0f) : 0.0f;
            }
            if (std::fabs(pk - lo) > 0.001f) {
                return std::clamp((m - lo) / (pk - lo), 0.0f, 1.0f);
            }
            return m >= lo ? 1.0f : 0.0f;
        }
        default:
            return 0.0f;
    }
}

void CAnimNode::SetMasterWeight(int index) {
    weightMode = 1;
    masterIndex = index;
}

void CAnimNode::SetMasterWeightRemapped(int index, float low, float peak, float high) {
    weightMode = 2;
    masterIndex = index;
    // The limits are stored as signed bytes: clamped to -127..127, then cut toward zero, so 10.7
    // becomes 10 and 200 becomes 127. Remap points closer than one unit can therefore fall
    // together.
    auto toByte = [](float v) { return int8_t(std::trunc(std::clamp(v, -127.0f, 127.0f))); };
    remapLow = toByte(low);
    remapPeak = toByte(peak);
    remapHigh = toByte(high);
}

CAnimNodeRoot::CAnimNodeRoot(CAnimAnimatedSkeleton* owner) : CAnimNode(owner) {
    // Every bone starts at full weight, and a missing owner or a negative bone count gives an
    // empty array.
    boneWeights.assign(size_t(owner ? std::max(0, owner->GetBoneCount()) : 0), 1.0f);
    if (owner) {
        owner->AddNode(this, false);
    }
}

void CAnimNodeRoot::RecursiveOverrideSpeed(float speed) {
    if (child) {
        child->RecursiveOverrideSpeed(speed);
    }
}

CAnimNodeBlend::CAnimNodeBlend(CAnimAnimatedSkeleton* owner) : CAnimNode(owner) {
    if (owner) {
        owner->AddNode(this, false);
    }
}

void CAnimNodeBlend::Deactivate() {
    for (CAnimNode* child : children) {
        if (child) {
            child->Deactivate();
        }
    }
    computedWeight = 0.0f;
}

void CAnimNodeBlend::UpdateWeights(float parentWeight, float* boneWeights, float* motionScale) {
    // Nothing to do when the branch is silent and was silent before. On the first pass after the
    // parent drops to 0 the old computedWeight lets the call through, so the zero reaches the
    // children.
    if (parentWeight == 0.0f && computedWeight == 0.0f) {
        return;
    }
    // Children share the product and are not normalised against each other: own weight 0.5 under a
    // parent at 0.8 gives each child 0.4 as its parent weight.
    computedWeight = GetWeight() * parentWeight;
    for (CAnimNode* child : children) {
        if (child) {
            child->UpdateWeights(computedWeight, boneWeights, motionScale);
        }
    }
}

CAnimNode* CAnimNodeBlend::GetChildren(int index) const {
    return index >= 0 && size_t(index) < children.size() ? children[size_t(index)] : nullptr;
}

String CAnimNodeBlend::GetDescription() const { return String::Format("Blend ( weight: %.2f )", computedWeight); }

void CAnimNodeBlend::RecursiveOverrideSpeed(float speed) {
    for (CAnimNode* child : children) {
        if (child) {
            child->RecursiveOverrideSpeed(speed);
        }
    }
}

void CAnimNodeBlend::SetLocalTime(float t) {
    for (CAnimNode* child : children) {
        if (child) {
            child->SetLocalTime(t);
        }
    }
}

float CAnimNodeBlend::GetLocalTime() const {
    // The first child speaks for the whole blend, while SetLocalTime writes to all children.
    // GetSpeed works the same way.
    return !children.empty() && children[0] ? children[0]->GetLocalTime() : 0.0f;
}

void CAnimNodeBlend::SetSpeed(float speed) {
    for (CAnimNode* child : children) {
        if (child) {
            child->SetSpeed(speed);
        }
    }
}

float CAnimNodeBlend::GetSpeed() const { return !children.empty() && children[0] ? children[0]->GetSpeed() : 0.0f; }

CAnimNodeSelect::CAnimNodeSelect(CAnimAnimatedSkeleton* owner) : CAnimNode(owner) {
    if (owner) {
        // The flag is true here and in the override node, the two kinds in this code with an
        // Advance that does work, and false for the others.
        owner->AddNode(this, true);
    }
}

int CAnimNodeSelect::AddChild(CAnimNode* node) {
    CChild entry;
    entry.node = node;
    entries.push_back(entry);
    // The returned index is what Switch and BlendNodeWeight take. Entries are only appended, so it
    // stays valid.
    return int(entries.size()) - 1;
}

// Fades the chosen child to 1 and all others to 0. An index that matches no child fades everything
// out.
void CAnimNodeSelect::Switch(int index, float blendTime) {
    for (size_t i = 0; i < entries.size(); ++i) {
        const float target = int(i) == index ? 1.0f : 0.0f;
        entries[i].target = target;
        if (blendTime > 0.0f) {
            // The rate is for a full change from 0 to 1, so a shorter way takes less time: from
            // 0.4 to 1 with blendTime 2 the rate is 0.5 and the fade lasts 1.2 seconds.
            entries[i].rate = 1.0f / blendTime;
        } else {
            entries[i].current = target;
            entries[i].rate = 0.0f;
        }
    }
}

// Moves one child and leaves the others alone, so the weights need not add up to 1 afterwards. The
// rate again counts a full unit: from 0 to 0.5 with blendTime 1 takes half a second.
void CAnimNodeSelect::BlendNodeWeight(int index, float value, float blendTime) {
    if (index < 0 || size_t(index) >= entries.size()) {
        return;
    }
    CChild& entry = entries[size_t(index)];
    entry.target = value;
    if (blendTime > 0.0f) {
        entry.rate = 1.0f / blendTime;
    } else {
        entry.rate = 0.0f;
        entry.current = value;
    }
}

void CAnimNodeSelect::Advance(float dt) {
    for (CChild& entry : entries) {
        if (entry.current == entry.target) {
            continue;
        }
        const float step = entry.rate * dt;
        // min and max stop the fade exactly on the target, which the equality test above relies on
        // to end it. At rate 2 and dt 0.1 a step is 0.2, so 0.9 on its way to 1 lands on 1.
        entry.current = entry.current < entry.target ? std::min(entry.current + step, entry.target)
                                                     : std::max(entry.current - step, entry.target);
    }
}

void CAnimNodeSelect::Deactivate() {
    for (CChild& entry : entries) {
        // A fade in progress is finished here, so the node does not resume an old transition when
        // it is used again.
        entry.current = entry.target;
        if (entry.node) {
            entry.node->Deactivate();
        }
    }
    computedWeight = 0.0f;
}

void CAnimNodeSelect::UpdateWeights(float parentWeight, float* boneWeights, float* motionScale) {
    if (parentWeight == 0.0f && computedWeight == 0.0f) {
        return;
    }
    computedWeight = GetWeight() * parentWeight;
    for (CChild& entry : entries) {
        if (entry.node) {
            // A child at 0.25 under a computed weight of 0.8 receives 0.2. A child faded to 0 is
            // still called, so it can pass its own weight down to 0 before it starts skipping.
            entry.node->UpdateWeights(entry.current * computedWeight, boneWeights, motionScale);
        }
    }
}

CAnimNode* CAnimNodeSelect::GetChildren(int index) const {
    return index >= 0 && size_t(index) < entries.size() ? entries[size_t(index)].node : nullptr;
}

String CAnimNodeSelect::GetDescription() const {
    size_t chosen = 0;
    // Looks for the first target of exactly 1. If BlendNodeWeight has left none, the number
    // printed equals the child count.
    while (chosen < entries.size() && entries[chosen].target != 1.0f) {
        ++chosen;
    }
    return String::Format("Select ( weight: %.2f, target: %d )", computedWeight, int(chosen));
}

void CAnimNodeSelect::RecursiveOverrideSpeed(float speed) {
    for (CChild& entry : entries) {
        if (entry.node) {
            entry.node->RecursiveOverrideSpeed(speed);
        }
    }
}

CAnimNodeOverride::CAnimNodeOverride(CAnimAnimatedSkeleton* owner, CAnimNode* inputNode, CAnimNode* overrideNode)
    : CAnimNode(owner), input(inputNode), overrideInput(overrideNode) {
    const size_t bones = size_t(owner ? std::max(0, owner->GetBoneCount()) : 0);
    // The mask starts at 0 for each bone, so the override input has no effect until OverrideBone
    // or OverrideBoneHierarchy raises some of them, whatever the balance.
    mask.assign(bones, 0.0f);
    inputWeights.assign(bones, 0.0f);
    overrideWeights.assign(bones, 0.0f);
    if (owner) {
        owner->AddNode(this, true);
    }
}

void CAnimNodeOverride::SetBalance(float value, float blendTime) {
    targetBalance = value;
    // At 0 the change is immediate and the old rate no longer matters, because Advance returns
    // once balance equals its target.
    if (blendTime == 0.0f) {
        balance = value;
    } else {
        balanceRate = 1.0f / blendTime;
    }
}

void CAnimNodeOverride::Advance(float dt) {
    if (balance == targetBalance) {
        return;
    }
    const float step = balanceRate * dt;
    // The last step snaps to the target instead of passing it: from 0.9 to 1 with a step of 0.25
    // the balance becomes 1, not 1.15.
    if (std::fabs(targetBalance - balance) <= step) {
        balance = targetBalance;
    } else {
        balance += balance < targetBalance ? step : -step;
    }
}

void CAnimNodeOverride::UpdateWeights(float parentWeight, float* boneWeights, float* motionScale) {
    computedWeight = GetWeight() * parentWeight;
    for (size_t i = 0; i < mask.size(); ++i) {
        // Splits each bone's weight between the two inputs so that the parts add up to the
        // incoming weight. With mask 1, balance 0.25 and bone weight 0.8, the input gets 0.6 and
        // the override 0.2. boneWeights must be at least as long as the mask.
        const float share = mask[i] * balance;
        inputWeights[i] = (1.0f - share) * boneWeights[i];
        overrideWeights[i] = share * boneWeights[i];
    }
    if (input) {
        input->UpdateWeights(computedWeight, inputWeights.data(), motionScale);
    }
    if (overrideInput) {
        // At balance 0 the bone weights are already 0, but a leaf decides by its master weight
        // whether it plays events. Passing 0 here silences the override branch completely.
        overrideInput->UpdateWeights(balance == 0.0f ? 0.0f : computedWeight, overrideWeights.data(), motionScale);
    }
    // Adds the override's part of bone 0, scaled by this node's weight. The value is added and not
    // assigned, so several override nodes in one tree sum up: a part of 0.2 at weight 0.5 adds
    // 0.1.
    if (motionScale && !overrideWeights.empty()) {
        *motionScale += overrideWeights[0] * computedWeight;
    }
}

void CAnimNodeOverride::Deactivate() {
    // Ends a balance fade at once, as the select node does with its fades.
    balance = targetBalance;
    if (input) {
        input->Deactivate();
    }
    if (overrideInput) {
        overrideInput->Deactivate();
    }
    computedWeight = 0.0f;
}

String CAnimNodeOverride::GetDescription() const {
    return String::Format("Override ( balance: %.2f, weight: %.2f )", balance, computedWeight);
}

void CAnimNodeOverride::RecursiveOverrideSpeed(float speed) {
    if (input) {
        input->RecursiveOverrideSpeed(speed);
    }
    if (overrideInput) {
        overrideInput->RecursiveOverrideSpeed(speed);
    }
}

void CAnimNodeOverride::OverrideBone(const String& boneName, float value) {
    const int bone = skeleton ? skeleton->FindBone(boneName.c_str()) : -1;
    // An unknown bone name is ignored, and the mask is left as it was.
    if (bone >= 0 && size_t(bone) < mask.size()) {
        mask[size_t(bone)] = value;
    }
}

// Calls overwrite earlier values, so order matters: setting a parent bone's branch to 1 and then a
// branch below it to 0 leaves the lower one out, while the reverse order includes it.
void CAnimNodeOverride::OverrideBoneHierarchy(const String& boneName, float value) {
    const int bone = skeleton ? skeleton->FindBone(boneName.c_str()) : -1;
    if (bone >= 0 && size_t(bone) < mask.size()) {
        MaskHierarchy(bone, value);
    }
}

void CAnimNodeOverride::MaskHierarchy(int bone, float value) {
    mask[size_t(bone)] = value;
    // The skeleton is not null here, because the caller found the bone through it.
    const physkit::Skeleton* bones = skeleton->GetSkeleton();
    // Parents come before their bones, so only later bones can be children.
    for (size_t i = size_t(bone) + 1; i < bones->bones.size() && i < mask.size(); ++i) {
        // Direct children are found by scanning the later bones, and each one repeats the scan for
        // its own children. The recursion ends because the index grows with every level.
        if (bones->bones[i].parent == bone) {
            MaskHierarchy(int(i), value);
        }
    }
}

// Gives null for a null node or a node without a skeleton, so a caller can pass either without
// checking first.
CAnimAnimatedSkeleton::CIKData* AnimNodeFindIKData(CAnimNode* node) {
    CAnimAnimatedSkeleton* skeleton = node ? node->GetOwner() : nullptr;
    return skeleton ? skeleton->GetIKData() : nullptr;
}
