// The asynchronous I/O thread: job results and counters, the queue, streaming order, lost devices, pause.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "console/CVarTable.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/Renderer.h"
#include "resources/AsyncIOThread.h"

namespace {

// Drives CAsyncIOThread against a recording device, partly by calling RunJob, DrainJobs and
// StreamStep directly and partly through a started worker. The fixture installs two fake handlers
// that log their calls in these globals and answer with g_ioSucceed, so a test steers job outcomes
// without real geometry or texture files. The globals have no lock of their own, so tests that
// start the worker read them only after Pause or Stop. SetUp resets the log and the switches
// because they outlive a single test.
std::vector<std::pair<uint32_t, int32_t>> g_ioCalls;
bool g_ioSucceed = true;
std::vector<int32_t> g_ioLoadedSlots;
CAsyncIOThread* g_ioThreadUnderTest = nullptr;
bool g_ioQueueJobWhileLoading = false;

// Logs 5, the job type with which the tests reach this handler, so a log entry {5, 1} reads as the
// job for handle 1.
bool IoTestGeometry(int32_t handle) {
    g_ioCalls.push_back({5, handle});
    return g_ioSucceed;
}
// The slot is logged before the result is known, so a failed load shows up in g_ioLoadedSlots as
// well.
bool IoTestReload(int32_t slot) {
    g_ioCalls.push_back({17, slot});
    g_ioLoadedSlots.push_back(slot);
    // Puts the job straight into the queue. Enqueue would run it inline when no worker is started,
    // and the queue would still be empty when the streaming code looks at it.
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
        m_renderer = std::make_unique<CRenderer>();
        auto* system = new gfx::RecordingSystem();
        gfx::PresentParameters pp;
        pp.backBufferWidth = pp.backBufferHeight = 4;
        system->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0, &pp, &m_renderer->device);
        m_renderer->SetSystem(system);
        // Keeps the concrete recording type of the device just created, because the tests set its
        // cooperative level to fake a lost device.
        m_device = system->lastDevice;
        m_previous = g_renderer;
        g_renderer = m_renderer.get();
        m_io = std::make_unique<CAsyncIOThread>();
        m_io->handlers.createGeometry = IoTestGeometry;
        m_io->handlers.reloadTexture = IoTestReload;
        g_ioThreadUnderTest = m_io.get();
        // The tests refer to these four slots by the numbers 1 to 4.
        for (int i = 1; i <= 4; ++i) {
            m_renderer->textureTable.Append(TextureSlot());
        }
    }
    // The I/O thread goes first, while g_renderer still points to a living renderer; only then is
    // the previous renderer restored and this one shut down.
    void TearDown() override {
        m_io.reset();
        g_ioThreadUnderTest = nullptr;
        g_renderer = m_previous;
        m_renderer->Shutdown();
        m_renderer.reset();
        // The console variable is global, so a test that sets it to 0 would otherwise change the
        // tests after it.
        r_async_io_enable.SetInt(1);
    }

    std::unique_ptr<CRenderer> m_renderer;
    std::unique_ptr<CAsyncIOThread> m_io;
    gfx::RecordingDevice* m_device = nullptr;
    CRenderer* m_previous = nullptr;
};

}  // namespace

TEST_F(AsyncIOThreadTest, RunJobResultsAndCounters) {
    // Both counters start above zero and only one should move per call: type 5 takes
    // pendingCreates from 3 to 2 to 1, and type 10 takes pendingReleases from 3 to 2.
    m_io->pendingCreates = 3;
    m_io->pendingReleases = 3;
    EXPECT_EQ(m_io->RunJob(AsyncIOJob{5, 7}), CAsyncIOThread::RUN_DONE);
    EXPECT_EQ(m_io->pendingCreates, 2);
    g_ioSucceed = false;
    EXPECT_EQ(m_io->RunJob(AsyncIOJob{5, 7}), CAsyncIOThread::RUN_FAILED);
    EXPECT_EQ(m_io->pendingCreates, 1) << "a failure with the device fine finishes the job";
    // The handler still fails as in the call before. Only the device state differs, and that alone
    // turns RUN_FAILED into RUN_DEVICE_LOST.
    m_device->SetCooperativeLevel(gfx::kErrDeviceLost);
    EXPECT_EQ(m_io->RunJob(AsyncIOJob{5, 7}), CAsyncIOThread::RUN_DEVICE_LOST);
    EXPECT_EQ(m_io->pendingCreates, 1) << "counters untouched";
    m_device->SetCooperativeLevel(gfx::kOk);
    EXPECT_EQ(m_io->RunJob(AsyncIOJob{10, 2}), CAsyncIOThread::RUN_DONE) << "no handler: success";
    EXPECT_EQ(m_io->pendingReleases, 2);
    EXPECT_EQ(m_io->RunJob(AsyncIOJob{1232, 0}), CAsyncIOThread::RUN_DONE) << "unknown types succeed";
    EXPECT_EQ(m_io->pendingReleases, 2);
    EXPECT_EQ(m_io->pendingCreates, 1);
}

TEST_F(AsyncIOThreadTest, ReleaseAndEvictJobsActOnTextureSlots) {
    gfx::ITexture* full = nullptr;
    gfx::ITexture* thumb = nullptr;
    m_device->CreateTexture(4, 4, 1, 0, gfx::FMT_A8R8G8B8, gfx::POOL_DEFAULT, &full);
    m_device->CreateTexture(2, 2, 1, 0, gfx::FMT_A8R8G8B8, gfx::POOL_DEFAULT, &thumb);
    TextureSlot& slot = m_renderer->textureTable[1];
    slot.fullTexture = full;
    slot.thumbnail = thumb;
    slot.sizeBytes = 64;
    slot.evictPending = true;
    // Job 128 evicts: it drops the full texture and its size but leaves the thumbnail and the slot
    // in use. Job 66 below gives up the whole slot.
    m_io->RunJob(AsyncIOJob{128, 1});
    EXPECT_EQ(slot.fullTexture, nullptr);
    EXPECT_EQ(slot.thumbnail, thumb);
    EXPECT_EQ(slot.sizeBytes, 0u);
    EXPECT_FALSE(slot.evictPending);
    EXPECT_TRUE(slot.inUse);
    // Set only now, so the 0 checked below shows that job 66 counts as a release.
    m_io->pendingReleases = 1;
    m_io->RunJob(AsyncIOJob{66, 1});
    EXPECT_EQ(slot.thumbnail, nullptr);
    EXPECT_FALSE(slot.inUse);
    EXPECT_EQ(m_io->pendingReleases, 0);

    TextureSlot& fixed = m_renderer->textureTable[2];
    fixed.streamable = false;
    m_device->CreateTexture(4, 4, 1, 0, gfx::FMT_A8R8G8B8, gfx::POOL_DEFAULT, &full);
    fixed.fullTexture = full;
    m_io->RunJob(AsyncIOJob{128, 2});
    EXPECT_EQ(fixed.fullTexture, full) << "a texture that does not stream is not evicted";
}

TEST_F(AsyncIOThreadTest, WithoutAWorkerJobsRunInline) {
    m_io->pendingCreates = 1;
    EXPECT_EQ(m_io->Enqueue(AsyncIOJob{5, 3}), CAsyncIOThread::RUN_DONE);
    EXPECT_EQ(g_ioCalls.size(), 1u);
    g_ioSucceed = false;
    EXPECT_EQ(m_io->Enqueue(AsyncIOJob{5, 3}), CAsyncIOThread::RUN_FAILED) << "the job's own result";
    // A start and stop with nothing queued, to show that Enqueue falls back to running jobs on the
    // caller's thread afterwards.
    ASSERT_TRUE(m_io->Start());
    m_io->Stop();
    g_ioSucceed = true;
    EXPECT_EQ(m_io->Enqueue(AsyncIOJob{5, 4}), CAsyncIOThread::RUN_DONE) << "after Stop as before Start";
    EXPECT_EQ(g_ioCalls.back().second, 4);
}

TEST_F(AsyncIOThreadTest, DisabledWorkerKeepsJobsQueuedAndStopRunsThem) {
    // Set before Start, so the worker never makes a pass with the variable enabled.
    r_async_io_enable.SetInt(0);
    ASSERT_TRUE(m_io->Start());
    m_io->Enqueue(AsyncIOJob{5, 1});
    m_io->Enqueue(AsyncIOJob{5, 2});
    m_io->Pause();  // parks the worker after a pass, so the pass surely saw the jobs
    EXPECT_TRUE(m_io->HasPendingJobs());
    EXPECT_EQ(m_io->GetQueuedCount(), 2u);
    EXPECT_TRUE(g_ioCalls.empty());
    m_io->Pause();  // a second Pause returns at once
    // One Resume answers both pauses, and Stop must still finish and run the two jobs.
    m_io->Resume();
    m_io->Stop();
    EXPECT_FALSE(m_io->HasPendingJobs());
    EXPECT_EQ(g_ioCalls, (std::vector<std::pair<uint32_t, int32_t>>{{5, 1}, {5, 2}}));
}

TEST_F(AsyncIOThreadTest, WorkerRunsJobsInOrder) {
    ASSERT_TRUE(m_io->Start());
    for (int32_t i = 1; i <= 5; ++i) {
        m_io->Enqueue(AsyncIOJob{5, i});
    }
    // A pause in the middle may neither lose nor repeat a job. The log is read after Stop, when
    // every job has run.
    m_io->Pause();
    m_io->Resume();
    m_io->Stop();
    ASSERT_EQ(g_ioCalls.size(), 5u);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(g_ioCalls[size_t(i)].second, i + 1);
    }
}

TEST_F(AsyncIOThreadTest, ALostDeviceJobIsHeldRetriedFirstAndCountedOnce) {
    m_io->pendingCreates = 2;
    m_io->jobs.Add(AsyncIOJob{5, 1});
    m_io->jobs.Add(AsyncIOJob{5, 2});
    g_ioSucceed = false;
    m_device->SetCooperativeLevel(gfx::kErrDeviceLost);
    // Job 1 fails on the lost device and moves to heldJob, and the drain ends there with job 2
    // still queued.
    m_io->DrainJobs();
    EXPECT_EQ(m_io->heldJob.argument, 1);
    EXPECT_EQ(m_io->jobs.Count(), 1u) << "the newer job waits behind the held one";
    // The device is still lost, so this retry must leave the counter at 2.
    m_io->DrainJobs();
    EXPECT_EQ(m_io->pendingCreates, 2);
    g_ioSucceed = true;
    m_device->SetCooperativeLevel(gfx::kOk);
    m_io->jobs.Add(AsyncIOJob{5, 3});
    // Forgets the failed attempts, so the log below holds only the runs after the device came
    // back.
    g_ioCalls.clear();
    m_io->DrainJobs();
    EXPECT_EQ(g_ioCalls, (std::vector<std::pair<uint32_t, int32_t>>{{5, 1}, {5, 2}, {5, 3}}));
    // Type 0 marks that no job is held.
    EXPECT_EQ(m_io->heldJob.type, 0u);
    EXPECT_EQ(m_io->pendingCreates, -1) << "two counted jobs and one extra: each decremented exactly once";
}

TEST_F(AsyncIOThreadTest, StreamingServesNearestFirstOnceAndWaitsForCreates) {
    m_io->RequestTextureStream(1, 3.0f);
    m_io->RequestTextureStream(2, 3.0f);
    m_io->RequestTextureStream(3, 5.0f);
    m_io->RequestTextureStream(3, 4.0f);
    EXPECT_EQ(m_io->requests.Count(), 3u);
    EXPECT_EQ(m_io->pendingStreams, 3) << "a second request for a slot only updates its priority";

    // The two blocking conditions are tried one at a time with the same requests waiting, so the
    // later success also proves that neither blocked step dropped a request.
    m_io->pendingCreates = 1;
    m_io->StreamStep();
    EXPECT_TRUE(g_ioLoadedSlots.empty()) << "nothing streams while a create is pending";
    m_io->pendingCreates = 0;
    m_io->rendererQuitting = true;
    m_io->StreamStep();
    EXPECT_TRUE(g_ioLoadedSlots.empty()) << "nothing streams once the renderer is quitting";
    m_io->rendererQuitting = false;

    m_io->StreamStep();
    EXPECT_EQ(g_ioLoadedSlots, (std::vector<int32_t>{2, 1, 3})) << "nearest first, the later of equal priorities";
    EXPECT_EQ(m_io->pendingStreams, 0);
    EXPECT_TRUE(m_io->requests.IsEmpty());
}

TEST_F(AsyncIOThreadTest, StreamingYieldsToJobsAfterEachTextureAndSkipsSlotsThatNeedNothing) {
    m_renderer->textureTable[2].streamable = false;
    m_io->RequestTextureStream(1, 1.0f);
    m_io->RequestTextureStream(2, 2.0f);
    m_io->RequestTextureStream(3, 3.0f);
    g_ioQueueJobWhileLoading = true;
    // Slot 1 loads, its handler queues job 99, and the step returns with the requests for slots 2
    // and 3 still waiting.
    m_io->StreamStep();
    EXPECT_EQ(g_ioLoadedSlots, (std::vector<int32_t>{1}));
    m_io->jobs.Clear();
    g_ioQueueJobWhileLoading = false;
    m_io->StreamStep();
    EXPECT_EQ(g_ioLoadedSlots, (std::vector<int32_t>{1, 3})) << "slot 2 does not stream; its request goes anyway";
    EXPECT_EQ(m_io->pendingStreams, 0);

    g_ioSucceed = false;
    m_io->RequestTextureStream(4, 1.0f);
    m_io->StreamStep();
    EXPECT_TRUE(m_io->streamFailed);
}
