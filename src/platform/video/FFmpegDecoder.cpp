// The video decoder over FFmpeg: container reads through the application's FileIO, frame decoding into
// registered planes, pacing, looping, and the sound tracks pushed to the sound layer.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/audio/SoundSystem.h"
#include "platform/video/VideoDecoder.h"

namespace video {

namespace FFmpegDecoderLocal {

MemoryHooks g_memoryHooks;

// The two hooks are tested one by one, here and in FreeBlock, so a set with just one of them would
// pair a hook with malloc or free. Install both or neither.
void* AllocBlock(uint32_t size) { return g_memoryHooks.alloc ? g_memoryHooks.alloc(size) : std::malloc(size); }
void FreeBlock(void* block) {
    if (!block) return;
    if (g_memoryHooks.free)
        g_memoryHooks.free(block);
    else
        std::free(block);
}

// The ring buffer the decoder asks of the FileIO.
constexpr uint32_t kRingWish = 0x80000;
constexpr int kAvioBufferSize = 0x8000;
// The Video IO thread's longest sleep when it has nothing to read ahead; reads wake it sooner.
constexpr int kIdleWaitMs = 100;

class SteadyClock : public Clock {
public:
    // Seconds from a monotonic clock with an arbitrary zero. PlayTime works with differences
    // alone, so a change of the system's time of day does not move the video.
    double Now() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

// The hooks handed to the FileIO: one mutex shared by the background reader and the decoder.
struct IoLock {
    // Not recursive: a thread that took it through HookLock must not lock it again before
    // HookUnlock.
    std::mutex mutex;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};
void HookLock(void* context) { static_cast<IoLock*>(context)->mutex.lock(); }
void HookUnlock(void* context) { static_cast<IoLock*>(context)->mutex.unlock(); }
bool HookTryLock(void* context) { return static_cast<IoLock*>(context)->mutex.try_lock(); }
void HookIdle(void*) { std::this_thread::yield(); }
// Milliseconds since the IoLock was built, cut to 32 bits: the value wraps after about 49.7 days,
// so compare times by unsigned difference.
uint32_t HookTimer(void* context) {
    const auto elapsed = std::chrono::steady_clock::now() - static_cast<IoLock*>(context)->start;
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}
void HookAtomicAdd(void*, volatile int32_t* target, int32_t amount) {
    __atomic_fetch_add(const_cast<int32_t*>(target), amount, __ATOMIC_SEQ_CST);
}

// One audio stream of the container. The pointers are plain and no destructor frees them, which
// lets OpenAudioTracks move a track into the vector without closing it. DetachTrackOutput must run
// before a track is dropped, or its codec, resampler and stream leak.
struct AudioTrack {
    int streamIndex = -1;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    audio::PushStreamHandle stream = audio::PushStreamHandle::Null;
    float gain = 1.0f;
    std::deque<float> pending;  // resampled interleaved samples not yet pushed
    uint64_t framesPushed = 0;  // sample frames handed to the stream
};

// Open starts the video at frame 1; then DoFrame fills the registered planes, Wait holds the
// caller until the frame is due, and NextFrame moves the position on. Sound is decoded as a
// by-product of the search for pictures and pushed by PumpAudio from several of these calls. The
// decoder's own state has no lock, so its methods belong to one thread; the Video IO thread works
// through the FileIO and the fields under m_threadMutex.
class FFmpegDecoder final : public IDecoder {
public:
    // The clock is not owned and must outlive the decoder; null selects the built-in steady clock.
    // The log level set here is global to FFmpeg in the process, not private to this decoder.
    explicit FFmpegDecoder(Clock* clock) : m_clock(clock ? clock : &m_steady) {
        // Damaged streams are reported through the decoder's results; the library's own log stays quiet.
        av_log_set_level(AV_LOG_QUIET);
    }
    ~FFmpegDecoder() override { Close(); }

    bool Open(FileIO& io, const char* name, uint32_t flags, uint64_t fileOffset) override;
    void Close() override;
    bool IsOpen() const override { return m_format != nullptr; }

    uint32_t GetWidth() const override { return m_width; }
    uint32_t GetHeight() const override { return m_height; }
    double GetFrameRate() const override { return m_frameRate; }
    uint32_t GetFrameCount() const override { return m_frameCount; }
    uint32_t GetCurrentFrame() const override { return m_currentFrame; }

    void GetFrameBuffersInfo(FrameBuffers& out) const override;
    // Keeps the caller's plane pointers without allocating anything, so the memory must stay valid
    // while DoFrame may write to it. Close, and so Open too, resets them: register after opening.
    void RegisterFrameBuffers(const FrameBuffers& buffers) override { m_buffers = buffers; }
    bool DoFrame() override;
    void NextFrame() override;
    bool Wait() override;
    bool ShouldSkip() override;
    void Pause(bool pause) override;
    void SetWillLoop(bool loop) override;

    uint32_t GetTrackCount() const override { return uint32_t(m_tracks.size()); }
    // The id is the stream's index in the container, not its place in the list. With video in
    // stream 0 and sound in streams 1 and 2, index 0 gives id 1. SetVolume expects this id.
    uint32_t GetTrackId(uint32_t index) const override {
        return index < m_tracks.size() ? uint32_t(m_tracks[index].streamIndex) : 0;
    }
    void SetVolume(uint32_t trackId, float gain) override;
    void SetSoundOutput(audio::SoundSystem* system, int rate, int channels) override;
    const IoRecord& GetIoRecord() const override { return m_record; }

private:
    static int ReadPacket(void* opaque, uint8_t* buffer, int size);
    static int64_t SeekStream(void* opaque, int64_t offset, int whence);
    void StartIoThread();
    void StopIoThread();
    // Wakes the Video IO thread to read ahead.
    void KickIoThread();
    bool OpenVideoCodec();
    void OpenAudioTracks();
    // A track's decoder, resampler and stream on the current output; nothing without one.
    void AttachTrackOutput(AudioTrack& track);
    // Gives a track's stream back to the output it came from and drops what it had not pushed.
    void DetachTrackOutput(AudioTrack& track);
    // Decodes the next picture of the stream into m_frame; false at the end or an error.
    bool DecodeNextPicture();
    void DecodeAudioPacket(AudioTrack& track, const AVPacket* packet);
    void PumpAudio();
    bool CopyPlanes(const AVFrame* frame);
    bool RewindToStart();
    double PlayTime();

    SteadyClock m_steady;
    Clock* m_clock;

    // Container reads.
    FileIO* m_io = nullptr;
    IoRecord m_record;
    IoLock m_ioLock;
    // The FileIO sees this word through m_record.flags. SetWillLoop changes it while the Video IO
    // thread may be running, hence the atomic operations there.
    volatile uint32_t m_flags = 0;
    void* m_ring = nullptr;
    // True while Open parses the header and probes the streams: ReadPacket then uses ReadHeader,
    // and afterwards ReadFrame with the current frame's number.
    bool m_headerPhase = true;
    // File offset where the next container read starts, unless m_pendingSeek holds a target (-1
    // means none).
    int64_t m_streamPosition = 0;
    int64_t m_pendingSeek = -1;
    AVIOContext* m_avio = nullptr;
    AVFormatContext* m_format = nullptr;

    // The Video IO thread.
    std::thread m_ioThread;
    std::mutex m_threadMutex;
    std::condition_variable m_threadWake;
    bool m_threadStop = false;
    // A read took bytes out of the ring: the thread has room to read ahead again.
    bool m_threadKick = false;

    // Picture.
    int m_videoStream = -1;
    AVCodecContext* m_videoCodec = nullptr;
    AVFrame* m_frame = nullptr;
    AVFrame* m_converted = nullptr;
    SwsContext* m_scaler = nullptr;
    AVPacket* m_packet = nullptr;
    bool m_hasAlpha = false;
    // The end is reached in two steps: the container gives no more packets, then the video codec
    // has been told to hand out what it still holds. RewindToStart clears both marks.
    bool m_demuxEnded = false;
    bool m_decoderDrained = false;
    uint32_t m_width = 0, m_height = 0;
    double m_frameRate = 25.0;
    uint32_t m_frameCount = 0;
    // The container gave no frame count: m_frameCount comes from the duration until the stream's end fixes it.
    bool m_countEstimated = false;
    // Counted from 1; 0 means that nothing is open, and DoFrame refuses it.
    uint32_t m_currentFrame = 0;
    uint32_t m_decodedFrame = 0;    // the frame held in m_frame, 0 for none
    uint64_t m_framesAdvanced = 0;  // NextFrame steps since open, loops included: the pacing position
    bool m_willLoop = false;
    FrameBuffers m_buffers;

    // Pacing.
    double m_startTime = 0.0;
    // Seconds spent in finished pauses; a pause still running is covered by m_pauseStart instead.
    double m_pausedTotal = 0.0;
    double m_pauseStart = 0.0;
    bool m_paused = false;

    // Sound.
    audio::SoundSystem* m_soundSystem = nullptr;
    int m_soundRate = 0;
    int m_soundChannels = 0;
    std::vector<AudioTrack> m_tracks;
};

// --- Container reads through the FileIO ---

int FFmpegDecoder::ReadPacket(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<FFmpegDecoder*>(opaque);
    // A seek is merely noted by SeekStream and carried out by the next read, so a pending target
    // takes precedence over the place where the last read ended.
    const int64_t position = self->m_pendingSeek >= 0 ? self->m_pendingSeek : self->m_streamPosition;
    const int64_t remaining = int64_t(self->m_record.fileSize) - position;
    if (remaining <= 0) return AVERROR_EOF;
    // Never ask past the end: a short read marks the video as failed for good.
    const uint32_t wanted = uint32_t(std::min<int64_t>(size, remaining));
    const int64_t offset = self->m_pendingSeek;  // -1: go on where the last read ended
    self->m_pendingSeek = -1;
    const uint32_t got = self->m_headerPhase
                             ? self->m_io->ReadHeader(self->m_record, offset, buffer, wanted)
                             : self->m_io->ReadFrame(self->m_record, self->m_currentFrame, offset, buffer, wanted);
    // Advances by what really arrived, not by what was asked, so a short read leaves the position
    // correct for the next read and for relative seeks.
    self->m_streamPosition = position + got;
    self->KickIoThread();
    // Zero bytes before the known end is either a failed read or an early end. FFmpeg must get an
    // error code for both, since 0 is not a valid result of a read callback.
    if (got == 0) return self->m_record.counters.readError ? AVERROR(EIO) : AVERROR_EOF;
    return int(got);
}

// Computes and stores the target without touching the file. Several seeks in a row therefore cost
// one move at the next ReadPacket, and a relative seek counts from the pending target if there is
// one.
int64_t FFmpegDecoder::SeekStream(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<FFmpegDecoder*>(opaque);
    const int64_t size = int64_t(self->m_record.fileSize);
    // A query for the file's size, which must leave the position alone.
    if (whence & AVSEEK_SIZE) return size;
    const int64_t current = self->m_pendingSeek >= 0 ? self->m_pendingSeek : self->m_streamPosition;
    int64_t target;
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = current + offset;
            break;
        case SEEK_END:
            target = size + offset;
            break;
        default:
            return AVERROR(EINVAL);
    }
    // The end itself is a valid target: the next read finds nothing remaining and reports the end
    // of the file.
    if (target < 0 || target > size) return AVERROR(EINVAL);
    self->m_pendingSeek = target;
    return target;
}

void FFmpegDecoder::StartIoThread() {
    m_threadStop = false;
    m_ioThread = std::thread([this] {
        pthread_setname_np(pthread_self(), "Video IO");
        std::unique_lock<std::mutex> guard(m_threadMutex);
        while (!m_threadStop) {
            // Cleared before Idle runs, not after: a kick that arrives during Idle then stays set
            // and ends the wait at once. Clearing it afterwards would lose that wake-up.
            m_threadKick = false;
            // Idle may spend time on the file; holding the mutex meanwhile would block
            // KickIoThread, and with it the decoder's reads.
            guard.unlock();
            const int32_t got = m_io->Idle(m_record);
            guard.lock();
            if (got < 0) {
                // The lock was busy: try again shortly.
                m_threadWake.wait_for(guard, std::chrono::milliseconds(2));
            } else if (got == 0) {
                // Nothing to read ahead until a read frees room in the ring (a read that finds the ring empty
                // reads the file itself, so a late wake costs no picture); the timeout is only a net.
                m_threadWake.wait_for(guard, std::chrono::milliseconds(kIdleWaitMs),
                                      [this] { return m_threadStop || m_threadKick; });
            }
        }
    });
}

void FFmpegDecoder::KickIoThread() {
    // Reads made by Open come before the thread exists and need no wake-up.
    if (!m_ioThread.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(m_threadMutex);
        m_threadKick = true;
    }
    m_threadWake.notify_one();
}

void FFmpegDecoder::StopIoThread() {
    if (!m_ioThread.joinable()) return;
    {
        // The flag changes under the mutex so that the thread cannot test it, find it clear and go
        // to sleep just after the notification has passed.
        std::lock_guard<std::mutex> guard(m_threadMutex);
        m_threadStop = true;
    }
    m_threadWake.notify_all();
    m_ioThread.join();
}

// --- Open and close ---

bool FFmpegDecoder::Open(FileIO& io, const char* name, uint32_t flags, uint64_t fileOffset) {
    // Reopening drops the previous video first. Later failures call Close as well, which copes
    // with a half-built state because it checks each resource or uses frees that accept null.
    Close();
    m_io = &io;
    m_record = IoRecord{};
    m_record.hooks.context = &m_ioLock;
    m_record.hooks.lock = HookLock;
    m_record.hooks.unlock = HookUnlock;
    m_record.hooks.tryLock = HookTryLock;
    m_record.hooks.idle = HookIdle;
    m_record.hooks.timer = HookTimer;
    m_record.hooks.atomicAdd = HookAtomicAdd;
    m_record.fileOffset = fileOffset;
    m_flags = 0;
    m_record.flags = &m_flags;
    if (!io.Open(m_record, name, flags)) {
        m_io = nullptr;
        return false;
    }
    // The FileIO decides the size; kRingWish is just a request, and the allocation and SetInfo
    // must both use the answer.
    const uint32_t ringSize = io.GetBufferSize(m_record, kRingWish);
    m_ring = AllocBlock(ringSize);
    auto* avioBuffer = static_cast<uint8_t*>(av_malloc(kAvioBufferSize));
    if (m_ring)
        m_avio = avioBuffer ? avio_alloc_context(avioBuffer, kAvioBufferSize, 0, this, ReadPacket, nullptr, SeekStream)
                            : nullptr;
    if (!m_ring || !m_avio) {
        // Without an AVIO context nothing else owns this buffer. Once the context exists, Close
        // frees the buffer through it.
        if (!m_avio) av_free(avioBuffer);
        Close();
        return false;
    }
    io.SetInfo(m_record, m_ring, ringSize, uint32_t(m_record.fileSize), 0);
    m_headerPhase = true;
    m_streamPosition = 0;
    m_pendingSeek = -1;

    m_format = avformat_alloc_context();
    if (!m_format) {
        Close();
        return false;
    }
    // With its own I/O context and the custom flag set, the format context reads through
    // ReadPacket and SeekStream, and avformat_close_input leaves m_avio for Close to free. The
    // container type is probed from the data, as no name is passed.
    m_format->pb = m_avio;
    m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&m_format, nullptr, nullptr, nullptr) < 0) {
        m_format = nullptr;  // freed by the failed open
        Close();
        return false;
    }
    // The position FFmpeg has consumed up to, taken right after the header. m_streamPosition would
    // be too far on, since it also counts bytes still waiting in the AVIO buffer.
    m_record.firstFrameOffset = uint32_t(avio_tell(m_avio));
    if (avformat_find_stream_info(m_format, nullptr) < 0 || !OpenVideoCodec()) {
        Close();
        return false;
    }
    OpenAudioTracks();
    m_headerPhase = false;
    // Started after the setup steps that can fail and after the header phase, so reading ahead
    // begins with the frames.
    StartIoThread();

    m_currentFrame = 1;
    m_decodedFrame = 0;
    m_framesAdvanced = 0;
    m_willLoop = false;
    m_demuxEnded = false;
    m_decoderDrained = false;
    m_paused = false;
    m_pausedTotal = 0.0;
    // Taken last, so that the time spent opening does not make the first frames late.
    m_startTime = m_clock->Now();
    return true;
}

bool FFmpegDecoder::OpenVideoCodec() {
    m_videoStream = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m_videoStream < 0) return false;
    AVStream* stream = m_format->streams[m_videoStream];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return false;
    m_videoCodec = avcodec_alloc_context3(codec);
    if (!m_videoCodec || avcodec_parameters_to_context(m_videoCodec, stream->codecpar) < 0 ||
        avcodec_open2(m_videoCodec, codec, nullptr) < 0)
        return false;
    if (stream->codecpar->width <= 0 || stream->codecpar->height <= 0) return false;
    m_width = uint32_t(stream->codecpar->width);
    m_height = uint32_t(stream->codecpar->height);
    const AVPixFmtDescriptor* pixels = av_pix_fmt_desc_get(AVPixelFormat(stream->codecpar->format));
    m_hasAlpha = pixels && (pixels->flags & AV_PIX_FMT_FLAG_ALPHA);
    // The average rate is preferred, then the stream's base rate, then 25 when neither is usable.
    // The result stays above zero, which the divisions in the pacing code rely on.
    AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    m_frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 25.0;
    if (stream->nb_frames > 0) {
        m_frameCount = uint32_t(std::min<int64_t>(stream->nb_frames, UINT32_MAX));
    } else {
        double seconds = 0.0;
        if (stream->duration > 0)
            seconds = double(stream->duration) * av_q2d(stream->time_base);
        else if (m_format->duration > 0)
            seconds = double(m_format->duration) / AV_TIME_BASE;
        // Adding 0.5 before the cut rounds to the nearest frame: 2.03 s at 25 frames per second
        // gives 51.25 and so 51. With no duration at all the count starts at 1 and NextFrame
        // raises it as the video goes on.
        m_frameCount = uint32_t(std::max(1.0, seconds * m_frameRate + 0.5));
        m_countEstimated = true;
    }
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    return m_frame && m_packet;
}

void FFmpegDecoder::OpenAudioTracks() {
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        if (m_format->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        AudioTrack track;
        track.streamIndex = int(i);
        // A track is listed even when no output is set yet, so that its id can be queried and
        // SetSoundOutput can attach it later.
        AttachTrackOutput(track);
        m_tracks.push_back(std::move(track));
    }
}

void FFmpegDecoder::AttachTrackOutput(AudioTrack& track) {
    if (!m_soundSystem || m_soundRate <= 0 || m_soundChannels <= 0) return;
    AVStream* stream = m_format->streams[track.streamIndex];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    track.codec = codec ? avcodec_alloc_context3(codec) : nullptr;
    // A codec that fails to open is freed and set to null. The track stays in the list but silent,
    // and the picture is not affected.
    if (track.codec && (avcodec_parameters_to_context(track.codec, stream->codecpar) < 0 ||
                        avcodec_open2(track.codec, codec, nullptr) < 0))
        avcodec_free_context(&track.codec);
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, m_soundChannels);
    if (track.codec &&
        swr_alloc_set_opts2(&track.resampler, &outLayout, AV_SAMPLE_FMT_FLT, m_soundRate, &track.codec->ch_layout,
                            track.codec->sample_fmt, track.codec->sample_rate, 0, nullptr) >= 0 &&
        swr_init(track.resampler) >= 0) {
        if (m_soundSystem->CreatePushStream(m_soundChannels, m_soundRate, &track.stream) != audio::RESULT_OK)
            track.stream = audio::PushStreamHandle::Null;
    }
    av_channel_layout_uninit(&outLayout);
    // An output handed over mid-video starts at the picture's time, not at the stream's start.
    const double videoTime = m_frameRate > 0.0 ? double(m_framesAdvanced) / m_frameRate : 0.0;
    // Counts sample frames on the video's time line, not real pushes. With 50 frames advanced at
    // 25 per second and a rate of 48000, the track starts at 96000, so PumpAudio does not hand
    // over two seconds of sound in one burst.
    track.framesPushed = uint64_t(std::max(0.0, videoTime) * m_soundRate);
}

void FFmpegDecoder::DetachTrackOutput(AudioTrack& track) {
    // Must run while m_soundSystem is still the one that created the stream, which is why
    // SetSoundOutput detaches before it stores the new output.
    if (track.stream != audio::PushStreamHandle::Null && m_soundSystem) m_soundSystem->PushStreamRelease(track.stream);
    track.stream = audio::PushStreamHandle::Null;
    swr_free(&track.resampler);
    avcodec_free_context(&track.codec);
    track.pending.clear();
    track.framesPushed = 0;
}

void FFmpegDecoder::SetSoundOutput(audio::SoundSystem* system, int rate, int channels) {
    // The same output again leaves the streams alone; rebuilding them would drop the sound still
    // pending.
    if (system == m_soundSystem && rate == m_soundRate && channels == m_soundChannels) return;
    // An open video moves its tracks: the old output gets its streams back before it may go away.
    for (AudioTrack& track : m_tracks) DetachTrackOutput(track);
    m_soundSystem = system;
    m_soundRate = rate;
    m_soundChannels = channels;
    if (m_format)
        for (AudioTrack& track : m_tracks) AttachTrackOutput(track);
}

void FFmpegDecoder::Close() {
    // First of all, because the thread uses m_io and m_record, which are torn down below.
    StopIoThread();
    for (AudioTrack& track : m_tracks) DetachTrackOutput(track);
    m_tracks.clear();
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
    av_frame_free(&m_converted);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_videoCodec);
    if (m_format) avformat_close_input(&m_format);
    if (m_avio) {
        // FFmpeg may have replaced the buffer given to it in Open, so the context's current
        // pointer is freed, and before the context that holds it.
        av_freep(&m_avio->buffer);
        avio_context_free(&m_avio);
    }
    // The FileIO was given the ring through SetInfo, so the file is closed before the ring's
    // memory goes.
    if (m_io) m_io->Close(m_record);
    m_io = nullptr;
    FreeBlock(m_ring);
    m_ring = nullptr;
    m_videoStream = -1;
    m_width = m_height = 0;
    m_frameCount = m_currentFrame = m_decodedFrame = 0;
    m_countEstimated = false;
    m_buffers = FrameBuffers{};
}

// --- Frames ---

void FFmpegDecoder::GetFrameBuffersInfo(FrameBuffers& out) const {
    out = FrameBuffers{};
    if (!IsOpen()) return;
    out.totalSets = 2;
    out.yWidth = m_width;
    out.yHeight = m_height;
    // Rounded up so that an odd size keeps its last column and row of colour: a width of 1919
    // needs 960 chroma samples, not 959.
    out.chromaWidth = (m_width + 1) / 2;
    out.chromaHeight = (m_height + 1) / 2;
    out.currentSet = m_buffers.currentSet;
    for (FrameBufferSet& set : out.sets) {
        set.y.allocate = set.cR.allocate = set.cB.allocate = true;
        set.alpha.allocate = m_hasAlpha;
    }
}

bool FFmpegDecoder::DecodeNextPicture() {
    // Asks the codec for a picture first and feeds it a packet when it wants more input, since one
    // packet need not give exactly one picture. Sound packets met on the way are decoded at once;
    // packets of other streams are dropped.
    for (;;) {
        const int received = avcodec_receive_frame(m_videoCodec, m_frame);
        if (received == 0) return true;
        if (received == AVERROR_EOF || m_decoderDrained) return false;
        if (received != AVERROR(EAGAIN)) return false;
        if (m_demuxEnded) {
            // The null packet switches the codec to draining: it gives out the pictures it held
            // back for reordering and then reports the end. Without it the last frames would be
            // lost.
            avcodec_send_packet(m_videoCodec, nullptr);
            m_decoderDrained = true;
            continue;
        }
        const int read = av_read_frame(m_format, m_packet);
        if (read < 0) {
            // Taken for a read error as well as the real end; DoFrame tells them apart by the
            // record's readError.
            m_demuxEnded = true;
            continue;
        }
        if (m_packet->stream_index == m_videoStream) {
            avcodec_send_packet(m_videoCodec, m_packet);
        } else {
            for (AudioTrack& track : m_tracks)
                if (track.streamIndex == m_packet->stream_index) DecodeAudioPacket(track, m_packet);
        }
        av_packet_unref(m_packet);
    }
}

bool FFmpegDecoder::CopyPlanes(const AVFrame* frame) {
    // A damaged stream can hand out a picture without a known format or size.
    if (frame->width <= 0 || frame->height <= 0 || !av_pix_fmt_desc_get(AVPixelFormat(frame->format))) return false;
    const AVFrame* source = frame;
    const AVPixelFormat wanted = m_hasAlpha ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P;
    // A picture already in the wanted layout and size is copied directly; others, including one
    // whose size changes in mid-stream, are first converted to the size announced at open.
    if (AVPixelFormat(frame->format) != wanted || uint32_t(frame->width) != m_width ||
        uint32_t(frame->height) != m_height) {
        m_scaler = sws_getCachedContext(m_scaler, frame->width, frame->height, AVPixelFormat(frame->format),
                                        int(m_width), int(m_height), wanted, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_scaler) return false;
        if (!m_converted) {
            m_converted = av_frame_alloc();
            if (!m_converted) return false;
            m_converted->format = wanted;
            m_converted->width = int(m_width);
            m_converted->height = int(m_height);
            if (av_frame_get_buffer(m_converted, 0) < 0) return false;
        }
        sws_scale(m_scaler, frame->data, frame->linesize, 0, frame->height, m_converted->data, m_converted->linesize);
        source = m_converted;
    }
    // A set number outside 0 and 1 falls back to set 0 instead of indexing past the two sets.
    const FrameBufferSet& set = m_buffers.sets[m_buffers.currentSet < 2 ? m_buffers.currentSet : 0];
    const uint32_t chromaWidth = (m_width + 1) / 2, chromaHeight = (m_height + 1) / 2;
    // Copies row by row because the caller's pitch and FFmpeg's line size can differ. The signed
    // row offset also allows the negative line sizes FFmpeg uses for pictures stored bottom-up.
    auto copy = [](const PlaneBuffer& plane, const uint8_t* data, int lineSize, uint32_t w, uint32_t h) {
        // A plane the application could not provide is left out.
        if (!plane.buffer || !data) return;
        auto* out = static_cast<uint8_t*>(plane.buffer);
        for (uint32_t row = 0; row < h; ++row)
            std::memcpy(out + size_t(row) * plane.pitch, data + ptrdiff_t(row) * lineSize, w);
    };
    // FFmpeg's planar order is Y, Cb, Cr, alpha, so index 1 goes to cB and index 2 to cR.
    copy(set.y, source->data[0], source->linesize[0], m_width, m_height);
    copy(set.cB, source->data[1], source->linesize[1], chromaWidth, chromaHeight);
    copy(set.cR, source->data[2], source->linesize[2], chromaWidth, chromaHeight);
    if (m_hasAlpha) copy(set.alpha, source->data[3], source->linesize[3], m_width, m_height);
    return true;
}

bool FFmpegDecoder::DoFrame() {
    if (!IsOpen() || m_currentFrame == 0) return false;
    // Catches up over skipped frames: with frame 3 decoded and 6 current, it decodes 4, 5 and 6
    // and copies just 6. The ones between cannot be left out, as later pictures may be built from
    // them.
    while (m_decodedFrame < m_currentFrame) {
        if (!DecodeNextPicture()) {
            // The stream ended before the count the container promised: the last decoded frame is the last.
            if (!m_record.counters.readError && m_decodedFrame > 0 && m_decodedFrame < m_frameCount) {
                // With 100 frames promised and 98 decoded, count and position both become 98, so
                // the next NextFrame sees the last frame and can loop. After a read error the
                // count is left as it was.
                m_frameCount = m_decodedFrame;
                m_currentFrame = m_frameCount;
            }
            m_countEstimated = false;
            PumpAudio();
            return false;
        }
        ++m_decodedFrame;
    }
    PumpAudio();
    return CopyPlanes(m_frame);
}

bool FFmpegDecoder::RewindToStart() {
    if (av_seek_frame(m_format, m_videoStream, 0, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(m_format, -1, INT64_MIN, 0, 0, 0) < 0)
        return false;
    // A drained codec accepts no new packets until it is flushed, and old reference pictures must
    // not leak into the new pass.
    avcodec_flush_buffers(m_videoCodec);
    for (AudioTrack& track : m_tracks)
        if (track.codec) avcodec_flush_buffers(track.codec);
    m_demuxEnded = m_decoderDrained = false;
    // Makes DoFrame decode from the first picture again. The tracks' pending sound and
    // framesPushed stay, because the pacing position also runs on across loops.
    m_decodedFrame = 0;
    return true;
}

// Moves the position without decoding; DoFrame catches up later. On the last frame of a video that
// does not loop, or when the rewind fails, the position stays where it is.
void FFmpegDecoder::NextFrame() {
    if (!IsOpen()) return;
    if (m_currentFrame < m_frameCount) {
        ++m_currentFrame;
        ++m_framesAdvanced;
    } else if (m_countEstimated) {
        // A count estimated from the duration can fall short (a duration that ends where the last frame
        // starts): go on until the stream ends, where DoFrame fixes the count at the last frame decoded.
        m_frameCount = ++m_currentFrame;
        ++m_framesAdvanced;
    } else if (m_willLoop && RewindToStart()) {
        // The frame number restarts but m_framesAdvanced goes on: after 100 frames at 25 per
        // second the second pass begins at 4.0 s of play time, and the clock needs no reset.
        m_currentFrame = 1;
        ++m_framesAdvanced;
    }
    PumpAudio();
}

void FFmpegDecoder::SetWillLoop(bool loop) {
    // Kept twice: this field steers NextFrame and ShouldSkip on the decoder's side, the bit in
    // m_flags is for the FileIO.
    m_willLoop = loop;
    if (loop)
        __atomic_fetch_or(const_cast<uint32_t*>(&m_flags), kFlagWillLoop, __ATOMIC_SEQ_CST);
    else
        __atomic_fetch_and(const_cast<uint32_t*>(&m_flags), ~kFlagWillLoop, __ATOMIC_SEQ_CST);
}

// --- Pacing ---

double FFmpegDecoder::PlayTime() {
    // During a pause the time stands still at its start. Started at 10, paused at 12 and resumed
    // at 15, the play time is 2 throughout the pause and 3 at 16.
    const double now = m_paused ? m_pauseStart : m_clock->Now();
    return now - m_startTime - m_pausedTotal;
}

bool FFmpegDecoder::Wait() {
    if (!IsOpen()) return false;
    PumpAudio();
    if (m_paused) return true;
    // True means the frame is still early. After 50 steps at 25 per second it is due at 2.0 s; the
    // first frame is due at once.
    return PlayTime() < double(m_framesAdvanced) / m_frameRate;
}

bool FFmpegDecoder::ShouldSkip() {
    if (!IsOpen() || m_paused) return false;
    // The last frame of a video that does not loop is never skipped: there is nothing after it.
    if (m_currentFrame >= m_frameCount && !m_willLoop) return false;
    // Late by more than one whole frame: after 50 steps at 25 per second, that is past 2.04 s,
    // when the next frame is already due.
    return PlayTime() > double(m_framesAdvanced + 1) / m_frameRate;
}

void FFmpegDecoder::Pause(bool pause) {
    // A repeated pause would move m_pauseStart forward, and a repeated resume would add the same
    // pause twice.
    if (pause == m_paused) return;
    if (pause) {
        m_pauseStart = m_clock->Now();
    } else {
        m_pausedTotal += m_clock->Now() - m_pauseStart;
    }
    m_paused = pause;
}

// --- Sound ---

void FFmpegDecoder::SetVolume(uint32_t trackId, float gain) {
    for (AudioTrack& track : m_tracks)
        if (uint32_t(track.streamIndex) == trackId) track.gain = std::clamp(gain, 0.0f, 1.0f);
}

void FFmpegDecoder::DecodeAudioPacket(AudioTrack& track, const AVPacket* packet) {
    if (!track.codec || !track.resampler || track.stream == audio::PushStreamHandle::Null) return;
    if (avcodec_send_packet(track.codec, packet) < 0) return;
    AVFrame* decoded = av_frame_alloc();
    if (!decoded) return;
    std::vector<float> out;
    while (avcodec_receive_frame(track.codec, decoded) == 0) {
        // An upper bound that includes samples the resampler still holds from earlier calls; the
        // real number is what swr_convert returns.
        const int capacity = swr_get_out_samples(track.resampler, decoded->nb_samples);
        if (capacity <= 0) continue;
        out.resize(size_t(capacity) * size_t(m_soundChannels));
        auto* target = reinterpret_cast<uint8_t*>(out.data());
        const int made = swr_convert(track.resampler, &target, capacity,
                                     const_cast<const uint8_t**>(decoded->extended_data), decoded->nb_samples);
        // Both made and capacity count samples per channel, so the channel count turns them into
        // positions in the interleaved data.
        if (made > 0) track.pending.insert(track.pending.end(), out.begin(), out.begin() + made * m_soundChannels);
        av_frame_unref(decoded);
    }
    av_frame_free(&decoded);
    // Many sound packets can pass before the next picture, so what is due is pushed here and does
    // not wait for DoFrame to finish.
    PumpAudio();
}

void FFmpegDecoder::PumpAudio() {
    if (!m_soundSystem || m_soundChannels <= 0) return;
    // The sound may run ahead of the picture by the lead; the picture's clock is the frames shown.
    const double videoTime = std::max(PlayTime(), double(m_framesAdvanced) / m_frameRate);
    const uint64_t limit = uint64_t(std::max(0.0, (videoTime + kAudioLead) * m_soundRate));
    std::vector<float> chunk;
    for (AudioTrack& track : m_tracks) {
        if (track.stream == audio::PushStreamHandle::Null || track.pending.empty()) continue;
        if (track.framesPushed >= limit) continue;
        // Whole sample frames, bounded by the limit and by what is pending. In stereo, 9600
        // pending samples are 4800 frames; count turns the chosen frames back into samples.
        const uint64_t frames = std::min<uint64_t>(limit - track.framesPushed, track.pending.size() / m_soundChannels);
        const size_t count = size_t(frames) * size_t(m_soundChannels);
        chunk.assign(track.pending.begin(), track.pending.begin() + ptrdiff_t(count));
        track.pending.erase(track.pending.begin(), track.pending.begin() + ptrdiff_t(count));
        // The gain is applied at the push, so a volume change also reaches sound already decoded
        // but still pending.
        for (float& sample : chunk) sample *= track.gain;
        if (m_soundSystem->PushStreamWrite(track.stream, chunk.data(), uint32_t(count)) == audio::RESULT_OK)
            track.framesPushed += frames;
    }
}

}  // namespace FFmpegDecoderLocal

// To be set while no decoder holds a ring buffer: FreeBlock uses the hooks in force at that
// moment, which must match those that allocated the block.
void SetMemoryHooks(const MemoryHooks& hooks) { FFmpegDecoderLocal::g_memoryHooks = hooks; }

// The caller owns the decoder but keeps ownership of the clock, which may be null.
std::unique_ptr<IDecoder> CreateDecoder(Clock* clock) {
    return std::make_unique<FFmpegDecoderLocal::FFmpegDecoder>(clock);
}

}  // namespace video
