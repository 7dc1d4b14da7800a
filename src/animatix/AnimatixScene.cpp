// The ".aix" scene format: attribute keys, the reader of one element per object and the writer of whole trees.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "animatix/AnimatixObject.h"
#include "console/CVarTable.h"
#include "core/CrtNumbers.h"

namespace AnimatixSceneLocal {

// Interned once; attribute lookups match by identity.
struct SceneKeys {
    // The reader and the writer share these keys, so an attribute is spelled the same way in both
    // directions. The last entries are values instead of names: the words and digits passed to the
    // reader as fallbacks, which the writer compares against to decide what to leave out.
    String id{"id"}, timelineStart{"timeline_start"}, timelineLength{"timeline_length"}, timelineLoop{"timeline_loop"},
        loopsRepeat{"timeline_loops_repeat"}, loopStartRandom{"timeline_loop_start_random"},
        loopStartRandomEvery{"timeline_loop_start_random_every"}, loopStartRandomPos{"timeline_loop_start_random_pos"},
        reversed{"timeline_reversedp"}, keepFinalVisible{"timeline_keep_final_visible"},
        visibleBeforeStart{"timeline_visible_before_start"}, visible{"visible"},
        randomChildVisible{"random_child_visible"}, baseSizeType{"base_size_type"},
        basePositionType{"base_position_type"}, basePositionHorizontal{"base_position_horizontal"},
        basePositionVertical{"base_position_vertical"}, baseSize{"base_size"}, depth{"depth"},
        depthBorder{"depth_border"}, atlas{"atlas"}, sprite{"sprite"}, spriteMask{"sprite_mask"},
        spriteRefr{"sprite_refr"}, spriteBaseMask{"sprite_base_mask"}, spriteKeepAspect{"sprite_keep_aspect"},
        spriteRender{"sprite_render"}, spriteRandomPool{"sprite_random_pool"},
        spriteRandomRepeat{"sprite_random_repeat"}, spriteRandomDiff{"sprite_random_diff"},
        spriteFromParent{"sprite_from_parent"}, sound0{"sound0"}, sound1{"sound1"}, sound0Delta{"sound0_delta"},
        sound1Delta{"sound1_delta"}, external{"external_animatix"}, externalForceStart{"external_animatix_force_start"},
        externalRandomPool{"external_animatix_random_pool"}, externalRandomRepeat{"external_animatix_random_repeat"},
        color0{"color[0]"}, color1{"color[1]"}, colorFromParent{"color_from_parent"}, alphaAbsolute{"alpha_absolute"},
        intensityPower{"intensity_power"}, desaturationColor{"desaturation_color"},
        anchorHorizontal{"anchor_horizontal"}, anchorVertical{"anchor_vertical"}, clipToParent{"clip_to_parent"},
        fitToParent{"fit_to_parent"}, clipChildren{"clip_children"},
        rotationRelativeToAnchor{"rotation_relative_to_anchor"}, rotationUseSpeed{"rotation_use_speed"},
        scaleTwoDimensions{"scale_two_dimensions"}, refrScale{"refr_scale"}, uvMask{"uv_mask"},
        linkLeftTop{"link_uv_right_bottom_to_left_top"}, linkLeftTopFactor{"link_uv_right_bottom_to_left_top_factor"},
        linkSize{"link_uv_right_bottom_to_size"}, linkSizeFactor{"link_uv_right_bottom_to_size_factor"},
        enablePostprocess{"enable_postprocess"}, distortionAmplitude{"distortion_amplitude"},
        distortionAnimationSpeed{"distortion_animation_speed"}, distortionFrequency{"distortion_frequency"},
        left{"left"}, center{"center"}, right{"right"}, top{"top"}, middle{"middle"}, bottom{"bottom"}, one{"1"},
        zero{"0"}, empty{};
};

// The table is built on the first call and then shared, so no other static initialiser can see it
// half built.
const SceneKeys& Keys() {
    static const SceneKeys keys;
    return keys;
}

// The fallback is text, so an absent attribute goes through the same conversion as a present one.
String Attr(const CFileDataSimpleXMLNode& e, const String& key, const String& fallback) {
    return e.GetAttribute(key, fallback);
}
// Everything except exactly "0" counts as true, so "true", "00" and an empty text all switch the
// flag on.
bool FlagNonZero(const String& text) { return std::strcmp(text.c_str(), "0") != 0; }
// The strict counterpart: exactly "1" is true, so "true" or "2" reads as false. Swapping one
// helper for the other changes how such texts load, although both agree on "0" and "1".
bool FlagOne(const String& text) { return std::strcmp(text.c_str(), "1") == 0; }
float Number(const String& text) { return float(CrtAtof(text.c_str())); }
int32_t Integer(const String& text) { return CrtAtoi(text.c_str()); }

// "(%g,%g)"; false (values untouched) when the text misses the pattern.
bool Pair(const String& text, Vec2& out) {
    float x = 0.0f;
    float y = 0.0f;
    float* const fields[] = {&x, &y};
    // Both numbers must be found before the result is stored. Scanning into locals is what keeps
    // the caller's value whole when just the first number matches.
    if (CrtScanFloats(text.c_str(), "(%f,%f)", fields) != 2) {
        return false;
    }
    out = Vec2{x, y};
    return true;
}

// "%x": blanks, an optional 0x, hexadecimal digits; false when no digit follows.
bool Hex(const String& text, uint32_t& out) {
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') {
        ++p;
    }
    // The prefix is skipped only if a digit follows it. For "0xg" the pointer stays on the "0",
    // which is then read as a digit, so the result is 0 and the call succeeds.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2]))) {
        p += 2;
    }
    uint32_t value = 0;
    int digits = 0;
    // Reading stops at the first character that is not a hexadecimal digit, and whatever follows
    // is ignored. The cast to unsigned char is needed because isxdigit is undefined for negative
    // values.
    for (; std::isxdigit(static_cast<unsigned char>(*p)); ++p, ++digits) {
        const char c = *p;
        // Setting bit 0x20 folds upper case to lower: 'F' (0x46) becomes 'f' (0x66), and 'f' - 'a'
        // + 10 gives 15.
        const uint32_t d = c <= '9' ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10);
        // Each digit pushes the earlier ones up four bits, so beyond eight digits the leading ones
        // fall out: "123456789" gives 0x23456789.
        value = (value << 4) | d;
    }
    if (digits == 0) {
        return false;
    }
    out = value;
    return true;
}

// The part after the last "/" (or, without one, after the last backslash), cut before its last ".".
String BaseName(const String& text) {
    std::string s = text.c_str();
    size_t slash = s.rfind('/');
    // The backslash is tried only when there is no "/", so in a text with both, a backslash after
    // the last "/" stays in the name.
    if (slash == std::string::npos) {
        slash = s.rfind('\\');
    }
    if (slash != std::string::npos) {
        s = s.substr(slash + 1);
    }
    // The dot is searched for after the directory is gone, so a dot in a folder name does not cut
    // anything. "fx.old/glow.v2.png" becomes "glow.v2.png" and then "glow.v2"; ".png" alone
    // becomes empty.
    const size_t dot = s.rfind('.');
    if (dot != std::string::npos) {
        s = s.substr(0, dot);
    }
    return String(s.c_str());
}

}  // namespace AnimatixSceneLocal

// Fills one channel from its element. False means there was no curve to fill or its element did
// not load; a neutral curve that is dropped still counts as success.
bool CAnimatixObject::LoadCurveChannel(int32_t channel, const CurveXMLNodePtr& element) {
    CCurve2D* curve = EnsureCurve(channel);
    if (!curve || !curve->LoadFromXML(element)) {
        return false;
    }
    // A single key holds one constant value, and if that is the channel's neutral value the curve
    // is discarded. The test is exact and looks at the value alone, not at the key's time or
    // handles. Two keys both at (0.5,0.5) on the position channel are kept. SceneWriter::Element
    // repeats this condition, so the two must change together.
    if (curve->nodes.Count() == 1) {
        const Vec2 v = curve->nodes[0].value;
        const bool neutral = (channel == AIX_CHANNEL_POSITION && v.x == 0.5f && v.y == 0.5f) ||
                             (channel == AIX_CHANNEL_UV_LEFT_TOP && v.x == 0.0f && v.y == 0.0f) ||
                             (channel == AIX_CHANNEL_UV_RIGHT_BOTTOM && v.x == 1.0f && v.y == 1.0f);
        if (neutral) {
            curves[channel] = nullptr;
        }
    }
    return true;
}

// Fills this object from one element and calls itself for nested objects. A false return can leave
// the object partly filled; the callers here, the recursion and ReadAnimatixText, then clear it
// with ClearContent.
bool CAnimatixObject::LoadFromXML(const CurveXMLNodePtr& elementPtr, const String& sourcePath, int32_t depthLevel) {
    using namespace AnimatixSceneLocal;
    // The limit itself is allowed: an object at depthLevel == kMaxDepth loads, one level deeper
    // fails. The writer applies the same limit, which bounds the recursion in both directions.
    if (!elementPtr || depthLevel > kMaxDepth) {
        return false;
    }
    const CFileDataSimpleXMLNode& e = *elementPtr;
    const SceneKeys& k = Keys();
    source = sourcePath;
    // The old children and their order must go before the new ones are added, or a second load
    // into the same object would append to the first tree.
    for (CChild& child : children) {
        if (child.object) {
            child.object->ClearContent();
        }
    }
    children.Clear();
    orderList.Clear();

    id = Attr(e, k.id, k.empty);
    // The loaded copy is the one the writer saves, so a later change to timelineStart alone does
    // not reach the file. The same holds for timelineLength with its Base copy, and for reversed
    // and visible with their Loaded copies.
    timelineStart = timelineStartLoaded = Number(Attr(e, k.timelineStart, k.zero));
    timelineLength = timelineLengthBase = Number(Attr(e, k.timelineLength, k.zero));
    loop = FlagNonZero(Attr(e, k.timelineLoop, k.zero));
    loopsRepeat = Integer(Attr(e, k.loopsRepeat, k.zero));
    loopStartRandom = FlagOne(Attr(e, k.loopStartRandom, k.zero));
    loopStartRandomEvery = FlagOne(Attr(e, k.loopStartRandomEvery, k.zero));
    // Attributes guarded by HasAttribute leave the member as it was when they are absent, while
    // the unguarded ones are set to their fallback. A pair that does not match the pattern also
    // leaves the member unchanged.
    if (e.HasAttribute(k.loopStartRandomPos)) {
        Pair(Attr(e, k.loopStartRandomPos, k.empty), loopStartRandomRange);
    }
    reversed = reversedLoaded = FlagNonZero(Attr(e, k.reversed, k.zero));
    keepFinalVisible = FlagNonZero(Attr(e, k.keepFinalVisible, k.zero)) ? 1 : 0;
    visibleBeforeStart = FlagNonZero(Attr(e, k.visibleBeforeStart, k.zero));
    visible = visibleLoaded = FlagNonZero(Attr(e, k.visible, k.one));
    randomChildVisible = FlagNonZero(Attr(e, k.randomChildVisible, k.zero));
    baseSizeType = Integer(Attr(e, k.baseSizeType, k.zero));
    basePositionType = Integer(Attr(e, k.basePositionType, k.zero));
    basePositionHorizontal = Attr(e, k.basePositionHorizontal, k.center);
    basePositionVertical = Attr(e, k.basePositionVertical, k.middle);
    if (e.HasAttribute(k.baseSize)) {
        Pair(Attr(e, k.baseSize, k.empty), baseSize);
    }
    depth = Number(Attr(e, k.depth, k.zero));
    depthBorder = FlagNonZero(Attr(e, k.depthBorder, k.zero));
    // The atlas name is taken only while the console variable is non-zero. Otherwise it stays
    // empty, and a tree saved from this object then carries no atlas attribute.
    atlasName = a_atlas_enabled.intValue != 0 ? Attr(e, k.atlas, k.empty) : String();
    // These three names lose directory and extension here, which is why the writer accepts only
    // names that BaseName leaves unchanged. The base mask below is stored as written.
    sprite = BaseName(Attr(e, k.sprite, k.empty));
    spriteMask = BaseName(Attr(e, k.spriteMask, k.empty));
    spriteRefraction = BaseName(Attr(e, k.spriteRefr, k.empty));
    spriteBaseMask = Attr(e, k.spriteBaseMask, k.empty);
    spriteKeepAspect = Attr(e, k.spriteKeepAspect, k.empty);
    spriteRender = FlagNonZero(Attr(e, k.spriteRender, k.one));
    spriteRandomPool = Integer(Attr(e, k.spriteRandomPool, k.zero));
    spriteRandomRepeat = FlagOne(Attr(e, k.spriteRandomRepeat, k.zero));
    spriteRandomDifferent = FlagOne(Attr(e, k.spriteRandomDiff, k.zero));
    spriteFromParent = FlagOne(Attr(e, k.spriteFromParent, k.zero));
    sound0 = Attr(e, k.sound0, k.empty);
    sound1 = Attr(e, k.sound1, k.empty);
    if (e.HasAttribute(k.sound0Delta)) {
        sound0Delay = Number(Attr(e, k.sound0Delta, k.zero));
    }
    if (e.HasAttribute(k.sound1Delta)) {
        sound1Delay = Number(Attr(e, k.sound1Delta, k.zero));
    }
    externalAnimatix = Attr(e, k.external, k.empty);
    externalForceStart = Attr(e, k.externalForceStart, k.empty);
    externalRandomPool = Integer(Attr(e, k.externalRandomPool, k.zero));
    externalRandomRepeat = FlagNonZero(Attr(e, k.externalRandomRepeat, k.zero));
    uint32_t colour = 0;
    // The top byte is forced to 0xFF whatever the text holds: "336699" and "80336699" both give
    // 0xFF336699. Text without a hexadecimal digit leaves the colour as it was.
    if (e.HasAttribute(k.color0) && Hex(Attr(e, k.color0, k.empty), colour)) {
        startColor = colour | 0xFF000000u;
    }
    if (e.HasAttribute(k.color1) && Hex(Attr(e, k.color1, k.empty), colour)) {
        endColor = colour | 0xFF000000u;
    }
    colorFromParent = FlagNonZero(Attr(e, k.colorFromParent, k.zero));
    alphaAbsolute = FlagNonZero(Attr(e, k.alphaAbsolute, k.zero));
    intensityPower = Number(Attr(e, k.intensityPower, k.one));
    // Unlike the two colours above, this one keeps its top byte as read, so "336699" gives
    // 0x00336699.
    if (e.HasAttribute(k.desaturationColor) && Hex(Attr(e, k.desaturationColor, k.empty), colour)) {
        desaturationColor = colour;
    }
    anchorHorizontal = Attr(e, k.anchorHorizontal, k.center);
    anchorVertical = Attr(e, k.anchorVertical, k.middle);
    clipToParent = FlagNonZero(Attr(e, k.clipToParent, k.zero));
    fitToParent = FlagNonZero(Attr(e, k.fitToParent, k.zero));
    clipChildren = FlagNonZero(Attr(e, k.clipChildren, k.zero));
    rotationRelativeToAnchor = FlagNonZero(Attr(e, k.rotationRelativeToAnchor, k.one));
    rotationUseSpeed = FlagOne(Attr(e, k.rotationUseSpeed, k.zero));
    scaleTwoDimensions = FlagNonZero(Attr(e, k.scaleTwoDimensions, k.zero));
    refractionScale = Number(Attr(e, k.refrScale, k.zero));
    uvMask = FlagNonZero(Attr(e, k.uvMask, k.zero));
    linkUVRightBottomToLeftTop = FlagNonZero(Attr(e, k.linkLeftTop, k.zero));
    // The factor is looked at only under its flag. With the flag off, an attribute in the file has
    // no effect and the member keeps its value.
    if (linkUVRightBottomToLeftTop && e.HasAttribute(k.linkLeftTopFactor)) {
        Pair(Attr(e, k.linkLeftTopFactor, k.empty), linkFactor);
    }
    linkUVRightBottomToSize = FlagNonZero(Attr(e, k.linkSize, k.zero));
    // With the flag on, an absent factor becomes 0; with the flag off, the member is not touched.
    // The writer therefore writes the factor out every time the flag is set.
    if (linkUVRightBottomToSize) {
        linkSizeFactor = Number(Attr(e, k.linkSizeFactor, k.zero));
    }
    enablePostProcess = FlagNonZero(Attr(e, k.enablePostprocess, k.zero));
    if (e.HasAttribute(k.distortionAmplitude)) {
        distortionAmplitude = Number(Attr(e, k.distortionAmplitude, k.zero));
    }
    if (e.HasAttribute(k.distortionAnimationSpeed)) {
        distortionAnimationSpeed = Number(Attr(e, k.distortionAnimationSpeed, k.zero));
    }
    if (e.HasAttribute(k.distortionFrequency)) {
        distortionFrequency = Number(Attr(e, k.distortionFrequency, k.zero));
    }

    // Only "curve" and "object" elements are accepted. Any other name, or one child that does not
    // load, fails the whole object and, through the recursion, the whole tree.
    for (const CurveXMLNodePtr& childElement : e.children) {
        if (!childElement) {
            return false;
        }
        const char* elementName = childElement->GetName().c_str();
        if (std::strcmp(elementName, "curve") == 0) {
            // On a curve element the id attribute names the channel. An absent or unknown id
            // leaves channel at -1 and ends the load.
            const String channelId = childElement->GetAttribute(k.id, k.empty);
            int32_t channel = -1;
            for (int32_t c = 0; c < AIX_CHANNEL_COUNT; ++c) {
                if (GetAnimatixChannelId(c) == channelId) {
                    channel = c;
                }
            }
            if (channel < 0 || !LoadCurveChannel(channel, childElement)) {
                return false;
            }
        } else if (std::strcmp(elementName, "object") == 0) {
            AnimatixObjectPtr child(new CAnimatixObject());
            if (!child) {
                return false;
            }
            // Nested objects get an empty source path; the path passed in is stored on the object
            // it was given for.
            if (!child->LoadFromXML(childElement, String(), depthLevel + 1)) {
                child->ClearContent();
                return false;
            }
            // The child is attached only after its own subtree has loaded, so one that failed
            // never joins this object.
            AddChild(child.Get());
        } else {
            return false;
        }
    }
    return true;
}

// Returns either a fully loaded tree or a null pointer, for text that does not parse as well as
// for a scene that does not load. The name of the top element is not checked here.
AnimatixObjectPtr ReadAnimatixText(const String& text, const String& sourcePath) {
    CurveXMLNodePtr top = CFileDataSimpleXMLNode::Parse(text);
    if (!top) {
        return AnimatixObjectPtr();
    }
    AnimatixObjectPtr root(new CAnimatixObject());
    if (!root) {
        return root;
    }
    if (!root->LoadFromXML(top, sourcePath)) {
        root->ClearContent();
        return AnimatixObjectPtr();
    }
    return root;
}

// ---- Writer ----

namespace AnimatixSceneLocal {

// The shortest of "%g" and "%.9g" that reads back as the same float.
bool FormatNumber(float value, std::string& out) {
    if (!std::isfinite(value)) {
        return false;
    }
    char text[48];
    std::snprintf(text, sizeof(text), "%g", double(value));
    // The check uses CrtAtof because the reader does; another parser could round differently and
    // make the comparison meaningless. For 0.1f, "0.1" reads back equal and is kept. For 1.0f / 3
    // the short form "0.333333" is a different float, so "0.333333343" is used; nine significant
    // digits are enough for every single-precision value.
    if (float(CrtAtof(text)) != value) {
        std::snprintf(text, sizeof(text), "%.9g", double(value));
    }
    out = text;
    return true;
}

// The curve writer prints an infinity as a text that reads back as another number.
bool CurveIsFinite(const CCurve2D& curve) {
    if (!std::isfinite(curve.valueYMin) || !std::isfinite(curve.valueYMax)) {
        return false;
    }
    for (uint32_t i = 0; i < curve.nodes.Count(); ++i) {
        const CCurve2D::Node& node = curve.nodes[i];
        for (float v : {node.value.x, node.value.y, node.inHandle.x, node.inHandle.y, node.outHandle.x,
                        node.outHandle.y, node.positionTime}) {
            if (!std::isfinite(v)) {
                return false;
            }
        }
    }
    return true;
}

// Turns an object tree into elements for the reader above. An attribute is left out when the value
// equals the one its helper is given as absent, and a value that the reader could not restore
// stops the writing with a message in error. Helpers that can fail return bool; the static ones
// cannot fail.
struct SceneWriter {
    std::string error;

    // Returns false so that a check can report and fail in one expression. Each call overwrites
    // error, so callers guard it with their running result to keep the first message.
    bool Fail(const CAnimatixObject& o, const String& keyName, const char* why) {
        error = std::string("object \"") + o.id.c_str() + "\", key \"" + keyName.c_str() + "\": " + why;
        return false;
    }
    bool Number(CFileDataSimpleXMLNode& e, const CAnimatixObject& o, const String& keyName, float value, float absent) {
        // Plain comparison treats -0 and 0 as equal, so the sign is compared too: with absent 0, a
        // value of -0 is still written, as "-0". NaN never equals anything, so it goes on to
        // FormatNumber and is refused there.
        if (value == absent && std::signbit(value) == std::signbit(absent)) {
            return true;
        }
        std::string text;
        if (!FormatNumber(value, text)) {
            return Fail(o, keyName, "the number is not finite");
        }
        e.SetAttribute(keyName, String(text.c_str()));
        return true;
    }
    // With always set, the pair is written even when it equals absent. Otherwise both parts must
    // match, sign of zero included, for the attribute to be left out.
    bool PairValue(CFileDataSimpleXMLNode& e, const CAnimatixObject& o, const String& keyName, const Vec2& v,
                   bool always, const Vec2& absent) {
        if (!always && v.x == absent.x && v.y == absent.y && std::signbit(v.x) == std::signbit(absent.x) &&
            std::signbit(v.y) == std::signbit(absent.y)) {
            return true;
        }
        std::string x;
        std::string y;
        if (!FormatNumber(v.x, x) || !FormatNumber(v.y, y)) {
            return Fail(o, keyName, "the number is not finite");
        }
        // This is the layout Pair scans, without blanks: 0.5 and 1 give "(0.5,1)".
        e.SetAttribute(keyName, String(("(" + x + "," + y + ")").c_str()));
        return true;
    }
    // The absent argument has to match the reader's fallback for the same key, or an omitted flag
    // comes back inverted. Writing "1" or "0" suits both FlagOne and FlagNonZero.
    static void Flag(CFileDataSimpleXMLNode& e, const String& keyName, bool value, bool absent) {
        if (value != absent) {
            e.SetAttribute(keyName, String(value ? "1" : "0"));
        }
    }
    // Zero can be left out because the reader falls back to "0" for every integer key.
    static void Integer(CFileDataSimpleXMLNode& e, const String& keyName, int32_t value) {
        if (value != 0) {
            e.SetAttribute(keyName, String::Format("%d", int(value)));
        }
    }
    static void Text(CFileDataSimpleXMLNode& e, const String& keyName, const String& value, const String& absent) {
        if (value != absent) {
            e.SetAttribute(keyName, value);
        }
    }
    bool Name(CFileDataSimpleXMLNode& e, const CAnimatixObject& o, const String& keyName, const String& value) {
        if (value.IsEmpty()) {
            return true;
        }
        // The reader runs these names through BaseName, so one that would change is refused
        // instead of saved: "glow.v2" would come back as "glow".
        if (BaseName(value) != value) {
            return Fail(o, keyName, "the name is not a base name");
        }
        e.SetAttribute(keyName, value);
        return true;
    }
    static void Colour(CFileDataSimpleXMLNode& e, const String& keyName, uint32_t value) {
        // Opaque white is left out. The reader does not touch a colour without an attribute, so a
        // new object must start with 0xFFFFFFFF for this to round-trip.
        if (value != 0xFFFFFFFFu) {
            char text[16];
            // The width of eight keeps a zero top byte visible: 0x00FF8040 becomes "00ff8040".
            std::snprintf(text, sizeof(text), "%08x", unsigned(value));
            e.SetAttribute(keyName, String(text));
        }
    }

    CurveXMLNodePtr Element(const CAnimatixObject& o, const char* elementName, int32_t depthLevel);
};

// Builds the element of one object, then its curves, then its child objects by recursion. A null
// result means failure, with the reason in error.
CurveXMLNodePtr SceneWriter::Element(const CAnimatixObject& o, const char* elementName, int32_t depthLevel) {
    const SceneKeys& k = Keys();
    if (depthLevel > CAnimatixObject::kMaxDepth) {
        Fail(o, String("object"), "the tree is nested too deeply");
        return CurveXMLNodePtr();
    }
    CurveXMLNodePtr node(new CFileDataSimpleXMLNode(String(elementName)));
    if (!node) {
        error = "out of memory";
        return node;
    }
    CFileDataSimpleXMLNode& e = *node;
    // An id made of "#" and the object's own key, such as "#7" for key 7, is taken as generated
    // and not saved. An object with a negative key keeps its id, even one of that form.
    const bool generatedId = o.key >= 0 && o.id == String(String::Format("#%d", int(o.key)));
    if (!o.id.IsEmpty() && !generatedId) {
        e.SetAttribute(k.id, o.id);
    }
    // Once ok is false, the later fallible checks are skipped and the first error survives. The
    // static helpers still run, but the half-filled node is dropped where ok is tested, before
    // curves and children.
    bool ok = Number(e, o, k.timelineStart, o.timelineStartLoaded, 0.0f) &&
              Number(e, o, k.timelineLength, o.timelineLengthBase, 0.0f);
    Flag(e, k.timelineLoop, o.loop, false);
    Integer(e, k.loopsRepeat, o.loopsRepeat);
    Flag(e, k.loopStartRandom, o.loopStartRandom, false);
    Flag(e, k.loopStartRandomEvery, o.loopStartRandomEvery, false);
    // The range is omitted at (0,-1), and the reader then leaves the member alone, so this pair
    // must equal the member's initial value. The same tie holds for the base size, the sound
    // delays and the distortion numbers.
    ok = ok && PairValue(e, o, k.loopStartRandomPos, o.loopStartRandomRange, false, Vec2{0.0f, -1.0f});
    Flag(e, k.reversed, o.reversedLoaded, false);
    Flag(e, k.keepFinalVisible, o.keepFinalVisible != 0, false);
    Flag(e, k.visibleBeforeStart, o.visibleBeforeStart, false);
    Flag(e, k.visible, o.visibleLoaded, true);
    Flag(e, k.randomChildVisible, o.randomChildVisible, false);
    Integer(e, k.baseSizeType, o.baseSizeType);
    Integer(e, k.basePositionType, o.basePositionType);
    Text(e, k.basePositionHorizontal, o.basePositionHorizontal, k.center);
    Text(e, k.basePositionVertical, o.basePositionVertical, k.middle);
    ok = ok && PairValue(e, o, k.baseSize, o.baseSize, false, Vec2{1.0f, 1.0f});
    ok = ok && Number(e, o, k.depth, o.depth, 0.0f);
    Flag(e, k.depthBorder, o.depthBorder, false);
    Text(e, k.atlas, o.atlasName, k.empty);
    ok = ok && Name(e, o, k.sprite, o.sprite) && Name(e, o, k.spriteMask, o.spriteMask) &&
         Name(e, o, k.spriteRefr, o.spriteRefraction);
    Text(e, k.spriteBaseMask, o.spriteBaseMask, k.empty);
    Text(e, k.spriteKeepAspect, o.spriteKeepAspect, k.empty);
    Flag(e, k.spriteRender, o.spriteRender, true);
    Integer(e, k.spriteRandomPool, o.spriteRandomPool);
    Flag(e, k.spriteRandomRepeat, o.spriteRandomRepeat, false);
    Flag(e, k.spriteRandomDiff, o.spriteRandomDifferent, false);
    Flag(e, k.spriteFromParent, o.spriteFromParent, false);
    Text(e, k.sound0, o.sound0, k.empty);
    Text(e, k.sound1, o.sound1, k.empty);
    ok = ok && Number(e, o, k.sound0Delta, o.sound0Delay, 0.0f) && Number(e, o, k.sound1Delta, o.sound1Delay, -1.0f);
    Text(e, k.external, o.externalAnimatix, k.empty);
    Text(e, k.externalForceStart, o.externalForceStart, k.empty);
    Integer(e, k.externalRandomPool, o.externalRandomPool);
    Flag(e, k.externalRandomRepeat, o.externalRandomRepeat, false);
    // The reader forces the top byte to 0xFF, so 0x80FF0000 would come back as 0xFFFF0000. Such a
    // colour is an error here; the desaturation colour has no such limit because its top byte is
    // read as written.
    if ((o.startColor >> 24) != 0xFFu) {
        ok = ok && Fail(o, k.color0, "the colour is not opaque");
    }
    if ((o.endColor >> 24) != 0xFFu) {
        ok = ok && Fail(o, k.color1, "the colour is not opaque");
    }
    Colour(e, k.color0, o.startColor);
    Colour(e, k.color1, o.endColor);
    Flag(e, k.colorFromParent, o.colorFromParent, false);
    Flag(e, k.alphaAbsolute, o.alphaAbsolute, false);
    ok = ok && Number(e, o, k.intensityPower, o.intensityPower, 1.0f);
    Colour(e, k.desaturationColor, o.desaturationColor);
    Text(e, k.anchorHorizontal, o.anchorHorizontal, k.center);
    Text(e, k.anchorVertical, o.anchorVertical, k.middle);
    Flag(e, k.clipToParent, o.clipToParent, false);
    Flag(e, k.fitToParent, o.fitToParent, false);
    Flag(e, k.clipChildren, o.clipChildren, false);
    Flag(e, k.rotationRelativeToAnchor, o.rotationRelativeToAnchor, true);
    Flag(e, k.rotationUseSpeed, o.rotationUseSpeed, false);
    Flag(e, k.scaleTwoDimensions, o.scaleTwoDimensions, false);
    ok = ok && Number(e, o, k.refrScale, o.refractionScale, 0.0f);
    Flag(e, k.uvMask, o.uvMask, false);
    Flag(e, k.linkLeftTop, o.linkUVRightBottomToLeftTop, false);
    if (o.linkUVRightBottomToLeftTop) {
        // Written even at (0,0), so a set flag comes with an explicit factor and the result does
        // not depend on what the reading object held before.
        ok = ok && PairValue(e, o, k.linkLeftTopFactor, o.linkFactor, true, Vec2{});
    } else if (o.linkFactor.x != 0.0f || o.linkFactor.y != 0.0f) {
        // With the flag off the reader ignores the factor, so a non-zero one would be lost without
        // notice; the save fails instead.
        ok = ok && Fail(o, k.linkLeftTopFactor, "the factor is read only under its flag");
    }
    Flag(e, k.linkSize, o.linkUVRightBottomToSize, false);
    // Number cannot be used here, since it would omit a value equal to its default. The reader
    // takes 0 for an absent factor under this flag, while 1 is the value expected with the flag
    // off, so the factor is written whatever it is.
    if (o.linkUVRightBottomToSize) {
        std::string text;
        if (!FormatNumber(o.linkSizeFactor, text)) {
            ok = ok && Fail(o, k.linkSizeFactor, "the number is not finite");
        } else {
            e.SetAttribute(k.linkSizeFactor, String(text.c_str()));
        }
    } else if (o.linkSizeFactor != 1.0f) {
        ok = ok && Fail(o, k.linkSizeFactor, "the factor is read only under its flag");
    }
    Flag(e, k.enablePostprocess, o.enablePostProcess, false);
    ok = ok && Number(e, o, k.distortionAmplitude, o.distortionAmplitude, 0.0f) &&
         Number(e, o, k.distortionAnimationSpeed, o.distortionAnimationSpeed, 1.0f) &&
         Number(e, o, k.distortionFrequency, o.distortionFrequency, 1.0f);
    if (!ok) {
        return CurveXMLNodePtr();
    }
    for (int32_t c = 0; c < AIX_CHANNEL_COUNT; ++c) {
        const CCurve2D* curve = o.curves[c].Get();
        if (!curve) {
            continue;
        }
        // The reader would discard this curve, and the tree read back would differ from the one
        // saved, so the save is refused.
        if (curve->nodes.Count() == 1) {
            const Vec2 v = curve->nodes[0].value;
            if ((c == AIX_CHANNEL_POSITION && v.x == 0.5f && v.y == 0.5f) ||
                (c == AIX_CHANNEL_UV_LEFT_TOP && v.x == 0.0f && v.y == 0.0f) ||
                (c == AIX_CHANNEL_UV_RIGHT_BOTTOM && v.x == 1.0f && v.y == 1.0f)) {
                Fail(o, GetAnimatixChannelId(c), "a single neutral key is dropped by the reader");
                return CurveXMLNodePtr();
            }
        }
        // This must come before SaveToXML, which would print an infinity as ordinary-looking text.
        if (!CurveIsFinite(*curve)) {
            Fail(o, GetAnimatixChannelId(c), "the number is not finite");
            return CurveXMLNodePtr();
        }
        CurveXMLNodePtr curveElement = curve->SaveToXML(GetAnimatixChannelId(c));
        if (!curveElement || !e.AddChild(curveElement)) {
            error = "out of memory";
            return CurveXMLNodePtr();
        }
    }
    // Children are written in orderList order, not in the order of the child container. A key
    // without a matching child is skipped.
    for (uint32_t i = 0; i < o.orderList.Count(); ++i) {
        const CAnimatixObject* child = o.FindChildByKey(o.orderList[i]);
        if (!child) {
            continue;
        }
        CurveXMLNodePtr childElement = Element(*child, "object", depthLevel + 1);
        if (!childElement || !e.AddChild(childElement)) {
            // A failed recursive call has already set error, and its message names the object at
            // fault, so it must not be replaced. An empty error means that AddChild was what
            // failed.
            if (error.empty()) {
                error = "out of memory";
            }
            return CurveXMLNodePtr();
        }
    }
    return node;
}

// One element per line, two blanks of indent per level, empty elements self-closed.
void WriteIndented(const CFileDataSimpleXMLNode& node, int32_t level, std::string& out) {
    out.append(size_t(level) * 2, ' ');
    out += '<';
    out += node.GetName().c_str();
    // Attributes come out in the order they were set, so the sequence of calls in Element fixes
    // their order in the file.
    for (const String& attributeName : node.attributeOrder) {
        out += ' ';
        out += attributeName.c_str();
        out += "=\"";
        // Values are encoded here and nowhere earlier in the writer; Element stores them raw, so
        // encoding there as well would escape them twice.
        out += CFileDataSimpleXMLNode::EncodeEntities(node.GetAttribute(attributeName, String())).c_str();
        out += '"';
    }
    if (node.children.IsEmpty()) {
        out += " />\n";
        return;
    }
    out += ">\n";
    for (const CurveXMLNodePtr& child : node.children) {
        if (child) {
            WriteIndented(*child, level + 1, out);
        }
    }
    out.append(size_t(level) * 2, ' ');
    out += "</";
    out += node.GetName().c_str();
    out += ">\n";
}

}  // namespace AnimatixSceneLocal

// On success only text is set, on failure only error; the other argument keeps what it held.
bool WriteAnimatixText(const CAnimatixObject& root, String& text, String& error) {
    AnimatixSceneLocal::SceneWriter writer;
    CurveXMLNodePtr top = writer.Element(root, "animatix", 0);
    if (!top) {
        error = String(writer.error.c_str());
        return false;
    }
    std::string out;
    AnimatixSceneLocal::WriteIndented(*top, 0, out);
    // The element tree is emptied only after its text has been built, as WriteIndented reads names
    // and attributes straight from it.
    top->ClearContent();
    text = String(out.c_str());
    return true;
}
