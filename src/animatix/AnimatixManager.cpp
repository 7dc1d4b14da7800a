// The manager's placeholder operations and the tree's draw submission.
#include "animatix/AnimatixManager.h"

#include <cstdio>

#include "core/ShellTrace.h"
#include "core/Placeholder.h"

void CAnimatixObject::Draw(CAnimatixObject*, float alpha) {
    IQ_PLACEHOLDER();
    char text[32];
    std::snprintf(text, sizeof(text), "%g", double(alpha));
    ShellTrace("CAnimatixObject::Draw", text);
}

void CAnimatixObject::ForceStartReversed(float lengthFactor) {
    // Until the complex start exists: a plain restart, then the direction flipped.
    IQ_PLACEHOLDER();
    Restart(lengthFactor);
    reversed = !reversedLoaded;
}

int32_t CAnimatixManager::CollectUsedTextures(const String& fileName) {
    IQ_PLACEHOLDER();
    ShellTrace("CollectUsedTextures", fileName.c_str());
    return int32_t(m_usedTextures.Count());
}

String CAnimatixManager::GetUsedTexture(int32_t index) const {
    if (index < 0 || uint32_t(index) >= m_usedTextures.Count()) {
        return String();
    }
    return m_usedTextures[uint32_t(index)];
}

int32_t CAnimatixManager::Start(const String& fileName, float fadeIn, float startTime, bool flag, int32_t layer) {
    IQ_PLACEHOLDER();
    char text[320];
    std::snprintf(text, sizeof(text), "%s %g %g %d %d", fileName.c_str(), double(fadeIn), double(startTime),
                  flag ? 1 : 0, int(layer));
    ShellTrace("CAnimatixManager::Start", text);
    return m_startResult;
}

int32_t CAnimatixManager::Start(float blendTime, float depth, bool soundEnabled, bool inViewport,
                                const String& name) {
    return Start(name, blendTime, depth, soundEnabled, inViewport ? 1 : 0);
}

void CAnimatixManager::SetDepth(int32_t handle, float depth) {
    IQ_PLACEHOLDER();
    if (handle != -1) {
        m_lastDepth = depth;
    }
}

void CAnimatixManager::SetUseEngineTime(int32_t handle, bool useEngineTime) {
    IQ_PLACEHOLDER();
    char text[32];
    std::snprintf(text, sizeof(text), "%d %d", int(handle), useEngineTime ? 1 : 0);
    ShellTrace("CAnimatixManager::SetUseEngineTime", text);
}

float CAnimatixManager::GetAlpha(int32_t handle) const {
    IQ_PLACEHOLDER();
    return handle != -1 ? m_alpha : 0.0f;
}

bool CAnimatixManager::OnMouseKeyByHandle(int32_t handle, int32_t key, bool down) {
    IQ_PLACEHOLDER();
    char text[48];
    std::snprintf(text, sizeof(text), "%d %d %d", int(handle), int(key), down ? 1 : 0);
    ShellTrace("CAnimatixManager::OnMouseKeyByHandle", text);
    return handle != -1 && m_takesPointer;
}

bool CAnimatixManager::UpdateHoverByHandle(int32_t handle, float x, float y) {
    IQ_PLACEHOLDER();
    char text[64];
    std::snprintf(text, sizeof(text), "%d %g %g", int(handle), double(x), double(y));
    ShellTrace("CAnimatixManager::UpdateHoverByHandle", text);
    return handle != -1 && m_takesPointer;
}

bool CAnimatixManager::Stop(int32_t handle, float fadeOut) {
    IQ_PLACEHOLDER();
    char text[48];
    std::snprintf(text, sizeof(text), "%d %g", int(handle), double(fadeOut));
    ShellTrace("CAnimatixManager::Stop", text);
    return false;
}

CAnimatixObject* CAnimatixManager::GetObject(int32_t handle) {
    IQ_PLACEHOLDER();
    return handle != -1 ? m_rootObject.Get() : nullptr;
}

void CAnimatixManager::SetObjectTime(CAnimatixObject*, float time) {
    IQ_PLACEHOLDER();
    char text[32];
    std::snprintf(text, sizeof(text), "%g", double(time));
    ShellTrace("SetObjectTime", text);
}

void CAnimatixManager::UpdateAspect(float aspect) {
    IQ_PLACEHOLDER();
    m_aspect = aspect;
    ShellTrace("UpdateAspect");
}

CAnimatixManager& GetAnimatixManager() {
    static CAnimatixManager s_animatixManager;
    return s_animatixManager;
}
