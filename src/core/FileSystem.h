// CFileSystem: where the engine turns a file name into bytes.
#pragma once

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/String.h"

// Output arrays of the folder operations hold full names and are appended to, never cleared.
using TFileNameArray = TDynArray<String, TaggedAllocator<MEMTAG_FILESYSTEM>>;

class CFileSystem {
public:
    // Folder and path operations. They use no state of the file system, so they are static. Loose files
    // only: nothing is ever written to or deleted from a package.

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
};
