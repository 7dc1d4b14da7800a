// The geometry resources as the source the physics layer builds collision shapes from.
#pragma once

// InstallGeometryShapeSource makes g_pPhysicsShapeGeometrySource hand out the geometry manager's meshes: "N(CPU)"
// gives the vertices and indices of the CPU flavour, "N" the chunks' material values. Each acquire holds one
// reference to the mesh until its release. Main thread (the thread that loads shape resources).

void InstallGeometryShapeSource();
// Takes the source away again (nothing is acquired at that point).
void UninstallGeometryShapeSource();
