// A fresh folder under /tmp for one test, removed with everything in it when the test ends.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Gives a test its own uniquely named folder and helpers that take paths relative to it. The
// constructor creates the folder, the helpers turn relative names into absolute ones through Path,
// and the destructor deletes the tree.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/iq_platform_XXXXXX";
        // mkdtemp replaces the X's in the array itself, so afterwards the array holds the real
        // name.
        m_root = mkdtemp(pattern) != nullptr ? pattern : "";
    }
    ~TempFolder() {
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        std::error_code ignored;
        // remove_all removes symbolic links themselves, never what they point to.
        std::filesystem::remove_all(m_root, ignored);
    }
    // A copy would delete the same folder a second time.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Root() const { return m_root; }
    // An absolute path below the folder; `relative` uses '/'.
    std::string Path(const std::string& relative) const { return m_root + "/" + relative; }

    void MakeFolder(const std::string& relative) const { std::filesystem::create_directories(Path(relative)); }
    void WriteFile(const std::string& relative, const std::string& bytes) const {
        std::filesystem::path path = Path(relative);
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream closes at the end of this statement, so the bytes can be read back
        // once the method returns.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string ReadFile(const std::string& relative) const {
        std::ifstream file(Path(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    bool Exists(const std::string& relative) const {
        struct stat st;
        // lstat looks at a link itself, so a dangling link exists too.
        return lstat(Path(relative).c_str(), &st) == 0;
    }
    bool IsFolder(const std::string& relative) const {
        struct stat st;
        return lstat(Path(relative).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    void Link(const std::string& relative, const std::string& target) const {
        std::filesystem::create_directory_symlink(target, Path(relative));
    }

private:
    std::string m_root;
};
