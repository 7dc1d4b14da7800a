// soundgen FOLDER: writes the demo sound files into FOLDER (normally data/sound).
#include <cstdio>

#include "DemoFileWriter.h"
#include "soundgen/SoundGen.h"

namespace SoundGenMainLocal {

const char kUsage[] =
    "usage: soundgen FOLDER\n"
    "Writes the demo sound projects (global, music, gui, survival) and samples into FOLDER (the demo's is\n"
    "data/sound), making it when missing, and lists each file written with its size.\n";

}  // namespace SoundGenMainLocal

int main(int argc, char** argv) {
    using namespace SoundGenMainLocal;
    // A result of 0 or more is the exit code of a run that ends here; a negative one lets the run
    // go on, and argv[1] is read only after that.
    const int argumentsDone = DemoFileWriter::CheckFolderArgument(argc, argv, kUsage);
    if (argumentsDone >= 0) return argumentsDone;
    const std::vector<soundgen::DemoFile> files = soundgen::MakeDemoSoundFiles();
    // An empty list is how a failed encoding shows itself here, so the run stops before anything
    // is written.
    if (files.empty()) {
        std::fprintf(stderr, "soundgen: cannot encode the sounds\n");
        return 1;
    }
    return DemoFileWriter::WriteDemoFiles("soundgen", argv[1], files) ? 0 : 1;
}
