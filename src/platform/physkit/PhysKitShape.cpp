// physkit shapes over the library's shapes: primitives, hulls, lists, trees and transforms.
#include "platform/physkit/PhysKitLocal.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <LinearMath/btConvexHullComputer.h>

#include <cmath>

namespace physkit {

// A library shape margin of 0 makes the convex distance queries unstable; sharp shapes keep this much.
constexpr float kPhysKitSmallestMargin = 0.001f;
// Below this many children a ray tries each child's box in turn as cheaply as it would walk a tree.
constexpr int kListTreeMinChildren = 4;

// The makers trust their arguments: the Create functions at the end of the file check ranges and
// null pointers first. Only Cylinder and ConvexVertices can still return null, for input whose
// flaw shows up in the geometry itself.
struct ShapeFactory {
    static Shape* Make(ShapeType type) {
        Shape* shape = new Shape();
        shape->m_type = type;
        shape->m_native = new Shape::Native();
        return shape;
    }
    static void Finish(Shape* shape, btCollisionShape* native) {
        // The user pointer leads from a library shape back to its kit shape. Lists store their
        // children only as library shapes, so GetChild and the destructor depend on it.
        native->setUserPointer(shape);
        shape->m_native->shape = native;
    }
    static Shape* Sphere(float radius) {
        Shape* shape = Make(SHAPE_SPHERE);
        shape->m_radius = radius;
        shape->m_convexRadius = radius;
        Finish(shape, new btSphereShape(radius));
        return shape;
    }
    static Shape* Box(const Vector4& halfExtents, float convexRadius) {
        Shape* shape = Make(SHAPE_BOX);
        shape->m_halfExtents = halfExtents;
        shape->m_convexRadius = convexRadius;
        // The library's box keeps its margin inside the extents it is given: pass the outer extents.
        btBoxShape* box = new btBoxShape(ToBt(halfExtents) + btVector3(convexRadius, convexRadius, convexRadius));
        // Setting the margin leaves the outer size alone and moves the inner core. Half extents of
        // 1 with a convex radius of 0.05 give outer extents of 1.05 and a core of 1. With radius 0
        // the library's own margin stays, inside the given extents.
        if (convexRadius > 0.0f) {
            box->setMargin(convexRadius);
        }
        Finish(shape, box);
        return shape;
    }
    static Shape* Capsule(const Vector4& a, const Vector4& b, float radius) {
        Shape* shape = Make(SHAPE_CAPSULE);
        shape->m_radius = radius;
        shape->m_convexRadius = radius;
        shape->m_vertexA = a;
        shape->m_vertexB = b;
        const btVector3 centres[2] = {ToBt(a), ToBt(b)};
        const btScalar radii[2] = {radius, radius};
        // The hull of two equal spheres is a capsule along any axis, so no placing transform is
        // needed. Equal end points simply give a sphere.
        Finish(shape, new btMultiSphereShape(centres, radii, 2));
        return shape;
    }
    static Shape* Cylinder(const Vector4& a, const Vector4& b, float radius, float convexRadius) {
        const btVector3 axis = ToBt(b) - ToBt(a);
        const btScalar length = axis.length();
        // Coinciding end points give no axis to divide by. Returning before Make leaves nothing to
        // free.
        if (length <= SIMD_EPSILON) {
            return nullptr;
        }
        Shape* shape = Make(SHAPE_CYLINDER);
        shape->m_radius = radius;
        shape->m_convexRadius = convexRadius;
        shape->m_vertexA = a;
        shape->m_vertexB = b;
        // Unlike the box, the cylinder is not enlarged by the convex radius: radius and half
        // length are already the outer size, and the margin lies within them.
        btCylinderShapeZ* cylinder = new btCylinderShapeZ(btVector3(radius, radius, length * 0.5f));
        if (convexRadius > 0.0f) {
            cylinder->setMargin(convexRadius);
        }
        // The library's cylinder stands on its local z axis about the origin: place it on the segment.
        const btVector3 z(0, 0, 1);
        const btVector3 direction = axis / length;
        btQuaternion turn = btQuaternion::getIdentity();
        const btVector3 cross = z.cross(direction);
        // The cross product is the turning axis and vanishes when the segment runs along z.
        // Pointing up, the identity is right; pointing down, any perpendicular axis serves for the
        // half turn, here x. For direction (1, 0, 0) the cross is (0, 1, 0) and the dot is 0: a
        // quarter turn about y, which takes z to x.
        if (cross.length2() > 1e-12f) {
            turn = btQuaternion(cross.normalized(), btAcos(btClamped(z.dot(direction), btScalar(-1), btScalar(1))));
        } else if (direction.z() < 0) {
            turn = btQuaternion(btVector3(1, 0, 0), SIMD_PI);
        }
        btCompoundShape* placed = new btCompoundShape(false, 1);
        placed->addChildShape(btTransform(turn, (ToBt(a) + ToBt(b)) * 0.5f), cylinder);
        // A compound does not delete its children, so the cylinder is kept here for the destructor
        // to free.
        shape->m_native->inner = cylinder;
        Finish(shape, placed);
        return shape;
    }
    static Shape* ConvexVertices(const Vector4* points, int count, float convexRadius) {
        std::vector<btVector3> cloud;
        cloud.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            cloud.push_back(ToBt(points[i]));
        }
        btConvexHullComputer hull;
        // The stride is that of btVector3, which has a fourth component. A closed solid needs at
        // least four faces, so flat or collinear clouds are refused here, before a shape has been
        // allocated.
        if (hull.compute(&cloud[0].x(), sizeof(btVector3), count, 0, 0) < 0 || hull.faces.size() < 4) {
            return nullptr;
        }
        Shape* shape = Make(SHAPE_CONVEX_VERTICES);
        shape->m_convexRadius = convexRadius;
        for (int f = 0; f < hull.faces.size(); ++f) {
            const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
            const btConvexHullComputer::Edge* edge = first->getNextEdgeOfFace();
            int previous = edge->getSourceVertex();
            // Cuts each face into a fan around the source vertex of its first edge. A face v0 v1
            // v2 v3 gives (v0, v1, v2) and (v0, v2, v3); a face of n vertices gives n - 2
            // triangles.
            for (edge = edge->getNextEdgeOfFace(); edge != first; edge = edge->getNextEdgeOfFace()) {
                const int current = edge->getSourceVertex();
                shape->m_native->hullTriangles.push_back(FromBt(hull.vertices[first->getSourceVertex()]));
                shape->m_native->hullTriangles.push_back(FromBt(hull.vertices[previous]));
                shape->m_native->hullTriangles.push_back(FromBt(hull.vertices[current]));
                previous = current;
            }
        }
        btConvexHullShape* convex =
            new btConvexHullShape(&hull.vertices[0].x(), hull.vertices.size(), sizeof(btVector3));
        // A hull's margin lies outside its vertices, so the surface stands this far beyond the
        // given points.
        convex->setMargin(convexRadius > 0.0f ? convexRadius : kPhysKitSmallestMargin);
        Finish(shape, convex);
        return shape;
    }
    static Shape* List(Shape* const* children, int count) {
        Shape* shape = Make(SHAPE_LIST);
        btCompoundShape* compound = new btCompoundShape(false, count);
        for (int i = 0; i < count; ++i) {
            // One reference is taken per entry, so a child listed twice is held twice; the
            // destructor releases them the same way. The compound's child index is the child's key
            // and must stay in step with the children array.
            children[i]->AddReference();
            compound->addChildShape(btTransform::getIdentity(), children[i]->m_native->shape);
        }
        shape->m_native->children.resize(size_t(count));
        if (count >= kListTreeMinChildren) {
            // The children never change once the list is made, and neither do their boxes.
            btDbvt* tree = new btDbvt();
            for (int i = 0; i < count; ++i) {
                btVector3 low, high;
                children[i]->m_native->shape->getAabb(btTransform::getIdentity(), low, high);
                // The leaf carries the child's key, which the ray walk reads back as dataAsInt.
                // Boxes are taken at identity because children sit directly in the list's frame.
                tree->insert(btDbvtVolume::FromMM(low, high), reinterpret_cast<void*>(intptr_t(i)));
            }
            shape->m_native->childTree = tree;
        }
        Finish(shape, compound);
        return shape;
    }
    static Shape* Mesh(const MeshSubPart* parts, int count) {
        Shape* shape = Make(SHAPE_MESH);
        Shape::Native* native = shape->m_native;
        native->mesh.resize(size_t(count));
        native->meshArray = new btTriangleIndexVertexArray();
        for (int p = 0; p < count; ++p) {
            Shape::Native::MeshData& data = native->mesh[size_t(p)];
            data.materialId = parts[p].materialId;
            for (int v = 0; v < parts[p].vertexCount; ++v) {
                data.vertices.push_back(parts[p].vertices[v].x);
                data.vertices.push_back(parts[p].vertices[v].y);
                data.vertices.push_back(parts[p].vertices[v].z);
            }
            // Vertices and indices are copied, so the caller's arrays may go afterwards. The
            // library keeps plain pointers into these vectors, which must therefore be full before
            // their addresses are taken and must not be resized later.
            data.indices.assign(parts[p].indices, parts[p].indices + 3 * parts[p].triangleCount);
            btIndexedMesh indexed;
            indexed.m_numTriangles = parts[p].triangleCount;
            indexed.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(data.indices.data());
            indexed.m_triangleIndexStride = 3 * sizeof(int32_t);
            indexed.m_numVertices = parts[p].vertexCount;
            indexed.m_vertexBase = reinterpret_cast<const unsigned char*>(data.vertices.data());
            indexed.m_vertexStride = 3 * sizeof(btScalar);
            indexed.m_indexType = PHY_INTEGER;
            // The type must agree with the stride above: PHY_FLOAT fits btScalar only while that
            // is single precision.
            indexed.m_vertexType = PHY_FLOAT;
            native->meshArray->addIndexedMesh(indexed, PHY_INTEGER);
        }
        auto* mesh = new btBvhTriangleMeshShape(native->meshArray, true);
        native->edgeInfo = new btTriangleInfoMap();
        // Records how neighbouring triangles meet, for correcting contact normals at inner edges.
        // The mesh shape only points to the map; the kit shape owns it.
        btGenerateInternalEdgeInfo(mesh, native->edgeInfo);
        Finish(shape, mesh);
        return shape;
    }
    static Shape* Tree(Shape* collection) {
        // Finish is not called for a tree: the library shape is shared, and its user pointer must
        // go on naming the collection.
        Shape* shape = Make(SHAPE_TREE);
        collection->AddReference();
        shape->m_contained = collection;
        // The tree collides as its collection does; the library shape stays the collection's.
        shape->m_native->shape = collection->m_native->shape;
        return shape;
    }
    static Shape* Placed(Shape* child, const Transform& transform) {
        Shape* shape = Make(SHAPE_TRANSFORM);
        child->AddReference();
        shape->m_contained = child;
        // The placement is held twice, here and in the compound's child below, and the two must
        // stay equal.
        shape->m_childTransform = transform;
        btCompoundShape* compound = new btCompoundShape(false, 1);
        compound->addChildShape(ToBt(transform), child->m_native->shape);
        Finish(shape, compound);
        return shape;
    }
};

// Order matters: the children are found through the compound, so their references go back before
// it is deleted. The library shape goes before the arrays it points into, and the contained shape
// is released last.
Shape::~Shape() {
    if (m_type == SHAPE_LIST) {
        btCompoundShape* compound = static_cast<btCompoundShape*>(m_native->shape);
        for (int i = 0; i < compound->getNumChildShapes(); ++i) {
            KitShapeOf(compound->getChildShape(i))->RemoveReference();
        }
    }
    // A tree only borrows its collection's library shape; deleting it here would free it twice.
    if (m_type != SHAPE_TREE) {
        delete m_native->shape;
    }
    delete m_native->inner;
    delete m_native->meshArray;
    delete m_native->edgeInfo;
    delete m_native->childTree;
    if (m_contained) {
        m_contained->RemoveReference();
    }
    delete m_native;
}

// A tree forwards the child calls to its collection, so both use the same keys. Shapes that are
// neither count no children, even a transform shape, whose child is not reached by key.
int Shape::GetChildCount() const {
    if (m_type == SHAPE_TREE) {
        return m_contained->GetChildCount();
    }
    return m_type == SHAPE_LIST ? int(m_native->children.size()) : 0;
}

Shape* Shape::GetChild(int key) const {
    if (m_type == SHAPE_TREE) {
        return m_contained->GetChild(key);
    }
    if (m_type != SHAPE_LIST || key < 0 || key >= GetChildCount()) {
        return nullptr;
    }
    return KitShapeOf(static_cast<btCompoundShape*>(m_native->shape)->getChildShape(key));
}

uint32_t Shape::GetChildFilterInfo(int key) const {
    if (m_type == SHAPE_TREE) {
        return m_contained->GetChildFilterInfo(key);
    }
    // A key out of range reads as 0, which cannot be told from a stored 0.
    return (m_type == SHAPE_LIST && key >= 0 && key < GetChildCount()) ? m_native->children[size_t(key)].filterInfo : 0;
}

void Shape::SetChildFilterInfo(int key, uint32_t filterInfo) {
    if (m_type == SHAPE_TREE) {
        m_contained->SetChildFilterInfo(key, filterInfo);
    } else if (m_type == SHAPE_LIST && key >= 0 && key < GetChildCount()) {
        m_native->children[size_t(key)].filterInfo = filterInfo;
    }
}

bool Shape::IsChildEnabled(int key) const {
    if (m_type == SHAPE_TREE) {
        return m_contained->IsChildEnabled(key);
    }
    // An invalid key counts as disabled, so the ray walk stops before it would follow a null
    // child.
    return m_type == SHAPE_LIST && key >= 0 && key < GetChildCount() && m_native->children[size_t(key)].enabled;
}

void Shape::SetChildEnabled(int key, bool enabled) {
    if (m_type == SHAPE_TREE) {
        m_contained->SetChildEnabled(key, enabled);
    } else if (m_type == SHAPE_LIST && key >= 0 && key < GetChildCount()) {
        // Only the flag changes. The compound and the box tree still hold the child, so whoever
        // walks them has to ask IsChildEnabled, as the ray walk does.
        m_native->children[size_t(key)].enabled = enabled;
    }
}

int Shape::GetHullTriangleCount() const { return int(m_native->hullTriangles.size() / 3); }

// The index is not checked and must be below GetHullTriangleCount. Index 2 reads elements 6, 7 and
// 8.
void Shape::GetHullTriangle(int index, Vector4 out[3]) const {
    for (int i = 0; i < 3; ++i) {
        out[i] = m_native->hullTriangles[size_t(index) * 3 + size_t(i)];
    }
}

int Shape::GetSubPartCount() const { return int(m_native->mesh.size()); }

int32_t Shape::GetSubPartMaterialId(int subPart) const {
    return (subPart >= 0 && subPart < GetSubPartCount()) ? m_native->mesh[size_t(subPart)].materialId : -1;
}

void Shape::GetAabb(const Transform& transform, Vector4& min, Vector4& max) const {
    btVector3 low, high;
    // For a list this box also covers disabled children, since they remain in the compound.
    m_native->shape->getAabb(ToBt(transform), low, high);
    min = FromBt(low);
    max = FromBt(high);
}

Shape* CreateSphereShape(float radius) { return radius > 0.0f ? ShapeFactory::Sphere(radius) : nullptr; }

Shape* CreateBoxShape(const Vector4& halfExtents, float convexRadius) {
    if (halfExtents.x <= 0.0f || halfExtents.y <= 0.0f || halfExtents.z <= 0.0f || convexRadius < 0.0f) {
        return nullptr;
    }
    return ShapeFactory::Box(halfExtents, convexRadius);
}

Shape* CreateCapsuleShape(const Vector4& a, const Vector4& b, float radius) {
    return radius > 0.0f ? ShapeFactory::Capsule(a, b, radius) : nullptr;
}

Shape* CreateCylinderShape(const Vector4& a, const Vector4& b, float radius, float convexRadius) {
    return (radius > 0.0f && convexRadius >= 0.0f) ? ShapeFactory::Cylinder(a, b, radius, convexRadius) : nullptr;
}

Shape* CreateConvexVerticesShape(const Vector4* points, int count, float convexRadius) {
    return (points && count >= 4 && convexRadius >= 0.0f) ? ShapeFactory::ConvexVertices(points, count, convexRadius)
                                                          : nullptr;
}

Shape* CreateListShape(Shape* const* children, int count) {
    if (!children || count <= 0) {
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        // A tree's library shape names the collection as its kit shape. Inside a list, GetChild
        // would return the collection instead of the tree, and the destructor would release a
        // reference on the wrong shape.
        if (!children[i] || children[i]->GetType() == SHAPE_TREE) {
            return nullptr;
        }
    }
    return ShapeFactory::List(children, count);
}

Shape* CreateMeshShape(const MeshSubPart* parts, int count) {
    // Ray hits pack a mesh key as part << 16 | triangle, so part 2, triangle 5 is 0x20005. At most
    // 0x7FFF parts keeps the key non-negative, and at most 0xFFFF triangles keeps the index within
    // the low 16 bits.
    if (!parts || count <= 0 || count > 0x7FFF) {
        return nullptr;
    }
    for (int p = 0; p < count; ++p) {
        if (!parts[p].vertices || !parts[p].indices || parts[p].triangleCount <= 0 || parts[p].vertexCount <= 0 ||
            parts[p].triangleCount > 0xFFFF) {
            return nullptr;
        }
        for (int i = 0; i < 3 * parts[p].triangleCount; ++i) {
            // The library reads vertices by these indices without a range check, already while
            // building its tree.
            if (parts[p].indices[i] < 0 || parts[p].indices[i] >= parts[p].vertexCount) {
                return nullptr;
            }
        }
    }
    return ShapeFactory::Mesh(parts, count);
}

Shape* CreateTreeShape(Shape* collection) {
    return (collection && collection->GetType() == SHAPE_LIST) ? ShapeFactory::Tree(collection) : nullptr;
}

Shape* CreateTransformShape(Shape* child, const Transform& transform) {
    return (child && child->GetType() != SHAPE_TREE) ? ShapeFactory::Placed(child, transform) : nullptr;
}

}  // namespace physkit
