// The well-known folders of the user and the program: the documents folder and the executable's folder.
#include "platform/os/KnownFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace iq::os {

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// HOME takes precedence; the password database is asked only when it is unset or empty.
std::string HomeFolder() {
    std::string home = Environment("HOME");
    if (!home.empty()) return home;
    std::vector<char> buffer(16384);
    passwd entry;
    passwd* result = nullptr;
    // A user without an entry gives return value 0 with a null result, so both are tested. The
    // entry's strings lie in buffer, and the return copies the folder before buffer is freed.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr) {
        return result->pw_dir;
    }
    return {};
}

// "/home/a//" becomes "/home/a", while the root "/" keeps its only slash.
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// "$HOME/x" -> home + "/x"; an absolute path as it is; anything else is not a usable folder.
std::string ExpandHome(const std::string& value, const std::string& home) {
    if (value == "$HOME") return home;
    // substr(5) drops "$HOME" and keeps the slash: with home "/home/a", "$HOME/Docs" gives
    // "/home/a/Docs". A value such as "$HOMEX/Docs" does not match and ends as empty.
    if (value.rfind("$HOME/", 0) == 0) return home.empty() ? std::string() : home + value.substr(5);
    if (!value.empty() && value.front() == '/') return value;
    return {};
}

// The folder of user-dirs.dirs: $XDG_CONFIG_HOME when absolute, else ~/.config; empty without a home.
std::string UserDirsFolder(const std::string& home) {
    std::string config = Environment("XDG_CONFIG_HOME");
    if (config.empty() || config.front() != '/') {
        if (home.empty()) return {};
        config = home + "/.config";
    }
    return config;
}

}  // namespace

std::string ReadUserDirsDocuments(std::istream& text, const std::string& home) {
    std::string line;
    std::string found;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    while (std::getline(text, line)) {
        size_t start = line.find_first_not_of(" \t");
        // The key must come first after the blanks, so a line starting with '#' is skipped. Its
        // '=' keeps longer variable names from matching.
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        std::string value = line.substr(start + key.size());
        // Must come before the quote test, which expects the closing quote as the last character.
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
            value.pop_back();
        }
        // The size test keeps a single quote character from serving as both the opening and the
        // closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        found = value;  // the last assignment wins, as when the shell sources the file
    }
    // Only the last value is expanded, so an unusable last line gives an empty result even when an
    // earlier line was usable.
    return ExpandHome(found, home);
}

std::string GetDocumentsFolder() {
    std::string home = HomeFolder();
    // Each later source is tried only while folder is still empty. A relative path here expands to
    // empty and so counts as not set.
    std::string folder = ExpandHome(Environment("XDG_DOCUMENTS_DIR"), home);
    if (folder.empty()) {
        const std::string config = UserDirsFolder(home);
        if (!config.empty()) {
            // A file that does not open yields no lines, which leaves folder empty and leads to
            // the default below.
            std::ifstream file(config + "/user-dirs.dirs");
            folder = ReadUserDirsDocuments(file, home);
        }
    }
    if (folder.empty() && !home.empty()) folder = home + "/Documents";
    return WithoutTrailingSlash(folder);
}

std::string GetExecutableFolder() {
    std::vector<char> buffer(1024);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        // A result that fills the buffer may have been cut, so only a shorter one is accepted;
        // otherwise the buffer doubles and the link is read again.
        if (size_t(n) < buffer.size()) {
            std::string path(buffer.data(), size_t(n));
            size_t slash = path.rfind('/');
            if (slash == std::string::npos) return {};
            return slash == 0 ? std::string("/") : path.substr(0, slash);
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace iq::os
