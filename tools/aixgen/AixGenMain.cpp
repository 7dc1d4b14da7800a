// aixgen FOLDER: writes the demo Animatix scenes and their atlas below FOLDER (normally data).
#include <cstdio>

#include "DemoFileWriter.h"
#include "aixgen/AixGen.h"

namespace AixGenMainLocal {

// Checks the command line, builds the whole file list in memory and only then writes to the
// folder, so a scene that cannot be made leaves the folder untouched. Exits with 0 after writing
// or help, 2 after a wrong line and 1 after a failure.
const char kUsage[] =
    "usage: aixgen FOLDER\n"
    "Writes the demo Animatix scenes and their atlas below FOLDER (the demo's data folder: data, giving\n"
    "data/animatix/hud/...), making the folders it needs, and lists each file written with its size.\n";

}  // namespace AixGenMainLocal

int main(int argc, char** argv) {
    using namespace AixGenMainLocal;
    const int argumentsDone = DemoFileWriter::CheckFolderArgument(argc, argv, kUsage);
    if (argumentsDone >= 0) return argumentsDone;
    const std::vector<aixgen::DemoFile> files = aixgen::MakeDemoAnimatixFiles();
    if (files.empty()) {
        std::fprintf(stderr, "aixgen: cannot make the scenes\n");
        return 1;
    }
    return DemoFileWriter::WriteDemoFiles("aixgen", argv[1], files) ? 0 : 1;
}
