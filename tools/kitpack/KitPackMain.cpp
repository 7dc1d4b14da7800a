// kitpack: builds packfiles from their XML form and dumps packfiles as XML.
//   kitpack build IN.xml OUT.hkx
//   kitpack dump IN.hkx
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "kitpack/KitPackXml.h"
#include "platform/physkit/PhysKitPackfile.h"

namespace KitPackMainLocal {

// Reads in binary mode, so the bytes of a packfile come through without newline translation; the
// same function serves the XML text. Returns false when the file does not open, and otherwise
// replaces what out held.
bool ReadWholeFile(const char* path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Printed to standard output for --help and to standard error by Usage. The defaults it names,
// such as friction 0.5 or restitution 0.4, are repeated in ReadBody, so the two have to be kept
// the same by hand.
const char kUsage[] =
    "usage: kitpack build IN.xml OUT.hkx\n"
    "       kitpack dump IN.hkx\n"
    "build writes the packfile of an XML description (refusing what the engine would refuse); dump prints a\n"
    "packfile as that XML. Samples are in tools/kitpack/samples; the demo's crate is tools/kitpack/props/crate.xml.\n"
    "The description holds one element per packfile object under <kitpack>, in file order. Objects are named by\n"
    "their index in the file, items by their index in their list. A transform is t=\"X Y Z\" r=\"X Y Z W\"\n"
    "s=\"X Y Z\" (defaults 0, identity, 1); a MATRIX is 16 numbers, column-major; HEX is bytes as hex digits.\n"
    "  <physicsdata> <system name=\"N\"> BODIES </system>... </physicsdata>\n"
    "  <ragdoll skeleton=\"CONTAINER\" skeletonindex=\"I\" bonetobody=\"BODY PER BONE...\"> BODIES </ragdoll>\n"
    "  BODIES are <body>s and <constraint>s:\n"
    "    <body name=\"N\" t r v=\"LINEAR VELOCITY\" w=\"ANGULAR VELOCITY\" motion=\"dynamic|keyframed|fixed\"\n"
    "          mass=\"1\" inertia=\"X Y Z\" com=\"X Y Z\" friction=\"0.5\" restitution=\"0.4\" lineardamping=\"0\"\n"
    "          angulardamping=\"0.05\" maxlinear=\"200\" maxangular=\"200\" gravity=\"1\" quality=\"-1\"\n"
    "          filter=\"0\">\n"
    "      <shape type=\"sphere|box|capsule|cylinder|convex|list|transform\" radius=\"R\" convexradius=\"R\"\n"
    "             halfextents=\"X Y Z\" (box) a=\"X Y Z\" b=\"X Y Z\" (capsule, cylinder) t r (list, transform)>\n"
    "        convex: its points as text, three numbers each; list: child <shape>s; transform: one child <shape>\n"
    "      </shape>\n"
    "    </body>\n"
    "    <constraint type=\"ball|hinge|cone\" a=\"BODY\" b=\"BODY\" ta ra tb rb (the frames on a and b, as t and r)\n"
    "                min=\"RAD\" max=\"RAD\" (hinge) cone=\"RAD\" twistmin=\"RAD\" twistmax=\"RAD\" (cone)\n"
    "                threshold=\"FORCE\" (optional: breakable)/>\n"
    "  <animationcontainer>\n"
    "    <skeleton name=\"N\"> <bone name=\"B\" parent=\"INDEX (-1: root)\" lock=\"0|1\" t r s/>...\n"
    "                          <slot name=\"S\" value=\"F\"/>... </skeleton>\n"
    "    <animation duration=\"SECONDS\" frames=\"N\" tracks=\"T\" floattracks=\"F\">\n"
    "      <frame>T x 10 numbers (t, r, s)</frame>... <floatframe>F numbers</floatframe>...\n"
    "      <motion>10 numbers</motion>... (optional: the extracted motion) one of each per frame </animation>\n"
    "    <binding animation=\"INDEX\" skeleton=\"NAME\" bones=\"BONE PER TRACK...\" slots=\"SLOT PER TRACK...\"/>\n"
    "    <attachment name=\"N\" bone=\"INDEX\">MATRIX</attachment>\n"
    "    <skin scene=\"SCENE OBJECT\" mesh=\"INDEX\"> <bind t r s/>... (one per bone) </skin>\n"
    "  </animationcontainer>\n"
    "  <scene>\n"
    "    <material name=\"N\"> <stage file=\"TEXTURE\" hint=\"H\"/>... </material>\n"
    "    <mesh> <section material=\"INDEX\" stride=\"BYTES\"> <element offset=\"O\" usage=\"U\"/>...\n"
    "           <vertices count=\"N\">HEX</vertices> <indices base=\"0\" list=\"1\">INDICES</indices>...\n"
    "           </section>...\n"
    "    </mesh>\n"
    "    <skinbinding mesh=\"INDEX\"/>\n"
    "    <node name=\"N\" mesh=\"INDEX\" or skinbinding=\"INDEX\"> <keyframe>MATRIX</keyframe>... <node>... </node>\n"
    "    (one root node)\n"
    "  </scene>\n"
    "  <mapper a=\"CONTAINER\" aindex=\"I\" b=\"CONTAINER\" bindex=\"I\">\n"
    "    <map a=\"BONE\" b=\"BONE\" t r s/>... (a bone of each, and the transform from b's to a's)\n"
    "  </mapper>\n"
    "  <blob kind=\"6|7\">HEX</blob> (a collision tree code or a mesh shape record)\n"
    "A CONTAINER is the index of an <animationcontainer> object, and I a skeleton's index in it. The XML reader\n"
    "takes no comments.\n";

// Returns 2 so that main can end with it; a wrong command line is told apart from failed work,
// which gives 1.
int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// Goes from text to packfile to bytes and back to a packfile, and opens the output only when all
// of that worked, so a refused description leaves an existing output file as it was. Returns the
// exit status: 0 when written, 1 on a failure that it has printed.
int Build(const char* input, const char* output) {
    std::string text;
    if (!ReadWholeFile(input, text)) {
        std::fprintf(stderr, "kitpack: cannot read %s\n", input);
        return 1;
    }
    std::string error;
    // The caller owns one reference to the returned packfile and has to give it back with
    // RemoveReference.
    physkit::Packfile* packfile = KitPackFromXml(text, &error);
    if (!packfile) {
        std::fprintf(stderr, "kitpack: %s: %s\n", input, error.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes;
    // The result is kept instead of tested at once, so that the packfile is released on one path
    // whether or not the writing worked.
    const bool written = physkit::WritePackfileBytes(*packfile, bytes, &error);
    packfile->RemoveReference();
    // What the engine will refuse is refused here too.
    physkit::Packfile* check = written ? physkit::ReadPackfileBytes(bytes.data(), bytes.size(), &error) : nullptr;
    // Null covers both cases, bytes that could not be produced and bytes that the reader refused;
    // error holds the message of the step that failed.
    if (!check) {
        std::fprintf(stderr, "kitpack: %s: %s\n", input, error.c_str());
        return 1;
    }
    // Only the verdict of the second reading counts; what goes to disk is the bytes themselves.
    check->RemoveReference();
    std::ofstream out(output, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing before the test makes the stream flush, so that an error in the last buffered bytes
    // sets the state that is checked next.
    out.close();
    if (!out) {
        std::fprintf(stderr, "kitpack: cannot write %s\n", output);
        return 1;
    }
    return 0;
}

// The reverse way: bytes to packfile to XML on standard output. Messages go to standard error, so
// redirected output holds nothing but the XML.
int Dump(const char* input) {
    std::string bytes;
    if (!ReadWholeFile(input, bytes)) {
        std::fprintf(stderr, "kitpack: cannot read %s\n", input);
        return 1;
    }
    std::string error;
    physkit::Packfile* packfile =
        physkit::ReadPackfileBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &error);
    if (!packfile) {
        std::fprintf(stderr, "kitpack: %s: %s\n", input, error.c_str());
        return 1;
    }
    std::string xml;
    const bool ok = KitPackToXml(*packfile, xml, &error);
    // The XML is a string of its own by now, so the packfile can go before the result is looked
    // at.
    packfile->RemoveReference();
    if (!ok) {
        std::fprintf(stderr, "kitpack: %s: %s\n", input, error.c_str());
        return 1;
    }
    std::printf("%s\n", xml.c_str());
    return 0;
}

}  // namespace KitPackMainLocal

int main(int argc, char** argv) {
    using namespace KitPackMainLocal;
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // argc counts the program's name too, so build takes 4 and dump 3. A known command with the
    // wrong number of arguments falls through to Usage.
    if (argc == 4 && std::string(argv[1]) == "build") return Build(argv[2], argv[3]);
    if (argc == 3 && std::string(argv[1]) == "dump") return Dump(argv[2]);
    return Usage();
}
