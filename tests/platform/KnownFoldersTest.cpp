// The documents folder from the XDG settings and the executable's folder.
#include "platform/os/KnownFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "TempFolder.h"

using namespace iq::os;

namespace {

// Gives the test its own home and XDG variables and restores the process's afterwards.
class DocumentsFolder : public ::testing::Test {
protected:
    // The variables are cleared so that the real user's settings cannot change the results. Only
    // those that had a value are saved, which lets TearDown tell an unset variable from an empty
    // one.
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"}) {
            const char* value = std::getenv(name);
            if (value != nullptr) m_saved[name] = value;
            unsetenv(name);
        }
        home = tmp.Path("home/player");
        setenv("HOME", home.c_str(), 1);
    }
    // Variables that were unset before are unset again, not left empty, because the environment is
    // shared by all tests in the process.
    void TearDown() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"}) {
            auto found = m_saved.find(name);
            if (found != m_saved.end()) {
                setenv(name, found->second.c_str(), 1);
            } else {
                unsetenv(name);
            }
        }
    }

    TempFolder tmp;
    std::string home;

private:
    std::map<std::string, std::string> m_saved;
};

}  // namespace

// With neither the variable nor a settings file, the answer is a plain path; the test never
// creates that folder.
TEST_F(DocumentsFolder, FallsBackToDocumentsInTheHomeFolder) { EXPECT_EQ(GetDocumentsFolder(), home + "/Documents"); }

TEST_F(DocumentsFolder, TheEnvironmentVariableComesFirst) {
    tmp.WriteFile("home/player/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/FromFile\"\n");
    // setenv stores "$HOME" literally, so GetDocumentsFolder has to expand it itself, and it also
    // drops the trailing '/'.
    setenv("XDG_DOCUMENTS_DIR", "$HOME/Papers/", 1);
    EXPECT_EQ(GetDocumentsFolder(), home + "/Papers");
    setenv("XDG_DOCUMENTS_DIR", "/srv/docs", 1);
    EXPECT_EQ(GetDocumentsFolder(), "/srv/docs");
}

TEST_F(DocumentsFolder, ReadsUserDirsFromTheConfigFolder) {
    tmp.WriteFile("home/player/.config/user-dirs.dirs",
                  "# written by the desktop\n"
                  "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                  "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(GetDocumentsFolder(), home + "/Dokumente");

    // Leading spaces and a Windows line ending are tolerated.
    tmp.WriteFile("config/user-dirs.dirs", "  XDG_DOCUMENTS_DIR=\"/data/docs\"\r\n");
    // This replaces the .config folder under home, whose file still names Dokumente and must now
    // be ignored.
    setenv("XDG_CONFIG_HOME", tmp.Path("config").c_str(), 1);
    EXPECT_EQ(GetDocumentsFolder(), "/data/docs");
}

TEST_F(DocumentsFolder, IgnoresValuesThatAreNotFolders) {
    // A relative path is rejected and the empty variable counts as unset, so both sources are
    // passed over and the fallback applies.
    tmp.WriteFile("home/player/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"relative/docs\"\n");
    setenv("XDG_DOCUMENTS_DIR", "", 1);
    EXPECT_EQ(GetDocumentsFolder(), home + "/Documents");
}

TEST(ExecutableFolder, HoldsTheRunningProgram) {
    std::string folder = GetExecutableFolder();
    ASSERT_FALSE(folder.empty());
    // Callers add their own separator, as the next check does.
    EXPECT_NE(folder.back(), '/');
    // This ties the test to the name of its own program, which must change here if the target is
    // renamed.
    EXPECT_TRUE(std::filesystem::exists(folder + "/iq_platform_tests"));
}
