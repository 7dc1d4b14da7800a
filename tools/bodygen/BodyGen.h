// bodygen: a character's packfiles (skinned mesh, skeleton, ragdoll, animations) from a small XML description.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bodygen {

// One file to write, its path relative to the output folder.
struct GeneratedFile {
    std::string path;
    std::vector<uint8_t> bytes;
};

// The description's files: "<name>.hkx" (the scene with the skinned mesh, the skeleton "body" and its skin, the
// ragdoll's skeleton, bodies and joints, and the mappers between the two skeletons), "<name>_<animation>.hkx"
// per animation (the skeleton and that one animation bound to it), and "materials/<material>.mat". False with
// the reason for a description that would make a file the engine refuses.
bool BuildBodyFiles(const std::string& xml, std::vector<GeneratedFile>* files, std::string* error);

}  // namespace bodygen
