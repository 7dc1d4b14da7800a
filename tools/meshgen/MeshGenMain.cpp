// meshgen DESCRIPTION.xml FOLDER: writes the description's meshes and materials below FOLDER.

#include "DemoFileWriter.h"
#include "meshgen/MeshGen.h"

namespace MeshGenMainLocal {

// Command-line entry of the mesh generator: it holds the help text and passes it, with the builder
// function, to the shared XML tool runner. The text describes by hand what the builders accept, so
// a new element, attribute or default there needs a matching change here. Each line ends in an
// explicit newline because adjacent literals are joined without one.
const char kUsage[] =
    "usage: meshgen DESCRIPTION.xml FOLDER\n"
    "Writes the meshes of the description (<mesh>.meta and <mesh>.qlm: planes and boxes grouped into chunks) and\n"
    "its materials (materials/<name>.mat) and navigation data (<name>.navmesh, <name>.waypoints) below FOLDER,\n"
    "making the folders, and lists each file written.\n"
    "The description:\n"
    "  <meshgen>\n"
    "    <material name=\"M\" shader=\"FAMILY\" SAMPLER=\"TEXTURE\"...>\n"
    "      <option key=\"K\" value=\"V\"/>...\n"
    "    </material>\n"
    "    <mesh name=\"N\">\n"
    "      <part name=\"P\">\n"
    "        <plane centre=\"X Y Z\" size=\"X Z\" material=\"M\" group=\"G\"/>\n"
    "        <box min=\"X Y Z\" max=\"X Y Z\" material=\"M\" group=\"G\"/>\n"
    "      </part>\n"
    "    </mesh>\n"
    "    <navigation name=\"N\" min=\"X Y\" max=\"X Y\" height=\"Z\" radius=\"R\" spacing=\"S\" holes=\"PART\"/>\n"
    "  </meshgen>\n"
    "A material's shader is its family (default opaque); its other attributes become quoted [Shader] values\n"
    "(texture names by sampler, e.g. DiffuseMap=\"gradient\") and its options [Options] lines. Each part is a mesh\n"
    "section, in which the shapes of one group and material form one chunk (one draw), in order of first\n"
    "appearance. Planes lie in x-z facing +y; boxes face outwards. The navigation floor is the rectangle\n"
    "min..max at the height, less the x-y footprints of the boxes of every part named by holes (optional); its\n"
    "waypoints are a grid of the spacing that keeps an agent of the radius clear of walls and holes. The XML\n"
    "reader takes no comments. Samples: tools/meshgen/samples/lit_scene.xml, tools/meshgen/levels/demo.xml (the\n"
    "demo level), tools/meshgen/props/crate.xml.\n";

}  // namespace MeshGenMainLocal

// The template argument is the file type that BuildMeshFiles fills, so the two must agree. The
// builder goes in as a function that takes the XML text, the file list and the error string; its
// result reaches the process only through the runner's return value, which becomes the exit code.
int main(int argc, char** argv) {
    return DemoFileWriter::RunXmlTool<meshgen::GeneratedFile>(argc, argv, "meshgen", MeshGenMainLocal::kUsage,
                                                              meshgen::BuildMeshFiles);
}
