// Running one script file on a fresh VM: the engine of the qsrun tool and of the language tests.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct ScriptRunOptions {
    std::string path;               // the script file; also its source name
    std::vector<std::string> args;  // given to the script as the root-table array ARGV
    // Compile, write the closure to a compiled stream, read it back and run what was read.
    bool roundTrip = false;
    FILE* out = stdout;  // script print
    FILE* err = stderr;  // compile and run-time errors
};

// Opens a VM with the libraries that are built, compiles the file and calls its main function with the root
// table as this. 0 when the script ran to its end; 1 after a failure to read, compile or run it, with the
// message written to `err`.
int RunScriptFile(const ScriptRunOptions& options);
