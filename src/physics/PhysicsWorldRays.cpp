// CPhysicsWorld ray casts: closest, all hits and water, with the hit body resolved into a contact record.
#include "physics/PhysicsWorld.h"

#include "physics/PhysicsLayers.h"
#include "physics/PhysicsPhantom.h"
#include "physics/PhysicsServices.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitPhantom.h"
#include "platform/physkit/PhysKitShape.h"
#include "platform/physkit/PhysKitWorld.h"

namespace PhysicsWorldRaysLocal {

// Casts rays through the kit world and turns hits into contact records. A cast packs the ray's
// ends and layer mask into a kit input, then writes the geometry of the hit; the body casts go on
// to read the entity behind the body and, if asked, its mesh part and material. In the shape
// fields -1 stands for none. A body without entity info still counts as a hit, with the entity and
// shape fields left as they were.
void ClearShapeFields(CPhysicsContactInfo* out) {
    out->ChildHit = -1;
    out->triangle = -1;
    out->subPart = -1;
    out->part = -1;
    out->materialId = -1;
}

// The sub-part, triangle and material of a hit on a mesh body, from the key path down to the mesh.
void ResolveMaterial(const physkit::RayHit& hit, CPhysicsContactInfo* out) {
    const physkit::Shape* root = hit.body->GetShape();
    const physkit::ShapeType rootType = root->GetType();
    if (rootType == physkit::SHAPE_LIST || rootType == physkit::SHAPE_TREE) {
        out->ChildHit = rootType == physkit::SHAPE_LIST ? hit.shapeKeys[0] : -1;
        physkit::Shape* mesh = (hit.shape && hit.shape->GetType() == physkit::SHAPE_MESH) ? hit.shape : nullptr;
        int32_t meshKey = -1;
        // The key path ends at the first invalid key, so the last valid one is the key inside the
        // innermost shape.
        for (int32_t key : hit.shapeKeys) {
            if (key == physkit::kInvalidShapeKey) {
                break;
            }
            meshKey = key;
        }
        if (!mesh || meshKey == -1) {
            // The path ends in something other than a mesh: there is no triangle and no material to read.
            const int32_t childHit = out->ChildHit;
            ClearShapeFields(out);
            out->ChildHit = childHit;
            out->meshShape = nullptr;
            return;
        }
        // The low 16 bits are the triangle and the high 16 the sub-part: key 0x00020005 is
        // triangle 5 of sub-part 2. The shift is unsigned so that a set top bit does not spread.
        out->triangle = meshKey & 0xFFFF;
        out->subPart = int32_t(uint32_t(meshKey) >> 16);
        // The mesh's user data is the number its sub-parts count from: 10 with sub-part 2 gives
        // part 12.
        out->part = int32_t(mesh->GetUserData()) + out->subPart;
        out->materialId = mesh->GetSubPartMaterialId(out->subPart);
        out->meshShape = mesh;
    }
    GetPhysicsServices().entityMaterial(out->info.entity, out->part, out->materialId, out->material, out->diffuse);
}

void FillHit(const physkit::RayHit& hit, const Vec4& from, const Vec4& to, CPhysicsContactInfo* out) {
    const float f = hit.fraction;
    out->Hit = true;
    out->HitFraction = f;
    // Blends the two ends by the fraction: from x = 2 to x = 10 at 0.25 gives 2 * 0.75 + 10 * 0.25
    // = 4.
    out->HitPos = Vec4{from.x * (1.0f - f) + to.x * f, from.y * (1.0f - f) + to.y * f, from.z * (1.0f - f) + to.z * f,
                       from.w * (1.0f - f) + to.w * f};
    out->HitNormal = Vec4{hit.normal.x, hit.normal.y, hit.normal.z, 0.0f};
}

void ResolveBody(const physkit::RayHit& hit, CPhysicsContactInfo* out, bool resolveMaterial) {
    const CPhysicsEntityInfo* info = hit.body ? AsEntityInfo(hit.body->GetUserData()) : nullptr;
    if (!info) {
        return;
    }
    out->info = *info;
    if (info->kind == 1) {
        if (resolveMaterial) {
            ResolveMaterial(hit, out);
        } else {
            ClearShapeFields(out);
        }
    } else if (info->kind == 2) {
        out->material = String("");
        out->diffuse = String("");
        ClearShapeFields(out);
    }
}

physkit::RayInput MakeInput(const Vec4& from, const Vec4& to, uint32_t mask) {
    physkit::RayInput input;
    input.from = physkit::Vector4{from.x, from.y, from.z, 0.0f};
    input.to = physkit::Vector4{to.x, to.y, to.z, 0.0f};
    input.filterInfo = mask;
    input.enableShapeCollectionFilter = true;
    return input;
}

}  // namespace PhysicsWorldRaysLocal

bool CPhysicsWorld::CastRay(const Vec4& from, CPhysicsContactInfo* out, CPhysicsWorld* world, uint32_t layerMask,
                            bool resolveMaterial, const Vec4& to) {
    physkit::RayHit hit;
    if (!world || !world->world || !world->world->CastRay(PhysicsWorldRaysLocal::MakeInput(from, to, layerMask), hit)) {
        // A miss and a null world look the same to the caller; the other fields of out keep their
        // old values.
        out->Hit = false;
        return false;
    }
    PhysicsWorldRaysLocal::FillHit(hit, from, to, out);
    PhysicsWorldRaysLocal::ResolveBody(hit, out, resolveMaterial);
    return true;
}

void CPhysicsWorld::CastRayAll(const Vec4& from, CPhysicsWorld* world, uint32_t layerMask,
                               TDynArray<CPhysicsContactInfo, TaggedAllocator<MEMTAG_DYNARRAY>>& hits,
                               bool resolveMaterial, const Vec4& to) {
    std::vector<physkit::RayHit> found;
    if (world && world->world) {
        world->world->CastRayAll(PhysicsWorldRaysLocal::MakeInput(from, to, layerMask), found);
    }
    hits.Clear();
    // A failed resize hands back an empty array, which the caller cannot tell from a ray without
    // hits.
    if (!hits.Resize(uint32_t(found.size()))) {
        hits.Clear();
        return;
    }
    for (uint32_t i = 0; i < hits.Count(); ++i) {
        PhysicsWorldRaysLocal::FillHit(found[i], from, to, &hits[i]);
        PhysicsWorldRaysLocal::ResolveBody(found[i], &hits[i], resolveMaterial);
    }
}

void CPhysicsWorld::CastRayWater(const Vec3& from, const Vec3& to, CPhysicsContactInfo* out, CPhysicsWorld* world) {
    if (!world || !world->world) {
        return;
    }
    const Vec4 from4{from.x, from.y, from.z, 0.0f};
    const Vec4 to4{to.x, to.y, to.z, 0.0f};
    physkit::RayHit hit;
    // The ray takes a bit mask, but the phantom's filter info is compared with the bare layer
    // number: for layer 5 the mask is 32 and the check below wants 5.
    if (!world->world->CastRay(PhysicsWorldRaysLocal::MakeInput(from4, to4, 1u << g_nPhantomLayer), hit)) {
        return;
    }
    if (!hit.phantom || hit.phantom->GetFilterInfo() != uint32_t(g_nPhantomLayer)) {
        return;
    }
    const IPhantom* owner = static_cast<const IPhantom*>(hit.phantom->GetUserData());
    if (!owner || owner->IsTrigger()) {
        return;
    }
    // Writes just the flag, fraction, position and normal. As a miss returns without touching out,
    // the caller has to clear Hit beforehand.
    PhysicsWorldRaysLocal::FillHit(hit, from4, to4, out);
}
