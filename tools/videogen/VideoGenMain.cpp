// videogen: writes the engine's generated videos as FFV1 video and 16-bit PCM in an AVI container, colours in
// BT.601 limited range.
//   videogen <output file>         the tests' clip: 64 x 48, 12 frames at 24 fps of four coloured quadrants with a
//                                  white bar at x = 4 x frame index, and 0.5 s of 48 kHz stereo sine (440 Hz left,
//                                  880 Hz right)
//   videogen --logo <output file>  the start-up sting: 320 x 180, 2 s at 24 fps of a ring that grows round a
//                                  diamond on dark blue, and a 22.05 kHz mono tone that rises and fades out
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

namespace VideoGenLocal {

struct Yuv {
    uint8_t y, cb, cr;
};

// What one generated video is.
struct ClipSpec {
    int width, height, frames, fps;
    int sampleRate, channels, sampleFrames;
    int packetFrames;  // sample frames per sound packet, about one video frame's worth so the two interleave
    Yuv (*colourAt)(int x, int y, int frameIndex);
    // The sample of a channel at a sample frame.
    int16_t (*sampleAt)(int channel, int sampleFrame);
};

// BT.601 limited range from 8-bit RGB.
Yuv FromRgb(int r, int g, int b) {
    const double R = r / 255.0, G = g / 255.0, B = b / 255.0;
    auto round8 = [](double v) { return uint8_t(std::lround(v)); };
    return {round8(16.0 + 65.481 * R + 128.553 * G + 24.966 * B), round8(128.0 - 37.797 * R - 74.203 * G + 112.0 * B),
            round8(128.0 + 112.0 * R - 93.786 * G - 18.214 * B)};
}

Yuv TinyColourAt(int x, int y, int frameIndex) {
    if (x >= 4 * frameIndex && x < 4 * frameIndex + 4) return FromRgb(255, 255, 255);
    const bool right = x >= 64 / 2, bottom = y >= 48 / 2;
    if (!bottom) return right ? FromRgb(0, 255, 0) : FromRgb(255, 0, 0);
    return right ? FromRgb(255, 255, 0) : FromRgb(0, 0, 255);
}

int16_t TinySampleAt(int channel, int sampleFrame) {
    const double t = double(sampleFrame) / 48000.0;
    return int16_t(std::lround(16383.0 * std::sin(2.0 * M_PI * (channel == 0 ? 440.0 : 880.0) * t)));
}

constexpr ClipSpec kTinyClip{64, 48, 12, 24, 48000, 2, 48000 / 2, 1200, TinyColourAt, TinySampleAt};

// The sting: a ring growing from the centre round a diamond that brightens, on dark blue; the last quarter
// fades to black.
Yuv LogoColourAt(int x, int y, int frameIndex) {
    const double t = frameIndex / 47.0;
    const double fade = t < 0.75 ? 1.0 : std::max(0.0, (1.0 - t) / 0.25);
    const double dx = x - 160.0 + 0.5, dy = y - 90.0 + 0.5;
    const double radius = std::sqrt(dx * dx + dy * dy);
    const double ring = 20.0 + 60.0 * std::min(1.0, t / 0.6);
    auto scaled = [fade](int r, int g, int b) {
        return FromRgb(int(r * fade + 0.5), int(g * fade + 0.5), int(b * fade + 0.5));
    };
    if (std::fabs(radius - ring) < 4.0) return scaled(230, 180, 40);
    if (std::fabs(dx) + std::fabs(dy) < 30.0) {
        const int level = int(80 + 160 * std::min(1.0, t / 0.5));
        return scaled(level, level, level);
    }
    return scaled(10, 20, 60);
}

int16_t LogoSampleAt(int, int sampleFrame) {
    const double t = double(sampleFrame) / 22050.0;
    const double envelope = std::min(1.0, t / 0.05) * std::max(0.0, std::min(1.0, (2.0 - t) / 0.8));
    // 330 Hz rising to 440 Hz over the first second, then held: the phase is the pitch's integral.
    const double phase = t < 1.0 ? 330.0 * t + 55.0 * t * t : 385.0 + 440.0 * (t - 1.0);
    return int16_t(std::lround(12000.0 * envelope * std::sin(2.0 * M_PI * phase)));
}

constexpr ClipSpec kLogoClip{320, 180, 48, 24, 22050, 1, 22050 * 2, 919, LogoColourAt, LogoSampleAt};

bool Fail(const char* what) {
    std::fprintf(stderr, "videogen: %s\n", what);
    return false;
}

// A failure to put the file down: the path and FFmpeg's reason.
bool FailWriting(const char* path, int error) {
    char reason[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, reason, sizeof(reason));
    std::fprintf(stderr, "videogen: cannot write %s: %s\n", path, reason);
    return false;
}

const char kUsage[] =
    "usage: videogen [--logo] OUTPUT\n"
    "Writes a generated video (FFV1 and 16-bit PCM in AVI) to OUTPUT: the video tests' clip\n"
    "(tests/render/data/tiny.bik), or with --logo the demo's start-up sting (data/cs/logo.bik).\n";

bool WritePackets(AVFormatContext* out, AVCodecContext* codec, AVStream* stream, AVFrame* frame, AVPacket* packet) {
    if (avcodec_send_frame(codec, frame) < 0) return Fail("encoding failed");
    while (avcodec_receive_packet(codec, packet) == 0) {
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (const int error = av_interleaved_write_frame(out, packet); error < 0) return FailWriting(out->url, error);
    }
    return true;
}

bool Generate(const ClipSpec& spec, const char* path) {
    const int packetFrames = spec.packetFrames;
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "avi", path) < 0 || !out) return Fail("no AVI muxer");

    const AVCodec* videoCodec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    if (!videoCodec || !audioCodec) return Fail("no FFV1 or PCM encoder");
    AVStream* videoStream = avformat_new_stream(out, nullptr);
    AVStream* audioStream = avformat_new_stream(out, nullptr);
    AVCodecContext* video = avcodec_alloc_context3(videoCodec);
    AVCodecContext* sound = avcodec_alloc_context3(audioCodec);
    video->width = spec.width;
    video->height = spec.height;
    video->pix_fmt = AV_PIX_FMT_YUV420P;
    video->time_base = AVRational{1, spec.fps};
    video->framerate = AVRational{spec.fps, 1};
    video->color_range = AVCOL_RANGE_MPEG;
    video->colorspace = AVCOL_SPC_SMPTE170M;
    video->gop_size = 1;
    sound->sample_fmt = AV_SAMPLE_FMT_S16;
    sound->sample_rate = spec.sampleRate;
    av_channel_layout_default(&sound->ch_layout, spec.channels);
    sound->time_base = AVRational{1, spec.sampleRate};
    if (out->oformat->flags & AVFMT_GLOBALHEADER) {
        video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        sound->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (avcodec_open2(video, videoCodec, nullptr) < 0 || avcodec_open2(sound, audioCodec, nullptr) < 0)
        return Fail("encoder set-up failed");
    avcodec_parameters_from_context(videoStream->codecpar, video);
    avcodec_parameters_from_context(audioStream->codecpar, sound);
    videoStream->time_base = video->time_base;
    audioStream->time_base = sound->time_base;
    if (const int error = avio_open(&out->pb, path, AVIO_FLAG_WRITE); error < 0) return FailWriting(path, error);
    if (const int error = avformat_write_header(out, nullptr); error < 0) return FailWriting(path, error);

    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = spec.width;
    picture->height = spec.height;
    av_frame_get_buffer(picture, 0);
    AVFrame* samples = av_frame_alloc();
    samples->format = AV_SAMPLE_FMT_S16;
    samples->sample_rate = spec.sampleRate;
    av_channel_layout_default(&samples->ch_layout, spec.channels);
    samples->nb_samples = packetFrames;
    av_frame_get_buffer(samples, 0);

    int soundFrame = 0;
    for (int f = 0; f < spec.frames; ++f) {
        av_frame_make_writable(picture);
        for (int y = 0; y < spec.height; ++y)
            for (int x = 0; x < spec.width; ++x)
                picture->data[0][y * picture->linesize[0] + x] = spec.colourAt(x, y, f).y;
        for (int y = 0; y < spec.height / 2; ++y)
            for (int x = 0; x < spec.width / 2; ++x) {
                const Yuv c = spec.colourAt(2 * x, 2 * y, f);
                picture->data[1][y * picture->linesize[1] + x] = c.cb;
                picture->data[2][y * picture->linesize[2] + x] = c.cr;
            }
        picture->pts = f;
        if (!WritePackets(out, video, videoStream, picture, packet)) return false;

        // The sound of this frame's time.
        const int until = std::min(spec.sampleFrames, (f + 1) * spec.sampleRate / spec.fps);
        while (soundFrame < until) {
            av_frame_make_writable(samples);
            const int count = std::min(packetFrames, spec.sampleFrames - soundFrame);
            samples->nb_samples = count;
            auto* pcm = reinterpret_cast<int16_t*>(samples->data[0]);
            for (int i = 0; i < count; ++i)
                for (int c = 0; c < spec.channels; ++c) pcm[spec.channels * i + c] = spec.sampleAt(c, soundFrame + i);
            samples->pts = soundFrame;
            if (!WritePackets(out, sound, audioStream, samples, packet)) return false;
            soundFrame += count;
        }
    }
    if (!WritePackets(out, video, videoStream, nullptr, packet) ||
        !WritePackets(out, sound, audioStream, nullptr, packet))
        return false;
    if (const int error = av_write_trailer(out); error < 0) return FailWriting(path, error);
    if (const int error = avio_closep(&out->pb); error < 0) return FailWriting(path, error);
    av_frame_free(&picture);
    av_frame_free(&samples);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&sound);
    avformat_free_context(out);
    return true;
}

}  // namespace VideoGenLocal

int main(int argc, char** argv) {
    using namespace VideoGenLocal;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // An output name starting with '-' is a mistyped option.
    if (argc == 2 && argv[1][0] != '-' && argv[1][0] != '\0') return Generate(kTinyClip, argv[1]) ? 0 : 1;
    if (argc == 3 && std::strcmp(argv[1], "--logo") == 0 && argv[2][0] != '-' && argv[2][0] != '\0')
        return Generate(kLogoClip, argv[2]) ? 0 : 1;
    std::fputs(kUsage, stderr);
    return 2;
}
