// What the tests that play the whole game in a child process share: the child's own folders and its start.
#pragma once

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "GameFolder.h"

extern char** environ;

namespace GameRun {

// Runs this test program again in `game` for the one test `testName`, with `runVariable` set to `run`, and waits
// for it: the child plays the run, the parent checks its exit code (-1 when it did not end by itself).
inline int Spawn(const char* runVariable, const char* testName, int run, const std::filesystem::path& game) {
    const std::string filter = std::string("--gtest_filter=") + testName;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    setenv(runVariable, std::to_string(run).c_str(), 1);
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(game);
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    pid_t child = 0;
    // The child runs the one test its filter names: a shard of the parent's run must not make it skip that test.
    unsetenv("GTEST_TOTAL_SHARDS");
    unsetenv("GTEST_SHARD_INDEX");
    const int spawned = posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ);
    std::filesystem::current_path(saved);
    unsetenv(runVariable);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The folders of the runs of one test, under /tmp: game/ (the test puts the data folder there), home/ (the user
// folder, seeded with the warm-up's shader cache) and run/ (the runtime folder, so no single-instance lock is
// shared). While it lives HOME and XDG_RUNTIME_DIR point there and no display is named; at its end they are given
// back and the folders removed.
class CFolders {
public:
    explicit CFolders(const char* prefix) {
        std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
        if (!mkdtemp(pattern.data())) return;
        root = pattern;
        game = root / "game";
        std::filesystem::create_directories(game);
        std::filesystem::create_directories(root / "home");
        GameFolder::SeedShaderCache(root / "home");
        std::filesystem::create_directories(root / "run");
        std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
        m_home = getenv("HOME") ? getenv("HOME") : "";
        m_runtime = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
        setenv("HOME", (root / "home").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        unsetenv("XDG_DOCUMENTS_DIR");
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
    ~CFolders() {
        if (root.empty()) return;
        setenv("HOME", m_home.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
        std::filesystem::remove_all(root);
    }
    CFolders(const CFolders&) = delete;
    CFolders& operator=(const CFolders&) = delete;

    bool Made() const { return !root.empty(); }

    std::filesystem::path root;
    std::filesystem::path game;

private:
    std::string m_home;
    std::string m_runtime;
};

}  // namespace GameRun
