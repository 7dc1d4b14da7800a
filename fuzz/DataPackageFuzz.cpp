// libFuzzer entry for data packages: any bytes as the one package of a data folder must mount or be refused,
// and every entry the index holds must read (inflate, decrypt, seek) or fail without a fault.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/File.h"
#include "core/FileContainer.h"
#include "core/FileSystem.h"

namespace DataPackageFuzzLocal {

// A scratch base folder with a "data" folder, made once and removed at exit.
struct ScratchFolder {
    std::string root;
    std::string package;
    ScratchFolder() {
        char pattern[] = "/tmp/iq_package_fuzz_XXXXXX";
        if (mkdtemp(pattern)) {
            root = pattern;
            package = root + "/data/data.bin";
            mkdir((root + "/data").c_str(), 0700);
        }
    }
    ~ScratchFolder() {
        unlink(package.c_str());
        rmdir((root + "/data").c_str());
        rmdir(root.c_str());
    }
};

// The entry names as the zip reader lists them, at most a few dozen.
std::vector<std::string> EntryNames(const std::string& path) {
    std::vector<std::string> names;
    unzFile zip = unzOpen(path.c_str());
    if (!zip) {
        return names;
    }
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK && names.size() < 32; status = unzGoToNextFile(zip)) {
        char name[512];
        unz_file_info info;
        if (unzGetCurrentFileInfo(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK) {
            break;
        }
        name[sizeof(name) - 1] = '\0';
        names.emplace_back(name);
    }
    unzClose(zip);
    return names;
}

}  // namespace DataPackageFuzzLocal

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static DataPackageFuzzLocal::ScratchFolder s_folder;
    if (s_folder.root.empty()) {
        return 0;
    }
    FILE* out = std::fopen(s_folder.package.c_str(), "wb");
    if (!out) {
        return 0;
    }
    const bool written = std::fwrite(data, 1, size, out) == size;
    if (std::fclose(out) != 0 || !written) {
        return 0;
    }
    CFileSystem fileSystem(String(s_folder.root.c_str()), String("fuzz-password"));
    for (const std::string& name : DataPackageFuzzLocal::EntryNames(s_folder.package)) {
        const String entry(name.c_str());
        if (!fileSystem.FindPackedInfo(entry)) {
            continue;
        }
        char buffer[4096];
        fileSystem.ReadFileToBuffer(buffer, int(sizeof(buffer)), entry);
        Ptr<CFileReaderContainer> file = fileSystem.OpenFile(entry);
        if (!file || !file->file->IsOpen()) {
            continue;
        }
        // Reads through the whole entry, then a seek back into it and a read across its end.
        for (int got = 1, rounds = 0; got > 0 && rounds < 4096; ++rounds) {
            got = file->file->Read(buffer, int(sizeof(buffer)));
        }
        file->file->Seek(file->file->GetSize() / 2);
        file->file->Read(buffer, int(sizeof(buffer)));
    }
    TFileNameArray files;
    fileSystem.FindPackedFiles(files, nullptr, true, String(""), String("*.txt"));
    return 0;
}
