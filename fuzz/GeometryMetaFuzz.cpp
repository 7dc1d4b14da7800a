// libFuzzer entry for the static mesh loader in its CPU flavour: the bytes up to the first zero are the .meta
// text, the rest the .qlm; every load must succeed or fail without a fault, and every triangle a chunk
// offers must read inside the mesh data.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/FileSystem.h"
#include "render/GeometryRes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* split = static_cast<const uint8_t*>(memchr(data, 0, size));
    const size_t metaSize = split ? size_t(split - data) : size;
    g_fileSystem->RegisterMemoryFile("fuzz/mesh.meta", data, int(metaSize));
    const size_t meshOffset = split ? metaSize + 1 : size;
    g_fileSystem->RegisterMemoryFile("fuzz/mesh.qlm", data + meshOffset, int(size - meshOffset));
    CGeometryRes mesh(String("fuzz/mesh(CPU)"));
    if (mesh.Load()) {
        uint8_t vertices[3][32];
        for (uint32_t chunk = 0; chunk < mesh.GetChunkCount(); ++chunk) {
            const uint32_t triangles = mesh.GetChunkPrimitiveCount(chunk);
            for (uint32_t t = 0; t < triangles && t < 4096; ++t) {
                mesh.GetTriangleVertices(chunk, t, vertices);
            }
        }
    }
    return 0;
}
