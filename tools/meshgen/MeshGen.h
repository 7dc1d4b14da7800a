// meshgen: static test meshes (.meta, .qlm) and their materials (.mat) from a small XML description.
#pragma once

// The description:
//   <meshgen>
//     <material name="floor" shader="opaque" DiffuseMap="gradient"> <option key="CullTest" value="1"/> </material>
//     <mesh name="room">
//       <part name="floor">
//         <plane centre="0 0 0" size="20 20" material="floor" group="ground"/>
//         <box min="-1 0 -1" max="1 2 1" material="crate" group="crates"/>
//       </part>
//     </mesh>
//   </meshgen>
// A material's attributes other than name and shader become quoted [Shader] values (texture names by sampler),
// its options the [Options] lines. Each part is a mesh section; within it the shapes of one group and material
// form one chunk (first appearance order), so a chunk is one draw. Planes lie in x-z facing +y; boxes have
// outward faces; both face the viewer counter-clockwise. Files: <mesh>.meta, <mesh>.qlm, materials/<name>.mat, and
// <name>.navmesh and <name>.waypoints of a <navigation> element (meshgen/NavGen.h).

#include <cstdint>
#include <string>
#include <vector>

namespace meshgen {

struct GeneratedFile {
    std::string path;  // relative to the output folder
    std::vector<uint8_t> bytes;
};

// The files of the description, in the order meshes and navigation, then materials; false with the reason.
bool BuildMeshFiles(const std::string& xml, std::vector<GeneratedFile>* files, std::string* error);

}  // namespace meshgen
