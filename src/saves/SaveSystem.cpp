// CSaveSystem: the object, the profile folder, the script writer's binary block and meta map, and the save
// request.
#include "saves/SaveSystem.h"

#include <cstring>

#include "console/CVarTable.h"
#include "core/FileSystem.h"
#include "core/LowLevelMutex.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/ShellTrace.h"
#include "core/StringConstants.h"
#include "core/Thread.h"
#include "platform/os/Clock.h"
#include "platform/os/Directory.h"
#include "platform/os/Thread.h"
#include "saves/SaveServices.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/vm/SCVM.h"

// Runs saves either at once on the calling thread or spread over frames. An asynchronous request
// goes through m_savingState: RequestSave sets -1, Update moves it to 0 and runs the scripts,
// RunScriptPhase sets 1 once jobs are ready, and the saving thread sets 2, on which Update ends
// the save. The scripts fill one shared binary block and the meta map, so each archive must be
// taken from them before the next script hook runs. m_operating stays true from request to end and
// refuses further asynchronous requests; m_stateLock guards the state changes.
CSaveSystem g_saveSystem;

// Writes the prepared archives, then marks the save done; touches nothing else of the save system.
class CSavingThread : public CThread {
public:
    explicit CSavingThread(CSaveSystem& owner) : m_owner(owner) {}
    // Waits here, not in the base class, because Run uses this class's members, which are gone by
    // the time the base destructor runs.
    ~CSavingThread() override { Wait(); }

    CSaveJob* jobs = nullptr;
    uint32_t jobCount = 0;

    uint32_t Run() override {
        SetThreadName(iq::os::CurrentThreadId(), "Saving Thread");
        for (uint32_t i = 0; i < jobCount; ++i) {
            // The outcome stays in the job's result field, so a failed profile archive does not
            // keep the world archive from being written.
            WriteSaveJob(jobs[i]);
        }
        // Must come last: state 2 tells the main thread that it may end the save and reset the
        // jobs.
        m_owner.SetSavingState(2);
        return 0;
    }

private:
    CSaveSystem& m_owner;
};

namespace SaveSystemLocal {

constexpr float kIndicatorFade = 0.2f;
constexpr double kIndicatorSeconds = 4.0;
constexpr uint32_t kHighWordFlags = 0xFFFF0000u;

// True when the script call answered with a non-zero payload.
bool CallAnsweredTrue(CScriptCall& call) {
    ScriptObject result;
    call.CallWithResult(result);
    return !result.IsNull() && result.m_Payload != 0;
}

// The world's qm_User.qm_Profile; null when any step is missing.
ScriptObject ProfileObject() {
    ScriptObject world;
    GetScriptWorld(world);
    if (world.IsNull()) return world;
    ScriptObject user = world.GetValueByName("qm_User");
    if (user.IsNull()) return user;
    return user.GetValueByName("qm_Profile");
}

}  // namespace SaveSystemLocal

CSaveSystem::CSaveSystem()
    : m_savePrefix("save_"),
      m_profileFileName("profile.bin"),
      m_profilesListFileName("profiles.cfg"),
      m_binaryExtension("bin") {
    m_stateLock = CLowLevelMutex::Create();
    if (m_stateLock) m_stateLock->Init();
}

// The block is left to the process's end.
CSaveSystem::~CSaveSystem() {
    m_meta.Clear();
    DestroyPendingAnimStates(m_pendingAnimStates);
    m_pendingAnimStates = nullptr;
    DestroyLoadedAnimStates(m_loadedAnimStates);
    m_loadedAnimStates = nullptr;
    // Deleting the thread waits for it, and its last step takes m_stateLock, so this must precede
    // destroying the mutex.
    delete m_thread;
    m_thread = nullptr;
    DestroyLowLevelMutex(&m_stateLock);
}

int32_t CSaveSystem::GetSavingState() const {
    ScopedLock guard(const_cast<CLowLevelMutex**>(&m_stateLock));
    return m_savingState;
}

void CSaveSystem::SetSavingState(int32_t state) {
    ScopedLock guard(&m_stateLock);
    m_savingState = state;
}

bool CSaveSystem::HasBinaryMarker(uint32_t count, const uint8_t* bytes, const uint8_t*& rest) {
    rest = bytes;
    // The limit of 3 keeps the comparison within the marker's letters. A count of 0 matches any
    // non-null pointer and leaves rest at bytes.
    if (count > 3 || !bytes || std::memcmp(bytes, "BIN", count) != 0) return false;
    rest = bytes + count;
    return true;
}

String CSaveSystem::GetProfileFolder() const {
    if (profileName.IsEmpty()) {
        return g_emptyString;
    }
    String folder = CStringBuffer::Concat(profilesBasePath, g_strBackslash.c_str(), 1);
    return CStringBuffer::Concat(folder, profileName.c_str(), profileName.Length());
}

bool CSaveSystem::IsSaving() const { return IsOperating(); }

bool CSaveSystem::ScriptSaveProfile() {
    ShellTrace("ScriptSaveProfile");
    const ScriptObject profile = SaveSystemLocal::ProfileObject();
    if (profile.IsNull()) return false;
    CScriptCall call;
    call.BeginMethodByName(profile, "Save");
    return SaveSystemLocal::CallAnsweredTrue(call);
}

bool CSaveSystem::ScriptSaveWorld(bool areaInitial, const String& areaName) {
    ScriptObject world;
    GetScriptWorld(world);
    if (world.IsNull()) return false;
    CScriptCall call;
    call.BeginMethodByName(world, "SaveWorld").PushBool(areaInitial).PushString(areaName.c_str());
    return SaveSystemLocal::CallAnsweredTrue(call);
}

namespace SaveSystemLocal {
constexpr uint32_t kBinaryBlockBytes = 1000000;
}

bool CSaveSystem::BeginBinary(int32_t kind) {
    if (m_binary) return false;
    void* block = g_memoryManager->Alloc(SaveSystemLocal::kBinaryBlockBytes, MEMTAG_SAVE);
    if (!block) return false;
    m_writerKind = kind;
    m_binary = static_cast<uint8_t*>(block);
    m_binaryLength = 0;
    m_binaryCapacity = SaveSystemLocal::kBinaryBlockBytes;
    // Cleared only once the allocation has succeeded, so a refused or failed open leaves the
    // previous meta entries in place.
    m_meta.Clear();
    return true;
}

bool CSaveSystem::WriteBinary(const void* bytes, uint32_t length) {
    if (!m_binary) return false;
    // Compares the free room instead of adding to the length, which could wrap in 32 bits. With
    // capacity 1,000,000 and 999,990 used, appending 20 finds room for 10 and grows the block to
    // 2,000,020.
    if (m_binaryCapacity - m_binaryLength < length) {
        const uint64_t grown = uint64_t(m_binaryCapacity) + length + SaveSystemLocal::kBinaryBlockBytes;
        if (grown > UINT32_MAX) return false;
        void* block = g_memoryManager->Alloc(uint32_t(grown), MEMTAG_SAVE);
        if (!block) return false;
        // The old block is freed only after its content is copied, so a failed allocation above
        // leaves it open and intact. The bytes to append must not lie inside the block, as they
        // are read after this free.
        std::memcpy(block, m_binary, m_binaryLength);
        g_memoryManager->Free(m_binary);
        m_binary = static_cast<uint8_t*>(block);
        m_binaryCapacity = uint32_t(grown);
    }
    if (length) std::memcpy(m_binary + m_binaryLength, bytes, length);
    m_binaryLength += length;
    return true;
}

// Does nothing when no block is open, so it can be called as plain cleanup. The meta map and the
// writer kind are kept.
void CSaveSystem::EndBinary() {
    if (m_binary) g_memoryManager->Free(m_binary);
    m_binary = nullptr;
    m_binaryLength = 0;
    m_binaryCapacity = 0;
}

void CSaveSystem::SetMeta(const String& key, const String& value) { m_meta.Set(key, value); }

String CSaveSystem::GetMeta(const String& key) const {
    const String* value = m_meta.FindValue(key);
    return value ? *value : String();
}

bool CSaveSystem::HasMeta(const String& key) const { return m_meta.FindValue(key) != nullptr; }

bool CSaveSystem::RequestSave(int32_t mode, bool immediate, bool areaInitial, bool finalSave, const String& areaName,
                              const String& checkpoint, const String& saveName) {
    using namespace SaveSystemLocal;
    SSaveServices& services = GetSaveServices();
    if (services.isBenchmarkMode()) return false;
    if (immediate) {
        if (mode != 1) return false;
        // The running save's scripts and block come first; they share the one block.
        WaitForSave();
        ScriptSaveProfile();
        return DataFinalize();
    }
    if (finalSave) {
        // A save still in progress reads m_request in its script phase, so it has to end before
        // the fields are overwritten.
        WaitForSave();
        m_request.mode = mode;
        m_request.immediate = false;
        m_request.areaInitial = areaInitial;
        m_request.finalSave = true;
        m_request.areaName = areaName;
        m_request.checkpoint = checkpoint;
        m_request.saveName = saveName;
        m_request.uniqueName = true;
        m_request.wantsThumbnail = false;
        m_normalSaveCount = -1;
        m_finalSaveCount = -1;
        ScriptSaveProfile();
        // The profile's block must be taken before SaveWorld runs, because BeginBinary refuses
        // while one is open. Both results are stored first, so a failed profile does not skip the
        // world.
        const bool profileWritten = DataFinalize();
        ScriptSaveWorld(true, areaName);
        const bool worldWritten = DataFinalize();
        return profileWritten && worldWritten;
    }

    ScopedLock guard(&m_stateLock);
    if (m_operating) return false;
    m_request.mode = mode;
    m_request.immediate = false;
    m_request.areaInitial = areaInitial;
    m_request.finalSave = false;
    m_request.areaName = areaName;
    m_request.checkpoint = checkpoint;
    m_request.saveName = saveName;
    m_request.uniqueName = false;
    m_normalSaveCount = -1;
    m_finalSaveCount = -1;
    // A profile switch before the archives are written must not move them.
    m_requestFolder = GetProfileFolder();

    m_indicatorStart = services.realTime();
    // The indicator of an earlier save may still be showing; it is stopped here because its handle
    // is about to be replaced.
    if (m_indicatorHandle != -1) services.stopIndicator(m_indicatorHandle, kIndicatorFade);
    m_indicatorHandle = areaInitial ? -1 : services.startIndicator();

    m_request.wantsThumbnail = true;
    if (areaInitial && g_fileSystem && g_fileSystem->FileExists(GetInitialShotPath(areaName))) {
        m_request.wantsThumbnail = false;
    }
    // The request is complete by now; -1 makes the next Update start the script phase.
    m_savingState = -1;
    m_operating = true;
    // Remembered apart from the request so that EndSave releases exactly what was asked for; a
    // profile-only save never asks.
    m_requestedThumbnail = (mode == 0 || mode == 2) && m_request.wantsThumbnail;
    if (m_requestedThumbnail) services.requestThumbnail();
    // Flags 0x00000003 have a clear high word, so the pause is requested; 0x00020001 means loading
    // already holds it, and this save will then leave those flags alone.
    m_setLoadingPause = (services.pauseFlags() & kHighWordFlags) == 0;
    if (m_setLoadingPause) services.requestLoadingPause();
    return true;
}

void CSaveSystem::Update() {
    using namespace SaveSystemLocal;
    ShellTrace("CSaveSystem::Update");
    if (m_operating) {
        ScopedLock guard(&m_stateLock);
        if (m_savingState < 0) {
            m_savingState = 0;
            // Released first because RunScriptPhase and EndSave take the same lock themselves.
            guard.Release();
            RunScriptPhase();
        } else if (m_savingState == 2) {
            guard.Release();
            EndSave();
        }
    }
    // Tested again because EndSave may just have cleared it. An indicator started at 10.0 s stays
    // until the first frame after 14.0 s even if the save took one second; after a longer save it
    // goes in the frame that ends it.
    if (!m_operating && m_indicatorHandle != -1) {
        ScopedLock guard(&m_stateLock);
        SSaveServices& services = GetSaveServices();
        if (services.realTime() - m_indicatorStart > kIndicatorSeconds) {
            services.stopIndicator(m_indicatorHandle, kIndicatorFade);
            m_indicatorHandle = -1;
        }
    }
}

void CSaveSystem::RunScriptPhase() {
    // Makes WaitForSave return at once if a script hook reaches it; otherwise it would loop
    // forever, since the state stays 0 until this function goes on.
    m_inScriptPhase = true;
    const int32_t mode = m_request.mode;
    uint32_t count = 0;
    m_jobs[0] = CSaveJob();
    m_jobs[1] = CSaveJob();
    // A block a script left open belongs to no one; it must not become part of this save.
    EndBinary();
    if (mode == 1 || mode == 2) {
        ScriptSaveProfile();
        // The count advances only for a prepared job, so the jobs are packed from slot 0 and the
        // world takes slot 0 when the profile gave nothing.
        if (PrepareJob(m_jobs[count], m_requestFolder)) ++count;
    }
    if (mode == 0 || mode == 2) {
        if (ScriptSaveWorld(m_request.areaInitial, m_request.areaName) && PrepareJob(m_jobs[count], m_requestFolder)) {
            CSaveJob& job = m_jobs[count++];
            // The wait for the capture is thus limited to 20 sleeps of 10 ms (200 ms) for a world
            // save, or of 100 ms (2 seconds) when the profile is saved too.
            job.captureWaits = job.captureScreenshot ? 20 : 0;
            job.captureWaitMs = mode == 0 ? 10 : 100;
        } else {
            // Frees what a world script wrote before it answered false.
            EndBinary();
        }
    }
    m_inScriptPhase = false;
    SSaveServices& services = GetSaveServices();
    {
        ScopedLock guard(&m_stateLock);
        // Set before the thread starts, or a fast thread's 2 could be overwritten by 1 and the
        // save would never end. With no jobs, 2 lets the next Update finish without a thread.
        m_savingState = count ? 1 : 2;
    }
    // The game runs on while the archives are written; a level load started meanwhile keeps its pause.
    if (m_setLoadingPause && !services.isLevelLoading()) services.clearLoadingFlags();
    m_setLoadingPause = false;
    if (count == 0) return;
    StartSavingThread(count);
}

void CSaveSystem::StartSavingThread(uint32_t jobCount) {
    if (!m_thread) m_thread = new CSavingThread(*this);
    // The thread object is reused between saves, so its previous run must be over before its job
    // fields change.
    m_thread->Wait();
    m_thread->jobs = m_jobs;
    m_thread->jobCount = jobCount;
    m_thread->Start();
}

void CSaveSystem::EndSave() {
    // State 2 is set shortly before Run returns, so the thread may still be leaving.
    if (m_thread) m_thread->Wait();
    for (CSaveJob& job : m_jobs) {
        job.captureScreenshot = false;  // released once below
        // A kind of -1 marks a slot the script phase left unused.
        if (job.kind >= 0) EndJob(job);
        job = CSaveJob();
    }
    // A world save that asked for the thumbnail lets it go even when its script failed.
    if (m_requestedThumbnail) GetSaveServices().releaseThumbnail();
    m_requestedThumbnail = false;
    ScopedLock guard(&m_stateLock);
    // Cleared after the jobs are emptied, so a new request cannot meet old ones. The counts go
    // back to -1 because the folder may hold a new archive.
    m_operating = false;
    m_savingState = 0;
    m_normalSaveCount = -1;
    m_finalSaveCount = -1;
}

// Drives the save by calling Update itself, since no frame runs meanwhile; it therefore belongs on
// the main thread, where scripts may run.
void CSaveSystem::WaitForSave() {
    if (m_inScriptPhase) return;
    while (m_operating) {
        Update();
        if (m_operating) iq::os::SleepMs(1);
    }
}

bool CSaveSystem::IsOperating() const { return m_operating; }

bool CSaveSystem::IsBenchmarkMode() const { return GetSaveServices().isBenchmarkMode(); }
