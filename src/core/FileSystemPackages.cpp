// CFileSystem's package index: mounting the data packages, entry names, listing packed files, whole-entry
// reads through the mount-time handles, and release at shutdown.
#include "core/FileSystem.h"

#include <unzip.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "core/FileSystemNames.h"
#include "core/FileSystemWalk.h"
#include "core/PackedEntryStream.h"
#include "core/StringCompare.h"
#include "platform/os/Path.h"

using namespace FileNames;

namespace {

// Builds an index of the zip directories of the data packages and answers lookups, listings and
// whole-entry reads from it. Mounting turns file entry names into lower-case keys, and
// registration enters one record per key: the entry map owns it, the alias map shares it for
// lookups, and the folder map lists the name for listings. A read finds the record by alias, and
// the package path in it leads to the unzip handle and raw file kept since mounting. Unmounting
// closes both and frees the records.
constexpr int kEntryNameBufferSize = 2048;

struct PackageToMount {
    String sortKey;
    String path;
};

unzFile OpenPackage(const String& packagePath) { return unzOpen(iq::os::ResolvePath(packagePath.c_str()).c_str()); }

}  // namespace

// The password is only stored here: the directory walk does not use it, and it is first needed
// when an entry is opened for reading.
bool CFileSystem::MountPackages(String password) {
    m_packagePassword = password;
    TFileNameArray found;
    GetFileList(found, false, m_dataFolder, "data*.bin");
    if (found.IsEmpty()) {
        return true;
    }

    // Sort keys: the path without a final ".bin" (an upper-case extension stays part of the key),
    // lower-cased. Every path shares the data-folder prefix, so the keys order the packages by file name.
    TDynArray<PackageToMount> packages;
    for (const String& path : found) {
        std::string_view text = path.c_str();
        // With the ending left on, "data-1.bin" would sort before "data.bin", because '-' comes
        // before '.'; cut to "data-1" and "data", the longer name sorts last and wins.
        if (text.size() >= 4 && text.substr(text.size() - 4) == ".bin") {
            text.remove_suffix(4);
        }
        packages.Add({String(Lower(text).c_str()), path});
    }
    // Descending: the package processed first keeps an entry, so the name that sorts last wins.
    std::sort(packages.begin(), packages.end(), [](const PackageToMount& a, const PackageToMount& b) {
        return StrICmp(a.sortKey.c_str(), b.sortKey.c_str()) > 0;
    });

    char entryName[kEntryNameBufferSize];
    for (const PackageToMount& package : packages) {
        unzFile handle = OpenPackage(package.path);
        if (!handle) {
            return false;
        }
        if (unzGoToFirstFile(handle) != UNZ_OK) {
            unzClose(handle);
            return false;
        }
        while (true) {
            unz_file_info info;
            if (unzGetCurrentFileInfo(handle, &info, entryName, sizeof(entryName), nullptr, 0, nullptr, 0) != UNZ_OK) {
                unzClose(handle);
                return false;
            }
            // The unzip library ends the name with a zero only when it fits the buffer, so a
            // longer one is cut here to 2047 characters.
            entryName[sizeof(entryName) - 1] = '\0';
            const std::string_view nameText = entryName;
            // Names ending in '/' are folder records without data; folders enter the index through
            // the files they hold.
            if (!nameText.empty() && nameText.back() != '/') {
                const String key(IndexKey(nameText).c_str());
                // If data1 and data2 both hold a/x.dds, data2 is walked first and its record is
                // found here when data1 comes. The same test keeps the first of two equal names
                // within one package.
                if (!m_packedAliases.Find(key)) {
                    unz_file_pos position;
                    unzGetFilePos(handle, &position);
                    auto* entry = new CFilePackedInfo();
                    entry->packagePath = package.path;
                    entry->size = uint32_t(info.uncompressed_size);
                    entry->dosDateTime = uint32_t(info.dosDate);
                    entry->posInZipDirectory = position.pos_in_zip_directory;
                    entry->numFile = position.num_of_file;
                    RegisterPackedFile(entry, key);
                }
            }
            // Reaching the end of the list is the one normal way out of the walk; any other error
            // gives up the whole mount.
            const int next = unzGoToNextFile(handle);
            if (next == UNZ_END_OF_LIST_OF_FILE) {
                break;
            }
            if (next != UNZ_OK) {
                unzClose(handle);
                return false;
            }
        }
        // Keyed by the same path that the records carry in packagePath, which is how a read gets
        // from an entry to its handle. The map now owns the handle.
        auto slot = m_packageHandles.FindOrInsert(package.path);
        if (slot.element) {
            slot.element->value = handle;
        } else {
            unzClose(handle);
        }
        auto* file = new iq::os::FileHandle();
        auto fileSlot = m_packageFiles.FindOrInsert(package.path);
        // A failure here does not fail the mount. The key is entered before the open is tried, so
        // a read has to test the value as well as the key.
        if (file && fileSlot.element && file->OpenRead(iq::os::ResolvePath(package.path.c_str()))) {
            fileSlot.element->value = file;
        } else {
            delete file;
        }
    }
    return true;
}

// Takes ownership of the record at once: when the entry map cannot grow, the record is deleted
// here, so the caller must not use it after the call. The name must already be in key form, since
// it is stored as given.
void CFileSystem::RegisterPackedFile(CFilePackedInfo* info, String entryName) {
    auto entry = m_packedEntries.FindOrInsert(entryName);
    if (!entry.element) {
        delete info;
        return;
    }
    // The replaced record can go because the loop over the aliases below points both names at the
    // new one.
    if (entry.found && entry.element->value != info) {
        delete entry.element->value;
    }
    entry.element->value = info;

    // Only the immediate folder gets the name: "tex/a/x.dds" is listed under "tex/a/", and "tex/"
    // gets no key from it.
    const String folder = String::GetDirectoryWithSeparator(entryName);
    auto list = m_packedFolders.FindOrInsert(folder);
    if (list.element) {
        list.element->value.Add(entryName);
    }

    // Lookups turn '\\' into '/' first, so the relative name and the name under the base folder cover
    // either separator.
    const String aliases[] = {
        entryName,
        String((std::string(m_baseFolderKey.c_str()) + "/" + entryName.c_str()).c_str()),
    };
    // With the base folder key "c:/game", the entry "tex/x.dds" is entered as itself and as
    // "c:/game/tex/x.dds", both pointing to one record.
    for (const String& alias : aliases) {
        auto slot = m_packedAliases.FindOrInsert(alias);
        if (slot.element) {
            slot.element->value = info;
        }
    }
}

const CFileSystem::CFilePackedInfo* CFileSystem::FindPackedInfo(const String& fileName) const {
    if (m_packedAliases.count == 0) {
        return nullptr;
    }
    auto* found = m_packedAliases.Find(String(IndexKey(fileName.c_str()).c_str()));
    return found ? found->element.value : nullptr;
}

int CFileSystem::FindPackedFiles(TFileNameArray& files, TFileNameArray* folders, bool recursive, String folder,
                                 String mask) const {
    if (m_packedFolders.count == 0) {
        return 0;
    }
    std::string key = IndexKey(folder.c_str());
    if (IsAbsolutePath(folder)) {
        // Folder keys are relative, so the base is cut out: with base "c:/game", the folder
        // "C:\Game\tex" becomes "tex", and "tex/" after the next step.
        const std::string base = std::string(m_baseFolderKey.c_str()) + "/";
        for (size_t at; (at = key.find(base)) != std::string::npos;) {
            key.erase(at, base.size());
        }
    }
    // An empty key stays empty; as a prefix it matches every folder key, so a recursive call then
    // covers the whole index.
    if (!key.empty() && key.back() != '/') {
        key += '/';
    }
    // Only the extension of the mask counts: "a*.dds" lists b.dds too.
    const String extension = String::GetExtension(mask);

    // Names already in the array are not added again.
    TSet<String> present;
    for (const String& name : files) {
        present.FindOrInsert(name);
    }
    const uint32_t before = files.Count();
    auto appendMatching = [&](const TFileNameArray& names) {
        for (const String& name : names) {
            if (String::GetExtension(name) == extension && !present.FindOrInsert(name).found) {
                files.Add(name);
            }
        }
    };

    const String folderKey(key.c_str());
    if (auto* own = m_packedFolders.Find(folderKey)) {
        appendMatching(own->element.value);
    }
    if (recursive) {
        WalkInOrder(m_packedFolders, [&](const TConstKeyPair<String, TFileNameArray>& entry) {
            const std::string_view entryKey = entry.key.c_str();
            // The folder itself was handled above. Since the key ends in '/', the prefix "tex/"
            // takes in "tex/a/" but not "textures/".
            if (entry.key == folderKey || entryKey.substr(0, key.size()) != key) {
                return;
            }
            appendMatching(entry.value);
            // A subfolder is reported even when none of its files matched the mask.
            if (folders) {
                bool listed = false;
                for (const String& existing : *folders) {
                    listed = listed || existing == entry.key;
                }
                if (!listed) {
                    folders->Add(entry.key);
                }
            }
        });
    }
    return int(files.Count() - before);
}

// Moves the shared unzip handle to the entry, so two reads of one package must not overlap.
int CFileSystem::ReadPackedThroughMountHandle(void* buffer, int bufferSize, const String& fileName) {
    const CFilePackedInfo* info = FindPackedInfo(fileName);
    if (!info) {
        return -1;
    }
    auto* slot = m_packageHandles.Find(info->packagePath);
    if (!slot) {
        return -1;
    }
    auto* file = m_packageFiles.Find(info->packagePath);
    if (!file || !file->element.value) {
        return -1;
    }
    unzFile handle = slot->element.value;
    unz_file_pos position{uLong(info->posInZipDirectory), uLong(info->numFile)};
    CPackedEntryStream stream;
    if (unzGoToFilePos(handle, &position) != UNZ_OK ||
        !stream.Open(handle, *file->element.value, m_packagePassword.c_str())) {
        return -1;
    }
    // A 100-byte buffer for a 4096-byte entry gives 100; the loop then stops short of the last
    // byte, so the checksum is not reached.
    const uint32_t wanted = uint32_t(bufferSize) < info->size ? uint32_t(bufferSize) : info->size;
    int result = 0;
    // The stream delivers what it can per call; loop until the buffer is full (the checksum is checked
    // when the last byte of the entry comes).
    while (uint32_t(result) < wanted) {
        const int n = stream.Read(static_cast<char*>(buffer) + result, int(wanted - uint32_t(result)));
        // A decoder error replaces the count, even when earlier rounds have already filled part of
        // the buffer.
        if (n < 0) {
            return n;
        }
        if (n == 0) {
            break;
        }
        result += n;
    }
    return result;
}

void CFileSystem::UnmountPackages() {
    WalkInOrder(m_packageHandles, [](const TConstKeyPair<String, void*>& entry) { unzClose(entry.value); });
    WalkInOrder(m_packageFiles, [](const TConstKeyPair<String, iq::os::FileHandle*>& entry) { delete entry.value; });
    // Records are deleted through the entry map, which holds each one once; the alias map has two
    // names per record and would free it twice. Pointers obtained from FindPackedInfo end here.
    WalkInOrder(m_packedEntries, [](const TConstKeyPair<String, CFilePackedInfo*>& entry) { delete entry.value; });
    m_packedEntries.Clear();
    m_packedAliases.Clear();
    m_packageHandles.Clear();
    m_packageFiles.Clear();
}
