// Folder operations on engine paths: creating folder trees, listing folders and files by mask, deleting
// files and whole folder trees.
#include "platform/os/Directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/os/Path.h"

namespace iq::os {

namespace {

// Changes A to Z only; other bytes, including those of UTF-8 sequences, pass through whatever the
// locale.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Orders by the first differing letter, ignoring case, then puts the shorter name first. Bytes
// compare as unsigned, so those above 127 sort after ASCII. Names that differ only in case fall
// through to the exact comparison, which keeps the order fixed: "A" before "a".
bool LessNoCase(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char ca = static_cast<unsigned char>(LowerAscii(a[i]));
        unsigned char cb = static_cast<unsigned char>(LowerAscii(b[i]));
        if (ca != cb) return ca < cb;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

struct Entry {
    std::string name;
    bool isFolder;
};

// The entries of a folder other than "." and "..", sorted. With followLinks a link to a folder counts as a
// folder (listing and opening data through linked folders works); without it only a real folder does, and a
// link of any kind is an entry of its own (deletes remove the link, never what it points to).
std::vector<Entry> ListFolder(std::string_view folder, bool followLinks) {
    std::vector<Entry> entries;
    std::string real = ResolvePath(folder);
    DIR* dir = opendir(real.empty() ? "." : real.c_str());
    // A folder that cannot be opened looks the same to callers as an empty one.
    if (dir == nullptr) return entries;
    while (dirent* found = readdir(dir)) {
        std::string_view name = found->d_name;
        if (name == "." || name == "..") continue;
        bool isFolder = found->d_type == DT_DIR;
        // readdir usually gives the type for free. A stat is needed only where the file system
        // reports none, or where a link's target decides.
        if (found->d_type == DT_UNKNOWN || (followLinks && found->d_type == DT_LNK)) {
            struct stat st;
            const int flags = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
            isFolder = fstatat(dirfd(dir), found->d_name, &st, flags) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back({std::string(name), isFolder});
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return LessNoCase(a.name, b.name); });
    return entries;
}

// One recursive walk: whether it follows links, and the folders it is inside of (device and inode), so that a
// link back up the tree is listed but not entered again.
struct Walk {
    bool followLinks;
    std::vector<std::pair<dev_t, ino_t>> inside;

    // Marks the folder as entered; false when the walk is inside it already (or it cannot be read).
    bool Enter(std::string_view folder) {
        struct stat st;
        const std::string real = ResolvePath(folder);
        if (stat(real.empty() ? "." : real.c_str(), &st) != 0) return false;
        const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
        // Compares with the folders on the current path only, not with all those seen so far, so
        // two sibling links to one folder are both walked.
        if (std::find(inside.begin(), inside.end(), id) != inside.end()) return false;
        inside.push_back(id);
        return true;
    }
    // Call only after an Enter that returned true; otherwise the parent's mark would be removed.
    void Leave() { inside.pop_back(); }
};

int ScanFolders(std::vector<std::string>& folders, bool recursive, std::string_view folder, Walk& walk) {
    // The recursive call passes a view of an element of folders. Copying it here, before anything
    // is pushed, matters because a growing vector moves its strings.
    std::string path = AddTrailingSeparator(folder);
    for (const Entry& entry : ListFolder(path, walk.followLinks)) {
        if (!entry.isFolder) continue;
        folders.push_back(path + entry.name + "\\");
        if (recursive && walk.Enter(folders.back())) {
            ScanFolders(folders, true, folders.back(), walk);
            walk.Leave();
        }
    }
    // Counts the whole vector, including what the caller had in it before the scan.
    return int(folders.size());
}

// Adds the matches of this folder first, then descends. The mask limits what is reported, not
// where the walk goes: with "*.txt" a folder "data" is not listed, but its text files are found.
// When links are not followed, a link to a folder lands in files.
int ScanTree(std::vector<std::string>& files, std::vector<std::string>* folders, bool recursive,
             std::string_view folder, std::string_view mask, Walk& walk) {
    std::string path(folder);
    std::replace(path.begin(), path.end(), '/', '\\');
    path = AddTrailingSeparator(path);
    for (const Entry& entry : ListFolder(path, walk.followLinks)) {
        if (!MatchesFileMask(entry.name, mask)) continue;
        if (!entry.isFolder) {
            files.push_back(path + entry.name);
        } else if (folders != nullptr) {
            folders->push_back(path + entry.name + "\\");
        }
    }
    if (recursive) {
        std::vector<std::string> subfolders;
        // A second, unmasked listing, one level deep; the recursion below handles the deeper ones.
        ScanFolders(subfolders, false, path, walk);
        for (const std::string& subfolder : subfolders) {
            if (!walk.Enter(subfolder)) continue;
            ScanTree(files, folders, true, subfolder, mask, walk);
            walk.Leave();
        }
    }
    return int(files.size());
}

// Matches greedily and remembers only the last star. On a mismatch that star swallows one more
// character and matching resumes after it. For "abcb" and "*b", the star first takes "a", "b"
// matches too early, then the star grows to "abc" and the final "b" fits.
bool GlobNoCase(std::string_view name, std::string_view mask) {
    size_t n = 0, m = 0;
    size_t starMask = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (m < mask.size() && (mask[m] == '?' || LowerAscii(mask[m]) == LowerAscii(name[n]))) {
            ++n;
            ++m;
        } else if (starMask != std::string_view::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    // Stars left at the end match nothing; anything else left over means the name was too short.
    return m == mask.size();
}

// Guards the recursive delete: a path that resolves to nothing or to slashes alone must not be
// emptied.
bool IsRootOrEmpty(std::string_view path) {
    std::string real = ResolvePath(path);
    return real.empty() || real.find_first_not_of('/') == std::string::npos;
}

}  // namespace

// Also false when the folder exists already, because mkdir fails then.
bool CreateDirectory(std::string_view path) {
    std::string real = ResolvePath(path);
    return !real.empty() && mkdir(real.c_str(), 0777) == 0;
}

// Creates each prefix that ends before a separator, parents first: "a\b\c.txt" makes "a" and "a\b"
// and leaves the last part alone. Results are ignored, since existing parents fail normally.
void CreateFoldersOfPath(std::string_view path) {
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '\\' || path[i] == '/') CreateDirectory(path.substr(0, i));
    }
}

bool CreateDirectoryTree(std::string_view path) {
    CreateFoldersOfPath(path);
    return CreateDirectory(path);
}

bool DeleteFile(std::string_view name) {
    std::string real = ResolvePath(name);
    return !real.empty() && unlink(real.c_str()) == 0;
}

bool CopyFile(std::string_view from, std::string_view to) {
    std::string source = ResolvePath(from);
    std::string target = ResolvePath(to);
    // O_NONBLOCK keeps the open from waiting for a writer on a named pipe; the regular-file check
    // then refuses it.
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return false;
    struct stat sourceStat;
    struct stat targetStat;
    bool ok = fstat(in, &sourceStat) == 0 && S_ISREG(sourceStat.st_mode);
    // Opening the target truncates it, so copying a file onto itself would destroy it.
    if (ok && stat(target.c_str(), &targetStat) == 0) {
        // Device and inode identify the file itself, so a second name or a link to the source is
        // caught too.
        ok = !(targetStat.st_dev == sourceStat.st_dev && targetStat.st_ino == sourceStat.st_ino);
    }
    int out = ok ? open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666) : -1;
    ok = out >= 0;
    char buffer[65536];
    while (ok) {
        ssize_t n = read(in, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // A write may accept fewer bytes than asked, so the rest of the block is offered again.
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    if (ok) {
        // Gives the copy the source's modification time and leaves its access time alone. This
        // comes after the last write, which would change the time again.
        timespec times[2] = {{0, UTIME_OMIT}, sourceStat.st_mtim};
        futimens(out, times);
    }
    // Some write errors surface only at close, so its result counts towards success.
    if (out >= 0 && close(out) != 0) ok = false;
    close(in);
    return ok;
}

bool FolderExists(std::string_view path) {
    const std::string real = ResolvePath(path);
    struct stat st;
    return !real.empty() && stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RenameFile(std::string_view from, std::string_view to) {
    std::string source = ResolvePath(from);
    std::string target = ResolvePath(to);
    struct stat st;
    // rename would silently replace an existing target. lstat also notices a link that leads
    // nowhere.
    if (source.empty() || target.empty() || lstat(target.c_str(), &st) == 0) return false;
    return rename(source.c_str(), target.c_str()) == 0;
}

int64_t GetFileSize(std::string_view name) {
    std::string real = ResolvePath(name);
    struct stat st;
    if (real.empty() || stat(real.c_str(), &st) != 0) return -1;
    // Folders report 0, so -1 is left to mean that the size could not be read.
    return S_ISDIR(st.st_mode) ? 0 : int64_t(st.st_size);
}

std::string GetWorkingDirectory() {
    std::string buffer(256, '\0');
    // ERANGE means the buffer is too small: it grows from 256 to 512, 1024 and so on. Other errors
    // give an empty string.
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(buffer.find('\0'));
    return buffer;
}

bool SetWorkingDirectory(std::string_view path) {
    std::string real = ResolvePath(path);
    return !real.empty() && chdir(real.c_str()) == 0;
}

// An empty mask matches nothing. "*.*" fails to match "readme" at first for want of a dot; the
// second try drops ".*" and matches with "*".
bool MatchesFileMask(std::string_view name, std::string_view mask) {
    if (mask.empty()) return false;
    if (GlobNoCase(name, mask)) return true;
    // The directory search lets a trailing ".*" stand for "no extension" as well.
    return mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*" && name.find('.') == std::string_view::npos &&
           GlobNoCase(name, mask.substr(0, mask.size() - 2));
}

int ScanDirectory(std::vector<std::string>& folders, bool recursive, std::string_view folder) {
    Walk walk{true, {}};
    // Marks the starting folder as well, so a link back to it is not entered. If it cannot be
    // read, the vector stays as it was.
    if (!walk.Enter(AddTrailingSeparator(folder))) return int(folders.size());
    return ScanFolders(folders, recursive, folder, walk);
}

int ScanDirectoryTree(std::vector<std::string>& files, std::vector<std::string>* folders, bool recursive,
                      std::string_view folder, std::string_view mask) {
    Walk walk{true, {}};
    if (!walk.Enter(AddTrailingSeparator(folder))) return int(files.size());
    return ScanTree(files, folders, recursive, folder, mask, walk);
}

// Collects the whole tree before deleting, so no folder changes while it is being listed. Stops at
// the first failure, leaving the remaining entries in place.
bool DeleteDirectoryContents(std::string_view path) {
    if (IsRootOrEmpty(path)) return false;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    // A link inside the tree is deleted as a link: what it points to is not the tree's.
    Walk walk{false, {}};
    ScanTree(files, &folders, true, path, "*", walk);
    for (const std::string& file : files) {
        if (!DeleteFile(file)) return false;
    }
    // A folder's path is longer than its parent's, so sorting by length puts children first:
    // "a\b\c\" goes before "a\b\".
    std::stable_sort(folders.begin(), folders.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& folder : folders) {
        // RemoveDirectory calls back into DeleteDirectoryContents, which normally finds the folder
        // empty by now, so the mutual recursion ends there.
        if (!RemoveDirectory(folder)) return false;
    }
    return true;
}

bool RemoveDirectory(std::string_view path) {
    std::string real = ResolvePath(path);
    while (real.size() > 1 && real.back() == '/') real.pop_back();
    struct stat st;
    // The trailing slashes had to go first: with one, lstat would examine the folder behind the
    // link instead of the link.
    if (lstat(real.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        struct stat target;
        // Only a link that leads to a folder is removed here; one to a file, or to nothing, is
        // refused.
        return stat(real.c_str(), &target) == 0 && S_ISDIR(target.st_mode) && unlink(real.c_str()) == 0;
    }
    // rmdir accepts only an empty folder, so the contents go first. That call also refuses the
    // root and an empty path.
    return DeleteDirectoryContents(path) && rmdir(real.c_str()) == 0;
}

}  // namespace iq::os
