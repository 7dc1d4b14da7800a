// 1,000 unit boxes piled 10 x 10 x 10 on a fixed floor, built twice in one run: once through the physics kit
// and once as a plain discrete dynamics world program with the same settings (4 solver iterations, one step of
// 1/60 s a call). Both worlds step interleaved, so a loaded machine slows both alike; the counters give each
// side's rate (per CPU second of this thread), the ratio kit / plain (1.0 is par), and the same ratio in
// user-space instructions where the kernel allows counting them. Checksums of the kit's final body positions
// and ray hits go to stderr so that a change can be shown to keep the results.
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "../CpuMeter.h"
#include "platform/physkit/PhysKit.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitShape.h"
#include "platform/physkit/PhysKitWorld.h"

namespace PilePairedBenchLocal {

constexpr int kBoxes = 1000;
constexpr float kStep = 1.0f / 60.0f;
constexpr int kActiveSteps = 180;
constexpr int kSettleSteps = 3000;
constexpr int kRestingSteps = 1500;
constexpr int kRays = 20000;

btVector3 BoxPosition(int i) {
    // A 10 x 10 grid, ten layers high, slightly apart so they fall and settle.
    return btVector3(float(i % 10) * 1.5f - 7.0f, float((i / 10) % 10) * 1.5f - 7.0f, 1.0f + float(i / 100) * 1.2f);
}

struct KitPile {
    KitPile() {
        physkit::WorldCinfo info;
        info.borderBehaviour = physkit::BORDER_FIX_ENTITY;
        world = physkit::World::Create(info);
        plane = physkit::CreateBoxShape({100.0f, 100.0f, 0.5f}, 0.0f);
        box = physkit::CreateBoxShape({0.5f, 0.5f, 0.5f}, 0.0f);
        physkit::BodyCinfo floor;
        floor.shape = plane;
        floor.position = {0.0f, 0.0f, -0.5f};
        floor.motionType = physkit::MOTION_FIXED;
        physkit::Body* ground = physkit::Body::Create(floor);
        firstSerial = ground->GetSerial();
        world->AddBody(ground);
        ground->RemoveReference();
        for (int i = 0; i < kBoxes; ++i) {
            physkit::BodyCinfo body;
            body.shape = box;
            const btVector3 p = BoxPosition(i);
            body.position = {p.x(), p.y(), p.z()};
            physkit::Body* created = physkit::Body::Create(body);
            world->AddBody(created);
            created->RemoveReference();
        }
    }
    ~KitPile() {
        world->RemoveReference();
        plane->RemoveReference();
        box->RemoveReference();
    }
    void Step() { world->Step(kStep); }
    int Awake() const {
        int awake = 0;
        for (int i = 0; i < world->GetBodyCount(); ++i) awake += world->GetBody(i)->IsActive() ? 1 : 0;
        return awake;
    }
    double PositionChecksum() const {
        double sum = 0.0;
        for (int i = 0; i < world->GetBodyCount(); ++i) {
            const physkit::Vector4 p = world->GetBody(i)->GetPosition();
            sum += double(p.x) * 1.0 + double(p.y) * 3.0 + double(p.z) * 7.0 + double(i % 13) * double(p.z);
        }
        return sum;
    }
    // The fraction of a closest hit, or 1 when the ray misses; `check` adds what was hit and its normal.
    float Ray(const btVector3& from, const btVector3& to, double& check) const {
        physkit::RayInput input;
        input.from = {from.x(), from.y(), from.z()};
        input.to = {to.x(), to.y(), to.z()};
        physkit::RayHit hit;
        if (!world->CastRay(input, hit)) return 1.0f;
        // Serials count every body of the run: the place in this pile does not depend on the piles before it.
        check += double((hit.body->GetSerial() - firstSerial) % 101) + double(hit.normal.x) * 3.0 +
                 double(hit.normal.y) * 5.0 + double(hit.normal.z) * 7.0;
        return hit.fraction;
    }

    physkit::World* world = nullptr;
    physkit::Shape* plane = nullptr;
    physkit::Shape* box = nullptr;
    uint32_t firstSerial = 0;
};

// The plain program: the library's own world and bodies, nothing in between.
struct PlainPile {
    PlainPile()
        : dispatcher(&configuration),
          world(&dispatcher, &broadphase, &solver, &configuration),
          plane(btVector3(100, 100, 0.5f)),
          box(btVector3(0.5f, 0.5f, 0.5f)) {
        world.setGravity(btVector3(0, 0, -9.81f));
        world.getSolverInfo().m_numIterations = 4;
        Add(&plane, 0.0f, btVector3(0, 0, -0.5f));
        for (int i = 0; i < kBoxes; ++i) Add(&box, 1.0f, BoxPosition(i));
    }
    ~PlainPile() {
        for (auto& body : bodies) world.removeRigidBody(body.get());
    }
    void Add(btCollisionShape* shape, float mass, const btVector3& position) {
        btVector3 inertia(0, 0, 0);
        if (mass > 0) shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        info.m_startWorldTransform.setOrigin(position);
        info.m_friction = 0.5f;
        info.m_restitution = 0.4f;
        info.m_angularDamping = 0.05f;
        bodies.emplace_back(new btRigidBody(info));
        world.addRigidBody(bodies.back().get());
    }
    void Step() { world.stepSimulation(kStep, 0, kStep); }
    int Awake() const {
        int awake = 0;
        for (const auto& body : bodies) awake += body->getMass() > 0 && body->isActive() ? 1 : 0;
        return awake;
    }
    int Manifolds() { return dispatcher.getNumManifolds(); }
    float Ray(const btVector3& from, const btVector3& to) const {
        btCollisionWorld::ClosestRayResultCallback hit(from, to);
        world.rayTest(from, to, hit);
        return hit.hasHit() ? hit.m_closestHitFraction : 1.0f;
    }

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    btBoxShape plane;
    btBoxShape box;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
};

struct Pair {
    Pair() { physkit::StartKit(physkit::MemoryHooks{}, nullptr); }
    ~Pair() {
        kit.reset();
        physkit::StopKit();
    }
    std::unique_ptr<KitPile> kit = std::make_unique<KitPile>();
    PlainPile plain;
};

void Report(benchmark::State& state, const char* what, double count, const CpuMeter& kit, const CpuMeter& plain) {
    state.counters[std::string("kit_") + what + "_per_s"] = count / kit.seconds;
    state.counters[std::string("plain_") + what + "_per_s"] = count / plain.seconds;
    state.counters["ratio"] = plain.seconds / kit.seconds;
    if (kit.CountsInstructions() && kit.instructions > 0) {
        state.counters["instruction_ratio"] = double(plain.instructions) / double(kit.instructions);
    }
}

void StepBoth(Pair& pair, int steps, CpuMeter& kit, CpuMeter& plain) {
    for (int i = 0; i < steps; ++i) {
        kit.Start();
        pair.kit->Step();
        kit.Stop();
        plain.Start();
        pair.plain.Step();
        plain.Stop();
    }
}

void BM_PileActive(benchmark::State& state) {
    CpuMeter kit, plain;
    double steps = 0.0;
    for (auto _ : state) {
        Pair pair;
        StepBoth(pair, kActiveSteps, kit, plain);
        steps += kActiveSteps;
        std::fprintf(stderr, "active: kit positions checksum %.9g, awake %d\n", pair.kit->PositionChecksum(),
                     pair.kit->Awake());
    }
    Report(state, "steps", steps, kit, plain);
}
BENCHMARK(BM_PileActive)->Unit(benchmark::kMillisecond)->Iterations(3);

// One settled pair serves the resting and the ray benchmarks.
Pair& Settled() {
    static Pair* pair = [] {
        Pair* settled = new Pair;
        int steps = 0;
        for (; steps < kSettleSteps && (settled->kit->Awake() > 0 || settled->plain.Awake() > 0); ++steps) {
            settled->kit->Step();
            settled->plain.Step();
        }
        std::fprintf(stderr, "settled after %d steps: kit awake %d, plain awake %d, plain contact manifolds %d\n",
                     steps, settled->kit->Awake(), settled->plain.Awake(), settled->plain.Manifolds());
        return settled;
    }();
    return *pair;
}

void BM_PileResting(benchmark::State& state) {
    Pair& pair = Settled();
    CpuMeter kit, plain;
    double steps = 0.0;
    for (auto _ : state) {
        StepBoth(pair, kRestingSteps, kit, plain);
        steps += kRestingSteps;
    }
    std::fprintf(stderr, "resting: kit positions checksum %.9g, awake %d\n", pair.kit->PositionChecksum(),
                 pair.kit->Awake());
    state.counters["kit_awake"] = pair.kit->Awake();
    Report(state, "steps", steps, kit, plain);
}
BENCHMARK(BM_PileResting)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PileClosestRays(benchmark::State& state) {
    Pair& pair = Settled();
    // Rays from above and from the sides into the pile, the same for both worlds.
    std::mt19937 random(149);
    std::uniform_real_distribution<float> across(-9.0f, 9.0f);
    std::uniform_real_distribution<float> height(0.0f, 6.0f);
    std::vector<std::pair<btVector3, btVector3>> rays;
    for (int i = 0; i < kRays; ++i) {
        if (i % 2 == 0) {
            rays.emplace_back(btVector3(across(random), across(random), 20.0f),
                              btVector3(across(random), across(random), -1.0f));
        } else {
            rays.emplace_back(btVector3(-20.0f, across(random), height(random)),
                              btVector3(20.0f, across(random), height(random)));
        }
    }
    CpuMeter kit, plain;
    double count = 0.0, kitSum = 0.0, plainSum = 0.0, kitCheck = 0.0;
    for (auto _ : state) {
        // Chunks of rays a side: the meter's own cost stays small beside them.
        constexpr size_t kChunk = 100;
        std::vector<float> a(kChunk), b(kChunk);
        for (size_t start = 0; start < rays.size(); start += kChunk) {
            const size_t n = std::min(kChunk, rays.size() - start);
            kit.Start();
            for (size_t i = 0; i < n; ++i)
                a[i] = pair.kit->Ray(rays[start + i].first, rays[start + i].second, kitCheck);
            kit.Stop();
            plain.Start();
            for (size_t i = 0; i < n; ++i) b[i] = pair.plain.Ray(rays[start + i].first, rays[start + i].second);
            plain.Stop();
            for (size_t i = 0; i < n; ++i) {
                kitSum += a[i];
                plainSum += b[i];
            }
        }
        count += double(rays.size());
    }
    // The two piles settle differently, so their sums differ; the kit's must stay the same across changes.
    std::fprintf(stderr, "rays: kit fraction checksum %.9g, hit checksum %.9g (plain fractions %.9g) over %d rays\n",
                 kitSum, kitCheck, plainSum, int(count));
    Report(state, "rays", count, kit, plain);
}
BENCHMARK(BM_PileClosestRays)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace PilePairedBenchLocal

BENCHMARK_MAIN();
