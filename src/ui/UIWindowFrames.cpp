// The neutral window frames used until Animatix installs its own.
#include "ui/UIWindowFrames.h"

namespace UIWindowFramesLocal {

class CNoFrames final : public IUIWindowFrames {
public:
    int32_t Start(float, float, const String&) override { return -1; }
    void Stop(int32_t, float) override {}
    CAnimatixObject* Root(int32_t) override { return nullptr; }
    void SetDepth(int32_t, float) override {}
    float Alpha(int32_t) override { return 0.0f; }
    CAnimatixObject* FindPart(CAnimatixObject*, const String&) override { return nullptr; }
    bool IsVisible(CAnimatixObject*) override { return false; }
    Vec2 Centre(CAnimatixObject*) override { return {0.0f, 0.0f}; }
    Vec2 Size(CAnimatixObject*) override { return {0.0f, 0.0f}; }
    float PartAlpha(CAnimatixObject*) override { return 0.0f; }
    void SetWindow(CAnimatixObject*, const Ptr<CUIWindow>&) override {}
    void StartReversed(CAnimatixObject*) override {}
    bool OnMouseKey(int32_t, int32_t, bool) override { return false; }
    bool UpdateHover(int32_t, float, float) override { return false; }
};

// Not owned: nothing here deletes it, so the installed object must stay alive until another
// pointer or null replaces it.
IUIWindowFrames* g_installed = nullptr;

}  // namespace UIWindowFramesLocal

IUIWindowFrames& GetUIWindowFrames() {
    static UIWindowFramesLocal::CNoFrames s_none;
    return UIWindowFramesLocal::g_installed ? *UIWindowFramesLocal::g_installed : s_none;
}

void SetUIWindowFrames(IUIWindowFrames* frames) { UIWindowFramesLocal::g_installed = frames; }
