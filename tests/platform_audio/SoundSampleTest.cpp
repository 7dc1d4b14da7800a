// Sample decoding: each container libsndfile gives us, read through the file hooks into hooked memory.
#include "AudioTestFixture.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <vector>

using namespace audio;

namespace {

// The hook signatures carry no context argument, so the counts live in globals. The test expects
// exactly 3 of each, which relies on both starting at zero.
int g_sampleTestAllocs = 0;
int g_sampleTestFrees = 0;

// Pairs with SampleTestFree: memory from malloc must go back through std::free, so the two hooks
// have to be installed and replaced together.
void* SampleTestAlloc(uint32_t size, uint32_t, const char*) {
    ++g_sampleTestAllocs;
    return std::malloc(size);
}

void SampleTestFree(void* block, uint32_t, const char*) {
    ++g_sampleTestFrees;
    std::free(block);
}

// A 400 ms mono tone in the given container, as the bytes of a file.
std::string SampleTestEncode(int format) {
    // mkstemp writes the final name over the X's, so this must be a writable array; fopen and
    // remove below then use that name.
    char path[] = "/tmp/iq_audio_sampleXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return std::string();
    SF_INFO info = {};
    info.samplerate = 22050;
    info.channels = 1;
    info.format = format;
    // The last argument hands the descriptor to libsndfile, so sf_close closes it too.
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, 1);
    if (!file) return std::string();
    // 22050 * 4 / 10 is 8820 frames, which is 400 ms at 22050 Hz. The order matters in integer
    // arithmetic, since 4 / 10 alone would be 0.
    std::vector<float> tone(22050 * 4 / 10);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(static_cast<float>(i) * 0.1f);
    sf_writef_float(file, tone.data(), static_cast<sf_count_t>(tone.size()));
    // Must come before the file is read back, because closing finishes the encoding and writes out
    // what is still buffered.
    sf_close(file);
    FILE* in = std::fopen(path, "rb");
    std::string bytes;
    char buffer[4096];
    size_t got;
    while (in && (got = std::fread(buffer, 1, sizeof(buffer), in)) > 0) bytes.append(buffer, got);
    if (in) std::fclose(in);
    std::remove(path);
    return bytes;
}

}  // namespace

// Encodes one tone into three containers, loads a project that uses them, and checks the decoded
// length and that each sample costs one hooked allocation and one free.
TEST_F(AudioTest, WavFlacAndOggDecodeThroughTheHooksIntoHookedMemory) {
    struct Case {
        const char* file;
        int format;
    };
    const Case cases[] = {
        {"a.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    };
    std::string text = R"(<soundproject format="1" name="codecs">)";
    for (const Case& c : cases) {
        const std::string bytes = SampleTestEncode(c.format);
        ASSERT_FALSE(bytes.empty()) << c.file;
        AudioTestFixtureLocal::Files()[std::string("snd/") + c.file] = bytes;
        // The event name is the first two letters of the extension: "a.wav" gives "wa", "a.flac"
        // gives "fl" and "a.ogg" gives "og". The paths in the loop below must match these.
        text += std::string("<event name=\"") + c.file[2] + c.file[3] + "\"><sound file=\"" + c.file + "\"/></event>";
    }
    AudioTestFixtureLocal::Files()["snd/codecs.fev"] = text + "</soundproject>";
    MemoryHooks hooks;
    hooks.alloc = SampleTestAlloc;
    hooks.free = SampleTestFree;
    SetMemoryHooks(hooks);
    ProjectHandle codecs = ProjectHandle::Null;
    ASSERT_EQ(system->Load("snd/codecs.fev", &codecs), RESULT_OK) << system->GetLastErrorText();
    for (const char* path : {"codecs/wa", "codecs/fl", "codecs/og"}) {
        EventInfo info;
        ASSERT_EQ(system->EventGetInfo(Fetch(path), &info), RESULT_OK);
        EXPECT_EQ(info.lengthMs, 400) << path;
    }
    EXPECT_EQ(g_sampleTestAllocs, 3);
    // Released while the counting hooks are still installed: the blocks came from SampleTestAlloc
    // and have to return through SampleTestFree. Only then are the default hooks put back.
    system->Release();
    system = nullptr;
    EXPECT_EQ(g_sampleTestFrees, 3);
    SetMemoryHooks(MemoryHooks());
}

// An update writes its voices over the records of the one before: a voice that ends leaves nothing of itself in
// the record the next voice takes, whichever of the two it was.
TEST_F(AudioTest, AVoiceThatEndsLeavesNothingInTheNextVoicesRecord) {
    LoadTestProject();
    for (const int stopFirst : {0, 1}) {
        SCOPED_TRACE(stopFirst ? "the first record's voice stops" : "the second record's voice stops");
        const EventHandle stream = Play("test/stream");
        const EventHandle sample = Play("test/fade");
        Step(0.5);
        // Held by reference, so the size checks after later steps see the updated list.
        const auto& voices = system->GetNullOutput()->Voices();
        ASSERT_EQ(voices.size(), 2u);
        // Copied, because the next update writes over the records. When the first voice stops, the
        // kept one moves from index 1 to index 0.
        const VoiceRecord kept = voices[stopFirst ? 1 : 0];
        const EventHandle stopped = voices[stopFirst ? 0 : 1].event;
        ASSERT_EQ(system->EventStop(stopped, true), RESULT_OK);
        Step(0.1);
        ASSERT_EQ(voices.size(), 1u);
        EXPECT_EQ(voices[0].event, kept.event);
        EXPECT_EQ(voices[0].file, kept.file);
        EXPECT_EQ(voices[0].stream, kept.stream);
        EXPECT_EQ(voices[0].frames, kept.frames);
        if (kept.event == stream)
            EXPECT_EQ(voices[0].streamFramesRead, 4800) << "0.6 s of the stream";
        else
            EXPECT_EQ(voices[0].streamFramesRead, -1) << "a decoded sample";
        // Stops both, although one has ended already, and steps once so that the second pass
        // starts with no voices and finds exactly two.
        system->EventStop(stream, true);
        system->EventStop(sample, true);
        Step(0.1);
    }
}

TEST_F(AudioTest, StreamSoundsAreReadBlockByBlockAsTheyPlay) {
    LoadTestProject();
    const EventHandle stream = Play("test/stream");
    const EventHandle sample = Play("test/fade");
    Step(0.5);
    const auto& voices = system->GetNullOutput()->Voices();
    ASSERT_EQ(voices.size(), 2u);
    for (const VoiceRecord& voice : voices) {
        if (voice.event == stream)
            EXPECT_EQ(voice.streamFramesRead, 4000) << "half of the 8000 frames";
        else
            EXPECT_EQ(voice.streamFramesRead, -1) << "a decoded sample reads nothing while playing";
    }
    // 1.25 s have now passed and the stream's 8000 frames last 1 s, so it has wrapped once and
    // stands at 250 ms.
    Step(0.75);
    EXPECT_EQ(State(stream), STATE_PLAYING | STATE_CHANNELS_ACTIVE);
    uint32_t ms = 0;
    ASSERT_EQ(system->ChannelGetPosition(static_cast<ChannelHandle>(stream), &ms), RESULT_OK);
    EXPECT_NEAR(ms, 250u, 1u);
    ASSERT_EQ(system->EventStop(stream, true), RESULT_OK);
    Step(0.1);
    // Nobody stops the sample here, so an empty list also means that its voice has ended by
    // itself.
    EXPECT_TRUE(system->GetNullOutput()->Voices().empty());
    (void)sample;
}
