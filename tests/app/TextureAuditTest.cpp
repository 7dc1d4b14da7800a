// Tests of the texture audit over fixture data folders: mesh requests, the two report files and refusals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../platform/TempFolder.h"
#include "InputTestSupport.h"
#include "ShellCallTrace.h"
#include "app/TextureAudit.h"
#include "core/FileSystem.h"

namespace {

// The context must be the string vector that SetUp registers with the sink. A call becomes one
// line, the callee and its arguments parted by a space.
void RecordAuditTrace(void* context, const char* callee, const char* args) {
    static_cast<std::vector<std::string>*>(context)->push_back(std::string(callee) + " " + args);
}

// Each test gets its own temporary folder as working directory and as root of the global file
// system, so the command runs on fixture files and its two reports can be read back from there.
// Mesh requests are observed through the shell call sink, which fills m_trace.
class TextureAudit : public testing::Test {
protected:
    void SetUp() override {
        InputTestSupport::ResetGlobalInput();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_previousFolder = cwd;
        ASSERT_EQ(chdir(m_folder.Root().c_str()), 0);
        m_folder.MakeFolder("data");
        m_previousFileSystem = g_fileSystem;
        m_fileSystem = std::make_unique<CFileSystem>(m_folder.Root().c_str(), "");
        g_fileSystem = m_fileSystem.get();
        SetShellCallSink(&RecordAuditTrace, &m_trace);
    }
    void TearDown() override {
        // The sink goes first because it holds a pointer to m_trace, which dies with the fixture.
        SetShellCallSink(nullptr, nullptr);
        // The global pointer is put back before the file system it pointed to is destroyed.
        g_fileSystem = m_previousFileSystem;
        m_fileSystem.reset();
        ASSERT_EQ(chdir(m_previousFolder.c_str()), 0);
    }

    // The names are relative to the data folder. One byte of content is enough, as these tests
    // compare names and never expect a mesh or image to load.
    void Files(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            m_folder.WriteFile("data/" + name, "x");
        }
    }
    bool Report(const char* line) { return CCommands::ExecuteString(line); }
    std::string Unused() const { return m_folder.ReadFile("textures_unused.txt"); }
    std::string Missing() const { return m_folder.ReadFile("textures_missing.txt"); }
    // The mesh requests of the trace, as names below the data folder, sorted.
    std::vector<std::string> MeshRequests() const {
        std::string data = m_folder.Root() + "/data/";
        // Both sides are brought to backslashes first, so the prefix is found whichever separator
        // a request used. "<root>/data/a/tree" ends up as "a\tree".
        std::replace(data.begin(), data.end(), '/', '\\');
        std::vector<std::string> requests;
        for (std::string line : m_trace) {
            std::replace(line.begin(), line.end(), '/', '\\');
            const size_t at = line.find(data);
            if (at != std::string::npos) {
                line.erase(at, data.size());
            }
            // A line without the data prefix is kept too, so an unexpected call shows up in the
            // comparison.
            requests.push_back(line);
        }
        // Sorting makes the result independent of the order in which folders are walked;
        // duplicates stay and count.
        std::sort(requests.begin(), requests.end());
        return requests;
    }

    TempFolder m_folder;
    std::unique_ptr<CFileSystem> m_fileSystem;
    CFileSystem* m_previousFileSystem = nullptr;
    std::string m_previousFolder;
    std::vector<std::string> m_trace;
};

TEST_F(TextureAudit, ComparesThumbnailsWithTextureFilesAndRequestsEveryMesh) {
    Files({"a/tree.qlm", "a/sub/walker.hkx", "b/bush.qlm", "c/rock.qlm", "textures/c/brick.dds", "textures/c/brick.png",
           "textures/c/Zinc.jpg", "textures/c/apple.dds", "textures/d/wall.jpg", "textures/c/skip.tga",
           "thumbs/Brick.thumb", "thumbs/apple.thumb", "thumbs/lost.thumb"});

    // The first argument is a comma-separated list of mesh folders, the second a folder below
    // textures. So c/rock.qlm is not requested and textures/d/wall.jpg is not listed; skip.tga is
    // in the folder but does not count as a texture.
    EXPECT_TRUE(Report("tex_report a,b c"));
    EXPECT_EQ(MeshRequests(), (std::vector<std::string>{"CResourceManager<CAnimSkinnedMeshRes>::Get a\\sub\\walker",
                                                        "CResourceManager<CGeometryRes>::Get a\\tree",
                                                        "CResourceManager<CGeometryRes>::Get b\\bush"}));
    // Brick.thumb does not match brick.*: both lists have it, and each texture file has its own line.
    EXPECT_EQ(Unused(), "\\brick.\n\\brick.\n\\Zinc.\n");
    // These are the thumbnails without a texture file of exactly that name; apple has both and
    // appears in neither list.
    EXPECT_EQ(Missing(), "Brick\nlost\n");

    m_trace.clear();
    // The comma parts two empty entries, and each stands for the data folder: 4 meshes requested
    // twice make 8. The texture lists do not double, and without a second argument textures/d
    // joins in, which adds wall.
    EXPECT_TRUE(Report("tex_report ,"));  // the whole data folder, twice
    EXPECT_EQ(MeshRequests().size(), 8u);
    EXPECT_EQ(Unused(), "\\brick.\n\\brick.\n\\wall.\n\\Zinc.\n");
    EXPECT_EQ(Missing(), "Brick\nlost\n");
}

TEST_F(TextureAudit, EmptyListsGiveEmptyFilesAndNoArgumentWritesNothing) {
    EXPECT_FALSE(Report("tex_report"));
    EXPECT_FALSE(m_folder.Exists("textures_unused.txt"));
    EXPECT_FALSE(m_folder.Exists("textures_missing.txt"));

    // A folder that does not exist is no error; there is just nothing to report.
    EXPECT_TRUE(Report("tex_report nothing_here"));
    EXPECT_EQ(Unused(), "");
    EXPECT_EQ(Missing(), "");

    // The handler is called directly because ExecuteString returns only a bool, while the usage
    // text comes back in the result's value.
    TCommandWords words;
    words.Add("tex_report");
    TConstKeyPair<String, String> result;
    EXPECT_TRUE(HandleBindCommand(2, &words, &result));
    EXPECT_STREQ(result.value.c_str(), "usage: unused_tex <resources path> <textures path>\n");
}

TEST_F(TextureAudit, FoldersOutsideTheDataFolderAndUnwritableOutputsFail) {
    Files({"textures/x.dds", "thumbs/y.thumb"});
    // The refused forms are a parent folder, a list with one bad entry, a bad textures folder and
    // an absolute path. In "a,../b" the good first entry does not save the rest: no report is
    // written.
    for (const char* line : {"tex_report ..", "tex_report a,../b", "tex_report a /etc", "tex_report /tmp"}) {
        EXPECT_FALSE(Report(line)) << line;
        EXPECT_FALSE(m_folder.Exists("textures_unused.txt")) << line;
    }
    EXPECT_TRUE(m_trace.empty());

    // The first output cannot be opened: the second is still written.
    m_folder.MakeFolder("textures_unused.txt");
    // A folder of the same name keeps the report from being opened as a file, so the command
    // fails. The thumbnail y has no texture, as x.dds is the only one, and so it is listed as
    // missing.
    EXPECT_FALSE(Report("tex_report a"));
    EXPECT_EQ(Missing(), "y\n");
}

}  // namespace
