// PhysicsStartup: the physics layer's start-up, with its worker threads.
#pragma once

#include <cstdint>

// Starts the physics kit's memory and world support and, when processors minus 1 minus `keepFree` is
// positive, that many worker threads. False when a step fails; the system start-up goes on regardless.
bool PhysicsStartup(int32_t keepFree);
