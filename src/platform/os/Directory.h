// Folder operations on engine paths: creating folder trees, listing folders and files by mask, deleting
// files and whole folder trees.
#pragma once

// Paths are engine paths (either separator, any letter case; see Path.h). Listed names are built from the
// folder text exactly as the caller gave it plus the names found on disk, in the engine's forms described
// below. Entries come in a fixed order (by name without regard to case), so listings are repeatable.
// Listings and scans follow symbolic links, so game data reached through linked folders is found: a link to a
// folder is listed and scanned as a folder, except one leading back to a folder the scan is already inside of
// (listed, not entered again). Deletes never follow a link: they remove the link itself and leave what it points
// to alone. Failures are results.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace iq::os {

// Creates one folder; false when it could not be created, including when it already exists.
bool CreateDirectory(std::string_view path);
// Tries to create the folder named by every prefix of the path that ends before a '\\' or '/', ignoring
// each result (existing folders, an empty prefix). Used before retrying a file that could not be created.
void CreateFoldersOfPath(std::string_view path);
// CreateFoldersOfPath, then CreateDirectory of the whole path, whose result is returned: an existing folder
// yields false, and so does a path with a trailing separator, whose last folder the walk already made.
bool CreateDirectoryTree(std::string_view path);

// Deletes one file or symbolic link (never a folder); true on success.
bool DeleteFile(std::string_view name);
// Copies a regular file over an existing or new target (whose folder must exist), keeping the last-write
// time. False when the source cannot be read, the target cannot be written, or both name the same file.
bool CopyFile(std::string_view from, std::string_view to);
// Gives a file or folder a new name in the same file system; false when the target exists or the rename
// fails (nothing changes then).
bool RenameFile(std::string_view from, std::string_view to);
// Whether the path names a folder (or a symbolic link to one).
bool FolderExists(std::string_view path);
// Size of a loose file in bytes (0 for a folder), -1 when there is none.
int64_t GetFileSize(std::string_view name);
// The process's current folder; empty when it cannot be read.
std::string GetWorkingDirectory();
bool SetWorkingDirectory(std::string_view path);

// Whether a file name matches a mask of the directory search: '*' matches any run of characters, '?' one
// character, letter case does not matter, and a mask ending in ".*" also matches a name without a dot
// ("*.*" matches every name). An empty mask matches nothing.
bool MatchesFileMask(std::string_view name, std::string_view mask);

// Appends every subfolder of the folder as AddTrailingSeparator(folder) + name + "\\"; when recursive each
// is followed at once by its own subfolders. Returns the array's count afterwards.
int ScanDirectory(std::vector<std::string>& folders, bool recursive, std::string_view folder);

// Appends the files of the folder that match the mask, and when `folders` is given the subfolders that match
// it (with a trailing "\\"). Names are the folder with '/' turned into '\\' and a separator added, followed
// by the name. When recursive, every subfolder is scanned the same way after the folder itself, matching or
// not. Returns the file array's count afterwards.
int ScanDirectoryTree(std::vector<std::string>& files, std::vector<std::string>* folders, bool recursive,
                      std::string_view folder, std::string_view mask);

// Deletes every file and folder below the path: all files first, then the folders, longest path first.
// Stops with false at the first failure. Refuses an empty path and the root folder.
bool DeleteDirectoryContents(std::string_view path);
// DeleteDirectoryContents, then removes the folder itself; true only when both succeed. A symbolic link to a
// folder is removed as a link, and what it points to is left alone.
bool RemoveDirectory(std::string_view path);

}  // namespace iq::os
