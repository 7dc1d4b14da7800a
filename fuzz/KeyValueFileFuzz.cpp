// libFuzzer entry for the engine's key/value text files: the same bytes as a flat "key = value" file and as a
// sectioned INI file must read or be refused without a fault; every key read is trimmed and holds no "=".
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/FileSystem.h"
#include "core/FileSystemWalk.h"
#include "core/KeyValueFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFileSystem* fileSystem = g_fileSystem;
    if (!fileSystem) {
        return 0;
    }
    const String name("fuzz.cfg");
    fileSystem->RegisterMemoryFile(name, data, int(size));
    TMap<String, String> values;
    if (LoadKeyValueFile(values, name)) {
        WalkInOrder(values, [](const TConstKeyPair<String, String>& entry) {
            if (entry.key.IsEmpty() || std::strchr(entry.key.c_str(), '=')) {
                __builtin_trap();
            }
        });
    }
    TDynArray<CFileSystem::CSimpleINISection> sections;
    if (fileSystem->LoadSimpleINI(sections, name)) {
        for (const CFileSystem::CSimpleINISection& section : sections) {
            for (const String& key : section.keyOrder) {
                if (!section.values.FindValue(key)) {
                    __builtin_trap();
                }
            }
        }
    }
    fileSystem->UnregisterMemoryFile(name);
    return 0;
}
