// libFuzzer entry for configuration files and typed console lines: the bytes run as a configuration file, then
// each of their lines is parsed into commands and every command that names a console variable is called, so
// typed values of every kind are read; nothing may fault. Only the variables are registered here, so no command
// reaches the game or the files.
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/Commands.h"
#include "console/Configuration.h"
#include "core/FileSystem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFileSystem* fileSystem = g_fileSystem;
    if (!fileSystem || size > 4096) {
        return 0;
    }
    const String name("fuzz.cfg");
    fileSystem->RegisterMemoryFile(name, data, int(size));
    ExecConfigFile(name);
    fileSystem->UnregisterMemoryFile(name);

    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    for (int lines = 0; start <= text.size() && lines < 64; ++lines) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        TParsedCommands parsed;
        CCommands::ParseCommands(String(text.substr(start, end - start).c_str()), parsed);
        for (int index = 0; index < 64; ++index) {
            const TCommandWords* words = parsed.FindValue(index);
            if (!words) {
                continue;
            }
            TConstKeyPair<String, String> result;
            CCommands::Call(*words, result);
        }
        start = end + 1;
    }
    return 0;
}
