// The compiled-shader cache (placeholder until shader compilation exists).
#include "render/ShaderCache.h"

#include "core/Placeholder.h"

CShaderCache g_shaderCache;

bool CShaderCache::Load() {
    IQ_PLACEHOLDER();
    return false;
}

bool CShaderCache::Save() {
    IQ_PLACEHOLDER();
    return false;
}
