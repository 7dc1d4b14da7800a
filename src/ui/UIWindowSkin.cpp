// The window skin: copying, value lookup, padding and skin sounds.
#include "ui/UIWindowSkin.h"

#include "core/Placeholder.h"
#include "sound/SoundEngine.h"
#include "ui/UIFormsManager.h"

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
    auto* entry = values.FindOrInsert(key).element;
    return entry ? entry->value : 0;
}

float CUIWindowSkin::GetPadding(const CUIWindowSkin* skin) {
    if (skin) {
        return skin->padding;
    }
    const Ptr<CUIWindowSkin> fallback = GetUIFormsManager().GetDefaultSkin();
    return fallback ? fallback->padding : 0.0f;
}

namespace UIWindowSkinLocal {

// Whether the sound engine has its event system. The engine has none yet.
bool SoundEngineHasEventSystem(const CSoundEngine*) {
    IQ_PLACEHOLDER();
    return false;
}

}  // namespace UIWindowSkinLocal

void CUIWindowSkin::PlaySound(const CUIWindowSkin* skin, const String& key) {
    if (!skin || !g_soundEngine || !UIWindowSkinLocal::SoundEngineHasEventSystem(g_soundEngine)) {
        return;
    }
    const String* eventName = skin->sounds.FindValue(key);
    if (!eventName || eventName->IsEmpty()) {
        return;
    }
    // Binding and playing a sound instance come with the sound instances; with an event system present the
    // event would be bound here, released on failure and otherwise started to release itself when done.
    IQ_PLACEHOLDER();
}
