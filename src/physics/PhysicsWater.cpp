// CPhysicsWater: water boxes, the floating-body table, clipped submerged volumes, buoyancy and water events.
#include "physics/PhysicsWater.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "physics/PhysicsCharacter.h"
#include "physics/PhysicsEntityHooks.h"
#include "physics/PhysicsLayers.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsServices.h"
#include "physics/PhysicsUserData.h"
#include "physics/PhysicsWorld.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitShape.h"
#include "platform/physkit/PhysKitWorld.h"

namespace PhysicsWaterLocal {

struct V3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

V3 Add(const V3& a, const V3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 Sub(const V3& a, const V3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 Scale(const V3& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(const V3& a, const V3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 Cross(const V3& a, const V3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
V3 FromKit(const physkit::Vector4& v) {
    return {v.x, v.y, v.z};
}
physkit::Vector4 ToKit(const V3& v) {
    return {v.x, v.y, v.z, 0.0f};
}
V3 FromVec(const Vec3& v) {
    return {v.x, v.y, v.z};
}
Vec3 ToVec(const V3& v) {
    return Vec3{v.x, v.y, v.z};
}

// v turned by the kit quaternion q.
V3 Rotate(const physkit::Quaternion& q, const V3& v) {
    const V3 u{q.x, q.y, q.z};
    const V3 t = Scale(Cross(u, v), 2.0f);
    return Add(Add(v, Scale(t, q.w)), Cross(u, t));
}
V3 RotateInverse(const physkit::Quaternion& q, const V3& v) {
    return Rotate(physkit::Quaternion{-q.x, -q.y, -q.z, q.w}, v);
}
physkit::Quaternion Multiply(const physkit::Quaternion& a, const physkit::Quaternion& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
physkit::Transform Combine(const physkit::Transform& parent, const physkit::Transform& child) {
    physkit::Transform out;
    out.rotation = Multiply(parent.rotation, child.rotation);
    out.position = ToKit(Add(FromKit(parent.position), Rotate(parent.rotation, FromKit(child.position))));
    return out;
}

// A closed convex polyhedron with outward triangles, in some frame.
struct Polyhedron {
    std::vector<V3> points;
    std::vector<std::array<int, 3>> triangles;
};

void MakeBox(const V3& centre, const V3& half, Polyhedron& out) {
    for (int i = 0; i < 8; ++i) {
        out.points.push_back({centre.x + ((i & 1) ? half.x : -half.x), centre.y + ((i & 2) ? half.y : -half.y),
                              centre.z + ((i & 4) ? half.z : -half.z)});
    }
    // Two triangles a face, wound outward (corner index bits: 1 = +x, 2 = +y, 4 = +z).
    static const int kFaces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    for (const auto& f : kFaces) {
        out.triangles.push_back({f[0], f[1], f[2]});
        out.triangles.push_back({f[0], f[2], f[3]});
    }
}

// An octahedron whose faces are split in four, the edge midpoints pushed out onto the sphere: 30 points, 32
// triangles.
void MakeSphere(const V3& centre, float r, Polyhedron& out) {
    const float a = r / std::sqrt(2.0f);
    const V3 top{0.0f, 0.0f, r}, bottom{0.0f, 0.0f, -r};
    const V3 equator[4] = {{a, a, 0.0f}, {-a, a, 0.0f}, {-a, -a, 0.0f}, {a, -a, 0.0f}};
    out.points.push_back(Add(centre, top));
    out.points.push_back(Add(centre, bottom));
    for (const V3& e : equator) {
        out.points.push_back(Add(centre, e));
    }
    auto onSphere = [r](const V3& p, const V3& q) {
        const V3 m = Scale(Add(p, q), 0.5f);
        const float length = std::sqrt(Dot(m, m));
        return Scale(m, r / length);
    };
    for (int i = 0; i < 4; ++i) {
        const V3& e0 = equator[i];
        const V3& e1 = equator[(i + 1) % 4];
        const int i0 = 2 + i, i1 = 2 + (i + 1) % 4;
        // Counter-clockwise seen from outside: (e0, e1, top) above, (e1, e0, bottom) below.
        const int faces[2][3] = {{i0, i1, 0}, {i1, i0, 1}};
        for (const auto& face : faces) {
            const V3 p[3] = {face[0] == i0 ? e0 : e1, face[1] == i0 ? e0 : e1, face[2] == 0 ? top : bottom};
            const int base = int(out.points.size());
            out.points.push_back(Add(centre, onSphere(p[0], p[1])));
            out.points.push_back(Add(centre, onSphere(p[1], p[2])));
            out.points.push_back(Add(centre, onSphere(p[2], p[0])));
            const int m01 = base, m12 = base + 1, m20 = base + 2;
            out.triangles.push_back({face[0], m01, m20});
            out.triangles.push_back({m01, face[1], m12});
            out.triangles.push_back({m20, m12, face[2]});
            out.triangles.push_back({m01, m12, m20});
        }
    }
}

void MakeHull(const physkit::Shape* shape, Polyhedron& out) {
    const int count = shape->GetHullTriangleCount();
    for (int i = 0; i < count; ++i) {
        physkit::Vector4 corners[3];
        shape->GetHullTriangle(i, corners);
        const int base = int(out.points.size());
        for (const physkit::Vector4& corner : corners) {
            out.points.push_back(FromKit(corner));
        }
        out.triangles.push_back({base, base + 1, base + 2});
    }
}

struct Clipped {
    float volume = 0.0f;
    V3 weightedCentre;
};

void AddTetrahedron(const V3& p, const V3& q, const V3& s, const V3& p0, Clipped& out) {
    const float volume = Dot(Cross(Sub(q, p), Sub(s, p)), Sub(p, p0)) / 6.0f;
    out.volume += volume;
    out.weightedCentre = Add(out.weightedCentre, Scale(Add(Add(p, q), Add(s, p0)), volume * 0.25f));
}

// The part of the polyhedron below the plane n . p + d = 0 (all in the polyhedron's frame).
Clipped ClipBelow(const Polyhedron& poly, const V3& n, float d) {
    Clipped out;
    std::vector<float> distance(poly.points.size());
    int lastSubmerged = -1;
    for (size_t i = 0; i < poly.points.size(); ++i) {
        distance[i] = Dot(n, poly.points[i]) + d;
        if (distance[i] < -1e-4f) {
            lastSubmerged = int(i);
        }
    }
    if (lastSubmerged < 0) {
        return out;
    }
    const V3 p0 = Sub(poly.points[size_t(lastSubmerged)], Scale(n, distance[size_t(lastSubmerged)]));
    for (const auto& t : poly.triangles) {
        const V3 p[3] = {poly.points[size_t(t[0])], poly.points[size_t(t[1])], poly.points[size_t(t[2])]};
        const float dd[3] = {distance[size_t(t[0])], distance[size_t(t[1])], distance[size_t(t[2])]};
        int below = 0, above = 0;
        for (float value : dd) {
            below += value < 0.0f ? 1 : 0;
            above += value > 0.0f ? 1 : 0;
        }
        if (below == 0) {
            continue;
        }
        if (above == 0) {
            AddTetrahedron(p[0], p[1], p[2], p0, out);
            continue;
        }
        // Walk the triangle's edges in order, keeping the points below and the crossings: the part below
        // as a polygon with the triangle's winding, then fanned.
        V3 polygon[4];
        int count = 0;
        for (int i = 0; i < 3; ++i) {
            const int j = (i + 1) % 3;
            if (dd[i] <= 0.0f) {
                polygon[count++] = p[i];
            }
            if ((dd[i] < 0.0f && dd[j] > 0.0f) || (dd[i] > 0.0f && dd[j] < 0.0f)) {
                const float f = dd[i] / (dd[i] - dd[j]);
                polygon[count++] = Add(p[i], Scale(Sub(p[j], p[i]), f));
            }
        }
        for (int i = 1; i + 1 < count; ++i) {
            AddTetrahedron(polygon[0], polygon[i], polygon[i + 1], p0, out);
        }
    }
    return out;
}

struct Submerged {
    float volume = 0.0f;
    V3 weightedCentre;  // world space, times the volume
};

// Adds the submerged part of the shape placed by frame (the body's pose with any transform shapes above it);
// `centreOffset` is where the primitive polyhedra are centred in that frame.
void AddSubmerged(const physkit::Shape* shape, const physkit::Transform& frame, const V3& centreOffset, const V3& n,
                  float d, Submerged& total) {
    Polyhedron poly;
    float factor = 1.0f;
    switch (shape->GetType()) {
        case physkit::SHAPE_BOX:
            MakeBox(centreOffset, FromKit(shape->GetHalfExtents()), poly);
            break;
        case physkit::SHAPE_SPHERE:
            MakeSphere(centreOffset, shape->GetRadius(), poly);
            break;
        case physkit::SHAPE_CONVEX_VERTICES:
            MakeHull(shape, poly);
            break;
        case physkit::SHAPE_CYLINDER:
        case physkit::SHAPE_CAPSULE: {
            physkit::Vector4 min, max;
            shape->GetAabb(physkit::Transform{}, min, max);
            MakeBox(centreOffset, Scale(Sub(FromKit(max), FromKit(min)), 0.5f), poly);
            factor = shape->GetType() == physkit::SHAPE_CYLINDER ? 0.7853982f : 0.65449846f;
            break;
        }
        case physkit::SHAPE_LIST:
        case physkit::SHAPE_TREE: {
            const int count = shape->GetChildCount();
            for (int i = 0; i < count; ++i) {
                AddSubmerged(shape->GetChild(i), frame, centreOffset, n, d, total);
            }
            return;
        }
        case physkit::SHAPE_TRANSFORM:
            AddSubmerged(shape->GetContainedShape(), Combine(frame, shape->GetChildTransform()), V3{}, n, d, total);
            return;
        default:
            return;
    }
    // The plane in the polyhedron's frame.
    const V3 origin = FromKit(frame.position);
    const V3 localNormal = RotateInverse(frame.rotation, n);
    const float localDistance = Dot(n, origin) + d;
    const Clipped clipped = ClipBelow(poly, localNormal, localDistance);
    if (clipped.volume <= 1e-4f) {
        return;
    }
    const V3 localCentre = Scale(clipped.weightedCentre, 1.0f / clipped.volume);
    const V3 worldCentre = Add(origin, Rotate(frame.rotation, localCentre));
    const float volume = clipped.volume * factor;
    total.volume += volume;
    total.weightedCentre = Add(total.weightedCentre, Scale(worldCentre, volume));
}

// Who a body is to the water: an entity's body, a character, or nothing it keeps.
enum class BodyKind { None, Entity, Character };

BodyKind KindOf(const physkit::Body* body) {
    CPhysicsUserData* data = static_cast<CPhysicsUserData*>(body->GetUserData());
    if (!data) {
        return BodyKind::None;
    }
    if (AsEntityInfo(data)) {
        return BodyKind::Entity;
    }
    return data->type == 4 ? BodyKind::Character : BodyKind::None;
}

}  // namespace PhysicsWaterLocal

float PhysicsShapeVolume(const physkit::Shape* shape) {
    using namespace PhysicsWaterLocal;
    if (!shape) {
        return 0.0f;
    }
    auto boxHalfProduct = [shape] {
        physkit::Vector4 min, max;
        shape->GetAabb(physkit::Transform{}, min, max);
        return (max.x - min.x) * (max.y - min.y) * (max.z - min.z) * 0.125f;
    };
    switch (shape->GetType()) {
        case physkit::SHAPE_SPHERE: {
            const float r = shape->GetRadius();
            return 4.1887903f * r * r * r;
        }
        case physkit::SHAPE_CYLINDER:
            return 6.2831855f * boxHalfProduct();
        case physkit::SHAPE_BOX: {
            const physkit::Vector4& h = shape->GetHalfExtents();
            return 8.0f * h.x * h.y * h.z;
        }
        case physkit::SHAPE_CAPSULE:
            return 5.2359877f * boxHalfProduct();
        case physkit::SHAPE_CONVEX_VERTICES: {
            float volume = 0.0f;
            for (int i = 0; i < shape->GetHullTriangleCount(); ++i) {
                physkit::Vector4 c[3];
                shape->GetHullTriangle(i, c);
                volume += Dot(FromKit(c[0]), Cross(FromKit(c[1]), FromKit(c[2]))) / 6.0f;
            }
            return volume;
        }
        case physkit::SHAPE_LIST:
        case physkit::SHAPE_TREE: {
            float volume = 0.0f;
            for (int i = 0; i < shape->GetChildCount(); ++i) {
                volume += PhysicsShapeVolume(shape->GetChild(i));
            }
            return volume;
        }
        case physkit::SHAPE_TRANSFORM:
            return PhysicsShapeVolume(shape->GetContainedShape());
        default:
            return 0.0f;
    }
}

float PhysicsSubmergedVolume(const physkit::Body* body, const Vec3& normal, float distance, Vec3& centre) {
    using namespace PhysicsWaterLocal;
    Submerged total;
    AddSubmerged(body->GetShape(), body->GetTransform(), FromKit(body->GetCenterOfMassLocal()), FromVec(normal),
                 distance, total);
    if (total.volume <= 1e-4f) {
        centre = Vec3{0.0f, 0.0f, 0.0f};
        return 0.0f;
    }
    // Children combine at their volume-weighted mean centre.
    centre = ToVec(Scale(total.weightedCentre, 1.0f / total.volume));
    return total.volume;
}

CPhysicsWaterPhantom::~CPhysicsWaterPhantom() {
    if (phantom) {
        phantom->SetListener(nullptr);
        if (phantom->GetWorld()) {
            phantom->GetWorld()->RemovePhantom(phantom);
        }
        phantom->RemoveReference();
    }
}

CPhysicsWater::~CPhysicsWater() {
    for (auto& entry : phantoms) {
        delete entry.second;
    }
}

CPhysicsWaterPhantom* CPhysicsWater::CreatePhantom(const Vec3& position, const SPhysicsRotation& rotation,
                                                   const Vec3& halfExtents, const Vec3& localFlow, float density,
                                                   float linearDrag, float angularDrag, int32_t ownerObjectId) {
    using namespace PhysicsWaterLocal;
    physkit::World* world = physicsWorld ? physicsWorld->world : nullptr;
    physkit::Shape* box = physkit::CreateBoxShape(ToKit(FromVec(halfExtents)), 0.0f);
    if (!box || !world) {
        if (box) {
            box->RemoveReference();
        }
        return nullptr;
    }
    physkit::Transform placed;
    placed.rotation = PhysicsRotationToKit(rotation);
    placed.position = ToKit(FromVec(position));
    physkit::Phantom* kitPhantom = physkit::Phantom::Create(box, placed, uint32_t(g_nPhantomLayer));
    box->RemoveReference();
    if (!kitPhantom) {
        return nullptr;
    }
    CPhysicsWaterPhantom* water = new CPhysicsWaterPhantom();
    water->phantom = kitPhantom;
    water->waterId = ++phantomCount;
    water->ownerObjectId = ownerObjectId;
    water->flow = ToVec(Rotate(placed.rotation, FromVec(localFlow)));
    const V3 normal = Rotate(placed.rotation, V3{0.0f, 0.0f, 1.0f});
    water->surfaceNormal = ToVec(normal);
    water->surfaceDistance = -Dot(normal, Add(FromVec(position), Scale(normal, halfExtents.z)));
    water->linearDrag = linearDrag;
    water->angularDrag = angularDrag;
    water->flags = CPhysicsWaterPhantom::kEnabled;
    if (density <= 0.0f) {
        water->flags |= CPhysicsWaterPhantom::kRelativeDensity;
        water->density = 1.0f / std::max(std::fabs(density), 1e-4f);
    } else {
        water->density = density;
    }
    kitPhantom->SetUserData(static_cast<IPhantom*>(water));
    kitPhantom->SetListener(this);
    world->AddPhantom(kitPhantom);
    phantoms[water->waterId] = water;
    return water;
}

void CPhysicsWater::DestroyPhantom(uint32_t id) {
    auto found = phantoms.find(id);
    if (found == phantoms.end()) {
        return;
    }
    delete found->second;
    phantoms.erase(found);
}

CPhysicsWaterPhantom* CPhysicsWater::GetPhantom(uint32_t id) const {
    auto found = phantoms.find(id);
    return found == phantoms.end() ? nullptr : found->second;
}

void CPhysicsWater::ClearFloatingEntities() {
    // Removing a phantom ends its overlaps without telling the listener: the table is emptied below.
    for (auto& entry : phantoms) {
        delete entry.second;
    }
    phantoms.clear();
    phantomCount = 0;
    particleHits.clear();
    std::lock_guard<std::mutex> guard(lock_);
    floating.clear();
}

void CPhysicsWater::AddParticleHit(const SParticleHit& hit) {
    particleHits.push_back(hit);
}

void CPhysicsWater::OnPhantomOverlapBegin(physkit::Phantom* phantom, physkit::Body* body) {
    using namespace PhysicsWaterLocal;
    (void)phantom;
    const BodyKind kind = KindOf(body);
    if (kind == BodyKind::None) {
        return;  // not ours to float
    }
    std::lock_guard<std::mutex> guard(lock_);
    SFloatingEntity& entry = floating[body->GetSerial()];
    entry.body = body;
    if (++entry.overlapCount != 1) {
        return;
    }
    if (kind == BodyKind::Character) {
        entry.isCharacter = true;
        return;
    }
    entry.volume = PhysicsShapeVolume(body->GetShape());
    physkit::Vector4 min, max;
    body->GetShape()->GetAabb(body->GetTransform(), min, max);
    const float largest = std::max({max.x - min.x, max.y - min.y, max.z - min.z}) * 0.5f;
    entry.sizeSq = (2.0f * largest) * (2.0f * largest);
}

void CPhysicsWater::OnPhantomOverlapEnd(physkit::Phantom* phantom, physkit::Body* body) {
    (void)phantom;
    if (PhysicsWaterLocal::KindOf(body) == PhysicsWaterLocal::BodyKind::None) {
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    auto found = floating.find(body->GetSerial());
    if (found != floating.end() && --found->second.overlapCount == 0) {
        floating.erase(found);
    }
}

void CPhysicsWater::Push(const CPhysicsWaterPhantom& water, SFloatingEntity& entry, float gravity, float dt) {
    using namespace PhysicsWaterLocal;
    physkit::Body* body = entry.body;
    Vec3 centreOut;
    const float submerged = PhysicsSubmergedVolume(body, water.surfaceNormal, water.surfaceDistance, centreOut);
    const V3 c = FromVec(centreOut);
    const float m = body->GetMass();
    const float submergedMass = m * submerged / entry.volume;
    const float waterDensity =
        (water.flags & CPhysicsWaterPhantom::kRelativeDensity) ? (m / entry.volume) * water.density : water.density;
    const V3 r = Sub(c, FromKit(body->GetCenterOfMassInWorld()));
    const V3 angular = FromKit(body->GetAngularVelocity());
    const V3 pointVelocity = Add(FromKit(body->GetLinearVelocity()), Cross(angular, r));
    const V3 force = Add(Scale(Sub(FromVec(water.flow), pointVelocity), water.linearDrag * submergedMass),
                         Scale(FromVec(water.surfaceNormal), waterDensity * submerged * gravity));
    const V3 torque = Sub(Cross(r, force), Scale(angular, entry.sizeSq * water.angularDrag * submergedMass));
    body->ApplyPointImpulse(ToKit(Scale(force, dt)), ToKit(c));
    body->ApplyAngularImpulse(ToKit(Scale(torque, dt)));
}

void CPhysicsWater::Report(const SFloatingEntity& entry, const char* what) {
    using namespace PhysicsWaterLocal;
    const CPhysicsWaterPhantom* water = GetPhantom(entry.waterId);
    if (!water) {
        return;
    }
    int32_t objectId = -1, entityId = 0, bone = -1;
    CPhysicsUserData* data = static_cast<CPhysicsUserData*>(entry.body->GetUserData());
    if (CPhysicsEntityInfo* info = AsEntityInfo(data)) {
        objectId = PhysicsEntityAgent(info->entity);
        entityId = PhysicsEntityId(info->entity);
        bone = info->bone;
    } else {
        CPhysicsCharacter* character = static_cast<CPhysicsCharacter*>(data);
        CPhysicsCharacter::SAgentRecord* record = character->owner ? character->owner->GetAgentRecord() : nullptr;
        if (!record) {
            return;
        }
        objectId = record->objectId;
        entityId = PhysicsEntityId(record->entity);
    }
    const V3 position = FromKit(entry.body->GetPosition());
    const V3 normal = FromVec(water->surfaceNormal);
    const V3 surface = Sub(position, Scale(normal, Dot(normal, position) + water->surfaceDistance));
    const V3 velocity = FromKit(entry.body->GetLinearVelocity());
    PhysicsAgentEvent(entry.ownerObjectId, EVENT_PHYSICS_GAMEPLAY,
                      {SPhysicsEventArg::FromText(what), SPhysicsEventArg::FromInt(objectId),
                       SPhysicsEventArg::FromInt(entityId), SPhysicsEventArg::FromInt(bone),
                       SPhysicsEventArg::FromFloat(std::sqrt(Dot(velocity, velocity))),
                       SPhysicsEventArg::FromFloat(surface.x), SPhysicsEventArg::FromFloat(surface.y),
                       SPhysicsEventArg::FromFloat(surface.z)});
}

void CPhysicsWater::Update(float simulatedTime) {
    ++updateCounter;
    const float gravity = physicsWorld ? physicsWorld->gravity : 9.81f;
    for (auto& box : phantoms) {
        CPhysicsWaterPhantom& water = *box.second;
        if (!water.IsEnabled() || !water.phantom) {
            continue;
        }
        // The bodies the box holds now, in serial order.
        std::vector<physkit::Body*> inside;
        for (int i = 0; i < water.phantom->GetOverlapCount(); ++i) {
            inside.push_back(water.phantom->GetOverlap(i));
        }
        std::sort(inside.begin(), inside.end(),
                  [](const physkit::Body* a, const physkit::Body* b) { return a->GetSerial() < b->GetSerial(); });
        for (physkit::Body* body : inside) {
            auto found = floating.find(body->GetSerial());
            if (found == floating.end() || found->second.stamp >= updateCounter) {
                continue;
            }
            SFloatingEntity& entry = found->second;
            entry.prevStamp = entry.stamp;
            entry.waterId = water.waterId;
            entry.ownerObjectId = water.ownerObjectId;
            entry.stamp = updateCounter;
            const physkit::MotionType motion = body->GetMotionType();
            if (motion == physkit::MOTION_FIXED || motion == physkit::MOTION_KEYFRAMED || !body->IsActive() ||
                entry.isCharacter || entry.volume <= 0.0f) {
                continue;
            }
            Push(water, entry, gravity, simulatedTime);
        }
    }
    for (const auto& item : floating) {
        const SFloatingEntity& entry = item.second;
        if (entry.stamp == updateCounter && entry.prevStamp + 1 < updateCounter) {
            Report(entry, "ObjectEnteredPhantom");
        } else if (entry.stamp + 1 == updateCounter) {
            Report(entry, "ObjectLeftPhantom");
        }
    }
    for (const SParticleHit& hit : particleHits) {
        PhysicsAgentEvent(hit.ownerObjectId, EVENT_PHYSICS_GAMEPLAY,
                          {SPhysicsEventArg::FromText("ParticleHitPhantom"), SPhysicsEventArg::FromInt(hit.emitterAgentId),
                           SPhysicsEventArg::FromFloat(hit.position.x), SPhysicsEventArg::FromFloat(hit.position.y),
                           SPhysicsEventArg::FromFloat(hit.position.z)});
    }
    particleHits.clear();
}
