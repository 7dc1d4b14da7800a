// CSaveSystem: save games and player profiles: the profile folder, the script writer's binary block and
// meta map, save requests and the saving thread, the archive writer, loading, the save list and the names.
#pragma once

// The scripts build an archive's "bin" entry in one binary block: BeginBinary opens it (false while one is
// open), WriteBinary appends, and the archive writer (DataFinalize) takes it. The meta map holds the
// attributes of the archive's meta element. Both belong to the main thread, the only one that enters the
// script VM; no lock. An asynchronous save runs its script hooks on the main thread at the frame after the
// request, moves what they wrote into jobs (SaveJob.h) and lets the "Saving Thread" write the archives while
// the game runs on; the next frame after that ends the save. Archives are zip files in the profile's folder
// (taken at the request), built whole in memory and replaced atomically; every reader goes through one
// bounded reader (SaveArchiveReader.h). Nothing is written while no profile is active. The shell and the
// renderer are reached through SaveServices.h.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/DynArray.h"
#include "core/Map.h"
#include "core/MemoryTags.h"
#include "core/String.h"
#include "saves/SaveJob.h"
#include "script/host/ScriptObject.h"

class CCreatureAnimStateStore;
class CSavingThread;

// An archive entry being written: takes (bytes, count); false when the bytes could not be written.
class IArchiveWriter {
public:
    virtual ~IArchiveWriter() = default;
    virtual bool Write(const void* bytes, uint32_t count) = 0;
};

// An archive entry being read: fills (buffer, count); false when fewer bytes remain.
class IArchiveReader {
public:
    virtual ~IArchiveReader() = default;
    virtual bool Read(void* buffer, uint32_t count) = 0;
};

// What a script or menu asked to be saved.
struct CSaveRequest {
    int32_t mode = 0;  // 0 world, 1 profile, 2 world and profile
    bool immediate = false;
    bool areaInitial = false;
    bool finalSave = false;
    String areaName;              // the level, for the prepared initial shot
    String checkpoint;            // kept for the script writer
    String saveName;              // "quicksave" or empty
    bool wantsThumbnail = false;  // the world archive's screenshot is the renderer's captured thumbnail
    bool uniqueName = false;      // the world archive gets a new name "f<N><name>" (final saves)
};

class CLowLevelMutex;

// One profile of the profile list: the folder's path as the scan gave it, the profile name (the folder name
// in lower case) and a number the list leaves 0.
struct StringPairWithIndex {
    String first;
    String second;
    int32_t third = 0;
};
using TProfileList = TDynArray<StringPairWithIndex, TaggedAllocator<MEMTAG_DYNARRAY>>;

class CSaveSystem {
public:
    // One row of the save list.
    struct CSave {
        String name;        // the archive's file name without folder and extension ("save_...")
        String level;       // lower case
        String checkpoint;  // lower case
        int32_t difficulty = 0;
        bool isFinal = false;
        int64_t timestamp = 0;  // seconds since 1970
        String unused;          // left empty by the list
    };
    using CSaveArray = TDynArray<CSave, TaggedAllocator<MEMTAG_DYNARRAY>>;

    static constexpr uint32_t kListBufferBytes = 500000;  // one meta or screenshot of the list: 499,999 bytes
    static constexpr uint32_t kLoadMetaBytes = 50000;     // the load's meta: 49,999 bytes
    // Longest save name a request may carry.
    static constexpr int32_t kMaxSaveNameLength = 64;

    CSaveSystem();
    ~CSaveSystem();
    CSaveSystem(const CSaveSystem&) = delete;
    CSaveSystem& operator=(const CSaveSystem&) = delete;

    // The constant names: "save_", "profile.bin", "profiles.cfg", "bin".
    const String& GetSavePrefix() const { return m_savePrefix; }
    const String& GetProfileFileName() const { return m_profileFileName; }
    const String& GetProfilesListFileName() const { return m_profilesListFileName; }
    const String& GetBinaryExtension() const { return m_binaryExtension; }

    // The profiles base path, a backslash and the active profile's name; empty when no profile is active.
    String GetProfileFolder() const;

    // --- Profiles (SaveSystemProfiles.cpp) ---
    // A profile is a folder under <user folder>\profiles named by the profile's lower-case name, holding
    // profile.bin (the scripts' profile data), config.cfg, binds.cfg and the saves. The active one is
    // remembered in <user folder>\profiles.cfg. Main thread, except LoadProfile, which the init thread also
    // runs at start-up (through LoadActiveProfile).
    static constexpr int32_t kMaxProfileNameLength = 16;
    // Start-up: profiles folder := userFolder + "\profiles" (not created); the profile profiles.cfg names
    // becomes active when its folder exists (exact lower-case name), else the first folder in name order,
    // else none. A profiles.cfg that cannot be read (no "active_profile" line) is renamed beside itself
    // ("profiles.cfg.damaged", then "...damaged2" and on) with one console line, so the next write keeps it.
    void InitProfiles(const String& userFolder);
    void KeepUnreadableProfilesList(const String& listPath) const;
    // Start-up, on the init thread: clears the active name and loads that profile without re-applying its
    // settings; none is active when that fails.
    void LoadActiveProfile();
    // Empties the list and appends one entry per sub-folder of the profiles folder whose name is a valid profile
    // name, in name order.
    void EnumerateProfiles(TProfileList& list) const;
    // Writes "active_profile = <name>\n" to profiles.cfg, replacing it whole; true when written.
    bool WriteActiveProfile();
    // Whether a typed name may become a profile folder: 1 to 16 characters, not only blanks, no "/", "\", ":" or
    // control characters, and not starting with "." (so never "." or "..").
    static bool IsValidProfileName(const String& name);
    // Makes the folder of the lower-cased name with a profile.bin holding only its meta (steam, timestamp)
    // and the settings files: the active profile's (after writing the running settings to it), or, with none
    // or when they cannot be copied, the shipped defaults, executed and then written from the running
    // settings. Does not make it active. False for an invalid name, a folder that exists (any letter case),
    // or an archive or copied default file that cannot be written.
    bool CreateProfile(const String& name, bool steam);
    // Removes the profile's folder with everything in it (links are removed, never followed). False for an
    // invalid name, the active profile (any letter case) or anything left behind.
    bool DeleteProfile(const String& name);
    // Makes the lower-cased profile active and gives its data to the scripts ("Load", or "CreateProfile" for
    // a new one; the backup profile.binb when profile.bin is refused or unreadable; unreadable archives are
    // moved aside before fresh data are made), then "CheckAchievements". reapplySettings switches the running
    // game to the profile's settings files, restarting sound or video where a changed setting needs it.
    // Writes profiles.cfg. False, nothing changed, for an empty or invalid name; false with the previous
    // profile active again when the scripts refuse its data; false (though active) when data\default.cfg
    // cannot be run.
    bool LoadProfile(const String& name, bool reapplySettings);

    // --- Profile statistics (SaveProfileStats.cpp) ---
    // One statistic: an integer or a float.
    struct CProfileStat {
        bool integer = true;
        float floatValue = 0.0f;
        int32_t intValue = 0;
        // The float truncated toward zero (0 for NaN, clamped to the int range).
        int32_t AsInt() const;
        float AsFloat() const { return integer ? float(intValue) : floatValue; }
    };
    // The statistics by key; Get finds or inserts (a new record reads integer 0).
    class CProfileStats : public TMap<String, CProfileStat, TaggedAllocator<MEMTAG_MAP>> {
    public:
        CProfileStat& Get(const String& key);
    };
    // Empties stats and reads the fifteen statistics of q_World.qm_User.qm_Profile (0 where missing). Main
    // thread.
    void CollectProfileStats(CProfileStats& stats);

    // --- Loading (SaveSystemLoad.cpp, main thread)
    // Loads the active profile's archive "<name>.bin" (name includes "save_") into the scripts' "LoadWorld";
    // true when they accepted it. A name with a separator or ".." is refused. setDifficulty restores the
    // saved difficulty. Success sets g_last_savegame.
    bool Load(const String& name, bool setDifficulty);
    // Loads "save_" + g_last_savegame.
    bool ResumeGame();
    // The script value of an archive's "bin" bytes: after "BIN" a script-value stream, else script text run
    // in a sandbox (a root table of its own holding only CString, CPPVec and CPPQuat, an instruction budget)
    // whose result must survive the script-value stream's round trip. The bool false when either fails.
    // `source` names the file in the console's refusal messages.
    ScriptObject DeserializeValue(const uint8_t* bytes, uint32_t length, const String& source = String());
    // "LoadWorld"(value, areaInitial) on the script world; true when it answered non-zero.
    bool ScriptLoadWorld(const uint8_t* bytes, uint32_t length, bool areaInitial, const String& source = String());
    // Without bytes "CreateProfile"(name) (true), else "Load"(value) on the world's qm_User.qm_Profile.
    bool ScriptLoadProfile(const uint8_t* bytes, uint32_t length, const String& name, const String& source = String());
    // Instructions one sandboxed text block may run.
    static constexpr uint32_t kSandboxInstructionBudget = 1000000;
    // Bytes the allocations of one sandboxed text block may take over its whole run (frees give nothing back):
    // a saved world's value takes a few MB, while a hostile block that sizes arrays or doubles strings, or
    // makes and drops large arrays in a loop, would otherwise take all the machine's memory or minutes of work.
    static constexpr uint32_t kSandboxMemoryBudget = 64u * 1024u * 1024u;

    // --- What the application shell's frame, quit and shutdown call.
    // True while a save is being prepared or written (as IsOperating).
    bool IsSaving() const;
    // The save system's frame (main thread): runs a requested save's script phase, ends a written one and
    // hides the indicator once it has shown long enough.
    void Update();
    // Lets the scripts write their profile data ("Save" on the world's qm_User.qm_Profile); true when it
    // answered non-zero.
    bool ScriptSaveProfile();
    // "SaveWorld"(areaInitial, areaName) on the script world; true when it answered non-zero.
    bool ScriptSaveWorld(bool areaInitial, const String& areaName);
    // Runs a requested or running save to its end on the calling (main) thread.
    void WaitForSave();
    // Writes the archive of the open block (kind 0 a save, 1 the profile) and frees the block; true when the
    // archive replaced its file whole. False, writing nothing, without a block (the meta map is kept then),
    // without an active profile, for a request name that fails IsValidSaveName, or when a step fails (the
    // old file stays as it was).
    bool DataFinalize();
    // "data\initial_shots\finalshot.png" for a final save, else "data\initial_shots\initialshot_<area>.png".
    String GetInitialShotPath(const String& area) const;
    // The profile archive's "bin" entry into a new buffer (tag 8) of its size + 1 with a NUL after the data;
    // length 0 and false when the archive or entry is missing or damaged. The buffer, when made, is the
    // caller's (free it through g_memoryManager) even on failure.
    bool ReadArchiveEntry(const String& path, uint32_t& length, uint8_t*& bytes) const;

    // --- The save list ---
    // Fills rows with the listed saves whose final flag equals `isFinal`, oldest first (equal times by
    // name), and recounts both cached counts over every listed save of the folder. Stray temporaries of
    // interrupted writes are deleted.
    void ListSaves(CSaveArray& rows, bool isFinal);
    // One archive as the list reads it (bytes of the whole file; name without folder and extension): false
    // when it is damaged, foreign or of an old version, else the row (always filled, whatever its final
    // flag) and the screenshot's bytes (empty when there is none or it is larger than the list's buffer).
    static bool ReadListRow(const uint8_t* bytes, size_t size, const String& name, CSave& row,
                            std::vector<uint8_t>& screenshot);
    // The cached final (true) or normal count, listing the folder first when either is not counted.
    int32_t EnsureSaveInfoLoaded(bool isFinal);
    // Forgets the cached counts and deletes the save (name includes "save_"); true when it was deleted.
    bool DeleteSave(const String& name);
    // The MD5 of "level\checkpoint\difficulty" from the meta map in 32 lowercase hexadecimal digits;
    // missing keys are inserted empty, and any empty part gives an empty name.
    String MakeSaveName();
    // Whether a requested save name may become part of a file name: at most 64 characters, no "/", "\",
    // ":" or control characters, and not starting with ".". The empty name (derived later) passes.
    static bool IsValidSaveName(const String& name);
    int32_t GetNormalSaveCount() const { return m_normalSaveCount; }
    int32_t GetFinalSaveCount() const { return m_finalSaveCount; }

    // --- The script writer (QSaveGameSystem) ---
    // Opens a block of 1,000,000 bytes for a save (kind 0) or profile (kind 1) archive and clears the meta
    // map; false, changing nothing, while a block is open.
    bool BeginBinary(int32_t kind);
    // Appends to the open block, growing it to capacity + length + 1,000,000 when the room is short; false
    // (nothing appended) without an open block or when it cannot grow.
    bool WriteBinary(const void* bytes, uint32_t length);
    // Hands the block over (the archive writer's part) and closes it; the next BeginBinary succeeds.
    void EndBinary();
    bool HasBinary() const { return m_binary != nullptr; }
    const uint8_t* GetBinary() const { return m_binary; }
    uint32_t GetBinaryLength() const { return m_binaryLength; }
    uint32_t GetBinaryCapacity() const { return m_binaryCapacity; }
    int32_t GetWriterKind() const { return m_writerKind; }
    void SetMeta(const String& key, const String& value);
    // The value of a meta entry; empty when there is none.
    String GetMeta(const String& key) const;
    bool HasMeta(const String& key) const;
    const TMap<String, String>& GetMetaMap() const { return m_meta; }

    // A save request (main thread). Immediate: mode 1 writes the profile now (DataFinalize's result), other
    // modes false. Final: both archives now, true when both were written. Else the request is recorded, the
    // indicator shown, the thumbnail asked for and the game paused until the next Update has run the scripts;
    // false in benchmark mode and while a save runs (nothing recorded then).
    bool RequestSave(int32_t mode, bool immediate, bool areaInitial, bool finalSave, const String& areaName,
                     const String& checkpoint, const String& saveName);
    // The last request (its flags and checkpoint serve the script writer).
    const CSaveRequest& GetRequest() const { return m_request; }
    // Replaces the recorded request; what the request path stores before the archives are written.
    void SetRequest(const CSaveRequest& request) { m_request = request; }
    String GetCheckpoint() const { return m_request.checkpoint; }
    int32_t GetSavingState() const;
    void SetSavingState(int32_t state);
    int32_t GetIndicatorHandle() const { return m_indicatorHandle; }
    // Compares the first `count` bytes with "BIN" (callers pass 3); rest is bytes + count when they match,
    // else bytes.
    static bool HasBinaryMarker(uint32_t count, const uint8_t* bytes, const uint8_t*& rest);
    // True while a save is being prepared or written.
    bool IsOperating() const;
    // The active profile's name; empty when none is active.
    const String& GetCurrentProfileName() const { return profileName; }
    // Whether the profile's last save archive exists / the profile folder holds a save archive.
    bool CanResumeGame() const;
    bool CanLoadGame() const;
    // Whether the engine runs the benchmark (saves are refused then).
    bool IsBenchmarkMode() const;

    // The creature animation states the next save writes; made on first use.
    CCreatureAnimStateStore* GetPendingAnimStates();
    // The states the last loaded save read; null before a load and after a failed one.
    CCreatureAnimStateStore* GetLoadedAnimStates() const { return m_loadedAnimStates; }

    // The creature animation states as the archive entry "data" (SaveAnimationStates.cpp).
    static bool WriteAnimationStates(const CCreatureAnimStateStore& store, IArchiveWriter& writer);
    // Reads the entry into the store, records sorted by key; false (store emptied) for another version or
    // an entry cut short.
    static bool ReadAnimationStates(CCreatureAnimStateStore& store, IArchiveReader& reader);

    // The per-user "profiles" folder, holding one folder per profile (set by the profile code).
    String profilesBasePath;
    // The active profile; empty when none is active.
    String profileName;

private:
    // Moves the open block, the meta map and the pending animation states into a job for `folder`; false
    // (the block freed) when there is nothing to write or the name is refused. A profile's configuration
    // files are written then.
    bool PrepareJob(CSaveJob& job, const String& folder);
    // Ends a written job on the main thread: frees the block, sets g_last_savegame.
    void EndJob(CSaveJob& job);
    // The script phase of an asynchronous save, on the main thread.
    void RunScriptPhase();
    // Hands the first jobCount prepared jobs to the "Saving Thread", which sets the saving state 2 when done.
    void StartSavingThread(uint32_t jobCount);
    // Ends a finished asynchronous save on the main thread.
    void EndSave();
    // Free a store the save system held; the caller forgets its pointer.
    static void DestroyPendingAnimStates(CCreatureAnimStateStore* store);
    static void DestroyLoadedAnimStates(CCreatureAnimStateStore* record);

    // The profile load's fallbacks and the settings switch (SaveSystemProfiles.cpp).
    bool LoadProfileData(const String& name);
    bool ReapplySettings();

    String m_userFolder;
    String m_savePrefix;
    String m_profileFileName;
    String m_profilesListFileName;
    String m_binaryExtension;
    int32_t m_savingState = -1;
    std::atomic<bool> m_operating{false};
    CLowLevelMutex* m_stateLock = nullptr;
    int32_t m_indicatorHandle = -1;
    double m_indicatorStart = 0.0;
    // The asynchronous save: its folder (taken at the request), whether it asked for the thumbnail and set
    // the loading pause, the jobs its script phase prepared and the thread that writes them.
    String m_requestFolder;
    bool m_requestedThumbnail = false;
    bool m_setLoadingPause = false;
    bool m_inScriptPhase = false;
    CSaveJob m_jobs[2];
    CSavingThread* m_thread = nullptr;
    int32_t m_normalSaveCount = -1;
    int32_t m_finalSaveCount = -1;

    uint8_t* m_binary = nullptr;
    uint32_t m_binaryLength = 0;
    uint32_t m_binaryCapacity = 0;
    int32_t m_writerKind = 0;
    TMap<String, String> m_meta;
    CSaveRequest m_request;
    CCreatureAnimStateStore* m_pendingAnimStates = nullptr;
    CCreatureAnimStateStore* m_loadedAnimStates = nullptr;
};

extern CSaveSystem g_saveSystem;
