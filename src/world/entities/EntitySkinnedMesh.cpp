// The skinned mesh entity: loading, chunks, attachments, the three updates, the palette and bounds, ragdoll,
// dissolve and the script methods.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/Agent.h"
#include "ai/MovementBehavior.h"
#include "anim/AnimNodeAnimation.h"
#include "anim/AnimQuatMath.h"
#include "anim/AnimTransformProcedures.h"
#include "console/CVarTable.h"
#include "core/MemoryManager.h"
#include "physics/PhysicsServices.h"
#include "platform/physkit/PhysKitRagdoll.h"
#include "render/SkinnedMeshRes.h"
#include "render/scene/SceneMath.h"
#include "resources/HavokRes.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "world/World.h"
#include "world/entities/EntityMesh.h"
#include "world/physics/PhysicsRagdoll.h"

namespace EntitySkinnedMeshLocal {

// The world matrix handed out for an entity without a transform node, so the callers need no case
// of their own: the entity then counts as standing unturned at the origin.
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The pointer leads into the hierarchy's own record (or to kIdentity), not to a copy. Use it
// within the current update and don't store it.
const float* WorldMatrixOf(const CEntity& entity) {
    if (!g_world || entity.m_transformId == TRANSFORM_INVALID_ID) {
        return kIdentity;
    }
    return g_world->m_hierarchy.GetRecord(entity.m_transformId).world;
}

void MarkDirty(const CEntity& entity) {
    if (g_world && entity.m_transformId != TRANSFORM_INVALID_ID) {
        g_world->m_hierarchy.SetDirty(entity.m_transformId);
    }
}

// The entity's placement for the ragdoll: its world matrix as translation and rotation; the local position
// stands for the translation of a transform without parent (the world matrix is last frame's).
physkit::QsTransform Placement(const CEntity& entity, bool localWhenUnparented) {
    // Translation sits in elements 12 to 14, the row-vector layout that UpdateBounds also relies
    // on when it multiplies bone by world.
    const float* m = WorldMatrixOf(entity);
    const Vec4 q = QuaternionFromWorldMatrix(m);
    physkit::QsTransform out;
    out.translation = {m[12], m[13], m[14], 0.0f};
    // The kit's quaternion of the turn the matrix makes (an engine orientation takes world vectors into the
    // entity's frame): the palette places the bones with this matrix, so the bodies share the drawn placement.
    out.rotation = AnimQuatMath::FromEngine(q);
    // Only the translation is replaced. The rotation still comes from the world matrix, and a
    // parented entity keeps both from it, because its local position is relative to the parent.
    if (localWhenUnparented && g_world && entity.m_transformId != TRANSFORM_INVALID_ID &&
        g_world->m_hierarchy.GetLinks(entity.m_transformId).parent == TRANSFORM_INVALID_ID) {
        const Vec3 p = g_world->m_hierarchy.GetRecord(entity.m_transformId).localPosition;
        out.translation = {p.x, p.y, p.z, 0.0f};
    }
    return out;
}

void Grow(SEntityBox& box, float x, float y, float z) {
    box.min = Vec3{std::min(box.min.x, x), std::min(box.min.y, y), std::min(box.min.z, z)};
    box.max = Vec3{std::max(box.max.x, x), std::max(box.max.y, y), std::max(box.max.z, z)};
}

}  // namespace EntitySkinnedMeshLocal

CEntitySkinnedMesh::CEntitySkinnedMesh() : CEntityMesh(ENTITY_SKINNED_MESH) {}

// m_animatedSkeleton may point to the skeleton owned here or to another one, so only
// m_ownedSkeleton is destroyed and the shared pointer is cleared first when both are the same. The
// ragdoll goes before the resource it was built from.
CEntitySkinnedMesh::~CEntitySkinnedMesh() {
    if (m_palette) {
        g_memoryManager->Free(m_palette);
        m_palette = nullptr;
    }
    if (m_ownedSkeleton) {
        if (m_animatedSkeleton == m_ownedSkeleton) {
            m_animatedSkeleton = nullptr;
        }
        m_ownedSkeleton->Destroy();
        delete m_ownedSkeleton;
        m_ownedSkeleton = nullptr;
    }
    delete m_ragdoll;
    m_ragdoll = nullptr;
    if (m_ragdollResource) {
        m_ragdollResource->Release();
        m_ragdollResource = nullptr;
    }
    if (m_geometry) {
        m_geometry->Release();
        m_geometry = nullptr;
    }
}

// The entity comes back loaded but outside the world. Ragdoll bodies and attachment nodes enter it
// later, in AddToWorld.
CEntitySkinnedMesh* CEntitySkinnedMesh::CreateMesh(const String& animation, const String& mesh, const String& ragdoll) {
    CEntitySkinnedMesh* entity = new CEntitySkinnedMesh();
    entity->Load(animation, mesh, ragdoll);
    return entity;
}

// The order matters: the skeleton gives the bone count, the count sizes the palette, and mesh and
// ragdoll follow only when the count fits. Empty mesh or ragdoll names skip that part and leave
// its pointer as it was, which the other methods test before use.
void CEntitySkinnedMesh::Load(const String& animation, const String& mesh, const String& ragdoll) {
    m_ownedSkeleton = new CAnimAnimatedSkeleton();
    m_animatedSkeleton = m_ownedSkeleton;
    m_animatedSkeleton->Create(animation, GetAgent());
    m_animatedSkeleton->SamplePose(this, false);
    // A negative count is taken as 0, so no palette is allocated and PrepareRender has nothing to
    // submit.
    m_boneCount = std::max(m_animatedSkeleton->GetBoneCount(), 0);
    if (m_boneCount > 0) {
        // 64 bytes a bone is a full 4x4 matrix, though the shader gets only 48. UpdateBounds first
        // has the skeleton write whole matrices here and then packs them in place, so the buffer
        // can't be cut to the packed size.
        m_palette = static_cast<float*>(g_memoryManager->Alloc(uint32_t(m_boneCount) * 64u, MEMTAG_SKINNED));
        std::memset(m_palette, 0, size_t(m_boneCount) * 64u);
    }
    // More bones would not fit the vertex constants: the mesh animates and draws nothing.
    if (m_boneCount > kMaxBones) {
        // Leaving here skips the ragdoll as well as the geometry, so the ragdoll methods below
        // behave as for an entity that has none.
        return;
    }
    if (!mesh.IsEmpty()) {
        m_geometry = g_skinnedMeshManager.Get(mesh);
        RebuildChunkParams(false);
    }
    if (!ragdoll.IsEmpty()) {
        m_ragdollResource = g_havokResManager.Get(ragdoll);
        if (m_ragdollResource) {
            m_ragdoll = new CSkinnedMeshRagdoll(m_ragdollResource, this);
        }
    }
}

const CGeometryBaseRes* CEntitySkinnedMesh::GetGeometry() const { return m_geometry; }

String CEntitySkinnedMesh::GetResourceName() const { return m_geometry ? m_geometry->name : String(); }

// --- Chunks

bool CEntitySkinnedMesh::ShowChunk(uint16_t chunk) {
    // Keeps the list ascending and free of duplicates: with 1 and 4 visible, showing 3 stops at
    // position 1 and gives 1, 3, 4. BuildRecords walks the list in this order and can only merge a
    // chunk that continues the index range of the record before it.
    uint32_t at = 0;
    while (at < m_visibleChunks.Count() && m_visibleChunks[at] < chunk) {
        ++at;
    }
    // False tells the caller that the chunk was visible already and nothing changed.
    if (at < m_visibleChunks.Count() && m_visibleChunks[at] == chunk) {
        return false;
    }
    m_visibleChunks.Insert(at, chunk);
    EnsureChunkParams(chunk);
    return true;
}

void CEntitySkinnedMesh::HideChunk(uint16_t chunk) { m_visibleChunks.Remove(chunk); }

// Refills the list in ascending order, as ShowChunk would keep it. Without geometry the count is 0
// and the list ends up empty.
void CEntitySkinnedMesh::ShowAllChunks() {
    const uint32_t count = m_geometry ? m_geometry->GetChunkCount() : 0u;
    m_visibleChunks.Clear();
    m_visibleChunks.Reserve(count);
    for (uint32_t chunk = 0; chunk < count; ++chunk) {
        m_visibleChunks.Add(uint16_t(chunk));
        EnsureChunkParams(chunk);
    }
}

void CEntitySkinnedMesh::SetChunkVisible(bool show, const String& name) {
    if (!m_geometry) {
        return;
    }
    // Chunk names need not be unique, so the loop runs on after a match and switches each chunk
    // that bears the name.
    for (uint32_t chunk = 0; chunk < m_geometry->GetChunkCount(); ++chunk) {
        if (m_geometry->chunks[chunk].name == name) {
            if (show) {
                ShowChunk(uint16_t(chunk));
            } else {
                HideChunk(uint16_t(chunk));
            }
        }
    }
}

void CEntitySkinnedMesh::SetChunkVisibleByIndex(bool show, int32_t index) {
    // The cast turns a negative index into a large one: -1 becomes 65535, which the range test
    // below then refuses for a mesh with fewer chunks.
    const uint16_t chunk = uint16_t(index);
    // A chunk the resource does not have would draw past its chunk table.
    if (!m_geometry || chunk >= m_geometry->GetChunkCount()) {
        return;
    }
    if (show) {
        ShowChunk(chunk);
    } else {
        HideChunk(chunk);
    }
}

// --- Attachments and transforms

CAnimAnimatedSkeleton::CAttachment* CEntitySkinnedMesh::FindAttachment(const String& name) {
    return m_animatedSkeleton ? m_animatedSkeleton->FindAttachment(name) : nullptr;
}

// Works backwards from a bone to a transform: a bone has no node of its own, only attachments do.
// The first attachment, in index order, that sits on one of the matching animation bones is
// brought up to date and its id returned; a bone without attachment gives the invalid id.
int32_t CEntitySkinnedMesh::GetBoneTransformId(int32_t bone) {
    if (!m_animatedSkeleton) {
        return TRANSFORM_INVALID_ID;
    }
    // The animation bones that the bone stands for: the ragdoll's mapping, or the bone itself.
    std::vector<int> bones;
    if (m_ragdoll) {
        m_ragdoll->GetAnimBonesForRagdollBone(bone, bones);
    }
    // No ragdoll, or a ragdoll without a mapping for this bone: the number is then taken as an
    // animation bone.
    if (bones.empty()) {
        bones.push_back(bone);
    }
    for (int i = 0; i < m_animatedSkeleton->GetAttachmentCount(); ++i) {
        CAnimAnimatedSkeleton::CAttachment* attachment = m_animatedSkeleton->GetAttachment(i);
        if (attachment && std::find(bones.begin(), bones.end(), attachment->bone) != bones.end()) {
            return m_animatedSkeleton->UpdateAttachment(*attachment);
        }
    }
    return TRANSFORM_INVALID_ID;
}

int32_t CEntitySkinnedMesh::GetAttachmentTransformId(const String& name) {
    CAnimAnimatedSkeleton::CAttachment* attachment = FindAttachment(name);
    // FindAttachment yields null without a skeleton, so a found attachment also proves that
    // m_animatedSkeleton can be used here.
    return attachment ? m_animatedSkeleton->UpdateAttachment(*attachment) : TRANSFORM_INVALID_ID;
}

void CEntitySkinnedMesh::SetLocalTransform(const Vec3& position, const Vec4& rotation) {
    CEntity::SetLocalTransform(position, rotation);
    // The bodies don't move with the entity. The flag asks for a snap, which LateUpdate passes on
    // to the ragdoll once no blend is active and no limb is detached.
    if (m_ragdoll) {
        m_ragdoll->needsSnap = 1;
    }
}

void CEntitySkinnedMesh::SetPosition(const Vec3& position) {
    CEntity::SetPosition(position);
    // Marks the node so that its world matrix is worked out again from the new position.
    EntitySkinnedMeshLocal::MarkDirty(*this);
    if (m_ragdoll) {
        m_ragdoll->needsSnap = 1;
    }
}

void CEntitySkinnedMesh::AddToWorld(CWorld* world) {
    if (!world || IsInWorld()) {
        return;
    }
    // The base goes first because it gives the entity its transform node: the attachment nodes are
    // hung below m_transformId, and the ragdoll reads its placement through it.
    CEntityRenderable::AddToWorld(world);
    // The base call may leave the entity outside the world; bodies and nodes must not be made for
    // it then.
    if (!IsInWorld()) {
        return;
    }
    if (m_ragdoll) {
        m_ragdoll->AddToWorld(&world->m_physics);
    }
    if (m_animatedSkeleton) {
        m_animatedSkeleton->CreateAttachmentNodes(m_transformId);
    }
}

// Undoes AddToWorld from the leaves up: remains list, attachment nodes, bodies and last the base
// with the entity's own node. Removing the base first would take away the parent while the
// attachment nodes still hang from it.
void CEntitySkinnedMesh::RemoveFromWorld(CWorld* world) {
    if (!world || m_transformId == TRANSFORM_INVALID_ID) {
        return;
    }
    world->RemoveRemains(this);
    if (m_animatedSkeleton) {
        m_animatedSkeleton->DestroyAttachmentNodes();
    }
    if (m_ragdoll) {
        m_ragdoll->RemoveFromWorld();
    }
    CEntityRenderable::RemoveFromWorld(world);
}

// --- Updates

void CEntitySkinnedMesh::PreUpdate() {
    using namespace EntitySkinnedMeshLocal;
    // The first of the updates. It advances the ragdoll blend, then samples the animation, then
    // drives the bodies towards that pose, so each step works with the result of the one before.
    // UpdateBounds later carries the pose of the bodies back into the skeleton.
    const SPhysicsServices& services = GetPhysicsServices();
    const float dt = services.gameDelta ? services.gameDelta() : 0.0f;
    // Fall counts the blend down by the frame time; when it reports true the bodies go back to
    // being driven by the animation.
    if (m_ragdoll && m_ragdollBlend.Fall(dt)) {
        m_ragdoll->SetDriven();
    }
    // While the ragdoll has full control the animation stands still. As soon as the blend is
    // falling it must run again, since there has to be a moving pose to blend towards.
    const bool blendingOut = m_ragdollBlend.fallRate > 0.0f;
    if (m_animatedSkeleton && (!m_ragdollBlend.active || blendingOut)) {
        m_animatedSkeleton->UpdateControls(dt);
        m_animatedSkeleton->SamplePose(this, m_ragdollBlend.weight == 0.0f);
    }
    // The time the physics really simulated, not the frame time. In a frame without a substep it
    // is 0 and the drive below is skipped, because the bodies have no time to move in.
    const float step = g_world && g_world->m_physics.substepCount > 0 ? g_world->m_physics.simulatedTime : 0.0f;
    if (m_ragdoll && m_animatedSkeleton && step > 0.0f) {
        m_ragdoll->DriveToAnimation(*m_animatedSkeleton, step, Placement(*this, true));
    }
    // Attachments are placed here only if the animation alone decides the pose. With an active
    // blend or detached limbs the bodies still change it, so UpdateBounds does this after
    // ApplyToAnimation; the two conditions are each other's opposite.
    if (m_animatedSkeleton && (!m_ragdoll || (!m_ragdollBlend.active && m_ragdoll->limbs.empty()))) {
        m_animatedSkeleton->UpdateAttachments();
    }
}

void CEntitySkinnedMesh::PostUpdate() {
    // Does nothing until StartDissolving sets a time, and nothing again once that time has run
    // down to 0.
    if (m_dissolveRemaining <= 0.0f) {
        return;
    }
    const SPhysicsServices& services = GetPhysicsServices();
    m_dissolveRemaining -= services.gameDelta ? services.gameDelta() : 0.0f;
    // The end of the dissolve hides the mesh by emptying the visible list. The entity itself stays
    // in the world; m_dissolving also stays set, so SetAutoDelete has no further effect.
    if (m_dissolveRemaining <= 0.0f) {
        m_dissolveRemaining = 0.0f;
        m_visibleChunks.Clear();
    }
    // The share of the dissolve still to come, going down to 0. The second component rises as it
    // falls: -1/255 at t = 1, 127/255 (about 0.5) at t = 0.5 and exactly 1 at t = 0.
    const float t = m_dissolveRemaining / r_dissolve_time.GetFloat();
    SetShaderParamAllChunks(String("fAlphaMultiplier"),
                            Vec4{t, (1.0f - t) * 256.0f / 255.0f - 1.0f / 255.0f, 1.0f, 1.0f}, false);
}

void CEntitySkinnedMesh::LateUpdate() {
    if (m_ragdoll && m_animatedSkeleton && !m_ragdollBlend.active && m_ragdoll->limbs.empty()) {
        m_ragdoll->SnapToAnimationIfNeeded(*m_animatedSkeleton, EntitySkinnedMeshLocal::Placement(*this, false));
    }
    // Done on each call, moved or not, so that the node is worked out again.
    EntitySkinnedMeshLocal::MarkDirty(*this);
}

// Turns the final pose into what drawing needs: the ragdoll's pose goes into the skeleton, the
// skeleton's matrices into the packed palette, and joints and bounding points into the world box.
// PrepareRender uploads m_palette as left here, so this has to run before it in the frame.
void CEntitySkinnedMesh::UpdateBounds() {
    using namespace EntitySkinnedMeshLocal;
    const float* world = WorldMatrixOf(*this);
    if (m_ragdoll && m_animatedSkeleton) {
        // Must come before GetBoneMatrices below, or the palette would show the pure animation
        // pose instead of the one mixed with the bodies by the blend weight.
        m_ragdoll->ApplyToAnimation(*m_animatedSkeleton, Placement(*this, false), m_ragdollBlend.weight);
        if (m_ragdollBlend.active || !m_ragdoll->limbs.empty()) {
            m_animatedSkeleton->UpdateAttachments();
        }
    }
    // An inside-out box: the first point passed to Grow becomes both its minimum and its maximum.
    m_bounds = SEntityBox{Vec3{FLT_MAX, FLT_MAX, FLT_MAX}, Vec3{-FLT_MAX, -FLT_MAX, -FLT_MAX}};
    if (m_palette && m_animatedSkeleton) {
        m_animatedSkeleton->GetBoneMatrices(m_palette, m_boneCount);
        const float* bindPose = m_geometry ? m_geometry->bindPose : nullptr;
        const uint32_t bindCount = m_geometry ? m_geometry->boneCount : 0u;
        // Bone i's 16 floats become its 12 palette floats; slot i never overlaps a later bone's matrix.
        for (int32_t i = 0; i < m_boneCount; ++i) {
            float bone[16];
            std::memcpy(bone, m_palette + size_t(i) * 16, sizeof(bone));
            float b[16];
            // Bone to world. This matrix is kept apart from the skinning matrix below because its
            // translation is the joint's position, which the bounds need.
            Matrix4Multiply(b, bone, world);
            float s[16];
            if (bindPose && uint32_t(i) < bindCount) {
                // The bind pose matrix comes first, taking a vertex from the mesh's rest pose into
                // the bone's space before the bone moves it. Bones past the resource's table have
                // none and use their world matrix alone.
                Matrix4Multiply(s, bindPose + size_t(i) * 16, b);
            } else {
                std::memcpy(s, b, sizeof(s));
            }
            float* out = m_palette + size_t(i) * 12;
            // Stores the first three columns as rows and drops the fourth. The translation in
            // s[12], s[13] and s[14] lands at the ends of the rows, in out[3], out[7] and out[11].
            for (int row = 0; row < 3; ++row) {
                out[row * 4 + 0] = s[0 + row];
                out[row * 4 + 1] = s[4 + row];
                out[row * 4 + 2] = s[8 + row];
                out[row * 4 + 3] = s[12 + row];
            }
            Grow(m_bounds, b[12], b[13], b[14]);
        }
    }
    if (m_geometry && m_geometry->boundingPoints) {
        for (uint32_t i = 0; i < m_geometry->boundingPointCount; ++i) {
            const Vec3& p = m_geometry->boundingPoints[i];
            // Bounding points follow the entity's matrix only, not the bones. The joints above are
            // what stretches the box when a limb leaves the rest pose.
            Grow(m_bounds, p.x * world[0] + p.y * world[4] + p.z * world[8] + world[12],
                 p.x * world[1] + p.y * world[5] + p.z * world[9] + world[13],
                 p.x * world[2] + p.y * world[6] + p.z * world[10] + world[14]);
        }
    }
    // Joints lie inside the body, so the box gets half a unit on each side: a single joint at x =
    // 2 gives 1.5 to 2.5.
    m_bounds.min = Vec3{m_bounds.min.x - 0.5f, m_bounds.min.y - 0.5f, m_bounds.min.z - 0.5f};
    m_bounds.max = Vec3{m_bounds.max.x + 0.5f, m_bounds.max.y + 0.5f, m_bounds.max.z + 0.5f};
    // An entity that is hidden or has no octree entry only keeps the new box; there is nothing in
    // the octree to move.
    if (g_world && IsVisible() && m_octreeEntry != OCTREE_ENTRY_NONE) {
        g_world->m_visibility.UpdateRenderable(m_octreeEntry, GetBounds());
    }
}

// With no bones and no bounding points the box is still inside out. Taking 0.5 from FLT_MAX is
// lost in rounding, so the minimum still equals FLT_MAX, the test fails and a box of two units
// around the origin is returned.
SEntityBox CEntitySkinnedMesh::GetBounds() const {
    if (m_bounds.min.x < FLT_MAX && m_bounds.min.y < FLT_MAX && m_bounds.min.z < FLT_MAX) {
        return m_bounds;
    }
    return SEntityBox{Vec3{-1.0f, -1.0f, -1.0f}, Vec3{1.0f, 1.0f, 1.0f}};
}

// While the ragdoll is valid its root body gives the answer, since the bodies can lie far from the
// entity's own transform.
Vec3 CEntitySkinnedMesh::GetCenterOfMass() const {
    return m_ragdoll && m_ragdoll->IsValid() ? m_ragdoll->GetRootPosition() : GetWorldPosition();
}

Vec3 CEntitySkinnedMesh::GetLocalCenterOfMass() const {
    return m_ragdoll && m_ragdoll->IsValid() ? m_ragdoll->GetRootLocalCenterOfMass() : Vec3{0.0f, 0.0f, 0.0f};
}

void CEntitySkinnedMesh::SetAgent(int32_t agentId) {
    SetOwnerId(agentId);
    // The skeleton's listener keeps its own copy of the id; left alone, it would go on naming the
    // former owner.
    if (m_animatedSkeleton && m_animatedSkeleton->GetListener()) {
        m_animatedSkeleton->GetListener()->ownerId = agentId;
    }
}

// --- Dissolve

void CEntitySkinnedMesh::StartDissolving(float, float duration) {
    // A negative duration asks for the default from the console variable, as SetAutoDelete does
    // with -1. The first argument is not used.
    m_dissolveRemaining = duration >= 0.0f ? duration : r_dissolve_time.GetFloat();
    RebuildChunkParams(true);
    // Sets the starting value on the parameters just rebuilt; PostUpdate overwrites it as the time
    // runs down.
    SetShaderParamAllChunks(String("fAlphaMultiplier"), Vec4{1.0f, 0.0f, 1.0f, 1.0f}, false);
    m_dissolving = 1;
    ScriptObject world;
    GetScriptWorld(world);
    // The script side is told the agent and the duration actually chosen, not the -1 that may have
    // been passed in. Without a script world the dissolve runs all the same.
    if (!world.IsNull()) {
        CScriptCall call;
        call.BeginMethodByName(world, "CEntitySkinnedMesh_StartDissolve")
            .PushInt(GetAgent())
            .PushFloat(m_dissolveRemaining);
        call.Finish();
    }
}

void CEntitySkinnedMesh::SetAutoDelete(bool autoDelete) {
    // Once a dissolve has begun neither branch may run: it would restart the fade or put a fading
    // entity back on the remains list.
    if (m_dissolving || !g_world) {
        return;
    }
    if (autoDelete) {
        // Taken off the remains list first, so the world no longer counts the entity there while
        // it dissolves.
        g_world->RemoveRemains(this);
        StartDissolving(-1.0f, -1.0f);
    } else {
        g_world->AddRemains(this);
    }
}

// --- Ragdoll

void CEntitySkinnedMesh::EnableRagdoll() {
    if (!m_ragdoll) {
        return;
    }
    // Bodies first, then the blend state that the three updates read to decide whether the
    // animation or the ragdoll leads.
    m_ragdoll->EnableRagdoll();
    m_ragdollBlend.OnEnableRagdoll();
}

void CEntitySkinnedMesh::DisableRagdollBlended(float time) {
    // Without a ragdoll there are no bodies to blend from and nowhere to put the agent.
    if (!m_ragdoll || !m_ragdoll->IsValid()) {
        return;
    }
    // Only starts the blend. PreUpdate lets it fall frame by frame and hands the bodies back to
    // the animation at its end.
    m_ragdollBlend.DisableBlended(time);
    CAgent* agent = g_world ? g_world->FindAgent(GetAgent()) : nullptr;
    if (!agent) {
        return;
    }
    // The agent stayed behind while the bodies fell. It is moved to the root body, its movement is
    // told of the jump, and the entity is then placed from the agent, so the character gets up
    // where it lies.
    agent->position = m_ragdoll->GetRootPosition();
    if (agent->movement) {
        agent->movement->OnPositionChanged();
    }
    agent->ApplyTransformToEntity(0);
}

void CEntitySkinnedMesh::FreezeRagdoll(bool freeze) {
    if (m_ragdoll) {
        m_ragdoll->Freeze(freeze);
    }
}

void CEntitySkinnedMesh::RagdollImpulse(const Vec3& impulse) {
    if (m_ragdoll) {
        m_ragdoll->Impulse(impulse);
    }
}

void CEntitySkinnedMesh::RagdollImpulseToBone(int32_t bone, const Vec3& impulse, float strength) {
    if (m_ragdoll) {
        m_ragdoll->ImpulseToBone(impulse, bone, strength);
    }
}

void CEntitySkinnedMesh::DetachSubRagdoll(int32_t index) {
    // The index comes from outside and is checked against the limb count here before it reaches
    // the ragdoll.
    if (m_ragdoll && index >= 0 && index < m_ragdoll->GetLimbCount()) {
        m_ragdoll->RemoveLimbFromWorld(index);
    }
}

void CEntitySkinnedMesh::OverrideRagdollCollisionGroup(uint32_t layerMask) {
    if (m_ragdoll) {
        m_ragdoll->OverrideCollisionGroup(layerMask);
    }
}

// Passes on what DetachLimb returns; -1 stands for an entity without a ragdoll.
int32_t CEntitySkinnedMesh::DisableJointForBone(int32_t bone) { return m_ragdoll ? m_ragdoll->DetachLimb(bone) : -1; }

int32_t CEntitySkinnedMesh::GetNumBones() const {
    // Counts the bones of the ragdoll's driven instance, not the animation bones in m_boneCount: 0
    // without a ragdoll, even for a mesh that animates.
    return m_ragdoll && m_ragdoll->drivenInstance ? m_ragdoll->drivenInstance->GetBoneCount() : 0;
}

float CEntitySkinnedMesh::GetRootBoneVelocity() const { return m_ragdoll ? m_ragdoll->GetSpeed() : 0.0f; }

// --- Animation

int32_t CEntitySkinnedMesh::GetFloatTrackIndex(const String& name) const {
    return m_animatedSkeleton ? m_animatedSkeleton->FindFloatSlot(name.c_str()) : -1;
}

float CEntitySkinnedMesh::GetFloatTrack(int32_t index) const {
    return m_animatedSkeleton ? m_animatedSkeleton->GetFloatSlotValue(index) : 0.0f;
}

void CEntitySkinnedMesh::IKSetFilterParams(float a, float b) {
    if (m_animatedSkeleton) {
        m_animatedSkeleton->IKSetFilterParams(a, b);
    }
}

void CEntitySkinnedMesh::IKEnable(bool enable) {
    if (m_animatedSkeleton) {
        m_animatedSkeleton->IKEnable(enable);
    }
}

bool CEntitySkinnedMesh::IKCreateThreeJointsSolver(const SIKThreeJointsSetup& setup) {
    // False can mean a missing skeleton as well as a setup the skeleton turned down.
    return m_animatedSkeleton && m_animatedSkeleton->IKCreateThreeJointsSolver(setup);
}

bool CEntitySkinnedMesh::IKCreateFootPlacementSolver(const SIKFootPlacementSetup& setup) {
    return m_animatedSkeleton && m_animatedSkeleton->IKCreateFootPlacementSolver(setup);
}

void CEntitySkinnedMesh::ProceduralTransformCreateRotation(int32_t bone, const Vec3& axis, float angle, float speed) {
    // The leading :: below picks the free function. Without it the name would resolve to this
    // member, which takes no skeleton.
    if (m_animatedSkeleton) {
        ::ProceduralTransformCreateRotation(*m_animatedSkeleton, bone, axis, angle, speed);
    }
}

void CEntitySkinnedMesh::ProceduralTransformCreateLookAt(int32_t bone, int32_t target, const String& attachment,
                                                         const Vec3& up, int32_t lookAxis, int32_t upAxis,
                                                         float speed) {
    if (m_animatedSkeleton) {
        ::ProceduralTransformCreateLookAt(*m_animatedSkeleton, bone, target, attachment.c_str(), up, lookAxis, upAxis,
                                          speed);
    }
}

bool CEntitySkinnedMesh::ProceduralTransformSetFloat(int32_t bone, const String& name, float value) {
    return m_animatedSkeleton && ::ProceduralTransformSetFloat(*m_animatedSkeleton, bone, name.c_str(), value);
}

bool CEntitySkinnedMesh::ProceduralTransformClear(int32_t bone) {
    return m_animatedSkeleton && ::ProceduralTransformClear(*m_animatedSkeleton, bone);
}
