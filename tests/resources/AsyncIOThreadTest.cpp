// The asynchronous I/O thread: job results and counters, the queue, streaming order, lost devices, pause.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "console/CVarTable.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/Renderer.h"
#include "resources/AsyncIOThread.h"

namespace {

std::vector<std::pair<uint32_t, int32_t>> g_ioCalls;
bool g_ioSucceed = true;
std::vector<int32_t> g_ioLoadedSlots;
CAsyncIOThread* g_ioThreadUnderTest = nullptr;
bool g_ioQueueJobWhileLoading = false;

bool IoTestGeometry(int32_t handle) {
    g_ioCalls.push_back({5, handle});
    return g_ioSucceed;
}
bool IoTestReload(int32_t slot) {
    g_ioCalls.push_back({17, slot});
    g_ioLoadedSlots.push_back(slot);
    if (g_ioQueueJobWhileLoading && g_ioThreadUnderTest) {
        g_ioThreadUnderTest->jobs.Add(AsyncIOJob{99, 0});
    }
    return g_ioSucceed;
}

// A renderer with a recording device as g_renderer, and an I/O thread with test handlers.
class AsyncIOThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_ioCalls.clear();
        g_ioLoadedSlots.clear();
        g_ioSucceed = true;
        g_ioQueueJobWhileLoading = false;
        renderer_ = std::make_unique<CRenderer>();
        auto* system = new gfx::RecordingSystem();
        gfx::PresentParameters pp;
        pp.backBufferWidth = pp.backBufferHeight = 4;
        system->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0, &pp, &renderer_->device);
        renderer_->SetSystem(system);
        device_ = system->lastDevice;
        previous_ = g_renderer;
        g_renderer = renderer_.get();
        io_ = std::make_unique<CAsyncIOThread>();
        io_->handlers.createGeometry = IoTestGeometry;
        io_->handlers.reloadTexture = IoTestReload;
        g_ioThreadUnderTest = io_.get();
        for (int i = 1; i <= 4; ++i) {
            renderer_->textureTable.Append(TextureSlot());
        }
    }
    void TearDown() override {
        io_.reset();
        g_ioThreadUnderTest = nullptr;
        g_renderer = previous_;
        renderer_->Shutdown();
        renderer_.reset();
        r_async_io_enable.SetInt(1);
    }

    std::unique_ptr<CRenderer> renderer_;
    std::unique_ptr<CAsyncIOThread> io_;
    gfx::RecordingDevice* device_ = nullptr;
    CRenderer* previous_ = nullptr;
};

}  // namespace

TEST_F(AsyncIOThreadTest, RunJobResultsAndCounters) {
    io_->pendingCreates = 3;
    io_->pendingReleases = 3;
    EXPECT_EQ(io_->RunJob(AsyncIOJob{5, 7}), CAsyncIOThread::RUN_DONE);
    EXPECT_EQ(io_->pendingCreates, 2);
    g_ioSucceed = false;
    EXPECT_EQ(io_->RunJob(AsyncIOJob{5, 7}), CAsyncIOThread::RUN_FAILED);
    EXPECT_EQ(io_->pendingCreates, 1) << "a failure with the device fine finishes the job";
    device_->SetCooperativeLevel(gfx::kErrDeviceLost);
    EXPECT_EQ(io_->RunJob(AsyncIOJob{5, 7}), CAsyncIOThread::RUN_DEVICE_LOST);
    EXPECT_EQ(io_->pendingCreates, 1) << "counters untouched";
    device_->SetCooperativeLevel(gfx::kOk);
    EXPECT_EQ(io_->RunJob(AsyncIOJob{10, 2}), CAsyncIOThread::RUN_DONE) << "no handler: success";
    EXPECT_EQ(io_->pendingReleases, 2);
    EXPECT_EQ(io_->RunJob(AsyncIOJob{1232, 0}), CAsyncIOThread::RUN_DONE) << "unknown types succeed";
    EXPECT_EQ(io_->pendingReleases, 2);
    EXPECT_EQ(io_->pendingCreates, 1);
}

TEST_F(AsyncIOThreadTest, ReleaseAndEvictJobsActOnTextureSlots) {
    gfx::ITexture* full = nullptr;
    gfx::ITexture* thumb = nullptr;
    device_->CreateTexture(4, 4, 1, 0, gfx::FMT_A8R8G8B8, gfx::POOL_DEFAULT, &full);
    device_->CreateTexture(2, 2, 1, 0, gfx::FMT_A8R8G8B8, gfx::POOL_DEFAULT, &thumb);
    TextureSlot& slot = renderer_->textureTable[1];
    slot.fullTexture = full;
    slot.thumbnail = thumb;
    slot.sizeBytes = 64;
    slot.evictPending = true;
    io_->RunJob(AsyncIOJob{128, 1});
    EXPECT_EQ(slot.fullTexture, nullptr);
    EXPECT_EQ(slot.thumbnail, thumb);
    EXPECT_EQ(slot.sizeBytes, 0u);
    EXPECT_FALSE(slot.evictPending);
    EXPECT_TRUE(slot.inUse);
    io_->pendingReleases = 1;
    io_->RunJob(AsyncIOJob{66, 1});
    EXPECT_EQ(slot.thumbnail, nullptr);
    EXPECT_FALSE(slot.inUse);
    EXPECT_EQ(io_->pendingReleases, 0);

    TextureSlot& fixed = renderer_->textureTable[2];
    fixed.streamable = false;
    device_->CreateTexture(4, 4, 1, 0, gfx::FMT_A8R8G8B8, gfx::POOL_DEFAULT, &full);
    fixed.fullTexture = full;
    io_->RunJob(AsyncIOJob{128, 2});
    EXPECT_EQ(fixed.fullTexture, full) << "a texture that does not stream is not evicted";
}

TEST_F(AsyncIOThreadTest, WithoutAWorkerJobsRunInline) {
    io_->pendingCreates = 1;
    EXPECT_EQ(io_->Enqueue(AsyncIOJob{5, 3}), CAsyncIOThread::RUN_DONE);
    EXPECT_EQ(g_ioCalls.size(), 1u);
    g_ioSucceed = false;
    EXPECT_EQ(io_->Enqueue(AsyncIOJob{5, 3}), CAsyncIOThread::RUN_FAILED) << "the job's own result";
    ASSERT_TRUE(io_->Start());
    io_->Stop();
    g_ioSucceed = true;
    EXPECT_EQ(io_->Enqueue(AsyncIOJob{5, 4}), CAsyncIOThread::RUN_DONE) << "after Stop as before Start";
    EXPECT_EQ(g_ioCalls.back().second, 4);
}

TEST_F(AsyncIOThreadTest, DisabledWorkerKeepsJobsQueuedAndStopRunsThem) {
    r_async_io_enable.SetInt(0);
    ASSERT_TRUE(io_->Start());
    io_->Enqueue(AsyncIOJob{5, 1});
    io_->Enqueue(AsyncIOJob{5, 2});
    io_->Pause();  // parks the worker after a pass, so the pass surely saw the jobs
    EXPECT_TRUE(io_->HasPendingJobs());
    EXPECT_EQ(io_->GetQueuedCount(), 2u);
    EXPECT_TRUE(g_ioCalls.empty());
    io_->Pause();  // a second Pause returns at once
    io_->Resume();
    io_->Stop();
    EXPECT_FALSE(io_->HasPendingJobs());
    EXPECT_EQ(g_ioCalls, (std::vector<std::pair<uint32_t, int32_t>>{{5, 1}, {5, 2}}));
}

TEST_F(AsyncIOThreadTest, WorkerRunsJobsInOrder) {
    ASSERT_TRUE(io_->Start());
    for (int32_t i = 1; i <= 5; ++i) {
        io_->Enqueue(AsyncIOJob{5, i});
    }
    io_->Pause();
    io_->Resume();
    io_->Stop();
    ASSERT_EQ(g_ioCalls.size(), 5u);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(g_ioCalls[size_t(i)].second, i + 1);
    }
}

TEST_F(AsyncIOThreadTest, ALostDeviceJobIsHeldRetriedFirstAndCountedOnce) {
    io_->pendingCreates = 2;
    io_->jobs.Add(AsyncIOJob{5, 1});
    io_->jobs.Add(AsyncIOJob{5, 2});
    g_ioSucceed = false;
    device_->SetCooperativeLevel(gfx::kErrDeviceLost);
    io_->DrainJobs();
    EXPECT_EQ(io_->heldJob.argument, 1);
    EXPECT_EQ(io_->jobs.Count(), 1u) << "the newer job waits behind the held one";
    io_->DrainJobs();
    EXPECT_EQ(io_->pendingCreates, 2);
    g_ioSucceed = true;
    device_->SetCooperativeLevel(gfx::kOk);
    io_->jobs.Add(AsyncIOJob{5, 3});
    g_ioCalls.clear();
    io_->DrainJobs();
    EXPECT_EQ(g_ioCalls, (std::vector<std::pair<uint32_t, int32_t>>{{5, 1}, {5, 2}, {5, 3}}));
    EXPECT_EQ(io_->heldJob.type, 0u);
    EXPECT_EQ(io_->pendingCreates, -1) << "two counted jobs and one extra: each decremented exactly once";
}

TEST_F(AsyncIOThreadTest, StreamingServesNearestFirstOnceAndWaitsForCreates) {
    io_->RequestTextureStream(1, 3.0f);
    io_->RequestTextureStream(2, 3.0f);
    io_->RequestTextureStream(3, 5.0f);
    io_->RequestTextureStream(3, 4.0f);
    EXPECT_EQ(io_->requests.Count(), 3u);
    EXPECT_EQ(io_->pendingStreams, 3) << "a second request for a slot only updates its priority";

    io_->pendingCreates = 1;
    io_->StreamStep();
    EXPECT_TRUE(g_ioLoadedSlots.empty()) << "nothing streams while a create is pending";
    io_->pendingCreates = 0;
    io_->rendererQuitting = true;
    io_->StreamStep();
    EXPECT_TRUE(g_ioLoadedSlots.empty()) << "nothing streams once the renderer is quitting";
    io_->rendererQuitting = false;

    io_->StreamStep();
    EXPECT_EQ(g_ioLoadedSlots, (std::vector<int32_t>{2, 1, 3})) << "nearest first, the later of equal priorities";
    EXPECT_EQ(io_->pendingStreams, 0);
    EXPECT_TRUE(io_->requests.IsEmpty());
}

TEST_F(AsyncIOThreadTest, StreamingYieldsToJobsAfterEachTextureAndSkipsSlotsThatNeedNothing) {
    renderer_->textureTable[2].streamable = false;
    io_->RequestTextureStream(1, 1.0f);
    io_->RequestTextureStream(2, 2.0f);
    io_->RequestTextureStream(3, 3.0f);
    g_ioQueueJobWhileLoading = true;
    io_->StreamStep();
    EXPECT_EQ(g_ioLoadedSlots, (std::vector<int32_t>{1}));
    io_->jobs.Clear();
    g_ioQueueJobWhileLoading = false;
    io_->StreamStep();
    EXPECT_EQ(g_ioLoadedSlots, (std::vector<int32_t>{1, 3})) << "slot 2 does not stream; its request goes anyway";
    EXPECT_EQ(io_->pendingStreams, 0);

    g_ioSucceed = false;
    io_->RequestTextureStream(4, 1.0f);
    io_->StreamStep();
    EXPECT_TRUE(io_->streamFailed);
}
