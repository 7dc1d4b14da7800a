// A test folder that is the current directory while the test runs, with helpers to write data packages
// into its data folder and to build a file system over it.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "../platform/TempFolder.h"
#include "PackageBuilder.h"
#include "core/FileSystem.h"

class FileSystemFixture : public ::testing::Test {
protected:
    static constexpr const char* kPassword = "test password 42";

    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_previousFolder = cwd;
        ASSERT_EQ(chdir(m_folder.Root().c_str()), 0);
        m_folder.MakeFolder("data");
    }
    void TearDown() override {
        m_fileSystem.reset();
        ASSERT_EQ(chdir(m_previousFolder.c_str()), 0);
    }

    void Package(const std::string& fileName, const std::vector<PackageEntry>& entries) {
        ASSERT_TRUE(WritePackage(m_folder.Path("data/" + fileName), entries, kPassword));
    }
    CFileSystem& Mount(const char* password = kPassword) {
        m_fileSystem = std::make_unique<CFileSystem>(m_folder.Root().c_str(), password);
        return *m_fileSystem;
    }
    // The whole content of a name opened through the file system; "<closed>" when it did not open.
    std::string ReadThrough(CFileSystem& fs, const std::string& name) {
        Ptr<CFileReaderContainer> reader = fs.OpenFile(name.c_str());
        if (!reader || !reader->file->IsOpen()) return "<closed>";
        std::string bytes(size_t(reader->file->GetSize()), '\0');
        const int n = bytes.empty() ? 0 : reader->file->Read(bytes.data(), int(bytes.size()));
        return n == int(bytes.size()) ? bytes : "<read " + std::to_string(n) + ">";
    }

    TempFolder m_folder;
    std::unique_ptr<CFileSystem> m_fileSystem;

private:
    std::string m_previousFolder;
};
