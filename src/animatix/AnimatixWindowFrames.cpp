// Installs the UI toolkit's window frames (ui/UIWindowFrames.h): framed windows play Animatix scenes.
#include "animatix/AnimatixManager.h"
#include "ui/UIWindowFrames.h"

namespace AnimatixWindowFramesLocal {

// Forwards the UI toolkit's window frame calls to the Animatix manager and to the objects of a
// running scene. Start yields a handle that the scene-level calls take; Root turns it into the
// object tree, FindPart searches that tree by name, and the part calls then read or change the
// object found. The class keeps no state of its own. Root and part pointers are used without a
// null test, so the caller has to check them first.
class CAnimatixWindowFrames final : public IUIWindowFrames {
public:
    int32_t Start(float blendTime, float depth, const String& name) override {
        CAnimatixManager& animatix = GetAnimatixManager();
        const int32_t handle = animatix.Start(blendTime, depth, false, false, name);
        // -1 means that no scene was started, so there is nothing to switch to engine time.
        if (handle != -1) {
            animatix.SetUseEngineTime(handle, true);
        }
        return handle;
    }
    void Stop(int32_t handle, float blendTime) override { GetAnimatixManager().Stop(handle, blendTime); }
    CAnimatixObject* Root(int32_t handle) override { return GetAnimatixManager().GetObject(handle); }
    void SetDepth(int32_t handle, float depth) override { GetAnimatixManager().SetDepth(handle, depth); }
    float Alpha(int32_t handle) override { return GetAnimatixManager().GetAlpha(handle); }
    CAnimatixObject* FindPart(CAnimatixObject* root, const String& name) override {
        return root->FindItemRecursive(name, false);
    }
    bool IsVisible(CAnimatixObject* part) override { return part->IsVisible(); }
    Vec2 Centre(CAnimatixObject* part) override { return part->playInfo.center; }
    Vec2 Size(CAnimatixObject* part) override { return part->playInfo.size; }
    float PartAlpha(CAnimatixObject* part) override { return part->playInfo.alpha; }
    void SetWindow(CAnimatixObject* part, const Ptr<CUIWindow>& window) override { part->window = window; }
    void StartReversed(CAnimatixObject* part) override { part->ForceStartReversed(1.0f); }
    bool OnMouseKey(int32_t handle, int32_t key, bool down) override {
        return GetAnimatixManager().OnMouseKeyByHandle(handle, key, down);
    }
    bool UpdateHover(int32_t handle, float x, float y) override {
        return GetAnimatixManager().UpdateHoverByHandle(handle, x, y);
    }
};

struct CInstaller {
    CInstaller() {
        // Being static, the object outlives this constructor, and the pointer handed to the
        // toolkit stays valid.
        static CAnimatixWindowFrames s_frames;
        SetUIWindowFrames(&s_frames);
    }
};
// Constructing this global installs the frames during static initialisation, with no explicit
// call.
CInstaller g_installer;

}  // namespace AnimatixWindowFramesLocal
