// qsrun: runs a script file (qsrun [--roundtrip] FILE [ARGS...]); status 1 after a compile or run-time error.
#include <cstdio>
#include <cstring>

#include "qsrun/ScriptRunner.h"

int main(int argc, char** argv) {
    ScriptRunOptions options;
    int i = 1;
    if (i < argc && std::strcmp(argv[i], "--roundtrip") == 0) {
        options.roundTrip = true;
        ++i;
    }
    if (i >= argc) {
        std::fprintf(stderr, "usage: qsrun [--roundtrip] FILE [ARGS...]\n");
        return 2;
    }
    options.path = argv[i++];
    for (; i < argc; ++i) options.args.emplace_back(argv[i]);
    return RunScriptFile(options);
}
