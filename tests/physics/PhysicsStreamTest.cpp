// The kit stream adapters over engine files: reading, writing, seeking, and files that are not open.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/FilePosix.h"
#include "physics/PhysicsStream.h"

namespace PhysicsStreamTestLocal {

// Runs the kit stream adapters against a temporary file that SetUp creates and TearDown removes.
// An engine file is wrapped in a container, checked with CanPhysicsStreamRead or
// CanPhysicsStreamWrite and then given to an adapter. The bytes the writer leaves are what the
// reader checks, so one test covers the round trip; the log writer needs no file.
class PhysicsStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkstemp writes the chosen name into this array, so it has to be modifiable.
        char pattern[] = "/tmp/iq_physics_stream_XXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        m_path = pattern;
    }
    void TearDown() override { std::remove(m_path.c_str()); }
    std::string m_path;
};

TEST_F(PhysicsStreamTest, WriterSeeksFromStartOrHereOnlyAndReaderReadsBack) {
    {
        // The inner scope lets go of the writer and its file before the same path is opened for
        // reading.
        Ptr<CFileWriterContainer> file(new CFileWriterContainer(CFilePosix::CreateForWriting(m_path.c_str())));
        ASSERT_TRUE(CanPhysicsStreamWrite(file));
        CPhysicsStreamWriter writer(file);
        EXPECT_TRUE(writer.IsOk());
        EXPECT_TRUE(writer.SeekTellSupported());
        EXPECT_EQ(writer.Write("abcdef", 6), 6);
        EXPECT_EQ(writer.Tell(), 6);
        EXPECT_EQ(writer.Seek(1, physkit::STREAM_SET), 0);
        EXPECT_EQ(writer.Tell(), 1);
        EXPECT_EQ(writer.Write("X", 1), 1);
        EXPECT_EQ(writer.Seek(2, physkit::STREAM_CUR), 0);
        EXPECT_EQ(writer.Tell(), 4);
        // Seek returns 0 on success and 1 on refusal. The refused seek leaves the position at 4,
        // so Y replaces the e and abcdef ends up as aXcdYf.
        EXPECT_EQ(writer.Seek(0, physkit::STREAM_END), 1) << "seeking from the end";
        EXPECT_EQ(writer.Tell(), 4);
        EXPECT_EQ(writer.Write("Y", 1), 1);
        EXPECT_EQ(writer.Tell(), 5);
    }
    Ptr<CFileReaderContainer> file(new CFileReaderContainer(CFilePosix::CreateForReading(m_path.c_str())));
    ASSERT_TRUE(CanPhysicsStreamRead(file));
    CPhysicsStreamReader reader(file);
    EXPECT_TRUE(reader.IsOk());
    EXPECT_FALSE(reader.SeekTellSupported());
    char text[8] = {};
    EXPECT_EQ(reader.Read(text, 2), 2);
    EXPECT_EQ(reader.GetPosition(), 2);
    EXPECT_EQ(reader.Skip(1), 1);
    // After aX and the skipped c only dYf is left, so asking for 8 yields 3.
    EXPECT_EQ(reader.Read(text + 2, 8), 3) << "a short read reports what it read";
    EXPECT_EQ(std::string(text, 5), "aXdYf");
    EXPECT_EQ(reader.GetPosition(), 6);
    EXPECT_EQ(reader.Read(text, 4), 0);
}

TEST_F(PhysicsStreamTest, FilesThatAreNotOpenGiveNoStream) {
    Ptr<CFileReaderContainer> missing(
        new CFileReaderContainer(CFilePosix::CreateForReading((m_path + "_missing").c_str())));
    EXPECT_FALSE(CanPhysicsStreamRead(missing));
    EXPECT_FALSE(CanPhysicsStreamRead(Ptr<CFileReaderContainer>()));
    Ptr<CFileWriterContainer> noFile(new CFileWriterContainer(nullptr));
    EXPECT_FALSE(CanPhysicsStreamWrite(noFile));
}

TEST(PhysicsStreamWriterToLog, AcceptsAndDropsEverything) {
    CPhysicsStreamWriterToLog log;
    EXPECT_TRUE(log.IsOk());
    // The full length is reported as written, so a caller sees success.
    EXPECT_EQ(log.Write("text", 4), 4);
    EXPECT_FALSE(log.SeekTellSupported());
    EXPECT_EQ(log.Seek(0, physkit::STREAM_SET), 1);
}

}  // namespace PhysicsStreamTestLocal
