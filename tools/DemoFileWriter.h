// What the demo-data generators share: their command lines (a folder to fill; an XML input and a folder) and writing
// files.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace DemoFileWriter {

// The command line "TOOL ARGUMENT..." with `count` arguments: -1 when they are there, else the exit code (0 after
// --help or -h, which print the usage; 2 after a wrong line, which prints it to stderr). An argument starting with
// '-' is a mistyped option, not a file or folder.
inline int CheckArguments(int argc, char** argv, int count, const char* usage) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    bool wrong = argc != count + 1;
    for (int i = 1; i < argc && !wrong; ++i) wrong = argv[i][0] == '-';
    if (wrong) {
        std::fputs(usage, stderr);
        return 2;
    }
    return -1;
}

// The command line "TOOL FOLDER": CheckArguments with one argument, which must not be empty either.
inline int CheckFolderArgument(int argc, char** argv, const char* usage) {
    if (argc == 2 && argv[1][0] == '\0') {
        std::fputs(usage, stderr);
        return 2;
    }
    return CheckArguments(argc, argv, 1, usage);
}

// Writes the bytes as the whole file; false, with errno saying why, when opening, writing or closing failed.
inline bool WriteWholeFile(const std::filesystem::path& path, const void* bytes, size_t size) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(bytes, 1, size, out) == size;
    const int writeError = errno;
    const bool closed = std::fclose(out) == 0;
    if (!written) errno = writeError;
    return written && closed;
}

// Writes one file below the folder, making the folders it needs, and lists it with its size; false after
// saying on stderr which path could not be made or written.
inline bool WriteDemoFile(const char* tool, const std::filesystem::path& path, const void* bytes, size_t size) {
    std::error_code made;
    std::filesystem::create_directories(path.parent_path(), made);
    if (made) {
        std::fprintf(stderr, "%s: cannot create %s: %s\n", tool, path.parent_path().c_str(), made.message().c_str());
        return false;
    }
    if (!WriteWholeFile(path, bytes, size)) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", tool, path.c_str(), std::strerror(errno));
        return false;
    }
    std::printf("%s (%zu bytes)\n", path.c_str(), size);
    return true;
}

// Files with a name (relative to the folder) and their bytes; false at the first that fails.
template <class File>
bool WriteDemoFiles(const char* tool, const std::filesystem::path& folder, const std::vector<File>& files) {
    for (const File& file : files) {
        if (!WriteDemoFile(tool, folder / file.name, file.bytes.data(), file.bytes.size())) return false;
    }
    return true;
}

// The command line "TOOL INPUT.xml FOLDER": reads the XML, has build(xml, &files, &error) make the files (each with
// its path below the folder and its bytes) and writes them. The exit code: 0 when written (or after --help or -h,
// which print the usage), 2 after a wrong line (the usage on stderr), 1 when the input cannot be read or built or a
// file cannot be written.
template <class File, class Build>
int RunXmlTool(int argc, char** argv, const char* tool, const char* usage, Build build) {
    if (const int done = CheckArguments(argc, argv, 2, usage); done >= 0) return done;
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", tool, argv[1]);
        return 1;
    }
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<File> files;
    std::string error;
    if (!build(xml, &files, &error)) {
        std::fprintf(stderr, "%s: %s: %s\n", tool, argv[1], error.c_str());
        return 1;
    }
    const std::filesystem::path folder(argv[2]);
    for (const File& file : files) {
        if (!WriteDemoFile(tool, folder / file.path, file.bytes.data(), file.bytes.size())) return 1;
    }
    return 0;
}

}  // namespace DemoFileWriter
