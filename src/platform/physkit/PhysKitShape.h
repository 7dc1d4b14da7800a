// physkit::Shape: collision shapes - convex primitives, convex hulls, lists, trees and transforms.
#pragma once

// Shapes are reference-counted and may be shared by any number of bodies. A list keeps per child, at a
// stable index, a filter information and an enabled flag: a disabled child is never met by collisions or
// rays, and a child's filter information is tested against the other side by the world's filter. A tree
// wraps a collection (a list) for fast queries and answers through it. Shapes are built whole: change a
// list's child flags and filter informations, never its children.

#include <cstdint>

#include "platform/physkit/PhysKit.h"

namespace physkit {

enum ShapeType : int32_t {
    SHAPE_INVALID = 0,
    SHAPE_SPHERE = 1,
    SHAPE_CYLINDER = 2,
    SHAPE_BOX = 4,
    SHAPE_CAPSULE = 5,
    SHAPE_CONVEX_VERTICES = 6,
    SHAPE_LIST = 9,
    SHAPE_TREE = 10,
    SHAPE_TRANSFORM = 15,
    SHAPE_MESH = 20,
};

// One sub-part of a triangle mesh: its own vertices, triangles (three indexes each) and material id.
struct MeshSubPart {
    const Vector4* vertices = nullptr;
    int vertexCount = 0;
    const int32_t* indices = nullptr;
    int triangleCount = 0;
    int32_t materialId = 0;
};

// The convex radius that the kit gives convex shapes when none is named.
constexpr float kDefaultConvexRadius = 0.05f;

class Shape : public ReferencedObject {
public:
    struct Native;

    ShapeType GetType() const { return m_type; }
    // A value the owner keeps with the shape (a part number, say); 0 at creation.
    uintptr_t GetUserData() const { return m_userData; }
    void SetUserData(uintptr_t value) { m_userData = value; }

    // Collections: a list's children by key (0..count-1); a tree answers for its collection.
    bool IsCollection() const { return m_type == SHAPE_LIST || m_type == SHAPE_TREE; }
    int GetChildCount() const;
    Shape* GetChild(int key) const;
    uint32_t GetChildFilterInfo(int key) const;
    void SetChildFilterInfo(int key, uint32_t filterInfo);
    bool IsChildEnabled(int key) const;
    void SetChildEnabled(int key, bool enabled);

    // A tree's collection or a transform shape's child; null for other shapes.
    Shape* GetContainedShape() const { return m_contained; }
    // A transform shape's placement of its child (identity for other shapes).
    const Transform& GetChildTransform() const { return m_childTransform; }

    // Geometry as created: a sphere's, capsule's or cylinder's radius, a box's half extents, the convex
    // radius of convex shapes, a capsule's or cylinder's segment end points.
    float GetRadius() const { return m_radius; }
    float GetConvexRadius() const { return m_convexRadius; }
    const Vector4& GetHalfExtents() const { return m_halfExtents; }
    const Vector4& GetVertexA() const { return m_vertexA; }
    const Vector4& GetVertexB() const { return m_vertexB; }

    // A convex-vertices shape's hull: its faces as triangles (three points each, outward winding).
    int GetHullTriangleCount() const;
    void GetHullTriangle(int index, Vector4 out[3]) const;

    // A mesh's sub-parts and the material id each keeps (-1 for a sub-part it does not have).
    int GetSubPartCount() const;
    int32_t GetSubPartMaterialId(int subPart) const;

    // The shape's bounds when placed by transform.
    void GetAabb(const Transform& transform, Vector4& min, Vector4& max) const;

    Native* GetNative() const { return m_native; }

protected:
    Shape() = default;
    ~Shape() override;

private:
    friend struct ShapeFactory;
    ShapeType m_type = SHAPE_INVALID;
    uintptr_t m_userData = 0;
    Shape* m_contained = nullptr;
    Transform m_childTransform;
    float m_radius = 0.0f;
    float m_convexRadius = 0.0f;
    Vector4 m_halfExtents;
    Vector4 m_vertexA;
    Vector4 m_vertexB;
    Native* m_native = nullptr;
};

// The factories return a shape with one reference, or null for an invalid request (a radius or extent not
// above 0, fewer than 4 hull points, no children).
Shape* CreateSphereShape(float radius);
// A box extended by convexRadius beyond its half extents; 0 gives sharp edges.
Shape* CreateBoxShape(const Vector4& halfExtents, float convexRadius = kDefaultConvexRadius);
// A capsule around the segment a-b.
Shape* CreateCapsuleShape(const Vector4& a, const Vector4& b, float radius);
// A cylinder whose axis runs from a to b.
Shape* CreateCylinderShape(const Vector4& a, const Vector4& b, float radius, float convexRadius = kDefaultConvexRadius);
// The convex hull of the points.
Shape* CreateConvexVerticesShape(const Vector4* points, int count, float convexRadius = kDefaultConvexRadius);
// A list of children in one frame, each enabled with filter information 0. Takes a reference to each child.
Shape* CreateListShape(Shape* const* children, int count);
// A tree over a list. Takes a reference to the list.
Shape* CreateTreeShape(Shape* collection);
// A fixed triangle mesh of sub-parts (data copied). Ray hits give the key (sub-part << 16) | triangle.
// Meshes collide only as parts of fixed or keyframed bodies.
Shape* CreateMeshShape(const MeshSubPart* parts, int count);
// The child placed by transform. Takes a reference to the child.
Shape* CreateTransformShape(Shape* child, const Transform& transform);

}  // namespace physkit
