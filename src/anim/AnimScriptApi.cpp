// The script functions of the animation classes and the registration of their API rows.
#include "anim/AnimScriptApi.h"

#include "resources/HavokRes.h"
#include "script/bind/ScriptApiRows.h"

namespace AnimScript {

CAnimNodeBlend* CreateAnimNodeBlend(CAnimAnimatedSkeleton* skeleton) {
    return skeleton ? new CAnimNodeBlend(skeleton) : nullptr;
}

CAnimNodeAnimation* CreateAnimNodeAnimation(CAnimAnimatedSkeleton* skeleton, const char* name, bool loop) {
    return skeleton ? new CAnimNodeAnimation(skeleton, String(name), loop) : nullptr;
}

CAnimNodeAnimationSlot* CreateAnimNodeAnimationSlot(CAnimAnimatedSkeleton* skeleton) {
    return skeleton ? new CAnimNodeAnimationSlot(skeleton) : nullptr;
}

CAnimNodeOverride* CreateAnimNodeOverride(CAnimAnimatedSkeleton* skeleton, CAnimNode* input, CAnimNode* overrideInput) {
    return skeleton ? new CAnimNodeOverride(skeleton, input, overrideInput) : nullptr;
}

float GetPosition(CAnimNodeAnimation* node) { return CAnimNodeAnimation::GetPosition(node); }

CAnimNodeSelect* CreateAnimNodeSelect(CAnimAnimatedSkeleton* skeleton) {
    return skeleton ? new CAnimNodeSelect(skeleton) : nullptr;
}

float GetAnimationLengthStatic(const char* name) { return CAnimNodeAnimation::GetAnimationLengthStatic(String(name)); }

void SetupEvents(CAnimNodeAnimation* node, int32_t ownerId, const char*, const ScriptObject& holder,
                 const ScriptObject& instance) {
    CAnimNodeAnimation::SetupEvents(node, ownerId, holder, instance);
}

}  // namespace AnimScript

void CAnimNodeOverride::ScriptOverrideBone(const char* boneName, float value) { OverrideBone(String(boneName), value); }

void CAnimNodeOverride::ScriptOverrideBoneHierarchy(const char* boneName, float value) {
    OverrideBoneHierarchy(String(boneName), value);
}

// The resource keeps its name alive, and the empty text is a literal.
const char* CAnimNodeAnimation::ScriptGetAnimationName() const { return control ? resource->name.c_str() : ""; }

// A node always activates on its own skeleton.
void CAnimNodeAnimation::ScriptDynamicActivate(CAnimAnimatedSkeleton*) { DynamicActivate(); }

bool CAnimNodeAnimationSlot::ScriptLoadAnimation(const char* name, bool loopFlag) {
    return LoadAnimation(String(name), loopFlag);
}

namespace ScriptBind {

void VisitAnimationApi(IScriptApiSink& sink) {
#include "anim/ApiAnimation.inc"
}

}  // namespace ScriptBind

namespace AnimScriptApiLocal {
// The animation rows join the binding's table before any script starts.
struct CAnimationApiRegistrar {
    CAnimationApiRegistrar() { ScriptBind::AddScriptApiFamily(&ScriptBind::VisitAnimationApi); }
};
CAnimationApiRegistrar g_animationApiRegistrar;
}  // namespace AnimScriptApiLocal
