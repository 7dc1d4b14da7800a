// The controls' view of textures: pictures by name with their pixel size, never the manager's default.
#pragma once

#include "core/String.h"
#include "core/Vec.h"

class CTextureRes;

// A held texture reference and its size in pixels; empty when the name is not known.
struct CUITextureRef {
    CTextureRes* texture = nullptr;
    Vec2 size{0.0f, 0.0f};
    explicit operator bool() const { return texture != nullptr; }
};

// Where pictures come from; tests install their own. A lookup answers an empty reference for unknown
// names; the release gives back what the lookup handed out.
using UITextureLookup = CUITextureRef (*)(const String& name);
using UITextureRelease = void (*)(CTextureRes* texture);
// Null puts the texture manager back.
void SetUITextureSource(UITextureLookup lookup, UITextureRelease release);

CUITextureRef FindUITexture(const String& name);
// Releases the reference (if any) and empties it.
void ReleaseUITexture(CUITextureRef& reference);
