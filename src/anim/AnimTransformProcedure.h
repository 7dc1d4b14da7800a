// IAnimTransformProcedure: a per-frame change to one bone's transform, in bone-local or model space.
#pragma once

#include "platform/physkit/PhysKitScene.h"

class CEntityBase;

class IAnimTransformProcedure {
public:
    virtual ~IAnimTransformProcedure() = default;
    // True when Apply changes the model-space transform, false for the bone-local one.
    virtual bool IsModelSpace() const { return false; }
    // Sets a named parameter; false when the procedure has none of that name.
    virtual bool SetFloat(const char* name, float value) {
        (void)name;
        (void)value;
        return false;
    }
    virtual void Advance(float dt) { (void)dt; }
    virtual void Apply(CEntityBase* mesh, physkit::QsTransform& transform) = 0;
};
