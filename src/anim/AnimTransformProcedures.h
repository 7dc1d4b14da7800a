// The bone transform procedures scripts set on skinned meshes: a spinning rotation and a look-at.
#pragma once

// A skeleton keeps at most one procedure per bone and owns it (AnimatedSkeleton.h). Rotation turns the bone's
// local transform about an axis at a speed that eases towards a target speed; look-at turns the bone's model
// transform towards an entity or one of its attachments, blending in and out at a rate.

#include <cstdint>

#include "anim/AnimTransformProcedure.h"
#include "core/String.h"
#include "core/Vec.h"

class CAnimAnimatedSkeleton;
class CEntityBase;

class CAnimTransformProcedureRotation : public IAnimTransformProcedure {
public:
    // Angle in degrees, speed in degrees per second; the speed is also the acceleration and deceleration.
    CAnimTransformProcedureRotation(const Vec3& axis, float angleDegrees, float speedDegrees);

    // "Speed", "TargetSpeed", "Acceleration", "Deceleration" (degrees); other names false.
    bool SetFloat(const char* name, float value) override;
    void Advance(float dt) override;
    void Apply(CEntityBase* mesh, physkit::QsTransform& transform) override;

    // Into [-pi, pi].
    static float WrapAngle(float angle);

    physkit::Vector4 axis;  // in the bone's local frame, as given
    float angle;            // radians
    float speed;            // radians per second
    float targetSpeed;
    float acceleration;
    float deceleration;
};

class CAnimTransformProcedureLookAt : public IAnimTransformProcedure {
public:
    CAnimTransformProcedureLookAt(int32_t targetEntity, const char* attachmentName, const Vec3& up, int lookAxis,
                                  int upAxis, float speed);

    bool IsModelSpace() const override { return true; }
    // "Speed": the blend rate per second; other names false.
    bool SetFloat(const char* name, float value) override;
    void Advance(float dt) override;
    void Apply(CEntityBase* mesh, physkit::QsTransform& transform) override;

    // Where a named attachment of an entity is in the world: false when it has none (or is no skinned mesh).
    static bool (*s_attachmentWorldPosition)(CEntityBase* entity, const String& name, Vec3& position);

    Vec3 up;
    int32_t targetEntity;
    String targetName;
    float blend = 0.0f;
    float speed;
    uint8_t lookAxis, upAxis, sideAxis;
};

// The script methods of skinned meshes, on the mesh's skeleton (angles in degrees).
void ProceduralTransformCreateRotation(CAnimAnimatedSkeleton& skeleton, int bone, const Vec3& axis, float angle,
                                       float speed);
void ProceduralTransformCreateLookAt(CAnimAnimatedSkeleton& skeleton, int bone, int targetEntity,
                                     const char* attachmentName, const Vec3& up, int lookAxis, int upAxis, float speed);
bool ProceduralTransformSetFloat(CAnimAnimatedSkeleton& skeleton, int bone, const char* name, float value);
bool ProceduralTransformClear(CAnimAnimatedSkeleton& skeleton, int bone);
