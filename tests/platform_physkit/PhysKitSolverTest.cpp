// The kit's contact solver against the library's own: the same scenes, stepped alike, end bit for bit alike.
#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/physkit/PhysKitLocal.h"

namespace PhysKitSolverTestLocal {

// Drops one pile of 27 boxes and a ball on a floor twice, once with Bullet's sequential impulse
// solver and once with the kit's, then compares the final transforms and velocities as raw bytes.
// Scene owns the world, shapes, bodies and optional hinge, while the solver is borrowed and must
// outlive it. The enum picks what else the solver has to handle: nothing more, a joint between two
// boxes, or rolling and spinning friction on the ball.
enum Extra { NOTHING, HINGE, ROLLING_FRICTION };

// A small pile of boxes (and a ball) falling on a floor, in a library world with the given solver.
struct Scene {
    Scene(btConstraintSolver* solver, Extra extra)
        : dispatcher(&configuration),
          world(&dispatcher, &broadphase, solver, &configuration),
          floor(btVector3(20, 20, 0.5f)),
          box(btVector3(0.5f, 0.5f, 0.5f)),
          ball(0.5f) {
        world.setGravity(btVector3(0, 0, -9.81f));
        world.getSolverInfo().m_numIterations = 4;
        Add(&floor, 0.0f, btVector3(0, 0, -0.5f));
        for (int i = 0; i < 27; ++i) {
            // For i = 14 this gives x 2.2, y 1.1 and z 1.9. The boxes are one unit wide, so they
            // start 0.1 apart sideways and 0.3 apart in height, and none touches another before
            // the first step.
            Add(&box, 1.0f, btVector3(float(i % 3) * 1.1f, float((i / 3) % 3) * 1.1f, 0.6f + float(i / 9) * 1.3f));
        }
        btRigidBody* rolling = Add(&ball, 2.0f, btVector3(0.3f, 0.2f, 6.0f));
        rolling->setAngularVelocity(btVector3(0, 4, 1));
        if (extra == ROLLING_FRICTION) {
            rolling->setRollingFriction(0.1f);
            rolling->setSpinningFriction(0.1f);
        }
        if (extra == HINGE) {
            // The two boxes stand at x 0 and x 1.1, so both pivots fall on x 0.55 and the joint
            // starts without error.
            hinge =
                std::make_unique<btHingeConstraint>(*bodies[1], *bodies[2], btVector3(0.55f, 0, 0),
                                                    btVector3(-0.55f, 0, 0), btVector3(0, 0, 1), btVector3(0, 0, 1));
            world.addConstraint(hinge.get(), true);
        }
    }
    ~Scene() {
        // Shapes, bodies and hinge are declared after the world and so are destroyed before it;
        // the world has to let go of them here first.
        if (hinge) world.removeConstraint(hinge.get());
        for (auto& body : bodies) world.removeRigidBody(body.get());
    }
    btRigidBody* Add(btCollisionShape* shape, float mass, const btVector3& position) {
        btVector3 inertia(0, 0, 0);
        // Zero mass keeps zero inertia, which Bullet takes as a static body.
        if (mass > 0) shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        info.m_startWorldTransform.setOrigin(position);
        info.m_friction = 0.5f;
        info.m_restitution = 0.4f;
        bodies.emplace_back(new btRigidBody(info));
        world.addRigidBody(bodies.back().get());
        return bodies.back().get();
    }

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btDiscreteDynamicsWorld world;
    btBoxShape floor;
    btBoxShape box;
    btSphereShape ball;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::unique_ptr<btHingeConstraint> hinge;
};

TEST(PhysKitSolverTest, StepsEndBitForBitAsTheLibrarySolversDo) {
    for (Extra extra : {NOTHING, HINGE, ROLLING_FRICTION}) {
        btSequentialImpulseConstraintSolver librarySolver;
        physkit::KitSolver kitSolver;
        Scene library(&librarySolver, extra);
        Scene kit(&kitSolver, extra);
        for (int step = 0; step < 150; ++step) {
            // With zero substeps allowed, Bullet runs one step of exactly the given length, so no
            // leftover time is carried over or interpolated.
            library.world.stepSimulation(1.0f / 60.0f, 0, 1.0f / 60.0f);
            kit.world.stepSimulation(1.0f / 60.0f, 0, 1.0f / 60.0f);
        }
        for (size_t i = 0; i < kit.bodies.size(); ++i) {
            const btRigidBody& a = *library.bodies[i];
            const btRigidBody& b = *kit.bodies[i];
            // A byte compare tells 0.0 from -0.0 and takes in the fourth float of each vector,
            // differences a tolerance would hide.
            EXPECT_EQ(std::memcmp(&a.getWorldTransform(), &b.getWorldTransform(), sizeof(btTransform)), 0)
                << "scene " << extra << ", body " << i;
            EXPECT_EQ(std::memcmp(&a.getLinearVelocity(), &b.getLinearVelocity(), sizeof(btVector3)), 0)
                << "scene " << extra << ", body " << i;
            EXPECT_EQ(std::memcmp(&a.getAngularVelocity(), &b.getAngularVelocity(), sizeof(btVector3)), 0)
                << "scene " << extra << ", body " << i;
        }
        // The ball fell onto the pile: contacts and friction were solved on the way.
        EXPECT_LT(kit.bodies.back()->getWorldTransform().getOrigin().z(), 5.0f) << "scene " << extra;
    }
}

}  // namespace PhysKitSolverTestLocal
