// libFuzzer entry for script files as the loader opens them: any bytes must be told apart (compiled, UTF-8 with
// its mark, UTF-16 either way round, plain) and decode and compile, or fail with an error, without a fault.
#include <cstddef>
#include <cstdint>

#include "core/FileSystem.h"
#include "script/vm/SCApi.h"
#include "script/vm/SCIoLib.h"
#include "script/vm/ScriptFileTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFileSystem* fileSystem = g_fileSystem;
    if (!fileSystem || size > (1u << 20)) {
        return 0;
    }
    static const bool s_tableMade = (ScriptFileTable::Get() || (ScriptFileTable::Create(), true));
    (void)s_tableMade;
    const String name("fuzz.nut");
    fileSystem->RegisterMemoryFile(name, data, int(size));
    HSCRIPTVM v = sc_open(64);
    if (SC_SUCCEEDED(scstd_loadfile(v, "fuzz.nut", false))) {
        sc_pop(v, 1);
    }
    sc_close(v);
    fileSystem->UnregisterMemoryFile(name);
    return 0;
}
