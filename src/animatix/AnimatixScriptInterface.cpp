// What scripts do with Animatix objects and scenes: curve setters, restarts, pausing, hover, the tree walks and
// the scene functions of the CAnimatix table.
#include "animatix/AnimatixScriptInterface.h"
#include "animatix/AnimatixManager.h"

namespace AnimatixScriptInterfaceLocal {

// The channel's curve emptied and given the keys.
void SetKeys(CAnimatixObject& object, int32_t channel, std::initializer_list<Vec2> keys) {
    // The channel's curve is looked up before anything is cleared; when EnsureCurve returns none,
    // the setter does nothing.
    CCurve2D* curve = object.EnsureCurve(channel);
    if (!curve) {
        return;
    }
    // The old keys go first, so each setter replaces the channel's whole animation instead of
    // adding to it.
    curve->Clear();
    for (const Vec2& key : keys) {
        curve->AddNode(key, false);
    }
}

}  // namespace AnimatixScriptInterfaceLocal

// Here the single key is a point of the plane, not a time and a value: SetPosition(3, 4) stores
// the key (3, 4). The scalar setters below put 0 in x and their value in y.
void CAnimatixObject::SetPosition(float x, float y) {
    AnimatixScriptInterfaceLocal::SetKeys(*this, AIX_CHANNEL_POSITION, {Vec2{x, y}});
}

// The factor is 1 / (2 * pi), so an angle in radians is stored in turns: 3.14159 becomes about
// 0.5.
void CAnimatixObject::SetRotation(float angle) {
    AnimatixScriptInterfaceLocal::SetKeys(*this, AIX_CHANNEL_ROTATION, {Vec2{0.0f, angle * 0.15915494f}});
}

void CAnimatixObject::SetAlpha(float alpha) {
    AnimatixScriptInterfaceLocal::SetKeys(*this, AIX_CHANNEL_ALPHA, {Vec2{0.0f, alpha}});
}

// Two keys at 0 and 1 make a ramp over that span: BlendAlpha(1, 0) stores (0, 1) and (1, 0), a
// fade out. SetAlpha leaves one key and so a constant.
void CAnimatixObject::BlendAlpha(float first, float last) {
    AnimatixScriptInterfaceLocal::SetKeys(*this, AIX_CHANNEL_ALPHA, {Vec2{0.0f, first}, Vec2{1.0f, last}});
}

// The flag is cleared because the curve now holds one value for both axes; left set, it would
// disagree with the single scalar key.
void CAnimatixObject::SetScale(float scale) {
    scaleTwoDimensions = false;
    AnimatixScriptInterfaceLocal::SetKeys(*this, AIX_CHANNEL_SCALE, {Vec2{0.0f, scale}});
}

void CAnimatixObject::SetColorPosition(float position) {
    AnimatixScriptInterfaceLocal::SetKeys(*this, AIX_CHANNEL_COLOR, {Vec2{0.0f, position}});
}

// Each corner of the rectangle has a channel of its own, and as with the position, both parts of
// the key are coordinates.
void CAnimatixObject::SetTextureUVs(float left, float top, float right, float bottom) {
    AnimatixScriptInterfaceLocal::SetKeys(*this, AIX_CHANNEL_UV_LEFT_TOP, {Vec2{left, top}});
    AnimatixScriptInterfaceLocal::SetKeys(*this, AIX_CHANNEL_UV_RIGHT_BOTTOM, {Vec2{right, bottom}});
}

// An unchanged name returns early, so a script may set it repeatedly without forcing an update.
void CAnimatixObject::SetAnimName(const char* name) {
    const String value(name);
    if (value == externalAnimatix) {
        return;
    }
    externalAnimatix = value;
    // A child is updated at once, at its current clock and with its parent's play info. A root has
    // no parent to take that info from, so only the name is stored.
    if (parent) {
        Update(clock, &parent->playInfo, GetRoot()->atlas);
    }
}

// The early return keeps a second pause from overwriting the saved clock, and a second resume from
// shifting the offset twice.
void CAnimatixObject::SetPaused(bool value) {
    if (paused == value) {
        return;
    }
    if (value) {
        clockAtPause = clock;
        localTimeAtPause = localTime;
    } else {
        // The time spent paused is taken out of the offset: paused at clock 5 and resumed at 8,
        // the offset changes by 5 - 8 = -3.
        playInfo.timeOffset += clockAtPause - clock;
    }
    paused = value;
}

void CAnimatixObject::ForceStartReversed(float lengthFactor) { ForceStartComplex(0.0f, lengthFactor, true); }

bool CAnimatixObject::IsHovered() {
    if (!IsVisible()) {
        return false;
    }
    CAnimatixManager::CPlaying* scene = GetAnimatixManager().FindPlaying(GetRoot());
    Vec2 cursor = CAnimatixManager::GetMouseCursor();
    // A scene on an entity is measured against that entity's own cursor, which replaces the mouse
    // position.
    if (scene && scene->owningEntity) {
        cursor = scene->owningEntity->GetAnimatixCursor();
    }
    const Vec2 half{playInfo.size.x * 0.5f, playInfo.size.y * 0.5f};
    return cursor.x >= playInfo.center.x - half.x && cursor.x <= playInfo.center.x + half.x &&
           cursor.y >= playInfo.center.y - half.y && cursor.y <= playInfo.center.y + half.y;
}

// Level 0 is the direct parent and level 1 the parent's parent. Walking past the root gives null.
CAnimatixObject* CAnimatixObject::GetParent(int32_t levels) const {
    CAnimatixObject* ancestor = parent.Get();
    for (int32_t i = 0; i < levels && ancestor; ++i) {
        ancestor = ancestor->parent.Get();
    }
    // A negative level skips the loop and would leave the direct parent in hand, so it is turned
    // into null here.
    return levels < 0 ? nullptr : ancestor;
}

// The text belongs to the ancestor's id: it must not be kept beyond that object or a change of its
// id.
const char* CAnimatixObject::GetParentName(int32_t levels) const {
    const CAnimatixObject* ancestor = GetParent(levels);
    return ancestor ? ancestor->id.c_str() : "";
}

CAnimatixObject* CAnimatixObject::GetById(int32_t handle) { return GetAnimatixManager().GetObject(handle); }

// The address is cast only after IsLiveObject has accepted it, as a script may pass one whose
// object is gone. Null or a rejected address gives an empty pointer.
AnimatixObjectPtr CAnimatixObject::GetByPointer(const void* address) {
    if (!address || !IsLiveObject(address)) {
        return AnimatixObjectPtr();
    }
    return AnimatixObjectPtr(static_cast<CAnimatixObject*>(const_cast<void*>(address)));
}

// ---- The CAnimatix function table ----

namespace CAnimatix {

int32_t Start(const String& name, float depth) { return GetAnimatixManager().Start(0.0f, depth, false, false, name); }

int32_t StartBlended(const String& name, float blendTime, float depth, bool soundEnabled) {
    return GetAnimatixManager().Start(blendTime, depth, soundEnabled, false, name);
}

bool Stop(int32_t handle) { return GetAnimatixManager().Stop(handle, 0.0f); }

bool StopBlended(int32_t handle, float blendTime) { return GetAnimatixManager().Stop(handle, blendTime); }

// The name is turned into a scene path here, while Start hands the manager the plain name.
bool PreLoad(const String& name) { return bool(GetAnimatixManager().PreLoad(CAnimatixObject::GetScenePath(name))); }

// Call this before GetUsedTexture: it makes the manager collect the names that the index then
// refers to.
int32_t CountUsedTextures(const String& name) { return GetAnimatixManager().CollectUsedTextures(name); }

String GetUsedTexture(int32_t index) { return GetAnimatixManager().GetUsedTexture(index); }

bool SetUseEngineTime(int32_t handle, bool value) { return GetAnimatixManager().SetUseEngineTime(handle, value); }

bool SetDrawInPause(int32_t handle, bool value) { return GetAnimatixManager().SetDrawInPause(handle, value); }

bool SetAlpha(int32_t handle, float alpha) { return GetAnimatixManager().SetAlpha(handle, alpha); }

bool SetSoundEnabled(int32_t handle, bool value) { return GetAnimatixManager().SetSoundEnabled(handle, value); }

bool SetSoundRange(int32_t handle, float range) { return GetAnimatixManager().SetSoundRange(handle, range); }

bool SetScriptId(int32_t handle, int32_t scriptId) { return GetAnimatixManager().SetScriptId(handle, scriptId); }

bool SetSize(int32_t handle, float width, float height) { return GetAnimatixManager().SetSize(handle, width, height); }

bool SetPosition(int32_t handle, float x, float y) { return GetAnimatixManager().SetPosition(handle, x, y); }

bool SetStereoDist(int32_t handle, float distance) { return GetAnimatixManager().SetStereoDist(handle, distance); }

bool SetStereoDepthCrosshair(int32_t handle) { return GetAnimatixManager().SetStereoDepthCrosshair(handle); }

bool SetProperty(int32_t handle, const String& itemId, const String& key, const String& value) {
    return GetAnimatixManager().SetProperty(handle, itemId, key, value);
}

Vec3 GetCursorPosition(int32_t handle) { return GetAnimatixManager().GetCursorPosition(handle); }

}  // namespace CAnimatix
