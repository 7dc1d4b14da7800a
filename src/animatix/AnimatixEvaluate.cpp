// Per-frame evaluation of an Animatix object (timeline, layout, look, images, shape, clipping) and the clipper.
#include <cmath>
#include <cstring>

#include "animatix/AnimatixManager.h"
#include "animatix/AnimatixObject.h"
#include "core/CrtRand.h"

namespace AnimatixEvaluateLocal {

// Evaluates a tree of animated objects for one moment, parents before children.
// CAnimatixObject::Update turns the parent's time into a local one, samples the curves at it, and
// writes layout, look, images and a clipped polygon into playInfo. It then passes that playInfo
// and its window-relative time to the children. Post-process values and the base mask go to the
// root's info, which the whole tree shares. ForceStartComplex resets the state that Update carries
// between frames, and ClipPolygonToConvex trims each polygon against shapes finished earlier in
// the pass.
bool Present(const AnimatixCurvePtr& curve) { return curve && curve->nodes.Count() > 0; }

// The curve is dereferenced unchecked, so callers test Present first. Channels that hold a single
// number are read from y of the result.
Vec2 Sample(const AnimatixCurvePtr& curve, float t, Vec2 scale = Vec2{1.0f, 1.0f}) {
    Vec2 out{0.0f, 0.0f};
    curve->Evaluate(out, t, scale);
    return out;
}

float ClampTo(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

float Random01() { return float(CrtRand()) / float(kCrtRandMax); }

// An index 0..n-1 from one draw; clamped so that no draw can reach n.
int32_t RandomIndex(int32_t n) {
    // A draw of 20000 with n = 4 gives 2.44, so index 2. The result is uniform only as far as n
    // stays small beside 32768.
    int32_t k = int32_t(float(CrtRand()) * (1.0f / 32768.0f) * float(n));
    return k >= n ? n - 1 : (k < 0 ? 0 : k);
}

bool Is(const String& text, const char* value) { return std::strcmp(text.c_str(), value) == 0; }

// The clip polygon built from a clipping curve; shared, main thread only, never shrinks.
AnimatixShape& ClipScratch() {
    // The polygon is valid until the next object clips. Update is done with it before it descends
    // to the children, so nested calls do not disturb it.
    static AnimatixShape s_scratch;
    return s_scratch;
}

// A random loop-start offset between the two bounds; a negative bound is a fraction of the parent's length
// (of the object's own without a parent).
float DrawLoopOffset(const CAnimatixObject& object) {
    // With a parent of length 4, the bounds (-0.5, 3) become 2 and 3, and the result lies between
    // them.
    const float reference = object.parent ? object.parent->GetEffectiveLength() : object.GetEffectiveLength();
    float lo = object.loopStartRandomRange.x;
    float hi = object.loopStartRandomRange.y;
    if (lo < 0.0f) {
        lo = reference * -lo;
    }
    if (hi < 0.0f) {
        hi = reference * -hi;
    }
    return lo + Random01() * (hi - lo);
}

String NumberedName(const String& base, int32_t k) {
    char suffix[16];
    std::snprintf(suffix, sizeof(suffix), "_%d", int(k));
    std::string text = base.c_str();
    text += suffix;
    return String(text.c_str());
}

// The point is an offset from the pivot; sinCos holds the sine in x and the cosine in y. Only the
// position is written, so texture coordinates must be set separately.
void Rotate(float x, float y, const Vec2& sinCos, const Vec2& pivot, CAnimatixShapeVertex& out) {
    out.x = x * sinCos.y - y * sinCos.x + pivot.x;
    out.y = x * sinCos.x + y * sinCos.y + pivot.y;
}

// Update sets u to NaN before the lookups, so an entry whose u is still NaN was not filled.
bool EntryFound(const CAnimatixAtlas::CAtlasEntry& entry) { return !std::isnan(entry.u); }

}  // namespace AnimatixEvaluateLocal

// The event is queued rather than delivered here, and dropped unless the root is a playing scene
// with both a script and a handle.
void CAnimatixObject::PostEvent(CAnimatixObject* root, CAnimatixObject* object, const String& eventName) {
    CAnimatixManager& manager = GetAnimatixManager();
    CAnimatixManager::CPlaying* scene = manager.FindPlaying(root);
    if (scene && scene->scriptId != -1 && scene->handle != -1) {
        manager.QueueEvent(*scene, object, eventName);
    }
}

// Restarts the object now, on its parent's clock. The length is derived from timelineLengthBase,
// so repeated starts do not multiply their factors.
void CAnimatixObject::ForceStartComplex(float offset, float lengthFactor, bool reverse) {
    reversed = reverse;
    timelineLength = timelineLengthBase * lengthFactor;
    const float t0 = parent ? parent->localTime - parent->timelineStart : 0.0f;
    localTime = t0;
    timelineStart = t0;
    // -1 stands for "no offset drawn", which makes the next Update draw one if loopStartRandom is
    // set.
    playInfo.randomLoopOffset = -1.0f;
    if (offset < 0.0f) {
        // A negative offset is a fraction of the length: -0.25 under a parent of length 8 starts 2
        // into the animation.
        offset = parent ? -(parent->GetEffectiveLength() * offset) : -(GetEffectiveLength() * offset);
    }
    playInfo.lastChosenChild = -1;
    // Differs from loopCount, which is reset to 0 below, so the next full Update sees a new loop
    // and picks its random child again.
    playInfo.lastLoopIndex = -1;
    playInfo.timeOffset = offset;
    playInfo.finishedEventSent = false;
    playInfo.sound0Played = false;
    playInfo.sound1Played = false;
    visible = true;
    loopCount = 0;
    for (CChild& child : children) {
        if (child.object) {
            child.object->Restart(lengthFactor);
        }
    }
    if (playInfo.externalInstance) {
        playInfo.externalInstance->Restart(lengthFactor);
    }
    if (parent) {
        // A child is evaluated at once so that it does not show its old state until the next pass.
        // This comes after the restarts above, since Update descends into those objects. A root
        // has to wait for its caller.
        Update(t0, &parent->playInfo, GetRoot()->atlas);
    }
}

// The time is in the parent's timeline. False means that the object is off or has ended without
// being kept; true is also returned while it waits for its start. An early return leaves layout
// and shape as the last full evaluation made them and does not reach the descendants.
bool CAnimatixObject::Update(float time, CAnimatixPlayInfo* parentInfo, const AnimatixAtlasPtr& parentAtlas) {
    using namespace AnimatixEvaluateLocal;
    // Stands in when no parentInfo is given. A root then takes it as its rootPlayInfo, so what it
    // writes there is shared by all roots updated that way.
    static CAnimatixPlayInfo s_noParent;
    CAnimatixPlayInfo& info = playInfo;
    CAnimatixPlayInfo& up = parentInfo ? *parentInfo : s_noParent;

    // 1. Gate.
    if (!info.selected || !visible) {
        return false;
    }
    // 2. Window.
    const float L = GetEffectiveLength();
    const float S = GetEffectiveStart();
    clock = time;

    auto soundCheck = [&](float c) {
        // Compares with "has passed" rather than "is now", so a long frame cannot jump over a
        // sound. The played flag then holds it back until a restart or a new loop clears it.
        if (!sound0.IsEmpty() && !info.sound0Played && ResolveTime(sound0Delay) <= c) {
            info.sound0Played = true;
            GetAnimatixManager().PlaySceneSound(GetRoot(), sound0);
        }
        if (!sound1.IsEmpty() && !info.sound1Played && ResolveTime(sound1Delay) <= c) {
            info.sound1Played = true;
            GetAnimatixManager().PlaySceneSound(GetRoot(), sound1);
        }
    };
    auto finished = [&]() {
        // The flag limits the event to one per run; being back inside the window clears it.
        if (!info.finishedEventSent) {
            info.finishedEventSent = true;
            static const String s_childFinished("child_finished");
            PostEvent(GetRoot(), this, s_childFinished);
        }
    };

    float t = 0.0f;
    if (paused) {
        t = localTimeAtPause;
    } else {
        // 4. Clock.
        if (!up.startRandomizedByCaller) {
            // The drawn offset is kept from frame to frame; drawing anew each time would make the
            // animation jump about. With startRandomizedByCaller set, the stored offset is used as
            // it stands.
            if (!loopStartRandom) {
                info.randomLoopOffset = -1.0f;
            } else if (info.randomLoopOffset == -1.0f) {
                info.randomLoopOffset = DrawLoopOffset(*this);
            }
        }
        t = time;
        if (info.randomLoopOffset != -1.0f) {
            t += info.randomLoopOffset;
        }
        t += info.timeOffset;
        // 5. Reversal.
        if (reversed) {
            // Mirrors the time within the window: with S = 2 and L = 4, time 3 becomes 5 and time
            // 6 becomes 2. A reversed run therefore ends by falling below S, which is why that
            // case reports the finish.
            t = (S + L) - (t - S);
        }
        // 6. Window cases.
        if (t < S) {
            localTime = t;
            if (reversed) {
                finished();
            }
            if (!visibleBeforeStart) {
                return true;
            }
        } else if (t <= S + L) {
            loopCount = 0;
            info.finishedEventSent = false;
            localTime = t;
        } else {
            // A loop of length 0 cannot wrap: it ends like a single pass.
            const bool looping = loop && L > 0.0f;
            if (looping || !info.finishedEventSent) {
                soundCheck(t - S);
            }
            int32_t n = loopCount;
            if (!looping) {
                // The time stays beyond the window, so an object kept by keepFinalVisible is
                // evaluated with u clamped to 1, its last frame.
                localTime = t;
                finished();
                if (keepFinalVisible == 0) {
                    return false;
                }
            } else {
                // With S = 1, L = 4 and t = 11, two loops are done and t becomes 3. The quotient
                // is capped first because converting a double beyond the int range is undefined. A
                // loopsRepeat below 1 repeats without end.
                const double loops = std::floor(double(t - S) / double(L));
                n = loops >= 2147483647.0 ? 2147483647 : int32_t(loops);
                if (loopsRepeat < 1 || n < loopsRepeat) {
                    t = t - float(n) * L;
                } else {
                    // Used up: the count stays at the last loop so that nothing restarts every frame.
                    n = loopsRepeat;
                    // Here t is not wrapped, so u clamps to 1 and the final frame is held.
                    finished();
                    if (keepFinalVisible == 0) {
                        loopCount = n;
                        return false;
                    }
                }
                loopCount = n;
                // lastLoopIndex is still that of the last full evaluation, so this holds on the
                // first frame of a new loop. The sound flags of the direct children are cleared
                // along with the object's own.
                if (n != info.lastLoopIndex) {
                    info.sound0Played = false;
                    info.sound1Played = false;
                    for (CChild& child : children) {
                        if (child.object) {
                            child.object->playInfo.sound0Played = false;
                            child.object->playInfo.sound1Played = false;
                        }
                    }
                    if (loopStartRandomEvery) {
                        const float r = DrawLoopOffset(*this);
                        t = S + r;
                        // The new draw is added to the stored offset, so that later frames carry
                        // on from the jump instead of falling back.
                        info.randomLoopOffset = info.randomLoopOffset == -1.0f ? r : info.randomLoopOffset + r;
                    }
                }
                localTime = t;
            }
        }
    }

    // 7. Atlas and root info.
    if (parentAtlas) {
        atlas = parentAtlas;
    } else if (!parent && !atlasName.IsEmpty()) {
        atlas = GetAnimatixManager().LoadAtlas(atlasName);
    } else {
        atlas = nullptr;
    }
    if (!parent) {
        // The tree's shared values live in the info the caller passed, so that info must outlive
        // the use of this pointer.
        rootPlayInfo = &up;
        if (spriteBaseMask.IsEmpty()) {
            // The base mask is held by a raw pointer: it is created and deleted here as
            // spriteBaseMask is set or emptied. If the allocation fails it stays null, which the
            // later uses test for.
            delete up.baseMask;
            up.baseMask = nullptr;
        } else {
            if (!up.baseMask) {
                up.baseMask = new (std::nothrow) CAnimatixSpriteSlot();
            }
            if (up.baseMask) {
                if (up.baseMask->name != spriteBaseMask) {
                    up.baseMask->name = spriteBaseMask;
                }
                up.baseMask->Resolve(true, nullptr, atlas);
            }
        }
    } else if (!rootPlayInfo) {
        // A descendant fetches the pointer once and keeps it.
        rootPlayInfo = parent->rootPlayInfo ? parent->rootPlayInfo : GetRoot()->rootPlayInfo;
    }

    // 8. Normalized time.
    const float lt = localTime;
    float u = 0.0f;
    if (lt >= S) {
        // A window of length 0 has no fraction to compute: u is 0 exactly at the start and 1 after
        // it. Before the start u stays 0, so an object visible early shows its first frame.
        u = L > 0.0f ? ClampTo((lt - S) / L, 0.0f, 1.0f) : (lt > S ? 1.0f : 0.0f);
        soundCheck(lt - S);
    }

    // 9. Channels.
    const float s =
        Present(curves[AIX_CHANNEL_SPEED]) ? ClampTo(Sample(curves[AIX_CHANNEL_SPEED], u).y, 0.0f, 1.0f) : u;
    const float ax = Is(basePositionHorizontal, "left") ? 0.0f : Is(basePositionHorizontal, "right") ? -0.5f : 0.5f;
    const float ay = Is(basePositionVertical, "top") ? 0.0f : Is(basePositionVertical, "bottom") ? -0.5f : 0.5f;
    Vec2 p{0.5f - ax, 0.5f - ay};
    if (Present(curves[AIX_CHANNEL_POSITION])) {
        const Vec2 v = Sample(curves[AIX_CHANNEL_POSITION], s, Vec2{1.0f, GetAnimatixManager().GetScreenAspect()});
        p = Vec2{v.x - ax, v.y - ay};
    }
    const float W = up.size.x;
    const float H = up.size.y;
    // Type 1 measures both axes in the parent's height and type 2 both in its width; otherwise
    // each axis uses its own. In a 200 x 100 parent with v.x = 0.75, the normal type puts the
    // centre 50 right of the parent's for a left or centred base alike. Type 1 gives -25 from the
    // left base and 25 from the centred one.
    const float A = basePositionType == 1 ? H : W;
    const float B = basePositionType == 2 ? W : H;
    const float sn = up.sinCos.x;
    const float cs = up.sinCos.y;
    // The scaled offset is turned by the parent's rotation, so a child moves along its parent's
    // axes.
    Vec2 center{up.center.x + (ax - 0.5f) * W + A * p.x * cs - B * p.y * sn,
                up.center.y + (ay - 0.5f) * H + A * p.x * sn + B * p.y * cs};

    info.rotation = up.rotation;
    if (Present(curves[AIX_CHANNEL_ROTATION])) {
        // The curve counts in whole turns: 0.25 adds a quarter turn, about 1.571 radians, to the
        // parent's angle.
        info.rotation += Sample(curves[AIX_CHANNEL_ROTATION], rotationUseSpeed ? s : u).y * 6.2831855f;
    }
    info.sinCos = Vec2{std::sin(info.rotation), std::cos(info.rotation)};

    const float a =
        Present(curves[AIX_CHANNEL_ALPHA]) ? ClampTo(Sample(curves[AIX_CHANNEL_ALPHA], u).y, 0.0f, 1.0f) : 1.0f;
    info.alpha = alphaAbsolute ? a : a * up.alpha;
    const float i =
        Present(curves[AIX_CHANNEL_INTENSITY]) ? ClampTo(Sample(curves[AIX_CHANNEL_INTENSITY], u).y, 0.0f, 1.0f) : 1.0f;
    // Intensity multiplies down the tree and may exceed 1: a power of 2 under a parent at 3 gives
    // 6, which is held at 4.
    info.intensity = ClampTo(intensityPower * up.intensity * i, 0.0f, 4.0f);

    if (enablePostProcess && rootPlayInfo) {
        // These values go to the root's info, not the object's, so the object evaluated last wins.
        // The comparisons with 0, 1 and 0xFFFFFFFF treat those values as "not set", so an object
        // that leaves them alone does not overwrite another's choice.
        CAnimatixPlayInfo& root = *rootPlayInfo;
        root.postProcessEnabled = true;
        if (Present(curves[AIX_CHANNEL_CHROMATIC_ABERRATION_X])) {
            root.chromaticAberration.x = Sample(curves[AIX_CHANNEL_CHROMATIC_ABERRATION_X], u).y;
        }
        if (Present(curves[AIX_CHANNEL_CHROMATIC_ABERRATION_Y])) {
            root.chromaticAberration.y = Sample(curves[AIX_CHANNEL_CHROMATIC_ABERRATION_Y], u).y;
        }
        if (distortionAmplitude != 0.0f) {
            root.distortionAmplitude = distortionAmplitude;
        }
        if (distortionAnimationSpeed != 1.0f) {
            root.distortionAnimation.x = distortionAnimationSpeed;
        }
        if (distortionFrequency != 1.0f) {
            root.distortionAnimation.y = distortionFrequency;
        }
        if (Present(curves[AIX_CHANNEL_DISTORTION_POSITION])) {
            root.distortion.x = Sample(curves[AIX_CHANNEL_DISTORTION_POSITION], u).y;
        }
        if (Present(curves[AIX_CHANNEL_DISTORTION_HEIGHT])) {
            root.distortion.y = Sample(curves[AIX_CHANNEL_DISTORTION_HEIGHT], u).y;
        }
        if (Present(curves[AIX_CHANNEL_DESATURATION_STRENGTH])) {
            root.desaturationStrength = Sample(curves[AIX_CHANNEL_DESATURATION_STRENGTH], u).y;
        }
        if (desaturationColor != 0xFFFFFFFFu) {
            root.desaturationColor = desaturationColor;
        }
    }

    const uint32_t base = colorFromParent ? up.color : startColor;
    if (Present(curves[AIX_CHANNEL_COLOR])) {
        const float k = ClampTo(Sample(curves[AIX_CHANNEL_COLOR], u).y, 0.0f, 1.0f);
        uint32_t result = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            const float from = float((base >> shift) & 0xFFu);
            const float to = float((endColor >> shift) & 0xFFu);
            // Each of the three colour bytes is blended on its own and rounded: from 10 to 20 at k
            // = 0.25 gives 12.5, stored as 13. The top byte stays 0; drawing takes its alpha from
            // info.alpha.
            result |= (uint32_t(int32_t((to - from) * k + from + 0.5f)) & 0xFFu) << shift;
        }
        info.color = result;
    } else {
        info.color = base;
    }

    const float scaleX =
        Present(curves[AIX_CHANNEL_SCALE]) ? ClampTo(Sample(curves[AIX_CHANNEL_SCALE], u).y, 0.0f, 999.9f) : 1.0f;
    float scaleY = scaleX;
    // With separate axes, a missing Y curve means a scale of 1, not the X scale.
    if (scaleTwoDimensions) {
        scaleY = Present(curves[AIX_CHANNEL_SCALE_Y]) ? ClampTo(Sample(curves[AIX_CHANNEL_SCALE_Y], u).y, 0.0f, 999.9f)
                                                      : 1.0f;
    }
    info.scale = Vec2{scaleX, scaleY};
    info.depth = depth;
    info.depthBorder = depthBorder;

    Vec2 uvLT{0.0f, 0.0f};
    Vec2 uvRB{1.0f, 1.0f};
    if (Present(curves[AIX_CHANNEL_UV_LEFT_TOP])) {
        uvLT = Sample(curves[AIX_CHANNEL_UV_LEFT_TOP], u);
    }
    if (Present(curves[AIX_CHANNEL_UV_RIGHT_BOTTOM])) {
        uvRB = Sample(curves[AIX_CHANNEL_UV_RIGHT_BOTTOM], u);
    }
    Vec2 spriteLT = uvLT;
    Vec2 spriteRB = uvRB;
    Vec2 maskLT{0.0f, 0.0f};
    Vec2 maskRB{1.0f, 1.0f};
    // The animated rectangle goes to either the sprite or the mask; the other one shows its full
    // image.
    if (uvMask) {
        maskLT = uvLT;
        maskRB = uvRB;
        spriteLT = Vec2{0.0f, 0.0f};
        spriteRB = Vec2{1.0f, 1.0f};
    }

    // 10. Image names.
    if (spriteFromParent && parent) {
        // The parent was evaluated just before, so its current name is taken, including one it
        // picked at random. The object's own mask and refraction names still take precedence over
        // the parent's.
        const CAnimatixPlayInfo& from = parent->playInfo;
        if (info.sprite.name != from.sprite.name) {
            info.sprite.name = from.sprite.name;
        }
        const String& maskName = spriteMask.IsEmpty() ? from.mask.name : spriteMask;
        if (info.mask.name != maskName) {
            info.mask.name = maskName;
        }
        const String& refractionName = spriteRefraction.IsEmpty() ? from.refraction.name : spriteRefraction;
        if (info.refraction.name != refractionName) {
            info.refraction.name = refractionName;
        }
    } else {
        if (info.mask.name != spriteMask) {
            info.mask.name = spriteMask;
        }
        if (info.refraction.name != spriteRefraction) {
            info.refraction.name = spriteRefraction;
        }
        if (spriteRandomPool < 2) {
            if (info.sprite.name != sprite) {
                info.sprite.name = sprite;
            }
        } else if (!sprite.IsEmpty() &&
                   (info.sprite.name.IsEmpty() || (spriteRandomRepeat && loopCount != info.lastLoopIndex))) {
            const String before = info.sprite.name;
            String chosen;
            do {
                // A pool of 3 with "spark" picks among "spark", "spark_1" and "spark_2". The
                // branch needs a pool of at least 2, so the loop that insists on a different name
                // has another one to find.
                const int32_t k = AnimatixEvaluateLocal::RandomIndex(spriteRandomPool);
                chosen = k == 0 ? sprite : NumberedName(sprite, k);
            } while (spriteRandomDifferent && chosen == before);
            info.sprite.name = chosen;
        }
    }

    // 11. Atlas lookups.
    CAnimatixAtlas::CAtlasEntry spriteEntry;
    CAnimatixAtlas::CAtlasEntry maskEntry;
    CAnimatixAtlas::CAtlasEntry refractionEntry;
    // NaN marks the entries as not found until a lookup fills them; EntryFound tests for it.
    spriteEntry.u = maskEntry.u = refractionEntry.u = std::nanf("");
    info.sprite.Resolve(false, &spriteEntry, atlas);
    info.mask.Resolve(false, &maskEntry, atlas);
    info.refraction.Resolve(true, &refractionEntry, atlas);
    const bool haveMaskName = !info.mask.name.IsEmpty();
    const float spriteW = info.sprite.width;
    const float spriteH = info.sprite.height;
    const float maskW = info.mask.width;
    const float maskH = info.mask.height;

    // 12. Size.
    Vec2 size{0.0f, 0.0f};
    if (baseSizeType == 1) {
        // Sizes taken from the image stay 0 while there is no texture.
        if (info.sprite.texture) {
            size = Vec2{spriteW * baseSize.x * scaleX, spriteH * baseSize.y * scaleY};
        }
    } else if (baseSizeType == 2) {
        size = Vec2{baseSize.x * scaleX, baseSize.y * scaleY};
    } else {
        size = Vec2{W * baseSize.x * scaleX, H * baseSize.y * scaleY};
    }
    if (!linkUVRightBottomToSize && spriteW > 0.0f && !spriteKeepAspect.IsEmpty()) {
        // A texture rectangle of no height has an infinite ratio, one of no width a ratio of 0 (a wipe that
        // starts closed); either gives the size its formula gives. Only a size that comes out infinite or
        // undefined, through a division by 0, is left as it was.
        const float du = spriteRB.x - spriteLT.x;
        const float dv = spriteRB.y - spriteLT.y;
        // r corrects the image's proportions for the part shown. A 200 x 100 texture at size.x =
        // 50 gets a height of 25 when shown whole. With only its left half shown, r is 0.5 and the
        // height 50.
        const float r = dv != 0.0f ? std::fabs(du / dv) : (du != 0.0f ? HUGE_VALF : std::nanf(""));
        const auto quotient = [](float num, float den) { return den != 0.0f ? num / den : std::nanf(""); };
        float* axis = nullptr;
        float value = std::nanf("");
        if (Is(spriteKeepAspect, "x")) {
            axis = &size.y;
            value = quotient(spriteH * size.x, r * spriteW);
        } else if (Is(spriteKeepAspect, "y")) {
            axis = &size.x;
            value = quotient(size.y, spriteH) * r * spriteW;
        } else if (haveMaskName && Is(spriteKeepAspect, "x_mask")) {
            axis = &size.y;
            value = quotient(maskH * size.x, maskW * r);
        } else if (haveMaskName && Is(spriteKeepAspect, "y_mask")) {
            axis = &size.x;
            value = quotient(maskW, maskH) * size.y * r;
        }
        if (axis && std::isfinite(value)) {
            *axis = value;
        }
    }
    if (fitToParent && parent) {
        // The second test sees the already reduced size, and both only shrink, so the result fits
        // both ways. In a 100 x 50 parent, 200 x 120 becomes 100 x 60 and then about 83 x 50.
        if (size.x > W && size.x > 0.0f) {
            const float f = W / size.x;
            size = Vec2{size.x * f, size.y * f};
        }
        if (size.y > H && size.y > 0.0f) {
            const float f = H / size.y;
            size = Vec2{size.x * f, size.y * f};
        }
    }
    // A negative base size is a ratio to the other axis: x = -2 makes the object twice as wide as
    // it is high. It comes after the aspect and fit steps because it needs the other axis in its
    // final form.
    if (baseSize.x < 0.0f) {
        size.x = std::fabs(baseSize.x) * size.y;
    } else if (baseSize.y < 0.0f) {
        size.y = std::fabs(baseSize.y) * size.x;
    }
    // The position names the anchored edge, so the centre moves half a size away from it. Y grows
    // upwards here: a top anchor moves the centre down.
    if (Is(anchorHorizontal, "left")) {
        center.x += size.x * 0.5f;
    } else if (Is(anchorHorizontal, "right")) {
        center.x -= size.x * 0.5f;
    }
    if (Is(anchorVertical, "top")) {
        center.y -= size.y * 0.5f;
    } else if (Is(anchorVertical, "bottom")) {
        center.y += size.y * 0.5f;
    }
    info.center = center;
    info.size = size;

    // 13. Texture rectangle links and the atlas mapping.
    if (linkUVRightBottomToLeftTop) {
        // Ties the far corner to the near one, so the rectangle keeps its extent while the curve
        // slides it.
        spriteRB = Vec2{spriteLT.x + linkFactor.x, spriteLT.y + linkFactor.y};
    } else if (linkUVRightBottomToSize) {
        // Shows more of the image as the object grows: a factor of 0.01 at width 50 shows half of
        // it. This needs the final size, which is why the aspect step above is skipped for such
        // objects.
        float fx = size.x * linkSizeFactor;
        float fy = size.y * linkSizeFactor;
        if (Is(spriteKeepAspect, "x") && spriteW != 0.0f) {
            fy *= spriteH / spriteW;
        } else if (Is(spriteKeepAspect, "y") && spriteH != 0.0f) {
            fx *= spriteW / spriteH;
        } else if (haveMaskName && Is(spriteKeepAspect, "x_mask") && maskW != 0.0f) {
            fy *= maskH / maskW;
        } else if (haveMaskName && Is(spriteKeepAspect, "y_mask") && maskH != 0.0f) {
            fx *= maskW / maskH;
        }
        spriteRB = Vec2{ClampTo(fx * spriteRB.x, 0.0f, 1.0f), ClampTo(fy * spriteRB.y, 0.0f, 1.0f)};
    }
    // Up to here the rectangle is relative to the sprite's own image. Mapping it into the atlas
    // comes last: with an entry at u = 0.25 and width 0.5, the edge 1 lands on 0.75.
    if (EntryFound(spriteEntry)) {
        spriteLT =
            Vec2{spriteEntry.u + spriteLT.x * spriteEntry.width, spriteEntry.v + spriteLT.y * spriteEntry.height};
        spriteRB =
            Vec2{spriteEntry.u + spriteRB.x * spriteEntry.width, spriteEntry.v + spriteRB.y * spriteEntry.height};
    }
    if (EntryFound(maskEntry)) {
        maskLT = Vec2{maskEntry.u + maskLT.x * maskEntry.width, maskEntry.v + maskLT.y * maskEntry.height};
        maskRB = Vec2{maskEntry.u + maskRB.x * maskEntry.width, maskEntry.v + maskRB.y * maskEntry.height};
    } else if (!haveMaskName && EntryFound(spriteEntry) && rootPlayInfo && rootPlayInfo->baseMask &&
               rootPlayInfo->baseMask->texture) {
        // An object without a mask of its own takes the rectangle of the root's base mask, the one
        // BuildTriangles draws with when spriteMask is empty.
        maskLT = rootPlayInfo->baseMask->uvLeftTop;
        maskRB = rootPlayInfo->baseMask->uvRightBottom;
    }
    info.sprite.uvLeftTop = spriteLT;
    info.sprite.uvRightBottom = spriteRB;
    info.mask.uvLeftTop = maskLT;
    info.mask.uvRightBottom = maskRB;

    // 14. External scene.
    UpdateExternalAnimatix();

    // 15. Random child.
    if (randomChildVisible && loopCount != info.lastLoopIndex) {
        // This runs before the descendants are updated, so a child deselected here is already
        // stopped by its own gate in this frame.
        const uint32_t n = orderList.Count();
        if (n == 1) {
            if (CAnimatixObject* child = FindChildByKey(orderList[0])) {
                child->playInfo.selected = true;
            }
        } else if (n >= 2) {
            int32_t pick = info.lastChosenChild;
            // Draws again until the key differs from the last one, so the order list must hold at
            // least two different keys. After a restart the last key is -1.
            do {
                pick = orderList[uint32_t(AnimatixEvaluateLocal::RandomIndex(int32_t(n)))];
            } while (pick == info.lastChosenChild);
            info.lastChosenChild = pick;
            for (CChild& child : children) {
                if (child.object) {
                    child.object->playInfo.selected = child.key == pick;
                }
            }
        }
    }

    // 16. Shape.
    const float hw = size.x * 0.5f;
    const float hh = size.y * 0.5f;
    // Normally the shape turns about its centre. With rotationRelativeToAnchor the pivot moves
    // back to the anchored edge, and ox and oy carry the centre's offset from it, so the unrotated
    // shape stays in place.
    Vec2 pivot = center;
    float ox = 0.0f;
    float oy = 0.0f;
    if (rotationRelativeToAnchor) {
        if (Is(anchorVertical, "top")) {
            pivot.y += hh;
            oy = -hh;
        } else if (Is(anchorVertical, "bottom")) {
            pivot.y -= hh;
            oy = hh;
        }
        if (Is(anchorHorizontal, "left")) {
            pivot.x -= hw;
            ox = hw;
        } else if (Is(anchorHorizontal, "right")) {
            pivot.x += hw;
            ox = -hw;
        }
    }
    AnimatixShape& shape = info.shape;
    // Clipping in the last frame may have changed the number of corners. The quad is rebuilt from
    // scratch each time so that the cuts do not add up.
    if (shape.Count() != 4) {
        shape.Resize(4);
    }
    if (shape.Count() == 4) {
        // The corners run anticlockwise with Y up, for positive sizes. ClipPolygonToConvex depends
        // on this, since the shape may serve as the clip for descendants. The lower corners take
        // the rectangle's bottom v, as v grows downwards in the image.
        const float corners[4][6] = {
            {ox - hw, oy - hh, spriteLT.x, spriteRB.y, maskLT.x, maskRB.y},
            {ox + hw, oy - hh, spriteRB.x, spriteRB.y, maskRB.x, maskRB.y},
            {ox + hw, oy + hh, spriteRB.x, spriteLT.y, maskRB.x, maskLT.y},
            {ox - hw, oy + hh, spriteLT.x, spriteLT.y, maskLT.x, maskLT.y},
        };
        for (uint32_t k = 0; k < 4; ++k) {
            Rotate(corners[k][0], corners[k][1], info.sinCos, pivot, shape[k]);
            shape[k].u = corners[k][2];
            shape[k].v = corners[k][3];
            shape[k].maskU = corners[k][4];
            shape[k].maskV = corners[k][5];
        }
    }

    // 17. Clipping.
    if (curves[AIX_CHANNEL_CLIPPING] && curves[AIX_CHANNEL_CLIPPING]->nodes.Count() > 2) {
        const auto& nodes = curves[AIX_CHANNEL_CLIPPING]->nodes;
        AnimatixShape& clip = ClipScratch();
        if (clip.Count() < nodes.Count()) {
            clip.Resize(nodes.Count());
        }
        // Takes the smaller count in case the scratch polygon could not grow. The trimming below
        // removes points left by an earlier, larger curve.
        const uint32_t count = clip.Count() < nodes.Count() ? clip.Count() : nodes.Count();
        while (clip.Count() > count) {
            clip.Resize(count);
        }
        for (uint32_t k = 0; k < count; ++k) {
            const Vec2 node = nodes[k].value;
            clip[k] = CAnimatixShapeVertex{};
            // Nodes are fractions of the object, (0, 0) being its lower left corner, and they move
            // and turn with it. Their values must form a convex, anticlockwise polygon for the
            // clipper.
            Rotate(ox - hw + size.x * node.x, oy - hh + size.y * node.y, info.sinCos, pivot, clip[k]);
        }
        ClipPolygonToConvex(clip, shape);
    }
    if (clipToParent && parent) {
        // Ancestors are evaluated first, so their shapes are final and already carry their own
        // clipping. That is why one ancestor is enough: the parent if clipToParent is set, else
        // the nearest with clipChildren, else the root's polygon. If that shape was clipped away
        // entirely, this one is emptied too.
        ClipPolygonToConvex(parent->playInfo.shape, shape);
    } else {
        CAnimatixObject* clipper = nullptr;
        for (CAnimatixObject* ancestor = parent.Get(); ancestor; ancestor = ancestor->parent.Get()) {
            if (ancestor->clipChildren) {
                clipper = ancestor;
                break;
            }
        }
        if (clipper) {
            ClipPolygonToConvex(clipper->playInfo.shape, shape);
        } else if (rootPlayInfo && rootPlayInfo->clipToRootPolygon) {
            ClipPolygonToConvex(rootPlayInfo->shape, shape);
        }
    }

    // 18. Descendants.
    const float tc = (paused ? localTimeAtPause : localTime) - S;
    if (info.externalInstance) {
        // The local pointer keeps the call on the same instance even if info.externalInstance is
        // changed meanwhile.
        AnimatixObjectPtr external = info.externalInstance;
        external->Update(tc, &info, atlas);
    }
    for (uint32_t k = 0; k < children.Count(); ++k) {
        if (CAnimatixObject* child = children[k].object.Get()) {
            child->Update(tc, &info, atlas);
        }
    }

    // 19.
    info.lastLoopIndex = loopCount;
    return true;
}

// Cuts the polygon in place by each edge of the clip in turn (Sutherland-Hodgman). The clip must
// be convex and anticlockwise, and a different object from the polygon, which is emptied and
// refilled while the clip is read. Fewer than three clip points leave nothing.
void ClipPolygonToConvex(const AnimatixShape& clip, AnimatixShape& polygon) {
    const uint32_t n = clip.Count();
    if (polygon.IsEmpty() || n < 3) {
        polygon.Clear();
        return;
    }
    constexpr uint32_t kStackVertices = 128;
    CAnimatixShapeVertex stackBuffer[kStackVertices];
    AnimatixShape heapBuffer;
    for (uint32_t i = 0; i < n && !polygon.IsEmpty(); ++i) {
        const CAnimatixShapeVertex& c0 = clip[i];
        const CAnimatixShapeVertex& c1 = clip[(i + 1) % n];
        const float dx = c1.x - c0.x;
        const float dy = c1.y - c0.y;
        const uint32_t count = polygon.Count();
        // Each pass reads a copy of the polygon, because the result is written back into the
        // polygon itself.
        CAnimatixShapeVertex* work = stackBuffer;
        if (count > kStackVertices) {
            // Larger polygons than the stack holds get a buffer of their own rather than overrunning it.
            heapBuffer.Clear();
            if (!heapBuffer.Reserve(count)) {
                polygon.Clear();
                return;
            }
            for (uint32_t k = 0; k < count; ++k) {
                heapBuffer.Add(polygon[k]);
            }
            work = heapBuffer.Data();
        } else {
            std::memcpy(static_cast<void*>(work), polygon.Data(), count * sizeof(CAnimatixShapeVertex));
        }
        polygon.Clear();
        // Positive to the left of the edge, which is the inside of an anticlockwise clip, and 0 on
        // its line. For the edge (0, 0) to (1, 0), the point (0.5, 0.5) gives 0.5. An edge of no
        // length gives 0 everywhere and so cuts nothing.
        auto side = [&](const CAnimatixShapeVertex& q) { return (q.y - c0.y) * dx - (q.x - c0.x) * dy; };
        auto intersect = [&](const CAnimatixShapeVertex& s, const CAnimatixShapeVertex& p) {
            // d equals side(s) - side(p), so f is the share of the way from s at which the side
            // value reaches 0. Values of 3 and -1 give f = 0.75. Texture and mask coordinates are
            // blended by the same f, so the image does not shift at the cut.
            const float d = (p.x - s.x) * dy - (p.y - s.y) * dx;
            if (d == 0.0f) {
                return;
            }
            const float f = ((s.y - c0.y) * dx - (s.x - c0.x) * dy) / d;
            CAnimatixShapeVertex v;
            v.x = s.x + f * (p.x - s.x);
            v.y = s.y + f * (p.y - s.y);
            v.u = s.u + f * (p.u - s.u);
            v.v = s.v + f * (p.v - s.v);
            v.maskU = s.maskU + f * (p.maskU - s.maskU);
            v.maskV = s.maskV + f * (p.maskV - s.maskV);
            polygon.Add(v);
        };
        // Starting from the last corner makes the first step handle the closing edge.
        CAnimatixShapeVertex s = work[count - 1];
        for (uint32_t k = 0; k < count; ++k) {
            const CAnimatixShapeVertex p = work[k];
            const bool pInside = side(p) >= 0.0f;
            const bool sInside = side(s) >= 0.0f;
            // Entering adds the crossing and then the corner; leaving adds the crossing alone.
            // Points on the line count as inside. A square that loses one corner ends with five
            // points.
            if (pInside) {
                if (!sInside) {
                    intersect(s, p);
                }
                polygon.Add(p);
            } else if (sInside) {
                intersect(s, p);
            }
            s = p;
        }
    }
}
