// libFuzzer entry for collision caches: any bytes must read or be refused without a fault, and a refused
// cache must leave the resource's tables empty once they are freed.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/FileSystem.h"
#include "physics/PhysicsShapeRes.h"
#include "physics/PhysicsStartup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The cache is an in-memory file of the file system the core statics made, which also delete it at exit.
    static const bool s_started = (PhysicsStartup(0), true);
    (void)s_started;
    CFileSystem* fileSystem = g_fileSystem;
    if (!fileSystem) {
        return 0;
    }
    fileSystem->RegisterMemoryFile(String("fuzz.mopp"), data, int(size));
    // The stamp the cache claims, so that inputs reach the tables.
    uint32_t stamp = 0;
    if (size >= 8) {
        std::memcpy(&stamp, data + 4, 4);
    }
    CPhysicsShapeRes resource(String("fuzz"));
    bool corrupt = false;
    if (resource.ReadCache(String("fuzz.mopp"), stamp, corrupt)) {
        for (uint32_t i = 0; i < resource.shapes.size(); ++i) {
            if (!resource.GetMeshShapeTree(i)) {
                __builtin_trap();
            }
        }
    }
    resource.FreeShapes();
    return 0;
}
