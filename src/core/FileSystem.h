// CFileSystem: where the engine turns a file name into bytes: in-memory files, loose files and the entries
// of the data packages.
#pragma once

// A name is looked up first among the in-memory files (exact name), then as a loose file (relative names
// are relative to the current directory; either separator, any letter case), then in the package index
// (letter case and separators do not matter; relative to the base folder or absolute under it). So a loose
// file hides a packed entry of the same name, and an in-memory file hides both. Every write goes to a
// loose file: packages and in-memory files are never written.
//
// The packages are the data*.bin files of the data folder, mounted once by the constructor; of two
// packages holding one entry, the one whose file name sorts last (without regard to case) supplies it. The
// index is read-only afterwards. Opens, in-memory files and the name map are guarded by the file system's
// lock, so any thread may open files; each opened file is then used by one thread at a time. Failures are
// results: an unopened file inside the returned container, -1, an empty String or false.

#include <cstddef>
#include <cstdint>

#include "core/DynArray.h"
#include "core/FileContainer.h"
#include "core/FileDataConvert.h"
#include "core/FileVirtual.h"
#include "core/LowLevelMutex.h"
#include "core/Map.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/TConstKeyPair.h"
#include "platform/os/FileHandle.h"

class CFileDataSimpleXMLNode;

// Told the name of a file that is there but cannot be opened for reading (no permission, a link to nothing,
// not a regular file), so the failure is seen rather than a resource quietly missing. Installed by the layer
// that reports (the console); called from whichever thread opened the file, under the file system's lock.
using FileReadFailureReportFunc = void (*)(const char* fileName);
extern FileReadFailureReportFunc FileReadFailureReport;

// Output arrays of the folder operations hold full names and are appended to, never cleared.
using TFileNameArray = TDynArray<String, TaggedAllocator<MEMTAG_FILESYSTEM>>;

class CFileSystem {
public:
    template <typename K, typename V>
    using TFileMap = TMap<K, V, TaggedAllocator<MEMTAG_FILESYSTEM>>;

    // One indexed package entry.
    struct CFilePackedInfo {
        String packagePath;        // the package file, as the folder scan listed it
        uint32_t size = 0;         // uncompressed size
        uint32_t dosDateTime = 0;  // the entry's stored time (DosFileTime form)
        // The entry's place in the package directory, so an open needs no name search.
        uint64_t posInZipDirectory = 0;
        uint64_t numFile = 0;

        static void* operator new(size_t size) noexcept {
            return g_memoryManager->Alloc(uint32_t(size), MEMTAG_FILESYSTEM);
        }
        static void operator delete(void* address) { g_memoryManager->Free(address); }
    };

    // Reads the base folder's "data" packages with the password (empty: not encrypted). The global file
    // system passes the current directory and GetDefaultPackagePassword(); tests pass their own.
    CFileSystem(String baseFolder, String packagePassword);
    ~CFileSystem();
    CFileSystem(const CFileSystem&) = delete;
    CFileSystem& operator=(const CFileSystem&) = delete;

    // The password compiled in (build setting IQ_PACKAGE_PASSWORD), unless the environment variable of the
    // same name is set.
    static String GetDefaultPackagePassword();

    // --- Packages ---
    // Indexes every package of the data folder; false when a package could not be opened or walked
    // (packages indexed before stay indexed). No package at all is success. Done by the constructor.
    bool MountPackages(String password);
    // The constructor's mount result, for start-up to report a damaged installation.
    bool ArePackagesMounted() const { return m_packagesMounted; }
    // Enters one entry (lower-case name with '/' separators) under its names; the index owns `info`.
    void RegisterPackedFile(CFilePackedInfo* info, String entryName);
    String GetPackagePassword() const { return m_packagePassword; }
    // The index entry of a name, or null: letter case and separators do not matter, and a name under the
    // base folder is found as well as the relative one.
    const CFilePackedInfo* FindPackedInfo(const String& fileName) const;
    // Appends the packed entry names of a folder (and its subfolders when recursive) whose extension equals
    // the mask's, exactly as the mask writes it ("*.dds" lists x.dds, "*.DDS" nothing); names are lower-case
    // with '/' separators, relative to the base folder. Subfolder keys (ending in '/') go to `folders` when
    // given. Returns how many names this call appended.
    int FindPackedFiles(TFileNameArray& files, TFileNameArray* folders, bool recursive, String folder,
                        String mask) const;
    // Closes the packages and frees the index; the destructor does it.
    void UnmountPackages();

    // --- Opening, loading and saving ---
    // Always a reader holding a file (ask its IsOpen); null only when memory runs out. A loose file that is
    // there but does not open, and is not packed either, goes to FileReadFailureReport.
    Ptr<CFileReaderContainer> OpenFile(String fileName);
    // A new or truncated loose file, its folders created; the writer holds no file when the name is an
    // in-memory file. Null only when memory runs out.
    Ptr<CFileWriterContainer> OpenFileForWriting(String fileName);
    bool FileExists(String fileName);
    // Loose size, else the packed entry's size, else -1. In-memory files are not consulted.
    int GetFileSize(String fileName) const;
    // Copies the start of a file into the buffer: the bytes copied, -1 when nothing could be read (an empty
    // or missing file) or a negative decoder code for a damaged packed entry.
    int ReadFileToBuffer(void* buffer, int bufferSize, String fileName);
    // The whole file up to its first zero byte; an in-memory file answers alone. Empty when missing.
    String LoadTextFile(String fileName);
    // Write a new or truncated loose file; true when it opened and took every byte.
    bool SaveTextFile(String fileName, String text);
    bool SaveFile(String fileName, const void* data, int size);

    // --- In-memory files ---
    // Creates or replaces the in-memory file of that exact name with a copy of the bytes. Readers of the
    // previous bytes keep them. False only for a negative size or when memory runs out.
    bool RegisterMemoryFile(String fileName, const void* data, int size);
    // True when the file existed. Open readers keep its bytes.
    bool UnregisterMemoryFile(String fileName);

    // --- Name map: bare texture names to their paths ---
    // Fills the map from a recursive listing of the folder for the extensions (each written with its
    // dot, in precedence order); of several files sharing a bare name the one whose extension comes first
    // in the list wins.
    void BuildNameMap(const TDynArray<String>& extensions, String folder);
    // The path of a bare name (without folder and extension, any letter case); empty when unknown.
    String FindPackageName(String bareName);
    // Enters one bare name (any letter case) with its path, replacing an earlier path of that name.
    void RegisterFileName(String bareName, String path);
    // Forgets one bare name (any letter case); false when the map did not hold it.
    bool RemoveMappedName(String bareName);
    // Appends every path of the name map, in the map's order.
    void CollectNameMapValues(TDynArray<String>& out);

    // --- Listing ---
    // Loose and packed files of a folder matching any of the masks ("*.dds;*.tga"); returns the file
    // array's count afterwards. A file both loose and packed is listed in both forms.
    int FindFiles(TFileNameArray& files, TFileNameArray* folders, bool recursive, String folder, String masks);
    int GetFileList(TFileNameArray& files, bool recursive, String folder, String mask);
    String GetDataFolder() const { return m_dataFolder; }

    // --- Text formats (FileSystemText.cpp) ---
    // One section of a sectioned key = value file: the text between the brackets of its header line, exactly
    // as written, and its keys with their value texts.
    struct CSimpleINISection {
        String name;
        TMap<String, String> values;
        // The keys of `values` in the order their first lines appear (the map orders by address, which
        // changes from run to run).
        TDynArray<String> keyOrder;
    };
    // Appends the sections of the file in the order of their header lines (two headers of one name give two
    // sections); keys and values are trimmed, a later key replaces an earlier one within a section, and key
    // lines before the first header are skipped. False, with the array unchanged, when the file gave no text.
    bool LoadSimpleINI(TDynArray<CSimpleINISection>& sections, String name);
    // The root element of the file's text; empty when the file gave no text or the text does not parse.
    Ptr<CFileDataSimpleXMLNode, PtrGuardianMultiThreadsUnsafe> LoadSimpleXML(String name);

    // --- Tables used by the text formats ---
    // The converter of a binding type, null when none is registered.
    CFileDataConvert::ConvertFunction GetConverter(CFileDataConvert::EFileDataConvertType type) const;
    // Sets the converter of a type, replacing an earlier one (start-up only).
    void SetConverter(CFileDataConvert::EFileDataConvertType type, CFileDataConvert::ConvertFunction function);
    // The characters that XML text escapes, each with its entity, "&" first.
    const TDynArray<TConstKeyPair<String, String>, TaggedAllocator<MEMTAG_FILESYSTEM>>& GetXmlEntities() const {
        return m_xmlEntities;
    }

    // --- Folder and path operations (loose files only; no state of the file system) ---
    // Creates every folder along the path, then the whole path; true only when that last step created it,
    // so an existing folder (or a path with a trailing separator) gives false.
    static bool CreateDirectoryTree(String path);
    static bool DeleteFile(String fileName);
    // Copies over an existing target; true on success.
    static bool CopyFile(String from, String to);
    // The process's current folder; empty when it cannot be read.
    static String GetWorkingDirectory();
    // Appends every subfolder of the folder as folder + separator + name + "\\", each followed at once by its
    // own subfolders when recursive. Returns the array's count afterwards.
    static int ScanDirectory(TFileNameArray& folders, bool recursive, String folder);
    // Appends the files (and, when `folders` is given, the folders, with a trailing "\\") of the folder that
    // match the mask ('*', '?', any letter case); recursion enters every subfolder, matching or not. Names
    // are the folder with '/' turned into '\\' and a separator added, then the name. Returns the file
    // array's count afterwards.
    static int ScanDirectoryTree(TFileNameArray& files, TFileNameArray* folders, bool recursive, String folder,
                                 String mask);
    // A drive path (c:\...) or, on this platform, a path from the root of the file system.
    static bool IsAbsolutePath(String path);
    // Deletes every loose file and folder below the path, files first, then folders longest path first;
    // false at the first failure. Refuses an empty path and the root.
    static bool DeleteDirectoryContents(String path);
    // DeleteDirectoryContents, then the folder itself; true only when both succeed.
    static bool RemoveDirectory(String path);

private:
    // Reads a whole entry through the handle kept from mounting (under the lock).
    int ReadPackedThroughMountHandle(void* buffer, int bufferSize, const String& fileName);

    TFileMap<CFileDataConvert::EFileDataConvertType, CFileDataConvert::ConvertFunction> m_converters;
    TFileMap<String, CFilePackedInfo*> m_packedAliases;
    TFileMap<String, CFilePackedInfo*> m_packedEntries;
    TFileMap<String, TFileNameArray> m_packedFolders;
    TFileMap<String, void*> m_packageHandles;
    // The package files behind m_packageHandles, whose entries' raw data is read through them.
    TFileMap<String, iq::os::FileHandle*> m_packageFiles;
    String m_packagePassword;
    TDynArray<TConstKeyPair<String, String>, TaggedAllocator<MEMTAG_FILESYSTEM>> m_xmlEntities;
    TFileMap<String, String> m_nameMap;
    TFileMap<String, Ptr<CMemoryFileData>> m_memoryFiles;
    CLowLevelMutex* m_lock = nullptr;
    // The base folder as the system spells it, and lower-cased with '/' separators for index keys.
    String m_baseFolder;
    String m_baseFolderKey;
    String m_dataFolder;
    bool m_packagesMounted = false;
};

// The file system built among the core statics for the game's whole run.
extern CFileSystem* g_fileSystem;

// Whether the global file system can open the name.
bool FileExists(String fileName);
