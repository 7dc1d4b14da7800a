// CSaveSystem's archive writer (DataFinalize), the initial-shot path and the profile archive's entry reader.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "anim/AnimTreeState.h"
#include "console/CVarTable.h"
#include "console/Configuration.h"
#include "core/CrtRand.h"
#include "core/FileDataSimpleXMLNode.h"
#include "core/FileSystem.h"
#include "core/MemoryManager.h"
#include "core/ShellTrace.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/Directory.h"
#include "saves/SaveArchiveReader.h"
#include "saves/SaveArchiveWriter.h"
#include "saves/SaveServices.h"
#include "saves/SaveSystem.h"

namespace SaveSystemArchiveLocal {

constexpr int kImageBufferBytes = 500000;
constexpr int kImageBufferGrowth = 250000;

String Join(const String& folder, const String& name) {
    return String::Format("%s\\%s", folder.c_str(), name.c_str());
}

// The meta element: the map's entries by key text (so archives are repeatable), then the fixed ones.
bool WriteMeta(CSaveArchiveWriter& archive, const TMap<String, String>& meta, int32_t kind, int64_t timestamp) {
    std::vector<std::pair<String, String>> entries;
    for (TMapIterator<String, String> it(const_cast<TMap<String, String>&>(meta)); !it.IsEnd(); it.Advance()) {
        entries.push_back(std::pair<String, String>(it->key, it->value));
    }
    std::sort(entries.begin(), entries.end(), [](const std::pair<String, String>& a, const std::pair<String, String>& b) {
        return std::strcmp(a.first.c_str(), b.first.c_str()) < 0;
    });
    CFileDataSimpleXMLNode::NodePtr node(new CFileDataSimpleXMLNode(String("meta")));
    if (!node) return false;
    for (const std::pair<String, String>& entry : entries) {
        node->SetAttribute(entry.first, entry.second);
    }
    node->SetAttribute(String("version"), String("1.5"));
    if (kind == 1) node->SetAttribute(String("steam"), String("0"));
    node->SetAttribute(String("timestamp"), String::Format("%lld", static_cast<long long>(timestamp)));
    TDynArray<char, TaggedAllocator<MEMTAG_XML>> text;
    if (!node->Write(text)) return false;
    return archive.WriteEntry("meta", text.Data(), text.Count());
}

// The prepared image, read whole; false (no entry) when it is missing, empty or larger than an entry may be.
bool ReadImageFile(const String& path, std::vector<uint8_t>& bytes) {
    if (!g_fileSystem) return false;
    int capacity = kImageBufferBytes;
    while (true) {
        bytes.resize(size_t(capacity));
        const int read = g_fileSystem->ReadFileToBuffer(bytes.data(), capacity, path);
        if (read <= 0) return false;
        if (read < capacity) {
            bytes.resize(size_t(read));
            return true;
        }
        if (capacity > int(CSaveArchiveReader::kMaxEntryBytes)) return false;
        capacity += kImageBufferGrowth;
    }
}

// The archive at the path when it reads back with a good "bin" entry; false otherwise.
bool ReadGoodArchive(const String& path, std::vector<uint8_t>& bytes) {
    CSaveArchiveReader reader;
    std::vector<uint8_t> bin;
    return CSaveArchiveReader::LoadFile(path.c_str(), bytes) && reader.Open(bytes.data(), bytes.size()) &&
           reader.ReadEntry("bin", bin);
}

}  // namespace SaveSystemArchiveLocal

String CSaveSystem::GetInitialShotPath(const String& area) const {
    if (m_request.finalSave) return String("data\\initial_shots\\finalshot.png");
    return String::Format("data\\initial_shots\\initialshot_%s.png", area.c_str());
}

bool CSaveSystem::DataFinalize() {
    using namespace SaveSystemArchiveLocal;
    ShellTrace("DataFinalize");
    if (!m_binary) return false;
    const int32_t kind = m_writerKind;
    const bool result = WriteArchive();
    EndBinary();
    if (kind == 1) WriteConfigFile(GetProfileFolder());
    return result;
}

bool CSaveSystem::WriteArchive() {
    using namespace SaveSystemArchiveLocal;
    const String folder = GetProfileFolder();
    if (folder.IsEmpty()) return false;
    iq::os::CreateDirectoryTree(folder.c_str());

    String path;
    String fileName;
    if (m_writerKind == 0) {
        String name = m_request.saveName;
        if (name.IsEmpty()) {
            name = MakeSaveName();
        } else if (!IsValidSaveName(name)) {
            return false;
        }
        if (m_request.uniqueName) {
            int32_t n = CrtRand() % 9000 + 1000;
            do {
                fileName = String::Format("%sf%d%s", m_savePrefix.c_str(), n++, name.c_str());
                path = String::Format("%s.%s", Join(folder, fileName).c_str(), m_binaryExtension.c_str());
            } while (iq::os::GetFileSize(path.c_str()) >= 0);
        } else {
            fileName = String::Format("%s%s", m_savePrefix.c_str(), name.c_str());
            path = String::Format("%s.%s", Join(folder, fileName).c_str(), m_binaryExtension.c_str());
        }
    } else {
        path = Join(folder, m_profileFileName);
        // The backup is only ever replaced by an archive that reads back, so it always holds the last good one.
        std::vector<uint8_t> previous;
        if (ReadGoodArchive(path, previous)) {
            iq::os::WriteFileAtomic(String::Format("%sb", path.c_str()).c_str(), previous.data(), previous.size());
        }
    }
    const int64_t timestamp = GetSaveServices().currentTime();

    CSaveArchiveWriter archive;
    bool ok = WriteMeta(archive, m_meta, m_writerKind, timestamp);
    CCreatureAnimStateStore& states = GetPendingCreatureAnimStates();
    if (!states.records.empty() || !states.names.empty() || !states.blob.empty()) {
        ok = ok && archive.BeginEntry("data") && WriteAnimationStates(states, archive) && archive.EndEntry();
        states.Clear();
    }
    ok = ok && archive.WriteEntry("bin", m_binary, m_binaryLength);
    if (ok && m_writerKind == 0) {
        const uint8_t* thumbnail = nullptr;
        uint32_t thumbnailBytes = 0;
        std::vector<uint8_t> image;
        if (m_request.wantsThumbnail) {
            if (GetSaveServices().capturedThumbnail(&thumbnail, &thumbnailBytes) && thumbnailBytes > 0) {
                ok = archive.WriteEntry("screenshot", thumbnail, thumbnailBytes);
                GetSaveServices().releaseThumbnail();
            }
        } else if (ReadImageFile(GetInitialShotPath(m_request.areaName), image)) {
            ok = archive.WriteEntry("screenshot", image.data(), uint32_t(image.size()));
        }
    }
    ok = archive.Finish() && ok;
    if (!ok) return false;
    const std::vector<uint8_t>& bytes = archive.Bytes();
    if (!iq::os::WriteFileAtomic(path.c_str(), bytes.data(), bytes.size())) return false;
    if (m_writerKind == 0 && !m_request.finalSave) {
        g_last_savegame.TrySet(fileName.GetReplaced(m_savePrefix, String()));
    }
    return true;
}

bool CSaveSystem::ReadArchiveEntry(const String& path, uint32_t& length, uint8_t*& bytes) const {
    length = 0;
    bytes = nullptr;
    std::vector<uint8_t> file;
    std::vector<uint8_t> entry;
    CSaveArchiveReader reader;
    if (!CSaveArchiveReader::LoadFile(path.c_str(), file) || !reader.Open(file.data(), file.size())) return false;
    const int64_t size = reader.GetEntrySize("bin");
    if (size < 0 || size > int64_t(CSaveArchiveReader::kMaxEntryBytes)) return false;
    bytes = static_cast<uint8_t*>(g_memoryManager->Alloc(uint32_t(size) + 1, MEMTAG_SAVE));
    if (!bytes) return false;
    if (!reader.ReadEntry("bin", entry) || entry.size() != uint64_t(size)) return false;
    if (size) std::memcpy(bytes, entry.data(), size_t(size));
    bytes[size] = 0;
    length = uint32_t(size);
    return length != 0;
}
