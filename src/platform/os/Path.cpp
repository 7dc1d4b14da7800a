// Engine paths on a POSIX file system: separators, trailing separators and lookup without regard to case.
#include "platform/os/Path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

namespace iq::os {

namespace {

// Maps engine paths onto names that system calls can use. ResolvePath does the main work: it turns
// backslashes into '/', tries the exact path, and otherwise rebuilds the path component by
// component, scanning a folder only where a component has no exact match. EntryExists builds on
// that result. No lookup is cached, so each call sees the file system as it is at that moment.
char PathLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool Exists(const std::string& path) {
    struct stat st;
    // lstat does not follow a final symbolic link, so a dangling link counts as present. Every
    // failure, a denied folder included, counts as absent.
    return lstat(path.c_str(), &st) == 0;
}

// The entry of `folder` whose name equals `name` without regard to case; empty when there is none.
std::string FindEntryNoCase(const std::string& folder, const std::string& name) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return {};
    std::string best;
    while (dirent* entry = readdir(dir)) {
        // This view points into readdir's own entry, which the next call may overwrite, so a kept
        // name is copied into best.
        std::string_view candidate = entry->d_name;
        if (candidate == "." || candidate == "..") continue;
        if (!EqualsNoCase(candidate, name)) continue;
        // readdir order is arbitrary: take the lowest variant so the choice never changes between runs.
        if (best.empty() || candidate < std::string_view(best)) best.assign(candidate);
    }
    closedir(dir);
    return best;
}

}  // namespace

std::string ToSystemSeparators(std::string_view path) {
    std::string result(path);
    for (char& c : result) {
        if (c == '\\') c = '/';
    }
    return result;
}

bool IsAbsolutePath(std::string_view path) {
    if (!path.empty() && path.front() == '/') return true;
    // The length test comes first, so path[1] and path[2] are in range.
    bool letter = path.size() >= 3 && ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
    return letter && path[1] == ':' && path[2] == '\\';
}

bool EntryExists(std::string_view path) {
    const std::string real = ResolvePath(path);
    // ResolvePath also returns a non-empty path when nothing was found, so the result has to be
    // tested again.
    return !real.empty() && Exists(real);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (PathLowerAscii(a[i]) != PathLowerAscii(b[i])) return false;
    }
    return true;
}

std::string ResolvePath(std::string_view path) {
    std::string exact = ToSystemSeparators(path);
    // Leaving on an empty path also keeps the front() and back() calls below valid.
    if (exact.empty() || Exists(exact)) return exact;

    std::vector<std::string> components;
    // Empty pieces are dropped: "/a//b" gives "a" and "b", and start then becomes 6, past the size
    // of 5, which ends the loop.
    for (size_t start = 0; start <= exact.size();) {
        size_t end = exact.find('/', start);
        if (end == std::string::npos) end = exact.size();
        if (end > start) components.emplace_back(exact, start, end - start);
        start = end + 1;
    }

    std::string result = exact.front() == '/' ? "/" : "";
    bool missing = false;
    for (const std::string& component : components) {
        // Taken before the '/' is added; it is empty for the first component of a relative path,
        // which FindEntryNoCase reads as the current folder.
        std::string folder = result;
        if (!result.empty() && result.back() != '/') result += '/';
        if (missing || component == "." || component == "..") {
            result += component;
            continue;
        }
        if (Exists(result + component)) {
            result += component;
            continue;
        }
        std::string match = FindEntryNoCase(folder, component);
        if (match.empty()) {
            missing = true;
            result += component;
        } else {
            result += match;
        }
    }
    // Splitting lost the trailing '/', so it is put back unless the result already ends in one.
    if (exact.back() == '/' && !result.empty() && result.back() != '/') result += '/';
    return result;
}

std::string AddTrailingSeparator(std::string_view path) {
    std::string result(path);
    if (!result.empty() && (result.back() == '\\' || result.back() == '/')) return result;
    result += result.find('/') != std::string::npos ? '/' : '\\';
    return result;
}

}  // namespace iq::os
