// CPhysicsWater: placeholders until the water volumes are built.
#include "physics/PhysicsWater.h"

#include "core/Placeholder.h"

void CPhysicsWater::ClearFloatingEntities() {
    IQ_PLACEHOLDER();
}

void CPhysicsWater::Update(float simulatedTime) {
    IQ_PLACEHOLDER();
    (void)simulatedTime;
}
