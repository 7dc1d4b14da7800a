// CVideoPlayer: full-screen video playback and play lists, decoded into textures and drawn on the render thread.
#pragma once

// One global object (g_videoPlayer). The main thread only queues requests (Play, CRenderer::QueueVideoStop)
// as render commands and reads IsVideoPlaying; the render thread opens the videos, decodes frames straight
// into locked A8 plane textures and draws the current frame with the "video" shader, which converts the Y,
// cR and cB planes to colour.
//
// Threads: `active` is written by the main thread, `closed` by the render thread; the main thread takes
// `closed` at the end of frame. The few fields IsVideoPlaying reads are atomics; everything else belongs to
// the render thread, but for the shader, which the main thread sets and clears between frames.
//
// A ".lst" play list (INI text) names its videos in [Main] Files = "a.bik,b.bik"; a ".info" file beside a
// video (INI text) gives its volume in [Main] Volume.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "core/String.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/video/VideoDecoder.h"

namespace audio {
class SoundSystem;
}
class CShaderRes;

// The layers above the renderer that a video reaches: the sound engine's output (null: silent) and the menus, which
// show a video's titles. Each installs its hook when the program starts (sound and menus); until then videos play
// silently and without titles.
using VideoSoundOutputQueryFunc = audio::SoundSystem* (*)();
using VideoTitleShowFunc = void (*)(const String& name);
extern VideoSoundOutputQueryFunc VideoSoundOutputQuery;
extern VideoTitleShowFunc VideoTitleShow;

class CVideoPlayer {
public:
    // Makes the decoder each video opens with (tests hand in fakes or the real decoder on a manual clock).
    using DecoderFactory = std::unique_ptr<video::IDecoder> (*)();

    // Plane indices of a frame-buffer set.
    enum EPlane : uint32_t { PLANE_Y = 0, PLANE_CR = 1, PLANE_CB = 2, PLANE_ALPHA = 3 };

    CVideoPlayer() = default;
    CVideoPlayer(const CVideoPlayer&) = delete;
    CVideoPlayer& operator=(const CVideoPlayer&) = delete;

    // ---- Main thread ----
    // Queues a video (".bik") or a play list (".lst"). A name with either ending must exist; otherwise the
    // name with ".lst", then with ".bik" is tried. False, with nothing queued, when no file is found.
    bool Play(bool hold, bool loop, bool showTitle, String name);
    // A video was asked for and has not closed, unless only its held last frame is left.
    bool IsVideoPlaying() const;
    // The end of frame takes a close the render thread reported.
    void ConsumeClosed();
    // Hands the sound engine's output to the video playing and the ones opened from now on (none: they play
    // silently). After a sound restart this moves an open video to the new output.
    void UseSoundEngineOutput();
    // Takes the output away from the video playing; before the sound engine that owns it is deleted.
    void DropSoundOutput();
    // Takes the "video" shader (renderer start-up) and gives it back (shutdown). The render thread draws with it:
    // each waits for the frame in flight, so the shader changes only between frames.
    void AcquireShader();
    void ReleaseShader();

    // ---- Render thread ----
    void Start(bool hold, bool loop, String name);
    // Empties the play list; with a fade the video keeps playing and fades out, else it closes now.
    void Stop(float fade);
    // Opens the first play-list entry; false (entry dropped, closed set) when it does not open.
    bool Open();
    // Decodes and draws one frame into the rectangle of a target of that size; dt is the frame's time step.
    void UpdateFrame(float x, float y, float width, float height, float targetWidth, float targetHeight, float dt);
    // Appends the name, or the videos of a ".lst" file, to the play list.
    void LoadPlayList(String name);
    // The entries LoadPlayList would append for the name (any thread; reads the list file).
    static void ReadPlayList(const String& name, TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>>& out);
    void Pause();
    void Resume();
    // The frame gate: true when the render thread should neither draw nor present this frame.
    bool GateSkipsFrame();
    // Applies the volume to every track when it changed or when forced.
    void SetTrackVolumes(bool force);
    // Closes an open video and drops the device objects; before the device goes away.
    void Shutdown();
    bool IsOpen() const { return decoder && decoder->IsOpen(); }
    // Shutdown, then every field back to its start value (decoder factory, sound output and shader stay).
    void Reset();

    // The volume of a video's ".info" file; 1.0 when the file or its key is missing.
    static float ReadInfoVolume(const String& videoName);
    // The ".info" file name of a video: beside it, under its base name, with backslashes.
    static String GetInfoFileName(const String& videoName);
    // The clip-space quad (left, bottom, right, top) of a video of that size in the rectangle of a target:
    // as large as fits with the video's aspect ratio, centred.
    static void ComputeQuad(float x, float y, float width, float height, uint32_t videoWidth, uint32_t videoHeight,
                            float targetWidth, float targetHeight, float out[4]);
    // Routes the decoder's large blocks through the memory manager under the "video" tag.
    static void InitVideoMemory();

    // ---- State ----
    std::atomic<bool> active{false};
    std::atomic<bool> closed{false};
    std::unique_ptr<video::IDecoder> decoder;
    video::FrameBuffers frameBuffers;
    struct FrameTextureSet {
        uint32_t sizes[4] = {};
        gfx::ITexture* textures[4] = {};
    } frameTextures[2];
    float appliedVolume = 1.0f;
    float fileVolume = 1.0f;
    uint32_t videoWidth = 0;
    uint32_t videoHeight = 0;
    std::atomic<bool> hold{false};
    float fadeTime = 0.0f;
    std::atomic<float> fadeRemaining{0.0f};
    bool loop = false;
    std::atomic<bool> atEnd{false};
    bool paused = false;
    // The frame last decoded (0: none yet); the video is at its end once its last frame was decoded.
    uint32_t shownFrame = 0;
    TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>> playList;
    // The play list's length for the main thread's reads.
    std::atomic<uint32_t> playListLength{0};

    DecoderFactory decoderFactory = nullptr;  // null: the system's decoder
    std::atomic<audio::SoundSystem*> soundOutput{nullptr};
    int soundRate = 48000;
    int soundChannels = 2;
    CShaderRes* shader = nullptr;
    gfx::IVertexDeclaration* quadDeclaration = nullptr;
    gfx::IDevice* declarationDevice = nullptr;

private:
    void CreateFrameTextures();
    void ReleaseFrameTextures();
    void CloseVideo();
    void LockFrameTextures();
    void UnlockFrameTextures();
    void DrawCurrentFrame(float x, float y, float width, float height, float targetWidth, float targetHeight);
    void RemoveFirstEntry();
    gfx::IDevice* Device() const;
    void SetSoundOutput(audio::SoundSystem* output);

    // Held by the render-thread operations on the decoder and by the output hand-over of the main thread.
    std::recursive_mutex decoderLock;
};

extern CVideoPlayer g_videoPlayer;
