// CSaveSystem: save games and player profiles; so far the profile folder, the script writer's binary block
// and meta map, and the current save request.
#pragma once

// The scripts build an archive's "bin" entry in one binary block: BeginBinary opens it (false while one is
// open), WriteBinary appends, and the archive writer takes it. The meta map holds the attributes of the
// archive's meta element. Both are written by the thread that runs the script save hooks; no lock.

#include <cstdint>

#include "core/Map.h"
#include "core/String.h"

class CCreatureAnimStateStore;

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
    String areaName;    // the level, for the prepared initial shot
    String checkpoint;  // kept for the script writer
    String saveName;    // "quicksave" or empty
};

class CSaveSystem {
public:
    CSaveSystem();

    // The profiles base path, a backslash and the active profile's name; empty when no profile is active.
    String GetProfileFolder() const;
    // Lists the profile folders under the user folder and makes the one "profiles.cfg" names active.
    void InitProfiles();
    // Loads the active profile's data (its scripts' data and settings).
    void LoadActiveProfile();

    // --- What the application shell's frame, quit and shutdown call.
    // True while a save is being written (the saving flag).
    bool IsSaving() const;
    // The save system's frame: advances a running save.
    void Update();
    // Lets the scripts write their profile data.
    void ScriptSaveProfile();
    // Writes the profile archive.
    void DataFinalize();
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

    // Records the request and starts the save; false until saves are written (and in benchmark mode, while
    // a save runs, ...).
    bool RequestSave(int32_t mode, bool immediate, bool areaInitial, bool finalSave, const String& areaName,
                     const String& checkpoint, const String& saveName);
    // The last request (its flags and checkpoint serve the script writer).
    const CSaveRequest& GetRequest() const { return m_request; }
    // True while a save is being prepared or written.
    bool IsOperating() const;
    // The active profile's name.
    const String& GetActiveProfile() const { return profileName; }
    // Whether the profile's last save archive exists / the profile folder holds a save archive.
    bool CanResumeGame() const;
    bool CanLoadGame() const;
    // Whether the engine runs the benchmark (saves are refused then).
    bool IsBenchmarkMode() const;

    // The creature animation states as the archive entry "data" (SaveAnimationStates.cpp).
    static bool WriteAnimationStates(const CCreatureAnimStateStore& store, IArchiveWriter& writer);
    // Reads the entry into the store, records sorted by key; false (store emptied) for another version or
    // an entry cut short.
    static bool ReadAnimationStates(CCreatureAnimStateStore& store, IArchiveReader& reader);

    // Stand-in until saves exist: the frames a running save still needs (saving while above 0).
    int32_t m_standInSaveFrames = 0;

    // The folder that holds one folder per profile.
    String profilesBasePath;
    // The active profile; empty when none is active.
    String profileName;

private:
    uint8_t* m_binary = nullptr;
    uint32_t m_binaryLength = 0;
    uint32_t m_binaryCapacity = 0;
    int32_t m_writerKind = 0;
    TMap<String, String> m_meta;
    CSaveRequest m_request;
};

extern CSaveSystem g_saveSystem;
