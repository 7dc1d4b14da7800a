// Test fixture for script files: a fresh working folder, the script file table and the io and blob libraries.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ScriptLibFixture.h"
#include "core/FileSystem.h"
#include "core/String.h"
#include "script/vm/SCBlobLib.h"
#include "script/vm/SCIoLib.h"
#include "script/vm/ScriptFileTable.h"

// Setup and teardown mirror each other: the folder and the file table exist before the VM opens
// and go only after it has closed. Tests can therefore use relative names in scripts, and the leak
// checks see the table after the VM has let go of its objects.
class ScriptFileTest : public ScriptLibTest {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // created.
        char pattern[] = "/tmp/iq_scriptfile_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Root = pattern;
        m_OldCwd = std::filesystem::current_path();
        std::filesystem::current_path(m_Root);
        ASSERT_NE(g_fileSystem, nullptr);
        ScriptFileTable::Create();
        ScriptLibTest::SetUp();
        // The libraries register into the table on top of the stack, so the root table is pushed
        // for both calls and popped after them.
        v->Push(v->m_RootTable);
        EXPECT_EQ(scstd_register_iolib(v), 0);
        EXPECT_EQ(scstd_register_bloblib(v), 0);
        v->Pop();
    }
    void TearDown() override {
        // The VM closes first, so files held only by script objects are released before the counts
        // are read. The counts must be read before Destroy().
        ScriptLibTest::TearDown();
        EXPECT_EQ(Table()->readers.Count(), 0u) << "a reader was left open";
        EXPECT_EQ(Table()->writers.Count(), 0u) << "a writer was left open";
        ScriptFileTable::Destroy();
        // The file system is global and outlives the test, so names left registered would be
        // visible to the next one.
        for (const std::string& name : m_MemoryFiles) g_fileSystem->UnregisterMemoryFile(String(name.c_str()));
        // Leaves the folder before it is deleted, so the process is not left in a directory that
        // is gone.
        std::filesystem::current_path(m_OldCwd);
        std::error_code ignored;
        // The error_code overload does not throw, so a failed clean-up does not fail the test.
        std::filesystem::remove_all(m_Root, ignored);
    }

    static ScriptFileTable* Table() { return ScriptFileTable::Get(); }
    void MemoryFile(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(g_fileSystem->RegisterMemoryFile(String(name.c_str()), bytes.data(), int(bytes.size())));
        // Noted only after the registration succeeded, so TearDown unregisters just what was
        // really registered.
        m_MemoryFiles.push_back(name);
    }
    void LooseFile(const std::string& name, const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are written out
        // before the test goes on.
        std::ofstream(m_Root + "/" + name, std::ios::binary) << bytes;
    }
    // A missing file reads as an empty string; LooseExists tells the two apart.
    std::string ReadLoose(const std::string& name) {
        std::ifstream file(m_Root + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    bool LooseExists(const std::string& name) { return std::filesystem::exists(m_Root + "/" + name); }

    std::string m_Root;
    std::filesystem::path m_OldCwd;
    std::vector<std::string> m_MemoryFiles;
};
