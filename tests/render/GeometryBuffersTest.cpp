// Geometry buffers: vertex appends, registration and placement, the upload ring and filling from mesh files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "../platform/TempFolder.h"
#include "console/CVarTable.h"
#include "core/FileSystem.h"
#include "core/MemoryManager.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/Renderer.h"
#include "resources/AsyncIOThread.h"

namespace GeometryBuffersTestLocal {

// A renderer with a recording device and no window.
class GeometryBuffersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // CreateDevice is called straight on the recording system, so no window is needed, and the
        // result is stored in renderer->device by hand. lastDevice is the same device in its
        // concrete type, which gives the tests Mark, CallsSince, FailLocks and GetState.
        renderer = std::make_unique<CRenderer>();
        system = new gfx::RecordingSystem();
        renderer->SetSystem(system);
        gfx::PresentParameters pp;
        gfx::IDevice* created = nullptr;
        ASSERT_EQ(system->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0, &pp, &created), gfx::kOk);
        renderer->device = created;
        device = system->lastDevice;
        // Logging goes on last, so the creation of the device stays out of the call log.
        device->SetLogging(true);
    }
    void TearDown() override {
        // Handle 0 means "no buffer", so the walk starts at 1. The entries' arrays are given back
        // while the table still exists, before Shutdown and the destruction of the renderer.
        for (uint32_t i = 1; i < renderer->geometryTable.Count(); ++i) {
            renderer->geometryTable[i].FreeMemory();
        }
        renderer->Shutdown();
        renderer.reset();
    }
    static GeometryBuffer Dynamic(uint32_t vertexBytes, uint32_t stride) {
        // Just the fields a dynamic registration needs are set. Tests that want indices, initial
        // data or single buffering add them to the returned copy before they register it.
        GeometryBuffer b;
        b.dynamic = 1;
        b.vertexBytes = vertexBytes;
        b.stride = stride;
        return b;
    }

    std::unique_ptr<CRenderer> renderer;
    gfx::RecordingSystem* system = nullptr;
    gfx::RecordingDevice* device = nullptr;
};

TEST_F(GeometryBuffersTest, AppendedVerticesGrowByElevenEighths) {
    // With a stride of 32, 8 vertices take 256 bytes. The room asked for is 8 x 11 / 8 = 11
    // vertices, which gives a capacity of 352 bytes.
    GeometryBuffer b = Dynamic(4096, 32);
    uint32_t first = 99;
    uint8_t* p = b.AllocVertices(8, &first);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(b.buildVertices->size, 256u);
    EXPECT_EQ(b.buildVertices->capacity, 352u) << "11/8 of 8 vertices, whole vertices";
    uint8_t* end = b.AllocVertices(0, &first);
    EXPECT_EQ(end, b.buildVertices->data + 256) << "n = 0: the end, nothing else changes";
    EXPECT_EQ(first, 8u);
    EXPECT_EQ(b.builtVertexCount, 8u);
    EXPECT_EQ(b.buildVertices->size, 256u);
    // The pattern marks the first 8 vertices, so that the check after the growth can tell whether
    // the old contents were carried over.
    std::memset(p, 0xAB, 256);
    // 8 + 3 = 11 vertices fill the 352 bytes exactly, which must not trigger a growth.
    b.AllocVertices(3, &first);
    EXPECT_EQ(b.buildVertices->capacity, 352u);
    // The twelfth vertex no longer fits. 12 x 11 / 8 = 16.5 is cut to 16 whole vertices, hence 512
    // bytes. The byte check below reads through buildVertices->data and not through p, since
    // growth may move the array.
    b.AllocVertices(1, &first);
    EXPECT_EQ(first, 11u);
    EXPECT_EQ(b.buildVertices->capacity, 512u);
    EXPECT_EQ(b.buildVertices->data[255], 0xAB) << "growth keeps the bytes";
    // The swap turns the filled build array into the draw array, 12 x 32 = 384 bytes, and the
    // count for the next frame starts again at 0.
    b.SwapArrays();
    EXPECT_EQ(b.builtVertexCount, 0u);
    EXPECT_EQ(b.drawVertices->size, 384u);
    b.FreeMemory();
}

TEST_F(GeometryBuffersTest, UploadsFillTheRingThenDiscard) {
    // The ring holds 0x40000 = 262,144 bytes and an upload of 1000 vertices takes 32,000. Eight
    // fit, ending at 256,000; a ninth would end at 288,000, so it has to start over.
    const uint32_t handle = renderer->RegisterGeometryBuffer(Dynamic(0x40000, 32));
    ASSERT_NE(handle, 0u);
    GeometryBuffer& e = renderer->geometryTable[handle];
    // The build array is emptied first, so that the 1000 vertices appended next are all that
    // SwapArrays hands to the draw side.
    e.buildVertices->size = 0;
    e.builtVertexCount = 0;
    e.AllocVertices(1000, nullptr);
    e.SwapArrays();
    const size_t mark = device->Mark();
    for (uint32_t k = 0; k < 9; ++k) {
        // The returned base counts vertices, not bytes: upload k lands at k x 1000 until the ring
        // wraps on the ninth, where k is 8 and the base is 0 again.
        const uint32_t base = renderer->UploadDynamicVertices(e, 1000, 0);
        EXPECT_EQ(base, k < 8 ? k * 1000 : 0u) << k;
    }
    const auto locks = device->CallsSince(mark, gfx::ERecOp::Lock);
    ASSERT_EQ(locks.size(), 9u);
    // In a logged lock, ints[1] is the byte offset and ints[3] the flags. The eighth upload starts
    // at 7 x 32,000 = 224,000 and promises not to overwrite earlier data; the ninth discards the
    // buffer and writes at 0, which leaves writeOffset at one upload.
    EXPECT_EQ(locks[7].ints[1], 224000);
    EXPECT_EQ(locks[7].ints[3], gfx::LOCK_NOOVERWRITE | gfx::LOCK_NOSYSLOCK);
    EXPECT_EQ(locks[8].ints[1], 0);
    EXPECT_EQ(locks[8].ints[3], gfx::LOCK_DISCARD | gfx::LOCK_NOSYSLOCK);
    EXPECT_EQ(e.writeOffset, 32000u);
    EXPECT_EQ(e.lastUploadBytes, 32000u);

    // With the switch on, both uploads must start at 0; without it the second would follow the
    // first at base 10. The cvar is global, so it is cleared again before the next check.
    r_geometry_force_discard.SetInt(1);
    EXPECT_EQ(renderer->UploadDynamicVertices(e, 10, 0), 0u);
    EXPECT_EQ(renderer->UploadDynamicVertices(e, 10, 0), 0u);
    r_geometry_force_discard.SetInt(0);

    device->FailLocks(1);
    EXPECT_EQ(renderer->UploadDynamicVertices(e, 10, 0), 0u) << "a failed lock gives base 0";
    // A buffer that is not dynamic is not uploaded at all: the third argument, the vertex the
    // caller already had in mind, comes back unchanged.
    GeometryBuffer fixed;
    EXPECT_EQ(renderer->UploadDynamicVertices(fixed, 10, 7), 7u) << "static vertices are already there";
    fixed.FreeMemory();
}

TEST_F(GeometryBuffersTest, RegistrationCreatesAtOnceListsDoubleBufferedDynamicsAndRefusesAtTheBound) {
    // Three kinds are registered: a double-buffered dynamic, a single-buffered dynamic and a
    // static one. Each gets a handle, but only the first has two arrays to swap at the end of a
    // frame and so enters the dynamicGeometry list.
    GeometryBuffer single = Dynamic(256, 32);
    single.singleBuffered = 1;
    GeometryBuffer fixed;
    fixed.vertexBytes = 256;
    fixed.stride = 32;
    const uint32_t a = renderer->RegisterGeometryBuffer(Dynamic(256, 32));
    EXPECT_NE(renderer->RegisterGeometryBuffer(single), 0u);
    const uint32_t c = renderer->RegisterGeometryBuffer(fixed);
    EXPECT_NE(renderer->geometryTable[a].vertexBuffer, nullptr);
    EXPECT_NE(renderer->geometryTable[c].vertexBuffer, nullptr);
    EXPECT_EQ(renderer->geometryTable[a].drawable, 1);
    EXPECT_EQ(renderer->geometryTable[c].drawable, 0) << "a static registration waits for its data";
    EXPECT_EQ(renderer->dynamicGeometryCount, 1u);
    EXPECT_EQ(renderer->dynamicGeometry[0], a);

    // The list already holds one entry, so this loop fills what room is left. Each registration
    // must succeed up to the very last place.
    while (renderer->dynamicGeometryCount < kDynamicGeometryListSize) {
        ASSERT_NE(renderer->RegisterGeometryBuffer(Dynamic(64, 32)), 0u);
    }
    const uint32_t count = renderer->geometryTable.Count();
    // A refusal must come before anything is appended, which the unchanged table count proves. The
    // table took nothing over, so the arrays still belong to the caller and are freed here.
    GeometryBuffer refused = Dynamic(64, 32);
    EXPECT_EQ(renderer->RegisterGeometryBuffer(refused), 0u) << "the per-frame list is full";
    EXPECT_EQ(renderer->geometryTable.Count(), count);
    refused.FreeMemory();
    GeometryBuffer anotherSingle = Dynamic(64, 32);
    anotherSingle.singleBuffered = 1;
    EXPECT_NE(renderer->RegisterGeometryBuffer(anotherSingle), 0u) << "single-buffered ones need no list room";

    // Releasing a listed buffer keeps the others' order.
    const uint32_t second = renderer->dynamicGeometry[1];
    const uint32_t third = renderer->dynamicGeometry[2];
    // Releasing the second entry moves the later ones down by one: what stood at index 2 is now at
    // index 1. Filling the gap with the last entry would fail this check.
    renderer->ReleaseResource(second);
    EXPECT_EQ(renderer->dynamicGeometry[0], a);
    EXPECT_EQ(renderer->dynamicGeometry[1], third);
    EXPECT_EQ(renderer->dynamicGeometryCount, kDynamicGeometryListSize - 1);
}

// Each placement hands over a buffer of its own: the table entry takes its byte arrays.
GeometryBuffer MeshBuffer() {
    GeometryBuffer mesh;
    mesh.vertexBytes = 64;
    return mesh;
}

// Start-up: the Init Thread registers the draw builders' buffers while the main thread ends frames.
// A dynamic buffer's device buffers start from the producer's initial data; a missing source leaves its buffer.
TEST_F(GeometryBuffersTest, ADynamicBufferStartsFromItsInitialData) {
    GeometryBuffer b = Dynamic(64, 32);
    // 6 index bytes are three 16-bit indices.
    b.indexBytes = 6;
    auto* vertices = static_cast<uint8_t*>(g_memoryManager->Alloc(64, MEMTAG_GEOMETRY));
    auto* indices = static_cast<uint16_t*>(g_memoryManager->Alloc(6, MEMTAG_GEOMETRY));
    ASSERT_TRUE(vertices && indices);
    // The bytes run from 1 to 64, so none is zero and a buffer that was merely zeroed cannot pass
    // the comparison.
    for (uint32_t i = 0; i < 64; ++i) vertices[i] = uint8_t(i + 1);
    const uint16_t quad[3] = {0, 1, 2};
    std::memcpy(indices, quad, sizeof quad);
    // The entry refers to the producer's arrays, which must stay readable through registration.
    // The test keeps using vertices afterwards as the expected contents.
    b.initialVertexData = vertices;
    b.initialIndexData = indices;
    const uint32_t handle = renderer->RegisterGeometryBuffer(b);
    ASSERT_NE(handle, 0u);
    GeometryBuffer& e = renderer->geometryTable[handle];
    // One generic lambda serves both the vertex and the index buffer. It returns nothing because
    // ASSERT_EQ needs a void function, and a failure inside it leaves only the lambda, not the
    // test.
    auto readBack = [](auto* buffer, uint32_t size, void* out) {
        void* bits = nullptr;
        ASSERT_EQ(buffer->Lock(0, size, &bits, gfx::LOCK_READONLY), gfx::kOk);
        std::memcpy(out, bits, size);
        buffer->Unlock();
    };
    uint8_t gotVertices[64];
    uint16_t gotIndices[3];
    readBack(e.vertexBuffer, 64, gotVertices);
    readBack(e.indexBuffer, 6, gotIndices);
    EXPECT_EQ(std::memcmp(gotVertices, vertices, 64), 0);
    EXPECT_EQ(std::memcmp(gotIndices, quad, 6), 0);

    const uint16_t other[3] = {2, 3, 0};
    // A null vertex source with a valid index source must rewrite just the index buffer, so the
    // two sources are handled independently of each other.
    renderer->FillGeometryDeviceBuffers(nullptr, e, other);
    readBack(e.vertexBuffer, 64, gotVertices);
    readBack(e.indexBuffer, 6, gotIndices);
    EXPECT_EQ(std::memcmp(gotVertices, vertices, 64), 0) << "no vertex source: the vertices stay";
    EXPECT_EQ(std::memcmp(gotIndices, other, 6), 0);
}

TEST_F(GeometryBuffersTest, RegistrationOnAnotherThreadMeetsTheEndOfFrameSwaps) {
    std::atomic<bool> done{false};
    // The registering thread appends to the table and to the dynamic list while the main thread
    // walks both. The atomic flag is set after the last registration, so the main loop goes on for
    // as long as entries can still appear.
    std::thread init([&] {
        for (int i = 0; i < 8; ++i) {
            renderer->RegisterGeometryBuffer(Dynamic(4096, 32));
        }
        done = true;
    });
    bool whole = true;
    while (!done) {
        renderer->SwapDynamicGeometry(true);
        // Every counted entry is already complete.
        for (uint32_t h = 1; renderer->geometryTable.IsValid(h); ++h) {
            whole = whole && renderer->geometryTable[h].stride == 32u && renderer->geometryTable[h].drawable;
        }
    }
    init.join();
    // The results are checked after the join. The count is 9 because entry 0 is taken in addition
    // to the eight registered buffers.
    EXPECT_TRUE(whole);
    EXPECT_EQ(renderer->geometryTable.Count(), 9u);
    EXPECT_EQ(renderer->dynamicGeometryCount, 8u);
}

TEST_F(GeometryBuffersTest, PlacementReusesAFreeOldHandleAndRefusesAFullTable) {
    uint32_t handle = 0;
    // The handle works in both directions: on entry it names the entry the caller held before, or
    // 0 for none, and on return the entry that was taken. Placement only fills the table; the
    // device buffers come later from CreateGeometryDeviceData.
    renderer->PlaceGeometryBuffer(MeshBuffer(), &handle);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(renderer->geometryTable[handle].vertexBuffer, nullptr) << "no device data yet";
    const uint32_t old = handle;
    renderer->PlaceGeometryBuffer(MeshBuffer(), &handle);
    EXPECT_NE(handle, old) << "the old entry is still in use";
    const uint32_t newer = handle;

    // Both steps are needed: clearing inUse makes the entry free to take, and FreeMemory gives
    // back its arrays, which the next placement would otherwise overwrite.
    renderer->geometryTable[old].inUse = 0;  // what the release job does
    renderer->geometryTable[old].FreeMemory();
    handle = old;
    renderer->PlaceGeometryBuffer(MeshBuffer(), &handle);
    EXPECT_EQ(handle, old) << "after the release the old handle comes back";
    // By now the first entry has been taken again and the second is marked as in use, so neither
    // can be reused and the table has to grow by one.
    handle = newer;
    renderer->geometryTable[newer].inUse = 1;
    renderer->PlaceGeometryBuffer(MeshBuffer(), &handle);
    EXPECT_EQ(handle, renderer->geometryTable.Count() - 1) << "no free entry: appended";

    // Plain appends bring the table to its bound without going through placement. With handle 0
    // there is no earlier entry to fall back on, so the placement must fail and leave the handle
    // at 0.
    while (renderer->geometryTable.Count() < kGeometryTableSize) {
        renderer->geometryTable.Append(GeometryBuffer());
    }
    handle = 0;
    GeometryBuffer refused = MeshBuffer();
    renderer->PlaceGeometryBuffer(refused, &handle);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(renderer->RegisterGeometryBuffer(refused), 0u);
    // Neither call took the buffer over, so its arrays are still the test's to free.
    refused.FreeMemory();
}

// The release job gives back the entry's arrays with its device data: the placement that takes the free entry
// next overwrites it whole (a level left and entered again placed its meshes over the arrays of the first visit).
TEST_F(GeometryBuffersTest, TheReleaseJobFreesTheEntrysArraysBeforeTheEntryIsTakenAgain) {
    CRenderer* const previous = g_renderer;
    // The job is a static function that gets nothing but a handle and finds the renderer through
    // g_renderer. The global is put back at the end, since the fixture's renderer dies with this
    // test.
    g_renderer = renderer.get();
    uint32_t handle = 0;
    renderer->PlaceGeometryBuffer(MeshBuffer(), &handle);
    ASSERT_NE(handle, 0u);
    ASSERT_NE(renderer->geometryTable[handle].drawVertices, nullptr);
    EXPECT_TRUE(CRenderer::RunReleaseGeometryJob(int32_t(handle)));
    // The job must do both: mark the entry as free and leave its array pointers null. The
    // placement after it then finds an entry with nothing left to lose and returns the same
    // handle.
    EXPECT_EQ(renderer->geometryTable[handle].inUse, 0);
    EXPECT_EQ(renderer->geometryTable[handle].drawVertices, nullptr);
    EXPECT_EQ(renderer->geometryTable[handle].buildVertices, nullptr);
    const uint32_t released = handle;
    renderer->PlaceGeometryBuffer(MeshBuffer(), &handle);
    EXPECT_EQ(handle, released);
    g_renderer = previous;
}

TEST_F(GeometryBuffersTest, StaticDataComesFromItsFileInChunksAndAMissingFileLeavesItUndrawable) {
    TempFolder folder;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(folder.Root().c_str()), 0);
    folder.MakeFolder("data");
    // 0x90000 vertex bytes take two chunks; then 6 index bytes.
    std::string bytes(0x90000 + 6, '\0');
    // A changing pattern instead of zeros lets the comparison of the index bytes notice data read
    // from a wrong place.
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = char(i * 7);
    }
    folder.WriteFile("data/m.qlm", bytes);
    // The mesh names are relative and use backslashes, so they are resolved through a file system
    // rooted in the temporary folder. Both the global file system and the working directory are
    // put back at the end.
    CFileSystem fileSystem(folder.Root().c_str(), "");
    CFileSystem* saved = g_fileSystem;
    g_fileSystem = &fileSystem;

    GeometryBuffer mesh;
    mesh.vertexBytes = 0x90000;
    mesh.indexBytes = 6;
    mesh.stride = 32;
    mesh.vertexElements = kStaticMeshVertexElements;
    mesh.name = String("data\\m.qlm");
    uint32_t handle = 0;
    renderer->PlaceGeometryBuffer(mesh, &handle);
    const size_t mark = device->Mark();
    // The very first lock fails once. Expected are four calls: the failed one, its repeat for
    // 0x80000 bytes at offset 0, the remaining 0x10000 bytes at offset 0x80000, and the index
    // buffer.
    device->FailLocks(1);
    EXPECT_TRUE(renderer->CreateGeometryDeviceData(handle));
    GeometryBuffer& e = renderer->geometryTable[handle];
    EXPECT_EQ(e.drawable, 1);
    // The log is copied before the test locks the index buffer itself, so that this read is not
    // counted among the four.
    const auto locks = device->CallsSince(mark, gfx::ERecOp::Lock);
    ASSERT_EQ(locks.size(), 4u) << "a failed lock is tried once more";
    EXPECT_EQ(locks[1].ints[2], 0x80000);
    EXPECT_EQ(locks[2].ints[1], 0x80000);
    EXPECT_EQ(locks[2].ints[2], 0x10000);
    void* bits = nullptr;
    ASSERT_EQ(e.indexBuffer->Lock(0, 6, &bits, gfx::LOCK_READONLY), gfx::kOk);
    // The indices follow the vertices in the file directly, with no header before either, so they
    // start at byte 0x90000.
    EXPECT_EQ(std::memcmp(bits, bytes.data() + 0x90000, 6), 0);
    e.indexBuffer->Unlock();

    GeometryBuffer missing;
    missing.vertexBytes = 64;
    missing.vertexElements = kStaticMeshVertexElements;
    missing.name = String("data\\absent.qlm");
    uint32_t other = 0;
    renderer->PlaceGeometryBuffer(missing, &other);
    // Failure must be complete: the call reports it, the entry stays undrawable and no vertex
    // buffer is left in it. The handle itself remains valid.
    EXPECT_FALSE(renderer->CreateGeometryDeviceData(other));
    EXPECT_EQ(renderer->geometryTable[other].drawable, 0);
    EXPECT_EQ(renderer->geometryTable[other].vertexBuffer, nullptr) << "released again";

    g_fileSystem = saved;
    ASSERT_EQ(chdir(cwd), 0);
}

// Counts from a .meta are not trusted: their byte sizes are taken in 64 bits (134,217,729 vertices once
// wrapped to a 32-byte buffer), and a file shorter than the counts ask for gets no device buffer at all.
TEST_F(GeometryBuffersTest, MeshCountsBeyondTheFileOrThirtyTwoBitsMakeNoBuffers) {
    // 134,217,729 x 32 is 2^32 + 32, which leaves 32 in 32 bits. 0x4000000 x 32 is 2^31, which
    // fits in an unsigned 32-bit value but is refused as well.
    for (const uint32_t vertices : {134217729u, 0xFFFFFFFFu, 0x4000000u}) {
        // The handle starts at 7, so that the 0 expected afterwards shows that the call really
        // wrote it.
        uint32_t handle = 7;
        renderer->QueueStaticMeshCreate(String("data\\huge.qlm"), vertices, 3, &handle);
        EXPECT_EQ(handle, 0u) << vertices;
    }
    // A refused mesh must not leave a create command behind, since that command would carry handle
    // 0.
    EXPECT_EQ(renderer->GetWritingFrameState()->commands.Count(), 0u);

    TempFolder folder;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(folder.Root().c_str()), 0);
    folder.MakeFolder("data");
    folder.WriteFile("data/short.qlm", std::string(100, '\1'));
    CFileSystem fileSystem(folder.Root().c_str(), "");
    CFileSystem* saved = g_fileSystem;
    g_fileSystem = &fileSystem;
    GeometryBuffer mesh;
    // 96 + 6 = 102 bytes are asked for, but the file has 100. The size has to be compared before
    // the device is touched, which the empty creation logs below confirm.
    mesh.vertexBytes = 96;  // with the 6 index bytes, two more than the file holds
    mesh.indexBytes = 6;
    mesh.stride = 32;
    mesh.vertexElements = kStaticMeshVertexElements;
    mesh.name = String("data\\short.qlm");
    uint32_t handle = 0;
    renderer->PlaceGeometryBuffer(mesh, &handle);
    const size_t mark = device->Mark();
    EXPECT_FALSE(renderer->CreateGeometryDeviceData(handle));
    EXPECT_EQ(renderer->geometryTable[handle].drawable, 0);
    EXPECT_TRUE(device->CallsSince(mark, gfx::ERecOp::CreateVertexBuffer).empty());
    EXPECT_TRUE(device->CallsSince(mark, gfx::ERecOp::CreateIndexBuffer).empty());

    // 94 + 6 = 100 is the limit that must still pass. The mark is the earlier one, so a count of 1
    // also shows that the refused attempt created nothing.
    renderer->geometryTable[handle].vertexBytes = 94;  // exactly the file
    EXPECT_TRUE(renderer->CreateGeometryDeviceData(handle));
    EXPECT_EQ(device->CallsSince(mark, gfx::ERecOp::CreateVertexBuffer).size(), 1u);
    g_fileSystem = saved;
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(GeometryBuffersTest, MeshCreationDescribesTheFileAndQueuesItsCommand) {
    // Queuing a creation raises the global count of pending creates, which is normally lowered
    // when the command is carried out. The value is saved because the commands here are cleared
    // instead.
    const int32_t pendingBefore = g_asyncIOThread.pendingCreates;
    uint32_t handle = 0;
    renderer->QueueSkinnedMeshCreate(String("data\\man.qls"), 100, 30, &handle);
    ASSERT_NE(handle, 0u);
    const GeometryBuffer& e = renderer->geometryTable[handle];
    // 100 vertices x 32 bytes = 3200 and 30 indices x 2 bytes = 60. These sizes come from the
    // counts alone; the file is not opened until the device data is created, so it need not exist
    // here.
    EXPECT_EQ(e.vertexBytes, 3200u);
    EXPECT_EQ(e.indexBytes, 60u);
    EXPECT_EQ(e.stride, 32u);
    EXPECT_EQ(e.vertexElements, kSkinnedMeshVertexElements);
    EXPECT_STREQ(e.name.c_str(), "data\\man.qls");
    EXPECT_EQ(e.drawable, 0);
    const RenderFrameState& writing = *renderer->GetWritingFrameState();
    ASSERT_EQ(writing.commands.Count(), 1u);
    EXPECT_EQ(writing.commands[0].type, uint32_t(RENDER_CMD_CREATE_GEOMETRY));
    // The command carries only the handle. Whoever runs it reads the sizes, layout and name from
    // the table entry, so the entry must be complete before the command is queued.
    EXPECT_EQ(writing.commands[0].value, handle);
    renderer->GetWritingFrameState()->Clear();

    uint32_t other = 0;
    renderer->QueueStaticMeshCreate(String("data\\rock.qlm"), 8, 12, &other);
    // Static and skinned meshes differ here in their vertex layout, which is the one field checked
    // for the second kind.
    EXPECT_EQ(renderer->geometryTable[other].vertexElements, kStaticMeshVertexElements);
    renderer->GetWritingFrameState()->Clear();
    // The two commands never ran: their pending count goes back.
    g_asyncIOThread.pendingCreates = pendingBefore;
}

}  // namespace GeometryBuffersTestLocal
