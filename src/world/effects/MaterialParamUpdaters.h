// Material parameter updaters: shader parameters of a mesh's chunks that move towards script-set targets.
#pragma once

// Scripts reach updaters through integer handles; a freed handle is given out again, last freed first. The
// world tick calls UpdateAll once a frame after the physics step. An updater finds its entity by id at every
// write: once the entity is gone the updater is dropped instead of writing. Main thread only.

#include <cstdint>
#include <vector>

#include "anim/CurveClasses.h"
#include "core/String.h"
#include "core/Vec.h"

class CEntityMesh;

// The script enumeration EMaterialParam.
enum EMaterialParam : int32_t {
    EMISSIVE_MULTIPLIER = 0,  // "fEmissiveMultiplier"
    ALPHA_TEST = 1,           // "fAlphaTest"
};

class CMaterialParamUpdater {
public:
    CMaterialParamUpdater(int32_t entityId, int32_t param, bool byName, bool allChunks);
    virtual ~CMaterialParamUpdater() = default;
    CMaterialParamUpdater(const CMaterialParamUpdater&) = delete;
    CMaterialParamUpdater& operator=(const CMaterialParamUpdater&) = delete;

    virtual void Update(float dt);
    // False (nothing changed) for a name the updater does not know; names are exact.
    virtual bool SetParam(const char* name, float value) = 0;

    // The shader parameter's name for the param value: empty for values without one.
    static String ParamName(int32_t param);
    // Writes the value to the whole mesh or to each listed chunk; marks the updater gone when its entity is.
    void Write(const Vec4& value);

    // The registry of handles.
    static int32_t Register(CMaterialParamUpdater* updater);
    static CMaterialParamUpdater* Find(int32_t handle);
    // Frees a live updater; the last slot shrinks the registry, others go onto the free list.
    static void Drop(int32_t handle);
    // Update(dt) on every live updater in handle order; those whose entity is gone are dropped.
    static void UpdateAll(float dt);
    static int32_t GetRegistryCount();
    static void DropAll();

    int32_t entityId;
    std::vector<int32_t> chunks;
    int32_t param;
    bool byName;
    bool allChunks;
    bool entityGone = false;
};

class CMaterialParamUpdaterSimple : public CMaterialParamUpdater {
public:
    using CMaterialParamUpdater::CMaterialParamUpdater;
    // "Value": written at once.
    bool SetParam(const char* name, float value) override;
};

class CMaterialParamUpdaterLinear : public CMaterialParamUpdater {
public:
    CMaterialParamUpdaterLinear(int32_t entityId, int32_t param, bool byName, bool allChunks, float initial);

    // Moves the value towards the target at the acceleration (up) or deceleration (down) per second, and
    // writes it while it moves.
    void Update(float dt) override;
    // "Target", "Acceleration", "Deceleration" (magnitudes), "Value" (written at once, the movement stops).
    bool SetParam(const char* name, float value) override;
    // Writes (v, v, v, v).
    virtual void Apply(float v);

    float value;
    float target;
    float acceleration = 1.0f;
    float deceleration = 1.0f;
};

class CMaterialParamUpdaterColorMap : public CMaterialParamUpdaterLinear {
public:
    // The initial value is written as a float; the curve is used from the next change on.
    CMaterialParamUpdaterColorMap(int32_t entityId, int32_t param, bool byName, bool allChunks, float initial,
                                  const char* curveText);
    ~CMaterialParamUpdaterColorMap() override;

    // Writes the colour curve's (r, g, b, a) at v.
    void Apply(float v) override;

    Ptr<CCurveColor, PtrGuardianMultiThreadsUnsafe> curve;
};

// The script functions (static functions of CEntitySkinnedMesh). A null entity makes no updater (-1).
int32_t MaterialParamUpdaterCreateSimple(CEntityMesh* entity, int32_t param, bool byName, bool allChunks);
int32_t MaterialParamUpdaterCreateLinear(CEntityMesh* entity, int32_t param, bool byName, bool allChunks, float value);
int32_t MaterialParamUpdaterCreateColorMap(CEntityMesh* entity, int32_t param, bool byName, bool allChunks, float value,
                                           const char* curveText);
// Handles that name no live updater are ignored (false).
void MaterialParamUpdaterAddChunk(int32_t handle, int32_t chunk);
bool MaterialParamUpdaterSetParamFloat(int32_t handle, const char* name, float value);
void MaterialParamUpdaterDrop(int32_t handle);
