// physkit shapes over the library's shapes: primitives, hulls, lists, trees and transforms.
#include "platform/physkit/PhysKitLocal.h"

#include <LinearMath/btConvexHullComputer.h>

#include <cmath>

namespace physkit {

// A library shape margin of 0 makes the convex distance queries unstable; sharp shapes keep this much.
constexpr float kPhysKitSmallestMargin = 0.001f;

struct ShapeFactory {
    static Shape* Make(ShapeType type) {
        Shape* shape = new Shape();
        shape->type_ = type;
        shape->native_ = new Shape::Native();
        return shape;
    }
    static void Finish(Shape* shape, btCollisionShape* native) {
        native->setUserPointer(shape);
        shape->native_->shape = native;
    }
    static Shape* Sphere(float radius) {
        Shape* shape = Make(SHAPE_SPHERE);
        shape->radius_ = radius;
        shape->convexRadius_ = radius;
        Finish(shape, new btSphereShape(radius));
        return shape;
    }
    static Shape* Box(const Vector4& halfExtents, float convexRadius) {
        Shape* shape = Make(SHAPE_BOX);
        shape->halfExtents_ = halfExtents;
        shape->convexRadius_ = convexRadius;
        // The library's box keeps its margin inside the extents it is given: pass the outer extents.
        btBoxShape* box = new btBoxShape(ToBt(halfExtents) + btVector3(convexRadius, convexRadius, convexRadius));
        if (convexRadius > 0.0f) {
            box->setMargin(convexRadius);
        }
        Finish(shape, box);
        return shape;
    }
    static Shape* Capsule(const Vector4& a, const Vector4& b, float radius) {
        Shape* shape = Make(SHAPE_CAPSULE);
        shape->radius_ = radius;
        shape->convexRadius_ = radius;
        shape->vertexA_ = a;
        shape->vertexB_ = b;
        const btVector3 centres[2] = {ToBt(a), ToBt(b)};
        const btScalar radii[2] = {radius, radius};
        Finish(shape, new btMultiSphereShape(centres, radii, 2));
        return shape;
    }
    static Shape* Cylinder(const Vector4& a, const Vector4& b, float radius, float convexRadius) {
        const btVector3 axis = ToBt(b) - ToBt(a);
        const btScalar length = axis.length();
        if (length <= SIMD_EPSILON) {
            return nullptr;
        }
        Shape* shape = Make(SHAPE_CYLINDER);
        shape->radius_ = radius;
        shape->convexRadius_ = convexRadius;
        shape->vertexA_ = a;
        shape->vertexB_ = b;
        btCylinderShapeZ* cylinder = new btCylinderShapeZ(btVector3(radius, radius, length * 0.5f));
        if (convexRadius > 0.0f) {
            cylinder->setMargin(convexRadius);
        }
        // The library's cylinder stands on its local z axis about the origin: place it on the segment.
        const btVector3 z(0, 0, 1);
        const btVector3 direction = axis / length;
        btQuaternion turn = btQuaternion::getIdentity();
        const btVector3 cross = z.cross(direction);
        if (cross.length2() > 1e-12f) {
            turn = btQuaternion(cross.normalized(), btAcos(btClamped(z.dot(direction), btScalar(-1), btScalar(1))));
        } else if (direction.z() < 0) {
            turn = btQuaternion(btVector3(1, 0, 0), SIMD_PI);
        }
        btCompoundShape* placed = new btCompoundShape(false, 1);
        placed->addChildShape(btTransform(turn, (ToBt(a) + ToBt(b)) * 0.5f), cylinder);
        shape->native_->inner = cylinder;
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
        if (hull.compute(&cloud[0].x(), sizeof(btVector3), count, 0, 0) < 0 || hull.faces.size() < 4) {
            return nullptr;
        }
        Shape* shape = Make(SHAPE_CONVEX_VERTICES);
        shape->convexRadius_ = convexRadius;
        for (int f = 0; f < hull.faces.size(); ++f) {
            const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
            const btConvexHullComputer::Edge* edge = first->getNextEdgeOfFace();
            int previous = edge->getSourceVertex();
            for (edge = edge->getNextEdgeOfFace(); edge != first; edge = edge->getNextEdgeOfFace()) {
                const int current = edge->getSourceVertex();
                shape->native_->hullTriangles.push_back(FromBt(hull.vertices[first->getSourceVertex()]));
                shape->native_->hullTriangles.push_back(FromBt(hull.vertices[previous]));
                shape->native_->hullTriangles.push_back(FromBt(hull.vertices[current]));
                previous = current;
            }
        }
        btConvexHullShape* convex =
            new btConvexHullShape(&hull.vertices[0].x(), hull.vertices.size(), sizeof(btVector3));
        convex->setMargin(convexRadius > 0.0f ? convexRadius : kPhysKitSmallestMargin);
        Finish(shape, convex);
        return shape;
    }
    static Shape* List(Shape* const* children, int count) {
        Shape* shape = Make(SHAPE_LIST);
        btCompoundShape* compound = new btCompoundShape(false, count);
        for (int i = 0; i < count; ++i) {
            children[i]->AddReference();
            compound->addChildShape(btTransform::getIdentity(), children[i]->native_->shape);
        }
        shape->native_->children.resize(size_t(count));
        Finish(shape, compound);
        return shape;
    }
    static Shape* Mesh(const MeshSubPart* parts, int count) {
        Shape* shape = Make(SHAPE_MESH);
        Shape::Native* native = shape->native_;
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
            data.indices.assign(parts[p].indices, parts[p].indices + 3 * parts[p].triangleCount);
            btIndexedMesh indexed;
            indexed.m_numTriangles = parts[p].triangleCount;
            indexed.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(data.indices.data());
            indexed.m_triangleIndexStride = 3 * sizeof(int32_t);
            indexed.m_numVertices = parts[p].vertexCount;
            indexed.m_vertexBase = reinterpret_cast<const unsigned char*>(data.vertices.data());
            indexed.m_vertexStride = 3 * sizeof(btScalar);
            indexed.m_indexType = PHY_INTEGER;
            indexed.m_vertexType = PHY_FLOAT;
            native->meshArray->addIndexedMesh(indexed, PHY_INTEGER);
        }
        Finish(shape, new btBvhTriangleMeshShape(native->meshArray, true));
        return shape;
    }
    static Shape* Tree(Shape* collection) {
        Shape* shape = Make(SHAPE_TREE);
        collection->AddReference();
        shape->contained_ = collection;
        // The tree collides as its collection does; the library shape stays the collection's.
        shape->native_->shape = collection->native_->shape;
        return shape;
    }
    static Shape* Placed(Shape* child, const Transform& transform) {
        Shape* shape = Make(SHAPE_TRANSFORM);
        child->AddReference();
        shape->contained_ = child;
        shape->childTransform_ = transform;
        btCompoundShape* compound = new btCompoundShape(false, 1);
        compound->addChildShape(ToBt(transform), child->native_->shape);
        Finish(shape, compound);
        return shape;
    }
};

Shape::~Shape() {
    if (type_ == SHAPE_LIST) {
        btCompoundShape* compound = static_cast<btCompoundShape*>(native_->shape);
        for (int i = 0; i < compound->getNumChildShapes(); ++i) {
            KitShapeOf(compound->getChildShape(i))->RemoveReference();
        }
    }
    if (type_ != SHAPE_TREE) {
        delete native_->shape;
    }
    delete native_->inner;
    delete native_->meshArray;
    if (contained_) {
        contained_->RemoveReference();
    }
    delete native_;
}

int Shape::GetChildCount() const {
    if (type_ == SHAPE_TREE) {
        return contained_->GetChildCount();
    }
    return type_ == SHAPE_LIST ? int(native_->children.size()) : 0;
}

Shape* Shape::GetChild(int key) const {
    if (type_ == SHAPE_TREE) {
        return contained_->GetChild(key);
    }
    if (type_ != SHAPE_LIST || key < 0 || key >= GetChildCount()) {
        return nullptr;
    }
    return KitShapeOf(static_cast<btCompoundShape*>(native_->shape)->getChildShape(key));
}

uint32_t Shape::GetChildFilterInfo(int key) const {
    if (type_ == SHAPE_TREE) {
        return contained_->GetChildFilterInfo(key);
    }
    return (type_ == SHAPE_LIST && key >= 0 && key < GetChildCount()) ? native_->children[size_t(key)].filterInfo : 0;
}

void Shape::SetChildFilterInfo(int key, uint32_t filterInfo) {
    if (type_ == SHAPE_TREE) {
        contained_->SetChildFilterInfo(key, filterInfo);
    } else if (type_ == SHAPE_LIST && key >= 0 && key < GetChildCount()) {
        native_->children[size_t(key)].filterInfo = filterInfo;
    }
}

bool Shape::IsChildEnabled(int key) const {
    if (type_ == SHAPE_TREE) {
        return contained_->IsChildEnabled(key);
    }
    return type_ == SHAPE_LIST && key >= 0 && key < GetChildCount() && native_->children[size_t(key)].enabled;
}

void Shape::SetChildEnabled(int key, bool enabled) {
    if (type_ == SHAPE_TREE) {
        contained_->SetChildEnabled(key, enabled);
    } else if (type_ == SHAPE_LIST && key >= 0 && key < GetChildCount()) {
        native_->children[size_t(key)].enabled = enabled;
    }
}

int Shape::GetHullTriangleCount() const { return int(native_->hullTriangles.size() / 3); }

void Shape::GetHullTriangle(int index, Vector4 out[3]) const {
    for (int i = 0; i < 3; ++i) {
        out[i] = native_->hullTriangles[size_t(index) * 3 + size_t(i)];
    }
}

int Shape::GetSubPartCount() const { return int(native_->mesh.size()); }

int32_t Shape::GetSubPartMaterialId(int subPart) const {
    return (subPart >= 0 && subPart < GetSubPartCount()) ? native_->mesh[size_t(subPart)].materialId : -1;
}

void Shape::GetAabb(const Transform& transform, Vector4& min, Vector4& max) const {
    btVector3 low, high;
    native_->shape->getAabb(ToBt(transform), low, high);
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
        if (!children[i] || children[i]->GetType() == SHAPE_TREE) {
            return nullptr;
        }
    }
    return ShapeFactory::List(children, count);
}

Shape* CreateMeshShape(const MeshSubPart* parts, int count) {
    if (!parts || count <= 0 || count > 0x7FFF) {
        return nullptr;
    }
    for (int p = 0; p < count; ++p) {
        if (!parts[p].vertices || !parts[p].indices || parts[p].triangleCount <= 0 || parts[p].vertexCount <= 0 ||
            parts[p].triangleCount > 0xFFFF) {
            return nullptr;
        }
        for (int i = 0; i < 3 * parts[p].triangleCount; ++i) {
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
