// CAnimatixManager and CAnimatixObject: playing 2-D animations (".aix" files) and their object trees.
#pragma once

// The manager loads ".aix" files, instantiates them as trees of objects and plays them by handle; the frame
// tick updates and draws every playing one. Main thread, except texture collection, which the start-up runs
// before the init thread exists.
//
// Only what the application shell calls exists so far: the object tree with the parts the loading menu's
// progress bar reads and writes, and placeholder manager operations whose answers come from the stand-in
// state below (nothing plays: Start gives -1, no texture is used).

#include <cstdint>

#include "core/DynArray.h"
#include "core/String.h"
#include "core/Vec.h"

// A 2-D curve: nodes evaluated over the object's time.
class CCurveVec2 {
public:
    void AddNode(const Vec2& value, bool flag);
    void Clear() { nodes.Clear(); }

    TDynArray<Vec2> nodes;
};

// One item of an Animatix tree. Owns its children and its curves.
class CAnimatixObject {
public:
    CAnimatixObject() = default;
    ~CAnimatixObject();
    CAnimatixObject(const CAnimatixObject&) = delete;
    CAnimatixObject& operator=(const CAnimatixObject&) = delete;

    // Depth first, this object included; with `visibleOnly` hidden items (and what is below them) are skipped.
    CAnimatixObject* FindItemRecursive(const String& itemId, bool visibleOnly);
    // The position curve, created empty when the slot is empty.
    CCurveVec2* EnsureCurve();
    // Submits the tree to the renderer's Animatix draw command.
    static void Draw(CAnimatixObject* object, float alpha);

    String id;
    bool visible = true;
    // On-screen width in pixels after the last evaluation.
    float width = 0.0f;
    CCurveVec2* positionCurve = nullptr;
    TDynArray<CAnimatixObject*> children;
};

class CAnimatixManager {
public:
    // Loads the file when needed and lists the texture names it uses; their count.
    int32_t CollectUsedTextures(const String& fileName);
    // The i-th name of the last collected list; empty outside it.
    String GetUsedTexture(int32_t index) const;
    // Loads, instantiates and plays the file; its handle, -1 on failure.
    int32_t Start(const String& fileName, float fadeIn, float startTime, bool flag, int32_t layer);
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
    CAnimatixObject* m_rootObject = nullptr;
    float m_aspect = 0.0f;
};

CAnimatixManager& GetAnimatixManager();
