// CSaveSystem's save list, its cached counts, deleting saves and the save names.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/FileDataSimpleXMLNode.h"
#include "core/FileSystem.h"
#include "core/MD5.h"
#include "saves/SaveArchiveReader.h"
#include "saves/SaveSystem.h"

namespace SaveSystemListLocal {

// Only the exact lower-case text "true" counts; a missing attribute reads as empty and so as
// false.
bool IsTrue(const CFileDataSimpleXMLNode& node, const char* name) {
    return std::strcmp(node.GetAttribute(String(name), String()).c_str(), "true") == 0;
}

// Seconds since 1970 as written; 64-bit, so times past 2038 keep their order.
int64_t ParseTimestamp(const String& text) { return int64_t(std::strtoll(text.c_str(), nullptr, 10)); }

// Characters that would let a name leave its folder or break the file system's rules.
bool HasUnsafeCharacters(const char* text) {
    // A leading dot rules out "." and "..". Empty text passes this function, so callers that need
    // a name must test for that themselves.
    if (text[0] == '.') return true;
    for (const char* c = text; *c; ++c) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the
        // control-character test, refusing accented names.
        const unsigned char u = static_cast<unsigned char>(*c);
        if (u < 0x20 || u == 0x7F || u == '/' || u == '\\' || u == ':') return true;
    }
    return false;
}

}  // namespace SaveSystemListLocal

// An empty name is valid here; PrepareJob replaces it with a generated one before asking.
bool CSaveSystem::IsValidSaveName(const String& name) {
    return name.Length() <= kMaxSaveNameLength && !SaveSystemListLocal::HasUnsafeCharacters(name.c_str());
}

// Hashes level, checkpoint and difficulty into 32 hex digits. The same three values always give
// the same name, so a later save at that point replaces the earlier one unless a unique name is
// requested. "cave", "gate" and "2" are hashed as cave\gate\2.
String CSaveSystem::MakeSaveName() {
    const char* const keys[3] = {"level", "checkpoint", "difficulty"};
    String parts[3];
    bool anyEmpty = false;
    for (int i = 0; i < 3; ++i) {
        const String key(keys[i]);
        if (!HasMeta(key)) SetMeta(key, String());
        parts[i] = GetMeta(key);
        anyEmpty = anyEmpty || parts[i].IsEmpty();
    }
    // If one part is missing no digest is made, and the caller gets an empty name.
    if (anyEmpty) return String();
    const String text = String::Format("%s\\%s\\%s", parts[0].c_str(), parts[1].c_str(), parts[2].c_str());
    char digest[33];
    return String(MD5HexString(text.c_str(), size_t(text.Length()), digest));
}

// Matches file names only and opens no archive, so it can be true while ListSaves leaves out every
// damaged file.
bool CSaveSystem::CanLoadGame() const {
    const String folder = GetProfileFolder();
    if (folder.IsEmpty()) return false;
    TFileNameArray files;
    const String mask = String::Format("%s*.%s", m_savePrefix.c_str(), m_binaryExtension.c_str());
    return CFileSystem::ScanDirectoryTree(files, nullptr, false, folder, mask) > 0;
}

// Takes a row's name, prefix included, not a request name. Both counts are dropped before any
// check, so even a refused delete makes the next EnsureSaveInfoLoaded scan again.
bool CSaveSystem::DeleteSave(const String& name) {
    m_normalSaveCount = -1;
    m_finalSaveCount = -1;
    const String folder = GetProfileFolder();
    // Row names carry "save_" and a unique name's "f<N>" on top of a request name.
    if (folder.IsEmpty() || name.IsEmpty() || name.Length() > kMaxSaveNameLength + 10 ||
        SaveSystemListLocal::HasUnsafeCharacters(name.c_str())) {
        return false;
    }
    return CFileSystem::DeleteFile(
        String::Format("%s\\%s.%s", folder.c_str(), name.c_str(), m_binaryExtension.c_str()));
}

bool CSaveSystem::ReadListRow(const uint8_t* bytes, size_t size, const String& name, CSave& row,
                              std::vector<uint8_t>& screenshot) {
    using namespace SaveSystemListLocal;
    // ListSaves reuses this vector for every file; without the clear, a save with no screenshot
    // would show the previous one's.
    screenshot.clear();
    CSaveArchiveReader reader;
    std::vector<uint8_t> text;
    // The limit is one byte below the buffer size to leave room for the zero added below.
    if (!reader.Open(bytes, size) || !reader.ReadEntry("meta", text, kListBufferBytes - 1) || text.empty()) {
        return false;
    }
    text.push_back(0);
    const CFileDataSimpleXMLNode::NodePtr meta =
        CFileDataSimpleXMLNode::Parse(String(reinterpret_cast<const char*>(text.data())));
    if (!meta) return false;
    const bool final = IsTrue(*meta, "final_save");
    const bool initial = IsTrue(*meta, "area_initial");
    // Final and area-initial saves are accepted whatever their version, as in Load. The row is
    // filled only after this last refusal.
    if (!final && !initial && std::strcmp(meta->GetAttribute(String("version"), String()).c_str(), "1.5") != 0) {
        return false;
    }
    row.name = name;
    row.level = CStringBuffer::MakeLower(meta->GetAttribute(String("level"), String()).c_str());
    row.checkpoint = CStringBuffer::MakeLower(meta->GetAttribute(String("checkpoint"), String()).c_str());
    row.difficulty = std::atoi(meta->GetAttribute(String("difficulty"), String()).c_str());
    row.isFinal = final;
    row.timestamp = ParseTimestamp(meta->GetAttribute(String("timestamp"), String()));
    // A screenshot bigger than the list's buffer is left out rather than shown cut.
    const int64_t shotSize = reader.GetEntrySize("screenshot");
    // The result is ignored because a bad screenshot must not cost the save its row.
    if (shotSize > 0 && shotSize < int64_t(kListBufferBytes)) reader.ReadEntry("screenshot", screenshot);
    return true;
}

// A count of -1 means unknown. One ListSaves pass sets both counts whichever kind is asked for,
// and the rows it collects are thrown away here.
int32_t CSaveSystem::EnsureSaveInfoLoaded(bool isFinal) {
    if (m_normalSaveCount == -1 || m_finalSaveCount == -1) {
        CSaveArray rows;
        ListSaves(rows, isFinal);
    }
    return isFinal ? m_finalSaveCount : m_normalSaveCount;
}

void CSaveSystem::ListSaves(CSaveArray& rows, bool isFinal) {
    // Zeroed before the folder check, so having no profile folder is remembered as no saves
    // instead of being scanned for again.
    m_normalSaveCount = 0;
    m_finalSaveCount = 0;
    const String folder = GetProfileFolder();
    if (folder.IsEmpty()) return;

    // Temporaries of writes that never reached their rename; none is in use while no save runs.
    if (!IsOperating()) {
        TFileNameArray strays;
        // Temporaries begin with a dot, so the list's own mask, which begins with the prefix, does
        // not match them.
        CFileSystem::ScanDirectoryTree(strays, nullptr, false, folder,
                                       String::Format(".%s*.%s.tmp", m_savePrefix.c_str(), m_binaryExtension.c_str()));
        for (const String& stray : strays) CFileSystem::DeleteFile(stray);
    }

    TFileNameArray files;
    CFileSystem::ScanDirectoryTree(files, nullptr, false, folder,
                                   String::Format("%s*.%s", m_savePrefix.c_str(), m_binaryExtension.c_str()));
    std::vector<uint8_t> archive;
    std::vector<uint8_t> screenshot;
    for (const String& file : files) {
        CSave row;
        if (!CSaveArchiveReader::LoadFile(file.c_str(), archive) ||
            !ReadListRow(archive.data(), archive.size(), file.GetFileNameWithoutExtension(), row, screenshot)) {
            continue;
        }
        // Counted before the filter below, so both counts are complete after listing either kind.
        // Archives that could not be read are not counted.
        ++(row.isFinal ? m_finalSaveCount : m_normalSaveCount);
        if (row.isFinal != isFinal) continue;
        if (g_fileSystem && !screenshot.empty()) {
            g_fileSystem->RegisterMemoryFile(row.name, screenshot.data(), int(screenshot.size()));
            g_fileSystem->RegisterFileName(row.name, row.name);
        }
        rows.Add(row);
    }
    // Oldest first, with equal times ordered by name so that the result does not depend on the
    // scan order. Times 100 "b", 100 "a" and 90 "c" come out as c, a, b.
    std::sort(rows.begin(), rows.end(), [](const CSave& a, const CSave& b) {
        if (a.timestamp != b.timestamp) return a.timestamp < b.timestamp;
        return std::strcmp(a.name.c_str(), b.name.c_str()) < 0;
    });
}
