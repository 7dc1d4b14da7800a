// The video decoder over the engine's file reader, on the test clip tiny.bik (64 x 48, 12 frames at 24 fps,
// four quadrants and a white bar at x = 4 x frame index, 0.5 s of 440/880 Hz stereo sine): frames, pacing,
// looping, the pushed sound, packages, and damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "../core/FileSystemFixture.h"
#include "platform/audio/SoundSystem.h"
#include "platform/video/VideoDecoder.h"
#include "render/VideoFileReader.h"

namespace VideoDecoderTestLocal {

// The plane accessors below use these as row lengths, so they only fit a clip of this size.
constexpr uint32_t kWidth = 64, kHeight = 48;

std::string ClipPath() { return std::string(IQ_TEST_DATA_DIR) + "/data/tiny.bik"; }

// A missing file gives an empty string rather than a failure, so a test that depends on the
// contents has to check for that itself.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Planes the test owns, registered as both frame-buffer sets.
struct Planes {
    // The decoder is given raw pointers into these vectors. They must not be resized after
    // Register, and no frame may be decoded once the Planes object is gone.
    std::vector<uint8_t> y[2], cb[2], cr[2];
    // Needs an open clip, since the plane sizes come from the decoder. Each plane is zeroed, so a
    // pixel that was never written does not pass for one of the clip's colours.
    void Register(video::IDecoder& decoder) {
        video::FrameBuffers buffers;
        decoder.GetFrameBuffersInfo(buffers);
        for (int s = 0; s < 2; ++s) {
            y[s].assign(size_t(buffers.yWidth) * buffers.yHeight, 0);
            cb[s].assign(size_t(buffers.chromaWidth) * buffers.chromaHeight, 0);
            cr[s].assign(size_t(buffers.chromaWidth) * buffers.chromaHeight, 0);
            // The last value is the row length in bytes; rows are packed without padding, which
            // the accessors below count on.
            buffers.sets[s].y = {true, y[s].data(), buffers.yWidth};
            buffers.sets[s].cB = {true, cb[s].data(), buffers.chromaWidth};
            buffers.sets[s].cR = {true, cr[s].data(), buffers.chromaWidth};
        }
        decoder.RegisterFrameBuffers(buffers);
        // The set is noted once, at registration, and nothing updates it later, so all pixel
        // checks look at the same set whichever frame is played.
        current = buffers.currentSet;
    }
    uint32_t current = 0;
    uint8_t Y(uint32_t x, uint32_t row) const { return y[current][row * kWidth + x]; }
    // The chroma planes have half the width and height, so callers pass coordinates already
    // halved.
    uint8_t Cb(uint32_t x, uint32_t row) const { return cb[current][row * (kWidth / 2) + x]; }
    uint8_t Cr(uint32_t x, uint32_t row) const { return cr[current][row * (kWidth / 2) + x]; }
};

struct Pixel {
    uint8_t y, cb, cr;
};
// BT.601 limited range of the clip's colours.
constexpr Pixel kRed{81, 90, 240}, kGreen{145, 54, 34}, kBlue{41, 240, 110}, kYellow{210, 16, 146},
    kWhite{235, 128, 128};

// Takes luma coordinates and halves them for chroma: (17, 30) reads chroma (8, 15). The match is
// exact, so the sample points have to lie clear of the edges between colours.
void ExpectPixel(const Planes& planes, uint32_t x, uint32_t row, Pixel expected, const char* what) {
    EXPECT_EQ(planes.Y(x, row), expected.y) << what;
    EXPECT_EQ(planes.Cb(x / 2, row / 2), expected.cb) << what;
    EXPECT_EQ(planes.Cr(x / 2, row / 2), expected.cr) << what;
}

// Decodes frames up to `frame` (numbered from 1).
void PlayTo(video::IDecoder& decoder, uint32_t frame) {
    while (decoder.GetCurrentFrame() < frame) decoder.NextFrame();
    // Only the target frame is decoded by DoFrame; those before it are passed with NextFrame
    // alone. The frame must exist, because at the end of a clip that does not loop the current
    // frame stops rising and the loop above would not finish. A failed ASSERT leaves this helper
    // but not the calling test.
    ASSERT_TRUE(decoder.DoFrame());
}

class VideoDecoderTest : public FileSystemFixture {
protected:
    // The order matters: the decoder goes first, while the file system it may still be reading
    // from is in place, then the global pointer is restored, and only then does the base class
    // take its folder down.
    void TearDown() override {
        decoder.reset();
        if (previous) g_fileSystem = std::exchange(previous, nullptr);
        FileSystemFixture::TearDown();
    }
    // The file system of the fixture's folder stands in for the global one.
    void UseFixtureFileSystem() { previous = std::exchange(g_fileSystem, &Mount()); }

    // Declared before the decoder, which is created with a pointer to it and so must be destroyed
    // first. Time moves only when a test advances it.
    video::ManualClock clock;
    std::unique_ptr<video::IDecoder> decoder = video::CreateDecoder(&clock);
    // Null unless the global file system has been swapped. The swap may be done once per test, as
    // a second one would overwrite the original pointer with the fixture's.
    CFileSystem* previous = nullptr;
};

TEST_F(VideoDecoderTest, LooseClipDecodesItsFramesExactly) {
    ASSERT_TRUE(decoder->Open(g_videoFileReader, ClipPath().c_str()));
    EXPECT_EQ(decoder->GetWidth(), kWidth);
    EXPECT_EQ(decoder->GetHeight(), kHeight);
    EXPECT_EQ(decoder->GetFrameCount(), 12u);
    EXPECT_DOUBLE_EQ(decoder->GetFrameRate(), 24.0);
    // Frames count from 1, and the first is current straight after Open, before anything is
    // decoded.
    EXPECT_EQ(decoder->GetCurrentFrame(), 1u);
    EXPECT_EQ(decoder->GetTrackCount(), 1u);
    video::FrameBuffers info;
    decoder->GetFrameBuffersInfo(info);
    EXPECT_EQ(info.totalSets, 2u);
    EXPECT_EQ(info.chromaWidth, 32u);
    EXPECT_EQ(info.chromaHeight, 24u);
    EXPECT_FALSE(info.sets[0].alpha.allocate);

    Planes planes;
    planes.Register(*decoder);
    PlayTo(*decoder, 1);
    ExpectPixel(planes, 2, 10, kWhite, "frame 1 bar");
    ExpectPixel(planes, 10, 10, kRed, "frame 1 top left");
    ExpectPixel(planes, 40, 10, kGreen, "frame 1 top right");
    ExpectPixel(planes, 10, 40, kBlue, "frame 1 bottom left");
    ExpectPixel(planes, 40, 40, kYellow, "frame 1 bottom right");
    PlayTo(*decoder, 5);
    // Frame 5 has index 4, so the bar starts at x = 16 and covers 17. The next check, at x = 2,
    // shows that the bar's old place was redrawn.
    ExpectPixel(planes, 17, 30, kWhite, "frame 5 bar");
    ExpectPixel(planes, 2, 30, kBlue, "frame 5 where frame 1's bar was");
    ExpectPixel(planes, 40, 30, kYellow, "frame 5 bottom right");

    // The end: frame 12 stays current without a loop.
    PlayTo(*decoder, 12);
    // Index 11 puts the bar at x = 44, so 46 lies inside it.
    ExpectPixel(planes, 46, 5, kWhite, "frame 12 bar");
    decoder->NextFrame();
    EXPECT_EQ(decoder->GetCurrentFrame(), 12u);

    // With a loop the clip goes back to frame 1.
    decoder->SetWillLoop(true);
    decoder->NextFrame();
    EXPECT_EQ(decoder->GetCurrentFrame(), 1u);
    ASSERT_TRUE(decoder->DoFrame());
    ExpectPixel(planes, 2, 10, kWhite, "frame 1 again");
    ExpectPixel(planes, 46, 5, kGreen, "no bar at frame 12's place");
}

// tiny.mkv is tiny.bik's picture in Matroska, whose packets carry no duration: the container gives no frame
// count and a duration that ends where frame 12 starts, so the estimate is 11 frames.
TEST_F(VideoDecoderTest, AClipWithoutAFrameCountShowsItsLastFrame) {
    const std::string path = std::string(IQ_TEST_DATA_DIR) + "/data/tiny.mkv";
    ASSERT_TRUE(decoder->Open(g_videoFileReader, path.c_str()));
    Planes planes;
    planes.Register(*decoder);
    // The count of tries is limited, so a decoder that stops at the estimate of 11 fails the check
    // below instead of hanging the test, as PlayTo would.
    for (int i = 0; i < 20 && decoder->GetCurrentFrame() < 12; ++i) decoder->NextFrame();
    ASSERT_EQ(decoder->GetCurrentFrame(), 12u);
    ASSERT_TRUE(decoder->DoFrame());
    ExpectPixel(planes, 46, 5, kWhite, "frame 12 bar");
    // There is no frame 13: the count settles at 12 and the clip stays on its last frame.
    decoder->NextFrame();
    // The count and the current frame are read after this failed decode. From here on NextFrame
    // has to act as it does at the known end of a clip.
    EXPECT_FALSE(decoder->DoFrame());
    EXPECT_EQ(decoder->GetFrameCount(), 12u);
    EXPECT_EQ(decoder->GetCurrentFrame(), 12u);
    decoder->NextFrame();
    EXPECT_EQ(decoder->GetCurrentFrame(), 12u);
    // A loop starts again at frame 1 and plays the whole clip again.
    decoder->SetWillLoop(true);
    decoder->NextFrame();
    EXPECT_EQ(decoder->GetCurrentFrame(), 1u);
    ASSERT_TRUE(decoder->DoFrame());
    ExpectPixel(planes, 2, 10, kWhite, "frame 1 again");
}

// A frame lasts 1/24 s. Frame 2 is due one frame after the start; 0.5 of a frame passes before the
// pause and 0.6 after it, which makes 1.1, so it is due but only 0.1 late. Another 1.5 makes it
// 1.6 frames late, which is past the limit for skipping.
TEST_F(VideoDecoderTest, WaitFollowsTheClockWithPausedTimeLeftOut) {
    ASSERT_TRUE(decoder->Open(g_videoFileReader, ClipPath().c_str()));
    EXPECT_FALSE(decoder->Wait()) << "the first frame is due at once";
    decoder->NextFrame();
    EXPECT_TRUE(decoder->Wait());
    clock.Advance(0.5 / 24);
    EXPECT_TRUE(decoder->Wait());
    decoder->Pause(true);
    // Far longer than the whole clip, so if paused time leaked into the schedule the checks after
    // resuming would fail clearly.
    clock.Advance(10.0);
    EXPECT_TRUE(decoder->Wait());
    decoder->Pause(false);
    EXPECT_TRUE(decoder->Wait()) << "paused time does not count";
    EXPECT_FALSE(decoder->ShouldSkip());
    clock.Advance(0.6 / 24);
    EXPECT_FALSE(decoder->Wait());
    EXPECT_FALSE(decoder->ShouldSkip());
    clock.Advance(1.5 / 24);
    EXPECT_TRUE(decoder->ShouldSkip()) << "more than a frame behind";
}

TEST_F(VideoDecoderTest, ClipInsideAPackagePlaysToItsEnd) {
    const std::string clip = ReadBytes(ClipPath());
    // Without this check a missing clip would be packed as an empty entry, and the failure would
    // show up later as a decoder fault.
    ASSERT_FALSE(clip.empty());
    Package("data.bin", {{"data/cs/tiny.bik", clip, /*deflate=*/true}});
    // Has to come before Open, because the reader looks names up through the global file system.
    UseFixtureFileSystem();
    ASSERT_TRUE(decoder->Open(g_videoFileReader, "data/cs/tiny.bik"));
    Planes planes;
    planes.Register(*decoder);
    PlayTo(*decoder, 5);
    ExpectPixel(planes, 17, 30, kWhite, "frame 5 bar from the package");
    PlayTo(*decoder, 12);
    // A short read sets this counter, so zero means that the compressed entry gave every byte that
    // was asked for.
    EXPECT_EQ(decoder->GetIoRecord().counters.readError, 0);
}

TEST_F(VideoDecoderTest, SoundIsPushedAsTheSineToTheOutputsStream) {
    audio::SoundSystem* system = nullptr;
    ASSERT_EQ(audio::SoundSystem::Create(&system), audio::RESULT_OK);
    ASSERT_EQ(system->Init(32, 0), audio::RESULT_OK);
    decoder->SetSoundOutput(system, 48000, 2);
    ASSERT_TRUE(decoder->Open(g_videoFileReader, ClipPath().c_str()));
    Planes planes;
    planes.Register(*decoder);
    // Twelve steps of 1/24 s cover the clip's whole 0.5 s of sound.
    for (uint32_t frame = 1; frame <= 12; ++frame) {
        PlayTo(*decoder, frame);
        clock.Advance(1.0 / 24);
    }
    // The clock has moved since the last call to the decoder, so one more call lets it act on the
    // final 1/24 s. The answer itself does not matter here.
    decoder->Wait();
    const auto& pushed = system->GetNullOutput()->pushed;
    ASSERT_EQ(pushed.size(), 1u);
    const std::vector<float>& samples = pushed[0].second;
    const size_t frames = samples.size() / 2;
    // 0.5 s at 48,000 samples per second is 24,000 per channel; the samples are interleaved left
    // and right, hence the division by two above.
    EXPECT_NEAR(double(frames), 24000.0, 1200.0) << "within one packet of 0.5 s";
    size_t wrong = 0;
    // Mismatches are counted and checked once, so a broken stream gives one failure instead of
    // thousands.
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / 48000.0;
        // The expected value is rounded to a 16-bit step before it is scaled to the -1 to 1 range,
        // as the clip's sound was. The tolerance of 1e-4 is a little over three such steps.
        const double left = std::lround(16383.0 * std::sin(2.0 * M_PI * 440.0 * t)) / 32768.0;
        const double right = std::lround(16383.0 * std::sin(2.0 * M_PI * 880.0 * t)) / 32768.0;
        if (std::fabs(samples[2 * i] - left) > 1e-4 || std::fabs(samples[2 * i + 1] - right) > 1e-4) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    // The decoder still has a stream on this sound system, so it has to go before the system is
    // released. The reset in TearDown then finds nothing to do.
    decoder.reset();
    system->Release();
}

TEST_F(VideoDecoderTest, AnOpenVideoMovesItsSoundToANewOutputAndLetsTheOldOneGo) {
    audio::SoundSystem* first = nullptr;
    audio::SoundSystem* second = nullptr;
    ASSERT_EQ(audio::SoundSystem::Create(&first), audio::RESULT_OK);
    ASSERT_EQ(first->Init(32, 0), audio::RESULT_OK);
    ASSERT_EQ(audio::SoundSystem::Create(&second), audio::RESULT_OK);
    ASSERT_EQ(second->Init(32, 0), audio::RESULT_OK);
    decoder->SetSoundOutput(first, 48000, 2);
    ASSERT_TRUE(decoder->Open(g_videoFileReader, ClipPath().c_str()));
    Planes planes;
    planes.Register(*decoder);
    // Six frames make 0.25 s, half of the clip, before the output is changed.
    for (uint32_t frame = 1; frame <= 6; ++frame) {
        PlayTo(*decoder, frame);
        clock.Advance(1.0 / 24);
    }
    ASSERT_EQ(first->GetNullOutput()->pushed.size(), 1u);
    EXPECT_FALSE(first->GetNullOutput()->pushed[0].second.empty());

    decoder->SetSoundOutput(second, 48000, 2);
    EXPECT_TRUE(first->GetNullOutput()->pushed.empty()) << "the old output got its stream back";
    first->Release();  // the decoder must not touch it again
    for (uint32_t frame = 7; frame <= 12; ++frame) {
        PlayTo(*decoder, frame);
        clock.Advance(1.0 / 24);
    }
    decoder->Wait();
    ASSERT_EQ(second->GetNullOutput()->pushed.size(), 1u);
    const double frames = double(second->GetNullOutput()->pushed[0].second.size() / 2);
    // About 0.25 s is left after the change, which is 12,000 samples per channel. The limits lie
    // well to either side of that, and the upper one stays below the 24,000 of a sound restarted
    // from the beginning.
    EXPECT_GT(frames, 6000.0) << "the second half of the sound went to the new output";
    EXPECT_LT(frames, 20000.0) << "from the picture's time on, not from the start";

    // A null output takes the stream off the second system, again while the video is open.
    decoder->SetSoundOutput(nullptr, 48000, 2);
    EXPECT_TRUE(second->GetNullOutput()->pushed.empty());
    decoder.reset();
    second->Release();
}

TEST_F(VideoDecoderTest, TheLastFrameIsNeverSkippedUnlessTheVideoLoops) {
    ASSERT_TRUE(decoder->Open(g_videoFileReader, ClipPath().c_str()));
    Planes planes;
    planes.Register(*decoder);
    PlayTo(*decoder, 12);
    clock.Advance(100.0);
    EXPECT_FALSE(decoder->ShouldSkip()) << "far behind, but nothing comes after the last frame";
    // With a loop, frame 1 follows the last frame, so there is something to catch up with and the
    // same lateness now counts.
    decoder->SetWillLoop(true);
    EXPECT_TRUE(decoder->ShouldSkip());
}

TEST_F(VideoDecoderTest, DamagedFilesFailToOpenOrEndInAReadErrorWithoutACrash) {
    const std::string clip = ReadBytes(ClipPath());
    UseFixtureFileSystem();
    std::vector<std::pair<std::string, std::string>> files = {{"data/text.bik", "this is not a video\n"}};
    // The cuts run from an empty file through the first few bytes and the middle to a file that
    // lacks only its last 7 bytes, so the damage falls in different parts of the clip.
    for (size_t length : {size_t(0), size_t(12), size_t(200), size_t(4000), clip.size() / 2, clip.size() - 7})
        files.push_back({"data/cut" + std::to_string(length) + ".bik", clip.substr(0, length)});
    for (const auto& [name, bytes] : files) {
        ASSERT_TRUE(g_fileSystem->SaveFile(name.c_str(), bytes.data(), int(bytes.size()))) << name;
        // Refusing the file is an accepted result. The one decoder serves every file, so it also
        // has to open the next one after a failure or a Close.
        if (!decoder->Open(g_videoFileReader, name.c_str())) continue;
        Planes planes;
        planes.Register(*decoder);
        // Play it through: every frame either decodes or the stream ends early.
        for (int step = 0; step < 20; ++step) {
            // The result is ignored, since a damaged frame may fail. Twenty steps are more than
            // the clip's 12 frames, so the loop also runs on past the end.
            decoder->DoFrame();
            decoder->NextFrame();
        }
        EXPECT_LE(decoder->GetCurrentFrame(), decoder->GetFrameCount()) << name;
        // Closed here because the planes it was given are destroyed at the end of this pass.
        decoder->Close();
    }
}

TEST_F(VideoDecoderTest, NullPlanesAreSkipped) {
    ASSERT_TRUE(decoder->Open(g_videoFileReader, ClipPath().c_str()));
    video::FrameBuffers buffers;
    decoder->GetFrameBuffersInfo(buffers);
    std::vector<uint8_t> y(kWidth * kHeight, 0);
    // Both sets share one luma plane, so the check below does not depend on which set the decoder
    // fills.
    buffers.sets[0].y = {true, y.data(), kWidth};
    buffers.sets[1].y = {true, y.data(), kWidth};
    decoder->RegisterFrameBuffers(buffers);  // chroma planes left null, as after a failed lock
    // Missing chroma planes must not make the decode fail; luma still has to arrive, and the pixel
    // checked lies in the red quadrant of frame 1.
    EXPECT_TRUE(decoder->DoFrame());
    EXPECT_EQ(y[10 * kWidth + 10], kRed.y);
}

}  // namespace VideoDecoderTestLocal
