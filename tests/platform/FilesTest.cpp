// Whole-file reads that refuse what is not a regular file (without waiting
// on a pipe) and what is too large, and the quoting of user text in
// messages.
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Messages.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

namespace {

using FilesTest = TTempFolderTest;

TEST_F(FilesTest, OnlyRegularFilesWithinTheLimitAreRead) {
    WriteFileAtomically(P("four"), "four", 4);
    ASSERT_EQ(::mkfifo(P("pipe").c_str(), 0600), 0);
    struct Case {
        std::string Path;
        uint64_t Limit;
        int Code;
        const char* Words;
    };
    const Case cases[] = {
        {P("pipe"), 100, ErrNotRegularFile, "not a regular file"},
        {Dir.string(), 100, EISDIR, "is a folder"},
        {P("missing"), 100, ENOENT, "no such file"},
        {P("four"), 3, EFBIG, "larger than 3 bytes"},
    };
    for (const Case& c : cases) {
        try {
            ReadWholeFile(c.Path, c.Limit);
            ADD_FAILURE() << c.Path << " was read";
        } catch (const EFileError& e) {
            EXPECT_EQ(e.Code, c.Code) << c.Path;
            EXPECT_NE(std::string(e.what()).find(c.Words), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(ReadWholeFile(P("four"), 3), EFileTooLarge);
    EXPECT_EQ(ReadWholeFile(P("four"), 4).size(), 4u);
}

// A folder's disk tells its room; a folder that is not there has no figure,
// and its callers leave it to the write to find out.
TEST_F(FilesTest, FreeDiskBytesTellsTheFolderDisksRoom) {
    const std::optional<uint64_t> before = FreeDiskBytes(Dir.string());
    ASSERT_TRUE(before.has_value());
    EXPECT_GT(*before, 0u);
    EXPECT_FALSE(FreeDiskBytes(P("missing")).has_value());
}

TEST(MessageQuoting, LongTextKeepsItsEndsAndControlCharactersCannotBreakLines) {
    const std::string huge = "start" + std::string(200000, 'x') + "end.png";
    const std::string cut = CutForMessage(huge);
    EXPECT_LE(cut.size(), MaxQuotedLength);
    EXPECT_EQ(cut.substr(0, 5), "start");
    EXPECT_EQ(cut.substr(cut.size() - 7), "end.png");
    EXPECT_NE(cut.find("..."), std::string::npos);

    const std::string exact(MaxQuotedLength, 'y');
    EXPECT_EQ(QuoteForMessage(exact), "\"" + exact + "\"");
    EXPECT_EQ(QuoteForMessage("a\rb\nc\x7f"), "\"a\\rb\\nc\\x7F\"");

    // Cut between characters: two-byte letters on both sides of the cut.
    std::string letters;
    for (int i = 0; i < 200; ++i)
        letters += "\xc3\xa4";  // U+00E4
    const std::string cutLetters = CutForMessage(letters);
    const size_t dots = cutLetters.find("...");
    ASSERT_NE(dots, std::string::npos);
    EXPECT_EQ(dots % 2, 0u);
    EXPECT_EQ((cutLetters.size() - dots - 3) % 2, 0u);
    EXPECT_EQ(static_cast<unsigned char>(cutLetters[dots + 3]), 0xc3u);
}

} // namespace
