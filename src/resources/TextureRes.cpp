// The texture resource (placeholder until the texture loader exists) and the texture manager.
#include "resources/TextureRes.h"

#include "core/Placeholder.h"

CResourceManager<CTextureRes> g_textureManager("generic");

bool CTextureRes::Load() {
    IQ_PLACEHOLDER();
    return false;
}
