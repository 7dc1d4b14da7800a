// CFileSystem's folder and path operations over the platform layer.
#include "core/FileSystem.h"

#include <string>
#include <vector>

#include "platform/os/Directory.h"
#include "platform/os/Path.h"

namespace {

// Hands the static folder and path calls to the platform layer as C strings and turns what comes
// back into engine types. The two scans collect into local vectors first and then share one
// appending helper. Entries already in the caller's array therefore stay, and the number returned
// is the whole count of the array, not the number found: an array of 2 names that gains 3 returns
// 5.
int AppendNames(TFileNameArray& out, const std::vector<std::string>& names) {
    for (const std::string& found : names) {
        out.Add(String(found.c_str()));
    }
    return int(out.Count());
}

}  // namespace

bool CFileSystem::CreateDirectoryTree(String path) { return iq::os::CreateDirectoryTree(path.c_str()); }

bool CFileSystem::DeleteFile(String fileName) { return iq::os::DeleteFile(fileName.c_str()); }

bool CFileSystem::CopyFile(String from, String to) { return iq::os::CopyFile(from.c_str(), to.c_str()); }

String CFileSystem::GetWorkingDirectory() { return String(iq::os::GetWorkingDirectory().c_str()); }

int CFileSystem::ScanDirectory(TFileNameArray& folders, bool recursive, String folder) {
    std::vector<std::string> found;
    iq::os::ScanDirectory(found, recursive, folder.c_str());
    return AppendNames(folders, found);
}

int CFileSystem::ScanDirectoryTree(TFileNameArray& files, TFileNameArray* folders, bool recursive, String folder,
                                   String mask) {
    std::vector<std::string> foundFiles;
    std::vector<std::string> foundFolders;
    // Passing null tells the platform scan that no folders are wanted; the local vector then stays
    // empty and the append below is skipped.
    iq::os::ScanDirectoryTree(foundFiles, folders ? &foundFolders : nullptr, recursive, folder.c_str(), mask.c_str());
    if (folders) {
        AppendNames(*folders, foundFolders);
    }
    return AppendNames(files, foundFiles);
}

bool CFileSystem::IsAbsolutePath(String path) { return iq::os::IsAbsolutePath(path.c_str()); }

bool CFileSystem::DeleteDirectoryContents(String path) { return iq::os::DeleteDirectoryContents(path.c_str()); }

bool CFileSystem::RemoveDirectory(String path) { return iq::os::RemoveDirectory(path.c_str()); }
