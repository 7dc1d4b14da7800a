// CUIWindowSkin: the shared look of a window and its controls (colours, fonts, spacing, frame, sounds).
#pragma once

// Skins are counted and shared: the forms manager builds the default skin at start-up and every new window
// starts with it; menus derive their own with Assign. Values and sounds are keyed by the constants of
// UIStrings.h. A skin changed in place is announced with "GEventSkinChanged" so windows measure again.

#include <cstdint>

#include "core/Map.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "core/RefCountedObject.h"
#include "core/String.h"
#include "core/Vec.h"

class CUIWindowSkin : public CRefCountedObject {
public:
    CUIWindowSkin() = default;
    const char* GetClassName() const override { return "CUIWindowSkin"; }

    // Copies every field but the reference count; both maps are deep copies.
    CUIWindowSkin& Assign(const CUIWindowSkin& source);
    // A key that is missing is added with 0.
    uint32_t GetValue(const String& key);

    // The skin's padding; for null the default skin's (0 before the default skin exists).
    static float GetPadding(const CUIWindowSkin* skin);
    static float GetPadding(const Ptr<CUIWindowSkin>& skin) { return GetPadding(skin.Get()); }
    // Plays the sound mapped to the key once; nothing without a sound engine, a mapping or a name.
    static void PlaySound(const CUIWindowSkin* skin, const String& key);

    bool buttonBackground = true;
    TMap<String, uint32_t, TaggedAllocator<MEMTAG_MAP>> values;
    String fontName;
    String labelFontName;
    String captionFontName;
    String fontName4;
    String fontName5;
    String fontName6;
    float inactiveOpacity = 1.0f;
    float topGapFactor = 1.0f;
    // -1 in x: both paddings come from padding.
    Vec2 paddingOverride{-1.0f, -1.0f};
    String frameAnimatixName;
    bool drawBorder = true;
    // 2 centres window titles; other values put them at the left padding.
    int32_t titleAlignment = 1;
    TMap<String, String, TaggedAllocator<MEMTAG_MAP>> sounds;
    float padding = 0.0f;
    float scrollBarSize = 16.0f;
    float spacing = 4.0f;
    bool shadow = false;
    Vec2 shadowOffset{1.0f, 1.0f};
    float shadowAlpha = 1.0f;
};
