// CSaveSystem's archive writer (DataFinalize: a save job prepared, written and ended), the initial-shot path and the
// profile archive's entry reader.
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
#include "platform/os/Clock.h"
#include "platform/os/Directory.h"
#include "saves/SaveArchiveReader.h"
#include "saves/SaveArchiveWriter.h"
#include "saves/SaveServices.h"
#include "saves/SaveSystem.h"

namespace SaveSystemArchiveLocal {

// The first read of a prepared image tries 500000 bytes, and each full buffer adds 250000 more. A
// 600000-byte image thus takes two reads, the second into 750000 bytes.
constexpr int kImageBufferBytes = 500000;
constexpr int kImageBufferGrowth = 250000;

String Join(const String& folder, const String& name) { return String::Format("%s\\%s", folder.c_str(), name.c_str()); }

// The meta element: the map's entries by key text (so archives are repeatable), then the fixed ones.
bool WriteMeta(IArchiveWriter& out, const TMap<String, String>& meta, int32_t kind, int64_t timestamp) {
    std::vector<std::pair<String, String>> entries;
    // The iterator takes a non-const map, hence the cast; the loop only copies entries out and
    // leaves the map as it was.
    for (TMapIterator<String, String> it(const_cast<TMap<String, String>&>(meta)); !it.IsEnd(); it.Advance()) {
        entries.push_back(std::pair<String, String>(it->key, it->value));
    }
    std::sort(entries.begin(), entries.end(),
              [](const std::pair<String, String>& a, const std::pair<String, String>& b) {
                  return std::strcmp(a.first.c_str(), b.first.c_str()) < 0;
              });
    CFileDataSimpleXMLNode::NodePtr node(new CFileDataSimpleXMLNode(String("meta")));
    if (!node) return false;
    for (const std::pair<String, String>& entry : entries) {
        node->SetAttribute(entry.first, entry.second);
    }
    // ReadListRow and Load compare this text exactly and refuse any other version, unless the save
    // is marked final_save or area_initial. Changing it here alone would make new ordinary saves
    // unloadable.
    node->SetAttribute(String("version"), String("1.5"));
    if (kind == 1) node->SetAttribute(String("steam"), String("0"));
    // Written as a 64-bit decimal, which ParseTimestamp reads back when the list is sorted.
    node->SetAttribute(String("timestamp"), String::Format("%lld", static_cast<long long>(timestamp)));
    TDynArray<char, TaggedAllocator<MEMTAG_XML>> text;
    if (!node->Write(text)) return false;
    return out.Write(text.Data(), text.Count());
}

// Collects an entry's bytes in memory.
class CVectorArchiveWriter : public IArchiveWriter {
public:
    // Keeps a reference, so the target vector must outlive the writer. Writes append and never
    // clear what the vector already holds.
    explicit CVectorArchiveWriter(std::vector<uint8_t>& target) : bytes(target) {}
    bool Write(const void* data, uint32_t count) override {
        const uint8_t* from = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), from, from + count);
        return true;
    }

private:
    std::vector<uint8_t>& bytes;
};

// The prepared image, read whole; false (no entry) when it is missing, empty or larger than an entry may be.
bool ReadImageFile(const String& path, std::vector<uint8_t>& bytes) {
    if (!g_fileSystem) return false;
    int capacity = kImageBufferBytes;
    while (true) {
        bytes.resize(size_t(capacity));
        const int read = g_fileSystem->ReadFileToBuffer(bytes.data(), capacity, path);
        if (read <= 0) return false;
        // Only a read that leaves room in the buffer proves the whole file was seen. An exactly
        // full buffer may be a cut image, so it is read again from the start with more room.
        if (read < capacity) {
            bytes.resize(size_t(read));
            return true;
        }
        if (capacity > int(CSaveArchiveReader::kMaxEntryBytes)) return false;
        capacity += kImageBufferGrowth;
    }
}

// The archive at the path when it reads back with a good "bin" entry; false otherwise.
bool ReadGoodArchive(const std::string& path, std::vector<uint8_t>& bytes) {
    CSaveArchiveReader reader;
    std::vector<uint8_t> bin;
    // The bin entry is unpacked only to prove that the archive is intact; the caller gets the raw
    // file bytes. They may be filled even when the result is false, so the result must be tested
    // first.
    return CSaveArchiveReader::LoadFile(path.c_str(), bytes) && reader.Open(bytes.data(), bytes.size()) &&
           reader.ReadEntry("bin", bin);
}

}  // namespace SaveSystemArchiveLocal

// A final save uses one shared picture and ignores the area. Otherwise the area names the file:
// "cave" gives data\initial_shots\initialshot_cave.png.
String CSaveSystem::GetInitialShotPath(const String& area) const {
    if (m_request.finalSave) return String("data\\initial_shots\\finalshot.png");
    return String::Format("data\\initial_shots\\initialshot_%s.png", area.c_str());
}

// Runs a whole save on the calling thread. PrepareJob moves everything the write needs out of this
// object, WriteSaveJob works from the job alone, and EndJob frees the block and records the save's
// name. A failed PrepareJob hands over no block, so EndJob is not needed then.
bool CSaveSystem::DataFinalize() {
    ShellTrace("DataFinalize");
    CSaveJob job;
    if (!PrepareJob(job, GetProfileFolder())) return false;
    WriteSaveJob(job);
    EndJob(job);
    return job.result;
}

// Needs an open binary block and returns false at once without one. Later failures only clear ok,
// so that the pending animation states, the block and the profile's config file are still dealt
// with before the return.
bool CSaveSystem::PrepareJob(CSaveJob& job, const String& folder) {
    using namespace SaveSystemArchiveLocal;
    job = CSaveJob();
    if (!m_binary) return false;
    const int32_t kind = m_writerKind;
    bool ok = !folder.IsEmpty();
    String path;
    String fileName;
    if (ok && kind == 0) {
        String name = m_request.saveName;
        if (name.IsEmpty()) {
            // Has to run before WriteMeta, because it also adds missing level, checkpoint and
            // difficulty keys to m_meta.
            name = MakeSaveName();
        } else if (!IsValidSaveName(name)) {
            ok = false;
        }
        if (ok && m_request.uniqueName) {
            // The search starts at a random number from 1000 to 9999 and counts up while a file of
            // that name exists; a negative size means the name is free.
            int32_t n = CrtRand() % 9000 + 1000;
            do {
                fileName = String::Format("%sf%d%s", m_savePrefix.c_str(), n++, name.c_str());
                path = String::Format("%s.%s", Join(folder, fileName).c_str(), m_binaryExtension.c_str());
            } while (iq::os::GetFileSize(path.c_str()) >= 0);
        } else if (ok) {
            fileName = String::Format("%s%s", m_savePrefix.c_str(), name.c_str());
            path = String::Format("%s.%s", Join(folder, fileName).c_str(), m_binaryExtension.c_str());
        }
    } else if (ok) {
        path = Join(folder, m_profileFileName);
    }
    if (ok) {
        CVectorArchiveWriter meta(job.meta);
        ok = WriteMeta(meta, m_meta, kind, GetSaveServices().currentTime());
    }
    // This refers to the pending store, which is destroyed just below, so it must not be used
    // after that. With nothing collected, job.data stays empty and the archive gets no data entry.
    const CCreatureAnimStateStore& states = *GetPendingAnimStates();
    if (ok && (!states.records.empty() || !states.names.empty() || !states.blob.empty())) {
        CVectorArchiveWriter data(job.data);
        ok = WriteAnimationStates(states, data);
    }
    // Written or dropped with the save: the next save collects its own.
    DestroyPendingAnimStates(m_pendingAnimStates);
    m_pendingAnimStates = nullptr;
    // Saves that capture no thumbnail carry the prepared image instead. A missing image is no
    // error: the save is then written without a screenshot.
    if (ok && kind == 0 && !m_request.wantsThumbnail) {
        std::vector<uint8_t> image;
        if (ReadImageFile(GetInitialShotPath(m_request.areaName), image)) job.preparedShot.swap(image);
    }
    // The block was not handed to the job, so it is closed here. A profile's config file is
    // written on this path too, whatever became of the archive.
    if (!ok) {
        EndBinary();
        if (kind == 1) WriteConfigFile(folder);
        return false;
    }
    job.kind = kind;
    job.path = path.c_str();
    job.folder = folder.c_str();
    job.captureScreenshot = kind == 0 && m_request.wantsThumbnail;
    // The prefix is taken off because ResumeGame puts it back. With the prefix "save_",
    // "save_f1234abc" is kept as "f1234abc". A final save leaves the name empty, so EndJob does
    // not make it the one to resume.
    if (kind == 0 && !m_request.finalSave) job.lastSaveName = fileName.GetReplaced(m_savePrefix, String()).c_str();
    // The block now belongs to the job; the next BeginBinary opens a new one.
    job.bin = m_binary;
    job.binLength = m_binaryLength;
    m_binary = nullptr;
    m_binaryLength = 0;
    m_binaryCapacity = 0;
    if (kind == 1) WriteConfigFile(folder);
    return true;
}

// Must follow WriteSaveJob whether or not the write succeeded, since it frees the block that the
// write reads from. The last-save variable changes only after a successful write, so a failed one
// still resumes the earlier save.
void CSaveSystem::EndJob(CSaveJob& job) {
    if (job.bin) g_memoryManager->Free(job.bin);
    job.bin = nullptr;
    // Released by the main thread, after the render thread's capture command: no later save gets this image.
    if (job.captureScreenshot) GetSaveServices().releaseThumbnail();
    if (job.result && !job.lastSaveName.empty()) g_last_savegame.TrySet(String(job.lastSaveName.c_str()));
}

// Builds the complete archive in memory and writes it in one atomic step, so a failure while
// building leaves the existing file untouched. It uses the job and the save services but no
// CSaveSystem member.
bool WriteSaveJob(CSaveJob& job) {
    using namespace SaveSystemArchiveLocal;
    job.result = false;
    if (job.kind < 0) return false;
    iq::os::CreateDirectoryTree(job.folder.c_str());
    if (job.kind == 1) {
        // The backup is only ever replaced by an archive that reads back, so it always holds the last good one.
        std::vector<uint8_t> previous;
        if (ReadGoodArchive(job.path, previous)) {
            // The backup's name is the archive's path with a "b" added. Its result is not used, so
            // a failed backup does not stop the new archive from being written.
            iq::os::WriteFileAtomic((job.path + "b").c_str(), previous.data(), previous.size());
        }
    }
    CSaveArchiveWriter archive;
    bool ok = archive.WriteEntry("meta", job.meta.data(), uint32_t(job.meta.size()));
    if (!job.data.empty()) ok = ok && archive.WriteEntry("data", job.data.data(), uint32_t(job.data.size()));
    ok = ok && archive.WriteEntry("bin", job.bin, job.binLength);
    if (ok && job.kind == 0) {
        if (job.captureScreenshot) {
            const uint8_t* thumbnail = nullptr;
            uint32_t thumbnailBytes = 0;
            bool ready = GetSaveServices().capturedThumbnail(&thumbnail, &thumbnailBytes);
            // The thumbnail is asked for once before any sleep, then once after each. With 10
            // waits of 20 ms this gives up after about 200 ms, and the save goes out without a
            // screenshot rather than failing.
            for (uint32_t i = 0; !ready && i < job.captureWaits; ++i) {
                iq::os::SleepMs(job.captureWaitMs);
                ready = GetSaveServices().capturedThumbnail(&thumbnail, &thumbnailBytes);
            }
            if (ready && thumbnailBytes > 0) ok = archive.WriteEntry("screenshot", thumbnail, thumbnailBytes);
        } else if (!job.preparedShot.empty()) {
            ok = archive.WriteEntry("screenshot", job.preparedShot.data(), uint32_t(job.preparedShot.size()));
        }
    }
    // Finish stands first so that it runs even when an entry failed; the other way round, the
    // short circuit would skip it.
    ok = archive.Finish() && ok;
    if (!ok) return false;
    const std::vector<uint8_t>& bytes = archive.Bytes();
    job.result = iq::os::WriteFileAtomic(job.path.c_str(), bytes.data(), bytes.size());
    return job.result;
}

// Hands out a copy of the archive's bin entry in a block from g_memoryManager. The length stays 0
// on every failure.
bool CSaveSystem::ReadArchiveEntry(const String& path, uint32_t& length, uint8_t*& bytes) const {
    length = 0;
    bytes = nullptr;
    std::vector<uint8_t> file;
    std::vector<uint8_t> entry;
    CSaveArchiveReader reader;
    if (!CSaveArchiveReader::LoadFile(path.c_str(), file) || !reader.Open(file.data(), file.size())) return false;
    const int64_t size = reader.GetEntrySize("bin");
    if (size < 0 || size > int64_t(CSaveArchiveReader::kMaxEntryBytes)) return false;
    // The extra byte holds a terminating zero that is not counted: a 100-byte entry takes 101
    // bytes and reports a length of 100.
    bytes = static_cast<uint8_t*>(g_memoryManager->Alloc(uint32_t(size) + 1, MEMTAG_SAVE));
    if (!bytes) return false;
    // The block was sized from the declared size, so the unpacked entry must match it exactly
    // before it is copied.
    if (!reader.ReadEntry("bin", entry) || entry.size() != uint64_t(size)) return false;
    if (size) std::memcpy(bytes, entry.data(), size_t(size));
    bytes[size] = 0;
    length = uint32_t(size);
    // An empty entry counts as a failure.
    return length != 0;
}
