// DestroyAllResourceManagers: the shutdown step that tears down every resource manager.
#pragma once

// Releases the render scene's built-in resources and the preloaded textures, then destroys the resources of
// every manager in the order the kinds depend on each other. Run by the shell after the draw builders let go
// of what they hold and before the renderer stops.
void DestroyAllResourceManagers();

// The physics layer's shape resources sit above the renderer: the physics layer installs their teardown here, and
// DestroyAllResourceManagers runs it in its place in the order (null: none to destroy).
extern void (*g_pfnDestroyPhysicsShapeResources)();
