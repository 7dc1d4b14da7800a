// libFuzzer entry for the cache.bin reader: any bytes must load or fail without a fault, and every entry
// that loads must lie inside the blob and match its hash.
#include <cstddef>
#include <cstdint>

#include "core/FileSystem.h"
#include "render/ShaderCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_fileSystem->RegisterMemoryFile("cache.bin", data, int(size));
    g_shaderCache.Clear();
    g_shaderCache.cacheFolder = String();
    g_shaderCache.Load();
    for (TMapIterator<String, CShaderCache::CShaderByteCode, TaggedAllocator<MEMTAG_MAP>> it(g_shaderCache.byteCodes);
         !it.IsEnd(); it.Advance()) {
        const CShaderCache::CShaderByteCode& code = it->value;
        if (uint64_t(code.offset) + code.size > g_shaderCache.blobSize ||
            MurmurHash2(g_shaderCache.blob + code.offset, code.size, 0) != code.hash) {
            __builtin_trap();
        }
    }
    g_shaderCache.AddByteCode(data, uint32_t(size > 64 ? 64 : size), String("fuzz.ps"));
    return 0;
}
