// physkit world queries beyond rays: what supports a body, and the closest point of a shape to the world.
#include "platform/physkit/PhysKitLocal.h"

#include <cmath>

#include "platform/physkit/PhysKitFilter.h"

namespace physkit {
namespace PhysKitQueryLocal {

// Contacts closer than this count as touching.
constexpr btScalar kSupportTolerance = 0.05f;
// How far below the body the support ray looks.
constexpr btScalar kSupportProbe = 0.1f;

// Bullet asks needsCollision before testing a pair, then calls addSingleResult for each contact
// point it finds. The candidate with the smallest distance stays in best, which means nothing
// until found is true.
struct ClosestPointCallback : public btCollisionWorld::ContactResultCallback {
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const btCollisionObject* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        const Body* body = KitBodyOf(object);
        // Objects that are not kit bodies have no filter info to test and could not be reported as
        // a body, so they are dropped along with the ignored one.
        if (!body || body == ignore) {
            return false;
        }
        // This override replaces Bullet's own group and mask test, so the kit's filter alone
        // decides. Without a filter, every other kit body is a candidate.
        return !filter || filter->IsCollisionEnabled(filterInfo, body->GetFilterInfo());
    }
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int, int,
                             const btCollisionObjectWrapper* wrap1, int, int) override {
        // The query object is always the first one: the normal on the second points at it.
        const btCollisionObject* other = wrap1->getCollisionObject();
        btVector3 normal = point.m_normalWorldOnB;
        // Bullet's normal points from the second object towards the first. If the query came
        // second, the normal points away from it and has to be negated.
        if (wrap0->getCollisionObject() != query) {
            other = wrap0->getCollisionObject();
            normal = -normal;
        }
        // The first point is taken whatever its distance. After that a smaller signed distance
        // wins, so a penetration of -0.02 replaces a gap of 0.01, and a tie keeps the earlier
        // point.
        if (!found || point.getDistance() < best.distance) {
            found = true;
            best.distance = point.getDistance();
            best.position = FromBt(point.getPositionWorldOnB());
            best.normal = FromBt(normal);
            best.body = KitBodyOf(other);
        }
        return 0;
    }
    const btCollisionObject* query = nullptr;
    const Body* ignore = nullptr;
    const CollisionFilter* filter = nullptr;
    uint32_t filterInfo = 0;
    bool found = false;
    ClosestPoint best;
};

// Collects the mesh triangles of one body that touch the query object.
struct PenetrationCallback : public btCollisionWorld::ContactResultCallback {
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int partId0, int index0,
                             const btCollisionObjectWrapper* wrap1, int partId1, int index1) override {
        // Bullet can report points that are still apart. A distance of exactly zero counts as
        // touching.
        if (point.getDistance() > 0.0f) {
            return 0;
        }
        const btCollisionObjectWrapper* side = wrap1;
        int partId = partId1;
        int index = index1;
        // The part and triangle index must come from the body's side of the pair, so the first
        // side is used when the query is not there.
        if (wrap0->getCollisionObject() != query) {
            side = wrap0;
            partId = partId0;
            index = index0;
        }
        // The triangle's parent is the first shape above it that the kit made as a mesh.
        for (const btCollisionObjectWrapper* w = side; w; w = w->m_parent) {
            // The wrapper at the bottom may hold a shape the kit did not make, such as a single
            // triangle, so the walk goes up through the parents until it meets a mesh. A contact
            // without one adds nothing.
            const Shape* kitShape = KitShapeOf(w->getCollisionShape());
            if (kitShape && kitShape->GetType() == SHAPE_MESH) {
                World::PenetrationHit hit;
                hit.parentShape = kitShape;
                // The mesh part fills the high 16 bits and the triangle index the low 16: part 2,
                // triangle 5 gives 0x00020005.
                hit.shapeKey = (uint32_t(partId) << 16) | (uint32_t(index) & 0xFFFFu);
                // One triangle can yield several contact points, but is listed once. Hits already
                // in the vector before the call are compared too.
                for (const World::PenetrationHit& seen : *out) {
                    if (seen.parentShape == hit.parentShape && seen.shapeKey == hit.shapeKey) {
                        return 0;
                    }
                }
                out->push_back(hit);
                return 0;
            }
        }
        return 0;
    }
    const btCollisionObject* query = nullptr;
    std::vector<World::PenetrationHit>* out = nullptr;
};

}  // namespace PhysKitQueryLocal

// Appends to out without clearing it, so results of several calls can be gathered in one vector.
// Null arguments or a body with no native object leave it untouched.
void World::GetPenetrations(const Shape* shape, const Transform& transform, const Body* body,
                            std::vector<PenetrationHit>& out) const {
    if (!shape || !body || !body->GetNative() || !body->GetNative()->body) {
        return;
    }
    // The query object lives on the stack and never joins the world. The callback's pointers to it
    // are needed only during the test.
    btCollisionObject query;
    query.setCollisionShape(shape->GetNative()->shape);
    query.setWorldTransform(ToBt(transform));
    PhysKitQueryLocal::PenetrationCallback callback;
    callback.query = &query;
    callback.out = &out;
    m_native->dynamics->contactPairTest(&query, body->GetNative()->body, callback);
}

// Existing contacts are judged first and a short ray is the fallback. The up vector may have any
// length but zero, since it is normalised, and maxSlope is in radians.
SupportState World::GetSupport(const Body* body, const Vector4& up, float maxSlope, SupportInfo& out) const {
    // Cleared before any early return, so a reused SupportInfo never carries over an earlier
    // answer.
    out = SupportInfo{};
    if (!body || body->GetWorld() != this) {
        return out.state;
    }
    const btVector3 upward = ToBt(up).normalized();
    // Comparing cosines avoids an arc cosine per contact. A limit of 0.785 radians gives about
    // 0.707, while a flat floor has a facing of 1 and a wall 0.
    const btScalar minCos = btCos(maxSlope);
    const btCollisionObject* self = body->GetNative()->body;
    btVector3 velocity(0, 0, 0);
    btVector3 spin(0, 0, 0);
    int supports = 0;
    bool sliding = false;
    btDispatcher* dispatcher = m_native->dispatcher;
    for (int i = 0; i < dispatcher->getNumManifolds(); ++i) {
        const btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
        // The body can be on either side of a manifold, and this flag decides which normal and
        // which contact position belong to the other body.
        const bool first = manifold->getBody0() == self;
        if (!first && manifold->getBody1() != self) {
            continue;
        }
        const Body* other = KitBodyOf(first ? manifold->getBody1() : manifold->getBody0());
        if (!other) {
            continue;
        }
        for (int j = 0; j < manifold->getNumContacts(); ++j) {
            const btManifoldPoint& point = manifold->getContactPoint(j);
            if (point.getDistance() > PhysKitQueryLocal::kSupportTolerance) {
                continue;
            }
            // The surface normal of the other body, pointing at this one.
            const btVector3 normal = first ? point.m_normalWorldOnB : -point.m_normalWorldOnB;
            const btScalar facing = normal.dot(upward);
            if (facing >= minCos) {
                const btVector3 at = first ? point.getPositionWorldOnB() : point.getPositionWorldOnA();
                const btRigidBody* native = other->GetNative()->body;
                // The velocity is taken at the contact, so a spinning support counts: 2 m from the
                // axis at 1 rad/s adds 2 m/s.
                velocity += native->getVelocityInLocalPoint(at - native->getWorldTransform().getOrigin());
                spin += native->getAngularVelocity();
                // Contacts are counted, not bodies, so a support touching at four points weighs
                // four times as much as one touching at one.
                ++supports;
                if (other->GetMotionType() == MOTION_KEYFRAMED) {
                    out.keyframedSupport = const_cast<Body*>(other);
                }
            } else if (facing > 0.01f) {
                // Too steep to stand on, yet still facing upwards. Walls and ceilings, with a
                // facing near zero or below, do not count as sliding.
                sliding = true;
            }
        }
    }
    // One contact within the slope limit outweighs any number of steep ones.
    if (supports > 0) {
        out.state = SUPPORT_SUPPORTED;
        out.velocity = FromBt(velocity / btScalar(supports));
        out.angularVelocity = FromBt(spin / btScalar(supports));
        return out.state;
    }
    if (sliding) {
        out.state = SUPPORT_SLIDING;
        return out.state;
    }
    // Resting contacts may not exist yet (a body just placed): look a little way down.
    btVector3 min, max;
    body->GetNative()->body->getAabb(min, max);
    const btVector3 centre = (min + max) * 0.5f;
    const btScalar halfHeight = (max - min).dot(upward) * 0.5f;
    RayInput ray;
    // With a half height of 0.9, the ray runs from 0.85 to 1.0 below the centre. It starts
    // slightly inside the bounds so that a floor level with the underside is still crossed.
    ray.from = FromBt(centre - upward * (halfHeight - PhysKitQueryLocal::kSupportTolerance));
    ray.to = FromBt(centre - upward * (halfHeight + PhysKitQueryLocal::kSupportProbe));
    ray.filterInfo = body->GetFilterInfo();
    std::vector<RayHit> hits;
    // All hits are gathered because the ray starts inside the body's bounds and may strike the
    // body itself, which must not hide the ground.
    CastRayAll(ray, hits);
    for (const RayHit& hit : hits) {
        if (hit.body == body || !hit.body) {
            continue;
        }
        // The slope limit holds here too, but a steep surface is passed over and never reported as
        // sliding.
        if (ToBt(hit.normal).dot(upward) >= minCos) {
            out.state = SUPPORT_SUPPORTED;
            out.velocity = hit.body->GetLinearVelocity();
            out.angularVelocity = hit.body->GetAngularVelocity();
            if (hit.body->GetMotionType() == MOTION_KEYFRAMED) {
                out.keyframedSupport = hit.body;
            }
            return out.state;
        }
    }
    return out.state;
}

// Writes out only when it returns true, so on failure the caller's value is unchanged.
bool World::GetClosestPoint(const Shape* shape, const Transform& transform, uint32_t filterInfo, const Body* ignore,
                            ClosestPoint& out) const {
    if (!shape) {
        return false;
    }
    btCollisionObject query;
    query.setCollisionShape(shape->GetNative()->shape);
    query.setWorldTransform(ToBt(transform));
    PhysKitQueryLocal::ClosestPointCallback callback;
    callback.query = &query;
    callback.ignore = ignore;
    callback.filter = m_filter;
    callback.filterInfo = filterInfo;
    // Bullet first looks up objects whose bounds meet those of the shape, then runs the exact test
    // on those the callback accepts.
    m_native->dynamics->contactTest(&query, callback);
    if (callback.found) {
        out = callback.best;
    }
    return callback.found;
}

}  // namespace physkit
