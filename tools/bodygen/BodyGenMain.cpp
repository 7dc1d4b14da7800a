// bodygen DESCRIPTION.xml FOLDER: writes a character's packfiles and material below FOLDER.

#include "DemoFileWriter.h"
#include "bodygen/BodyGen.h"

namespace BodyGenMainLocal {

// The limits and defaults quoted here, such as 2 to 1000 samples or an animation of 1 second and 2
// frames, are plain text tied to no constant, so a change in what BuildBodyFiles accepts or
// assumes has to be carried into this string by hand. The inner quotes are escaped because the
// samples show XML attributes as a user types them.
const char kUsage[] =
    "usage: bodygen DESCRIPTION.xml FOLDER\n"
    "Writes a character below FOLDER, making the folders, and lists each file written:\n"
    "  <name>.hkx              its skinned mesh, skeleton \"body\", skin, and when bones have a mass its ragdoll\n"
    "                          (skeleton \"ragdoll\", a capsule body per such bone, cone joints) with the mappers\n"
    "                          between the two skeletons: the mesh, animation and ragdoll name of the entity\n"
    "  <name>_<animation>.hkx  per animation: the skeleton and that animation bound to all its bones\n"
    "  materials/<material>.mat  the mesh's material (the \"opaque\" family)\n"
    "The description (z is up, +y forward; lengths in metres, angles in radians):\n"
    "  <body name=\"N\" material=\"M\" texture=\"DIFFUSE\">\n"
    "    <bone name=\"B\" parent=\"EARLIER BONE (none for the first, the only root)\" t=\"X Y Z from the parent\"\n"
    "          box=\"MINX MINY MINZ MAXX MAXY MAXZ around the bone (optional: its block of the mesh)\"\n"
    "          mass=\"KG (optional: a ragdoll body, a capsule along the box's longest side; the root needs one\n"
    "          when any bone has one)\"/>\n"
    "    <animation name=\"A\" duration=\"SECONDS\" frames=\"SAMPLES (2..1000)\"\n"
    "               motion=\"X Y Z (optional: metres a second the body travels, its extracted motion)\">\n"
    "      <turn bone=\"B\" axis=\"X Y Z\" angles=\"KEYS...\"/>   keys spread evenly over the duration, linear\n"
    "      <lift bone=\"B\" heights=\"KEYS...\"/>                between them; a lift moves the bone up (only\n"
    "    </animation>                                         the root and its children keep a moved place)\n"
    "  </body>\n"
    "Bones stand unturned at rest, and each box's vertices follow their bone alone. The material defaults to\n"
    "\"body\", an animation to 1 second and 2 frames; the XML reader takes no comments.\n"
    "Sample: tools/bodygen/walker.xml (the demo's walker, data/chars).\n";

}  // namespace BodyGenMainLocal

// All the work is handed on: RunXmlTool takes the arguments, the tool's name, the usage text and
// the builder, and what it returns becomes the exit status of the process.
int main(int argc, char** argv) {
    // The template argument is the element type of the vector that BuildBodyFiles fills, so the
    // two must change together.
    return DemoFileWriter::RunXmlTool<bodygen::GeneratedFile>(argc, argv, "bodygen", BodyGenMainLocal::kUsage,
                                                              bodygen::BuildBodyFiles);
}
