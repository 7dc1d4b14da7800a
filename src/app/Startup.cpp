// CSystem::Startup: every engine service started in order, then the wait with the loading menu while the
// init thread works; the per-user folders, the benchmark switch and the shader cache seed.
#include "app/Startup.h"

#include <cstring>
#include <ctime>
#include <iterator>
#include <new>
#include <string>

#include "anim/AnimTreeState.h"
#include "animatix/AnimatixManager.h"
#include "animatix/AnimatixObject.h"
#include "app/InitThread.h"
#include "app/InputManager.h"
#include "app/MenuShellInstall.h"
#include "app/MouseCapture.h"
#include "app/PhysicsServicesInstall.h"
#include "app/QualityPresets.h"
#include "app/SaveServicesInstall.h"
#include "app/ShellSteps.h"
#include "app/System.h"
#include "console/CVarTable.h"
#include "console/Configuration.h"
#include "console/Console.h"
#include "core/CrtRand.h"
#include "core/ErrorMessage.h"
#include "core/FileSystem.h"
#include "core/LowLevelMutex.h"
#include "core/MemoryManager.h"
#include "physics/PhysicsStartup.h"
#include "platform/os/Directory.h"
#include "platform/os/KnownFolders.h"
#include "render/Renderer.h"
#include "render/ShaderCache.h"
#include "render/TextureRes.h"
#include "render/VideoPlayer.h"
#include "render/scene/AnimatixRendering.h"
#include "render/scene/SceneRendering.h"
#include "saves/SaveSystem.h"
#include "saves/ScriptSaveGame.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "sound/SoundEngine.h"
#include "ui/UIFormsManager.h"
#include "world/physics/GeometryShapeSource.h"

// Brings the game up in a fixed order and then holds the main flow in a wait loop until the init
// thread is done. CSystem::Startup settles the folders first, because the shader cache and the
// profiles live in them, then the console and configuration, then the resource index, renderer,
// sound and loading menu. Without a graphics device it stops there and the init thread is never
// made. WaitForInitThread draws the menu and pumps input until m_initState reaches 1, while
// m_startupProgress gives UpdateLoadingProgress the length of the bar.
String g_userFolder;
String g_cacheFolder;
String g_screenshotFolder;

namespace StartupLocal {

const char* const kLoadingMenuFile = "hud\\loading_menu.aix";
const char* const kIntroPlayList = "data\\cs\\intro.lst";
// Slept once in every pass of the wait loop, so the loop runs at most about 100 times a second and
// leaves processor time to the init thread.
constexpr uint32_t kWaitSleepMilliseconds = 10;

String Concat(const String& a, const char* b) { return String((std::string(a.c_str()) + b).c_str()); }

// The scripts' string table answers once the initial script has set it up.
bool StringTableAvailable() { return HasLocalizedString(String("UI_option_video_full_screen_aspect_0")); }

// Rebuilds the index that resolves a resource named without extension to the file whose extension comes
// first in the list.
void IndexResourceFiles(const String& dataFolder, const TDynArray<String>& extensions) {
    // The joined text serves the step report alone, so it is built only while somebody observes
    // the steps.
    if (ShellStepObserved()) {
        std::string listed;
        for (const String& extension : extensions) {
            // The separator goes in front of every entry but the first, giving for example ".anim
            // .dds".
            listed += listed.empty() ? "" : " ";
            listed += extension.c_str();
        }
        NotifyShellStep(EShellStep::IndexResourceFiles, listed.c_str());
    }
    if (g_fileSystem != nullptr) {
        g_fileSystem->BuildNameMap(extensions, dataFolder);
    }
}

// The renderer's start-up: device, video mode, window, render and I/O threads. False when no graphics
// device could be made.
bool InitRenderer() {
    NotifyShellStep(EShellStep::RendererInit);
    // The hooks are set before Init so that they are already in place for whatever Init itself
    // calls or starts.
    g_renderer->shellHooks.updateWindowCenter = &UpdateWindowCenter;
    g_renderer->shellHooks.stringTableAvailable = &StringTableAvailable;
    g_renderer->shellHooks.localize = &Localize;
    return g_renderer->Init();
}

void PlayVideo(bool hold, bool loop, const String& name) {
    if (ShellStepObserved()) {
        // The intro call from Startup is reported as "1 0 data\cs\intro.lst": hold, loop, name.
        const std::string detail =
            std::to_string(hold ? 1 : 0) + " " + std::to_string(loop ? 1 : 0) + " " + name.c_str();
        NotifyShellStep(EShellStep::VideoPlay, detail.c_str());
    }
    g_videoPlayer.Play(hold, loop, false, name);
}

}  // namespace StartupLocal

// Only the Documents folder itself is made here. The game's own folder below it comes into being
// when Startup creates the cache and screenshot trees.
String ChooseUserFolder(bool useDocuments) {
    if (useDocuments) {
        std::string documents = iq::os::GetDocumentsFolder();
        if (!documents.empty()) {
            // The folder is made when missing, as the shell's own folder query does.
            CFileSystem::CreateDirectoryTree(String(documents.c_str()));
            return String((documents + "\\Korvane Redline").c_str());
        }
    }
    // Reached when Documents is switched off or cannot be found. The path is relative, so the
    // files then land under the working folder.
    return String("local");
}

// Checks in order and reports only the first thing missing, so the script is not looked for when
// the data folder is absent.
String FindMissingGameData() {
    // Data paths are relative to the working folder, which the game sets to its executable's folder.
    if (!iq::os::FolderExists("data")) {
        // The working folder is spelled out in the message because a start from the wrong folder
        // gives the same symptom as missing data.
        const std::string shown = iq::os::GetWorkingDirectory() + "/data";
        return String(("There is no data folder " + shown + " (the game reads it beside its executable)").c_str());
    }
    // No separator is added here, so the script folder's text has to end with one.
    const std::string initScript = std::string(GetScriptFolder().c_str()) + "init.nut";
    if (!FileExists(String(initScript.c_str()))) {
        return String(("The init script " + initScript + " is missing").c_str());
    }
    return String();
}

// The match is exact and case-sensitive: "-benchmark -x" and "-Benchmark" both give false.
bool IsBenchmarkCommandLine(const char* commandLine) {
    const char* line = commandLine != nullptr ? commandLine : "";
    return std::strcmp(line, "-benchmark") == 0 || std::strcmp(line, "/benchmark") == 0;
}

// Decides by comparing version texts, then copies the whole file through one buffer. Each early
// return leaves the user's existing copy as it was.
void SeedShaderCache(const String& cacheFolder) {
    if (g_fileSystem == nullptr) {
        return;
    }
    const std::string destination = std::string(cacheFolder.c_str()) + "\\" + CShaderCache::kFileName;
    const String destinationVersion((destination + ".ver").c_str());
    const String shippedVersion =
        g_fileSystem->LoadTextFile(String((std::string(CShaderCache::kShippedSeedName) + ".ver").c_str()));
    // Both tests are needed: if the cache file was deleted but its version text stayed behind, the
    // versions would agree and nothing would be restored.
    if (g_fileSystem->FileExists(String(destination.c_str())) &&
        g_fileSystem->LoadTextFile(destinationVersion) == shippedVersion) {
        return;
    }
    const String shipped(CShaderCache::kShippedSeedName);
    const int size = g_fileSystem->GetFileSize(shipped);
    // This also guards the cast to an unsigned size below, where a negative value would become a
    // huge allocation.
    if (size <= 0) {
        return;
    }
    void* buffer = g_memoryManager->Alloc(uint32_t(size), MEMTAG_FILESYSTEM);
    if (buffer == nullptr) {
        return;
    }
    // A short read or a failed save leaves the old version text, so the next start tries again.
    if (g_fileSystem->ReadFileToBuffer(buffer, size, shipped) == size &&
        g_fileSystem->SaveFile(String(destination.c_str()), buffer, size)) {
        g_fileSystem->SaveTextFile(destinationVersion, shippedVersion);
    }
    // Reached whether or not the copy succeeded, so the buffer is given back in both cases.
    g_memoryManager->Free(buffer);
}

// Appends to the list without clearing it, so the caller passes an empty one. With "rock.png" and
// "rock.dds" both present, "rock" resolves to the ".png" for value 1 and to the ".dds" for 2 or 0.
void GetResourceExtensions(int32_t loadDdsOrder, TDynArray<String>& out) {
    static const char* const kDdsLast[] = {".anim", ".png", ".tga", ".bmp", ".jpg", ".dds"};
    static const char* const kDdsOnly[] = {".anim", ".dds"};
    static const char* const kDdsFirst[] = {".anim", ".dds", ".png", ".tga", ".bmp", ".jpg"};
    auto addAll = [&out](const char* const* list, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            out.Add(String(list[i]));
        }
    };
    if (loadDdsOrder == 1) {
        addAll(kDdsLast, std::size(kDdsLast));
    } else if (loadDdsOrder == 2) {
        // The image formats are left out altogether, so a picture that exists only as ".png" is
        // not found by its bare name.
        addAll(kDdsOnly, std::size(kDdsOnly));
    } else {
        addAll(kDdsFirst, std::size(kDdsFirst));
    }
}

void CSystem::Startup() {
    m_shutDown = false;
    NotifyShellStep(EShellStep::ScriptSystemStartup);
    ScriptSystemStartup();
    // Reset before the init thread exists, since WaitForInitThread ends as soon as this reaches 1.
    // A value left from an earlier run would end the wait at once.
    m_initState = 0;
    m_loadingMenu = -1;
    if (g_referenceLock != nullptr) {
        g_referenceLock->SetSpinCount(256);
    }

    // Read before LoadConfiguration runs further down, so the folder follows the value the
    // variable holds at this point. The two other folders are derived from this one.
    g_userFolder = ChooseUserFolder(s_use_my_documents.GetInt() != 0);
    g_cacheFolder = StartupLocal::Concat(g_userFolder, "\\cache");
    g_screenshotFolder = StartupLocal::Concat(g_userFolder, "\\screenshots");
    // The renderer writes its screenshot files there.
    g_renderer->screenshotFolder = g_screenshotFolder;
    m_benchmarkMode = IsBenchmarkCommandLine(m_commandLine);
    // The folders must exist before SeedShaderCache saves into the cache folder, and the seed must
    // be in place before the cache is loaded from it.
    CFileSystem::CreateDirectoryTree(g_cacheFolder);
    CFileSystem::CreateDirectoryTree(g_screenshotFolder);
    SeedShaderCache(g_cacheFolder);
    NotifyShellStep(EShellStep::ShaderCacheLoad);
    g_shaderCache.cacheFolder = g_cacheFolder;
    g_shaderCache.Load();

    m_frameCounter = 0;
    std::memset(m_keyDown, 0, sizeof(m_keyDown));
    CrtSRand(uint32_t(std::time(nullptr)));

    // The configuration files and the init thread's option lists bring the first calls.
    d_physics_collisions.AddChangeCallback(&OnDebugPhysicsCollisionsChanged);
    r_shadows_quality.AddChangeCallback(&OnShadowsQualityChanged);
    r_aa_quality.AddChangeCallback(&OnAAQualityChanged);
    pp_quality.AddChangeCallback(&OnPostProcessQualityChanged);
    r_particle_quality.AddChangeCallback(&OnParticleQualityChanged);
    r_texture_quality.AddChangeCallback(&OnTextureQualityChanged);
    g_remains_quality.AddChangeCallback(&OnRemainsQualityChanged);
    g_physics_quality.AddChangeCallback(&OnPhysicsQualityChanged);

    NotifyShellStep(EShellStep::RegisterKeyNamesAndCommands);
    RegisterKeyNamesAndCommands();
    RegisterRawMouseInput();
    InstallShellSaveServices();
    // Needs g_userFolder, which is why the folders are settled this early.
    g_saveSystem.InitProfiles(g_userFolder);
    NotifyShellStep(EShellStep::ConsoleInit);
    g_console.Init();
    NotifyShellStep(EShellStep::LoadConfiguration);
    LoadConfiguration();

    TDynArray<String> extensions;
    // Taken after LoadConfiguration so that a value set in the configuration decides the order.
    GetResourceExtensions(r_load_dds.GetInt(), extensions);
    StartupLocal::IndexResourceFiles(g_fileSystem != nullptr ? g_fileSystem->GetDataFolder() : String(), extensions);

    if (!StartupLocal::InitRenderer()) {
        // Everything after this point draws: without a device the game cannot run, so it says why and ends.
        ShowMessageBox("The game cannot start.", iq::os::MessageBoxIcon::Error, "Error occured!",
                       "Cannot create the graphics device");
        // The two flags tell the caller that the start-up failed and that the main loop should not
        // run.
        m_startupFailed = true;
        m_running = false;
        return;
    }
    NotifyShellStep(EShellStep::RendererInitResources);
    g_renderer->InitResources();
    NotifyShellStep(EShellStep::LoadArrowCursor);
    GetUIFormsManager().LoadArrowCursor();
    NotifyShellStep(EShellStep::InitFonts);
    InitFonts();
    NotifyShellStep(EShellStep::ConsoleCreateWindow);
    g_console.CreateConsoleWindow();
    NotifyShellStep(EShellStep::InitAnimatixRendering);
    InitAnimatixRendering();
    // The engine's drawer reaches the Animatix submission, a layer above it, through this seam.
    SetAnimatixSubmission(&CAnimatixObject::SubmitDrawnTree);
    // The aspect is height over width, so 1920 by 1080 gives 0.5625. A width of 0 gives 0 instead
    // of a division by zero.
    GetAnimatixManager().UpdateAspect(
        g_renderer->viewportWidth != 0 ? float(g_renderer->viewportHeight) / float(g_renderer->viewportWidth) : 0.0f);

    SoundClock soundClock;
    // The functions look the system up on every call, so the sound engine reads the current times
    // and not a copy from the start-up.
    soundClock.gameTime = [] { return float(GetSystem().m_gameTime); };
    soundClock.realFrameTime = [] { return GetSystem().m_realFrameTime; };
    SetSoundClock(soundClock);
    // A failed allocation gives null instead of an exception, and the game goes on without sound.
    g_soundEngine = new (std::nothrow) CSoundEngine();
    // Without an engine there is no sound output for the videos either.
    if (g_soundEngine != nullptr) {
        g_soundEngine->Init();
        g_soundEngine->SetPauseState(2);
        NotifyShellStep(EShellStep::UseSoundEngineOutput);
        g_videoPlayer.UseSoundEngineOutput();
    }
    m_startupProgress = 0.0f;
    if (!m_benchmarkMode) {
        StartupLocal::PlayVideo(true, false, String(StartupLocal::kIntroPlayList));
    }

    // The count is taken anew for every texture: the list is rebuilt by each collection.
    const String loadingMenu(StartupLocal::kLoadingMenuFile);
    for (int32_t i = 0; i < GetAnimatixManager().CollectUsedTextures(loadingMenu); ++i) {
        const String name = GetAnimatixManager().GetUsedTexture(i);
        NotifyShellStep(EShellStep::GetTexture, name.c_str());
        CTextureRes* texture = g_textureManager.Get(name);
        // A null must stay out of the list: ReleasePreloadsWhenReady answers false for as long as
        // it finds one, and the loading menu would not be drawn. Each texture added here is
        // released once by that method.
        if (texture != nullptr) {
            ScopedLock lock(&m_preloadLock);
            m_preloadedTextures.Add(texture);  // grows to 2n + 2
        }
    }
    // Faded in over 0.2 s at depth 0, with its sounds, over the whole screen.
    m_loadingMenu = GetAnimatixManager().Start(0.2f, 0.0f, true, false, loadingMenu);
    PhysicsStartup(r_render_thread.GetInt() > 0 ? 1 : 0);
    InstallShellPhysicsServices();
    // Level meshes build their collision shapes from the geometry resources.
    InstallGeometryShapeSource();
    InstallMenuShellServices();
    InstallCreatureAnimStateFunctions();
    // Set before the thread starts, so the game already counts as loading when the init thread
    // begins its work.
    m_pauseFlags = PAUSE_LOADING;

    m_initThread = new CSystemInitThread(*this);
    m_initThread->Start();
    WaitForInitThread();

    // WaitForInitThread blocked the input. If it is still blocked, the events queued meanwhile are
    // dropped by moving the read count up to the write count: with 5 read and 9 written, four
    // events go.
    if (m_inputBlocked) {
        m_inputBlocked = false;
        m_discardEvents = true;
        m_readCount = m_writeCount;
    }
    ClearLoadingFlags();
}

void CSystem::WaitForInitThread() {
    int64_t previous = Platform().PerformanceCounter();
    // The value -1 marks that the menu has not been drawn yet.
    double loadingTime = -1.0;
    if (!m_inputBlocked) {
        m_inputBlocked = true;
    }
    while (m_initState.load() < 1) {
        // The order matters: while the intro plays and is not skipped, the preloaded textures are
        // not even checked and keep their references. Once released, the list is empty and the
        // check answers true, so later passes go on drawing.
        if ((!IsVideoPlaying() || s_skip_logo.GetInt() == 1) && ReleasePreloadsWhenReady()) {
            const int64_t now = Platform().PerformanceCounter();
            // The first drawn pass starts at 0, so time spent on the video or on textures does not
            // advance the menu. Later passes add the elapsed ticks: 160000 at a frequency of
            // 10000000 adds 0.016 s.
            if (loadingTime == -1.0) {
                loadingTime = 0.0;
            } else {
                loadingTime += double(now - previous) / double(m_counterFrequency);
            }
            previous = now;
            CAnimatixObject* root = GetAnimatixManager().GetObject(m_loadingMenu);
            // Gets the total time since the menu was first drawn, not the time of one frame.
            GetAnimatixManager().UpdateScene(float(loadingTime), AnimatixObjectPtr(root));
            UpdateLoadingProgress(root);
            m_loadingMenuDrawn = true;
            CAnimatixObject::Draw(root, 1.0f);
        }
        NotifyShellStep(EShellStep::ProcessInputEvents);
        ProcessInputEvents();
        UpdateFrameTimer();
        // Runs in every pass, also while the menu is not drawn yet, so frames keep reaching the
        // renderer during the intro.
        HandOverFrame();
        Platform().Sleep(StartupLocal::kWaitSleepMilliseconds);
    }
}

void CSystem::UpdateLoadingProgress(CAnimatixObject* root) {
    if (root == nullptr) {
        return;
    }
    CAnimatixObject* item = root->FindItemRecursive(String("progress"), false);
    if (item == nullptr) {
        return;
    }
    const float progress = m_startupProgress.load();
    // Progress below 0.01 shows this small fixed value, which needs no item width.
    float x = 0.01f;
    if (progress >= 0.01f) {
        // An item not laid out yet has no width to scale by.
        if (item->playInfo.size.x <= 0.0f) {
            return;
        }
        // Progress 0.25 on a viewport 1920 wide with an item 16 wide gives 30.
        x = progress * float(g_renderer->viewportWidth) / item->playInfo.size.x;
    }
    float current = 0.0f;
    const CCurve2D* bar = item->curves[AIX_CHANNEL_POSITION].Get();
    // Only a curve with exactly one node counts as a value written here earlier. With any other
    // curve the current value stays 0 and the curve is replaced.
    if (bar != nullptr && bar->nodes.Count() == 1) {
        current = bar->nodes[0].value.x;
    }
    // The bar only grows: an equal or smaller value leaves the curve alone.
    if (x > current) {
        CCurve2D* curve = item->EnsureCurve(AIX_CHANNEL_POSITION);
        if (curve == nullptr) {
            return;
        }
        // Cleared first so that exactly one node remains, which the next call reads back as the
        // current value.
        curve->Clear();
        curve->AddNode(Vec2{x, 0.5f}, false);
    }
}
