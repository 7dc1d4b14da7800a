// The rain: direction, the map queries (in the rain, drops and splashes), the .rainmap file (read, rebuilt,
// saved), the effects over the camera and the world's hooks.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "console/CVarTable.h"
#include "core/CrtRand.h"
#include "core/FileSystem.h"
#include "render/RainSystem.h"
#include "world/World.h"
#include "world/effects/EntityParticleEmitter.h"
#include "world/entities/EntityCamera.h"
#include "world/entities/EntityOperations.h"

namespace RainSystemTestLocal {

// The fake world of the build: a roof at z 5 over x, y in [4, 6] of a level box -5000..5000.
int g_rays = 0;
// Plays the level bounds hook. The box is far larger than the script boxes these tests set, so a
// script box is never outside the level.
bool FakeBounds(Vec3& min, Vec3& max) {
    min = Vec3{-5000, -5000, -5000};
    max = Vec3{5000, 5000, 5000};
    return true;
}
// Plays the hook that finds the highest fixed surface below a point. It looks at x and y of the
// start alone, roof edges included, and leaves z untouched on a miss. The call count lets a test
// tell a rebuilt map (rays cast) from one read from the file (none).
bool FakeHit(const Vec3& from, const Vec3&, uint32_t mask, float& z) {
    ++g_rays;
    EXPECT_EQ(mask, 0x74012018u);
    if (from.x >= 4 && from.x <= 6 && from.y >= 4 && from.y <= 6) {
        z = 5.0f;
        return true;
    }
    return false;
}

class RainSystemTest : public ::testing::Test {
protected:
    // Saves the global hooks and file system before replacing them, so TearDown can put them back.
    // The level files go to a fresh folder per test, so no test sees another's map.
    void SetUp() override {
        rain.Clear();
        savedHooks = GetRainWorldHooks();
        // mkdtemp writes the unique name over the six X characters, so this must be a writable
        // array and not a pointer to a literal.
        char folder[] = "/tmp/rainmapXXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        base = folder;
        files = std::make_unique<CFileSystem>(String(base.c_str()), String(""));
        savedFiles = g_fileSystem;
        g_fileSystem = files.get();
        g_rays = 0;
        // A fixed seed makes draws from this generator repeat from run to run.
        CrtSRand(1);
    }
    // The global file system pointer is restored before the test's own object is freed, so it
    // never dangles. rmdir removes empty folders only, hence the order file, levels, base; for a
    // test that saved no map the failed removals are ignored.
    void TearDown() override {
        GetRainWorldHooks() = savedHooks;
        g_fileSystem = savedFiles;
        files.reset();
        std::remove((base + "/levels/yard.rainmap").c_str());
        rmdir((base + "/levels").c_str());
        rmdir(base.c_str());
        rain.Clear();
        // These console variables are global, so a value left by one test would reach the next.
        r_rain_lock.Set(r_rain_lock.GetDefault());
        r_rain_enable.Set(r_rain_enable.GetDefault());
    }

    // Straight-down rain over a 10 x 10 x 10 box of 21 x 21 cells, a roof of value v at cell (10, 10).
    void SimpleMap(uint16_t roof) {
        // Direction is derived from pitch and yaw and has to be updated after they are set. Cells
        // are stored row by row, x + width * y, so cell (10, 10) is index 220. A cell holds a
        // height as a fraction of the box: 32768 / 65535 of 10 is about 5.00008.
        rain.enabled = 1;
        rain.pitch = rain.yaw = 0.0f;
        rain.UpdateDirection();
        rain.mapBoxMin = Vec3{0, 0, 0};
        rain.mapBoxMax = Vec3{10, 10, 10};
        rain.width = rain.height = 21;
        ASSERT_TRUE(rain.cells.Resize(21 * 21));
        for (uint16_t& c : rain.cells) c = 0;
        rain.cells[10 + 21 * 10] = roof;
    }
    // Writes through the returned reference, so the hooks change for the whole process until
    // TearDown assigns the saved copy.
    void UseFakeWorld() {
        GetRainWorldHooks().mapMeshBounds = FakeBounds;
        GetRainWorldHooks().highestFixedHit = FakeHit;
    }
    // Files are written relative to the working folder: the test's level lies in its own folder.
    String Level() const { return String((base + "/levels/yard").c_str()); }
    // A file that does not exist gives an empty vector, which the tests use to see that nothing
    // was saved.
    std::vector<uint8_t> FileBytes() const {
        std::ifstream in(base + "/levels/yard.rainmap", std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Truncates first, so a shorter image really leaves a shorter file.
    void WriteFile(const std::vector<uint8_t>& bytes) const {
        std::ofstream out(base + "/levels/yard.rainmap", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    CRainSystem rain;
    SRainWorldHooks savedHooks;
    std::string base;
    // Owns the file system that g_fileSystem merely points to during the test.
    std::unique_ptr<CFileSystem> files;
    CFileSystem* savedFiles = nullptr;
};

// Assembles a little-endian number byte by byte, whatever the host's order: 15 00 00 00 in hex
// gives 21. There is no range check, so the caller checks the size first.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
// Copies the bit pattern, as a pointer cast would break the aliasing rules.
float F32(const std::vector<uint8_t>& b, size_t at) {
    const uint32_t v = U32(b, at);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

TEST_F(RainSystemTest, DirectionFromPitchAndYaw) {
    struct Case {
        float pitch, yaw;
        Vec3 expected;
    };
    // With both angles zero the rain falls straight down; yaw leans it towards +x and pitch
    // towards -y. For yaw 0.3 the expected vector is about (0.296, 0, -0.955).
    const Case cases[] = {
        {0.0f, 0.0f, {0, 0, -1}},
        {0.0f, 0.3f, {std::sin(0.3f), 0, -std::cos(0.3f)}},
        {0.3f, 0.0f, {0, -std::sin(0.3f), -std::cos(0.3f)}},
    };
    for (const Case& c : cases) {
        rain.pitch = c.pitch;
        rain.yaw = c.yaw;
        rain.UpdateDirection();
        EXPECT_NEAR(rain.direction.x, c.expected.x, 1e-5f) << c.pitch << " " << c.yaw;
        EXPECT_NEAR(rain.direction.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(rain.direction.z, c.expected.z, 1e-5f);
    }
    // Level rain would make the box height infinite, upward rain negative: the fall stays at least this steep.
    for (float pitch : {1.5707963f, 2.5f, -1.5707963f}) {
        rain.pitch = pitch;
        rain.yaw = 0.2f;
        rain.UpdateDirection();
        // Pitch 2.5 has a cosine of about -0.80, so without the limit z would come out positive.
        // The length check after it shows that the limited vector is still a unit vector.
        EXPECT_LE(rain.direction.z, -0.01f + 1e-6f) << pitch;
        EXPECT_NEAR(std::sqrt(rain.direction.x * rain.direction.x + rain.direction.y * rain.direction.y +
                              rain.direction.z * rain.direction.z),
                    1.0f, 1e-4f);
    }
}

TEST_F(RainSystemTest, ShelterAndDrops) {
    EXPECT_FALSE(rain.IsRaining(Vec3{5, 5, 3})) << "no map, rain off";
    SimpleMap(32768);  // a roof just above z 5
    // World to cell rounds x x 21 / 10: cell 10 is looked up for x in [4.53, 5).
    EXPECT_FALSE(rain.IsRaining(Vec3{4.8f, 4.8f, 3})) << "under the roof";
    // 4.8 * 21 / 10 is 10.08, which rounds to the roof's cell; the answer then depends on whether
    // z is above the 5.00008 stored there.
    EXPECT_TRUE(rain.IsRaining(Vec3{4.8f, 4.8f, 7})) << "above it";
    EXPECT_TRUE(rain.IsRaining(Vec3{8, 8, 3})) << "beside it";
    EXPECT_TRUE(rain.IsRaining(Vec3{50, 50, 3})) << "outside the map";
    // The switch wins over the map: even a point in the open gets no rain.
    rain.enabled = 0;
    EXPECT_FALSE(rain.IsRaining(Vec3{4.8f, 4.8f, 7}));
    rain.enabled = 1;

    // A splash spawns on an obstacle within the splash height (4) below the emitter, further down it does not.
    Vec3 direction, offset;
    float fall = 0.0f;
    // The emitter at z 8 is 2.99992 above the roof, within the splash height of 4. At z 12 below,
    // the gap is about 7 and the splash is refused.
    ASSERT_TRUE(rain.SpawnDrop(0, 0, Vec3{4.8f, 4.8f, 8}, true, 0, direction, offset, fall));
    EXPECT_NEAR(fall, 8.0f - 10.0f * 32768 / 65535, 1e-4f);
    // 21 cells over 10 units lie 0.5 apart, so cell 10 is at x 5, and 5 - 4.8 is 0.2.
    EXPECT_NEAR(offset.x, 0.2f, 1e-5f);   // snapped to the cell's x of 5
    EXPECT_NEAR(offset.z, -fall, 1e-4f);  // moved down onto the roof
    EXPECT_NEAR(direction.z, 1.0f, 1e-6f);
    EXPECT_FALSE(rain.SpawnDrop(0, 0, Vec3{4.8f, 4.8f, 12}, true, 0, direction, offset, fall));
    EXPECT_FALSE(rain.SpawnDrop(0, 0, Vec3{50, 50, 3}, true, 0, direction, offset, fall)) << "no splash off the map";
    // A drop falls to the roof, at most the fall height; outside the map the whole way.
    ASSERT_TRUE(rain.SpawnDrop(0, 0, Vec3{4.8f, 4.8f, 9}, false, 0, direction, offset, fall));
    EXPECT_NEAR(fall, 9.0f - 10.0f * 32768 / 65535, 1e-4f);
    // Off the map no obstacle shortens the drop, so the fall equals this limit exactly.
    rain.fallHeight = 2.0f;
    ASSERT_TRUE(rain.SpawnDrop(0, 0, Vec3{50, 50, 9}, false, 0, direction, offset, fall));
    EXPECT_FLOAT_EQ(fall, 2.0f);
    // The gap here is about 0.0002: positive, yet too small to count as a fall.
    EXPECT_FALSE(rain.SpawnDrop(0, 0, Vec3{4.8f, 4.8f, 5.0003f}, false, 0, direction, offset, fall))
        << "no room to fall";
}

TEST_F(RainSystemTest, MapFileIsBuiltSavedAndReadBack) {
    UseFakeWorld();
    rain.LoadRainMap(Level());
    EXPECT_EQ(g_rays, 0) << "rain off: nothing read or built";
    EXPECT_TRUE(FileBytes().empty());

    rain.enabled = 1;
    // The grid spacing is 0.5 with a cell on both edges: 10 / 0.5 + 1 = 21 across and 5 / 0.5 + 1
    // = 11 down, with one ray for each of the 231 cells.
    rain.scriptBoxMin = Vec3{0, 0, 0};
    rain.scriptBoxMax = Vec3{10, 5, 10};
    rain.pitch = rain.yaw = 0.0f;
    rain.LoadRainMap(Level());
    EXPECT_EQ(rain.width, 21u);
    EXPECT_EQ(rain.height, 11u);
    EXPECT_EQ(g_rays, 21 * 11);
    const std::vector<uint8_t> bytes = FileBytes();
    // The header takes 44 bytes: three integers (12), the box's six floats (24) and two angles
    // (8). Two bytes per cell follow, 462 here.
    ASSERT_EQ(bytes.size(), 44u + 2u * 21 * 11);
    EXPECT_EQ(U32(bytes, 0), 2u);
    EXPECT_EQ(U32(bytes, 4), 21u);
    EXPECT_EQ(U32(bytes, 8), 11u);
    const float box[6] = {0, 0, 0, 10, 5, 10};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(F32(bytes, 12 + 4 * k), box[k]) << k;
    EXPECT_EQ(F32(bytes, 36), 0.0f);
    EXPECT_EQ(F32(bytes, 40), 0.0f);
    // Cell (9, 9) lies at x, y 4.5 under the roof (half the box height); (0, 0) is open.
    EXPECT_EQ(bytes[44 + 2 * (9 + 21 * 9)] | bytes[45 + 2 * (9 + 21 * 9)] << 8, 32767);
    EXPECT_EQ(bytes[44] | bytes[45] << 8, 0);
    // 32767 reads back as a height of about 4.9999, so a point at z 3 is below the roof.
    EXPECT_FALSE(rain.IsRaining(Vec3{4.5f, 4.5f, 3}));

    // The same settings read the file; other angles or another box beyond the tolerances rebuild it.
    struct Case {
        float pitchDelta, boxDelta;
        bool rebuilt;
    };
    const Case cases[] = {
        {0, 0, false}, {0.0009f, 0, false}, {0.002f, 0, true}, {0, 0.000005f, false}, {0, 0.0001f, true}};
    for (const Case& c : cases) {
        rain.pitch = 0.0f;
        rain.scriptBoxMax = Vec3{10, 5, 10};
        // An earlier case may have rewritten the file with its own angles or box, so this load can
        // itself cast rays. That is why the counter is reset after it and not before.
        rain.LoadRainMap(Level());  // back to the saved state
        rain.pitch = c.pitchDelta;
        rain.scriptBoxMax = Vec3{10, 5 + c.boxDelta, 10};
        g_rays = 0;
        rain.LoadRainMap(Level());
        EXPECT_EQ(g_rays != 0, c.rebuilt) << c.pitchDelta << " " << c.boxDelta;
    }

    // Cells cut short: rebuilt rather than read with stale cells.
    rain.pitch = 0.0f;
    rain.scriptBoxMax = Vec3{10, 5, 10};
    // The last case saved a map for a slightly larger box. Loading here makes the file match the
    // settings again, so its length is the one reason left for a rebuild.
    rain.LoadRainMap(Level());
    std::vector<uint8_t> shortFile = FileBytes();
    shortFile.resize(shortFile.size() - 2);
    WriteFile(shortFile);
    g_rays = 0;
    rain.LoadRainMap(Level());
    EXPECT_EQ(g_rays, 21 * 11);
    EXPECT_EQ(FileBytes().size(), 44u + 2u * 21 * 11);
}

TEST_F(RainSystemTest, HeaderLimits) {
    // Box and angles equal those written in the images below, so that a refusal comes from the
    // version or the sizes and not from a mismatch.
    rain.pitch = rain.yaw = 0.0f;
    rain.mapBoxMin = Vec3{0, 0, 0};
    rain.mapBoxMax = Vec3{1, 1, 1};
    // Builds a file image in memory: the 44-byte header, then zeroed cells. The size_t cast keeps
    // the size product from being computed in 32 bits.
    auto image = [&](uint32_t version, uint32_t w, uint32_t h) {
        std::vector<uint8_t> b(44 + size_t(w) * h * 2, 0);
        const uint32_t head[3] = {version, w, h};
        std::memcpy(b.data(), head, 12);
        const float rest[8] = {0, 0, 0, 1, 1, 1, 0, 0};
        std::memcpy(b.data() + 12, rest, 32);
        return b;
    };
    // Exactly the largest cell count accepted; 5 x 838861 below is one cell more.
    std::vector<uint8_t> b = image(2, 2048, 2048);  // 4,194,304 cells
    EXPECT_TRUE(rain.ReadRainMap(b.data(), b.size()));
    EXPECT_EQ(rain.cells.Count(), 4194304u);
    b = image(2, 5, 838861);  // 4,194,305
    EXPECT_FALSE(rain.ReadRainMap(b.data(), b.size()));
    b = image(1, 2, 2);
    EXPECT_FALSE(rain.ReadRainMap(b.data(), b.size()));
    b = image(2, 1, 8);
    EXPECT_FALSE(rain.ReadRainMap(b.data(), b.size())) << "one cell across has no spacing";
    // One byte less than the header itself.
    EXPECT_FALSE(rain.ReadRainMap(b.data(), 43));
}

TEST_F(RainSystemTest, BoxesWithoutRoomHaveNoMap) {
    UseFakeWorld();
    rain.enabled = 1;
    rain.scriptBoxMin = Vec3{0, 0, 0};
    rain.scriptBoxMax = Vec3{0, 5, 10};  // no extent in x
    rain.LoadRainMap(Level());
    // A width of 0 means there is no map. The box is turned down before a ray is cast.
    EXPECT_EQ(rain.width, 0u);
    EXPECT_EQ(g_rays, 0);
    // With no map at all the query answers false, unlike a point outside an existing map, which
    // counts as rained on.
    EXPECT_FALSE(rain.IsRaining(Vec3{0, 1, 1}));
    // 6001 squared is about 36 million, against the limit of 4,194,304 cells.
    rain.scriptBoxMax = Vec3{3000, 3000, 10};  // 6001 x 6001 cells: over the limit
    rain.LoadRainMap(Level());
    EXPECT_EQ(rain.width, 0u);
    EXPECT_EQ(g_rays, 0);
    Vec3 direction, offset;
    float fall;
    EXPECT_TRUE(rain.SpawnDrop(1, 1, Vec3{5, 5, 8}, false, 0, direction, offset, fall)) << "drops fall everywhere";
    EXPECT_FALSE(rain.SpawnDrop(1, 1, Vec3{5, 5, 8}, true, 0, direction, offset, fall));
}

TEST_F(RainSystemTest, AMapThatCannotBeWrittenStaysInMemory) {
    // The base "folder" is a file: no folder can be made beneath it.
    const std::string blocker = base + "/blocker";
    { std::ofstream(blocker) << "x"; }
    CFileSystem blocked{String(blocker.c_str()), String("")};
    g_fileSystem = &blocked;
    // Level() is built from base, so the map's path now runs through the blocking file.
    base = blocker;
    UseFakeWorld();
    rain.enabled = 1;
    rain.scriptBoxMin = Vec3{0, 0, 0};
    rain.scriptBoxMax = Vec3{10, 5, 10};
    rain.LoadRainMap(Level());
    EXPECT_EQ(rain.width, 21u);
    EXPECT_FALSE(rain.IsRaining(Vec3{4.5f, 4.5f, 3}));
    // The global must leave the local file system before that goes out of scope.
    g_fileSystem = files.get();
    std::remove(blocker.c_str());
    // Cuts off "/blocker", eight characters, so that TearDown removes the real folder.
    base = blocker.substr(0, blocker.size() - 8);
}

class RainWorldTest : public RainSystemTest {
protected:
    // Adds a live world and its hierarchy to the rain fixture through the globals; TearDown takes
    // them away again before the base fixture restores its own.
    void SetUp() override {
        RainSystemTest::SetUp();
        world = new CWorld();
        g_world = world;
        g_worldHierarchy = &world->m_hierarchy;
    }
    void TearDown() override {
        delete world;
        g_world = nullptr;
        g_worldHierarchy = nullptr;
        RainSystemTest::TearDown();
    }
    CWorld* world = nullptr;
};

TEST_F(RainWorldTest, EffectsFollowTheCameraAndHideTheirEmitters) {
    CEntity* fall = new CEntity();
    fall->AddToWorld(world);
    CEntityParticleEmitter* child = CEntityParticleEmitter::CreateEmptyEmitter();
    child->Create();
    // The effect itself is a plain entity; the emitter below it is what gets hidden and shown.
    ASSERT_TRUE(EntitySetParent(child, fall));
    rain.fallEffect = fall;
    rain.enabled = 1;
    world->CreateDefaultCamera();
    // World positions come from the hierarchy, so it is updated before a position is read, here
    // and after each move.
    world->m_hierarchy.UpdateAll();
    const Vec3 camera = world->GetDefaultCamera()->GetWorldPosition();

    rain.Update();
    world->m_hierarchy.UpdateAll();
    Vec3 at = fall->GetWorldPosition();
    EXPECT_FLOAT_EQ(at.x, camera.x);
    // The effect is kept 10 units above the camera.
    EXPECT_FLOAT_EQ(at.z, camera.z + 10.0f);
    EXPECT_TRUE(child->IsVisible());

    // Both are changed together to show that the lock stops the movement but not the hiding of
    // emitters.
    r_rain_lock.SetInt(1);
    r_rain_enable.SetInt(0);
    world->GetDefaultCamera()->SetPosition(Vec3{0, 0, 0});
    rain.Update();
    world->m_hierarchy.UpdateAll();
    at = fall->GetWorldPosition();
    EXPECT_FLOAT_EQ(at.z, camera.z + 10.0f) << "locked: left in place";
    EXPECT_FALSE(child->IsVisible());
    EXPECT_EQ(rain.effectsHidden, 1);
    r_rain_enable.SetInt(1);
    rain.Update();
    EXPECT_TRUE(child->IsVisible());
}

}  // namespace RainSystemTestLocal
