/*
 * Drives the file stream, the memory stream and the whole-file write helpers in a temporary
 * folder, checking the bytes and sizes they leave and the exception types they raise. The fixture
 * supplies the folder as Dir and makes paths inside it with P. Reads and writes share one position
 * per stream, so the cases set it before reading back.
 */
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Streams.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using TempDir = TTempFolderTest;

using StreamsTest = TempDir;

TEST_F(StreamsTest, FileStreamWritesSeeksAndReadsBack) {
    {
        // The inner scope destroys the writing stream before the same file is opened for reading.
        TFileStream out(P("a.bin"), TFileMode::fmCreate);
        out.WriteBuffer("hello world", 11);
        EXPECT_EQ(out.Size(), 11);
        out.SetPosition(6);
        out.WriteBuffer("WORLD", 5);
    }
    TFileStream in(P("a.bin"), TFileMode::fmOpenRead);
    char buf[12] = {};
    in.SetPosition(6);
    in.ReadBuffer(buf, 5);
    EXPECT_STREQ(buf, "WORLD");
    EXPECT_EQ(in.Position(), 11);
    // Short read: Read returns what is there, ReadBuffer raises.
    in.SetPosition(8);
    // From position 8 of 11 just 3 bytes are left.
    EXPECT_EQ(in.Read(buf, 10), 3);
    in.SetPosition(8);
    EXPECT_THROW(in.ReadBuffer(buf, 10), EReadError);
    EXPECT_THROW(in.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
}

TEST_F(StreamsTest, OpeningAMissingFileOrAFolderRaisesFileError) {
    EXPECT_THROW(TFileStream(P("missing"), TFileMode::fmOpenRead), EFileError);
    EXPECT_THROW(TFileStream(Dir.string(), TFileMode::fmOpenRead), EFileError);
    { TFileStream f(P("x"), TFileMode::fmCreate); }
    EXPECT_THROW(TFileStream(P("x"), TFileMode::fmCreateExclusive), EFileError);
}

TEST_F(StreamsTest, MemoryStreamGrowsOnWriteAndStopsAtItsEnd) {
    TMemoryStream m;
    m.SetPosition(4);
    // The gap before position 4 is filled, so 4 + 2 bytes give a size of 6.
    m.WriteBuffer("ab", 2);
    EXPECT_EQ(m.Size(), 6);
    EXPECT_EQ(m.Bytes()[0], 0);
    m.SetPosition(5);
    char c[8];
    EXPECT_EQ(m.Read(c, 4), 1);
    EXPECT_EQ(c[0], 'b');
    // At the end Read returns 0 and does not raise, unlike ReadBuffer.
    EXPECT_EQ(m.Read(c, 4), 0);
    m.SetPosition(0);
    EXPECT_THROW(m.ReadBuffer(c, 7), EReadError);
}

TEST_F(StreamsTest, AtomicWritesReplaceWholeOrNotAtAll) {
    std::string path = P("settings.cfg");
    WriteFileAtomically(path, "old", 3);
    WriteFileAtomically(path, "newer", 5);
    auto bytes = ReadWholeFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "newer");
    // The exclusive form never replaces.
    EXPECT_FALSE(WriteNewFileAtomically(path, "x", 1));
    bytes = ReadWholeFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "newer");
    EXPECT_TRUE(WriteNewFileAtomically(P("fresh"), "x", 1));
    // A folder that does not exist fails cleanly and leaves no temporary file.
    EXPECT_THROW(WriteFileAtomically(P("nodir/f"), "x", 1), EFileError);
    // settings.cfg and fresh are the two files expected; a third would be a leftover temporary.
    int files = 0;
    for (auto& e : fs::directory_iterator(Dir)) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 2);
}

} // namespace
