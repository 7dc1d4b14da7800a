// CPhysicsWater: water boxes, the floating-body table, clipped submerged volumes, buoyancy and water events.
#include "physics/PhysicsWater.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "entity/EntityBase.h"
#include "physics/PhysicsCharacter.h"
#include "physics/PhysicsLayers.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsServices.h"
#include "physics/PhysicsUserData.h"
#include "physics/PhysicsWorld.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitShape.h"
#include "platform/physkit/PhysKitWorld.h"

namespace PhysicsWaterLocal {

// Finds how much of a body lies under a water box's surface and pushes the body accordingly.
// Overlap callbacks keep a table of bodies keyed by serial, with the volume and size measured on
// entry; Update, run after each world step, walks the boxes, stamps the bodies it finds and lets
// Push apply impulses. Push gets the submerged volume and its centre by swapping the shape for a
// closed triangle mesh and clipping that against the surface plane. Update then compares stamps to
// decide which enter and leave events Report sends. The mutex guards the table in the callbacks
// and when it is cleared.
struct V3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

V3 Add(const V3& a, const V3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 Sub(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Scale(const V3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(const V3& a, const V3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 FromKit(const physkit::Vector4& v) { return {v.x, v.y, v.z}; }
physkit::Vector4 ToKit(const V3& v) { return {v.x, v.y, v.z, 0.0f}; }
V3 FromVec(const Vec3& v) { return {v.x, v.y, v.z}; }
Vec3 ToVec(const V3& v) { return Vec3{v.x, v.y, v.z}; }

// v turned by the kit quaternion q.
V3 Rotate(const physkit::Quaternion& q, const V3& v) {
    // This shortcut for q * v * conjugate(q) holds for unit quaternions; another length would
    // scale the result as well as turn it.
    const V3 u{q.x, q.y, q.z};
    const V3 t = Scale(Cross(u, v), 2.0f);
    return Add(Add(v, Scale(t, q.w)), Cross(u, t));
}
V3 RotateInverse(const physkit::Quaternion& q, const V3& v) {
    // Negating the vector part gives the conjugate, which is the inverse for a unit quaternion, so
    // no division is needed.
    return Rotate(physkit::Quaternion{-q.x, -q.y, -q.z, q.w}, v);
}
// The product a * b turns a vector by b first and then by a, the order Combine relies on.
physkit::Quaternion Multiply(const physkit::Quaternion& a, const physkit::Quaternion& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
// Maps a point from the child's frame to the space the parent is placed in: the child's rotation
// and offset apply first, then the parent's. Swapping the arguments gives a different pose.
physkit::Transform Combine(const physkit::Transform& parent, const physkit::Transform& child) {
    physkit::Transform out;
    out.rotation = Multiply(parent.rotation, child.rotation);
    out.position = ToKit(Add(FromKit(parent.position), Rotate(parent.rotation, FromKit(child.position))));
    return out;
}

using SProxyMesh = CPhysicsWater::SProxyMesh;

// Copies the kit's hull triangles with three vertices of their own each, so corners shared by
// neighbours are repeated. Clipping needs closed faces and a consistent winding, not shared
// indices. The corners are used as the shape gives them, without the centre offset the primitive
// meshes take.
void MakeHull(const physkit::Shape* shape, SProxyMesh& out) {
    const int count = shape->GetHullTriangleCount();
    for (int i = 0; i < count; ++i) {
        physkit::Vector4 corners[3];
        shape->GetHullTriangle(i, corners);
        const int32_t base = int32_t(out.vertices.size());
        for (const physkit::Vector4& corner : corners) {
            out.vertices.push_back(ToVec(FromKit(corner)));
        }
        out.triangles.push_back({base, base + 1, base + 2});
    }
}

// The part of the mesh below the plane n . p + d = 0 (all in the mesh's frame).
CPhysicsWater::SSubmergedMoment ClipBelow(const SProxyMesh& mesh, const V3& n, float d) {
    CPhysicsWater::SSubmergedMoment out;
    std::vector<float> distance(mesh.vertices.size());
    int lastSubmerged = -1;
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        distance[i] = Dot(n, FromVec(mesh.vertices[i])) + d;
        // The small slack treats a shape that barely touches the surface as dry. One vertex deeper
        // than this is enough to clip the whole mesh.
        if (distance[i] < -1e-4f) {
            lastSubmerged = int(i);
        }
    }
    if (lastSubmerged < 0) {
        return out;
    }
    // The fan's apex on the plane, below a submerged vertex.
    const Vec3 reference =
        ToVec(Sub(FromVec(mesh.vertices[size_t(lastSubmerged)]), Scale(n, distance[size_t(lastSubmerged)])));
    // Because the apex lies in the cutting plane, the flat cap that would close the cut mesh forms
    // tetrahedra of zero height with it. The cap can therefore be left out, and the clipped outer
    // triangles alone add up to the right volume. Putting the apex on the plane needs n to have
    // unit length.
    for (const auto& t : mesh.triangles) {
        const Vec3 corners[3] = {mesh.vertices[size_t(t[0])], mesh.vertices[size_t(t[1])], mesh.vertices[size_t(t[2])]};
        const float heights[3] = {distance[size_t(t[0])], distance[size_t(t[1])], distance[size_t(t[2])]};
        CPhysicsWater::AccumulateSubmergedMoment(corners, heights, reference, out);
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
    // Leaf shapes fill this mesh and fall through to the clipping below; lists and transforms
    // recurse and return, adding to total through their children.
    SProxyMesh mesh;
    float factor = 1.0f;
    switch (shape->GetType()) {
        case physkit::SHAPE_BOX:
            CPhysicsWater::BuildBoxMesh(ToVec(centreOffset), ToVec(FromKit(shape->GetHalfExtents())), mesh);
            break;
        case physkit::SHAPE_SPHERE:
            CPhysicsWater::BuildSphereMesh(ToVec(centreOffset), shape->GetRadius(), mesh);
            break;
        case physkit::SHAPE_CONVEX_VERTICES:
            MakeHull(shape, mesh);
            break;
        case physkit::SHAPE_CYLINDER:
        case physkit::SHAPE_CAPSULE: {
            physkit::Vector4 min, max;
            shape->GetAabb(physkit::Transform{}, min, max);
            // Cylinders and capsules are clipped as their bounding box, measured with an identity
            // transform so that it lines up with the shape's own axes.
            CPhysicsWater::BuildBoxMesh(ToVec(centreOffset), ToVec(Scale(Sub(FromKit(max), FromKit(min)), 0.5f)), mesh);
            // Scales the box's volume down to the shape's and must agree with GetShapeVolume,
            // since Push divides one by the other. There the full box product is multiplied by
            // 0.125 and then by 6.2831855 for a cylinder, which is 0.7853982, or by 5.2359877 for
            // a capsule, which is 0.65449846. A fully sunk cylinder or capsule thus gives a ratio
            // of 1.
            factor = shape->GetType() == physkit::SHAPE_CYLINDER ? 0.7853982f : 0.65449846f;
            break;
        }
        case physkit::SHAPE_LIST: {
            const int count = shape->GetChildCount();
            for (int i = 0; i < count; ++i) {
                // Children share the frame and add up separately, so where two children overlap,
                // the common part counts twice, as it does in GetShapeVolume.
                AddSubmerged(shape->GetChild(i), frame, centreOffset, n, d, total);
            }
            return;
        }
        case physkit::SHAPE_TRANSFORM:
            // The contained shape gets its own frame, and the offset starts again at zero because
            // the child transform now says where it sits.
            AddSubmerged(shape->GetContainedShape(), Combine(frame, shape->GetChildTransform()), V3{}, n, d, total);
            return;
        default:
            return;
    }
    // The plane in the polyhedron's frame.
    const V3 origin = FromKit(frame.position);
    // Moving the plane into the mesh's frame is cheaper than moving the vertices out. For an
    // unrotated frame at height 3 and a surface at height 5, n is (0, 0, 1) and d is -5, so
    // localDistance is -2 and points with local z under 2 are submerged.
    const V3 localNormal = RotateInverse(frame.rotation, n);
    const float localDistance = Dot(n, origin) + d;
    const CPhysicsWater::SSubmergedMoment clipped = ClipBelow(mesh, localNormal, localDistance);
    // Leaves before the division below when the clipped volume is zero, negative through rounding,
    // or too small to give a steady centre.
    if (clipped.volume <= 1e-4f) {
        return;
    }
    const V3 localCentre = Scale(FromVec(clipped.moment), 1.0f / clipped.volume);
    const V3 worldCentre = Add(origin, Rotate(frame.rotation, localCentre));
    // The factor is applied after the centre is worked out: it changes how much volume counts, not
    // where its middle lies.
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
    // The entity test comes first because it looks at bit 0 alone, whatever the other bits hold.
    // Type 4 has that bit clear, so the two kinds cannot be confused.
    if (AsEntityInfo(data)) {
        return BodyKind::Entity;
    }
    return data->type == 4 ? BodyKind::Character : BodyKind::None;
}

}  // namespace PhysicsWaterLocal

// Works from the shape alone, so the result does not depend on the body's pose. Push uses it as
// the divisor for the submerged share, and Update skips bodies for which it is 0. Kinds that give
// 0 here also add nothing in AddSubmerged.
float CPhysicsWater::GetShapeVolume(const physkit::Shape* shape) {
    using namespace PhysicsWaterLocal;
    if (!shape) {
        return 0.0f;
    }
    auto boxHalfProduct = [shape] {
        physkit::Vector4 min, max;
        shape->GetAabb(physkit::Transform{}, min, max);
        // The product of the three half extents: 0.125 is one half cubed. For a cylinder of radius
        // 1 and height 2 along an axis of the box, the extents 2, 2 and 2 give 1, and the cylinder
        // case returns 6.2831855, which is pi * r * r * h.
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
                // Signed volume of the tetrahedron between the triangle and the origin. With
                // outward winding the parts outside the hull cancel, so the origin need not lie
                // inside it.
                volume += Dot(FromKit(c[0]), Cross(FromKit(c[1]), FromKit(c[2]))) / 6.0f;
            }
            return volume;
        }
        case physkit::SHAPE_LIST: {
            float volume = 0.0f;
            for (int i = 0; i < shape->GetChildCount(); ++i) {
                volume += GetShapeVolume(shape->GetChild(i));
            }
            return volume;
        }
        case physkit::SHAPE_TRANSFORM:
            // Turning or moving the contained shape does not change its volume, so the child
            // transform is left out.
            return GetShapeVolume(shape->GetContainedShape());
        // A bounding-volume tree is no list: like the meshes it holds, it has no volume and does not float.
        default:
            return 0.0f;
    }
}

void CPhysicsWater::BuildBoxMesh(const Vec3& centre, const Vec3& halfExtents, SProxyMesh& out) {
    // Indices count from the vertices already present, so that a mesh can be appended to one that
    // is not empty.
    const int32_t base = int32_t(out.vertices.size());
    // x slowest, z fastest: corner index bits 4 = +x, 2 = +y, 1 = +z.
    for (int i = 0; i < 8; ++i) {
        out.vertices.push_back(Vec3{centre.x + ((i & 4) ? halfExtents.x : -halfExtents.x),
                                    centre.y + ((i & 2) ? halfExtents.y : -halfExtents.y),
                                    centre.z + ((i & 1) ? halfExtents.z : -halfExtents.z)});
    }
    // Two triangles a face, wound outward.
    static const int32_t kTriangles[12][3] = {{0, 1, 3}, {0, 3, 2}, {6, 3, 7}, {6, 2, 3}, {4, 6, 5}, {6, 7, 5},
                                              {4, 5, 0}, {0, 5, 1}, {5, 7, 1}, {7, 3, 1}, {0, 6, 4}, {0, 2, 6}};
    for (const auto& t : kTriangles) {
        out.triangles.push_back({base + t[0], base + t[1], base + t[2]});
    }
}

void CPhysicsWater::BuildSphereMesh(const Vec3& centre, float radius, SProxyMesh& out) {
    using namespace PhysicsWaterLocal;
    const float r = radius;
    // The four equator corners sit on the diagonals, so each coordinate is r / sqrt(2) to keep
    // them at distance r from the centre.
    const float a = r / std::sqrt(2.0f);
    const V3 c = FromVec(centre);
    // An octahedron subdivided once: the poles, then the equator from (-, -) round to (-, +).
    const V3 corners[6] = {{0.0f, 0.0f, r}, {0.0f, 0.0f, -r}, {-a, -a, 0.0f},
                           {a, -a, 0.0f},   {a, a, 0.0f},     {-a, a, 0.0f}};
    static const int32_t kFaces[8][3] = {{0, 3, 4}, {0, 4, 5}, {0, 5, 2}, {0, 2, 3},
                                         {1, 4, 3}, {1, 5, 4}, {1, 2, 5}, {1, 3, 2}};
    const int32_t base = int32_t(out.vertices.size());
    for (const V3& corner : corners) {
        out.vertices.push_back(ToVec(Add(c, corner)));
    }
    auto onSphere = [r](const V3& p, const V3& q) {
        const V3 m = Scale(Add(p, q), 0.5f);
        const float length = std::sqrt(Dot(m, m));
        // Two corners of a face are a quarter turn apart, so their midpoint lies r / sqrt(2) from
        // the centre and is stretched back to r. The finished mesh is inscribed in the sphere and
        // encloses less than it: about 2.94 for radius 1, where GetShapeVolume gives 4.19.
        return Scale(m, r / length);
    };
    // Each face's three edge midpoints, pushed out to the sphere, are its own (none shared between faces).
    for (const auto& f : kFaces) {
        out.vertices.push_back(ToVec(Add(c, onSphere(corners[f[0]], corners[f[1]]))));
        out.vertices.push_back(ToVec(Add(c, onSphere(corners[f[1]], corners[f[2]]))));
        out.vertices.push_back(ToVec(Add(c, onSphere(corners[f[2]], corners[f[0]]))));
    }
    // The middle triangle of each face stands in for the flat face, then the face's three corner triangles.
    for (int32_t i = 0; i < 8; ++i) {
        // The six corners come first and then three midpoints a face, stored in the order ab, bc,
        // ca. Face 2, for instance, owns vertices 12, 13 and 14 after base.
        const int32_t ab = base + 6 + 3 * i, bc = ab + 1, ca = ab + 2;
        out.triangles.push_back({ab, bc, ca});
    }
    for (int32_t i = 0; i < 8; ++i) {
        const int32_t fa = base + kFaces[i][0], fb = base + kFaces[i][1], fc = base + kFaces[i][2];
        const int32_t ab = base + 6 + 3 * i, bc = ab + 1, ca = ab + 2;
        // The three corner triangles keep the face's own winding, so they face outward like the
        // middle one.
        out.triangles.push_back({fa, ab, ca});
        out.triangles.push_back({ab, fb, bc});
        out.triangles.push_back({bc, fc, ca});
    }
}

void CPhysicsWater::AccumulateSubmergedMoment(const Vec3 (&corners)[3], const float (&heights)[3],
                                              const Vec3& reference, SSubmergedMoment& moment) {
    using namespace PhysicsWaterLocal;
    const V3 o = FromVec(reference);
    auto addTetrahedron = [&](const V3& a, const V3& b, const V3& t) {
        // Positive when the triangle faces away from the reference point and negative when it
        // faces towards it. These signs let the sum over a closed mesh come out right even when
        // the reference lies outside the clipped part.
        const float volume = Dot(Cross(Sub(b, a), Sub(t, a)), Sub(a, o)) / 6.0f;
        moment.volume += volume;
        // A tetrahedron's centre is the mean of its four corners, hence the quarter. Storing
        // volume times centre lets the parts be added; ClipBelow's caller divides by the volume at
        // the end.
        moment.moment = ToVec(Add(FromVec(moment.moment), Scale(Add(Add(a, b), Add(t, o)), volume * 0.25f)));
    };
    const V3 p[3] = {FromVec(corners[0]), FromVec(corners[1]), FromVec(corners[2])};
    const float* h = heights;
    int below = 0, above = 0;
    for (int i = 0; i < 3; ++i) {
        // Corners exactly on the plane count as neither below nor above. A triangle that merely
        // touches the surface from above is dropped, and one that touches it from below is taken
        // whole.
        below += h[i] < 0.0f ? 1 : 0;
        above += h[i] > 0.0f ? 1 : 0;
    }
    if (below == 0) {
        return;
    }
    if (above == 0) {
        addTetrahedron(p[0], p[1], p[2]);
        return;
    }
    // Walk the triangle's edges in order, keeping the points below and the crossings: the part below as a
    // polygon with the triangle's winding, then fanned.
    V3 polygon[4];
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        // Corners on the plane are kept here, and the strict test below then finds no crossing at
        // them, so such a point is not added twice.
        if (h[i] <= 0.0f) {
            polygon[count++] = p[i];
        }
        if ((h[i] < 0.0f && h[j] > 0.0f) || (h[i] > 0.0f && h[j] < 0.0f)) {
            // The signs differ strictly, so the divisor cannot be zero. With heights -1, -3 and 1,
            // the edge from the second corner to the third crosses at -3 / -4 = 0.75 of its
            // length, and the edge back to the first at 1 / 2 = 0.5. Together with the two lower
            // corners this makes a quad, fanned into two tetrahedra.
            const float f = h[i] / (h[i] - h[j]);
            polygon[count++] = Add(p[i], Scale(Sub(p[j], p[i]), f));
        }
    }
    for (int i = 1; i + 1 < count; ++i) {
        addTetrahedron(polygon[0], polygon[i], polygon[i + 1]);
    }
}

bool CPhysicsWater::HasEntry(uint32_t serial) const { return floating.find(serial) != floating.end(); }

float PhysicsSubmergedVolume(const physkit::Body* body, const Vec3& normal, float distance, Vec3& centre) {
    using namespace PhysicsWaterLocal;
    Submerged total;
    // The plane has no sides: whatever part of the shape is under it counts, including parts that
    // stick out past the edges or the bottom of the water box. Primitives held directly by the
    // body are centred on its local centre of mass.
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
        // The listener is detached before the phantom leaves the world, so that nothing the kit
        // does during removal calls back into the CPhysicsWater that is deleting this box.
        phantom->SetListener(nullptr);
        if (phantom->GetWorld()) {
            phantom->GetWorld()->RemovePhantom(phantom);
        }
        phantom->RemoveReference();
    }
}

CPhysicsWater::~CPhysicsWater() {
    for (auto& entry : phantoms) {
        // The map owns its boxes through raw pointers, and deleting one also takes its phantom out
        // of the kit world.
        delete entry.second;
    }
}

CPhysicsWaterPhantom* CPhysicsWater::CreatePhantom(const Vec3& position, const SPhysicsRotation& rotation,
                                                   const Vec3& halfExtents, const Vec3& localFlow, float density,
                                                   float linearDrag, float angularDrag, int32_t ownerObjectId) {
    using namespace PhysicsWaterLocal;
    physkit::World* world = physicsWorld ? physicsWorld->world : nullptr;
    // The shape is made before the world is checked, which is why the failure path has to release
    // it when only the world is absent.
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
    // Gives up this function's own reference whether or not the phantom was made, so the early
    // return below has nothing left to clean up.
    box->RemoveReference();
    if (!kitPhantom) {
        return nullptr;
    }
    CPhysicsWaterPhantom* water = new CPhysicsWaterPhantom();
    water->phantom = kitPhantom;
    // Ids start at 1, and a failed creation uses none up. They are not reused until
    // ClearFloatingEntities resets the counter, which also keeps the boxes in creation order in
    // the map.
    water->waterId = ++phantomCount;
    water->ownerObjectId = ownerObjectId;
    // The flow is turned to world space once, here; turning the phantom later would not turn it,
    // nor the surface plane computed next.
    water->flow = ToVec(Rotate(placed.rotation, FromVec(localFlow)));
    const V3 normal = Rotate(placed.rotation, V3{0.0f, 0.0f, 1.0f});
    water->surfaceNormal = ToVec(normal);
    // The plane goes through the middle of the box's top face. An unrotated box at height 10 with
    // a half height of 2 has its surface at 12, so the distance is -12, and a point at height 11
    // gives -1, which means submerged.
    water->surfaceDistance = -Dot(normal, Add(FromVec(position), Scale(normal, halfExtents.z)));
    water->linearDrag = linearDrag;
    water->angularDrag = angularDrag;
    water->flags = CPhysicsWaterPhantom::kEnabled;
    if (density <= 0.0f) {
        water->flags |= CPhysicsWaterPhantom::kRelativeDensity;
        // A value of -2 stores 0.5, water half as dense as the body. The floor of 1e-4 keeps a
        // value of 0 from dividing by zero and caps the stored ratio at about 10000.
        water->density = 1.0f / std::max(std::fabs(density), 1e-4f);
    } else {
        water->density = density;
    }
    // The class has two bases and the slot is an untyped pointer, so the address stored must be
    // that of the IPhantom part for a cast back to IPhantom to be valid.
    kitPhantom->SetUserData(static_cast<IPhantom*>(water));
    // User data and listener are in place before the phantom joins the world, so that overlaps
    // starting from then on can be reported.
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
    // Deleted before the erase, which destroys the map node holding the pointer.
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
    // The lock is taken for the table alone, the member shared with the overlap callbacks.
    std::lock_guard<std::mutex> guard(m_lock);
    floating.clear();
}

// Queued until the next Update sends it as an event; clearing the level first drops it.
void CPhysicsWater::AddParticleHit(const SParticleHit& hit) { particleHits.push_back(hit); }

void CPhysicsWater::OnPhantomOverlapBegin(physkit::Phantom* phantom, physkit::Body* body) {
    using namespace PhysicsWaterLocal;
    (void)phantom;
    const BodyKind kind = KindOf(body);
    if (kind == BodyKind::None) {
        return;  // not ours to float
    }
    std::lock_guard<std::mutex> guard(m_lock);
    SFloatingEntity& entry = floating[body->GetSerial()];
    entry.body = body;
    // Counts the boxes the body is in. The measuring below runs when the count goes from 0 to 1,
    // so a second, overlapping box does not repeat it.
    if (++entry.overlapCount != 1) {
        return;
    }
    if (kind == BodyKind::Character) {
        // Volume stays 0 for a character, but its entry is still needed so that Update can stamp
        // it and send its events.
        entry.isCharacter = true;
        return;
    }
    entry.volume = GetShapeVolume(body->GetShape());
    physkit::Vector4 min, max;
    body->GetShape()->GetAabb(body->GetTransform(), min, max);
    const float largest = std::max({max.x - min.x, max.y - min.y, max.z - min.z}) * 0.5f;
    // Square of the longest side of the world bounding box: sides of 1, 2 and 4 give 16. It is
    // measured on entry and not refreshed as the body turns. Push scales the spin damping with it.
    entry.sizeSq = (2.0f * largest) * (2.0f * largest);
}

void CPhysicsWater::OnPhantomOverlapEnd(physkit::Phantom* phantom, physkit::Body* body) {
    (void)phantom;
    if (PhysicsWaterLocal::KindOf(body) == PhysicsWaterLocal::BodyKind::None) {
        return;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = floating.find(body->GetSerial());
    // The entry goes when the last box lets go, so a body passing between overlapping boxes keeps
    // its measurements and stamps.
    if (found != floating.end() && --found->second.overlapCount == 0) {
        floating.erase(found);
    }
}

void CPhysicsWater::Push(const CPhysicsWaterPhantom& water, SFloatingEntity& entry, float gravity, float dt) {
    using namespace PhysicsWaterLocal;
    physkit::Body* body = entry.body;
    Vec3 centreOut;
    // With nothing under the surface this returns 0 and the world origin as the centre. The force
    // and the damping both scale with the submerged volume, so the impulses are then zero and the
    // odd centre has no effect.
    const float submerged = PhysicsSubmergedVolume(body, water.surfaceNormal, water.surfaceDistance, centreOut);
    const V3 c = FromVec(centreOut);
    const float m = body->GetMass();
    // The share of the body's mass that is under water. Update has already skipped entries with a
    // volume of 0 or less, which this division relies on.
    const float submergedMass = m * submerged / entry.volume;
    // For relative water the body's own density is the unit. A body of mass 10 and volume 2 has
    // density 5; with a stored ratio of 2 the water has 10, so in still, level water it balances
    // with half its volume submerged.
    const float waterDensity =
        (water.flags & CPhysicsWaterPhantom::kRelativeDensity) ? (m / entry.volume) * water.density : water.density;
    const V3 r = Sub(c, FromKit(body->GetCenterOfMassInWorld()));
    const V3 angular = FromKit(body->GetAngularVelocity());
    const V3 pointVelocity = Add(FromKit(body->GetLinearVelocity()), Cross(angular, r));
    // Drag pulls the velocity at the submerged centre towards the current, so a resting body is
    // carried along and a faster one is slowed. Lift acts along the surface normal, so a tilted
    // box pushes at a tilt.
    const V3 force = Add(Scale(Sub(FromVec(water.flow), pointVelocity), water.linearDrag * submergedMass),
                         Scale(FromVec(water.surfaceNormal), waterDensity * submerged * gravity));
    const V3 torque = Sub(Cross(r, force), Scale(angular, entry.sizeSq * water.angularDrag * submergedMass));
    body->ApplyPointImpulse(ToKit(Scale(force, dt)), ToKit(c));
    body->ApplyAngularImpulse(ToKit(Scale(torque, dt)));
}

void CPhysicsWater::Report(const SFloatingEntity& entry, const char* what) {
    using namespace PhysicsWaterLocal;
    const CPhysicsWaterPhantom* water = GetPhantom(entry.waterId);
    // The entry stores an id, not a pointer, so a box destroyed since the body was stamped is
    // noticed here and no event is sent.
    if (!water) {
        return;
    }
    int32_t objectId = -1, entityId = 0, bone = -1;
    CPhysicsUserData* data = static_cast<CPhysicsUserData*>(entry.body->GetUserData());
    if (CPhysicsEntityInfo* info = AsEntityInfo(data)) {
        objectId = EntityAgentOf(info->entity);
        entityId = EntityIdOf(info->entity);
        bone = info->bone;
    } else {
        // The cast relies on the overlap callback having admitted just entity infos and type 4
        // user data; a new kind accepted by KindOf would need its own branch here.
        CPhysicsCharacter* character = static_cast<CPhysicsCharacter*>(data);
        CPhysicsCharacter::SAgentRecord* record = character->owner ? character->owner->GetAgentRecord() : nullptr;
        if (!record) {
            return;
        }
        objectId = record->objectId;
        entityId = EntityIdOf(record->entity);
    }
    const V3 position = FromKit(entry.body->GetPosition());
    const V3 normal = FromVec(water->surfaceNormal);
    // Drops the body's position straight onto the surface plane along the normal. With the surface
    // at 12 and the body at 11, the signed distance is -1 and the reported height is 12.
    const V3 surface = Sub(position, Scale(normal, Dot(normal, position) + water->surfaceDistance));
    const V3 velocity = FromKit(entry.body->GetLinearVelocity());
    PhysicsAgentEvent(
        entry.ownerObjectId, EVENT_PHYSICS_GAMEPLAY,
        {SPhysicsEventArg::FromText(what), SPhysicsEventArg::FromInt(objectId), SPhysicsEventArg::FromInt(entityId),
         SPhysicsEventArg::FromInt(bone), SPhysicsEventArg::FromFloat(std::sqrt(Dot(velocity, velocity))),
         SPhysicsEventArg::FromFloat(surface.x), SPhysicsEventArg::FromFloat(surface.y),
         SPhysicsEventArg::FromFloat(surface.z)});
}

void CPhysicsWater::Update(float simulatedTime) {
    // Raised before the boxes are walked, so a stamp equal to the counter means the body was found
    // in water during this call.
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
        // The kit's list order is not relied on: sorting by serial keeps the order of the impulses
        // the same for the same set of bodies.
        std::sort(inside.begin(), inside.end(),
                  [](const physkit::Body* a, const physkit::Body* b) { return a->GetSerial() < b->GetSerial(); });
        for (physkit::Body* body : inside) {
            // The phantom can also overlap bodies the callback turned away. Testing first matters
            // because the subscript below would create an empty entry for them.
            if (!HasEntry(body->GetSerial())) {
                continue;
            }
            SFloatingEntity& entry = floating[body->GetSerial()];
            // A box with a lower id has already handled this body in this call, so it is neither
            // pushed twice nor assigned to a second box.
            if (entry.stamp >= updateCounter) {
                continue;
            }
            // The old stamp is saved before it is overwritten; the event loop needs both to tell a
            // fresh entry from a continued stay.
            entry.prevStamp = entry.stamp;
            entry.waterId = water.waterId;
            entry.ownerObjectId = water.ownerObjectId;
            entry.stamp = updateCounter;
            const physkit::MotionType motion = body->GetMotionType();
            // These bodies get no push but have already been stamped, so a body that falls asleep
            // in the water is not reported as having left.
            if (motion == physkit::MOTION_FIXED || motion == physkit::MOTION_KEYFRAMED || !body->IsActive() ||
                entry.isCharacter || entry.volume <= 0.0f) {
                continue;
            }
            Push(water, entry, gravity, simulatedTime);
        }
    }
    for (const auto& item : floating) {
        const SFloatingEntity& entry = item.second;
        // A gap between the two stamps means a fresh entry. At counter 10, a previous stamp of 9
        // is a continued stay, while 5 means the body was out of the water in between.
        if (entry.stamp == updateCounter && entry.prevStamp + 1 < updateCounter) {
            Report(entry, "ObjectEnteredPhantom");
        } else if (entry.stamp + 1 == updateCounter) {
            // Reached when the body was stamped in the last call but not in this one, for instance
            // because its box was disabled. On the next call the stamp is two behind, so the event
            // is not repeated.
            Report(entry, "ObjectLeftPhantom");
        }
    }
    for (const SParticleHit& hit : particleHits) {
        PhysicsAgentEvent(hit.ownerObjectId, EVENT_PHYSICS_GAMEPLAY,
                          {SPhysicsEventArg::FromText("ParticleHitPhantom"),
                           SPhysicsEventArg::FromInt(hit.emitterAgentId), SPhysicsEventArg::FromFloat(hit.position.x),
                           SPhysicsEventArg::FromFloat(hit.position.y), SPhysicsEventArg::FromFloat(hit.position.z)});
    }
    particleHits.clear();
}
