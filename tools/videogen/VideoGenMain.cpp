// videogen: writes the video tests' clip - 64 x 48, 12 frames at 24 fps of four coloured quadrants with a white
// bar at x = 4 x frame index, and 0.5 s of 48 kHz stereo sine (440 Hz left, 880 Hz right); FFV1 video and
// 16-bit PCM in an AVI container, colours in BT.601 limited range. Usage: videogen <output file>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace VideoGenLocal {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kFrames = 12;
constexpr int kFps = 24;
constexpr int kSampleRate = 48000;
constexpr int kSampleFrames = kSampleRate / 2;
constexpr int kPacketFrames = 1200;  // one video frame's worth of sound per packet, so the two interleave

struct Yuv {
    uint8_t y, cb, cr;
};

// BT.601 limited range from 8-bit RGB.
Yuv FromRgb(int r, int g, int b) {
    const double R = r / 255.0, G = g / 255.0, B = b / 255.0;
    auto round8 = [](double v) { return uint8_t(std::lround(v)); };
    return {round8(16.0 + 65.481 * R + 128.553 * G + 24.966 * B),
            round8(128.0 - 37.797 * R - 74.203 * G + 112.0 * B),
            round8(128.0 + 112.0 * R - 93.786 * G - 18.214 * B)};
}

Yuv ColourAt(int x, int y, int frameIndex) {
    if (x >= 4 * frameIndex && x < 4 * frameIndex + 4) return FromRgb(255, 255, 255);
    const bool right = x >= kWidth / 2, bottom = y >= kHeight / 2;
    if (!bottom) return right ? FromRgb(0, 255, 0) : FromRgb(255, 0, 0);
    return right ? FromRgb(255, 255, 0) : FromRgb(0, 0, 255);
}

bool Fail(const char* what) {
    std::fprintf(stderr, "videogen: %s\n", what);
    return false;
}

bool WritePackets(AVFormatContext* out, AVCodecContext* codec, AVStream* stream, AVFrame* frame, AVPacket* packet) {
    if (avcodec_send_frame(codec, frame) < 0) return Fail("encoding failed");
    while (avcodec_receive_packet(codec, packet) == 0) {
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (av_interleaved_write_frame(out, packet) < 0) return Fail("writing failed");
    }
    return true;
}

bool Generate(const char* path) {
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "avi", path) < 0 || !out) return Fail("no AVI muxer");

    const AVCodec* videoCodec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    if (!videoCodec || !audioCodec) return Fail("no FFV1 or PCM encoder");
    AVStream* videoStream = avformat_new_stream(out, nullptr);
    AVStream* audioStream = avformat_new_stream(out, nullptr);
    AVCodecContext* video = avcodec_alloc_context3(videoCodec);
    AVCodecContext* sound = avcodec_alloc_context3(audioCodec);
    video->width = kWidth;
    video->height = kHeight;
    video->pix_fmt = AV_PIX_FMT_YUV420P;
    video->time_base = AVRational{1, kFps};
    video->framerate = AVRational{kFps, 1};
    video->color_range = AVCOL_RANGE_MPEG;
    video->colorspace = AVCOL_SPC_SMPTE170M;
    video->gop_size = 1;
    sound->sample_fmt = AV_SAMPLE_FMT_S16;
    sound->sample_rate = kSampleRate;
    av_channel_layout_default(&sound->ch_layout, 2);
    sound->time_base = AVRational{1, kSampleRate};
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
    if (avio_open(&out->pb, path, AVIO_FLAG_WRITE) < 0) return Fail("cannot create the output file");
    if (avformat_write_header(out, nullptr) < 0) return Fail("header failed");

    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = kWidth;
    picture->height = kHeight;
    av_frame_get_buffer(picture, 0);
    AVFrame* samples = av_frame_alloc();
    samples->format = AV_SAMPLE_FMT_S16;
    samples->sample_rate = kSampleRate;
    av_channel_layout_default(&samples->ch_layout, 2);
    samples->nb_samples = kPacketFrames;
    av_frame_get_buffer(samples, 0);

    int soundFrame = 0;
    for (int f = 0; f < kFrames; ++f) {
        av_frame_make_writable(picture);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) picture->data[0][y * picture->linesize[0] + x] = ColourAt(x, y, f).y;
        for (int y = 0; y < kHeight / 2; ++y)
            for (int x = 0; x < kWidth / 2; ++x) {
                const Yuv c = ColourAt(2 * x, 2 * y, f);
                picture->data[1][y * picture->linesize[1] + x] = c.cb;
                picture->data[2][y * picture->linesize[2] + x] = c.cr;
            }
        picture->pts = f;
        if (!WritePackets(out, video, videoStream, picture, packet)) return false;

        // The sound of this frame's time.
        const int until = std::min(kSampleFrames, (f + 1) * kSampleRate / kFps);
        while (soundFrame < until) {
            av_frame_make_writable(samples);
            const int count = std::min(kPacketFrames, kSampleFrames - soundFrame);
            samples->nb_samples = count;
            auto* pcm = reinterpret_cast<int16_t*>(samples->data[0]);
            for (int i = 0; i < count; ++i) {
                const double t = double(soundFrame + i) / kSampleRate;
                pcm[2 * i] = int16_t(std::lround(16383.0 * std::sin(2.0 * M_PI * 440.0 * t)));
                pcm[2 * i + 1] = int16_t(std::lround(16383.0 * std::sin(2.0 * M_PI * 880.0 * t)));
            }
            samples->pts = soundFrame;
            if (!WritePackets(out, sound, audioStream, samples, packet)) return false;
            soundFrame += count;
        }
    }
    if (!WritePackets(out, video, videoStream, nullptr, packet) || !WritePackets(out, sound, audioStream, nullptr, packet))
        return false;
    av_write_trailer(out);
    avio_closep(&out->pb);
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
    if (argc != 2) {
        std::fprintf(stderr, "usage: videogen <output file>\n");
        return 2;
    }
    return VideoGenLocal::Generate(argv[1]) ? 0 : 1;
}
