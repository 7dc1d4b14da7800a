// CEntityLightning: the world entity that draws electric bolts between two ends, and its bolts.
#pragma once

// Scripts create the entity, configure it through setters or one settings table, call Create to build the
// bolts and SetActive(true) to run it. Every frame the late update places the ends (a curve, or the start/end
// Bezier whose end may follow an entity or one of its bones), rebuilds the bounds and lets each bolt simulate
// (EntityLightningBolt.cpp); the render preparation turns the bolts into quads (EntityLightningGeometry.cpp).
// Bolt positions live in the entity's local frame. A bolt whose hidden flag changes queues an event that the
// next post update hands to scripts as AgentEvent(owner, 20, bolt, hidden, extra id).
//
// Per-bolt calls with an index outside the bolt list do nothing and answer 0 or false. Random draws go through
// CrtRand in a fixed order. Main thread only.

#include <cstdint>

#include "anim/CurveClasses.h"
#include "core/DynArray.h"
#include "core/Map.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Vec.h"
#include "world/entities/Entity.h"

class CTextureRes;
class ScriptObject;

class CEntityLightning : public CEntityRenderable {
public:
    using Curve3DPtr = Ptr<CCurve3D, PtrGuardianMultiThreadsUnsafe>;
    template <typename T>
    using TEntityArray = TDynArray<T, TaggedAllocator<MEMTAG_ENTITY>>;

    static constexpr int32_t kVisibilityChangedEvent = 20;
    static constexpr uint32_t kTraceLayerMask = 0x5405201Eu;
    static constexpr uint32_t kTextureSlotCount = 20;
    static constexpr uint32_t kMaxArms = 50;
    // One bolt's samples share a 1,024-entry buffer: 1 + 10 per segment must fit.
    static constexpr uint32_t kMaxSamples = 1024;
    static constexpr int32_t kMaxPoints = int32_t((kMaxSamples - 1) / 10) + 1;

    struct CVisibilityEvent {
        int32_t boltIndex;
        bool hidden;
    };

    // (min, max) of a random range.
    struct SRange {
        float min, max;
    };

    class CLightning {
    public:
        struct CPoint {
            Vec3 direction{0, 0, 0};
            Vec3 current{0, 0, 0};
            Vec3 world{0, 0, 0};
            Vec3 from{0, 0, 0};
            Vec3 to{0, 0, 0};
            Vec3 base{0, 0, 0};
            float timer = 0.0f;
            float moveDuration = 0.0f;
            float period = 0.0f;
            Vec3 handleOut{0, 0, 0};
            Vec3 handleIn{0, 0, 0};
        };
        struct CTextureSlot {
            Vec2 cell{0, 0};
            Vec2 nextCell{-1, -1};
            float timer = 0.0f;
            float holdTime = 0.0f;
            float period = 0.0f;
            float flickerTimer = 0.0f;
            float flickerPeriod = 0.0f;
            float flickerValue = 0.0f;
        };
        struct CArm {
            Vec2 cell{0, 0};
            Vec3 direction{0, 0, 0};
            float scale = 0.0f;
            float age = 0.0f;
            float life = 0.0f;
            float total = 0.0f;
            int32_t sample = 0;
        };

        // Bolts take the default tag, unlike the entity's other allocations.
        static void* operator new(size_t size) { return g_memoryManager->Alloc(uint32_t(size), MEMTAG_DEFAULT); }
        static void operator delete(void* address) { g_memoryManager->Free(address); }

        CLightning(CEntityLightning* owner, int32_t index);

        // Lays the points out along the path and starts every point's first cycle.
        void Generate();
        // One simulation step: blink cycle, arms, world positions, texture slots, points, traces and effects.
        bool Update(float dt);
        void UpdatePoint(int32_t i, float dt);
        void UpdateTextureSlot(int32_t slot, float dt);
        // The path at t in [0, 1]: the owner's curve, else the cubic Bezier of the ends and this bolt's handles.
        Vec3 EvaluatePath(float t) const;
        // Re-bases every point on the path after an end or a handle changed.
        void Rebase();
        // Makes the due arms and writes the bolt's quads and draw records (EntityLightningGeometry.cpp).
        void BuildGeometry();
        // n for the path length L and the wanted segment length: 1 + floor(1 / min(len / L, 0.5)), computed
        // in double; 3 for a non-positive or undefined length of either, and at most kMaxPoints.
        static int32_t PointCount(float segmentLength, float pathLength);
        int32_t PointCount() const { return int32_t(points.Count()); }

        CEntityLightning* owner;
        int32_t index;
        float time = 0.0f;
        TEntityArray<CPoint> points;
        Vec3 startHandleNew{0, 0, 0}, startHandleOld{0, 0, 0}, startHandle{0, 0, 0};
        Vec3 endHandleNew{0, 0, 0}, endHandleOld{0, 0, 0}, endHandle{0, 0, 0};
        CTextureSlot textureSlots[kTextureSlotCount];
        int32_t textureSlotsUsed = 0;
        TMap<int32_t, CArm, TaggedAllocator<MEMTAG_ENTITY>> arms;
        int32_t nextArmKey = 0;
        float armTimer = 0.0f;
        float armInterval = 0.0f;
        int32_t pendingArms = 0;
        float cycleTimer = 0.0f;
        float visibleDuration = 0.0f;
        float cycleDuration = 0.0f;
        bool hidden = true;
        Vec3 startFxPosition{0, 0, 0};
        Vec4 startFxRotation{1, 0, 0, 0};
        Vec3 endFxPosition{0, 0, 0};
        Vec4 endFxRotation{1, 0, 0, 0};
        int32_t drawLast = 0;
        float drawLastFraction = 1.0f;
        int32_t startFx = 0;
        int32_t endFx = 0;
        TEntityArray<int32_t> segmentFx;

    private:
        void NewPointCycle(int32_t i);
        void TraceEnds(Vec3& dStart, Vec3& dEnd);
        void PlaceEffects();
    };

    // --- Seams (tests replace them) ---
    // A closest-hit ray against the physics world on the mask's layers: hit point, normal, fraction.
    static bool CastRayInWorld(const Vec3& from, const Vec3& to, uint32_t layerMask, Vec3& hitPoint, Vec3& hitNormal,
                               float& fraction);
    static inline bool (*s_castRay)(const Vec3& from, const Vec3& to, uint32_t layerMask, Vec3& hitPoint,
                                    Vec3& hitNormal, float& fraction) = &CastRayInWorld;
    // The world position of the ragdoll body that a skinned mesh maps to the bone: hasRagdoll tells whether the
    // mesh has a ragdoll, the result whether the bone has a body. Null: no mesh has a ragdoll.
    static bool RagdollBonePosition(CEntity* mesh, int32_t bone, bool& hasRagdoll, Vec3& out);
    static inline bool (*s_ragdollBonePosition)(CEntity* mesh, int32_t bone, bool& hasRagdoll,
                                                Vec3& out) = &RagdollBonePosition;

    CEntityLightning();
    ~CEntityLightning() override;

    // --- Creation (script) ---
    // Allocates the entity and adds it to the world.
    static CEntityLightning* CreateLightning();
    // Discards every bolt and builds lightningsNumber new ones.
    void Create();
    static void SetTemplate(CEntityLightning* lightning, const ScriptObject& table);
    // Reads every key of the settings table; a missing key reads 0 or false (and the empty texture name).
    void ApplyTemplate(const ScriptObject& table);

    // --- Entity operations ---
    bool NeedsPostUpdate() const override { return IsInWorld(); }
    // Hands the queued visibility events to scripts.
    void PostUpdate() override;
    bool NeedsLateUpdate() const override { return IsInWorld(); }
    // One frame of the frame timer's game delta.
    void LateUpdate() override;
    // The simulation of one frame of dt seconds.
    void Update(float dt);
    int32_t PrepareRender() override;
    int32_t GetAgent() const override { return m_ownerId; }
    void SetAgent(int32_t agentId) override { m_ownerId = agentId; }
    // The bounds of the last late update, the box (-1, -1, -1)..(1, 1, 1) before any.
    SEntityBox GetBounds() const override;
    // Re-evaluates every point base of every bolt.
    void RebaseBolts();

    // --- Directions (shared by simulation and geometry) ---
    static Vec3 RandomPerpendicular(const Vec3& d);
    static Vec3 GetRandFromCone(const Vec3& d, float minAngle, float maxAngle);
    static Vec4 OrientationFromDirection(const Vec3& d);
    static Vec2 RandomAtlasCell();

    // --- Script interface ---
    void SetTexture(const String& name);
    void ScriptSetTexture(const char* name) { SetTexture(String(name ? name : "")); }
    void SetCurve(int32_t curveId);
    void SetStartPosition(float x, float y, float z);
    void SetEndPosition(float x, float y, float z);
    void SetStartNormal(float x, float y, float z);
    void SetEndNormal(float x, float y, float z);
    void SetEndPositionEntity(int32_t entityId, int32_t bone) {
        m_endEntityId = entityId;
        m_endBone = bone;
    }
    void SetStartFx(int32_t bolt, int32_t entityId);
    void SetEndFx(int32_t bolt, int32_t entityId);
    void ClearStartFx(int32_t bolt) { SetStartFx(bolt, 0); }
    void ClearEndFx(int32_t bolt) { SetEndFx(bolt, 0); }
    void ClearSegmentFx(int32_t bolt);
    void AddSegmentFx(int32_t bolt, int32_t entityId);
    uint32_t GetSegmentFxCount(int32_t bolt) const;
    bool IsHidden(int32_t bolt) const;
    void SetLightningsNumber(int32_t n) { m_lightningsNumber = n; }
    void SetVisibilityEvents(bool enabled);
    void SetActive(bool active) { m_active = active; }
    void SetRenderBlended(bool blended) { m_renderBlended = blended; }
    void SetFxGlobalPosition(bool global) { m_fxGlobalPosition = global; }
    void SetStartPosTrace(bool trace) { m_startFxTrace = trace; }
    void SetEndPosTrace(bool trace, bool fromStart) {
        m_endFxTrace = trace;
        m_endFxTraceFromStart = fromStart;
    }
    void SetExtraId(int32_t id) { m_extraId = id; }
    void SetScriptId(int32_t id) { m_ownerId = id; }
    void SetSoftness(float v) { m_softness = v; }
    void SetBlendOutTime(float v) { m_blendOutTime = v; }
    void SetStartRadius(float v) { m_startRadius = v; }
    void SetEndRadius(float v) { m_endRadius = v; }
    void SetStartMaxCone(float v) { m_startMaxCone = v; }
    void SetEndMaxCone(float v) { m_endMaxCone = v; }
    void SetStartJumpChance(float v) { m_startJumpChance = v; }
    void SetEndJumpChance(float v) { m_endJumpChance = v; }
    void SetSegmentWidth(float v) { m_segmentWidth = v; }
    void SetSegmentLength(float v) { m_segmentLength = v; }
    void SetSegmentLengthScale(float v) { m_segmentLengthScale = v; }
    void SetSegmentMaxMoveDist(float v) { m_segmentMaxMoveDist = v; }
    void SetArmSize(float v) { m_armSize = v; }
    void SetMovingTexWidth(float v) { m_movingTexWidth = v; }
    void SetMovingTexturePerMeter(float v) { m_movingTexturePerMeter = v; }
    void SetMovingTextureSpeed(float v) { m_movingTextureSpeed = v; }
    void SetSegmentWidthScaleAtStart(float v) { m_segmentWidthScaleAtStart = v; }
    void SetSegmentWidthScaleLength(float v) { m_segmentWidthScaleLength = v; }
    void SetStartMoveSpeed(float a, float b) { m_startMoveSpeed = {a, b}; }
    void SetEndMoveSpeed(float a, float b) { m_endMoveSpeed = {a, b}; }
    void SetVisibleTime(float a, float b) { m_visibleTime = {a, b}; }
    void SetHiddenTime(float a, float b) { m_hiddenTime = {a, b}; }
    void SetArmTimeBetween(float a, float b) { m_armTimeBetween = {a, b}; }
    void SetArmPosition(float a, float b) { m_armPosition = {a, b}; }
    void SetSegmentMoveTime(float a, float b) { m_segmentMoveTime = {a, b}; }
    void SetSegmentNotMoveTime(float a, float b) { m_segmentNotMoveTime = {a, b}; }
    void SetSegmentShowTime(float a, float b) { m_segmentShowTime = {a, b}; }
    void SetSegmentBlendTime(float a, float b) { m_segmentBlendTime = {a, b}; }
    void SetArmLifeTime(float a, float b) { m_armLifeTime = {a, b}; }
    void SetArmBlendOutTime(float a, float b) { m_armBlendOutTime = {a, b}; }
    void SetArmScale(float a, float b) { m_armScale = {a, b}; }
    void SetArmAngle(float a, float b) { m_armAngle = {a, b}; }
    void SetSegmentFxGap(int32_t gap) { m_segmentFxGap = gap; }

    // The bolt of an index, null outside the list.
    CLightning* GetBolt(int32_t bolt) const {
        return bolt >= 0 && uint32_t(bolt) < m_bolts.Count() ? m_bolts[uint32_t(bolt)] : nullptr;
    }
    // The entity's cached world transform applied to a local point.
    Vec3 ToWorld(const Vec3& local) const;

    TEntityArray<CLightning*> m_bolts;
    Vec3 m_worldPosition{0, 0, 0};
    Vec4 m_worldRotation{1, 0, 0, 0};
    SEntityBox m_bounds;
    TEntityArray<CVisibilityEvent> m_pendingEvents;
    // m_ownerId (CEntity) is the script object that receives the events.
    int32_t m_extraId = -1;
    bool m_active = false;
    bool m_renderBlended = false;
    bool m_visibilityEvents = false;
    bool m_groupPlayer = false;
    CTextureRes* m_texture = nullptr;
    Curve3DPtr m_curve;
    Vec3 m_startPosition{0, 0, 0};
    Vec3 m_endPosition{0, 0, 0};
    Vec3 m_startNormal{0, 0, 0};
    Vec3 m_endNormal{0, 0, 0};
    int32_t m_lightningsNumber = 1;
    int32_t m_endEntityId = -1;
    int32_t m_endBone = -1;
    bool m_startFxTrace = false;
    bool m_endFxTrace = false;
    bool m_endFxTraceFromStart = false;
    float m_softness = 0.0f;
    float m_startRadius = 0.0f;
    float m_endRadius = 0.0f;
    float m_startMaxCone = 0.0f;
    float m_endMaxCone = 0.0f;
    SRange m_startMoveSpeed{0.0f, 0.0f};
    SRange m_endMoveSpeed{0.0f, 0.0f};
    float m_startJumpChance = 0.0f;
    float m_endJumpChance = 0.0f;
    SRange m_visibleTime{1.0f, 1.0f};
    SRange m_hiddenTime{0.0f, 0.0f};
    float m_blendOutTime = 0.0f;
    float m_segmentWidth = 0.1f;
    float m_segmentLength = 1.0f;
    float m_segmentMaxMoveDist = 0.4f;
    SRange m_segmentMoveTime{0.01f, 0.05f};
    SRange m_segmentNotMoveTime{0.5f, 1.0f};
    SRange m_segmentShowTime{0.01f, 0.02f};
    SRange m_segmentBlendTime{0.1f, 0.1f};
    int32_t m_segmentFxGap = 0;
    float m_segmentLengthScale = 999999.875f;
    SRange m_armTimeBetween{0.1f, 0.3f};
    SRange m_armPosition{0.1f, 0.9f};
    float m_armSize = 0.8f;
    SRange m_armLifeTime{0.2f, 0.4f};
    SRange m_armBlendOutTime{0.2f, 0.2f};
    SRange m_armScale{0.5f, 1.0f};
    SRange m_armAngle{0.7853982f, 1.5707964f};
    float m_movingTexWidth = 0.2f;
    float m_movingTexturePerMeter = 0.5f;
    float m_movingTextureSpeed = 0.0f;
    float m_segmentWidthScaleAtStart = 1.0f;
    float m_segmentWidthScaleLength = 0.0f;
    bool m_fxGlobalPosition = false;
    bool m_updatedOnce = false;

private:
    void FreeBolts();
    // The end that follows an entity or its bone; false when there is no target.
    bool FindEndTarget(Vec3& target) const;
};

// RandomUnit and RandomRange of the lightning: one CrtRand draw each.
float LightningRandomUnit();
float LightningRandomRange(float minimum, float maximum);
