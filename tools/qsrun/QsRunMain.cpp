// qsrun: runs a script file (qsrun [--roundtrip] FILE [ARGS...]); status 1 after a compile or run-time error.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qsrun/ScriptRunner.h"

namespace QsRunMainLocal {

const char kUsage[] =
    "usage: qsrun [--roundtrip] FILE [ARGS...]\n"
    "Runs the QuillScript file FILE; ARGS are in the root-table array ARGV. --roundtrip runs it through its\n"
    "compiled form. What the script prints goes to stdout; errors go to stderr and end the run with status 1.\n"
    "A FILE whose name starts with '-' is given as ./-name.\n";

}  // namespace QsRunMainLocal

int main(int argc, char** argv) {
    using namespace QsRunMainLocal;
    ScriptRunOptions options;
    int i = 1;
    // Options come before the file; everything after the file belongs to the script.
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--roundtrip") != 0) {
            std::fprintf(stderr, "qsrun: unknown option %s\n", argv[i]);
            std::fputs(kUsage, stderr);
            return 2;
        }
        options.roundTrip = true;
    }
    if (i >= argc) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    options.path = argv[i++];
    for (; i < argc; ++i) options.args.emplace_back(argv[i]);
    const int status = RunScriptFile(options);
    // The run has closed its VM and flushed its streams; the core's globals need no freeing one by one when
    // the process ends. Sanitizer builds end normally for the leak check.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    std::fflush(nullptr);
    std::_Exit(status);
#endif
    return status;
}
