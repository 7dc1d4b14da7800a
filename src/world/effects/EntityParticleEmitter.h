// CEntityParticleEmitter: the world entity that owns one particle effect - its settings, particles and update.
#pragma once

// Scripts make an empty emitter (CreateEmptyEmitter), set its properties one by one, then Create it: that
// allocates the particle storage and adds it to the world. While in the world it is in the post- and late-update
// lists, and in the pre-update list only while it spins and has work. The late update advances the emitter
// cycle, simulates and compacts the particles and spawns new ones; invisible emitters freeze unless they always
// simulate. Settings that change the record layout (the trail point count, the capacity) reallocate the storage
// and so drop every live particle.
//
// The master emitter is held by entity id and looked up again each time it is used, so a deleted master
// reads as none. Random draws go through CrtRand in a fixed order. Main thread only.

#include <cstdint>

#include "anim/CurveClasses.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Vec.h"
#include "physics/PhysicsUserData.h"
#include "world/effects/ParticleRecord.h"
#include "world/entities/Entity.h"

class CGeometryRes;
class CTextureRes;
struct ParticleInstance;
struct ParticleVertex;

// The atlas cell of a particle frame: indices, scales and offsets in texture coordinates.
struct SParticleTextureCell {
    uint32_t uIndex = 0;
    uint32_t vIndex = 0;
    float uScale = 1.0f;
    float vScale = 1.0f;
    float uOffset = 0.0f;
    float vOffset = 0.0f;
};
void ParticleTextureCell(uint32_t frame, int32_t sets, int32_t columns, int32_t rows, SParticleTextureCell& out);
// The rotation rows of a mesh particle's angles about X, Y and Z.
void ParticleRotationFromAngles(const Vec3& angles, float rows[9]);
// Debug outlines of written quads ("r_show_particles"): the edges of each segment, optionally its diagonal.
void DrawParticleQuadOutlines(const ParticleVertex* vertices, uint32_t particles, uint32_t segments, bool diagonals);

class CEntityParticleEmitter : public CEntityRenderable {
public:
    using Curve2DPtr = Ptr<CCurve2D, PtrGuardianMultiThreadsUnsafe>;
    using CurveColorPtr = Ptr<CCurveColor, PtrGuardianMultiThreadsUnsafe>;

    // The sprite builder takes four particles at a time; the particle buffer draws far fewer than this.
    static constexpr uint32_t kMaxCapacity = 65536;
    static constexpr int32_t kParticlesDeadEvent = 26;
    static constexpr uint32_t kMaxSlabs = 6;

    CEntityParticleEmitter();
    ~CEntityParticleEmitter() override;

    // --- Creation (script) ---
    // An emitter with its defaults and no storage, not in the world.
    static CEntityParticleEmitter* CreateEmptyEmitter();
    // Allocates the storage and adds the emitter to the world.
    void Create();

    // --- Entity operations ---
    bool NeedsPreUpdate() const override;
    // Spins the emitter about Z by the rotation speed.
    void PreUpdate() override;
    bool NeedsPostUpdate() const override { return IsInWorld(); }
    // Moves the octree entry to the current bounds while particles are alive.
    void PostUpdate() override;
    bool NeedsLateUpdate() const override { return IsInWorld(); }
    // The emitter update of one frame (the frame timer's game delta).
    void LateUpdate() override;
    int32_t PrepareRender() override { return 0; }
    void SubmitRenderPart(int32_t context, uint16_t part, uint32_t passMask, const SEntityBox& bounds) override;
    int32_t GetAgent() const override { return m_agentId; }
    void SetAgent(int32_t agentId) override { m_agentId = agentId; }
    // World box of the particles, the bounds history and the spawn trace, always holding the emitter.
    SEntityBox GetBounds() const override;

    // --- Update steps ---
    // One emitter update of dt seconds (LateUpdate with an explicit frame time).
    void Update(float dt);
    // Simulates the warm-up time in fixed steps; marks the emitter warmed up.
    void RunWarmup();
    // Advances records first .. end-1 by dt (motion, collision, ageing, looks, trail points, bounds).
    void UpdateParticles(uint32_t first, uint32_t end, float dt);
    // Empties the local bounds, updates every live record and turns bounds that stayed empty into the zero box;
    // fixed bounds stay as they are.
    void Simulate(float dt);
    // Removal of records whose age reached 1: keeping the spawn order, or moving the last live ones into holes.
    void RemoveDeadStable();
    void RemoveDeadUnordered();

    // --- Spawning (the seams the spawning rules fill) ---
    // Spawns this frame's new particles.
    void SpawnParticles(float dt);
    // Takes the next free record and initialises it at the spawn matrix; false when nothing was spawned.
    bool SpawnOneParticle(const float matrix[16]);
    // A local position p and base direction d from the spawn shape.
    void SampleSpawnShape(Vec3& p, Vec3& d) const;
    // Effective start time = clamp(start + uniform(-randomness, +randomness), 0, 1); one draw.
    void RandomiseStartTime();
    // Cuts the hollow spawn box into slabs with their normalised volume weights.
    void RebuildSpawnVolume();
    // Spawn type 3 (rain) allows only straight falls: clears what would bend or turn them.
    void ApplyMotionCheck();

    // --- Storage ---
    // Reallocates the zeroed particle array and the bounds history for the current capacity and trail count.
    void AllocateStorage();
    // AllocateStorage, then the emitter starts again empty: count, accumulator, cycle, burst and warm-up.
    void ResetStorage();
    // The trail point count rule; a changed count reallocates the storage (every particle is lost).
    void UpdateTrailPointCount();

    ParticleRecord* GetRecord(uint32_t index) {
        return reinterpret_cast<ParticleRecord*>(m_particles + uint64_t(index) * m_stride);
    }
    const ParticleRecord* GetRecord(uint32_t index) const {
        return reinterpret_cast<const ParticleRecord*>(m_particles + uint64_t(index) * m_stride);
    }
    // The emitter that new particles are born at: the world's particle emitter of the master id, else null.
    CEntityParticleEmitter* GetMasterEmitter() const;
    // The emitter's world matrix; the identity while it is not in the world.
    const float* GetWorldMatrix() const;

    // --- Drawing ---
    // One translucent record (or the mesh particles) of this frame.
    void BuildParticleRenderItems();
    // The screen quads of the particles that carry a light; the matrix is given for emitter-space particles.
    void BuildParticleLights(float intensity, const float* emitterMatrix);
    // Four vertices per particle at most (camera-facing or oriented); the number left out as faded.
    uint32_t WriteSprites(ParticleVertex* out, float farFade, float cameraDistance, bool tangent,
                          const Vec3& cameraPosition, const float cameraWorld[16], const float view[16],
                          Vec4& facing) const;
    // A ribbon per particle through its trail points (2 x (trail points + 1) vertices each).
    void WriteTrailRibbons(ParticleVertex* out, const Vec3& cameraPosition) const;
    // One ribbon through all particles (2 vertices each).
    void WriteStrip(ParticleVertex* out, const Vec3& cameraPosition) const;
    // One instance per live particle; the count written.
    uint32_t WriteMeshInstances(ParticleInstance* out) const;
    void BuildMeshParticles();
    // A record's position and velocity in the world.
    void ParticleWorldState(const ParticleRecord& p, Vec3& position, Vec3& velocity) const;

    // --- Refraction (asked by the particle item builder) ---
    // 0 none, 1 refraction with diffuse, 2 refraction without diffuse.
    int32_t GetRefractionMode() const;
    bool IsRefracting() const { return m_refractionScale > 0.0f; }

    // --- Script interface: control and cycle ---
    void Reset() { ResetStorage(); }
    void ForceDeleteAllParticles() { ResetStorage(); }
    void SetPaused(bool paused) { m_paused = paused; }
    void RequestFadeout(bool report) { m_reportWhenDead = report; }
    // Only a particle emitter can be a master; any other id sets none.
    void SetMasterEmitterEntityId(int32_t id);
    void SetEmitterLooped(bool looped) { m_looped = looped; }
    void SetEmitterAlwaysSimulate(bool always) { m_alwaysSimulate = always; }
    void SetEmitterWarmUp(float seconds) { m_warmupTime = seconds; }
    void SetEmitterTime(float seconds) { m_cycleDuration = seconds; }
    void SetEmitterType(int32_t type);
    void SetEmitterRotationSpeed(float radiansPerSecond);
    void SetEmitterTintCurve(const String& curve);
    void SetEmitterTintPowerCurve(const String& curve);
    // Capacity n rounded up to a multiple of 4 (negative: 0, at most kMaxCapacity); reallocates.
    void SetParticlesMax(int32_t n);

    // --- Trails and bounds ---
    void SetTrailsNum(int32_t count);
    void SetTrailSegmentLength(float length) { m_trailSegmentLength = length; }
    void SetTrailSegmentPerTexture(int32_t count) { m_textureRepeatsPerSegments = count; }
    void SetTrailSegmentFadeOut(bool fade) { m_stripTailFade = fade; }
    void SetTrailFadeOutDistance(float distance) { m_stripFadeDistance = distance; }
    void SetLocalBoxFixed(bool fixed) { m_boundsFixed = fixed; }
    void SetLocalBoxMin(float x, float y, float z) { m_localBounds.min = Vec3{x, y, z}; }
    void SetLocalBoxMax(float x, float y, float z) { m_localBounds.max = Vec3{x, y, z}; }

    // --- Spawning ---
    void SetSpawnType(int32_t type);
    void SetSpawnBurstCountMinMax(float minimum, float maximum);
    void SetSpawnPathId(int32_t id) { m_spawnPathId = id; }
    void SetSpawnStartTime(float start);
    void SetSpawnStartTimeRandomness(float randomness);
    void SetSpawnCurve(const String& curve);
    void SetSpawnMultiplier(float multiplier) { m_spawnMultiplier = multiplier; }
    void SetSpawnMultiplierInternal(float multiplier);
    void SetSpawnBoxSize(float x, float y, float z);
    void SetSpawnBoxSizeMin(float x, float y, float z);
    void SetSpawnTraceLength(float length) { m_spawnTraceLength = length; }
    // Particles every trail segment length along from -> to (rotation x, y, z, w), older towards `from`.
    void SpawnParticlesOnLine(float timeStep, float fromX, float fromY, float fromZ, float toX, float toY, float toZ,
                              float rotationX, float rotationY, float rotationZ, float rotationW);

    // --- Velocity and motion ---
    void SetAlignVelocity(int32_t mode) { m_velocitySourceMode = mode; }
    void SetVelocityLocalMin(float x, float y, float z);
    void SetVelocityLocalMax(float x, float y, float z);
    void SetSpeedCurve(const String& curve);
    void SetSpeedMultiplier(float multiplier) { m_speedMultiplier = multiplier; }
    void SetSpeedRandomness(float randomness) { m_speedRandomness = randomness; }
    void SetVelocityConeMin(float degrees);
    void SetVelocityConeMax(float degrees);
    void SetVelocityDirection(float chance);
    void SetVelocityDamping(float damping);
    void SetWindForceMultiplier(float factor) { m_windFactor = factor; }
    void SetAcceleration(float x, float y, float z);
    void SetLocalAcceleration(float x, float y, float z) { m_localAcceleration = Vec3{x, y, z}; }
    void SetRotationX(float minimum, float maximum);
    void SetRotationY(float minimum, float maximum);
    void SetRotationZ(float minimum, float maximum);
    void SetRotationSpeedX(float minimum, float maximum);
    void SetRotationSpeedY(float minimum, float maximum);
    void SetRotationSpeedZ(float minimum, float maximum);
    void SetLifeTime(float minimum, float maximum);
    void SetPhysics(float fraction);
    void SetPhysicsKillOnHit(bool kill) { m_killOnHit = kill; }
    void SetPhysicsEventOnHit(float chance) { m_hitEventChance = chance; }
    // The scripts' collision-report values (reported categories, least time between reports, least speed).
    void SetCollisionInfo(int32_t reportMask, float reportInterval, float minSpeed) {
        m_collisionReportMask = reportMask;
        m_collisionReportInterval = reportInterval;
        m_collisionMinSpeed = minSpeed;
    }
    void SetPhysicsBounciness(float minimum, float maximum);
    void SetWaterEnterFireEvent(bool fire) { m_waterEntryEvent = fire; }

    // --- Appearance ---
    void SetColorBase(int32_t argb);
    void SetColorRGBARandomness(int32_t argb);
    void SetColorCurve(const String& curve);
    void SetLuminanceRandomness(float randomness) { m_luminanceRandomness = randomness; }
    void SetAlphaMultiplier(float multiplier) { m_alphaMultiplier = multiplier; }
    void SetReferencePoint(float x, float y) { m_referencePoint = Vec2{x, y}; }
    void SetSizeCurve(const String& curve);
    void SetSizeMultiplier(float multiplier) { m_sizeMultiplier = multiplier; }
    void SetSizeRandomness(float randomness) { m_sizeRandomness = randomness; }
    void SetAspect(float aspect) { m_aspect = aspect; }
    void SetMotionDeformScale(float across, float along) { m_motionDeformScale = Vec2{across, along}; }
    void SetMotionDeformVelocity(float minimum, float maximum) { m_motionDeformVelocity = Vec2{minimum, maximum}; }
    void SetWorldSpace(int32_t worldSpace) { m_worldSpace = worldSpace; }
    void SetSorted(int32_t sorted) { m_sorted = sorted; }
    void SetZSortOffset(float offset) { m_zSortOffset = offset; }
    void SetSoftnessStartDistance(float distance);
    void SetRefractionScale(float scale) { m_refractionScale = scale; }
    void SetRefractionNoDiffuse(bool noDiffuse) { m_refractionNoDiffuse = noDiffuse; }
    void SetFadeOutStartEnd(float start, float end);
    void SetMaxDistance(float start, float end);
    void SetMaxDistanceOffset(float offset) { m_farFadeOffset = offset; }
    void SetOffscreenEnable(bool enable) { m_offscreen = enable; }
    void SetOnWeapon(bool onWeapon) { m_onWeapon = onWeapon; }
    void SetGroupPlayer(bool player) { m_groupPlayer = player; }
    void SetRainMapZOffset(float offset) { m_rainMapZOffset = offset; }
    void SetRainIsSplash(bool splash) { m_rainIsSplash = splash; }
    void SetAlignParticle(int32_t mode);
    void SetBlendMode(int32_t mode) { m_blendMode = mode; }
    // Kept as twice the value; nothing in the particle system reads it.
    void SetScreenSizeClamp(float clamp) { m_screenSizeClamp = clamp * 2.0f; }
    void SetTextureFlip(float u, float v) { m_flipChance = Vec2{u, v}; }
    void SetTextureDiffuse(const String& name);
    void SetTextureNormal(const String& name);
    // The particle mesh; the mesh radius is the farthest drawn chunk box corner.
    void SetGeometry(const String& name);
    void SetLighting(float weight) { m_lighting = weight; }
    // Light 0 or 1 (other indices are ignored): two colours scaled by the intensity along a direction, then
    // the six-axis lighting table is rebuilt from both lights.
    void SetLight(int32_t index, float r1, float g1, float b1, float r2, float g2, float b2, float intensity,
                  float pitch, float yaw);
    void SetSpecular(float intensity, float power, float r, float g, float b);
    void SetAnimationFPS(float fps) { m_animationFps = fps; }
    void SetAnimationFrames(int32_t n);
    void SetAnimationSets(int32_t sets) { m_animationSets = sets; }
    void SetAnimationInitialRandomness(bool random) { m_animationInitialRandom = random; }
    void SetLights(float chance) { m_lightChance = chance; }
    void SetLightsParams(float radius, float intensity, float falloff);
    void SetLightsIntensityFlicker(float amount, float speed);

    // --- Script forms of the curve and name setters (the texts arrive as the VM's characters) ---
    void ScriptSetEmitterTintCurve(const char* text) { SetEmitterTintCurve(String(text ? text : "")); }
    void ScriptSetEmitterTintPowerCurve(const char* text) { SetEmitterTintPowerCurve(String(text ? text : "")); }
    void ScriptSetSpawnCurve(const char* text) { SetSpawnCurve(String(text ? text : "")); }
    void ScriptSetSpeedCurve(const char* text) { SetSpeedCurve(String(text ? text : "")); }
    void ScriptSetColorCurve(const char* text) { SetColorCurve(String(text ? text : "")); }
    void ScriptSetSizeCurve(const char* text) { SetSizeCurve(String(text ? text : "")); }
    void ScriptSetGeometry(const char* text) { SetGeometry(String(text ? text : "")); }
    void ScriptSetTextureDiffuse(const char* text) { SetTextureDiffuse(String(text ? text : "")); }
    void ScriptSetTextureNormal(const char* text) { SetTextureNormal(String(text ? text : "")); }

    // --- Emitter state ---
    int32_t m_agentId = -1;
    // Entity id of the master emitter; 0 for none.
    int32_t m_masterId = ENTITY_INVALID_ID;
    bool m_paused = false;
    bool m_reportWhenDead = false;
    bool m_looped = true;
    bool m_alwaysSimulate = false;
    float m_warmupTime = 0.0f;
    bool m_warmedUp = false;
    CurveColorPtr m_tintCurve;
    Curve2DPtr m_tintPowerCurve;
    float m_cycleDuration = 0.0f;
    float m_cyclePosition = 0.0f;
    // 0 sprites, 1 strip, 2 hidden; others draw as strips without the two-particle minimum.
    int32_t m_emitterType = 0;
    float m_rotationSpeed = 0.0f;

    // --- Storage ---
    uint8_t* m_particles = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 128;
    uint32_t m_stride = 0;
    uint64_t m_arraySize = 0;
    uint32_t m_trailPointCount = 0;
    uint32_t m_trailsRequested = 0;
    float m_trailSegmentLength = 0.0f;
    int32_t m_textureRepeatsPerSegments = 4;
    bool m_stripTailFade = false;
    float m_stripFadeDistance = 1.2f;
    SEntityBox m_localBounds;
    bool m_boundsFixed = false;
    // One box per trail point, oldest first.
    SEntityBox* m_boundsHistory = nullptr;
    float m_meshRadius = 0.0f;

    // --- Spawn settings ---
    int32_t m_spawnType = 0;
    int32_t m_spawnPathId = -1;
    bool m_burstFired = false;
    int32_t m_burstMin = 0;
    int32_t m_burstMax = 0;
    float m_startTime = 0.0f;
    float m_effectiveStartTime = 0.0f;
    float m_startTimeRandomness = 0.0f;
    Vec3 m_spawnHalfSize{1.0f, 1.0f, 1.0f};
    Vec3 m_innerHalfSize{0.0f, 0.0f, 0.0f};
    float m_spawnTraceLength = 0.0f;
    float m_spawnAccumulator = 0.0f;
    Curve2DPtr m_spawnCurve;
    float m_spawnMultiplier = 1.0f;
    float m_internalSpawnMultiplier = 0.0f;
    uint32_t m_slabCount = 0;
    SEntityBox m_slabs[kMaxSlabs] = {};
    float m_slabWeights[kMaxSlabs] = {};
    float m_totalSlabWeight = 0.0f;
    int32_t m_velocitySourceMode = 0;
    Vec3 m_localVelocityMin{0.0f, 0.0f, 0.0f};
    Vec3 m_localVelocityMax{0.0f, 0.0f, 0.0f};
    Curve2DPtr m_speedCurve;
    float m_speedMultiplier = 1.0f;
    float m_speedRandomness = 0.2f;
    float m_coneMin = 0.0f;
    float m_coneMax = 0.7853982f;
    float m_directionChance = 0.0f;
    Vec3 m_angleMin{0.0f, 0.0f, 0.0f};
    Vec3 m_angleMax{0.0f, 0.0f, 0.0f};
    Vec3 m_angularSpeedMin{0.0f, 0.0f, 0.0f};
    Vec3 m_angularSpeedMax{0.0f, 0.0f, 0.0f};

    // --- Motion settings ---
    Vec3 m_acceleration{0.0f, 0.0f, -9.81f};
    Vec3 m_localAcceleration{0.0f, 0.0f, 0.0f};
    float m_windFactor = 0.0f;
    float m_damping = 0.01f;
    float m_lifeMin = 1.0f;
    float m_lifeMax = 2.0f;
    float m_physicsFraction = 0.0f;
    bool m_killOnHit = false;
    float m_hitEventChance = 0.0f;
    int32_t m_collisionReportMask = 0;
    float m_collisionReportInterval = 0.0f;
    float m_collisionMinSpeed = 0.0f;
    Vec2 m_restitution{0.1f, 0.3f};
    bool m_waterEntryEvent = true;

    // --- Appearance settings ---
    Vec4 m_colourBase{1.0f, 1.0f, 1.0f, 1.0f};
    Vec4 m_colourRandomness{0.1f, 0.1f, 0.1f, 0.1f};
    CurveColorPtr m_colourCurve;
    float m_luminanceRandomness = 0.0f;
    float m_alphaMultiplier = 1.0f;
    Vec2 m_referencePoint{0.0f, 0.0f};
    Curve2DPtr m_sizeCurve;
    float m_sizeMultiplier = 0.0f;
    float m_sizeRandomness = 0.1f;
    float m_aspect = 1.0f;
    Vec2 m_motionDeformScale{1.0f, 2.0f};
    Vec2 m_motionDeformVelocity{1.0f, 2.0f};
    int32_t m_worldSpace = 1;
    int32_t m_sorted = 0;
    float m_zSortOffset = 0.0f;
    float m_softness = 0.0f;
    float m_refractionScale = 0.0f;
    bool m_refractionNoDiffuse = false;
    // Near fade: factor = distance x scale + offset while enabled.
    bool m_nearFadeEnabled = false;
    float m_nearFadeScale = 0.0f;
    float m_nearFadeOffset = 0.0f;
    float m_farFadeStart = 0.0f;
    float m_farFadeRate = 0.0f;
    float m_farFadeOffset = 0.0f;
    bool m_offscreen = false;
    bool m_onWeapon = false;
    bool m_groupPlayer = false;
    float m_rainMapZOffset = 0.0f;
    bool m_rainIsSplash = false;
    int32_t m_alignMode = 0;
    int32_t m_blendMode = 0;
    float m_screenSizeClamp = 2.0f;
    Vec2 m_flipChance{0.0f, 0.0f};
    CTextureRes* m_diffuseTexture = nullptr;
    CTextureRes* m_normalTexture = nullptr;
    CGeometryRes* m_mesh = nullptr;
    float m_lighting = 0.0f;
    Vec3 m_lightColourA[2] = {};
    Vec3 m_lightColourB[2] = {};
    Vec3 m_lightDirection[2] = {};
    // Ambient light of lit sprites along +X, -X, +Y, -Y, +Z, -Z.
    Vec3 m_lightingTable[6] = {};
    Vec3 m_specularColour{1.0f, 1.0f, 1.0f};
    float m_specularPower = 60.0f;
    float m_specularWeight = 0.0f;
    float m_animationFps = 30.0f;
    int32_t m_frameColumns = 1;
    int32_t m_frameRows = 1;
    int32_t m_animationSets = 1;
    bool m_animationInitialRandom = false;
    float m_lightChance = 0.0f;
    float m_lightRadiusFactor = 1.0f;
    float m_lightBaseIntensity = 1.0f;
    float m_lightFalloff = 0.2f;
    float m_flickerAmount = 0.0f;
    float m_flickerSpeed = 1.0f;

    // Names the emitter in the physics hits of its particles.
    CPhysicsEntityInfo m_physicsInfo;

private:
    // Steps 6 to 11 of the update; the warm-up runs them without the wrap's burst reset and report.
    void AdvanceCycle(float dt, bool warmup);
    void ShiftBoundsHistory();
    void RemoveDead();
    void ReportDead();
    void FreeStorage();
};
