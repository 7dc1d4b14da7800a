// CSaveSystem: the object, the profile folder, the script writer's binary block and meta map, and the save
// request.
#include "saves/SaveSystem.h"

#include <cstring>

#include "core/LowLevelMutex.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/Placeholder.h"
#include "core/ShellTrace.h"
#include "core/StringConstants.h"

CSaveSystem g_saveSystem;

CSaveSystem::CSaveSystem()
    : m_savePrefix("save_"), m_profileFileName("profile.bin"), m_profilesListFileName("profiles.cfg"),
      m_binaryExtension("bin") {
    m_stateLock = CLowLevelMutex::Create();
    if (m_stateLock) m_stateLock->Init();
    m_operationLock = CLowLevelMutex::Create();
    if (m_operationLock) m_operationLock->Init();
}

// The block and the animation stores are left to the process's end.
CSaveSystem::~CSaveSystem() {
    m_meta.Clear();
    DestroyLowLevelMutex(&m_stateLock);
    DestroyLowLevelMutex(&m_operationLock);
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

bool CSaveSystem::IsSaving() const {
    IQ_PLACEHOLDER();
    return m_standInSaveFrames > 0;
}

void CSaveSystem::Update() {
    IQ_PLACEHOLDER();
    ShellTrace("CSaveSystem::Update");
    if (m_standInSaveFrames > 0) {
        --m_standInSaveFrames;
    }
}

void CSaveSystem::ScriptSaveProfile() {
    IQ_PLACEHOLDER();
    ShellTrace("ScriptSaveProfile");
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
    m_meta.Clear();
    return true;
}

bool CSaveSystem::WriteBinary(const void* bytes, uint32_t length) {
    if (!m_binary) return false;
    if (m_binaryCapacity - m_binaryLength < length) {
        const uint64_t grown = uint64_t(m_binaryCapacity) + length + SaveSystemLocal::kBinaryBlockBytes;
        if (grown > UINT32_MAX) return false;
        void* block = g_memoryManager->Alloc(uint32_t(grown), MEMTAG_SAVE);
        if (!block) return false;
        std::memcpy(block, m_binary, m_binaryLength);
        g_memoryManager->Free(m_binary);
        m_binary = static_cast<uint8_t*>(block);
        m_binaryCapacity = uint32_t(grown);
    }
    if (length) std::memcpy(m_binary + m_binaryLength, bytes, length);
    m_binaryLength += length;
    return true;
}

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
    m_request.mode = mode;
    m_request.immediate = immediate;
    m_request.areaInitial = areaInitial;
    m_request.finalSave = finalSave;
    m_request.areaName = areaName;
    m_request.checkpoint = checkpoint;
    m_request.saveName = saveName;
    // The saving thread, the indicator and the archives come with the save system.
    IQ_PLACEHOLDER();
    return false;
}

bool CSaveSystem::IsOperating() const {
    IQ_PLACEHOLDER();
    return m_standInSaveFrames > 0;
}

bool CSaveSystem::CanResumeGame() const {
    IQ_PLACEHOLDER();
    return false;
}

bool CSaveSystem::IsBenchmarkMode() const {
    IQ_PLACEHOLDER();
    return false;
}
