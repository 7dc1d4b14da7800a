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
    double Now() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

// The hooks handed to the FileIO: one mutex shared by the background reader and the decoder.
struct IoLock {
    std::mutex mutex;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};
void HookLock(void* context) { static_cast<IoLock*>(context)->mutex.lock(); }
void HookUnlock(void* context) { static_cast<IoLock*>(context)->mutex.unlock(); }
bool HookTryLock(void* context) { return static_cast<IoLock*>(context)->mutex.try_lock(); }
void HookIdle(void*) { std::this_thread::yield(); }
uint32_t HookTimer(void* context) {
    const auto elapsed = std::chrono::steady_clock::now() - static_cast<IoLock*>(context)->start;
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}
void HookAtomicAdd(void*, volatile int32_t* target, int32_t amount) {
    __atomic_fetch_add(const_cast<int32_t*>(target), amount, __ATOMIC_SEQ_CST);
}

struct AudioTrack {
    int streamIndex = -1;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    audio::PushStreamHandle stream = audio::PushStreamHandle::Null;
    float gain = 1.0f;
    std::deque<float> pending;  // resampled interleaved samples not yet pushed
    uint64_t framesPushed = 0;  // sample frames handed to the stream
};

class FFmpegDecoder final : public IDecoder {
public:
    explicit FFmpegDecoder(Clock* clock) : clock_(clock ? clock : &steady_) {
        // Damaged streams are reported through the decoder's results; the library's own log stays quiet.
        av_log_set_level(AV_LOG_QUIET);
    }
    ~FFmpegDecoder() override { Close(); }

    bool Open(FileIO& io, const char* name, uint32_t flags, uint64_t fileOffset) override;
    void Close() override;
    bool IsOpen() const override { return format_ != nullptr; }

    uint32_t GetWidth() const override { return width_; }
    uint32_t GetHeight() const override { return height_; }
    double GetFrameRate() const override { return frameRate_; }
    uint32_t GetFrameCount() const override { return frameCount_; }
    uint32_t GetCurrentFrame() const override { return currentFrame_; }

    void GetFrameBuffersInfo(FrameBuffers& out) const override;
    void RegisterFrameBuffers(const FrameBuffers& buffers) override { buffers_ = buffers; }
    bool DoFrame() override;
    void NextFrame() override;
    bool Wait() override;
    bool ShouldSkip() override;
    void Pause(bool pause) override;
    void SetWillLoop(bool loop) override;

    uint32_t GetTrackCount() const override { return uint32_t(tracks_.size()); }
    uint32_t GetTrackId(uint32_t index) const override {
        return index < tracks_.size() ? uint32_t(tracks_[index].streamIndex) : 0;
    }
    void SetVolume(uint32_t trackId, float gain) override;
    void SetSoundOutput(audio::SoundSystem* system, int rate, int channels) override;
    const IoRecord& GetIoRecord() const override { return record_; }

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
    // Decodes the next picture of the stream into frame_; false at the end or an error.
    bool DecodeNextPicture();
    void DecodeAudioPacket(AudioTrack& track, const AVPacket* packet);
    void PumpAudio();
    bool CopyPlanes(const AVFrame* frame);
    bool RewindToStart();
    double PlayTime();

    SteadyClock steady_;
    Clock* clock_;

    // Container reads.
    FileIO* io_ = nullptr;
    IoRecord record_;
    IoLock ioLock_;
    volatile uint32_t flags_ = 0;
    void* ring_ = nullptr;
    bool headerPhase_ = true;
    int64_t streamPosition_ = 0;
    int64_t pendingSeek_ = -1;
    AVIOContext* avio_ = nullptr;
    AVFormatContext* format_ = nullptr;

    // The Video IO thread.
    std::thread ioThread_;
    std::mutex threadMutex_;
    std::condition_variable threadWake_;
    bool threadStop_ = false;
    // A read took bytes out of the ring: the thread has room to read ahead again.
    bool threadKick_ = false;

    // Picture.
    int videoStream_ = -1;
    AVCodecContext* videoCodec_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVFrame* converted_ = nullptr;
    SwsContext* scaler_ = nullptr;
    AVPacket* packet_ = nullptr;
    bool hasAlpha_ = false;
    bool demuxEnded_ = false;
    bool decoderDrained_ = false;
    uint32_t width_ = 0, height_ = 0;
    double frameRate_ = 25.0;
    uint32_t frameCount_ = 0;
    // The container gave no frame count: frameCount_ comes from the duration until the stream's end fixes it.
    bool countEstimated_ = false;
    uint32_t currentFrame_ = 0;
    uint32_t decodedFrame_ = 0;    // the frame held in frame_, 0 for none
    uint64_t framesAdvanced_ = 0;  // NextFrame steps since open, loops included: the pacing position
    bool willLoop_ = false;
    FrameBuffers buffers_;

    // Pacing.
    double startTime_ = 0.0;
    double pausedTotal_ = 0.0;
    double pauseStart_ = 0.0;
    bool paused_ = false;

    // Sound.
    audio::SoundSystem* soundSystem_ = nullptr;
    int soundRate_ = 0;
    int soundChannels_ = 0;
    std::vector<AudioTrack> tracks_;
};

// --- Container reads through the FileIO ---

int FFmpegDecoder::ReadPacket(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<FFmpegDecoder*>(opaque);
    const int64_t position = self->pendingSeek_ >= 0 ? self->pendingSeek_ : self->streamPosition_;
    const int64_t remaining = int64_t(self->record_.fileSize) - position;
    if (remaining <= 0) return AVERROR_EOF;
    // Never ask past the end: a short read marks the video as failed for good.
    const uint32_t wanted = uint32_t(std::min<int64_t>(size, remaining));
    const int64_t offset = self->pendingSeek_;  // -1: go on where the last read ended
    self->pendingSeek_ = -1;
    const uint32_t got = self->headerPhase_
                             ? self->io_->ReadHeader(self->record_, offset, buffer, wanted)
                             : self->io_->ReadFrame(self->record_, self->currentFrame_, offset, buffer, wanted);
    self->streamPosition_ = position + got;
    self->KickIoThread();
    if (got == 0) return self->record_.counters.readError ? AVERROR(EIO) : AVERROR_EOF;
    return int(got);
}

int64_t FFmpegDecoder::SeekStream(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<FFmpegDecoder*>(opaque);
    const int64_t size = int64_t(self->record_.fileSize);
    if (whence & AVSEEK_SIZE) return size;
    const int64_t current = self->pendingSeek_ >= 0 ? self->pendingSeek_ : self->streamPosition_;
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
    if (target < 0 || target > size) return AVERROR(EINVAL);
    self->pendingSeek_ = target;
    return target;
}

void FFmpegDecoder::StartIoThread() {
    threadStop_ = false;
    ioThread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "Video IO");
        std::unique_lock<std::mutex> guard(threadMutex_);
        while (!threadStop_) {
            threadKick_ = false;
            guard.unlock();
            const int32_t got = io_->Idle(record_);
            guard.lock();
            if (got < 0) {
                // The lock was busy: try again shortly.
                threadWake_.wait_for(guard, std::chrono::milliseconds(2));
            } else if (got == 0) {
                // Nothing to read ahead until a read frees room in the ring (a read that finds the ring empty
                // reads the file itself, so a late wake costs no picture); the timeout is only a net.
                threadWake_.wait_for(guard, std::chrono::milliseconds(kIdleWaitMs),
                                     [this] { return threadStop_ || threadKick_; });
            }
        }
    });
}

void FFmpegDecoder::KickIoThread() {
    if (!ioThread_.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(threadMutex_);
        threadKick_ = true;
    }
    threadWake_.notify_one();
}

void FFmpegDecoder::StopIoThread() {
    if (!ioThread_.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(threadMutex_);
        threadStop_ = true;
    }
    threadWake_.notify_all();
    ioThread_.join();
}

// --- Open and close ---

bool FFmpegDecoder::Open(FileIO& io, const char* name, uint32_t flags, uint64_t fileOffset) {
    Close();
    io_ = &io;
    record_ = IoRecord{};
    record_.hooks.context = &ioLock_;
    record_.hooks.lock = HookLock;
    record_.hooks.unlock = HookUnlock;
    record_.hooks.tryLock = HookTryLock;
    record_.hooks.idle = HookIdle;
    record_.hooks.timer = HookTimer;
    record_.hooks.atomicAdd = HookAtomicAdd;
    record_.fileOffset = fileOffset;
    flags_ = 0;
    record_.flags = &flags_;
    if (!io.Open(record_, name, flags)) {
        io_ = nullptr;
        return false;
    }
    const uint32_t ringSize = io.GetBufferSize(record_, kRingWish);
    ring_ = AllocBlock(ringSize);
    auto* avioBuffer = static_cast<uint8_t*>(av_malloc(kAvioBufferSize));
    if (ring_)
        avio_ = avioBuffer ? avio_alloc_context(avioBuffer, kAvioBufferSize, 0, this, ReadPacket, nullptr, SeekStream)
                           : nullptr;
    if (!ring_ || !avio_) {
        if (!avio_) av_free(avioBuffer);
        Close();
        return false;
    }
    io.SetInfo(record_, ring_, ringSize, uint32_t(record_.fileSize), 0);
    headerPhase_ = true;
    streamPosition_ = 0;
    pendingSeek_ = -1;

    format_ = avformat_alloc_context();
    if (!format_) {
        Close();
        return false;
    }
    format_->pb = avio_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&format_, nullptr, nullptr, nullptr) < 0) {
        format_ = nullptr;  // freed by the failed open
        Close();
        return false;
    }
    record_.firstFrameOffset = uint32_t(avio_tell(avio_));
    if (avformat_find_stream_info(format_, nullptr) < 0 || !OpenVideoCodec()) {
        Close();
        return false;
    }
    OpenAudioTracks();
    headerPhase_ = false;
    StartIoThread();

    currentFrame_ = 1;
    decodedFrame_ = 0;
    framesAdvanced_ = 0;
    willLoop_ = false;
    demuxEnded_ = false;
    decoderDrained_ = false;
    paused_ = false;
    pausedTotal_ = 0.0;
    startTime_ = clock_->Now();
    return true;
}

bool FFmpegDecoder::OpenVideoCodec() {
    videoStream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoStream_ < 0) return false;
    AVStream* stream = format_->streams[videoStream_];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return false;
    videoCodec_ = avcodec_alloc_context3(codec);
    if (!videoCodec_ || avcodec_parameters_to_context(videoCodec_, stream->codecpar) < 0 ||
        avcodec_open2(videoCodec_, codec, nullptr) < 0)
        return false;
    if (stream->codecpar->width <= 0 || stream->codecpar->height <= 0) return false;
    width_ = uint32_t(stream->codecpar->width);
    height_ = uint32_t(stream->codecpar->height);
    const AVPixFmtDescriptor* pixels = av_pix_fmt_desc_get(AVPixelFormat(stream->codecpar->format));
    hasAlpha_ = pixels && (pixels->flags & AV_PIX_FMT_FLAG_ALPHA);
    AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    frameRate_ = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 25.0;
    if (stream->nb_frames > 0) {
        frameCount_ = uint32_t(std::min<int64_t>(stream->nb_frames, UINT32_MAX));
    } else {
        double seconds = 0.0;
        if (stream->duration > 0)
            seconds = double(stream->duration) * av_q2d(stream->time_base);
        else if (format_->duration > 0)
            seconds = double(format_->duration) / AV_TIME_BASE;
        frameCount_ = uint32_t(std::max(1.0, seconds * frameRate_ + 0.5));
        countEstimated_ = true;
    }
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    return frame_ && packet_;
}

void FFmpegDecoder::OpenAudioTracks() {
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        if (format_->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        AudioTrack track;
        track.streamIndex = int(i);
        AttachTrackOutput(track);
        tracks_.push_back(std::move(track));
    }
}

void FFmpegDecoder::AttachTrackOutput(AudioTrack& track) {
    if (!soundSystem_ || soundRate_ <= 0 || soundChannels_ <= 0) return;
    AVStream* stream = format_->streams[track.streamIndex];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    track.codec = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (track.codec && (avcodec_parameters_to_context(track.codec, stream->codecpar) < 0 ||
                        avcodec_open2(track.codec, codec, nullptr) < 0))
        avcodec_free_context(&track.codec);
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, soundChannels_);
    if (track.codec &&
        swr_alloc_set_opts2(&track.resampler, &outLayout, AV_SAMPLE_FMT_FLT, soundRate_, &track.codec->ch_layout,
                            track.codec->sample_fmt, track.codec->sample_rate, 0, nullptr) >= 0 &&
        swr_init(track.resampler) >= 0) {
        if (soundSystem_->CreatePushStream(soundChannels_, soundRate_, &track.stream) != audio::RESULT_OK)
            track.stream = audio::PushStreamHandle::Null;
    }
    av_channel_layout_uninit(&outLayout);
    // An output handed over mid-video starts at the picture's time, not at the stream's start.
    const double videoTime = frameRate_ > 0.0 ? double(framesAdvanced_) / frameRate_ : 0.0;
    track.framesPushed = uint64_t(std::max(0.0, videoTime) * soundRate_);
}

void FFmpegDecoder::DetachTrackOutput(AudioTrack& track) {
    if (track.stream != audio::PushStreamHandle::Null && soundSystem_) soundSystem_->PushStreamRelease(track.stream);
    track.stream = audio::PushStreamHandle::Null;
    swr_free(&track.resampler);
    avcodec_free_context(&track.codec);
    track.pending.clear();
    track.framesPushed = 0;
}

void FFmpegDecoder::SetSoundOutput(audio::SoundSystem* system, int rate, int channels) {
    if (system == soundSystem_ && rate == soundRate_ && channels == soundChannels_) return;
    // An open video moves its tracks: the old output gets its streams back before it may go away.
    for (AudioTrack& track : tracks_) DetachTrackOutput(track);
    soundSystem_ = system;
    soundRate_ = rate;
    soundChannels_ = channels;
    if (format_)
        for (AudioTrack& track : tracks_) AttachTrackOutput(track);
}

void FFmpegDecoder::Close() {
    StopIoThread();
    for (AudioTrack& track : tracks_) DetachTrackOutput(track);
    tracks_.clear();
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    av_frame_free(&converted_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&videoCodec_);
    if (format_) avformat_close_input(&format_);
    if (avio_) {
        av_freep(&avio_->buffer);
        avio_context_free(&avio_);
    }
    if (io_) io_->Close(record_);
    io_ = nullptr;
    FreeBlock(ring_);
    ring_ = nullptr;
    videoStream_ = -1;
    width_ = height_ = 0;
    frameCount_ = currentFrame_ = decodedFrame_ = 0;
    countEstimated_ = false;
    buffers_ = FrameBuffers{};
}

// --- Frames ---

void FFmpegDecoder::GetFrameBuffersInfo(FrameBuffers& out) const {
    out = FrameBuffers{};
    if (!IsOpen()) return;
    out.totalSets = 2;
    out.yWidth = width_;
    out.yHeight = height_;
    out.chromaWidth = (width_ + 1) / 2;
    out.chromaHeight = (height_ + 1) / 2;
    out.currentSet = buffers_.currentSet;
    for (FrameBufferSet& set : out.sets) {
        set.y.allocate = set.cR.allocate = set.cB.allocate = true;
        set.alpha.allocate = hasAlpha_;
    }
}

bool FFmpegDecoder::DecodeNextPicture() {
    for (;;) {
        const int received = avcodec_receive_frame(videoCodec_, frame_);
        if (received == 0) return true;
        if (received == AVERROR_EOF || decoderDrained_) return false;
        if (received != AVERROR(EAGAIN)) return false;
        if (demuxEnded_) {
            avcodec_send_packet(videoCodec_, nullptr);
            decoderDrained_ = true;
            continue;
        }
        const int read = av_read_frame(format_, packet_);
        if (read < 0) {
            demuxEnded_ = true;
            continue;
        }
        if (packet_->stream_index == videoStream_) {
            avcodec_send_packet(videoCodec_, packet_);
        } else {
            for (AudioTrack& track : tracks_)
                if (track.streamIndex == packet_->stream_index) DecodeAudioPacket(track, packet_);
        }
        av_packet_unref(packet_);
    }
}

bool FFmpegDecoder::CopyPlanes(const AVFrame* frame) {
    // A damaged stream can hand out a picture without a known format or size.
    if (frame->width <= 0 || frame->height <= 0 || !av_pix_fmt_desc_get(AVPixelFormat(frame->format))) return false;
    const AVFrame* source = frame;
    const AVPixelFormat wanted = hasAlpha_ ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P;
    if (AVPixelFormat(frame->format) != wanted || uint32_t(frame->width) != width_ ||
        uint32_t(frame->height) != height_) {
        scaler_ = sws_getCachedContext(scaler_, frame->width, frame->height, AVPixelFormat(frame->format), int(width_),
                                       int(height_), wanted, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler_) return false;
        if (!converted_) {
            converted_ = av_frame_alloc();
            if (!converted_) return false;
            converted_->format = wanted;
            converted_->width = int(width_);
            converted_->height = int(height_);
            if (av_frame_get_buffer(converted_, 0) < 0) return false;
        }
        sws_scale(scaler_, frame->data, frame->linesize, 0, frame->height, converted_->data, converted_->linesize);
        source = converted_;
    }
    const FrameBufferSet& set = buffers_.sets[buffers_.currentSet < 2 ? buffers_.currentSet : 0];
    const uint32_t chromaWidth = (width_ + 1) / 2, chromaHeight = (height_ + 1) / 2;
    auto copy = [](const PlaneBuffer& plane, const uint8_t* data, int lineSize, uint32_t w, uint32_t h) {
        // A plane the application could not provide is left out.
        if (!plane.buffer || !data) return;
        auto* out = static_cast<uint8_t*>(plane.buffer);
        for (uint32_t row = 0; row < h; ++row)
            std::memcpy(out + size_t(row) * plane.pitch, data + ptrdiff_t(row) * lineSize, w);
    };
    copy(set.y, source->data[0], source->linesize[0], width_, height_);
    copy(set.cB, source->data[1], source->linesize[1], chromaWidth, chromaHeight);
    copy(set.cR, source->data[2], source->linesize[2], chromaWidth, chromaHeight);
    if (hasAlpha_) copy(set.alpha, source->data[3], source->linesize[3], width_, height_);
    return true;
}

bool FFmpegDecoder::DoFrame() {
    if (!IsOpen() || currentFrame_ == 0) return false;
    while (decodedFrame_ < currentFrame_) {
        if (!DecodeNextPicture()) {
            // The stream ended before the count the container promised: the last decoded frame is the last.
            if (!record_.counters.readError && decodedFrame_ > 0 && decodedFrame_ < frameCount_) {
                frameCount_ = decodedFrame_;
                currentFrame_ = frameCount_;
            }
            countEstimated_ = false;
            PumpAudio();
            return false;
        }
        ++decodedFrame_;
    }
    PumpAudio();
    return CopyPlanes(frame_);
}

bool FFmpegDecoder::RewindToStart() {
    if (av_seek_frame(format_, videoStream_, 0, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(format_, -1, INT64_MIN, 0, 0, 0) < 0)
        return false;
    avcodec_flush_buffers(videoCodec_);
    for (AudioTrack& track : tracks_)
        if (track.codec) avcodec_flush_buffers(track.codec);
    demuxEnded_ = decoderDrained_ = false;
    decodedFrame_ = 0;
    return true;
}

void FFmpegDecoder::NextFrame() {
    if (!IsOpen()) return;
    if (currentFrame_ < frameCount_) {
        ++currentFrame_;
        ++framesAdvanced_;
    } else if (countEstimated_) {
        // A count estimated from the duration can fall short (a duration that ends where the last frame
        // starts): go on until the stream ends, where DoFrame fixes the count at the last frame decoded.
        frameCount_ = ++currentFrame_;
        ++framesAdvanced_;
    } else if (willLoop_ && RewindToStart()) {
        currentFrame_ = 1;
        ++framesAdvanced_;
    }
    PumpAudio();
}

void FFmpegDecoder::SetWillLoop(bool loop) {
    willLoop_ = loop;
    if (loop)
        __atomic_fetch_or(const_cast<uint32_t*>(&flags_), kFlagWillLoop, __ATOMIC_SEQ_CST);
    else
        __atomic_fetch_and(const_cast<uint32_t*>(&flags_), ~kFlagWillLoop, __ATOMIC_SEQ_CST);
}

// --- Pacing ---

double FFmpegDecoder::PlayTime() {
    const double now = paused_ ? pauseStart_ : clock_->Now();
    return now - startTime_ - pausedTotal_;
}

bool FFmpegDecoder::Wait() {
    if (!IsOpen()) return false;
    PumpAudio();
    if (paused_) return true;
    return PlayTime() < double(framesAdvanced_) / frameRate_;
}

bool FFmpegDecoder::ShouldSkip() {
    if (!IsOpen() || paused_) return false;
    // The last frame of a video that does not loop is never skipped: there is nothing after it.
    if (currentFrame_ >= frameCount_ && !willLoop_) return false;
    return PlayTime() > double(framesAdvanced_ + 1) / frameRate_;
}

void FFmpegDecoder::Pause(bool pause) {
    if (pause == paused_) return;
    if (pause) {
        pauseStart_ = clock_->Now();
    } else {
        pausedTotal_ += clock_->Now() - pauseStart_;
    }
    paused_ = pause;
}

// --- Sound ---

void FFmpegDecoder::SetVolume(uint32_t trackId, float gain) {
    for (AudioTrack& track : tracks_)
        if (uint32_t(track.streamIndex) == trackId) track.gain = std::clamp(gain, 0.0f, 1.0f);
}

void FFmpegDecoder::DecodeAudioPacket(AudioTrack& track, const AVPacket* packet) {
    if (!track.codec || !track.resampler || track.stream == audio::PushStreamHandle::Null) return;
    if (avcodec_send_packet(track.codec, packet) < 0) return;
    AVFrame* decoded = av_frame_alloc();
    if (!decoded) return;
    std::vector<float> out;
    while (avcodec_receive_frame(track.codec, decoded) == 0) {
        const int capacity = swr_get_out_samples(track.resampler, decoded->nb_samples);
        if (capacity <= 0) continue;
        out.resize(size_t(capacity) * size_t(soundChannels_));
        auto* target = reinterpret_cast<uint8_t*>(out.data());
        const int made = swr_convert(track.resampler, &target, capacity,
                                     const_cast<const uint8_t**>(decoded->extended_data), decoded->nb_samples);
        if (made > 0) track.pending.insert(track.pending.end(), out.begin(), out.begin() + made * soundChannels_);
        av_frame_unref(decoded);
    }
    av_frame_free(&decoded);
    PumpAudio();
}

void FFmpegDecoder::PumpAudio() {
    if (!soundSystem_ || soundChannels_ <= 0) return;
    // The sound may run ahead of the picture by the lead; the picture's clock is the frames shown.
    const double videoTime = std::max(PlayTime(), double(framesAdvanced_) / frameRate_);
    const uint64_t limit = uint64_t(std::max(0.0, (videoTime + kAudioLead) * soundRate_));
    std::vector<float> chunk;
    for (AudioTrack& track : tracks_) {
        if (track.stream == audio::PushStreamHandle::Null || track.pending.empty()) continue;
        if (track.framesPushed >= limit) continue;
        const uint64_t frames = std::min<uint64_t>(limit - track.framesPushed, track.pending.size() / soundChannels_);
        const size_t count = size_t(frames) * size_t(soundChannels_);
        chunk.assign(track.pending.begin(), track.pending.begin() + ptrdiff_t(count));
        track.pending.erase(track.pending.begin(), track.pending.begin() + ptrdiff_t(count));
        for (float& sample : chunk) sample *= track.gain;
        if (soundSystem_->PushStreamWrite(track.stream, chunk.data(), uint32_t(count)) == audio::RESULT_OK)
            track.framesPushed += frames;
    }
}

}  // namespace FFmpegDecoderLocal

void SetMemoryHooks(const MemoryHooks& hooks) { FFmpegDecoderLocal::g_memoryHooks = hooks; }

std::unique_ptr<IDecoder> CreateDecoder(Clock* clock) {
    return std::make_unique<FFmpegDecoderLocal::FFmpegDecoder>(clock);
}

}  // namespace video
