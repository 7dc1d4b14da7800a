// CTextureRes: a texture resource (its loading comes with the texture loader) and the texture manager.
#pragma once

#include "resources/Resource.h"
#include "resources/ResourceManager.h"

class CTextureRes : public CRenderingRes {
public:
    explicit CTextureRes(String resourceName) : CRenderingRes(resourceName) {}
    // Fails until the texture loader exists, so Get answers null (the default cannot be made either).
    bool Load() override;
};

// The texture manager; its default is "generic". The shell calls UpdateAll once per frame.
extern CResourceManager<CTextureRes> g_textureManager;
