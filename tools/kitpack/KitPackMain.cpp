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

bool ReadWholeFile(const char* path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

const char kUsage[] =
    "usage: kitpack build IN.xml OUT.hkx\n"
    "       kitpack dump IN.hkx\n"
    "build writes the packfile of an XML description (refusing what the engine would refuse); dump prints a\n"
    "packfile as that XML. Samples are in tools/kitpack/samples.\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

int Build(const char* input, const char* output) {
    std::string text;
    if (!ReadWholeFile(input, text)) {
        std::fprintf(stderr, "kitpack: cannot read %s\n", input);
        return 1;
    }
    std::string error;
    physkit::Packfile* packfile = KitPackFromXml(text, &error);
    if (!packfile) {
        std::fprintf(stderr, "kitpack: %s: %s\n", input, error.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes;
    const bool written = physkit::WritePackfileBytes(*packfile, bytes, &error);
    packfile->RemoveReference();
    // What the engine will refuse is refused here too.
    physkit::Packfile* check = written ? physkit::ReadPackfileBytes(bytes.data(), bytes.size(), &error) : nullptr;
    if (!check) {
        std::fprintf(stderr, "kitpack: %s: %s\n", input, error.c_str());
        return 1;
    }
    check->RemoveReference();
    std::ofstream out(output, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "kitpack: cannot write %s\n", output);
        return 1;
    }
    return 0;
}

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
    if (argc == 4 && std::string(argv[1]) == "build") return Build(argv[2], argv[3]);
    if (argc == 3 && std::string(argv[1]) == "dump") return Dump(argv[2]);
    return Usage();
}
