// CPhysicsWater: the physics world's water volumes (what is built of them so far).
#pragma once

// The water volumes, their floating bodies and buoyancy come with the water; the world calls these now.
class CPhysicsWater {
public:
    // Forgets every floating body (the level is cleared).
    void ClearFloatingEntities();
    // The buoyancy update after the step.
    void Update(float simulatedTime);
};
