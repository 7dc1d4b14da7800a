// Blend-tree nodes: the base node with its weight modes, and the root, blend, select and override kinds.
#pragma once

// A weight pass runs from the root once per frame: each node's computed weight is its own weight (direct,
// a master weight or a remapped master weight) times its parent's, handed down with a per-bone weight array
// to the animation leaves. Children are referenced, not owned: every node belongs to its skeleton. A null
// child keeps its place in its parent but every walk passes over it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/ScriptHandle.h"
#include "core/String.h"

class CAnimAnimatedSkeleton;
class CAnimNodeAnimation;
class CAnimStateWriter;
class CAnimStateReader;

// Scripts hold nodes through handles: the nodes of a destroyed skeleton read as null.
class CAnimNode : public CScriptHandleTarget {
public:
    explicit CAnimNode(CAnimAnimatedSkeleton* owner);
    virtual ~CAnimNode() = default;
    CAnimNode(const CAnimNode&) = delete;
    CAnimNode& operator=(const CAnimNode&) = delete;
    // Every node of a tree is a block under the animation tag, as its skeleton is.
    IQ_TAGGED_NEW(MEMTAG_ANIMATION)

    virtual void Advance(float dt);
    virtual void Deactivate();
    virtual void UpdateWeights(float parentWeight, float* boneWeights, float* motionScale);
    virtual int GetChildrenCount() const;
    virtual CAnimNode* GetChildren(int index) const;
    virtual String GetDescription() const;
    virtual void RecursiveOverrideSpeed(float speed);
    virtual void SetLocalTime(float t);
    virtual float GetLocalTime() const;
    virtual void SetSpeed(float speed);
    virtual float GetSpeed() const;
    virtual CAnimNodeAnimation* AsAnimationNode();
    // Saved state (AnimTreeState.cpp): a hash of the subtree's shape, and its state words in tree order.
    virtual uint32_t GetStructureHash() const;
    virtual void SaveState(CAnimStateWriter& out) const;
    virtual void LoadState(CAnimStateReader& in);

    // Own weight by mode: direct, master weight, or the master weight remapped through low/peak/high.
    float GetWeight() const;
    // Stores the direct weight; the mode (and a master index) stay.
    void SetWeight(float value) { weight = value; }
    void SetMasterWeight(int index);
    void SetMasterWeightRemapped(int index, float low, float peak, float high);
    int GetMasterWeightIndex() const { return weightMode == 0 ? -1 : masterIndex; }
    float GetComputedWeight() const { return computedWeight; }
    CAnimAnimatedSkeleton* GetOwner() const { return skeleton; }

    uint8_t weightMode = 0;
    int8_t remapLow = 0, remapPeak = 0, remapHigh = 0;

protected:
    // The weight as saved: the direct weight, or -1 in the master-weight modes.
    float GetSavedWeight() const { return weightMode == 0 ? weight : -1.0f; }
    // Applies a saved weight word; negative words (master-weight nodes) keep the node as it is.
    void LoadSavedWeight(CAnimStateReader& in);

    float weight = 1.0f;
    int32_t masterIndex = 0;
    float computedWeight = 0.0f;
    CAnimAnimatedSkeleton* skeleton;
};

class CAnimNodeRoot : public CAnimNode {
public:
    explicit CAnimNodeRoot(CAnimAnimatedSkeleton* owner);

    int GetChildrenCount() const override { return 1; }
    CAnimNode* GetChildren(int) const override { return child; }
    String GetDescription() const override { return "Blend tree root"; }
    void RecursiveOverrideSpeed(float speed) override;
    uint32_t GetStructureHash() const override;
    void SaveState(CAnimStateWriter& out) const override;
    void LoadState(CAnimStateReader& in) override;

    CAnimNode* child = nullptr;
    std::vector<float> boneWeights;
    bool active = false;
};

class CAnimNodeBlend : public CAnimNode {
public:
    explicit CAnimNodeBlend(CAnimAnimatedSkeleton* owner);

    void Deactivate() override;
    void UpdateWeights(float parentWeight, float* boneWeights, float* motionScale) override;
    int GetChildrenCount() const override { return int(children.size()); }
    CAnimNode* GetChildren(int index) const override;
    String GetDescription() const override;
    void RecursiveOverrideSpeed(float speed) override;
    uint32_t GetStructureHash() const override;
    void SaveState(CAnimStateWriter& out) const override;
    void LoadState(CAnimStateReader& in) override;
    void SetLocalTime(float t) override;
    float GetLocalTime() const override;
    void SetSpeed(float speed) override;
    float GetSpeed() const override;

    void AddChild(CAnimNode* node) { children.push_back(node); }

    std::vector<CAnimNode*> children;
};

class CAnimNodeSelect : public CAnimNode {
public:
    struct CChild {
        float target = 0.0f;
        float current = 0.0f;
        float rate = 0.0f;  // per second
        CAnimNode* node = nullptr;
    };

    explicit CAnimNodeSelect(CAnimAnimatedSkeleton* owner);

    void Advance(float dt) override;
    void Deactivate() override;
    void UpdateWeights(float parentWeight, float* boneWeights, float* motionScale) override;
    int GetChildrenCount() const override { return int(entries.size()); }
    CAnimNode* GetChildren(int index) const override;
    String GetDescription() const override;
    void RecursiveOverrideSpeed(float speed) override;
    uint32_t GetStructureHash() const override;
    void SaveState(CAnimStateWriter& out) const override;
    void LoadState(CAnimStateReader& in) override;

    int AddChild(CAnimNode* node);
    // Fades to the entry over blendTime (at once when <= 0); an index of no entry fades every entry out.
    void Switch(int index, float blendTime);
    // Out-of-range indexes are ignored.
    void BlendNodeWeight(int index, float value, float blendTime);

    std::vector<CChild> entries;
};

class CAnimNodeOverride : public CAnimNode {
public:
    CAnimNodeOverride(CAnimAnimatedSkeleton* owner, CAnimNode* inputNode, CAnimNode* overrideNode);

    void Advance(float dt) override;
    void Deactivate() override;
    void UpdateWeights(float parentWeight, float* boneWeights, float* motionScale) override;
    int GetChildrenCount() const override { return 2; }
    CAnimNode* GetChildren(int index) const override { return index == 0 ? input : overrideInput; }
    String GetDescription() const override;
    void RecursiveOverrideSpeed(float speed) override;
    uint32_t GetStructureHash() const override;
    void SaveState(CAnimStateWriter& out) const override;
    void LoadState(CAnimStateReader& in) override;

    void SetInput(CAnimNode* node) { input = node; }
    void SetBalance(float value, float blendTime);
    float GetBalance() const { return balance; }
    void OverrideBone(const String& boneName, float value);
    void OverrideBoneHierarchy(const String& boneName, float value);
    // The script forms of the two (AnimScriptApi.cpp).
    void ScriptOverrideBone(const char* boneName, float value);
    void ScriptOverrideBoneHierarchy(const char* boneName, float value);

    CAnimNode* input;
    CAnimNode* overrideInput;
    // Per-bone arrays sized by the skeleton's bone count, animation memory like the node.
    using TBoneFloats = std::vector<float, TaggedAllocator<MEMTAG_ANIMATION, float>>;
    TBoneFloats mask;
    TBoneFloats inputWeights;
    TBoneFloats overrideWeights;
    float targetBalance = 1.0f;
    float balance = 1.0f;
    float balanceRate = 0.0f;

private:
    void MaskHierarchy(int bone, float value);
};
