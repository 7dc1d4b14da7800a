// libFuzzer entry for the engine's key/value text files: the same bytes as a flat "key = value" file and as a
// sectioned INI file must read or be refused without a fault, and every key a section lists must be in it.
#include <cstddef>
#include <cstdint>

#include "core/FileSystem.h"
#include "core/KeyValueFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFileSystem* fileSystem = g_fileSystem;
    if (!fileSystem) {
        return 0;
    }
    const String name("fuzz.cfg");
    fileSystem->RegisterMemoryFile(name, data, int(size));
    TMap<String, String> values;
    LoadKeyValueFile(values, name);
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
