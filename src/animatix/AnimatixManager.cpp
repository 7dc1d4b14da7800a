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
