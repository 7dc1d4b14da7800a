// What the tests that run the whole game share about its folders: the demo data copied with its files' times,
// and the shader cache of the test run's warm-up (tests/ShaderCacheWarmup.sh).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "TestDataDir.h"

namespace GameFolder {

// The files a game run writes beside its data when it loads it: a level's or a prop's collision cache, a level's
// rain map, a skinned mesh's vertex cache. None is committed.
inline bool IsWrittenByTheGame(const std::filesystem::path& file) {
    const std::filesystem::path extension = file.extension();
    return extension == ".mopp" || extension == ".rainmap" || extension == ".qls";
}

// The demo data (or a folder of it) copied into `to`, for runs that write into their data folder. The copy keeps
// every file's time: the shader cache records its sources' times, and with new ones every cached shader would count
// as changed and be compiled again. It leaves out what a game run writes there, so each copy starts as a checkout
// does and its run writes its own caches; and so a game running on the repository's data meanwhile (tests run side
// by side) cannot add or replace a file under the copy.
inline void CopyData(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::create_directories(to);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(from)) {
        const std::filesystem::path target = to / entry.path().lexically_relative(from);
        if (entry.is_directory()) {
            std::filesystem::create_directories(target);
        } else if (entry.is_regular_file() && !IsWrittenByTheGame(entry.path())) {
            std::filesystem::copy_file(entry.path(), target);
            std::filesystem::last_write_time(target, entry.last_write_time());
        }
    }
}

// The repository's demo data folder, found from the test program's own folder.
inline std::filesystem::path RepositoryData() { return std::filesystem::path(IQ_TEST_DATA_DIR) / ".." / ".." / "data"; }

// The demo data as a link in `game`, for runs that write nothing into their data folder.
inline void LinkData(const std::filesystem::path& game) {
    std::filesystem::create_directory_symlink(RepositoryData(), game / "data");
}

// Starts the game's user folder under `home` (<home>/Documents/Korvane Redline) with the shader cache the test
// run's warm-up wrote, when ctest names one in IQ_TEST_SHADER_CACHE: the run then compiles only the shaders the
// warm-up did not. Without it the game compiles every shader it makes, as on a first start.
inline void SeedShaderCache(const std::filesystem::path& home) {
    const char* seed = std::getenv("IQ_TEST_SHADER_CACHE");
    std::error_code error;
    if (!seed || !*seed || !std::filesystem::is_regular_file(seed, error)) return;
    const std::filesystem::path folder = home / "Documents" / "Korvane Redline" / "cache";
    std::filesystem::create_directories(folder, error);
    std::filesystem::copy_file(seed, folder / "cache.bin", std::filesystem::copy_options::overwrite_existing, error);
}

// Gives a copy of the demo data (CopyData) a default window of the given size, which the first start and every
// new profile take: a run drawn in software on OpenGL shades a quarter of the pixels at 640 x 360 than at the
// demo's 1280 x 720, and draws the same frames.
inline void SetWindowSize(const std::filesystem::path& data, int width, int height) {
    std::ofstream(data / "default.cfg", std::ios::app)
        << "r_win_width \"" << width << "\"\nr_win_height \"" << height << "\"\n";
}

}  // namespace GameFolder
