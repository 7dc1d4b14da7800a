// CUIControlLabel: a picture or one or more lines of text, aligned, scaled, faded, cut or shrunk to fit.
#pragma once

// The text is the control's text value, so a label bound to a String shows the variable's text in every
// frame. Lines are split at "\n" and measured once per (text, font) pair. A label with a picture shows no
// text. It takes the focus only when told to, reports a click to its observers (as a change) and still lets
// its container have the click; it never publishes its value. Main thread only.

#include <cstdint>

#include "core/DynArray.h"
#include "core/String.h"
#include "core/Vec.h"
#include "ui/controls/UIControl.h"
#include "ui/controls/UITextures.h"

class CUIControlLabel : public CUIControl {
public:
    using TLines = TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>>;

    CUIControlLabel(Vec2 maxImage, Color tint, const String& labelText, const String& image);
    explicit CUIControlLabel(const String& labelText = String());
    // The fixed-colour label: custom text colour, the given alignment, no picture.
    static Ptr<CUIControlLabel> CUIControlLabelFixed(Color colour, int32_t align, const String& labelText);
    ~CUIControlLabel() override;

    const char* GetClassName() const override { return "CUIControlLabel"; }
    String GetTypeName() override;
    void ClearContent() override;
    // Relayouts (when asked to); a label neither writes a bound variable nor tells observers.
    void CommitValue() override;

    void SetImage(const String& name);
    // The largest size the picture is drawn at; the same extent again relays nothing.
    void SetMaxExtent(Vec2 extent);
    // The content width in pixels instead of the measured text width (-1 measures).
    void SetFixedWidth(float width);
    // The smallest size a picture label measures, per axis, once both components are above 0.
    void SetMinimumSize(Vec2 size);
    // Scales the picture to the maximum image width always, not only when it is wider; its aspect is kept.
    void SetStretchImageToWidth(bool on);
    bool GetStretchImageToWidth() const { return stretchImage; }
    // The label's own font; empty means the skin's.
    void SetFontName(const String& name);
    const String& GetFontName();
    // Fades the text from the previous target opacity to the new one over the seconds, then holds it.
    void StartFade(float seconds, float targetOpacity);
    // A line through each text line, in the text colour.
    void SetStrikeThrough(bool on) { strikeThrough = on; }
    // An empty label then measures zero height.
    void SetCollapseWhenEmpty(bool collapse);
    // The minimum width may drop to four character widths (times the scale).
    void SetMinWidthFourChars(bool shrinkable);

    bool CanFocus() override { return focusable; }
    bool UpdateLayout() override;
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;
    bool OnMouseButton(Vec2 position, bool pressed) override;

    Color textColour = 0;
    bool customTextColour = false;
    Color backgroundColour = 0;
    bool drawBackground = false;
    bool checkerboard = false;
    float margin = 0.0f;
    bool focusable = false;
    int32_t alignment = 1;
    int32_t widthInChars = -1;
    float fixedWidth = -1.0f;
    bool minimumWidthIsPreferred = false;
    bool maximumWidthIsPreferred = false;
    String imageName;
    CUITextureRef image;
    Color imageColour = 0xFFFFFFFFu;
    Vec2 maxImageSize{99999.0f, 99999.0f};
    Vec2 minImageSize{0.0f, 0.0f};
    bool imageFrame = false;
    bool shrinkableWidth = false;
    String fontName;
    float textScale = 1.0f;
    TLines lines;
    String cachedText;
    String cachedFont;
    float widestLine = 0.0f;
    int32_t maxCharsPerLine = 999999;
    bool underline = false;
    bool strikeThrough = false;
    float fadeElapsed = 0.0f;
    float fadeDuration = -1.0f;
    float fadeStartAlpha = 0.0f;
    float fadeEndAlpha = 1.0f;
    bool collapseWhenEmpty = false;
    bool relayoutOnValueChange = true;
    uint32_t imageRenderList = 23;
    bool shrinkFontToFit = false;
    bool blink = false;
    float blinkStart = 0.0f;
    float blinkPeriod = 1.0f;
    // Lines split and measured since the label was made (the cache's work).
    uint32_t splitCount = 0;

private:
    bool stretchImage = false;

    void SplitLines();
    String CutLine(const String& line) const;
};
