// The controls' textures through the texture manager, or through the source a test installed.
#include "ui/controls/UITextures.h"

#include "render/TextureRes.h"

namespace UITexturesLocal {

CUITextureRef ManagerLookup(const String& name) {
    CTextureRes* resource = g_textureManager.Get(name);
    if (!resource) {
        return {};
    }
    // An unknown name answers the default texture: a control then shows no picture.
    if (resource == g_textureManager.defaultResource) {
        resource->Release();
        return {};
    }
    return {resource, {float(resource->GetWidth()), float(resource->GetHeight())}};
}

void ManagerRelease(CTextureRes* texture) { texture->Release(); }

UITextureLookup g_lookup = nullptr;
UITextureRelease g_release = nullptr;

}  // namespace UITexturesLocal

void SetUITextureSource(UITextureLookup lookup, UITextureRelease release) {
    UITexturesLocal::g_lookup = lookup;
    UITexturesLocal::g_release = release;
}

CUITextureRef FindUITexture(const String& name) {
    if (name.IsEmpty()) {
        return {};
    }
    return UITexturesLocal::g_lookup ? UITexturesLocal::g_lookup(name) : UITexturesLocal::ManagerLookup(name);
}

void ReleaseUITexture(CUITextureRef& reference) {
    if (reference.texture) {
        if (UITexturesLocal::g_release) {
            UITexturesLocal::g_release(reference.texture);
        } else {
            UITexturesLocal::ManagerRelease(reference.texture);
        }
    }
    reference = {};
}
