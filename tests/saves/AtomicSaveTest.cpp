// Archives replace their files atomically: writers killed at every byte and step, and injected faults, leave
// the old save whole.
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "../SanitizerRuntime.h"
#include "SaveTestFixture.h"
#include "platform/os/AtomicFile.h"

namespace AtomicSaveTestLocal {

using iq::os::AtomicWriteStep;

// Kills the process (as a crash or power cut would stop it) after `bytes` bytes, or at a step.
class KillHook : public iq::os::AtomicWriteHook {
public:
    KillHook(int64_t bytes, int step) : m_bytes(bytes), m_step(step) {}
    int64_t BeforeWrite(uint64_t written, uint64_t remaining, int&) override {
        if (m_bytes >= 0 && int64_t(written) >= m_bytes) raise(SIGKILL);
        // One byte at a time, so the kill can fall after any of them.
        return remaining > 0 ? 1 : 0;
    }
    bool BeforeStep(AtomicWriteStep step) override {
        if (int(step) == m_step) raise(SIGKILL);
        return true;
    }

private:
    int64_t m_bytes;
    int m_step;
};

// Fails the write that reaches byte `failAt` (with `error`); `shortFirst` halves the first write; `failStep` fails
// that step.
class FaultHook : public iq::os::AtomicWriteHook {
public:
    int64_t failAt = -1;
    int error = EIO;
    bool shortFirst = false;
    int failStep = -1;
    int64_t BeforeWrite(uint64_t written, uint64_t remaining, int& out) override {
        if (failAt >= 0 && int64_t(written) >= failAt) {
            out = error;
            return -1;
        }
        if (shortFirst && written == 0) return int64_t(remaining / 2);
        if (failAt >= 0) return std::min<int64_t>(int64_t(remaining), failAt - int64_t(written));
        return int64_t(remaining);
    }
    bool BeforeStep(AtomicWriteStep step) override { return int(step) != failStep; }
};

struct HookGuard {
    explicit HookGuard(iq::os::AtomicWriteHook* hook) { iq::os::SetAtomicWriteHook(hook); }
    ~HookGuard() { iq::os::SetAtomicWriteHook(nullptr); }
};

}  // namespace AtomicSaveTestLocal

using namespace AtomicSaveTestLocal;

class AtomicSave : public SaveTest {
protected:
    void SetUp() override {
        SaveTest::SetUp();
        ASSERT_TRUE(SaveWorld("slot", "forest", "cp1", "1"));
        m_old = Read("save_slot.bin");
        ASSERT_FALSE(m_old.empty());
    }
    // Runs the second save of the slot in a child that the hook kills; the child's exit status.
    int SaveInKilledChild(int64_t bytes, int step) {
        const pid_t child = fork();
        if (child == 0) {
            KillHook hook(bytes, step);
            iq::os::SetAtomicWriteHook(&hook);
            const bool ok = SaveWorld("slot", "docks", "cp9", "3");
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return status;
    }
    std::string m_old;
};

TEST_F(AtomicSave, KilledAfterAnyByteLeavesTheOldSave) {
    // The size of the new archive, written once elsewhere.
    ASSERT_TRUE(SaveWorld("probe", "docks", "cp9", "3"));
    const int64_t size = int64_t(Read("save_probe.bin").size());
    std::filesystem::remove(PathOf("save_probe.bin"));
    // Past the last byte the next stop is the file's fsync, a step of the test below. Under the sanitizers, where
    // each fork copies their shadow memory's mappings, the kills take the first and last bytes and every seventh.
    const bool everyByte = !UnderSanitizer();
    for (int64_t k = 0; k < size; ++k) {
        if (!everyByte && k >= 8 && k < size - 8 && k % 7 != 0) continue;
        const int status = SaveInKilledChild(k, -1);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "k " << k;
        ASSERT_EQ(Read("save_slot.bin"), m_old) << "k " << k;
    }
    // The strays the kills left are cleared by the next listing.
    CSaveSystem::CSaveArray rows;
    m_saves.ListSaves(rows, false);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"save_slot.bin"});
}

TEST_F(AtomicSave, KilledAtEachStepLeavesOneWholeSave) {
    ASSERT_TRUE(SaveWorld("probe", "docks", "cp9", "3"));
    const std::string fresh = Read("save_probe.bin");
    struct Case {
        AtomicWriteStep step;
        bool newInPlace;
    };
    const Case cases[] = {
        {AtomicWriteStep::FileSync, false}, {AtomicWriteStep::Rename, false}, {AtomicWriteStep::FolderSync, true}};
    for (const Case& c : cases) {
        const int status = SaveInKilledChild(-1, int(c.step));
        EXPECT_TRUE(WIFSIGNALED(status)) << int(c.step);
        EXPECT_EQ(Read("save_slot.bin"), c.newInPlace ? fresh : m_old) << int(c.step);
    }
}

TEST_F(AtomicSave, InjectedFaultsFailAndKeepTheOldSave) {
    struct Case {
        const char* what;
        int64_t failAt;
        int error;
        bool shortFirst;
        AtomicWriteStep failStep;
    };
    const Case cases[] = {
        {"first write fails", 0, EIO, false, AtomicWriteStep(-1)},
        {"a later write fails", 40, EIO, false, AtomicWriteStep(-1)},
        {"short write, then the disk is full", 1, ENOSPC, true, AtomicWriteStep(-1)},
        {"disk full", 0, ENOSPC, false, AtomicWriteStep(-1)},
        {"fsync fails", -1, 0, false, AtomicWriteStep::FileSync},
        {"rename fails", -1, 0, false, AtomicWriteStep::Rename},
    };
    g_last_savegame.Set("before");
    for (const Case& c : cases) {
        FaultHook hook;
        hook.failAt = c.failAt;
        hook.error = c.error;
        hook.shortFirst = c.shortFirst;
        hook.failStep = int(c.failStep);
        HookGuard guard(&hook);
        EXPECT_FALSE(SaveWorld("slot", "docks", "cp9", "3")) << c.what;
        EXPECT_EQ(Read("save_slot.bin"), m_old) << c.what;
        EXPECT_STREQ(g_last_savegame.GetValue().c_str(), "before") << c.what;
        EXPECT_EQ(FolderNames(), std::vector<std::string>{"save_slot.bin"}) << c.what;
    }
    FaultHook shortOnly;
    shortOnly.shortFirst = true;
    HookGuard guard(&shortOnly);
    EXPECT_TRUE(SaveWorld("slot", "docks", "cp9", "3"));  // a short write alone is carried on
    EXPECT_NE(Read("save_slot.bin"), m_old);
}

TEST_F(AtomicSave, ProfileFilesKeepTheirOldBytesWhenRenamesFail) {
    const auto saveProfile = [this](const char* bin) {
        EXPECT_TRUE(m_saves.BeginBinary(1));
        m_saves.WriteBinary(bin, uint32_t(std::strlen(bin)));
        return m_saves.DataFinalize();
    };
    ASSERT_TRUE(saveProfile("BIN-1"));
    ASSERT_TRUE(saveProfile("BIN-2"));
    const char* const files[] = {"profile.bin", "profile.binb", "config.cfg", "binds.cfg"};
    std::vector<std::string> before;
    for (const char* file : files) before.push_back(Read(file));
    g_last_savegame.Set("before");

    FaultHook hook;
    hook.failStep = int(AtomicWriteStep::Rename);
    HookGuard guard(&hook);
    EXPECT_FALSE(saveProfile("BIN-3"));
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(Read(files[i]), before[i]) << files[i];
    EXPECT_EQ(FolderNames(),
              (std::vector<std::string>{"binds.cfg", "config.cfg", "profile.bin", "profile.binb", "save_slot.bin"}));
}
