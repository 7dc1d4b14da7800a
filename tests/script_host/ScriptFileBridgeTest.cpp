// Tests of the script file bridge: handle numbering, seek origins, tell, close and the table's shrinking.
#include <gtest/gtest.h>

#include <string>

#include "../platform/TempFolder.h"
#include "core/FilePosix.h"
#include "script/host/ScriptFileBridge.h"

namespace ScriptFileBridgeTestLocal {

// A file whose close reports failure (after really closing).
class BridgeFailingCloseFile : public CFilePosix {
public:
    // Closes through the base class first so the descriptor is really released, then returns false
    // to lead the bridge down its failure path.
    bool Close() override {
        CFilePosix::Close();
        return false;
    }
};

class ScriptFileBridgeTest : public ::testing::Test {
protected:
    // Destroying before creating gives an empty table even if an earlier user left one behind. The
    // tests expect exact handle numbers, which need indexes that start at 0.
    void SetUp() override {
        ASSERT_FALSE(m_folder.Root().empty()) << "no private temporary folder";
        ScriptFileTable::Destroy();
        ScriptFileTable::Create();
        m_table = ScriptFileTable::Get();
    }
    void TearDown() override { ScriptFileTable::Destroy(); }

    std::string PathOf(const char* name) const { return m_folder.Path(name); }
    // The byte count comes from the terminator, so bytes can't contain zeros. The file stays open
    // with its position at the end of what was written.
    uint32_t OpenWriter(const char* name, const char* bytes = "") {
        CFilePosix* file = CFilePosix::CreateForWriting(PathOf(name).c_str());
        const int length = int(std::char_traits<char>::length(bytes));
        EXPECT_TRUE(file->IsOpen()) << PathOf(name);
        EXPECT_EQ(file->Write(bytes, length), length) << PathOf(name);
        return m_table->AddWriter(Ptr<CFileWriterContainer>(new CFileWriterContainer(file)));
    }
    uint32_t OpenReader(const char* name) {
        return m_table->AddReader(
            Ptr<CFileReaderContainer>(new CFileReaderContainer(CFilePosix::CreateForReading(PathOf(name).c_str()))));
    }

    TempFolder m_folder;
    ScriptFileTable* m_table = nullptr;
};

TEST_F(ScriptFileBridgeTest, HandlesSeeksAndTells) {
    const uint32_t first = OpenWriter("bridge-a.bin", "0123456789");
    const uint32_t second = OpenWriter("bridge-b.bin");
    const uint32_t reader = OpenReader("bridge-a.bin");
    // A handle holds the kind in the upper 16 bits, 1 for writers and 2 for readers, and the index
    // in the lower 16. Each kind counts from 0 on its own.
    EXPECT_EQ(first, 0x10000u);
    EXPECT_EQ(second, 0x10001u);
    EXPECT_EQ(reader, 0x20000u);
    EXPECT_TRUE(ScriptHandleToWriter(first, m_table));
    EXPECT_FALSE(ScriptHandleToWriter(reader, m_table));
    EXPECT_FALSE(ScriptHandleToReader(first, m_table));
    EXPECT_FALSE(ScriptHandleToWriter(first, nullptr));

    struct Case {
        // Origins are 0 for start, 1 for current and 2 for end. Order matters, since each case
        // starts where the last one stopped: 10 - 4 = 6, 6 + 2 = 8, then 3. An unknown origin or a
        // negative target from the start keeps 3, but the failed seek from the end leaves the
        // position at 10.
        int32_t offset, origin, result, position;
    } const seeks[] = {{-4, 2, 0, 6}, {2, 1, 0, 8}, {3, 0, 0, 3}, {1, 3, 1, 3}, {-1, 0, 1, 3}, {-20, 2, 1, 10}};
    for (const Case& c : seeks) {
        SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
        EXPECT_EQ(ScriptFileWriterSeek(first, c.offset, c.origin), c.result);
        EXPECT_EQ(ScriptFileWriterTell(first), c.position);
    }
    EXPECT_EQ(ScriptFileReaderSeek(reader, -4, 2), 0);
    EXPECT_EQ(ScriptFileReaderTell(reader), 6);

    // Closed, other-kind and out-of-range handles.
    for (uint32_t bad : {reader, 0x10005u, 0x30000u, 0u}) {
        // The four handles are a reader, a writer index never given out, an unknown kind and zero.
        // Seek and close answer 1, tell answers -1.
        EXPECT_EQ(ScriptFileWriterSeek(bad, 0, 0), 1) << bad;
        EXPECT_EQ(ScriptFileWriterTell(bad), -1) << bad;
        EXPECT_EQ(ScriptFileWriterClose(bad), 1) << bad;
    }
    EXPECT_EQ(ScriptFileReaderSeek(first, 0, 0), 1);
    EXPECT_EQ(ScriptFileReaderTell(second), -1);
    EXPECT_EQ(ScriptFileReaderClose(first), 1);
    EXPECT_EQ(m_table->writers.Count(), 2u);

    EXPECT_EQ(ScriptFileWriterClose(first), 0);
    EXPECT_EQ(m_table->writers.Count(), 2u);  // the entry empties, the index stays taken
    EXPECT_EQ(ScriptFileWriterTell(first), -1);
    EXPECT_EQ(ScriptFileWriterClose(first), 1);
    EXPECT_EQ(ScriptFileWriterClose(second), 0);
    // Closing the last entry also removes the empty one below it, so the count goes from 2
    // straight to 0.
    EXPECT_EQ(m_table->writers.Count(), 0u);
    EXPECT_EQ(ScriptFileReaderClose(reader), 0);
    EXPECT_EQ(m_table->readers.Count(), 0u);
}

TEST_F(ScriptFileBridgeTest, AFailedCloseStillDropsTheHandle) {
    auto* file = new BridgeFailingCloseFile();
    ASSERT_TRUE(file->OpenWrite(String(PathOf("bridge-c.bin").c_str()), false));
    const uint32_t handle = m_table->AddWriter(Ptr<CFileWriterContainer>(new CFileWriterContainer(file)));
    // The failure is passed on to the caller, yet the entry is gone, so a retry with this handle
    // finds nothing to close.
    EXPECT_EQ(ScriptFileWriterClose(handle), 1);
    EXPECT_FALSE(ScriptHandleToWriter(handle, m_table));
    EXPECT_EQ(m_table->writers.Count(), 0u);
}

TEST_F(ScriptFileBridgeTest, IndexesNeverReachTheKindBits) {
    // One container without a file fills every entry, which avoids opening 65536 files.
    Ptr<CFileWriterContainer> shared(new CFileWriterContainer(nullptr));
    uint32_t last = 0;
    for (uint32_t i = 0; i < 0x10000; ++i) last = m_table->AddWriter(shared);
    // Index 0xFFFF is the last that fits: 0x10000 + 0xFFFF = 0x1FFFF. One more would give 0x20000,
    // the first reader handle, so AddWriter returns 0 instead, which is no valid handle.
    EXPECT_EQ(last, 0x1FFFFu);
    EXPECT_EQ(m_table->AddWriter(shared), 0u);
    EXPECT_EQ(ScriptFileWriterTell(0x1FFFF), -1);  // a container without a file
}

}  // namespace ScriptFileBridgeTestLocal
