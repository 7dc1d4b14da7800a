// physkit physics data: kit shapes from shape records and live systems from system records.
#include "platform/physkit/PhysKitPhysicsData.h"

#include "platform/physkit/PhysKitConstraint.h"

namespace physkit {

// Builds live objects from plain records, each handed to the caller with a reference to give up.
// Shapes grow recursively from their leaves, a body is made around its shape, and a system makes
// its bodies before its joints because joints name bodies by index. A shape that cannot be made
// fails its whole tree, its body and the system, while a joint that cannot be made is only left
// out.
Shape* ShapeRecord::CreateShape() const {
    switch (type) {
        case SHAPE_SPHERE:
            return CreateSphereShape(radius);
        case SHAPE_BOX:
            return CreateBoxShape(halfExtents, convexRadius);
        case SHAPE_CAPSULE:
            return CreateCapsuleShape(vertexA, vertexB, radius);
        case SHAPE_CYLINDER:
            return CreateCylinderShape(vertexA, vertexB, radius, convexRadius);
        case SHAPE_CONVEX_VERTICES:
            return CreateConvexVerticesShape(points.data(), int(points.size()), convexRadius);
        case SHAPE_LIST: {
            std::vector<Shape*> made;
            for (const std::unique_ptr<ShapeRecord>& child : children) {
                Shape* shape = child ? child->CreateShape() : nullptr;
                if (!shape) {
                    // One failed child fails the list, so the references held on the children made
                    // before it are given up here or they would leak.
                    for (Shape* done : made) {
                        done->RemoveReference();
                    }
                    return nullptr;
                }
                made.push_back(shape);
            }
            Shape* list = CreateListShape(made.data(), int(made.size()));
            // Runs whether or not the list was made: the references in made belong to this call in
            // both cases.
            for (Shape* done : made) {
                done->RemoveReference();
            }
            return list;
        }
        case SHAPE_TRANSFORM: {
            if (children.size() != 1 || !children[0]) {
                return nullptr;
            }
            Shape* child = children[0]->CreateShape();
            if (!child) {
                return nullptr;
            }
            Shape* placed = CreateTransformShape(child, childTransform);
            child->RemoveReference();
            return placed;
        }
        default:
            return nullptr;
    }
}

namespace PhysKitPhysicsDataLocal {

Body* MakeBody(const RigidBodyRecord& record) {
    if (!record.shape) {
        return nullptr;
    }
    Shape* shape = record.shape->CreateShape();
    if (!shape) {
        return nullptr;
    }
    BodyCinfo info;
    info.shape = shape;
    info.position = record.position;
    info.rotation = record.rotation;
    info.linearVelocity = record.linearVelocity;
    info.angularVelocity = record.angularVelocity;
    info.motionType = record.motionType;
    info.mass = record.mass;
    info.inertiaDiagonal = record.inertiaDiagonal;
    info.centerOfMass = record.centerOfMass;
    info.friction = record.friction;
    info.restitution = record.restitution;
    info.linearDamping = record.linearDamping;
    info.angularDamping = record.angularDamping;
    info.maxLinearVelocity = record.maxLinearVelocity;
    info.maxAngularVelocity = record.maxAngularVelocity;
    info.gravityFactor = record.gravityFactor;
    info.quality = record.quality;
    info.filterInfo = record.filterInfo;
    info.name = record.name.c_str();
    Body* body = Body::Create(info);
    // Given up after Body::Create has run, whether it made a body or not, since CreateShape's
    // reference belongs to this function.
    shape->RemoveReference();
    return body;
}

// The pivot of a frame placed in world space by its body.
Vector4 WorldPivot(const Body* body, const Transform& frame) {
    const Transform t = body->GetTransform();
    const Quaternion& q = t.rotation;
    const Vector4& v = frame.position;
    // v + 2w(q x v) + 2 q x (q x v)
    const float cx = q.y * v.z - q.z * v.y, cy = q.z * v.x - q.x * v.z, cz = q.x * v.y - q.y * v.x;
    const float dx = q.y * cz - q.z * cy, dy = q.z * cx - q.x * cz, dz = q.x * cy - q.y * cx;
    // The rotation must be of unit length. A body at (1, 0, 0) turned 90 degrees about Z with a
    // pivot at (2, 0, 0) gives x = 1 + 2 - 2 = 1 and y = 2, so (1, 2, 0).
    return {t.position.x + v.x + 2.0f * (q.w * cx + dx), t.position.y + v.y + 2.0f * (q.w * cy + dy),
            t.position.z + v.z + 2.0f * (q.w * cz + dz), 0.0f};
}

}  // namespace PhysKitPhysicsDataLocal

Body* CreateBodyFromRecord(const RigidBodyRecord& record) { return PhysKitPhysicsDataLocal::MakeBody(record); }

Constraint* CreateConstraintFromRecord(const ConstraintRecord& c, Body* a, Body* b) {
    Constraint* made = nullptr;
    switch (c.type) {
        case CONSTRAINT_BALL_AND_SOCKET:
            // Frame B is not read: the pivot comes from where body A stands now, so the bodies
            // must be placed before the joint is made.
            made = Constraint::CreateBallAndSocket(a, b, PhysKitPhysicsDataLocal::WorldPivot(a, c.frameA));
            break;
        case CONSTRAINT_LIMITED_HINGE:
            made = Constraint::CreateLimitedHinge(a, b, c.frameA, c.frameB, c.minAngle, c.maxAngle);
            break;
        case CONSTRAINT_RAGDOLL_CONE: {
            // The cone takes one twist limit for both directions, so the wider side wins: twistMin
            // -0.5 and twistMax 0.3 give 0.5.
            const float twist = -c.twistMin > c.twistMax ? -c.twistMin : c.twistMax;
            made = Constraint::CreateRagdollCone(a, b, c.frameA, c.frameB, c.coneAngle, twist);
            break;
        }
    }
    // A type outside the switch leaves made null, which the caller gets as it is.
    if (made && c.breakable) {
        made->SetBreakingThreshold(c.breakingThreshold);
    }
    return made;
}

PhysicsSystem* PhysicsSystem::Create(const PhysicsSystemRecord& record) {
    PhysicsSystem* system = new PhysicsSystem();
    system->name = record.name;
    for (const RigidBodyRecord& bodyRecord : record.bodies) {
        Body* body = CreateBodyFromRecord(bodyRecord);
        if (!body) {
            // The destructor releases whatever bodies are already in the list, so dropping the
            // system undoes a half-finished build.
            system->RemoveReference();
            return nullptr;
        }
        system->bodies.push_back(body);
    }
    const int bodyCount = int(system->bodies.size());
    for (size_t i = 0; i < record.constraints.size(); ++i) {
        const ConstraintRecord& c = record.constraints[i];
        // With three bodies the valid indices are 0 to 2; -1, the world, is skipped here on either
        // side.
        if (c.bodyA < 0 || c.bodyA >= bodyCount || c.bodyB < 0 || c.bodyB >= bodyCount) {
            continue;
        }
        Body* a = system->bodies[size_t(c.bodyA)];
        Body* b = system->bodies[size_t(c.bodyB)];
        Constraint* made = CreateConstraintFromRecord(c, a, b);
        if (!made) {
            continue;
        }
        system->constraints.push_back(made);
        // Grows in step with constraints, so equal positions match even after skips: if record 1
        // of three is left out, this holds 0 and 2.
        system->constraintRecords.push_back(int32_t(i));
    }
    return system;
}

PhysicsSystem::~PhysicsSystem() {
    // Joints go before bodies because a library joint refers to the rigid bodies it connects.
    for (Constraint* constraint : constraints) {
        constraint->RemoveReference();
    }
    for (Body* body : bodies) {
        body->RemoveReference();
    }
}

}  // namespace physkit
