// SSkinnedMeshRagdollBlend: a skinned mesh's ragdoll blend weight, its fall rate and the ragdoll-active flag.
#pragma once

// The skinned mesh applies its ragdoll to the animation with this weight (1 all ragdoll, 0 all animation).
// Enabling the ragdoll sets it to 1 for good; a blended disable lets it fall to 0 over the given seconds,
// and when it gets there the mesh hands its ragdoll back to the animation (SetDriven). Each skinned mesh
// entity owns one.

#include <algorithm>

struct SSkinnedMeshRagdollBlend {
    float weight = 0.0f;
    float fallRate = -1.0f;  // per second; -1: not falling
    bool active = false;

    void OnEnableRagdoll() {
        weight = 1.0f;
        fallRate = -1.0f;
        active = true;
    }
    void DisableBlended(float seconds) { fallRate = 1.0f / std::max(seconds, 0.001f); }
    // Before each physics step. True when the weight has just run out: the ragdoll goes back to driven.
    bool Fall(float dt) {
        if (fallRate < 0.0f) {
            return false;
        }
        weight = std::max(weight - fallRate * dt, 0.0f);
        if (weight > 0.0f) {
            return false;
        }
        active = false;
        fallRate = -1.0f;
        return true;
    }
};
