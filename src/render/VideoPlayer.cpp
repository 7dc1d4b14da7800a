// Video playback: requests, play lists, decoding into plane textures and drawing the frame.
#include "render/VideoPlayer.h"

#include <cstdlib>
#include <cstring>

#include "console/CVarTable.h"
#include "core/FileSystem.h"
#include "core/MemoryManager.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/VideoFileReader.h"

// Plays videos from a list, decoding each into textures that are drawn as one quad. Play, on the
// main thread, resolves a name and queues a stop and a start with the renderer; on the render
// thread Start fills the list and Open takes its first entry. UpdateFrame then decodes, draws and,
// when a video ends or has faded out, opens the next entry or stops. The decoder and the list are
// worked on under decoderLock, which must be recursive because these methods call each other while
// holding it. The closed flag carries the end back to ConsumeClosed, which clears active.
CVideoPlayer g_videoPlayer;
// Both hooks may stay null; they are tested before each call.
VideoSoundOutputQueryFunc VideoSoundOutputQuery = nullptr;
VideoTitleShowFunc VideoTitleShow = nullptr;

namespace VideoPlayerLocal {

// The length is checked first so that the pointer cannot start before the text. The comparison is
// case-sensitive: ".BIK" does not match ".bik".
bool EndsWith(const String& text, const char* ending) {
    const int32_t n = int32_t(std::strlen(ending));
    return text.Length() >= n && std::strcmp(text.c_str() + text.Length() - n, ending) == 0;
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The manager is looked up on each call, because the hooks are installed during static
// construction and may be in place before it exists. Without it an allocation yields null.
void* AllocVideoBlock(uint32_t size) { return g_memoryManager ? g_memoryManager->Alloc(size, MEMTAG_VIDEO) : nullptr; }
void FreeVideoBlock(void* block) {
    if (g_memoryManager) {
        g_memoryManager->Free(block);
    }
}

// The decoder's blocks go through the memory manager from the start.
struct VideoMemoryRegistration {
    VideoMemoryRegistration() { CVideoPlayer::InitVideoMemory(); }
} g_videoMemoryRegistration;

// The first value of [Main] key in an INI file; empty when the file or key is missing.
bool ReadMainValue(const String& fileName, const char* key, String& out) {
    if (!g_fileSystem) {
        return false;
    }
    TDynArray<CFileSystem::CSimpleINISection> sections;
    if (!g_fileSystem->LoadSimpleINI(sections, fileName)) {
        return false;
    }
    // A Main section without the key does not end the search; a later one may still supply it. On
    // failure the output is left as it was.
    for (const CFileSystem::CSimpleINISection& section : sections) {
        if (section.name == String("Main")) {
            if (const String* value = section.values.FindValue(String(key))) {
                out = *value;
                return true;
            }
        }
    }
    return false;
}

// One corner of the screen quad: a clip-space position and two texture coordinate pairs.
struct QuadVertex {
    float x, y, z;
    float u, v, s, t;
};
// Three position floats and four texture floats. The vertex declaration's offset of 12 and the
// stride of the draw call depend on this layout.
static_assert(sizeof(QuadVertex) == 28, "screen-quad vertices are 28 bytes");

}  // namespace VideoPlayerLocal

void CVideoPlayer::InitVideoMemory() {
    video::MemoryHooks hooks;
    hooks.alloc = &VideoPlayerLocal::AllocVideoBlock;
    hooks.free = &VideoPlayerLocal::FreeVideoBlock;
    video::SetMemoryHooks(hooks);
}

gfx::IDevice* CVideoPlayer::Device() const { return g_renderer ? g_renderer->GetDevice() : nullptr; }

// ---- Main thread ----

bool CVideoPlayer::Play(bool holdLast, bool loopLast, bool showTitle, String name) {
    String found;
    // A name with an extension is used as it is. Without one a play list beats a single video:
    // "intro" tries "intro.lst", then "intro.bik". If nothing is found, nothing is queued and
    // whatever is playing goes on.
    if (VideoPlayerLocal::EndsWith(name, ".bik") || VideoPlayerLocal::EndsWith(name, ".lst")) {
        if (!FileExists(name)) {
            return false;
        }
        found = name;
    } else if (FileExists(String::Format("%s.lst", name.c_str()))) {
        found = String::Format("%s.lst", name.c_str());
    } else if (FileExists(String::Format("%s.bik", name.c_str()))) {
        found = String::Format("%s.bik", name.c_str());
    } else {
        return false;
    }
    if (!g_renderer) {
        return false;
    }
    if (showTitle) {
        if (VideoTitleShow) VideoTitleShow(found);
    }
    // The stop clears `active` and `hold` at once; the start follows it in the same frame.
    g_renderer->QueueVideoStop(0.0f);
    // Must follow the queued stop, which would otherwise clear it again. Setting it here makes
    // IsVideoPlaying true before the render thread has opened the file.
    active = true;
    g_renderer->QueueVideoPlay(found, holdLast, loopLast);
    return true;
}

bool CVideoPlayer::IsVideoPlaying() const {
    // A last frame being held is still drawn but counts as finished, so callers waiting for the
    // end are not kept waiting by it.
    const bool heldLastFrame = atEnd && hold && playListLength == 0 && fadeRemaining <= 0.0f;
    return active && !heldLastFrame;
}

void CVideoPlayer::ConsumeClosed() {
    // Each end is reported once. A successful Open also clears the flag, so going on to the next
    // entry does not count as an end.
    if (closed) {
        active = false;
        closed = false;
    }
}

void CVideoPlayer::UseSoundEngineOutput() {
    // Without a sound engine or its event system the videos play silently.
    SetSoundOutput(VideoSoundOutputQuery ? VideoSoundOutputQuery() : nullptr);
}

void CVideoPlayer::DropSoundOutput() { SetSoundOutput(nullptr); }

void CVideoPlayer::SetSoundOutput(audio::SoundSystem* output) {
    // The render thread decodes sound under the same lock, so the open video has let go of the old output
    // when this returns.
    std::lock_guard<std::recursive_mutex> guard(decoderLock);
    // Kept as well as passed on: Open hands the stored output to each new decoder.
    soundOutput = output;
    if (decoder) {
        decoder->SetSoundOutput(output, soundRate, soundChannels);
    }
}

// A shader already held is kept, so repeated calls fetch it once and the single Release in
// ReleaseShader matches.
void CVideoPlayer::AcquireShader() {
    if (!shader) {
        CShaderRes* taken = g_shaderManager.Get(String("video"));
        // The render thread reads the shader while it draws a frame: it changes only between frames.
        if (g_renderer) g_renderer->WaitForFrameDrawn();
        shader = taken;
    }
}

void CVideoPlayer::ReleaseShader() {
    if (shader) {
        // The frame in flight may still draw the video with it.
        if (g_renderer) g_renderer->WaitForFrameDrawn();
        shader->Release();
        shader = nullptr;
    }
}

// ---- Render thread ----

void CVideoPlayer::Start(bool holdLast, bool loopLast, String name) {
    std::lock_guard<std::recursive_mutex> guard(decoderLock);
    // Must come before the new settings, because Stop clears hold. It also raises closed, which
    // Open lowers again if the video opens.
    Stop(0.0f);
    appliedVolume = 1.0f;
    fileVolume = 1.0f;
    hold = holdLast;
    loop = loopLast;
    atEnd = false;
    fadeTime = 0.0f;
    fadeRemaining = 0.0f;
    paused = false;
    playList.Clear();
    playListLength = 0;
    LoadPlayList(name);
    Open();
}

// With a fade, the video keeps playing and only the plan changes: nothing follows it, it neither
// loops nor holds, and UpdateFrame closes it once the time has run out. Without a fade it closes
// at once.
void CVideoPlayer::Stop(float fade) {
    std::lock_guard<std::recursive_mutex> guard(decoderLock);
    playList.Clear();
    playListLength = 0;
    hold = false;
    if (fade > 0.0f) {
        loop = false;
        fadeTime = fade;
        fadeRemaining = fade;
        return;
    }
    CloseVideo();
    // Raised even when nothing was open, so that the main thread's active flag is cleared in any
    // case.
    closed = true;
    fadeTime = 0.0f;
    fadeRemaining = 0.0f;
}

// Leaves the play list and the fade alone, so that UpdateFrame can go straight on to the next
// entry.
void CVideoPlayer::CloseVideo() {
    ReleaseFrameTextures();
    if (decoder) {
        decoder->Close();
        decoder.reset();
    }
    paused = false;
}

// Shifts the remaining entries down to keep their order, and keeps playListLength equal to the
// list's count.
void CVideoPlayer::RemoveFirstEntry() {
    const uint32_t count = playList.Count();
    if (count == 0) {
        return;
    }
    for (uint32_t i = 1; i < count; ++i) {
        playList[i - 1] = playList[i];
    }
    playList.Resize(count - 1);
    playListLength = count - 1;
}

// Opens the first entry and removes it whether or not it opens, so a file that fails is not tried
// twice. An empty list or a failure raises closed and returns false.
bool CVideoPlayer::Open() {
    std::lock_guard<std::recursive_mutex> guard(decoderLock);
    atEnd = false;
    shownFrame = 0;
    if (playList.IsEmpty()) {
        closed = true;
        return false;
    }
    const String name = playList[0];
    fileVolume = ReadInfoVolume(name);
    // An installed factory replaces the standard decoder.
    decoder = decoderFactory ? decoderFactory() : video::CreateDecoder();
    if (decoder) {
        decoder->SetSoundOutput(soundOutput.load(), soundRate, soundChannels);
    }
    if (!decoder || !decoder->Open(g_videoFileReader, name.c_str())) {
        decoder.reset();
        closed = true;
        RemoveFirstEntry();
        return false;
    }
    // Tested before the entry is removed, so a count of 1 means this is the last video.
    // UpdateFrame makes the same test after the removal and therefore checks for an empty list.
    if (loop && playList.Count() == 1) {
        decoder->SetWillLoop(true);
    }
    // Forced, because a new decoder has not been given any volume even if the value equals the
    // last one applied.
    SetTrackVolumes(true);
    closed = false;
    RemoveFirstEntry();
    // The plane sizes come from the opened file and must be known before the textures are made.
    decoder->GetFrameBuffersInfo(frameBuffers);
    CreateFrameTextures();
    return true;
}

void CVideoPlayer::CreateFrameTextures() {
    gfx::IDevice* device = Device();
    // frameTextures is used for at most two sets, whatever total the decoder reports.
    const uint32_t sets = frameBuffers.totalSets < 2 ? frameBuffers.totalSets : 2;
    for (uint32_t s = 0; s < sets; ++s) {
        video::FrameBufferSet& set = frameBuffers.sets[s];
        const video::PlaneBuffer* planes[3] = {&set.y, &set.cR, &set.cB};
        for (uint32_t p = PLANE_Y; p <= PLANE_CB; ++p) {
            // A plane the decoder does not ask for gets no texture; its pointer stays null, and
            // the locking code skips it.
            if (!planes[p]->allocate) {
                continue;
            }
            const uint32_t width = p == PLANE_Y ? frameBuffers.yWidth : frameBuffers.chromaWidth;
            const uint32_t height = p == PLANE_Y ? frameBuffers.yHeight : frameBuffers.chromaHeight;
            if (device) {
                device->CreateTexture(width, height, 1, 0, gfx::FMT_A8, gfx::POOL_MANAGED,
                                      &frameTextures[s].textures[p]);
            }
            // One byte per pixel in this format, so the pixel count is also the byte count.
            frameTextures[s].sizes[p] = width * height;
        }
    }
    videoWidth = frameBuffers.yWidth;
    videoHeight = frameBuffers.yHeight;
}

void CVideoPlayer::ReleaseFrameTextures() {
    for (FrameTextureSet& set : frameTextures) {
        for (uint32_t p = 0; p < 4; ++p) {
            gfx::SafeRelease(set.textures[p]);
            set.sizes[p] = 0;
        }
    }
}

// Points the decoder's planes at texture memory. The current set is locked for writing and the
// other one read-only. The addresses may differ with each lock, which is why UpdateFrame registers
// the buffers again after every call.
void CVideoPlayer::LockFrameTextures() {
    for (uint32_t s = 0; s < 2; ++s) {
        video::FrameBufferSet& set = frameBuffers.sets[s];
        video::PlaneBuffer* planes[3] = {&set.y, &set.cR, &set.cB};
        const uint32_t flags = s == frameBuffers.currentSet ? 0u : uint32_t(gfx::LOCK_READONLY);
        for (uint32_t p = PLANE_Y; p <= PLANE_CB; ++p) {
            gfx::ITexture* texture = frameTextures[s].textures[p];
            gfx::LockedRect locked;
            // A plane that cannot be locked keeps the null buffer left by the last unlock.
            if (texture && texture->LockRect(0, &locked, nullptr, flags) == gfx::kOk) {
                planes[p]->buffer = locked.bits;
                planes[p]->pitch = uint32_t(locked.pitch);
            }
        }
    }
}

void CVideoPlayer::UnlockFrameTextures() {
    for (uint32_t s = 0; s < 2; ++s) {
        video::FrameBufferSet& set = frameBuffers.sets[s];
        video::PlaneBuffer* planes[3] = {&set.y, &set.cR, &set.cB};
        for (uint32_t p = PLANE_Y; p <= PLANE_CB; ++p) {
            if (gfx::ITexture* texture = frameTextures[s].textures[p]) {
                texture->UnlockRect(0);
            }
            // The address is only valid while the texture is locked, so it is dropped here.
            planes[p]->buffer = nullptr;
        }
    }
}

void CVideoPlayer::SetTrackVolumes(bool force) {
    std::lock_guard<std::recursive_mutex> guard(decoderLock);
    // The product is a gain; every factor at full gives full volume.
    const float v =
        VideoPlayerLocal::Clamp01(fileVolume * s_sound_cutscenevolume.floatValue * s_sound_volume.floatValue);
    // Called for each frame, so the tracks are touched only when the product changes or the caller
    // insists.
    if (v == appliedVolume && !force) {
        return;
    }
    appliedVolume = v;
    if (!decoder) {
        return;
    }
    const uint32_t tracks = decoder->GetTrackCount();
    for (uint32_t i = 0; i < tracks; ++i) {
        decoder->SetVolume(decoder->GetTrackId(i), v);
    }
}

// Runs one step of playback: volume and fade first, then the test for the end, then decoding if a
// frame is due, and drawing last. Does nothing while no video is open.
void CVideoPlayer::UpdateFrame(float x, float y, float width, float height, float targetWidth, float targetHeight,
                               float dt) {
    std::lock_guard<std::recursive_mutex> guard(decoderLock);
    if (!IsOpen()) {
        return;
    }
    SetTrackVolumes(false);
    if (fadeRemaining > 0.0f) {
        fadeRemaining = fadeRemaining - dt;
    }
    // The last frame counts as shown once it was decoded.
    const uint32_t frameCount = decoder->GetFrameCount();
    // Both halves are needed. After the last frame but one, NextFrame already moves the decoder to
    // the final number while shownFrame is still one behind; only decoding that frame brings them
    // level.
    atEnd = decoder->GetCurrentFrame() == frameCount && shownFrame == frameCount;

    const bool heldWithEmptyList = hold && playList.IsEmpty();
    // Only the last video of the list loops; the ones before it run out and hand over.
    const bool loops = loop && playList.IsEmpty();
    // A video that reaches its end during a fade stays open, showing its last frame until the fade
    // is over.
    const bool ranOut = atEnd && !heldWithEmptyList && fadeRemaining <= 0.0f && !loops;
    const bool fadedOut = fadeRemaining <= 0.0f && fadeTime > 0.0f;
    if (ranOut || fadedOut) {
        // Drawn before closing, which releases the textures, and before the fade is cleared: with
        // fadeTime still set, the alpha of a finished fade is 0 rather than 1.
        DrawCurrentFrame(x, y, width, height, targetWidth, targetHeight);
        fadeTime = 0.0f;
        fadeRemaining = 0.0f;
        if (!playList.IsEmpty()) {
            CloseVideo();
            Open();
        } else {
            Stop(0.0f);
        }
        return;
    }

    // Nothing is decoded at the end of a video that does not loop, or while the decoder asks to
    // wait. The frame decoded last is then drawn again.
    if (!(atEnd && !loops) && !decoder->Wait()) {
        LockFrameTextures();
        decoder->RegisterFrameBuffers(frameBuffers);
        decoder->DoFrame();
        // Skipped frames are still decoded, only not drawn, until the decoder has caught up.
        while (decoder->ShouldSkip()) {
            // A late render thread at the last frame has nothing left to skip to: NextFrame stays put and
            // the decoder would call for skips forever.
            const uint32_t before = decoder->GetCurrentFrame();
            decoder->NextFrame();
            if (decoder->GetCurrentFrame() == before) {
                break;
            }
            decoder->DoFrame();
        }
        UnlockFrameTextures();
        // Recorded before NextFrame moves on, so it names the frame now in the textures.
        shownFrame = decoder->GetCurrentFrame();
        decoder->NextFrame();
    }
    if (atEnd && loops) {
        decoder->SetWillLoop(true);
    }
    DrawCurrentFrame(x, y, width, height, targetWidth, targetHeight);
}

void CVideoPlayer::DrawCurrentFrame(float x, float y, float width, float height, float targetWidth,
                                    float targetHeight) {
    using VideoPlayerLocal::QuadVertex;
    gfx::IDevice* device = Device();
    if (!device || videoWidth == 0 || videoHeight == 0 || targetWidth <= 0.0f || targetHeight <= 0.0f) {
        return;
    }
    // With 0.25 seconds left of a 0.5 second fade the alpha is 0.5. A negative remainder is
    // clamped to 0.
    const float alpha = fadeTime > 0.0f ? VideoPlayerLocal::Clamp01(fadeRemaining / fadeTime) : 1.0f;

    // The quad keeps the video's proportions, so parts of the target may stay uncovered and show
    // this colour.
    device->Clear(gfx::CLEAR_TARGET, 0x00000000u, 1.0f, 0);

    RenderStateCache* cache = g_renderer ? g_renderer->stateCache : nullptr;
    if (shader && g_renderer && g_renderer->shaderTable.IsValid(uint32_t(shader->deviceHandle))) {
        const CShaderObject& object = g_renderer->shaderTable[uint32_t(shader->deviceHandle)];
        // The shaders are set past the cache, which is then updated by hand so that later code
        // comparing against it sees what is bound.
        if (!cache || cache->pixelShader != object.psShader) {
            device->SetPixelShader(object.psShader);
        }
        if (!cache || cache->vertexShader != object.vsShader) {
            device->SetVertexShader(object.vsShader);
        }
        if (cache) {
            cache->pixelShader = object.psShader;
            cache->vertexShader = object.vsShader;
        }
    }

    const uint32_t set = frameBuffers.currentSet < 2 ? frameBuffers.currentSet : 0;
    // The stage number equals the plane index used when the textures were created: Y, then cR,
    // then cB.
    for (uint32_t stage = 0; stage < 3; ++stage) {
        device->SetTexture(stage, frameTextures[set].textures[stage]);
        device->SetSamplerState(stage, gfx::SAMP_ADDRESSU, gfx::TADDRESS_CLAMP);
        device->SetSamplerState(stage, gfx::SAMP_ADDRESSV, gfx::TADDRESS_CLAMP);
        device->SetSamplerState(stage, gfx::SAMP_MINFILTER, gfx::TEXF_LINEAR);
        device->SetSamplerState(stage, gfx::SAMP_MAGFILTER, gfx::TEXF_LINEAR);
        device->SetSamplerState(stage, gfx::SAMP_MIPFILTER, gfx::TEXF_NONE);
        device->SetSamplerState(stage, gfx::SAMP_MIPMAPLODBIAS, 0);
        if (cache) {
            // Bound outside the texture slots; the cached sampler word no longer describes the device.
            cache->textures[stage] = -1;
            cache->samplers[stage].word = ~0u;
        }
    }

    // A size of zero is replaced by 1, so the divisions below stay finite.
    const float yW = float(frameBuffers.yWidth ? frameBuffers.yWidth : 1);
    const float yH = float(frameBuffers.yHeight ? frameBuffers.yHeight : 1);
    const float cW = float(frameBuffers.chromaWidth ? frameBuffers.chromaWidth : 1);
    const float cH = float(frameBuffers.chromaHeight ? frameBuffers.chromaHeight : 1);
    // Three registers of four floats: white with the fade's alpha, half a texel for the Y and
    // chroma planes, and the same offsets plus one. For a Y plane 1280 wide, half a texel is about
    // 0.00039.
    const float constants[12] = {1.0f,
                                 1.0f,
                                 1.0f,
                                 alpha,
                                 0.5f / yW,
                                 0.5f / yH,
                                 0.5f / cW,
                                 0.5f / cH,
                                 0.5f / yW + 1.0f,
                                 0.5f / yH + 1.0f,
                                 0.5f / cW + 1.0f,
                                 0.5f / cH + 1.0f};
    device->SetPixelShaderConstantF(1, constants, 3);

    float corners[4];
    ComputeQuad(x, y, width, height, videoWidth, videoHeight, targetWidth, targetHeight, corners);
    const float xA = corners[0], yA = corners[1], xB = corners[2], yB = corners[3];

    // The declaration belongs to the device that made it and is rebuilt when another device is in
    // use.
    if (!quadDeclaration || declarationDevice != device) {
        gfx::SafeRelease(quadDeclaration);
        const gfx::VertexElement elements[] = {
            {0, 0, gfx::DECLTYPE_FLOAT3, 0, gfx::DECLUSAGE_POSITION, 0},
            {0, 12, gfx::DECLTYPE_FLOAT4, 0, gfx::DECLUSAGE_TEXCOORD, 0},
            gfx::DeclEnd(),
        };
        device->CreateVertexDeclaration(elements, &quadDeclaration);
        declarationDevice = device;
    }
    if (cache) {
        // The declaration is set directly on the device, so the cached one must be forgotten or a
        // later comparison could wrongly skip setting it.
        cache->binding.declaration = nullptr;
    }
    device->SetVertexDeclaration(quadDeclaration);
    // The top of the screen shows the first row of the frame.
    const QuadVertex quad[4] = {
        {xA, yA, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f},
        {xB, yA, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
        {xB, yB, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f},
        {xA, yB, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    // The four corners form two triangles that share the first corner.
    device->DrawPrimitiveUP(gfx::PT_TRIANGLEFAN, 2, quad, sizeof(QuadVertex));
}

void CVideoPlayer::ComputeQuad(float x, float y, float width, float height, uint32_t videoW, uint32_t videoH,
                               float targetWidth, float targetHeight, float out[4]) {
    const float kx = width / float(videoW);
    const float ky = height / float(videoH);
    const float k = kx < ky ? kx : ky;
    // Clip space is two units wide, so the full width in pixels over the target width is already
    // half the quad's extent.
    const float hw = float(videoW) * k / targetWidth;
    const float hh = float(videoH) * k / targetHeight;
    const float cx = (x + width / 2.0f) * 2.0f / targetWidth - 1.0f;
    const float cy = (y + height / 2.0f) * 2.0f / targetHeight - 1.0f;
    out[0] = cx - hw;
    out[1] = cy - hh;
    out[2] = cx + hw;
    out[3] = cy + hh;
}

void CVideoPlayer::LoadPlayList(String name) {
    ReadPlayList(name, playList);
    // IsVideoPlaying reads this count instead of the list, so it has to follow every change of the
    // list.
    playListLength = playList.Count();
}

void CVideoPlayer::ReadPlayList(const String& name, TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>>& out) {
    // A name without ".lst" becomes the only entry. A play list whose Files value cannot be read
    // adds nothing, and Open then reports the end.
    if (name.Find(0, ".lst", 4) < 0) {
        out.Add(name);
        return;
    }
    String files;
    if (!VideoPlayerLocal::ReadMainValue(name, "Files", files)) {
        return;
    }
    // The value is written in double quotes; drop the first and last character.
    const String inner = files.Length() >= 2 ? files.SubString(files.Length() - 2, 1) : String();
    String::Split(inner.GetReplaced(String("/"), String("\\")), out, String(","));
}

void CVideoPlayer::Pause() {
    std::lock_guard<std::recursive_mutex> guard(decoderLock);
    // The flag is set only for an open video, since it makes GateSkipsFrame let frames through.
    if (IsOpen()) {
        decoder->Pause(true);
        paused = true;
    }
}

void CVideoPlayer::Resume() {
    std::lock_guard<std::recursive_mutex> guard(decoderLock);
    if (IsOpen()) {
        decoder->Pause(false);
    }
    // Cleared even when nothing is open.
    paused = false;
}

// True when a playing video has no new frame due, so the caller may leave this frame out. Held,
// fading and paused videos return false: the picture may change through the fade, or no new frame
// is coming to wait for.
bool CVideoPlayer::GateSkipsFrame() {
    if (!active || !IsOpen()) {
        return false;
    }
    const bool heldLastFrame = hold && atEnd && playList.IsEmpty() && fadeRemaining <= 0.0f;
    return !heldLastFrame && fadeTime <= 0.0f && !paused && decoder->Wait();
}

void CVideoPlayer::Shutdown() {
    std::lock_guard<std::recursive_mutex> guard(decoderLock);
    if (IsOpen() || decoder) {
        CloseVideo();
        // Raised only if something was open, unlike in Stop.
        closed = true;
    }
    playList.Clear();
    playListLength = 0;
    gfx::SafeRelease(quadDeclaration);
    declarationDevice = nullptr;
}

void CVideoPlayer::Reset() {
    // Comes first, because it can raise closed, which a reset player must not report.
    Shutdown();
    active = false;
    closed = false;
    frameBuffers = video::FrameBuffers{};
    appliedVolume = 1.0f;
    fileVolume = 1.0f;
    videoWidth = 0;
    videoHeight = 0;
    hold = false;
    fadeTime = 0.0f;
    fadeRemaining = 0.0f;
    loop = false;
    atEnd = false;
    paused = false;
    shownFrame = 0;
}

String CVideoPlayer::GetInfoFileName(const String& videoName) {
    // Backslashes are used throughout, matching the separator in the format below: the directory
    // videos/cut and the base intro give videos\cut\intro.info.
    const String directory = videoName.GetDirectory().GetReplaced(String("/"), String("\\"));
    const String base = videoName.GetFileNameWithoutExtension();
    // A video without a directory has its settings beside it, not at the root.
    if (directory.Length() == 0) {
        return String::Format("%s.info", base.c_str());
    }
    return String::Format("%s\\%s.info", directory.c_str(), base.c_str());
}

// A missing file or key means full volume, while a value that is not a number reads as 0 and mutes
// the video. The value is not limited here: SetTrackVolumes clamps only the final product, so 2
// with a cutscene volume of 0.5 and a full master gives 1.
float CVideoPlayer::ReadInfoVolume(const String& videoName) {
    String value;
    if (!VideoPlayerLocal::ReadMainValue(GetInfoFileName(videoName), "Volume", value)) {
        return 1.0f;
    }
    return float(std::atof(value.c_str()));
}
