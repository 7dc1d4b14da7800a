// The lightning entity: construction, settings, the settings table, the late and post updates and bounds.
#include "world/effects/EntityLightning.h"

#include <cfloat>
#include <cmath>

#include "anim/CurvesManager.h"
#include "console/CVarTable.h"
#include "physics/PhysicsServices.h"
#include "physics/PhysicsUserData.h"
#include "physics/PhysicsWorld.h"
#include "render/TextureRes.h"
#include "render/scene/DebugShapes.h"
#include "script/host/ScriptObject.h"
#include "world/World.h"
#include "world/effects/LightningMath.h"
#include "world/entities/EntityMesh.h"
#include "world/physics/PhysicsRagdoll.h"

using namespace LightningMath;

namespace EntityLightningLocal {

constexpr uint32_t kBoxColour = 0xFFFF0000u;
constexpr uint32_t kDebugList = 13;

// MakeEmpty leaves FLT_MAX in the minimum until a point is added, so one such axis is enough to
// tell that the bounds were never filled.
bool BoundsUnset(const SEntityBox& box) { return box.min.x == FLT_MAX || box.min.y == FLT_MAX || box.min.z == FLT_MAX; }

// The settings table's reads: a missing key gives 0, false or the empty text.
struct STableReader {
    const ScriptObject& table;

    ScriptObject Key(const char* name) const {
        ScriptObject key;
        ScriptObject::FromString(name, key);
        return key;
    }
    // A key the table does not hold reads 0, false or empty, without a failed look-up.
    bool Has(const ScriptObject& key) const { return table.Exists(key); }
    bool Bool(const char* name) const {
        const ScriptObject key = Key(name);
        return Has(key) && table.GetBool(key);
    }
    int32_t Int(const char* name) const {
        const ScriptObject key = Key(name);
        return Has(key) ? table.GetInt(key) : 0;
    }
    float Float(const char* name) const {
        const ScriptObject key = Key(name);
        return Has(key) ? table.GetFloat(key) : 0.0f;
    }
    CEntityLightning::SRange Pair(const char* name) const {
        const ScriptObject key = Key(name);
        const ScriptObject value = Has(key) ? table.GetValue(key) : ScriptObject();
        if (value.IsNull()) {
            return {0.0f, 0.0f};
        }
        // A range is a vector (its X and Y) or a table with the keys X and Y (a Z is not needed).
        if (value.m_Type == SCTYPE_TABLE) {
            return {value.Exists("X") ? value.GetFloatByName("X") : 0.0f,
                    value.Exists("Y") ? value.GetFloatByName("Y") : 0.0f};
        }
        const Vec3 v = value.GetVec3();
        return {v.x, v.y};
    }
    String Text(const char* name) const {
        const ScriptObject key = Key(name);
        const char* text = Has(key) ? table.GetString(key) : nullptr;
        // A null text becomes an empty String, so callers never build one from a null pointer.
        return String(text ? text : "");
    }
};

}  // namespace EntityLightningLocal

bool CEntityLightning::CastRayInWorld(const Vec3& from, const Vec3& to, uint32_t layerMask, Vec3& hitPoint,
                                      Vec3& hitNormal, float& fraction) {
    if (!g_world) {
        return false;
    }
    CPhysicsContactInfo info;
    if (!CPhysicsWorld::CastRay(Vec4{from.x, from.y, from.z, 0.0f}, &info, &g_world->m_physics, layerMask, false,
                                Vec4{to.x, to.y, to.z, 0.0f}) ||
        !info.Hit) {
        // The three outputs are written only on a hit; after a false return they still hold what
        // the caller put there.
        return false;
    }
    hitPoint = Vec3{info.HitPos.x, info.HitPos.y, info.HitPos.z};
    hitNormal = Vec3{info.HitNormal.x, info.HitNormal.y, info.HitNormal.z};
    fraction = info.HitFraction;
    return true;
}

// The two results tell different failures apart: hasRagdoll false means there is no usable
// ragdoll, while hasRagdoll true with a false return means the bone has no body. FindEndTarget
// treats them differently. The cast is unchecked, so the caller must first make sure that the
// entity is a skinned mesh.
bool CEntityLightning::RagdollBonePosition(CEntity* mesh, int32_t bone, bool& hasRagdoll, Vec3& out) {
    const CSkinnedMeshRagdoll* ragdoll = static_cast<CEntitySkinnedMesh*>(mesh)->m_ragdoll;
    hasRagdoll = ragdoll && ragdoll->IsValid();
    return hasRagdoll && ragdoll->GetBoneBodyPosition(bone, out);
}

CEntityLightning::CEntityLightning() : CEntityRenderable(ENTITY_LIGHTNING) {
    m_bounds.MakeEmpty();
    m_texture = g_textureManager.Get(String("Beam"));
}

CEntityLightning::~CEntityLightning() {
    if (m_texture) {
        m_texture->Release();
        m_texture = nullptr;
    }
    FreeBolts();
    m_curve.Release();
}

CEntityLightning* CEntityLightning::CreateLightning() {
    CEntityLightning* lightning = new CEntityLightning();
    if (g_world) {
        lightning->AddToWorld(g_world);
    }
    return lightning;
}

// The lightning owns its bolts. The effect ids set through SetStartFx, SetEndFx and AddSegmentFx
// live in the bolts and go with them, so scripts have to set them again after each Create.
void CEntityLightning::FreeBolts() {
    for (CLightning* bolt : m_bolts) delete bolt;
    m_bolts.Clear();
}

void CEntityLightning::Create() {
    FreeBolts();
    // The number of bolts is read only here, so a changed setting shows at the next Create. Zero
    // or less leaves the lightning without bolts.
    for (int32_t i = 0; i < m_lightningsNumber; ++i) m_bolts.Add(new CLightning(this, i));
    if (m_curve && m_curve->nodes.Count() > 0) {
        const auto& first = m_curve->nodes[0];
        const auto& last = m_curve->nodes[m_curve->nodes.Count() - 1];
        m_startPosition = first.value;
        m_endPosition = last.value;
        m_startNormal = first.outHandle;
        m_endNormal = last.inHandle;
    }
    // Generation waits for a second loop, because the curve may have replaced the ends and normals
    // after the bolts were made.
    for (CLightning* bolt : m_bolts) bolt->Generate();
}

// --- Settings

void CEntityLightning::SetTemplate(CEntityLightning* lightning, const ScriptObject& table) {
    // Only a table carries settings: anything else leaves the lightning as it is.
    if (lightning && table.m_Type == SCTYPE_TABLE) {
        lightning->ApplyTemplate(table);
    }
}

// Overwrites each setting read here, and a key the table lacks becomes 0, false or empty instead
// of keeping its earlier value. A template therefore has to be complete. A missing segmentFxGap,
// for instance, reads 0, which asks for an effect at every inner point, while -1 asks for none.
// Existing bolts are not rebuilt.
void CEntityLightning::ApplyTemplate(const ScriptObject& table) {
    const EntityLightningLocal::STableReader r{table};
    SetTexture(r.Text("texture"));
    m_renderBlended = r.Bool("renderBlended");
    m_groupPlayer = r.Bool("groupPlayer");
    m_lightningsNumber = r.Int("lightningsNumber");
    m_startFxTrace = r.Bool("startFxTraceGeometry");
    m_endFxTrace = r.Bool("endFxTraceGeometry");
    m_endFxTraceFromStart = r.Bool("endFxTraceGeometryFromStart");
    m_startRadius = r.Float("startRadius");
    m_endRadius = r.Float("endRadius");
    m_startMaxCone = r.Float("startMaxCone");
    m_endMaxCone = r.Float("endMaxCone");
    m_startJumpChance = r.Float("startJumpChance");
    m_endJumpChance = r.Float("endJumpChance");
    m_startMoveSpeed = r.Pair("startMoveSpeed");
    m_endMoveSpeed = r.Pair("endMoveSpeed");
    m_visibleTime = r.Pair("visibleTime");
    m_hiddenTime = r.Pair("hiddenTime");
    m_blendOutTime = r.Float("blendOutTime");
    m_armPosition = r.Pair("armPosition");
    m_armTimeBetween = r.Pair("armTimeBetween");
    m_armSize = r.Float("armSize");
    m_armLifeTime = r.Pair("armLifeTime");
    m_armBlendOutTime = r.Pair("armBlendOutTime");
    m_armScale = r.Pair("armScale");
    m_armAngle = r.Pair("armAngle");
    m_segmentWidth = r.Float("segmentWidth");
    m_segmentWidthScaleAtStart = r.Float("segmentWidthScaleAtStart");
    m_segmentWidthScaleLength = r.Float("segmentWidthScaleLength");
    m_segmentLength = r.Float("segmentLength");
    m_segmentLengthScale = r.Float("segmentLengthScale");
    m_segmentMaxMoveDist = r.Float("segmentMaxMoveDist");
    m_segmentMoveTime = r.Pair("segmentMoveTime");
    m_segmentNotMoveTime = r.Pair("segmentNotMoveTime");
    m_segmentShowTime = r.Pair("segmentShowTime");
    m_segmentBlendTime = r.Pair("segmentBlendTime");
    m_segmentFxGap = r.Int("segmentFxGap");
    m_movingTexWidth = r.Float("movingTexWidth");
    m_movingTexturePerMeter = r.Float("movingTexturePerMeter");
    m_movingTextureSpeed = r.Float("movingTextureSpeed");
    m_softness = r.Float("softnessStartDistance");
}

void CEntityLightning::SetTexture(const String& name) {
    if (m_texture) {
        m_texture->Release();
        m_texture = nullptr;
    }
    // Only the file-name part is looked up, so a script may pass a full path.
    m_texture = g_textureManager.Get(name.GetFileName());
}

// While the curve has nodes, Create and Update take both ends from its first and last node, so it
// wins over set positions and over an end entity.
void CEntityLightning::SetCurve(int32_t curveId) { m_curve = GetCurvesManager().GetCurve3D(curveId); }

// The bolts depend on the ends and normals, so any setter that changes one of these has to call
// this afterwards.
void CEntityLightning::RebaseBolts() {
    for (CLightning* bolt : m_bolts) bolt->Rebase();
}

void CEntityLightning::SetStartPosition(float x, float y, float z) {
    m_startPosition = Vec3{x, y, z};
    RebaseBolts();
}

void CEntityLightning::SetEndPosition(float x, float y, float z) {
    m_endPosition = Vec3{x, y, z};
    // The end entity is dropped as well; otherwise the next Update would overwrite this position
    // with the entity's.
    m_endEntityId = -1;
    m_endBone = -1;
    RebaseBolts();
}

void CEntityLightning::SetStartNormal(float x, float y, float z) {
    m_startNormal = Vec3{x, y, z};
    RebaseBolts();
}

void CEntityLightning::SetEndNormal(float x, float y, float z) {
    m_endNormal = Vec3{x, y, z};
    RebaseBolts();
}

void CEntityLightning::SetStartFx(int32_t bolt, int32_t entityId) {
    // An index for which GetBolt finds no bolt is silently ignored, here and in the other effect
    // calls.
    if (CLightning* b = GetBolt(bolt)) b->startFx = entityId;
}

void CEntityLightning::SetEndFx(int32_t bolt, int32_t entityId) {
    if (CLightning* b = GetBolt(bolt)) b->endFx = entityId;
}

void CEntityLightning::ClearSegmentFx(int32_t bolt) {
    if (CLightning* b = GetBolt(bolt)) b->segmentFx.Clear();
}

void CEntityLightning::AddSegmentFx(int32_t bolt, int32_t entityId) {
    if (CLightning* b = GetBolt(bolt)) b->segmentFx.Add(entityId);
}

uint32_t CEntityLightning::GetSegmentFxCount(int32_t bolt) const {
    const CLightning* b = GetBolt(bolt);
    // A gap of -1 means no segment effects, and returning early also keeps the divisor below from
    // being zero.
    if (!b || m_segmentFxGap == -1) {
        return 0;
    }
    // The two end points carry no segment effect, and the gap is the number of points skipped
    // between effects. A bolt of 12 points gives 10 / 1 = 10 effects with gap 0, and 10 / 3 = 3
    // with gap 2.
    return uint32_t(b->PointCount() - 2) / uint32_t(m_segmentFxGap + 1);
}

bool CEntityLightning::IsHidden(int32_t bolt) const {
    const CLightning* b = GetBolt(bolt);
    return b && b->hidden;
}

void CEntityLightning::SetVisibilityEvents(bool enabled) {
    m_visibilityEvents = enabled;
    // Switching off reaches the visibility system at once. Switching on is only noted here, and
    // Update passes it on at the end of its first full run.
    if (!enabled && g_world) {
        g_world->m_visibility.SetVisibilityEvents(m_id, false);
    }
}

Vec3 CEntityLightning::ToWorld(const Vec3& local) const {
    // Uses the position and rotation that Update cached, so a move of the entity shows here only
    // after the next Update.
    return Add(LightningMath::Rotate(m_worldRotation, local), m_worldPosition);
}

// --- Frame

bool CEntityLightning::FindEndTarget(Vec3& target) const {
    CEntity* entity = g_world ? g_world->GetEntity(m_endEntityId) : nullptr;
    if (!entity) {
        return false;
    }
    // Bone -1 stands for the entity itself, so its origin is the target.
    if (m_endBone == -1) {
        target = entity->GetWorldPosition();
        return true;
    }
    if (!entity->IsKind(ENTITY_SKINNED_MESH)) {
        return false;
    }
    bool hasRagdoll = false;
    Vec3 body{0, 0, 0};
    const bool found = s_ragdollBonePosition && s_ragdollBonePosition(entity, m_endBone, hasRagdoll, body);
    // Without a ragdoll the bolt still reaches for the mesh, but at the entity's origin and not at
    // the bone.
    if (!hasRagdoll) {
        target = entity->GetWorldPosition();
        return true;
    }
    // A bone the ragdoll maps to no body gives no target.
    if (!found) {
        return false;
    }
    target = body;
    return true;
}

void CEntityLightning::LateUpdate() { Update(GetPhysicsServices().gameDelta()); }

void CEntityLightning::Update(float dt) {
    using namespace EntityLightningLocal;
    // An inactive lightning returns before anything is touched, so its bounds keep their last
    // value.
    if (!m_active || g_enable_lightnings.GetInt() == 0) {
        return;
    }
    // This must come first: ToWorld and the conversion of the target below both use the cached
    // transform.
    GetWorldTransform(m_worldPosition, m_worldRotation);
    // The curve is read again in each update, so moving its end nodes moves the lightning's ends
    // too.
    if (m_curve && m_curve->nodes.Count() > 0) {
        const auto& first = m_curve->nodes[0];
        const auto& last = m_curve->nodes[m_curve->nodes.Count() - 1];
        const float d = m_segmentMaxMoveDist;
        m_startPosition = first.value;
        m_endPosition = last.value;
        // The normals are used below to widen the bounds, hence the added move distance. For nodes
        // without handles and a distance of 0.5, the vector (0.5, 0.5, 0.5) has length 0.87, and
        // the box grows by that much on each side.
        m_startNormal = first.bezier ? Add(first.outHandle, Vec3{d, d, d}) : Vec3{d, d, d};
        m_endNormal = last.bezier ? Add(last.inHandle, Vec3{d, d, d}) : Vec3{d, d, d};
    } else if (m_endEntityId != -1 && g_world && g_world->GetEntity(m_endEntityId)) {
        Vec3 target{0, 0, 0};
        if (FindEndTarget(target)) {
            // The ends are stored in the lightning's local space, so the world target is moved and
            // rotated back. Without a target the end stays where it last was.
            m_endPosition = InverseRotate(m_worldRotation, Sub(target, m_worldPosition));
        }
        RebaseBolts();
    }
    // Bounds: both ends widened by the longer handle; the bolts add their points.
    m_bounds.MakeEmpty();
    m_bounds.AddPoint(ToWorld(m_startPosition));
    m_bounds.AddPoint(ToWorld(m_endPosition));
    const float widen = std::fmax(Length(m_startNormal), Length(m_endNormal));
    m_bounds.min = Sub(m_bounds.min, Vec3{widen, widen, widen});
    m_bounds.max = Add(m_bounds.max, Vec3{widen, widen, widen});
    if (g_world && m_transformId != -1) {
        g_world->m_hierarchy.SetDirty(m_transformId);
    }
    // An entity without an octree entry (hidden) counts as unseen, so its bolts stop blinking for scripts.
    const bool seen = !g_world || g_world->m_visibility.IsEntryVisible(m_octreeEntry);
    // The first update runs even when unseen, so each bolt is updated at least once. Later unseen
    // updates stop here, with bounds that cover just the two ends and the widening.
    if (!seen && m_updatedOnce) {
        return;
    }
    for (CLightning* bolt : m_bolts) bolt->Update(dt);
    // Drawn after the bolts because they still enlarge the bounds in their update.
    if (r_show_box.GetInt() != 0 || r_show_box_lightning.GetInt() != 0) {
        DrawBox3D(DebugBox{m_bounds.min, m_bounds.max}, kBoxColour, kDebugList);
    }
    if (!m_updatedOnce && m_visibilityEvents && g_world) {
        g_world->m_visibility.SetVisibilityEvents(m_id, true);
    }
    m_updatedOnce = true;
}

void CEntityLightning::PostUpdate() {
    // Events are gathered in a queue and handed over here, after the updates. The script gets the
    // bolt index, the hidden flag and the extra id, in that order.
    if (m_pendingEvents.Count() > 0 && m_ownerId != -1) {
        for (const CVisibilityEvent& event : m_pendingEvents) {
            PhysicsAgentEvent(m_ownerId, kVisibilityChangedEvent,
                              {SPhysicsEventArg::FromInt(event.boltIndex), SPhysicsEventArg::FromBool(event.hidden),
                               SPhysicsEventArg::FromInt(m_extraId)});
        }
    }
    // The queue is emptied even without an owner, so old events neither pile up nor reach an owner
    // set later.
    m_pendingEvents.Clear();
}

int32_t CEntityLightning::PrepareRender() {
    // The same test as in Update, so a lightning that is switched off builds no geometry from its
    // old bolts.
    if (m_active && g_enable_lightnings.GetInt() != 0) {
        for (CLightning* bolt : m_bolts) bolt->BuildGeometry();
    }
    return 0;
}

SEntityBox CEntityLightning::GetBounds() const {
    if (EntityLightningLocal::BoundsUnset(m_bounds)) {
        // A box of 2 units around the world origin, not around the entity, stands in until the
        // first Update that gets past its active check.
        return SEntityBox{Vec3{-1.0f, -1.0f, -1.0f}, Vec3{1.0f, 1.0f, 1.0f}};
    }
    return m_bounds;
}
