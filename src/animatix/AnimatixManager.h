// CAnimatixManager: plays 2-D animations (".aix" files) as trees of CAnimatixObject.
#pragma once

// The manager loads ".aix" files, instantiates them as trees of objects and plays them by handle; the frame
// tick updates and draws every playing one. Main thread, except texture collection, which the start-up runs
// before the init thread exists.
//
// Only what the application shell calls exists so far: placeholder operations whose answers come from the
// stand-in state below (nothing plays: Start gives -1, no texture is used).

#include <cstdint>

#include "animatix/AnimatixObject.h"
#include "core/DynArray.h"
#include "core/String.h"
#include "core/Vec.h"

class CAnimatixManager {
public:
    // Loads the file when needed and lists the texture names it uses; their count.
    int32_t CollectUsedTextures(const String& fileName);
    // The i-th name of the last collected list; empty outside it.
    String GetUsedTexture(int32_t index) const;
    // Loads, instantiates and plays the file; its handle, -1 on failure.
    int32_t Start(const String& fileName, float fadeIn, float startTime, bool flag, int32_t layer);
    // The same with the scene's own argument order (blend time, depth, sound, in viewport, name).
    int32_t Start(float blendTime, float depth, bool soundEnabled, bool inViewport, const String& name);
    // Moves a playing handle to another draw depth.
    void SetDepth(int32_t handle, float depth);
    // The playing handle follows the game clock (true) or the real clock.
    void SetUseEngineTime(int32_t handle, bool useEngineTime);
    // The current opacity of a playing handle; 0 when it is not playing.
    float GetAlpha(int32_t handle) const;
    // Pointer input for the scene of one handle (a window's frame): the left button at the current mouse
    // position, and the hover at a point in window pixels. True when the scene took it.
    bool OnMouseKeyByHandle(int32_t handle, int32_t key, bool down);
    bool UpdateHoverByHandle(int32_t handle, float x, float y);
    // Stops a playing handle, fading out over the time when above 0; false when it is not playing.
    bool Stop(int32_t handle, float fadeOut);
    // The root object of a playing handle; null when none.
    CAnimatixObject* GetObject(int32_t handle);
    // Evaluates the tree at the time in seconds.
    void SetObjectTime(CAnimatixObject* root, float time);
    // Stores viewport height / viewport width for the layout.
    void UpdateAspect(float aspect);

    // Stand-in state until Animatix files load: what the placeholders answer.
    TDynArray<String> m_usedTextures;
    int32_t m_startResult = -1;
    AnimatixObjectPtr m_rootObject;
    float m_aspect = 0.0f;
    float m_alpha = 1.0f;
    float m_lastDepth = -1.0f;
    bool m_takesPointer = false;
};

CAnimatixManager& GetAnimatixManager();
