// The Animatix's view of textures: lookups by name and the default texture, over the texture manager.
#include "animatix/AnimatixObject.h"

#include <atomic>

#include "render/TextureRes.h"

namespace AnimatixTexturesLocal {

AnimatixTextureLookup g_lookup = nullptr;
AnimatixDefaultTextureLookup g_defaultLookup = nullptr;

// A texture of the texture manager; holds the reference that the manager's Get added.
class CAnimatixManagedTexture : public CAnimatixTexture {
public:
    explicit CAnimatixManagedTexture(CTextureRes* held) : resource(held) {}
    ~CAnimatixManagedTexture() override { resource->Release(); }
    const char* GetClassName() const override { return "CAnimatixManagedTexture"; }
    CTextureRes* GetTextureRes() const override { return resource; }

    CTextureRes* resource;
};

AnimatixTexturePtr Wrap(CTextureRes* resource, const String& textureName) {
    AnimatixTexturePtr texture(new CAnimatixManagedTexture(resource));
    if (!texture) {
        resource->Release();
        return texture;
    }
    texture->name = textureName;
    // The pixel size of the image the texture's slot was made from; 0 without a renderer.
    texture->width = int32_t(resource->GetWidth());
    texture->height = int32_t(resource->GetHeight());
    return texture;
}

// The one stand-in of the manager's default texture, so that it can be told apart by identity. It keeps
// its reference for the life of the process. Atlases are also read on the loading threads: the first to make
// it publishes it, a loser drops its own.
std::atomic<CAnimatixTexture*> g_default{nullptr};

AnimatixTexturePtr ManagedDefault() {
    CAnimatixTexture* current = g_default.load();
    CTextureRes* resource = g_textureManager.defaultResource;
    if (!current && resource) {
        resource->AddRef(false);
        AnimatixTexturePtr made = Wrap(resource, resource->name);
        if (!made) {
            return made;
        }
        ++made->refCount;  // the process's own reference, taken before anyone else can see it
        CAnimatixTexture* expected = nullptr;
        if (!g_default.compare_exchange_strong(expected, made.Get())) {
            --made->refCount;
            return AnimatixTexturePtr(expected);
        }
        return made;
    }
    return AnimatixTexturePtr(current);
}

AnimatixTexturePtr ManagedLookup(const String& textureName) {
    CTextureRes* resource = g_textureManager.Get(textureName);
    if (!resource) {
        return AnimatixTexturePtr();
    }
    if (resource == g_textureManager.defaultResource) {
        resource->Release();
        return ManagedDefault();
    }
    return Wrap(resource, textureName);
}

}  // namespace AnimatixTexturesLocal

void SetAnimatixTextureLookup(AnimatixTextureLookup lookup) { AnimatixTexturesLocal::g_lookup = lookup; }

void SetAnimatixDefaultTextureLookup(AnimatixDefaultTextureLookup lookup) {
    AnimatixTexturesLocal::g_defaultLookup = lookup;
}

AnimatixTexturePtr GetAnimatixTexture(const String& textureName) {
    using namespace AnimatixTexturesLocal;
    return g_lookup ? g_lookup(textureName) : ManagedLookup(textureName);
}

AnimatixTexturePtr GetAnimatixDefaultTexture() {
    using namespace AnimatixTexturesLocal;
    return g_defaultLookup ? g_defaultLookup() : ManagedDefault();
}
