// Atomic file replacement: the temporary's name, replacing and creating files, and failures that keep the old one.
#include <gtest/gtest.h>

#include <cerrno>

#include "TempFolder.h"
#include "platform/os/AtomicFile.h"

namespace AtomicFileTestLocal {

class FailingWrites : public iq::os::AtomicWriteHook {
public:
    int64_t BeforeWrite(uint64_t, uint64_t, int& error) override {
        error = ENOSPC;
        return -1;
    }
};

}  // namespace AtomicFileTestLocal

TEST(AtomicFile, TemporarySitsBesideTheTarget) {
    EXPECT_EQ(iq::os::AtomicTempPath("/nowhere/profiles\\anna\\save_a.bin"), "/nowhere/profiles/anna/.save_a.bin.tmp");
    EXPECT_EQ(iq::os::AtomicTempPath("config.cfg"), "./.config.cfg.tmp");
}

TEST(AtomicFile, CreatesAndReplacesWhole) {
    TempFolder tmp;
    const std::string target = tmp.Path("Slot.bin");
    ASSERT_TRUE(iq::os::WriteFileAtomic(target, "first", 5));
    EXPECT_EQ(tmp.ReadFile("Slot.bin"), "first");
    // Another letter case finds the same file, as every engine path does.
    ASSERT_TRUE(iq::os::WriteFileAtomic(tmp.Path("slot.BIN"), "second!", 7));
    EXPECT_EQ(tmp.ReadFile("Slot.bin"), "second!");
    EXPECT_FALSE(tmp.Exists("slot.BIN"));
    EXPECT_FALSE(tmp.Exists(".Slot.bin.tmp"));
    ASSERT_TRUE(iq::os::WriteFileAtomic(target, "", 0));
    EXPECT_EQ(tmp.ReadFile("Slot.bin"), "");
}

TEST(AtomicFile, FailuresKeepTheOldFileAndLeaveNoTemporary) {
    TempFolder tmp;
    tmp.WriteFile("a.cfg", "old");
    EXPECT_FALSE(iq::os::WriteFileAtomic(tmp.Path("missing/a.cfg"), "x", 1));  // no folder
    tmp.MakeFolder(".a.cfg.tmp");                                              // a temporary that cannot be opened
    EXPECT_FALSE(iq::os::WriteFileAtomic(tmp.Path("a.cfg"), "new", 3));
    EXPECT_EQ(tmp.ReadFile("a.cfg"), "old");

    AtomicFileTestLocal::FailingWrites hook;
    iq::os::SetAtomicWriteHook(&hook);
    EXPECT_FALSE(iq::os::WriteFileAtomic(tmp.Path("b.cfg"), "new", 3));
    iq::os::SetAtomicWriteHook(nullptr);
    EXPECT_FALSE(tmp.Exists("b.cfg"));
    EXPECT_FALSE(tmp.Exists(".b.cfg.tmp"));
}
