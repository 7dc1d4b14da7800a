// Saved blend-tree states: structure hashes, the node state words, the creature store and its script calls.
#include "anim/AnimTreeState.h"

#include "anim/AnimNodeAnimation.h"
#include "anim/AnimNodes.h"
#include "anim/AnimatedSkeleton.h"
#include "console/Console.h"
#include "entity/AgentBase.h"
#include "entity/EntityBase.h"
#include "resources/HavokRes.h"

namespace AnimTreeStateLocal {

// These values feed the hashes stored in saved states; changing one makes existing records fail
// the comparison in LoadTreeState.
constexpr uint32_t kBlendHashStart = 0xB1D341A6u;
constexpr uint32_t kSelectHashStart = 0xF17954A2u;
constexpr uint32_t kOverrideHash = 0x1B8EC20Au;
constexpr uint32_t kAnimationHashSeed = 0xA2C4FE78u;
// Records start within the first 65,535 bytes of the blob: the file form keeps 16-bit offsets.
constexpr size_t kMaxRecordOffset = 0xFFFF;

// `bits` must be from 1 to 31: 0 would shift right by 32, which is undefined for a 32-bit value.
uint32_t RotateLeft(uint32_t value, int bits) { return value << bits | value >> (32 - bits); }

}  // namespace AnimTreeStateLocal

// MurmurHash2 over bytes. Words are put together from single bytes, lowest first, so the result
// depends on neither the machine's byte order nor the alignment of `bytes`. With size 0 nothing is
// read and only the final mixing runs.
uint32_t AnimStateMurmurHash2(const void* bytes, uint32_t size, uint32_t seed) {
    const uint32_t m = 0x5BD1E995u;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t h = seed ^ size;
    uint32_t left = size;
    while (left >= 4) {
        uint32_t k = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        k *= m;
        k ^= k >> 24;
        k *= m;
        h *= m;
        h ^= k;
        p += 4;
        left -= 4;
    }
    // The cases fall through to gather the last one to three bytes, and the multiply comes once,
    // after all of them. A 7-byte name takes one pass of the loop and then enters at case 3.
    switch (left) {
        case 3:
            h ^= uint32_t(p[2]) << 16;
            [[fallthrough]];
        case 2:
            h ^= uint32_t(p[1]) << 8;
            [[fallthrough]];
        case 1:
            h ^= p[0];
            h *= m;
            break;
        default:
            break;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

// --- Nodes -------------------------------------------------------------------------------------------------

void CAnimNode::LoadSavedWeight(CAnimStateReader& in) {
    // The word is read even when the reader is only measuring, so that both passes move through
    // the record in step.
    const float value = in.ReadFloat();
    if (in.Applying() && value >= 0.0f) {
        weight = value;
    }
}

uint32_t CAnimNode::GetStructureHash() const { return 0; }

void CAnimNode::SaveState(CAnimStateWriter& out) const { out.WriteFloat(GetSavedWeight()); }

void CAnimNode::LoadState(CAnimStateReader& in) { LoadSavedWeight(in); }

uint32_t CAnimNodeRoot::GetStructureHash() const { return child ? child->GetStructureHash() : 0; }

// The root's own weight is not part of the state, and a null child takes no words here or in
// LoadState.
void CAnimNodeRoot::SaveState(CAnimStateWriter& out) const {
    if (child) {
        child->SaveState(out);
    }
}

void CAnimNodeRoot::LoadState(CAnimStateReader& in) {
    if (child) {
        child->LoadState(in);
    }
}

// A missing child adds nothing: a zero hash rotated is zero.
uint32_t CAnimNodeBlend::GetStructureHash() const {
    // The rotation keeps nesting visible. With plain XOR, a blend holding a blend holding one leaf
    // would give start ^ start ^ leaf, the same as the bare leaf; here the inner start is rotated
    // by 13 and the leaf by 26 in all, so nothing cancels.
    uint32_t h = AnimTreeStateLocal::kBlendHashStart;
    for (const CAnimNode* node : children) {
        h ^= AnimTreeStateLocal::RotateLeft(node ? node->GetStructureHash() : 0, 13);
    }
    return h;
}

// Children come first and the node's own weight last, with no child count or marker for a null
// child. LoadState must walk in exactly this order, and the live tree must have the same shape.
void CAnimNodeBlend::SaveState(CAnimStateWriter& out) const {
    for (const CAnimNode* node : children) {
        if (node) {
            node->SaveState(out);
        }
    }
    out.WriteFloat(GetSavedWeight());
}

void CAnimNodeBlend::LoadState(CAnimStateReader& in) {
    for (CAnimNode* node : children) {
        if (node) {
            node->LoadState(in);
        }
    }
    LoadSavedWeight(in);
}

uint32_t CAnimNodeSelect::GetStructureHash() const {
    // A different start value and rotation from the blend's set a select apart from a blend over
    // the same children.
    uint32_t h = AnimTreeStateLocal::kSelectHashStart;
    for (const CChild& entry : entries) {
        h ^= AnimTreeStateLocal::RotateLeft(entry.node ? entry.node->GetStructureHash() : 0, 7);
    }
    return h;
}

void CAnimNodeSelect::SaveState(CAnimStateWriter& out) const {
    for (const CChild& entry : entries) {
        // Saving all three values lets a fade resume midway. They are written for a null entry
        // too: a select with one null entry and one animation leaf takes 3 + 3 + 3 + 1 = 10 words.
        out.WriteFloat(entry.target);
        out.WriteFloat(entry.current);
        out.WriteFloat(entry.rate);
        if (entry.node) {
            entry.node->SaveState(out);
        }
    }
    out.WriteFloat(GetSavedWeight());
}

void CAnimNodeSelect::LoadState(CAnimStateReader& in) {
    for (CChild& entry : entries) {
        // Read into locals first, so the measuring pass uses up the same words without touching
        // the entry.
        const float target = in.ReadFloat();
        const float current = in.ReadFloat();
        const float rate = in.ReadFloat();
        if (in.Applying()) {
            entry.target = target;
            entry.current = current;
            entry.rate = rate;
        }
        if (entry.node) {
            entry.node->LoadState(in);
        }
    }
    LoadSavedWeight(in);
}

// The inputs neither enter the hash nor the state: what plays under an override may change freely.
uint32_t CAnimNodeOverride::GetStructureHash() const { return AnimTreeStateLocal::kOverrideHash; }

// The balance, its fade and the bone mask are not written either, so a load leaves them as they
// are on the live node.
void CAnimNodeOverride::SaveState(CAnimStateWriter& out) const { out.WriteFloat(GetSavedWeight()); }

void CAnimNodeOverride::LoadState(CAnimStateReader& in) { LoadSavedWeight(in); }

// The name asked for (as resources name it), so a node whose file is missing, or stood in for by a default,
// hashes alike.
uint32_t CAnimNodeAnimation::GetStructureHash() const {
    // Only the name counts, so nodes playing the same animation hash alike whatever their speed,
    // time or weight.
    return AnimStateMurmurHash2(requestedName.c_str(), uint32_t(requestedName.Length()),
                                AnimTreeStateLocal::kAnimationHashSeed);
}

void CAnimNodeAnimation::SaveState(CAnimStateWriter& out) const {
    // A node without a control still writes two zeros: its hash does not tell the two cases apart,
    // so the record must be the same length in both.
    out.WriteFloat(control ? control->GetPlaybackSpeed() : 0.0f);
    out.WriteFloat(control ? control->GetLocalTime() : 0.0f);
    out.WriteFloat(GetSavedWeight());
}

void CAnimNodeAnimation::LoadState(CAnimStateReader& in) {
    const float speed = in.ReadFloat();
    const float time = in.ReadFloat();
    // Without a control the two words are read and dropped, which keeps the nodes after this one
    // aligned.
    if (in.Applying() && control) {
        control->SetPlaybackSpeed(speed);
        control->SetLocalTime(time);
    }
    LoadSavedWeight(in);
}

// --- Skeleton ----------------------------------------------------------------------------------------------

uint32_t CAnimAnimatedSkeleton::GetStructureHash() const { return root ? root->GetStructureHash() : 0; }

// A record is the hash, the master weights, then the tree. The number of master weights is neither
// stored nor hashed, so the loading skeleton must have as many as the saving one.
void CAnimAnimatedSkeleton::SaveTreeState(std::vector<uint8_t>& out) const {
    CAnimStateWriter writer(out);
    writer.WriteU32(GetStructureHash());
    for (float value : masterWeights) {
        writer.WriteFloat(value);
    }
    if (root) {
        root->SaveState(writer);
    }
}

bool CAnimAnimatedSkeleton::LoadTreeState(CAnimStateReader& in) {
    const uint32_t hash = in.ReadU32();
    // Returning here leaves the skeleton untouched, before any weight or node is read.
    if (in.Failed() || hash != GetStructureHash()) {
        return false;
    }
    for (float& value : masterWeights) {
        const float read = in.ReadFloat();
        if (in.Applying()) {
            value = read;
        }
    }
    if (root) {
        root->LoadState(in);
    }
    // True says only that the hash matched. Whether the words ran out on the way is known from the
    // reader's Failed().
    return true;
}

// --- Store -------------------------------------------------------------------------------------------------

bool CCreatureAnimStateStore::Add(int32_t entityId, CAnimAnimatedSkeleton& skeleton) {
    // Taken before saving, because SaveTreeState appends to the blob and the record begins at its
    // old end.
    const size_t offset = blob.size();
    if (offset > AnimTreeStateLocal::kMaxRecordOffset) {
        g_console.Print(nullptr, 0xFFFF0000u,
                        "Error: no room for the animation state of %d: the saved states are full\n", entityId);
        return false;
    }
    skeleton.SaveTreeState(blob);
    SetRecord(uint32_t(entityId), uint32_t(offset));
    return true;
}

// False means there is no record or it is cut short. A record for another tree returns true after
// its warning, though nothing was applied.
bool CCreatureAnimStateStore::Apply(int32_t entityId, CAnimAnimatedSkeleton& skeleton) const {
    const SRecord* record = FindRecord(uint32_t(entityId));
    if (!record) {
        return false;
    }
    // Measure the record first: a short one applies nothing.
    CAnimStateReader check(blob.data(), blob.size(), record->offset, false);
    const bool matched = skeleton.LoadTreeState(check);
    // Tested before `matched`, since a record too short for its hash also makes LoadTreeState
    // return false and would be reported as another blend tree.
    if (check.Failed()) {
        g_console.Print(nullptr, 0xFFFF0000u, "Error: the saved animation state of %d is cut short\n", entityId);
        return false;
    }
    if (!matched) {
        g_console.Print(nullptr, 0xFFFFFF00u,
                        "Warning: the saved animation state of %d is for another blend tree; not applied\n", entityId);
        return true;
    }
    // The second pass starts again at the same offset, now applying. The first pass has already
    // matched the hash and reached the last word, so the result is not checked again.
    CAnimStateReader in(blob.data(), blob.size(), record->offset, true);
    skeleton.LoadTreeState(in);
    return true;
}

namespace AnimTreeStateLocal {

// The skeleton that animates the agent's entity (a skinned mesh's), or null. The agent's id is not its
// entity's: the id names the agent in the world's agent map.
CAnimAnimatedSkeleton* AgentSkeleton(int32_t agentId) {
    const CAgentBase* agent = CAgentBase::Find(agentId);
    const CEntityBase* entity = agent ? agent->GetEntity() : nullptr;
    return entity ? entity->GetAnimatedSkeleton() : nullptr;
}

}  // namespace AnimTreeStateLocal

bool AnimSaveCreatureState(CCreatureAnimStateStore& pending, int32_t agentId) {
    CAnimAnimatedSkeleton* skeleton = AnimTreeStateLocal::AgentSkeleton(agentId);
    if (!skeleton) {
        return false;
    }
    // The record is filed under the agent's id, not its entity's, and AnimLoadCreatureState must
    // ask with the same id.
    return pending.Add(agentId, *skeleton);
}

bool AnimLoadCreatureState(const CCreatureAnimStateStore* loaded, int32_t agentId) {
    // A null store means there are no saved states to draw on, and the caller gets the same false
    // as for an agent without a skeleton.
    if (!loaded) {
        return false;
    }
    CAnimAnimatedSkeleton* skeleton = AnimTreeStateLocal::AgentSkeleton(agentId);
    if (!skeleton) {
        return false;
    }
    return loaded->Apply(agentId, *skeleton);
}
