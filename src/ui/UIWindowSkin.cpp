// The window skin: copying, value lookup, padding and skin sounds.
#include "ui/UIWindowSkin.h"

#include "sound/SoundEngine.h"
#include "ui/UIFormsManager.h"

// Holds what windows and controls look up in their skin: colours by key, padding and sounds.
// Assign copies member by member, so a field added to the class also needs a line here, or derived
// skins keep their default for it.
CUIWindowSkin& CUIWindowSkin::Assign(const CUIWindowSkin& source) {
    if (this == &source) {
        return *this;
    }
    buttonBackground = source.buttonBackground;
    values = source.values;
    fontName = source.fontName;
    labelFontName = source.labelFontName;
    captionFontName = source.captionFontName;
    fontName4 = source.fontName4;
    fontName5 = source.fontName5;
    fontName6 = source.fontName6;
    inactiveOpacity = source.inactiveOpacity;
    topGapFactor = source.topGapFactor;
    paddingOverride = source.paddingOverride;
    frameAnimatixName = source.frameAnimatixName;
    drawBorder = source.drawBorder;
    titleAlignment = source.titleAlignment;
    sounds = source.sounds;
    padding = source.padding;
    scrollBarSize = source.scrollBarSize;
    spacing = source.spacing;
    shadow = source.shadow;
    shadowOffset = source.shadowOffset;
    shadowAlpha = source.shadowAlpha;
    return *this;
}

uint32_t CUIWindowSkin::GetValue(const String& key) {
    // Looking up an unknown key inserts it, so even a read can change the map.
    auto* entry = values.FindOrInsert(key).element;
    return entry ? entry->value : 0;
}

float CUIWindowSkin::GetPadding(const CUIWindowSkin* skin) {
    if (skin) {
        return skin->padding;
    }
    // The local Ptr keeps the default skin referenced while its padding is read.
    const Ptr<CUIWindowSkin> fallback = GetUIFormsManager().GetDefaultSkin();
    return fallback ? fallback->padding : 0.0f;
}

void CUIWindowSkin::PlaySound(const CUIWindowSkin* skin, const String& key) {
    if (!skin || !g_soundEngine || !g_soundEngine->m_eventSystem) {
        return;
    }
    const String* eventName = skin->sounds.FindValue(key);
    // A key mapped to an empty name is silent, just like a key with no mapping.
    if (!eventName || eventName->IsEmpty()) {
        return;
    }
    // A fire-and-forget instance the engine frees once it has finished; an unknown event binds nothing.
    g_soundEngine->PlayAndForget(eventName->c_str(), nullptr, false);
}
