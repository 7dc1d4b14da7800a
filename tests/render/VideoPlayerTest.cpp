// The video player on the recording device: requests and their commands, play lists, the frame gate, the
// plane textures, fading, holding, looping, volumes, and tiny.bik through the real decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../core/FileSystemFixture.h"
#include "console/CVarTable.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/VideoPlayer.h"
#include "sound/SoundEngine.h"

namespace VideoPlayerTestLocal {

// What the fake decoders do and what they saw.
struct Script {
    std::map<std::string, uint32_t> frameCounts;  // names that open, with their frame counts
    bool notDue = false;                          // Wait's answer
    uint32_t skips = 0;                           // ShouldSkip answers true this many times
    uint32_t tracks = 2;
    std::vector<std::string> log;
    std::vector<float> volumes;
    std::vector<std::string> outputs;  // what SetSoundOutput was given
    uint32_t open = 0;                 // decoders open now
};
// The player creates its decoders through a factory, so a test has no handle on them and steers
// and observes them through this object. SetUp replaces it with a fresh one for each test.
Script g_script;

// A decoder that plays a scripted number of frames and writes the frame number into every plane.
class FakeDecoder : public video::IDecoder {
public:
    // Closing here keeps the count of open decoders right when one is destroyed without a Close
    // call. The flag in Close stops a second call from lowering the count twice.
    ~FakeDecoder() override { Close(); }
    bool Open(video::FileIO&, const char* name, uint32_t, uint64_t) override {
        // Logged before the lookup, so a failed open shows up too, and with the name exactly as
        // passed, so tests can tell slashes from backslashes.
        g_script.log.push_back(std::string("open ") + name);
        std::string key = name;
        // Play list entries arrive with backslashes while the script's names use forward slashes.
        // Without this step "data\a.bik" would not match the key "data/a.bik".
        for (char& c : key) c = c == '\\' ? '/' : c;
        const auto found = g_script.frameCounts.find(key);
        if (found == g_script.frameCounts.end()) return false;
        m_frames = found->second;
        // Frames count from 1, so a plane byte of 0 can never be mistaken for a decoded frame.
        m_current = 1;
        m_open = true;
        ++g_script.open;
        return true;
    }
    void Close() override {
        if (m_open) --g_script.open;
        m_open = false;
    }
    bool IsOpen() const override { return m_open; }
    uint32_t GetWidth() const override { return 64; }
    uint32_t GetHeight() const override { return 48; }
    double GetFrameRate() const override { return 24.0; }
    uint32_t GetFrameCount() const override { return m_frames; }
    uint32_t GetCurrentFrame() const override { return m_current; }
    // Describes two buffer sets whose chroma planes are half the luma size in each direction. Only
    // three planes ask for memory, which is why the player must create no alpha texture. The
    // reported current set stays 0 throughout.
    void GetFrameBuffersInfo(video::FrameBuffers& out) const override {
        out = video::FrameBuffers{};
        out.totalSets = 2;
        out.yWidth = 64;
        out.yHeight = 48;
        out.chromaWidth = 32;
        out.chromaHeight = 24;
        out.currentSet = m_set;
        for (video::FrameBufferSet& s : out.sets) s.y.allocate = s.cR.allocate = s.cB.allocate = true;
    }
    // Keeps a copy, so DoFrame writes through the pointers given by the latest call. A lock that
    // moves the planes therefore has no effect on the decoder until the buffers are registered
    // again.
    void RegisterFrameBuffers(const video::FrameBuffers& buffers) override { m_buffers = buffers; }
    bool DoFrame() override {
        g_script.log.push_back("do " + std::to_string(m_current));
        const video::FrameBufferSet& s = m_buffers.sets[m_buffers.currentSet];
        for (const video::PlaneBuffer* plane : {&s.y, &s.cR, &s.cB}) {
            // One byte for each plane is enough to identify the frame, and PlaneByte reads that
            // same byte. Planes without a buffer are skipped, so decoding with nothing locked does
            // not crash.
            if (plane->buffer) static_cast<uint8_t*>(plane->buffer)[0] = uint8_t(m_current);
        }
        return true;
    }
    // Without looping, the decoder stays on its last frame, so the current frame equals the frame
    // count from then on. With looping it goes back to 1 and logs that, which lets a test see
    // where the wrap happened.
    void NextFrame() override {
        if (m_current < m_frames) {
            ++m_current;
        } else if (m_loop) {
            m_current = 1;
            g_script.log.push_back("looped");
        }
    }
    // True means that the next frame is not due yet, so the player has to hold off decoding.
    bool Wait() override { return g_script.notDue; }
    // Each true answer uses up one skip, so a value of 2 produces two extra decodes and then lets
    // the player settle.
    bool ShouldSkip() override {
        if (g_script.skips == 0) return false;
        --g_script.skips;
        return true;
    }
    void Pause(bool pause) override { g_script.log.push_back(pause ? "pause" : "resume"); }
    void SetWillLoop(bool loop) override { m_loop = loop; }
    uint32_t GetTrackCount() const override { return g_script.tracks; }
    uint32_t GetTrackId(uint32_t index) const override { return index + 10; }
    // Records the gain and drops the track id, so one volume change over the usual two tracks
    // leaves two equal entries.
    void SetVolume(uint32_t, float gain) override { g_script.volumes.push_back(gain); }
    // Looks only at whether the system is null and never uses it. The sound restart test relies on
    // this to pass a pointer that leads to no real sound system.
    void SetSoundOutput(audio::SoundSystem* system, int rate, int channels) override {
        g_script.outputs.push_back(std::string(system ? "output " : "no output ") + std::to_string(rate) + " " +
                                   std::to_string(channels));
    }
    const video::IoRecord& GetIoRecord() const override { return m_record; }

private:
    bool m_open = false, m_loop = false;
    uint32_t m_frames = 0, m_current = 0, m_set = 0;
    video::FrameBuffers m_buffers;
    video::IoRecord m_record;
};

std::unique_ptr<video::IDecoder> MakeFake() { return std::make_unique<FakeDecoder>(); }

std::unique_ptr<video::IDecoder> MakeReal() {
    // The decoder is given the clock's address, so the clock is static and stays valid after this
    // function returns. Nothing here advances it, which keeps real time out of the test.
    static video::ManualClock clock;
    return video::CreateDecoder(&clock);
}

void NoSleep(uint32_t) {}

}  // namespace VideoPlayerTestLocal

// A renderer drawing inline on the recording device, over a test folder as the file system.
class VideoPlayerTest : public FileSystemFixture {
protected:
    void SetUp() override {
        FileSystemFixture::SetUp();
        VideoPlayerTestLocal::g_script = VideoPlayerTestLocal::Script{};
        // The globals are saved before they are replaced, so TearDown can put back whatever was
        // there.
        m_previousFileSystem = g_fileSystem;
        g_fileSystem = &Mount();
        // Chosen before Init: 0 draws each frame inside EndFrame, while 1 gives the threaded
        // fixture its render thread.
        r_render_thread.SetInt(m_threaded ? 1 : 0);
        m_renderer = std::make_unique<CRenderer>();
        m_renderer->sleepFunction = VideoPlayerTestLocal::NoSleep;
        m_system = new gfx::RecordingSystem();
        m_renderer->SetSystem(m_system);
        m_previousRenderer = g_renderer;
        g_renderer = m_renderer.get();
        ASSERT_TRUE(m_renderer->Init());
        m_device = m_system->lastDevice;
        g_videoPlayer.Reset();
        // Reset leaves the factory alone, so a test may call it again between cases and still get
        // fake decoders. TearDown clears the factory explicitly for that reason.
        g_videoPlayer.decoderFactory = VideoPlayerTestLocal::MakeFake;
        s_sound_volume.SetFloat(1.0f);
        s_sound_cutscenevolume.SetFloat(0.7f);
    }
    void TearDown() override {
        // The player is the render thread's while it draws.
        m_renderer->WaitForFrameDrawn();
        // The player lets go of its decoder and plane textures here, while the renderer and its
        // device still exist.
        g_videoPlayer.Reset();
        g_videoPlayer.decoderFactory = nullptr;
        m_renderer->StopRenderThread();
        m_renderer->Shutdown();
        // The global is switched back before the renderer is destroyed, so it never points at a
        // dead object.
        g_renderer = m_previousRenderer;
        m_renderer.reset();
        g_fileSystem = m_previousFileSystem;
        r_render_thread.SetInt(1);
        s_sound_cutscenevolume.SetFloat(0.7f);
        FileSystemFixture::TearDown();
    }
    // Files the fake decoder opens, with their frame counts, present in the folder too.
    void Video(const std::string& name, uint32_t frames) {
        // The two halves serve different readers: the script entry lets the fake decoder open the
        // name, and the file lets Play find it in the folder. Names need forward slashes, since
        // that is the form the decoder looks up.
        VideoPlayerTestLocal::g_script.frameCounts[name] = frames;
        m_folder.WriteFile(name, "video");
    }
    // One frame of the main thread with that frame time, drawn inline.
    void Frame(float dt = 0.1f) {
        m_renderer->SetFrameTimes(0.0f, dt, dt);
        m_renderer->EndFrame();
    }
    // Hands over the log and leaves it empty, so each check sees only what happened since the
    // previous one.
    std::vector<std::string> TakeLog() { return std::exchange(VideoPlayerTestLocal::g_script.log, {}); }
    // Reads the first byte of a plane texture in the current set. A missing texture or a failed
    // lock gives 0, which none of the scripted frames writes, so such a failure cannot pass for a
    // picture.
    uint8_t PlaneByte(uint32_t plane) {
        gfx::ITexture* texture = g_videoPlayer.frameTextures[g_videoPlayer.frameBuffers.currentSet].textures[plane];
        gfx::LockedRect locked;
        if (!texture || texture->LockRect(0, &locked, nullptr, gfx::LOCK_READONLY) != gfx::kOk) return 0;
        const uint8_t value = static_cast<const uint8_t*>(locked.bits)[0];
        texture->UnlockRect(0);
        return value;
    }

    bool m_threaded = false;
    std::unique_ptr<CRenderer> m_renderer;
    gfx::RecordingSystem* m_system = nullptr;
    gfx::RecordingDevice* m_device = nullptr;
    CRenderer* m_previousRenderer = nullptr;
    CFileSystem* m_previousFileSystem = nullptr;
};

// The same with a render thread: each frame is drawn there while the main thread goes on.
class VideoPlayerThreadedTest : public VideoPlayerTest {
protected:
    // The constructor runs before SetUp, which reads this flag to choose the drawing mode.
    VideoPlayerThreadedTest() { m_threaded = true; }
};

TEST_F(VideoPlayerTest, PlayFindsTheFileAndQueuesStopThenStart) {
    Video("data/a.bik", 3);
    // Both a list and a video exist under the bare name "data/both". The script does not know
    // both.bik, so opening a.bik proves that the list is preferred.
    m_folder.WriteFile("data/both.lst", "[Main]\nFiles = \"data/a.bik\"\n");
    m_folder.WriteFile("data/both.bik", "video");
    struct Case {
        const char* name;
        bool found;
        const char* opened;
    };
    // A bare name is completed with an extension, but a given one is not exchanged: "data/a.lst"
    // fails although a.bik exists. The list case opens the name with a backslash because it comes
    // from the list.
    for (const Case& c : {Case{"data/a.bik", true, "open data/a.bik"}, Case{"data/a", true, "open data/a.bik"},
                          Case{"data/both", true, "open data\\a.bik"}, Case{"data/missing", false, ""},
                          Case{"data/missing.bik", false, ""}, Case{"data/a.lst", false, ""}}) {
        SCOPED_TRACE(c.name);
        g_videoPlayer.Reset();
        TakeLog();
        EXPECT_EQ(g_videoPlayer.Play(false, false, false, String(c.name)), c.found);
        EXPECT_EQ(g_videoPlayer.active.load(), c.found);
        // Two is an exact count because nothing is left over: a found case draws a frame, which
        // takes its commands, and a case that is not found queues none. Stop comes before play so
        // that a video already running ends first.
        const uint32_t commands = m_renderer->GetWritingFrameState()->commands.Count();
        EXPECT_EQ(commands, c.found ? 2u : 0u) << "nothing is queued for a missing file";
        if (c.found) {
            EXPECT_EQ(m_renderer->GetWritingFrameState()->commands[0].type, uint32_t(RENDER_CMD_VIDEO_STOP));
            EXPECT_EQ(m_renderer->GetWritingFrameState()->commands[1].type, uint32_t(RENDER_CMD_VIDEO_PLAY));
            Frame();
            const std::vector<std::string> log = TakeLog();
            ASSERT_FALSE(log.empty());
            // A video plays as named; a list's entries come with backslashes.
            EXPECT_EQ(log[0], c.opened);
            EXPECT_TRUE(g_videoPlayer.IsOpen());
        }
    }
}

TEST_F(VideoPlayerTest, ShowTitleAsksTheMenusForTheFoundName) {
    Video("data/a.bik", 3);
    // The hook is a plain function pointer, so the lambda can capture nothing and needs a static
    // to write to. It is cleared because it would survive a repeated run of the test.
    static std::vector<std::string> titles;
    titles.clear();
    const VideoTitleShowFunc previous = VideoTitleShow;
    VideoTitleShow = [](const String& name) { titles.push_back(name.c_str()); };
    const bool played = g_videoPlayer.Play(false, false, true, String("data/a"));
    // Restored before the assertion, since a failing ASSERT leaves the function at once and the
    // hook would stay replaced for later tests.
    VideoTitleShow = previous;
    ASSERT_TRUE(played);
    EXPECT_EQ(titles, std::vector<std::string>{"data/a.bik"});
}

TEST_F(VideoPlayerTest, PlayListParsingAndUnreadableLists) {
    // The entries differ in their folders: each stays as written apart from its slashes, and the
    // list's own "data" folder is not put in front of "sub/y.bik" or "z.bik".
    m_folder.WriteFile("data/l.lst", "[Main]\nFiles = \"data/x.bik,sub/y.bik,z.bik\"\n");
    g_videoPlayer.LoadPlayList(String("data/l.lst"));
    ASSERT_EQ(g_videoPlayer.playList.Count(), 3u);
    EXPECT_STREQ(g_videoPlayer.playList[0].c_str(), "data\\x.bik");
    EXPECT_STREQ(g_videoPlayer.playList[1].c_str(), "sub\\y.bik");
    EXPECT_STREQ(g_videoPlayer.playList[2].c_str(), "z.bik");
    g_videoPlayer.LoadPlayList(String("data/none.lst"));
    EXPECT_EQ(g_videoPlayer.playList.Count(), 3u) << "an unreadable list changes nothing";
    // A video name is added as a single entry after the three already there, giving 4. Loading
    // appends to the play list rather than replacing it.
    g_videoPlayer.LoadPlayList(String("data/q.bik"));
    EXPECT_EQ(g_videoPlayer.playListLength.load(), 4u);
}

TEST_F(VideoPlayerTest, InfoVolumeBesideTheVideo) {
    m_folder.WriteFile("data/cs/v.info", "[Main]\nVolume = 0.5\n");
    m_folder.WriteFile("w.info", "[Main]\nVolume = 0.25\n");
    m_folder.WriteFile("data/cs/nokey.info", "[Main]\nOther = 3\n");
    // The info name is the video's own path with another extension and backslashes as separators.
    // Reading accepts either kind of slash in the video name.
    EXPECT_STREQ(CVideoPlayer::GetInfoFileName(String("data/cs/v.bik")).c_str(), "data\\cs\\v.info");
    EXPECT_STREQ(CVideoPlayer::GetInfoFileName(String("w.bik")).c_str(), "w.info") << "not at the root";
    EXPECT_FLOAT_EQ(CVideoPlayer::ReadInfoVolume(String("data/cs/v.bik")), 0.5f);
    EXPECT_FLOAT_EQ(CVideoPlayer::ReadInfoVolume(String("data\\cs\\v.bik")), 0.5f);
    EXPECT_FLOAT_EQ(CVideoPlayer::ReadInfoVolume(String("w.bik")), 0.25f);
    // A file without the key and a missing file both give 1, which leaves the other volume factors
    // unchanged.
    EXPECT_FLOAT_EQ(CVideoPlayer::ReadInfoVolume(String("data/cs/nokey.bik")), 1.0f);
    EXPECT_FLOAT_EQ(CVideoPlayer::ReadInfoVolume(String("data/cs/absent.bik")), 1.0f);
}

TEST_F(VideoPlayerTest, OpenMakesOneLevelA8ManagedPlaneTexturesAndLocksThePlanes) {
    Video("data/a.bik", 4);
    ASSERT_TRUE(g_videoPlayer.Play(false, false, false, String("data/a.bik")));
    Frame();
    ASSERT_TRUE(g_videoPlayer.IsOpen());
    EXPECT_EQ(g_videoPlayer.videoWidth, 64u);
    EXPECT_EQ(g_videoPlayer.videoHeight, 48u);
    for (uint32_t s = 0; s < 2; ++s) {
        // Luma first, then the two chroma planes. The recorded sizes are width times height in
        // bytes, one byte for each texel: 64 x 48 = 3072 and 32 x 24 = 768.
        const uint32_t sizes[3][2] = {{64, 48}, {32, 24}, {32, 24}};
        for (uint32_t p = 0; p < 3; ++p) {
            gfx::ITexture* texture = g_videoPlayer.frameTextures[s].textures[p];
            ASSERT_NE(texture, nullptr);
            gfx::SurfaceDesc desc;
            ASSERT_EQ(texture->GetLevelDesc(0, &desc), gfx::kOk);
            EXPECT_EQ(texture->GetLevelCount(), 1u);
            EXPECT_EQ(desc.format, uint32_t(gfx::FMT_A8));
            EXPECT_EQ(desc.pool, uint32_t(gfx::POOL_MANAGED));
            EXPECT_EQ(desc.width, sizes[p][0]);
            EXPECT_EQ(desc.height, sizes[p][1]);
            EXPECT_EQ(g_videoPlayer.frameTextures[s].sizes[p], sizes[p][0] * sizes[p][1]);
        }
        EXPECT_EQ(g_videoPlayer.frameTextures[s].textures[3], nullptr) << "no texture for alpha";
    }
    // The decoder wrote frame 1 into the planes through the locks, and the pointers are gone after.
    EXPECT_EQ(PlaneByte(0), 1);
    EXPECT_EQ(PlaneByte(1), 1);
    EXPECT_EQ(PlaneByte(2), 1);
    EXPECT_EQ(g_videoPlayer.frameBuffers.sets[0].y.buffer, nullptr);

    // Drawn with the planes on stages 0-2, clamped, linear, no mip, the colour and half texels in c1..c3.
    const gfx::RecordingShadowState& state = m_device->GetState();
    for (uint32_t stage = 0; stage < 3; ++stage) {
        // Set 0 is the one expected on the stages because the fake decoder reports it as current.
        EXPECT_EQ(state.textures[stage], g_videoPlayer.frameTextures[0].textures[stage]);
        EXPECT_EQ(state.samplerStates[stage][gfx::SAMP_ADDRESSU], uint32_t(gfx::TADDRESS_CLAMP));
        EXPECT_EQ(state.samplerStates[stage][gfx::SAMP_ADDRESSV], uint32_t(gfx::TADDRESS_CLAMP));
        EXPECT_EQ(state.samplerStates[stage][gfx::SAMP_MINFILTER], uint32_t(gfx::TEXF_LINEAR));
        EXPECT_EQ(state.samplerStates[stage][gfx::SAMP_MAGFILTER], uint32_t(gfx::TEXF_LINEAR));
        EXPECT_EQ(state.samplerStates[stage][gfx::SAMP_MIPFILTER], uint32_t(gfx::TEXF_NONE));
        EXPECT_EQ(state.samplerStates[stage][gfx::SAMP_MIPMAPLODBIAS], 0u);
    }
    // Four values for each register: c1 is the colour with full alpha, as nothing is fading, c2
    // holds half a texel of luma and then of chroma, and c3 holds the same offsets plus 1.
    const float want[12] = {1,
                            1,
                            1,
                            1,
                            0.5f / 64,
                            0.5f / 48,
                            0.5f / 32,
                            0.5f / 24,
                            1 + 0.5f / 64,
                            1 + 0.5f / 48,
                            1 + 0.5f / 32,
                            1 + 0.5f / 24};
    // The index splits into register and component: i = 5 is component 1 of c2, the luma half
    // texel in height, 0.5 / 48.
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(state.pixelRegisters[1 + i / 4][i % 4], want[i]) << i;
}

TEST_F(VideoPlayerTest, FramesAreDecodedOnlyWhenDueAndSkippedFramesAreDecodedToo) {
    Video("data/a.bik", 10);
    ASSERT_TRUE(g_videoPlayer.Play(false, false, false, String("data/a.bik")));
    Frame();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"open data/a.bik", "do 1"}));
    // Taken after the first drawn frame, so both the unchanged count below and the later rise are
    // measured from here.
    const uint64_t presents = m_device->GetPresentCount();
    VideoPlayerTestLocal::g_script.notDue = true;
    Frame();
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_EQ(m_device->GetPresentCount(), presents) << "the frame gate skips drawing and presenting";
    VideoPlayerTestLocal::g_script.notDue = false;
    // Frame 2 is due and decoded, then each of the two skips costs one more decode, so 3 and 4
    // follow. The texture ends up with 4, the newest, and the decoder has already moved on to 5.
    VideoPlayerTestLocal::g_script.skips = 2;
    Frame();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"do 2", "do 3", "do 4"}));
    EXPECT_EQ(PlaneByte(0), 4);
    EXPECT_EQ(g_videoPlayer.decoder->GetCurrentFrame(), 5u);

    // Paused: the gate lets frames through (the last frame stays drawn); resume only with a video open.
    VideoPlayerTestLocal::g_script.notDue = true;
    // The decoder still reports that no frame is due, so the growing present count can only come
    // from the pause opening the gate.
    m_renderer->PushRenderCommand(RenderCommand{RENDER_CMD_VIDEO_PAUSE, 0, 0, 0, 0, 0});
    Frame();
    EXPECT_TRUE(g_videoPlayer.paused);
    EXPECT_GT(m_device->GetPresentCount(), presents);
    // The decoder is still not due, so resuming decodes nothing and the log holds just the pause
    // and the resume.
    m_renderer->PushRenderCommand(RenderCommand{RENDER_CMD_VIDEO_RESUME, 0, 0, 0, 0, 0});
    Frame();
    EXPECT_FALSE(g_videoPlayer.paused);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"pause", "resume"}));
}

TEST_F(VideoPlayerTest, ALateRenderThreadAtTheLastFrameStopsSkippingAndTheHeldVideoEnds) {
    Video("data/a.bik", 3);
    // The first argument asks the player to hold the last frame, so the video stays up at its end
    // instead of closing.
    ASSERT_TRUE(g_videoPlayer.Play(true, false, false, String("data/a.bik")));
    Frame();
    // Far behind for good: the decoder asks for skips at every call.
    VideoPlayerTestLocal::g_script.skips = 1000000;
    Frame();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"open data/a.bik", "do 1", "do 2", "do 3"}));
    Frame();
    EXPECT_FALSE(g_videoPlayer.IsVideoPlaying()) << "only the held last frame is left";
}

TEST_F(VideoPlayerTest, AListOfThreeWithLoopLoopsOnlyTheThird) {
    // Two frames in each video keep the log short while still giving every one a first and a last
    // frame.
    for (const char* name : {"data/a.bik", "data/b.bik", "data/c.bik"}) Video(name, 2);
    m_folder.WriteFile("data/l.lst", "[Main]\nFiles = \"data/a.bik,data/b.bik,data/c.bik\"\n");
    ASSERT_TRUE(g_videoPlayer.Play(false, true, false, String("data/l")));
    // More frames than the expected events need. The looping video goes on adding entries, so only
    // the beginning of the log is compared.
    for (int i = 0; i < 14; ++i) Frame();
    const std::vector<std::string> log = TakeLog();
    const std::vector<std::string> start = {"open data\\a.bik", "do 1", "do 2", "open data\\b.bik", "do 1", "do 2",
                                            "open data\\c.bik", "do 1", "do 2", "looped",           "do 1"};
    ASSERT_GE(log.size(), start.size());
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + long(start.size())), start);
    EXPECT_TRUE(g_videoPlayer.IsOpen());
    EXPECT_TRUE(g_videoPlayer.IsVideoPlaying());
    // Three decoders were opened along the way and one remains, so those of the first two videos
    // were closed when the list moved on.
    EXPECT_EQ(VideoPlayerTestLocal::g_script.open, 1u);
}

TEST_F(VideoPlayerTest, HoldKeepsTheLastFrameOfTheLastVideoAndStopsCountingAsPlaying) {
    for (const char* name : {"data/a.bik", "data/b.bik", "data/c.bik"}) Video(name, 2);
    m_folder.WriteFile("data/l.lst", "[Main]\nFiles = \"data/a.bik,data/b.bik,data/c.bik\"\n");
    ASSERT_TRUE(g_videoPlayer.Play(true, false, false, String("data/l.lst")));
    // Only six frames can be decoded, so some of these twelve run after the end. The exact log
    // shows that they neither decode nor reopen anything.
    for (int i = 0; i < 12; ++i) Frame();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"open data\\a.bik", "do 1", "do 2", "open data\\b.bik", "do 1",
                                                   "do 2", "open data\\c.bik", "do 1", "do 2"}));
    EXPECT_TRUE(g_videoPlayer.IsOpen()) << "held";
    // A held video is still active but no longer playing. Code that waits for a video to finish
    // has to ask IsVideoPlaying, since the active flag would keep it waiting.
    EXPECT_TRUE(g_videoPlayer.active.load());
    EXPECT_FALSE(g_videoPlayer.IsVideoPlaying());
    EXPECT_EQ(PlaneByte(0), 2) << "the last frame stays";

    // A stop without fade clears at once; the render thread closes and the end of frame takes it.
    m_renderer->QueueVideoStop(0.0f);
    // The flags change as soon as the stop is queued, before any frame is drawn. The decoder
    // itself is closed only when the next frame carries out the command.
    EXPECT_FALSE(g_videoPlayer.active.load());
    EXPECT_FALSE(g_videoPlayer.hold.load());
    Frame();
    EXPECT_FALSE(g_videoPlayer.IsOpen());
    EXPECT_FALSE(g_videoPlayer.closed.load()) << "consumed at the end of frame";
}

TEST_F(VideoPlayerTest, StopWithHalfASecondFadesAlphaOverFrameTimeThenCloses) {
    Video("data/a.bik", 100);
    // The second entry would start as soon as the first video closed, so the stop has to empty the
    // play list as well. The loop below checks that it stays empty during the fade.
    m_folder.WriteFile("data/l.lst", "[Main]\nFiles = \"data/a.bik,data/a.bik\"\n");
    ASSERT_TRUE(g_videoPlayer.Play(false, false, false, String("data/l.lst")));
    Frame();
    m_renderer->QueueVideoStop(0.5f);
    EXPECT_TRUE(g_videoPlayer.active.load()) << "a fading stop keeps the video active";
    // Each frame takes its time step off the fade before drawing: 0.8, 0.6, ... 0 after 0.5 s.
    std::vector<float> alphas;
    // Bounded at eight so that a fade which never ends fails the size check instead of hanging.
    for (int i = 0; i < 8 && g_videoPlayer.IsOpen(); ++i) {
        Frame(0.1f);
        // The fourth component of c1 is the alpha used for drawing. The register keeps its last
        // value, so a frame that only closes the video reads 0 again, which is why five or six
        // samples are accepted.
        alphas.push_back(m_device->GetState().pixelRegisters[1][3]);
        EXPECT_TRUE(g_videoPlayer.playList.IsEmpty());
    }
    ASSERT_GE(alphas.size(), 5u);
    ASSERT_LE(alphas.size(), 6u) << "closed once the fade ran out";
    const float want[5] = {0.8f, 0.6f, 0.4f, 0.2f, 0.0f};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(alphas[size_t(i)], want[i], 1e-4f) << i;
    EXPECT_NEAR(alphas.back(), 0.0f, 1e-4f);
    EXPECT_FALSE(g_videoPlayer.IsOpen());
    EXPECT_FALSE(g_videoPlayer.active.load());
    EXPECT_FALSE(g_videoPlayer.IsVideoPlaying());
    EXPECT_EQ(VideoPlayerTestLocal::g_script.open, 0u);
}

TEST_F(VideoPlayerTest, AFailedOpenDropsTheEntryAndEndsThePlayback) {
    Video("data/b.bik", 2);
    m_folder.WriteFile("data/l.lst", "[Main]\nFiles = \"data/missing.bik,data/b.bik\"\n");
    // Play checks that the list exists, not its entries, so it succeeds and the video counts as
    // playing until the first open fails on the next frame.
    ASSERT_TRUE(g_videoPlayer.Play(false, false, false, String("data/l.lst")));
    EXPECT_TRUE(g_videoPlayer.IsVideoPlaying());
    Frame();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"open data\\missing.bik"}));
    EXPECT_FALSE(g_videoPlayer.IsOpen());
    // Only the failed entry is removed. The playable b.bik stays listed but is not started, and
    // the playback is no longer active.
    EXPECT_EQ(g_videoPlayer.playList.Count(), 1u) << "the later entries wait for a new request";
    EXPECT_FALSE(g_videoPlayer.active.load());
}

TEST_F(VideoPlayerTest, TrackVolumeIsAClampedGainAppliedWhenItChanges) {
    Video("data/a.bik", 100);
    m_folder.WriteFile("data/a.info", "[Main]\nVolume = 0.5\n");
    // Raised from the fixture's 0.7 so that the file's 0.5 is the only factor below 1, which gives
    // exactly 0.5 for each of the two tracks.
    s_sound_cutscenevolume.SetFloat(1.0f);
    ASSERT_TRUE(g_videoPlayer.Play(false, false, false, String("data/a.bik")));
    Frame();
    EXPECT_EQ(VideoPlayerTestLocal::g_script.volumes, (std::vector<float>{0.5f, 0.5f})) << "forced at open";
    Frame();
    EXPECT_EQ(VideoPlayerTestLocal::g_script.volumes.size(), 2u) << "unchanged: not applied again";
    // Halving this setting gives 0.5 x 0.5 = 0.25. The player notices the change by itself at the
    // next frame, without a new request.
    s_sound_cutscenevolume.SetFloat(0.5f);
    Frame();
    EXPECT_EQ(VideoPlayerTestLocal::g_script.volumes, (std::vector<float>{0.5f, 0.5f, 0.25f, 0.25f}));

    // Every factor at full is full volume, never a wrapped one.
    VideoPlayerTestLocal::g_script.volumes.clear();
    g_videoPlayer.fileVolume = 1.0f;
    s_sound_cutscenevolume.SetFloat(1.0f);
    g_videoPlayer.SetTrackVolumes(true);
    EXPECT_EQ(VideoPlayerTestLocal::g_script.volumes, (std::vector<float>{1.0f, 1.0f}));
    // A file may ask for more than full volume. The product of 3 is limited to 1 before it reaches
    // the tracks.
    g_videoPlayer.fileVolume = 3.0f;
    g_videoPlayer.SetTrackVolumes(true);
    EXPECT_FLOAT_EQ(VideoPlayerTestLocal::g_script.volumes.back(), 1.0f);
}

TEST_F(VideoPlayerTest, ASoundRestartMovesTheOpenVideoToTheNewOutput) {
    Video("data/a.bik", 100);
    CSoundEngine engine;
    // Never dereferenced by the fake decoder; only its presence matters.
    auto* output = reinterpret_cast<audio::SoundSystem*>(&engine);
    engine.m_eventSystem = output;
    CSoundEngine* previous = std::exchange(g_soundEngine, &engine);
    // No video is open yet, so this only stores the output. The decoder receives it when the video
    // opens, as the log below shows.
    g_videoPlayer.UseSoundEngineOutput();
    EXPECT_EQ(g_videoPlayer.soundOutput.load(), output);
    ASSERT_TRUE(g_videoPlayer.Play(false, false, false, String("data/a.bik")));
    Frame();
    ASSERT_TRUE(g_videoPlayer.IsOpen());
    auto takeOutputs = [] { return std::exchange(VideoPlayerTestLocal::g_script.outputs, {}); };
    EXPECT_EQ(takeOutputs(), (std::vector<std::string>{"output 48000 2"})) << "a video opens on the engine's output";

    // The restart: the old engine's output is taken away before it goes, the new one handed over.
    g_videoPlayer.DropSoundOutput();
    engine.m_eventSystem = nullptr;
    g_soundEngine = nullptr;
    g_videoPlayer.UseSoundEngineOutput();
    // Two entries because two calls reach the open decoder: dropping the output takes it away, and
    // asking the missing engine for one passes null again.
    EXPECT_EQ(takeOutputs(), (std::vector<std::string>{"no output 48000 2", "no output 48000 2"}))
        << "no engine: the video plays silently";
    g_soundEngine = &engine;
    engine.m_eventSystem = output;
    g_videoPlayer.UseSoundEngineOutput();
    EXPECT_EQ(takeOutputs(), (std::vector<std::string>{"output 48000 2"}));
    EXPECT_TRUE(g_videoPlayer.IsOpen()) << "the video goes on";

    // The made-up pointer is taken out of the player and the engine before the local engine goes
    // out of scope, as there is no real sound system behind it.
    g_videoPlayer.DropSoundOutput();
    engine.m_eventSystem = nullptr;
    g_soundEngine = previous;
}

TEST(VideoPlayerQuad, KeepsTheAspectCentredWithBars) {
    struct Case {
        float x, y, width, height;
        uint32_t videoWidth, videoHeight;
        float targetWidth, targetHeight;
        // Left, bottom, right and top in clip space, where the target runs from -1 to 1 in both
        // directions.
        float want[4];
    };
    // Worked through: 1280 x 720 at 1920 wide is 1080 high, and 1080 / 1200 = 0.9. 640 x 480 at
    // 900 high is 1200 wide, and 1200 / 1600 = 0.75. In the last case 64 x 48 at 800 wide is 600
    // high, and 600 / 900 = 2/3, while x runs from the centre to the right edge.
    const Case cases[] = {
        // 1280 x 720 in 1920 x 1200: 1920 x 1080 with bars above and below.
        {0, 0, 1920, 1200, 1280, 720, 1920, 1200, {-1.0f, -0.9f, 1.0f, 0.9f}},
        // 4:3 in 16:9: bars left and right.
        {0, 0, 1600, 900, 640, 480, 1600, 900, {-0.75f, -1.0f, 0.75f, 1.0f}},
        // A rectangle in the right half of the target.
        {800, 0, 800, 900, 64, 48, 1600, 900, {0.0f, -2.0f / 3.0f, 1.0f, 2.0f / 3.0f}},
    };
    for (const Case& c : cases) {
        float out[4];
        CVideoPlayer::ComputeQuad(c.x, c.y, c.width, c.height, c.videoWidth, c.videoHeight, c.targetWidth,
                                  c.targetHeight, out);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], c.want[i], 1e-5f) << c.videoWidth << " corner " << i;
    }
}

// tiny.bik through the real decoder: the plane textures hold the clip's bytes.
TEST_F(VideoPlayerTest, TinyClipDecodesIntoThePlaneTextures) {
    const std::string clip = std::string(IQ_TEST_DATA_DIR) + "/data/tiny.bik";
    std::ifstream in(clip, std::ios::binary);
    m_folder.WriteFile("data/tiny.bik", std::string(std::istreambuf_iterator<char>(in), {}));
    // Replaces the fake that SetUp installed, and has to happen before the frame in which the
    // player creates its decoder.
    g_videoPlayer.decoderFactory = VideoPlayerTestLocal::MakeReal;
    ASSERT_TRUE(g_videoPlayer.Play(false, false, false, String("data/tiny")));
    Frame();
    ASSERT_TRUE(g_videoPlayer.IsOpen());
    // The real decoder chooses its own current set, so it is asked for rather than taken to be 0.
    const uint32_t set = g_videoPlayer.frameBuffers.currentSet;
    const auto at = [&](uint32_t plane, uint32_t x, uint32_t row) {
        gfx::ITexture* texture = g_videoPlayer.frameTextures[set].textures[plane];
        gfx::LockedRect locked;
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, gfx::LOCK_READONLY), gfx::kOk);
        // Rows are stepped by the pitch, because a locked texture's rows may be longer than its
        // width.
        const uint8_t value = static_cast<const uint8_t*>(locked.bits)[size_t(row) * uint32_t(locked.pitch) + x];
        texture->UnlockRect(0);
        return int(value);
    };
    // Quadrants red, green / blue, yellow in BT.601 limited range (Y, cR, cB), away from the white bar.
    struct Quadrant {
        uint32_t x, row;
        int y, cr, cb;
    };
    for (const Quadrant& q : {Quadrant{20, 10, 81, 240, 90}, Quadrant{50, 10, 145, 34, 54},
                              Quadrant{20, 40, 41, 110, 240}, Quadrant{50, 40, 210, 146, 16}}) {
        EXPECT_EQ(at(0, q.x, q.row), q.y) << q.x << "," << q.row;
        // Chroma planes have half the resolution in each direction, so the luma point (50, 40) is
        // looked up at (25, 20).
        EXPECT_EQ(at(1, q.x / 2, q.row / 2), q.cr) << q.x << "," << q.row;
        EXPECT_EQ(at(2, q.x / 2, q.row / 2), q.cb) << q.x << "," << q.row;
    }
}

TEST_F(VideoPlayerTest, RendererShutdownClosesAnOpenVideoBeforeTheDevice) {
    Video("data/a.bik", 100);
    ASSERT_TRUE(g_videoPlayer.Play(false, false, false, String("data/a.bik")));
    Frame();
    ASSERT_TRUE(g_videoPlayer.IsOpen());
    gfx::ITexture* plane = g_videoPlayer.frameTextures[0].textures[0];
    // The extra reference keeps the texture alive past the shutdown so that it can be examined
    // afterwards. Release returning 0 then means that the test held the last reference.
    plane->AddRef();
    // The render thread stops before the renderer shuts down, the order TearDown also uses.
    // TearDown repeats both calls after this test, so they have to tolerate being called twice.
    m_renderer->StopRenderThread();
    m_renderer->Shutdown();
    EXPECT_FALSE(g_videoPlayer.IsOpen());
    EXPECT_EQ(VideoPlayerTestLocal::g_script.open, 0u);
    EXPECT_EQ(g_videoPlayer.frameTextures[0].textures[0], nullptr);
    EXPECT_EQ(plane->Release(), 0u) << "the player let go of its plane textures";
}

// The shutdown gives the shader back while the render thread may still draw the last frame with it: the release
// waits for that frame. Under ThreadSanitizer a release under the drawing frame is reported as a race.
TEST_F(VideoPlayerThreadedTest, TheShaderGoesOnlyOnceTheFrameDrawingWithItIsDrawn) {
    Video("data/a.bik", 10);
    CShaderRes shader(String("video"));
    // One reference stands for the player and one for the test. The release takes the count to 1
    // and never to 0, which matters because this shader is a local object.
    shader.refCount = 2;  // the test holds it too
    g_videoPlayer.shader = &shader;
    ASSERT_TRUE(g_videoPlayer.Play(false, false, false, String("data/a.bik")));
    // Handed to the render thread, which opens the video and draws its first frame with the shader.
    Frame();
    // The frame may still be drawing when Frame returns. Once this call is back that frame is
    // finished, so the main thread can read the log, which must already hold the whole frame.
    g_videoPlayer.ReleaseShader();
    EXPECT_EQ(g_videoPlayer.shader, nullptr);
    EXPECT_EQ(shader.refCount, 1);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"open data/a.bik", "do 1"})) << "the frame was not drawn whole";
}
