// The single-instance lock: refused while another process or an earlier open holds it, free once it ends.
#include "platform/os/SingleInstance.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "TempFolder.h"

using namespace iq::os;

namespace {

// A child process that takes the lock, reports its result and holds on until told to end.
class LockHoldingChild {
public:
    explicit LockHoldingChild(const std::string& lockPath) {
        int toParent[2];
        int toChild[2];
        if (pipe(toParent) != 0 || pipe(toChild) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            close(toParent[0]);
            close(toChild[1]);
            char result = char(AcquireSingleInstanceAt(lockPath));
            if (write(toParent[1], &result, 1) != 1) _exit(2);
            char ignored;
            while (read(toChild[0], &ignored, 1) > 0) {}
            _exit(0);
        }
        close(toParent[1]);
        close(toChild[0]);
        m_fromChild = toParent[0];
        m_toChild = toChild[1];
    }
    ~LockHoldingChild() { End(); }

    // The child's result of taking the lock.
    ESingleInstance Result() {
        char result = char(ESingleInstance::Failed);
        if (read(m_fromChild, &result, 1) != 1) return ESingleInstance::Failed;
        return ESingleInstance(result);
    }
    bool IsRunning() const { return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0; }
    void End() {
        if (m_pid <= 0) return;
        close(m_toChild);
        close(m_fromChild);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_fromChild = -1;
    int m_toChild = -1;
};

}  // namespace

TEST(SingleInstance, RefusedWhileAnotherProcessHoldsTheLock) {
    TempFolder tmp;
    std::string lockPath = tmp.Path("game.lock");
    LockHoldingChild child(lockPath);
    ASSERT_EQ(child.Result(), ESingleInstance::Held);

    EXPECT_EQ(AcquireSingleInstanceAt(lockPath), ESingleInstance::Refused);
    EXPECT_TRUE(child.IsRunning());

    child.End();
    EXPECT_EQ(AcquireSingleInstanceAt(lockPath), ESingleInstance::Held);
    // A second open of the same lock in one process is refused as well.
    EXPECT_EQ(AcquireSingleInstanceAt(lockPath), ESingleInstance::Refused);
}

TEST(SingleInstance, LockFileLivesInTheRuntimeFolderElseTheTemporaryOne) {
    TempFolder tmp;
    tmp.MakeFolder("run");
    tmp.MakeFolder("tmp");
    std::string savedRuntime = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    std::string savedTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";

    setenv("XDG_RUNTIME_DIR", tmp.Path("run").c_str(), 1);
    EXPECT_EQ(AcquireSingleInstance("Quill Test"), ESingleInstance::Held);
    EXPECT_TRUE(tmp.Exists("run/Quill Test.lock"));

    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", tmp.Path("tmp").c_str(), 1);
    EXPECT_EQ(AcquireSingleInstance("Quill Test"), ESingleInstance::Held);
    EXPECT_TRUE(tmp.Exists("tmp/Quill Test-" + std::to_string(getuid()) + ".lock"));

    EXPECT_EQ(AcquireSingleInstance("../escape"), ESingleInstance::Failed);
    EXPECT_EQ(AcquireSingleInstance(""), ESingleInstance::Failed);
    // A lock that cannot be tried at all is a failure, not a refusal: the caller goes on.
    EXPECT_EQ(AcquireSingleInstanceAt(tmp.Path("missing/folder/x.lock")), ESingleInstance::Failed);

    if (savedRuntime.empty())
        unsetenv("XDG_RUNTIME_DIR");
    else
        setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    if (savedTmp.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", savedTmp.c_str(), 1);
}
