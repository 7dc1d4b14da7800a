// CFileSystem: construction, opening, whole-file loads and saves, in-memory files, the name map and listing.
#include "core/FileSystem.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/FilePacked.h"
#include "core/FilePosix.h"
#include "core/FileSystemNames.h"
#include "core/FileSystemWalk.h"
#include "core/PackagePassword.h"
#include "platform/os/Directory.h"
#include "platform/os/Path.h"

using namespace FileNames;

// Resolves file names against three sources and offers whole-file loads and saves on top. OpenFile
// tries in-memory files first, then loose files, then package entries, so an earlier source hides
// a later one of the same name. The name map is separate: it takes lowercased bare names to paths
// and is filled from a listing of folders and packages. One lock guards the in-memory files and
// the name map, and several methods call each other while holding it. The entity table and the
// converters are set up in the constructor.
CFileSystem* g_fileSystem = nullptr;
// May stay null, which turns reporting off. OpenFile calls it with the file system's lock held, so
// a slow handler holds up other threads that need the lock.
FileReadFailureReportFunc FileReadFailureReport = nullptr;

namespace {

constexpr uint32_t kLockSpinCount = 256;

}  // namespace

CFileSystem::CFileSystem(String baseFolder, String packagePassword) {
    m_lock = CLowLevelMutex::Create();
    if (m_lock) {
        m_lock->Init();
        m_lock->SetSpinCount(kLockSpinCount);
    }
    m_baseFolder = baseFolder;
    // Trailing slashes are dropped from the key, so a base folder given with or without them
    // yields the same one.
    std::string key = IndexKey(baseFolder.c_str());
    while (!key.empty() && key.back() == '/') {
        key.pop_back();
    }
    m_baseFolderKey = String(key.c_str());
    m_dataFolder = String((std::string(baseFolder.c_str()) + "\\data").c_str());
    m_packagesMounted = MountPackages(packagePassword);

    using C = CFileDataConvert;
    SetConverter(C::FDC_INT, &C::ConvertInt);
    SetConverter(C::FDC_FLOAT, &C::ConvertFloat);
    SetConverter(C::FDC_VEC2, &C::ConvertVec2);
    SetConverter(C::FDC_BOX_ALIGNED, &C::ConvertBoxAligned);
    SetConverter(C::FDC_BOX, &C::ConvertBox);
    SetConverter(C::FDC_VEC4_PAIR, &C::ConvertVec4Pair);
    SetConverter(C::FDC_QUOTED_STRING, &C::ConvertQuotedString);

    // The ampersand pair has to stay first. EncodeEntities walks the table forwards and
    // DecodeEntities backwards, and a pair placed before it would have the "&" of its entity
    // encoded a second time.
    const char* const entities[][2] = {
        {"&", "&amp;"}, {"\"", "&quot;"}, {"'", "&apos;"}, {"<", "&lt;"}, {">", "&gt;"},
    };
    for (const auto& entity : entities) {
        m_xmlEntities.Add(TConstKeyPair<String, String>(entity[0], entity[1]));
    }
}

CFileSystem::~CFileSystem() {
    UnmountPackages();
    DestroyLowLevelMutex(&m_lock);
    m_memoryFiles.Clear();
    m_nameMap.Clear();
    m_xmlEntities.Clear();
    m_packedFolders.Clear();
    m_converters.Clear();
}

String CFileSystem::GetDefaultPackagePassword() {
    // A variable that is set wins over the built-in default, even when its value is empty.
    const char* fromEnvironment = getenv("IQ_PACKAGE_PASSWORD");
    return String(fromEnvironment ? fromEnvironment : kDefaultPackagePassword);
}

// A non-null reader does not mean the file was found: when all sources fail, it wraps a packed
// file that is not open. Callers have to ask IsOpen, as FileExists does. Null is left for running
// out of memory.
Ptr<CFileReaderContainer> CFileSystem::OpenFile(String fileName) {
    ScopedLock guard(&m_lock);
    IFile* file = nullptr;
    if (auto* memory = m_memoryFiles.Find(fileName)) {
        // The virtual file is given the data block registered now; registering the name again puts
        // a new block in the map and leaves this one alone.
        file = new CFileVirtual(memory->element.value);
    } else {
        CFilePosix* loose = CFilePosix::CreateForReading(fileName);
        if (loose && loose->IsOpen()) {
            file = loose;
        } else {
            // The loose file that failed to open is deleted before its place is taken by the
            // packed one.
            delete loose;
            auto* packed = new CFilePacked(*this);
            if (packed) {
                packed->OpenRead(String(Lower(fileName.c_str()).c_str()));
            }
            file = packed;
            // Asked only when nothing opened: most failed loose opens are names that only a package holds.
            if ((!packed || !packed->IsOpen()) && FileReadFailureReport && iq::os::EntryExists(fileName.c_str()) &&
                !iq::os::FolderExists(fileName.c_str())) {
                FileReadFailureReport(fileName.c_str());
            }
        }
    }
    if (!file) {
        return {};
    }
    auto* reader = new CFileReaderContainer(file);
    if (!reader) {
        // No container exists to take the file over, so it has to be deleted here.
        delete file;
        return {};
    }
    return Ptr<CFileReaderContainer>(reader);
}

Ptr<CFileWriterContainer> CFileSystem::OpenFileForWriting(String fileName) {
    ScopedLock guard(&m_lock);
    IFile* file = nullptr;
    // A name registered in memory gets a writer whose file is null, and nothing on disk is created
    // or truncated. Callers must test `file` before using it; SaveFile returns false in that case.
    if (!m_memoryFiles.Find(fileName)) {
        file = CFilePosix::CreateForWriting(fileName);
        if (!file) {
            return {};
        }
    }
    auto* writer = new CFileWriterContainer(file);
    if (!writer) {
        delete file;
        return {};
    }
    return Ptr<CFileWriterContainer>(writer);
}

bool CFileSystem::FileExists(String fileName) {
    // This is a real open, decoder start included for a packed entry, so it costs more than a
    // lookup and can trigger the failure report.
    Ptr<CFileReaderContainer> reader = OpenFile(fileName);
    return reader && reader->file->IsOpen();
}

bool FileExists(String fileName) { return g_fileSystem && g_fileSystem->FileExists(fileName); }

int CFileSystem::GetFileSize(String fileName) const {
    const int64_t loose = iq::os::GetFileSize(fileName.c_str());
    if (loose >= 0) {
        // A loose file too large for int gives -1 here and does not fall through to a package
        // entry of the same name. In-memory files are not looked at, which is why LoadTextFile
        // deals with them before asking for a size.
        return loose > INT32_MAX ? -1 : int(loose);
    }
    const CFilePackedInfo* info = FindPackedInfo(fileName);
    return info && info->size <= INT32_MAX ? int(info->size) : -1;
}

int CFileSystem::ReadFileToBuffer(void* buffer, int bufferSize, String fileName) {
    if (bufferSize < 0) {
        return -1;
    }
    // OpenFile takes the same lock again further down, so the lock must let its owner enter it
    // more than once.
    ScopedLock guard(&m_lock);
    int result = -1;
    Ptr<CFileReaderContainer> reader = OpenFile(fileName);
    if (!reader) {
        return -1;
    }
    IFile* file = reader->file;
    if (file->IsOpen()) {
        const int size = file->GetSize();
        // An empty file leaves the result at -1, the same as a failed open. A buffer smaller than
        // the file gets the first bufferSize bytes, and the return value is the count read.
        if (size > 0) {
            result = file->Read(buffer, size < bufferSize ? size : bufferSize);
        }
        file->Close();
    } else {
        // When no separate handle could be opened, the entry is still tried through the handle the
        // package was mounted with.
        result = ReadPackedThroughMountHandle(buffer, bufferSize, fileName);
    }
    return result;
}

String CFileSystem::LoadTextFile(String fileName) {
    ScopedLock guard(&m_lock);
    if (auto* memory = m_memoryFiles.Find(fileName)) {
        const auto& bytes = memory->element.value->bytes;
        const char* data = bytes.Data();
        const size_t count = bytes.Count();
        // The text ends at the first zero byte, so the bytes "ab", zero, "cd" load as "ab". The
        // search is skipped for an empty block, whose data pointer may be null.
        const void* zero = count ? memchr(data, 0, count) : nullptr;
        const size_t length = zero ? size_t(static_cast<const char*>(zero) - data) : count;
        return ToString(std::string_view(data, length));
    }
    String text;
    const int size = GetFileSize(fileName);
    if (size > 0) {
        auto* buffer = static_cast<char*>(g_memoryManager->Alloc(uint32_t(size) + 1, MEMTAG_FILESYSTEM));
        if (buffer) {
            // A short or failed read gives an empty text, not a partial one. The extra byte
            // allocated above takes the terminator that the String constructor needs.
            if (ReadFileToBuffer(buffer, size, fileName) == size) {
                buffer[size] = '\0';
                text = String(buffer);
            }
            g_memoryManager->Free(buffer);
        }
    }
    return text;
}

bool CFileSystem::SaveFile(String fileName, const void* data, int size) {
    if (size < 0 || (size > 0 && !data)) {
        return false;
    }
    Ptr<CFileWriterContainer> writer = OpenFileForWriting(fileName);
    if (!writer || !writer->file || !writer->file->IsOpen()) {
        return false;
    }
    // Opening for writing has already emptied or created the file, so a size of 0 succeeds without
    // a write.
    return size == 0 || writer->file->Write(data, size) == size;
}

bool CFileSystem::SaveTextFile(String fileName, String text) { return SaveFile(fileName, text.c_str(), text.Length()); }

bool CFileSystem::RegisterMemoryFile(String fileName, const void* data, int size) {
    if (size < 0 || (size > 0 && !data)) {
        return false;
    }
    // A fresh block each time: readers of the old bytes keep them.
    Ptr<CMemoryFileData> block(new CMemoryFileData());
    // The block is allocated and filled before the lock is taken, so other threads wait just for
    // the map update and cannot meet a half-copied block.
    if (!block || !block->bytes.Resize(uint32_t(size))) {
        return false;
    }
    if (size > 0) {
        memcpy(block->bytes.Data(), data, size_t(size));
    }
    ScopedLock guard(&m_lock);
    auto slot = m_memoryFiles.FindOrInsert(fileName);
    if (!slot.element) {
        return false;
    }
    slot.element->value = block;
    return true;
}

bool CFileSystem::UnregisterMemoryFile(String fileName) {
    Ptr<CMemoryFileData> released;  // dropped after the lock is let go
    ScopedLock guard(&m_lock);
    auto* memory = m_memoryFiles.Find(fileName);
    if (!memory) {
        return false;
    }
    released = memory->element.value;
    m_memoryFiles.Remove(fileName);
    return true;
}

void CFileSystem::BuildNameMap(const TDynArray<String>& extensions, String folder) {
    // The masks in reverse list order, each followed by ";".
    std::string masks;
    for (const String& extension : extensions) {
        // Each mask is put in front: the extensions ".dds" and ".tga" give "*.tga;*.dds;".
        // FindFiles skips the empty piece after the last separator.
        masks = "*" + std::string(extension.c_str()) + ";" + masks;
    }
    TFileNameArray files;
    GetFileList(files, true, folder, masks.c_str());
    // Of several files sharing a bare name, the one whose extension comes first in the list wins, whatever
    // order the listing met them in.
    auto rankOf = [&extensions](const std::string& path) {
        const std::string lowered = Lower(path);
        for (uint32_t i = 0; i < extensions.Count(); ++i) {
            // The length test must come first, because the unsigned subtraction would wrap round
            // for a path shorter than the extension.
            const std::string extension = Lower(extensions[i].c_str());
            if (lowered.size() >= extension.size() &&
                lowered.compare(lowered.size() - extension.size(), extension.size(), extension) == 0) {
                return i;
            }
        }
        // One past the last valid rank, so a path matching no extension loses to any that does.
        return extensions.Count();
    };
    ScopedLock guard(&m_lock);
    m_nameMap.Clear();
    TFileMap<String, uint32_t> ranks;
    for (const String& path : files) {
        const String key(Lower(path.GetBaseName().c_str()).c_str());
        std::string value(path.c_str());
        for (char& c : value) {
            if (c == '/') {
                c = '\\';
            }
        }
        const uint32_t rank = rankOf(value);
        // With ".dds" ranked 0 and ".tga" ranked 1, a .dds met second replaces the .tga, while a
        // .tga met second is skipped. On equal ranks the path met first stays.
        if (const uint32_t* held = ranks.FindValue(key); held && *held <= rank) {
            continue;
        }
        ranks.Set(key, rank);
        auto slot = m_nameMap.FindOrInsert(key);
        if (slot.element) {
            slot.element->value = String(value.c_str());
        }
    }
}

// Appends to whatever `out` already holds. The lock is kept for the whole walk because a change to
// the map could upset the iterator.
void CFileSystem::CollectNameMapValues(TDynArray<String>& out) {
    ScopedLock guard(&m_lock);
    for (TMapIterator<String, String, TaggedAllocator<MEMTAG_FILESYSTEM>> it(m_nameMap); !it.IsEnd(); it.Advance()) {
        out.Add(it->value);
    }
}

String CFileSystem::FindPackageName(String bareName) {
    const String key(Lower(bareName.c_str()).c_str());
    ScopedLock guard(&m_lock);
    auto* found = m_nameMap.Find(key);
    // The path is copied out while the lock is held; an unknown name gives an empty String.
    return found ? found->element.value : String();
}

void CFileSystem::RegisterFileName(String bareName, String path) {
    const String key(Lower(bareName.c_str()).c_str());
    ScopedLock guard(&m_lock);
    // Replaces a path BuildNameMap found under the same name, whatever its extension rank. The
    // next BuildNameMap clears the map, so such an entry has to be registered again.
    m_nameMap.Set(key, path);
}

bool CFileSystem::RemoveMappedName(String bareName) {
    const String key(Lower(bareName.c_str()).c_str());
    // The I/O thread resolves names through the map while the menus drop theirs.
    ScopedLock guard(&m_lock);
    if (!m_nameMap.Find(key)) {
        return false;
    }
    m_nameMap.Remove(key);
    return true;
}

int CFileSystem::FindFiles(TFileNameArray& files, TFileNameArray* folders, bool recursive, String folder,
                           String masks) {
    // Each distinct mask once.
    TSet<String> distinct;
    // The view points into `masks`, which is a by-value parameter and so lives until the walk is
    // over.
    std::string_view text = masks.c_str();
    while (true) {
        const size_t end = text.find(';');
        // At the last piece `end` is npos, and substr then takes all that remains.
        // "*.dds;;*.tga;*.dds" leaves two masks in the set, as the empty piece and the repeat add
        // nothing.
        const std::string_view mask = text.substr(0, end);
        if (!mask.empty()) {
            distinct.FindOrInsert(ToString(mask));
        }
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    WalkInOrder(distinct, [&](const String& mask) {
        // For each mask, loose files are scanned before package entries.
        ScanDirectoryTree(files, folders, recursive, folder, mask);
        FindPackedFiles(files, folders, recursive, folder, mask);
    });
    // This is the size of the whole array, so entries the caller passed in are not subtracted.
    return int(files.Count());
}

int CFileSystem::GetFileList(TFileNameArray& files, bool recursive, String folder, String mask) {
    return FindFiles(files, nullptr, recursive, folder, mask);
}

CFileDataConvert::ConvertFunction CFileSystem::GetConverter(CFileDataConvert::EFileDataConvertType type) const {
    auto* found = m_converters.Find(type);
    // A type with no converter gives null, which the caller must test before calling through it.
    return found ? found->element.value : nullptr;
}

void CFileSystem::SetConverter(CFileDataConvert::EFileDataConvertType type,
                               CFileDataConvert::ConvertFunction function) {
    // Registering a type again replaces its function. Neither this nor GetConverter takes the
    // lock, so registration must not overlap with lookups on another thread.
    auto slot = m_converters.FindOrInsert(type);
    if (slot.element) {
        slot.element->value = function;
    }
}
