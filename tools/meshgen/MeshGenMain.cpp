// meshgen DESCRIPTION.xml FOLDER: writes the description's meshes and materials below FOLDER.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "DemoFileWriter.h"
#include "meshgen/MeshGen.h"

namespace MeshGenMainLocal {

const char kUsage[] =
    "usage: meshgen DESCRIPTION.xml FOLDER\n"
    "Writes the meshes of the description (<mesh>.meta and <mesh>.qlm: planes and boxes grouped into chunks) and\n"
    "its materials (materials/<name>.mat) and navigation data (<name>.navmesh, <name>.waypoints) below FOLDER,\n"
    "making the folders, and lists each file written.\n";

}  // namespace MeshGenMainLocal

int main(int argc, char** argv) {
    using namespace MeshGenMainLocal;
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 3 || argv[1][0] == '-' || argv[2][0] == '-') {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "meshgen: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<meshgen::GeneratedFile> files;
    std::string error;
    if (!meshgen::BuildMeshFiles(xml, &files, &error)) {
        std::fprintf(stderr, "meshgen: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::filesystem::path folder(argv[2]);
    for (const meshgen::GeneratedFile& file : files) {
        if (!DemoFileWriter::WriteDemoFile("meshgen", folder / file.path, file.bytes.data(), file.bytes.size())) {
            return 1;
        }
    }
    return 0;
}
