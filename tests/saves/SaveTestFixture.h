// A save system of its own over a fresh profile folder, with a fixed clock and no thumbnail.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "anim/AnimTreeState.h"
#include "console/CVarTable.h"
#include "core/CrtRand.h"
#include "saves/SaveArchiveReader.h"
#include "saves/SaveServices.h"
#include "saves/SaveSystem.h"

// Gives each save test its own save system, writing under a profile named anna in a fresh
// temporary folder. SetUp points the system there, resets the shared services and pins the clock,
// so results repeat from run to run; TearDown resets them again and removes the folder. Tests save
// through SaveWorld, or through Request, BeginWorldSave and DataFinalize in that order, then check
// the outcome as raw files or as archive entries opened by Load.
inline constexpr int64_t kTestTime = 1700000000;

class SaveTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the six X characters in place, so the template has to be a writable
        // array. On failure it returns null, m_root stays empty and the assertion ends SetUp.
        char pattern[] = "/tmp/iq_saves_XXXXXX";
        m_root = mkdtemp(pattern) ? pattern : "";
        ASSERT_FALSE(m_root.empty());
        m_saves.profilesBasePath = m_root.c_str();
        m_saves.profileName = "anna";
        ResetSaveServices();
        GetSaveServices().currentTime = [] { return kTestTime; };
        m_saves.GetPendingAnimStates()->Clear();
        CrtSRand(1);
        g_last_savegame.Set("");
    }
    void TearDown() override {
        m_saves.EndBinary();
        ResetSaveServices();
        m_saves.GetPendingAnimStates()->Clear();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    std::string Folder() const { return m_root + "/anna"; }
    std::string PathOf(const std::string& file) const { return Folder() + "/" + file; }
    bool Exists(const std::string& file) const { return std::filesystem::exists(PathOf(file)); }
    // A file that can't be opened reads as an empty string, just like an empty file; use Exists to
    // tell them apart.
    std::string Read(const std::string& file) const {
        std::ifstream in(PathOf(file), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void Write(const std::string& file, const std::string& bytes) const {
        // SetUp creates only the root, so the profile folder may not exist yet. The temporary
        // stream closes at the end of its statement, before Write returns.
        std::filesystem::create_directories(Folder());
        std::ofstream(PathOf(file), std::ios::binary) << bytes;
    }
    std::vector<std::string> FolderNames() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no defined order; sorting lets tests compare against a fixed
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Opens a world-save block with the script writer's usual meta and bin bytes.
    void BeginWorldSave(const char* level, const char* checkpoint, const char* difficulty,
                        const std::string& bin = "BIN-world") {
        ASSERT_TRUE(m_saves.BeginBinary(0));
        m_saves.SetMeta("area_initial", "false");
        // A null argument leaves its key out of the meta data, so a test can save a world without
        // it.
        if (level) m_saves.SetMeta("level", level);
        if (checkpoint) m_saves.SetMeta("checkpoint", checkpoint);
        if (difficulty) m_saves.SetMeta("difficulty", difficulty);
        ASSERT_TRUE(m_saves.WriteBinary(bin.data(), uint32_t(bin.size())));
    }
    void Request(const char* name, bool finalSave = false, bool uniqueName = false, bool wantsThumbnail = false,
                 const char* area = "") {
        CSaveRequest request;
        request.saveName = name;
        request.finalSave = finalSave;
        request.uniqueName = uniqueName;
        request.wantsThumbnail = wantsThumbnail;
        request.areaName = area;
        m_saves.SetRequest(request);
    }
    // Writes a named world save (no thumbnail, no image).
    bool SaveWorld(const char* name, const char* level = "Forest", const char* checkpoint = "cp1",
                   const char* difficulty = "2") {
        Request(name);
        BeginWorldSave(level, checkpoint, difficulty);
        return m_saves.DataFinalize();
    }

    // The entries of an archive file, read through the bounded reader.
    struct Archive {
        std::vector<uint8_t> bytes;
        CSaveArchiveReader reader;
        bool ok = false;
        // The marker keeps an absent entry distinct from one that is present but empty.
        std::string Entry(const char* name) const {
            std::vector<uint8_t> out;
            return reader.ReadEntry(name, out) ? std::string(out.begin(), out.end()) : std::string("<missing>");
        }
    };
    void Load(const std::string& file, Archive& archive) const {
        // Open runs only if the file loaded, and is given the buffer held in the same Archive, so
        // leave bytes unchanged while using the reader.
        archive.ok = CSaveArchiveReader::LoadFile(PathOf(file), archive.bytes) &&
                     archive.reader.Open(archive.bytes.data(), archive.bytes.size());
    }

    std::string m_root;
    CSaveSystem m_saves;
};
