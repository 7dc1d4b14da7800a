// CShaderCache: the compiled-shader cache file "cache.bin" in the user's cache folder.
#pragma once

#include "core/String.h"

// Loaded at start-up after the shipped default cache was copied over, saved when byte code was added.
// Main thread only.
class CShaderCache {
public:
    // The user's copy in the cache folder and the seed shipped with the game; each has its version text in
    // a file of the same name followed by ".ver".
    static constexpr const char* kFileName = "cache.bin";
    static constexpr const char* kShippedSeedName = "data\\default_cache.bin";

    // Reads cache.bin of the folder, dropping entries whose sources changed. False when nothing was read.
    bool Load();
    // Writes cache.bin when shaders were added since the last save; otherwise nothing.
    bool Save();
    // The user's cache folder, set by the shell before Load.
    String cacheFolder;
};

extern CShaderCache g_shaderCache;
