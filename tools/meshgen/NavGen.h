// meshgen's navigation builder: a level's walkable floor as a .navmesh and its waypoint graph as a .waypoints file.
#pragma once

// The description, beside the meshes of the same <meshgen> element:
//   <navigation name="demo" min="-7.6 -7.6" max="7.6 7.6" height="0" radius="0.75" spacing="1" holes="props"/>
// The floor is the rectangle min..max at the given height; the x-y footprints of the boxes of every part named by
// `holes` are cut out of it. The mesh is the rectangle split along every hole edge into a grid of cells, each cell
// outside the holes two triangles (counter-clockwise from above). The waypoints are one graph for an agent of the
// given radius: nodes on a grid of the given spacing, centred in the floor, that keep the radius clear of walls and
// holes, linked to their eight neighbours wherever the whole link keeps it clear. Files: <name>.navmesh,
// <name>.waypoints.

#include <string>
#include <vector>

#include "core/FileDataSimpleXMLNode.h"
#include "meshgen/MeshGen.h"

namespace meshgen {

// Adds the two files of one <navigation> element of the description `root`; false with the reason.
bool BuildNavigation(const CFileDataSimpleXMLNode& navigation, const CFileDataSimpleXMLNode& root,
                     std::vector<GeneratedFile>* files, std::string* error);

}  // namespace meshgen
