// Foot IK: the IK data and its script set-up, the ground ray, the body offset and the two leg methods.
#include "anim/AnimFootIK.h"

#include <algorithm>
#include <cmath>

#include "anim/AnimQuatMath.h"
#include "anim/AnimatedSkeleton.h"
#include "anim/IKBlockers.h"
#include "console/CVarTable.h"
#include "entity/AgentBase.h"
#include "entity/EntityBase.h"
#include "physics/PhysicsWorld.h"
#include "script/host/ScriptObject.h"

namespace AnimFootIKLocal {

using namespace AnimQuatMath;

// Fits the legs of an animated skeleton to the ground under them. Set-up, from script tables or
// plain structs, checks the bones and stores solvers or legs in the skeleton's IK data; SolveIK
// then casts a ray per foot, eases the agent's body height and bends the legs in the current pose.
// Two foot placement solvers take precedence over the three-joint legs when both kinds exist. Rays
// go through IKGroundRay, which merges the IK blockers with the physics world. Results of one
// step, such as foot rotations, leg targets and the agent's height offset, are the starting point
// of the next, so the movement stays smooth.
constexpr uint32_t kGroundLayers = 0x40010018u;
constexpr float kDegreesToRadians = 0.017453292f;

bool PhysicsWorldGroundRay(const Vec4& from, const Vec4& to, uint32_t layerMask, float& fraction, Vec4& normal) {
    if (!g_pPhysicsWorld) {
        return false;
    }
    CPhysicsContactInfo info;
    // Needs both a successful call and a reported hit; otherwise the outputs stay as the caller
    // set them.
    if (!CPhysicsWorld::CastRay(from, &info, g_pPhysicsWorld, layerMask, false, to) || !info.Hit) {
        return false;
    }
    fraction = info.HitFraction;
    normal = Vec4{info.HitNormal.x, info.HitNormal.y, info.HitNormal.z, 0.0f};
    return true;
}

Vector4 ToKit(const Vec4& v) { return {v.x, v.y, v.z, 0.0f}; }
Vec4 ToVec4(const Vector4& v) { return {v.x, v.y, v.z, 0.0f}; }
Vector4 Lerp(const Vector4& a, const Vector4& b, float t) { return Add(a, Scale(Sub(b, a), t)); }
// Applies rotation, then translation; the transform's scale is not used.
Vector4 TransformPoint(const physkit::QsTransform& t, const Vector4& p) {
    return Add(physkit::RotateVector(t.rotation, p), t.translation);
}

// The ground under a point: the hit point (and normal) or the ray's lower end.
struct SGround {
    Vector4 point;
    Vector4 normal{0.0f, 0.0f, 1.0f, 0.0f};
    bool hit = false;
};

SGround CastGround(const Vector4& from, const Vector4& to) {
    SGround ground;
    float fraction = 1.0f;
    Vec4 normal{0.0f, 0.0f, 1.0f, 0.0f};
    ground.hit = IKGroundRay(ToVec4(from), ToVec4(to), fraction, normal);
    // With from.z 1.0, to.z -0.5 and fraction 0.5 the point lies at 0.25. On a miss the lower end
    // stands in, so the callers get a usable height and the default upward normal.
    ground.point = ground.hit ? Lerp(from, to, fraction) : to;
    if (ground.hit) {
        ground.normal = ToKit(normal);
    }
    return ground;
}

// The bone's index, -1 when the name is missing or names no bone.
int32_t BoneOf(const CAnimAnimatedSkeleton& skeleton, const ScriptObject& table, const char* key) {
    ScriptObject name;
    ScriptObject::FromString(key, name);
    const char* text = table.GetString(name);
    // A missing name gives -1, which both set-up methods reject.
    return text ? skeleton.FindBone(text) : -1;
}

}  // namespace AnimFootIKLocal

// A replaceable pointer, so the world ray can come from another source than the physics world.
// IKGroundRay calls it without a null test.
bool (*g_ikWorldGroundRay)(const Vec4&, const Vec4&, uint32_t, float&, Vec4&) = AnimFootIKLocal::PhysicsWorldGroundRay;

bool IKGroundRay(const Vec4& from, const Vec4& to, float& fraction, Vec4& normal) {
    float blockerFraction = 1.0f;
    Vec3 blockerNormal{0.0f, 0.0f, 1.0f};
    const bool blocker =
        IKBlockers::CastRay(Vec3{from.x, from.y, from.z}, Vec3{to.x, to.y, to.z}, blockerFraction, blockerNormal);
    float worldFraction = 1.0f;
    Vec4 worldNormal{0.0f, 0.0f, 1.0f, 0.0f};
    const bool world = g_ikWorldGroundRay(from, to, AnimFootIKLocal::kGroundLayers, worldFraction, worldNormal);
    // Both fractions are measured along the same ray, so the smaller one is the nearer hit. On a
    // tie the world's hit is taken.
    if (blocker && (!world || blockerFraction < worldFraction)) {
        fraction = blockerFraction;
        normal = Vec4{blockerNormal.x, blockerNormal.y, blockerNormal.z, 0.0f};
        return true;
    }
    if (world) {
        fraction = worldFraction;
        normal = worldNormal;
        return true;
    }
    // fraction and normal are left untouched on a miss.
    return false;
}

// Answers the solver's ray with the hit SolveIK has already found, so that the solver uses the
// same ground as the body offset.
bool CIKFakeRaycaster::CastRay(const physkit::Vector4& from, const physkit::Vector4& to, float& fraction,
                               physkit::Vector4& normalOut) {
    if (!hasHit) {
        return false;
    }
    const float span = from.z - to.z;
    // Only heights count, as the rays are vertical. With from.z 1.0, to.z -0.5 and the hit at 0.25
    // the fraction is 0.75 / 1.5 = 0.5. A ray of no height gives 0 instead of a division by zero.
    fraction = span != 0.0f ? std::clamp((from.z - hitPoint.z) / span, 0.0f, 1.0f) : 0.0f;
    normalOut = normal;
    return true;
}

// --- IK data and set-up ------------------------------------------------------------------------------------

CAnimAnimatedSkeleton::CIKData::~CIKData() {
    for (physkit::FootPlacementSolver*& solver : footSolvers) {
        if (solver) {
            // The solvers are reference counted, so the reference is given up rather than the
            // object deleted.
            solver->RemoveReference();
            solver = nullptr;
        }
    }
}

void CAnimAnimatedSkeleton::CIKData::Enable(bool enable) {
    if (enable) {
        // Enables and disables nest: two enables need two disables before SolveIK stops. The
        // limits keep the 8-bit count from wrapping round.
        if (enableCount < INT8_MAX) {
            ++enableCount;
        }
        // Set even when the count is at its limit; SolveIK uses it to jump to the target instead
        // of easing, then clears it.
        snap = 1.0f;
    } else if (enableCount > INT8_MIN) {
        --enableCount;
    }
}

CAnimAnimatedSkeleton::CIKData& CAnimAnimatedSkeleton::MakeIKData() {
    // Created on the first set-up call, so a skeleton without IK carries no record and SolveIK
    // returns at once for it.
    if (!ik) {
        ik = new CIKData();
    }
    return *ik;
}

void CAnimAnimatedSkeleton::IKEnable(bool enable) {
    // Does not create the data: enabling a skeleton that has no IK set up does nothing.
    if (ik) {
        ik->Enable(enable);
    }
}

void CAnimAnimatedSkeleton::IKSetFilterParams(float filterSpeed, float maxOffset) {
    CIKData& data = MakeIKData();
    data.filterSpeed = filterSpeed;
    data.maxOffset = maxOffset;
}

bool CAnimAnimatedSkeleton::IKCreateThreeJointsSolver(const SIKThreeJointsSetup& setup) {
    CIKData& data = MakeIKData();
    const int bones = GetBoneCount();
    if (!pose || setup.joint1 < 0 || setup.effector < 0 || setup.joint1 >= bones || setup.effector >= bones) {
        return false;  // a leg without its bones could never be solved
    }
    CIKThreeJoints leg;
    // The current pose seeds the target and rotation, so easing starts from where the leg stands
    // rather than from zero.
    const physkit::QsTransform& effector = pose->GetBoneModel(setup.effector);
    leg.effectorRotation = effector.rotation;
    leg.target = effector.translation;
    leg.traceOffset = {setup.traceOffset.x, setup.traceOffset.y, setup.traceOffset.z, 0.0f};
    leg.effector = setup.effector;
    leg.joint1 = setup.joint1;
    leg.heightMinToJoint1 = setup.heightMinToJoint1;
    leg.heightMaxToJoint1 = setup.heightMaxToJoint1;
    leg.heightPlanted = setup.heightPlanted;
    leg.heightRaised = setup.heightRaised;
    // Each call adds a leg; an earlier one for the same bones is not replaced.
    data.legs.push_back(leg);
    return true;
}

bool CAnimAnimatedSkeleton::IKCreateFootPlacementSolver(const SIKFootPlacementSetup& setup) {
    CIKData& data = MakeIKData();
    const int bones = GetBoneCount();
    // All six bones are checked before any setting or solver changes, so a refused set-up leaves
    // the previous one in use.
    for (int side = 0; side < 2; ++side) {
        for (int32_t bone : {setup.foot[side], setup.knee[side], setup.hip[side]}) {
            if (!pose || bone < 0 || bone >= bones) {
                return false;
            }
        }
    }
    data.groundAscendingGain = setup.groundAscendingGain;
    data.groundDescendingGain = setup.groundDescendingGain;
    data.plantedGain = setup.plantedGain;
    data.raisedGain = setup.raisedGain;
    data.errorWeight = setup.errorWeight;
    data.raycastDistanceUp = setup.raycastDistanceUp;
    data.raycastDistanceDown = setup.raycastDistanceDown;
    physkit::FootPlacementSetup kit;
    // The kit wants cosines, which fall as the angle grows: 0 degrees gives 1 and 90 degrees gives
    // 0, so the minimum angle yields the larger value.
    kit.cosineMinKneeAngle = std::cos(setup.kneeAngleMin * AnimFootIKLocal::kDegreesToRadians);
    kit.cosineMaxKneeAngle = std::cos(setup.kneeAngleMax * AnimFootIKLocal::kDegreesToRadians);
    kit.footPlantedAnkleHeightMS = setup.ankleHeightPlanted;
    kit.footRaisedAnkleHeightMS = setup.ankleHeightRaised;
    kit.minAnkleHeightMS = setup.ankleHeightMin;
    kit.maxAnkleHeightMS = setup.ankleHeightMax;
    kit.kneeAxisLS = {setup.kneeAxis.x, setup.kneeAxis.y, setup.kneeAxis.z, 0.0f};
    kit.raycastDistanceDown = setup.raycastDistanceDown;
    kit.raycastDistanceUp = setup.raycastDistanceUp;
    kit.useFootLocking = setup.useFootLocking;
    for (int side = 0; side < 2; ++side) {
        kit.hip = setup.hip[side];
        kit.knee = setup.knee[side];
        kit.ankle = setup.foot[side];
        // A repeated set-up replaces the solvers, and the old one's reference must be released
        // first.
        if (data.footSolvers[side]) {
            data.footSolvers[side]->RemoveReference();
        }
        data.footSolvers[side] = new physkit::FootPlacementSolver(*skeleton, kit);
        data.footBones[side] = setup.foot[side];
        // The starting point for the rotation easing in SolveIK.
        data.footRotations[side] = pose->GetBoneModel(setup.foot[side]).rotation;
    }
    return true;
}

bool CAnimAnimatedSkeleton::IKCreateThreeJointsSolver(const ScriptObject& table) {
    using AnimFootIKLocal::BoneOf;
    SIKThreeJointsSetup setup;
    setup.joint1 = BoneOf(*this, table, "Joint1");
    setup.effector = BoneOf(*this, table, "Effector");
    const Vec3 offset = table.GetValueByName("TraceOffsetMS").GetVec3();
    setup.traceOffset = Vec4{offset.x, offset.y, offset.z, 0.0f};
    setup.heightMinToJoint1 = table.GetFloatByName("HeightMinToJoint1");
    setup.heightMaxToJoint1 = table.GetFloatByName("HeightMaxToJoint1");
    setup.heightPlanted = table.GetFloatByName("HeightPlanted");
    setup.heightRaised = table.GetFloatByName("HeightRaised");
    return IKCreateThreeJointsSolver(setup);
}

bool CAnimAnimatedSkeleton::IKCreateFootPlacementSolver(const ScriptObject& table) {
    using AnimFootIKLocal::BoneOf;
    SIKFootPlacementSetup setup;
    setup.kneeAngleMin = table.GetFloatByName("KneeAngleMin");
    setup.kneeAngleMax = table.GetFloatByName("KneeAngleMax");
    setup.ankleHeightPlanted = table.GetFloatByName("AnkleHeightPlanted");
    setup.ankleHeightRaised = table.GetFloatByName("AnkleHeightRaised");
    setup.ankleHeightMin = table.GetFloatByName("AnkleHeightMin");
    setup.ankleHeightMax = table.GetFloatByName("AnkleHeightMax");
    setup.kneeAxis = table.GetValueByName("KneeAxisBS").GetVec3();
    setup.raycastDistanceDown = table.GetFloatByName("RaycastDistanceDown");
    setup.raycastDistanceUp = table.GetFloatByName("RaycastDistanceUp");
    // Read as a number, where any value but zero means on.
    setup.useFootLocking = table.GetFloatByName("UseFootLocking") != 0.0f;
    setup.groundAscendingGain = table.GetFloatByName("GroundAscendingGain");
    setup.groundDescendingGain = table.GetFloatByName("GroundDescendingGain");
    setup.plantedGain = table.GetFloatByName("PlantedGain");
    setup.raisedGain = table.GetFloatByName("RaisedGain");
    setup.errorWeight = table.GetFloatByName("ErrorWeight");
    const char* legs[2] = {"LegLeft", "LegRight"};
    for (int side = 0; side < 2; ++side) {
        const ScriptObject leg = table.GetValueByName(legs[side]);
        setup.foot[side] = BoneOf(*this, leg, "BoneFoot");
        setup.knee[side] = BoneOf(*this, leg, "BoneKnee");
        setup.hip[side] = BoneOf(*this, leg, "BoneHip");
    }
    return IKCreateFootPlacementSolver(setup);
}

// --- Solve -------------------------------------------------------------------------------------------------

namespace AnimFootIKLocal {

// Eases the agent's height offset towards the wanted one and moves its entity; the offset in use after it
// (0 without an agent: nothing carries the body then).
float ApplyBodyOffset(CAgentBase* agent, const CAnimAnimatedSkeleton::CIKData& ik, float wanted, float dt) {
    if (!agent) {
        return 0.0f;
    }
    // Capped at 1 so that a long step lands on the wanted offset instead of passing it. With
    // filterSpeed 5 and dt 0.02, k is 0.1, and an offset of 0 with -0.2 wanted becomes -0.02.
    const float k = std::min(ik.filterSpeed * dt, 1.0f);
    const float current = agent->GetHeightOffset();
    // The clamp follows the easing, so the offset stays within maxOffset however far the ground
    // asks for.
    const float offset = std::clamp((1.0f - k) * current + k * wanted, -ik.maxOffset, ik.maxOffset);
    agent->MoveBody(offset);
    return offset;
}

}  // namespace AnimFootIKLocal

void CAnimAnimatedSkeleton::SolveIK(CEntityBase* entity) {
    using namespace AnimFootIKLocal;
    if (!ik || !pose) {
        return;
    }
    // The agent that owns the mesh, by the mesh's owner id.
    CAgentBase* agent = entity ? CAgentBase::Find(entity->GetOwnerId()) : nullptr;
    // Either the console variable or a count below 1 turns IK off. The body then returns to offset
    // 0 at once, without easing, and snap is kept for the first real solve.
    if (a_ik_enabled.GetInt() == 0 || ik->enableCount < 1) {
        if (agent && agent->GetHeightOffset() != 0.0f) {
            agent->MoveBody(0.0f);
        }
        return;
    }
    // The creature's own placement: the mesh's world transform without the current body offset.
    physkit::QsTransform world;
    if (entity) {
        const Vec3 p = entity->GetWorldPosition();
        // The entity already carries the offset of the last step; leaving it in would feed the
        // offset back into itself. At height 10.05 with an offset of 0.05 the base is 10.0.
        world.translation = {p.x, p.y, p.z - (agent ? agent->GetHeightOffset() : 0.0f), 0.0f};
        world.rotation = FromEngine(entity->GetWorldOrientation());
    }
    const physkit::QsTransform inverse = physkit::InvertTransform(world);
    const float dt = lastStep;
    CIKData& data = *ik;

    if (data.footSolvers[0] && data.footSolvers[1]) {
        SGround ground[2];
        float height[2];
        // Both rays are cast before either leg is solved, because the body offset depends on both
        // heights.
        for (int side = 0; side < 2; ++side) {
            const Vector4 foot = TransformPoint(world, pose->GetBoneModel(data.footBones[side]).translation);
            // Starting above the foot lets the ray find ground that the animated foot has sunk
            // into.
            const Vector4 from{foot.x, foot.y, foot.z + data.raycastDistanceUp, 0.0f};
            const Vector4 to{foot.x, foot.y, foot.z - data.raycastDistanceDown, 0.0f};
            ground[side] = CastGround(from, to);
            // Ground height relative to the creature's base: for an upright creature at 10.0,
            // ground at 10.1 gives 0.1.
            height[side] = ground[side].point.z + inverse.translation.z;
        }
        const float lower = std::min(height[0], height[1]), higher = std::max(height[0], height[1]);
        // errorWeight leans the body towards the lower foot. With 0.8 and heights of -0.1 and 0.1
        // the wanted offset is -0.08 + 0.02 = -0.06.
        const float offset =
            ApplyBodyOffset(agent, data, data.errorWeight * lower + (1.0f - data.errorWeight) * higher, dt);
        physkit::QsTransform raised = world;
        // The solvers must see the placement the body has after the move, and world had the offset
        // taken out.
        raised.translation.z += offset;
        for (int side = 0; side < 2; ++side) {
            CIKFakeRaycaster raycaster;
            raycaster.normal = ground[side].normal;
            raycaster.hitPoint = ground[side].point;
            raycaster.hasHit = ground[side].hit;
            physkit::FootPlacementInput input;
            input.originalAnkleTransformMS = pose->GetBoneModel(data.footBones[side]);
            input.worldFromModel = raised;
            input.raycast = &raycaster;
            input.onOffGain = 0.2f;
            input.footUnlockGain = 0.2f;
            // Gains per second become gains per step, capped at 1 so that a long frame does not
            // overshoot.
            input.groundAscendingGain = std::min(data.groundAscendingGain * dt, 1.0f);
            input.groundDescendingGain = std::min(data.groundDescendingGain * dt, 1.0f);
            input.footPlantedGain = data.plantedGain;
            input.footRaisedGain = data.raisedGain;
            input.footPlacementOn = true;
            physkit::FootPlacementOutput output;
            data.footSolvers[side]->DoFootPlacement(input, output, *pose);
        }
        // The solved ankle rotation is blended with last step's result, so uneven normals do not
        // make the foot flick. At dt 0.02 a tenth of the difference is made up per step.
        const float s = std::min(5.0f * dt, 1.0f);
        for (int side = 0; side < 2; ++side) {
            physkit::QsTransform& foot = pose->AccessBoneModel(data.footBones[side]);
            foot.rotation = Slerp(data.footRotations[side], foot.rotation, s);
            data.footRotations[side] = foot.rotation;
        }
    } else if (!data.legs.empty()) {
        std::vector<SGround> grounds(data.legs.size());
        std::vector<Vector4> goals(data.legs.size());
        // Starts at 0 and is only lowered by the min below, so this method never asks for the body
        // to be raised.
        float wanted = 0.0f;
        for (size_t i = 0; i < data.legs.size(); ++i) {
            const CIKThreeJoints& leg = data.legs[i];
            const Vector4 effector = pose->GetBoneModel(leg.effector).translation;
            const Vector4 joint = pose->GetBoneModel(leg.joint1).translation;
            // The ray's base takes x and y from the effector but its height from the joint, since
            // the leg's height limits are measured from there.
            const Vector4 p =
                TransformPoint(world, Add(Vector4{effector.x, effector.y, joint.z, 0.0f}, leg.traceOffset));
            // Covers the leg's whole reach plus a margin at each end: 0.2 above the highest
            // allowed foot and 0.4 below the lowest.
            SGround ground = CastGround({p.x, p.y, p.z + leg.heightMaxToJoint1 + 0.2f, 0.0f},
                                        {p.x, p.y, p.z + leg.heightMinToJoint1 - 0.4f, 0.0f});
            // Back to model space, and the trace offset comes off again so that the goal belongs
            // to the effector rather than to the traced point.
            ground.point = Sub(TransformPoint(inverse, ground.point), leg.traceOffset);
            ground.normal =
                ground.hit ? physkit::RotateVector(inverse.rotation, ground.normal) : Vector4{0.0f, 0.0f, 1.0f, 0.0f};
            grounds[i] = ground;
            const float span = leg.heightPlanted - leg.heightRaised;
            // How far the foot is planted in the animation: 1 at heightPlanted, 0 at heightRaised.
            // With 0.1 and 0.3 and the effector at 0.2, f is -0.1 / -0.2 = 0.5. Equal heights
            // count as planted.
            const float f = span != 0.0f ? std::clamp((effector.z - leg.heightRaised) / span, 0.0f, 1.0f) : 1.0f;
            // A planted foot goes to the ground, a raised one keeps its animated place, and values
            // between blend the two.
            goals[i] = Lerp(effector, ground.point, f);
            // The leg that falls shortest decides. With the joint at 1.0 and a minimum of -0.9 the
            // foot reaches down to 0.1, so a goal at 0.0 asks for -0.1.
            wanted = std::min(wanted, goals[i].z - (joint.z + leg.heightMinToJoint1));
        }
        const float offset = ApplyBodyOffset(agent, data, wanted, dt);
        // After an enable snap is 1, so both factors become 1 and the leg takes its goal at once.
        // Otherwise height closes in five times as fast as rotation.
        const float a = std::min(data.snap + 5.0f * dt, 1.0f);
        const float b = std::min(data.snap + dt, 1.0f);
        for (size_t i = 0; i < data.legs.size(); ++i) {
            CIKThreeJoints& leg = data.legs[i];
            const float jointZ = pose->GetBoneModel(leg.joint1).translation.z;
            // The goals were found without the body offset, so it is taken out here: a goal of
            // -0.1 with the body lowered by 0.1 becomes 0.0 in the model. The clamp keeps it
            // within the leg's reach.
            const float goalZ =
                std::clamp(goals[i].z - offset, jointZ + leg.heightMinToJoint1, jointZ + leg.heightMaxToJoint1);
            // Only the height is eased; x and y follow at once, so the foot does not trail behind
            // the animation sideways.
            leg.target = {goals[i].x, goals[i].y, (1.0f - a) * leg.target.z + a * goalZ, 0.0f};
            IKAimBones(*pose, ToVec4(leg.target), ToVec4(grounds[i].normal), leg.joint1, leg.effector);
            physkit::QsTransform& effector = pose->AccessBoneModel(leg.effector);
            effector.rotation = Slerp(leg.effectorRotation, effector.rotation, b);
            // Stored after the blend, so the next step continues from what was shown.
            leg.effectorRotation = effector.rotation;
        }
    }
    // A snap lasts for one solve. The early returns above skip this, so an enable made while IK is
    // off still takes effect later.
    data.snap = 0.0f;
}
