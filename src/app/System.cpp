// The application object: construction, the global instance, activation, the preload check, the
// resource converters and the small helpers around them.
#include "app/System.h"

#include "app/DebugPhysicsCollisions.h"
#include "app/Gamepad.h"
#include "app/InputManager.h"
#include "app/MouseCapture.h"
#include "app/ShellSteps.h"
#include "console/CVarTable.h"
#include "core/FileDataConvert.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/TextureRes.h"
#include "render/VideoPlayer.h"
#include "resources/AsyncIOThread.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "sound/SoundEngine.h"

namespace SystemLocal {

// The text without its first and last character: the quotes around a resource name in a data file.
String UnquotedName(const char* text) {
    String quoted(text != nullptr ? text : "");
    if (quoted.Length() < 2) {
        return String();
    }
    return quoted.SubString(quoted.Length() - 2, 1);
}

// Ready once the renderer's slot of the texture holds a device texture; slot 0 is "none".
bool TextureIsReady(const CTextureRes* texture) {
    NotifyShellStepAddress(EShellStep::TextureIsReady, texture);
    if (texture == nullptr || !texture->hasDeviceData || texture->deviceHandle <= 0) {
        return false;
    }
    const uint32_t slot = uint32_t(texture->deviceHandle);
    return g_renderer->textureTable.IsValid(slot) && g_renderer->textureTable[slot].GetBound() != nullptr;
}

}  // namespace SystemLocal

void ResolveTextureFieldValue(void* destination, const char* text) {
    const String name = SystemLocal::UnquotedName(text);
    NotifyShellStep(EShellStep::GetTexture, name.c_str());
    *static_cast<CTextureRes**>(destination) = g_textureManager.Get(name);
}

void ResolveShaderFieldValue(void* destination, const char* text) {
    const String name = SystemLocal::UnquotedName(text);
    NotifyShellStep(EShellStep::GetShader, name.c_str());
    *static_cast<CShaderRes**>(destination) = g_shaderManager.Get(name);
}

bool ScriptWorldHasArea() {
    NotifyShellStep(EShellStep::GetArea);
    ScriptObject world;
    GetScriptWorld(world);
    if (world.IsNull()) {
        return false;
    }
    ScriptObject area;
    CScriptCall().BeginMethodByName(world, "GetArea").CallWithResult(area);
    return !area.IsNull();
}

void CSystem::HandOverFrame() const {
    NotifyShellStep(EShellStep::EndFrame);
    if (g_renderer->GetDevice() == nullptr) {
        return;
    }
    g_renderer->SetFrameTimes(float(m_gameTime), m_gameFrameTime, m_realFrameTime);
    g_renderer->EndFrame();
}

CSystem::CSystem() : CSystem(SServices{}) {}

CSystem::CSystem(const SServices& services) : m_services(services) {
    // A capture of its own pushes its mouse moves into this object's ring.
    if (m_services.mouseCapture != nullptr) {
        m_services.mouseCapture->Attach(m_services.platform, this);
    }
    // Likewise a pad of its own dispatches its keys to this object.
    if (m_services.gamepad != nullptr) {
        m_services.gamepad->Attach(this);
    }
    m_preloadLock = CLowLevelMutex::Create();
    if (m_preloadLock != nullptr) {
        m_preloadLock->Init();
    }
    m_counterFrequency = Platform().PerformanceFrequency();
    m_lastCounter = Platform().PerformanceCounter();
    CFileDataConvert::RegisterConverter(CFileDataConvert::FDC_TEXTURE, &ResolveTextureFieldValue);
    CFileDataConvert::RegisterConverter(CFileDataConvert::FDC_SHADER, &ResolveShaderFieldValue);
}

CSystem::~CSystem() {
    JoinInitThread();
    delete m_physicsCollisions;
    // The textures stay referenced: whoever preloaded them is gone by now and the managers free them.
    DestroyLowLevelMutex(&m_preloadLock);
}

void CSystem::AttachPlatform(iq::window::IPlatform* platform) {
    m_services.platform = platform;
    m_counterFrequency = Platform().PerformanceFrequency();
    m_lastCounter = Platform().PerformanceCounter();
}

iq::window::IPlatform& CSystem::Platform() const {
    return m_services.platform != nullptr ? *m_services.platform : iq::window::GetPlatform();
}

CInputManager& CSystem::InputManager() const {
    return m_services.inputManager != nullptr ? *m_services.inputManager : GetInputManager();
}

CMouseCapture& CSystem::MouseCapture() const {
    return m_services.mouseCapture != nullptr ? *m_services.mouseCapture : GetMouseCapture();
}

CGamepad& CSystem::Gamepad() const { return m_services.gamepad != nullptr ? *m_services.gamepad : GetGamepad(); }

bool CSystem::ReleasePreloadsWhenReady() {
    ScopedLock lock(&m_preloadLock);
    for (CTextureRes* texture : m_preloadedTextures) {
        if (texture == nullptr || !SystemLocal::TextureIsReady(texture)) {
            return false;
        }
    }
    for (CTextureRes* texture : m_preloadedTextures) {
        NotifyShellStepAddress(EShellStep::TextureRelease, texture);
        if (texture != nullptr) {
            texture->Release();
        }
    }
    m_preloadedTextures.Clear();
    return true;
}

void CSystem::OnActivate(bool activated, bool minimised) {
    m_minimised = minimised;
    bool nowActive = activated && !minimised;
    if (g_soundEngine != nullptr && g_autopause_enabled.GetInt() != 0) {
        if (m_active && !nowActive) {
            g_soundEngine->SetMusicPaused(true, true);
        } else if (!m_active && nowActive) {
            // The credits keep their music when the window comes back.
            if (g_soundEngine->IsCreditsMusicPlaying()) {
                g_soundEngine->SetGuiPaused(false);
            } else {
                g_soundEngine->SetMusicPaused(false, true);
            }
        }
    }
    m_active = nowActive;
    MouseCapture().m_captureWanted = nowActive;
    if (!nowActive) {
        MouseCapture().Release();
    }
}

int32_t GetPendingAsyncJobCount() {
    return int32_t(g_asyncIOThread.GetQueuedCount()) + (g_asyncIOThread.IsBusy() ? 1 : 0);
}

bool IsVideoPlaying() {
    // A video that plays or fades counts; a held last frame alone does not.
    NotifyShellStep(EShellStep::GetVideoPlayerState);
    return g_videoPlayer.IsVideoPlaying();
}

// --- the global instance

namespace SystemLocal {

CSystem g_system;

// The event manager's delays and stamps run on the application's real time.
float RunningTimeForEvents() { return float(g_system.m_runningTime); }

struct CSystemEventClock {
    CSystemEventClock() {
        if (g_eventManager != nullptr) {
            g_eventManager->SetRealTimeSource(&RunningTimeForEvents);
        }
    }
    ~CSystemEventClock() {
        if (g_eventManager != nullptr) {
            g_eventManager->SetRealTimeSource(nullptr);
        }
    }
};
CSystemEventClock g_systemEventClock;

}  // namespace SystemLocal

CSystem& GetSystem() { return SystemLocal::g_system; }
