/*
 * Checks a package container from both ends: small source files are packed with AddFile and
 * Compile, and the result is compared as bytes or loaded back and queried. The fixture gives a
 * test its own folder for the sources, the compiled package and whatever is extracted. The header
 * stores an offset but no size per entry, so expected sizes follow from neighbouring offsets and
 * the end of the data. Failure cases feed in damaged or foreign bytes, or take a source away, and
 * then check what stays behind: the stream, the entries and the files on disk.
 */
#include "package/ModuleResources.h"
#include "package/PackageUnit.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Messages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// One file to pack. Content is written to a source file on disk first; Name and Dir are what the
// package records for it.
struct TEntry {
    std::string Name;
    std::string Content;
    std::string Dir;
};

class PackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep tests that run at the same time in
        // separate processes out of each other's folder.
        Dir = fs::temp_directory_path() / ("kb_package_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids get reused, so a run that was cut short may have left a folder of this name
        // behind.
        fs::remove_all(Dir);
        fs::create_directories(Dir / "src");
    }
    void TearDown() override {
        // A test may have made Dir the current folder; stepping out first avoids deleting the
        // folder the process stands in, and gives the next test a valid one.
        fs::current_path(StartFolder);
        fs::remove_all(Dir);
    }

    std::string P(const std::string& name) const { return (Dir / name).string(); }
    // The length comes from the string object, so content with zero bytes in it is written whole.
    static void Write(const std::string& path, const std::string& bytes) {
        WriteFileAtomically(path, bytes.data(), bytes.size());
    }
    static std::string Read(const std::string& path) {
        std::vector<uint8_t> bytes = ReadWholeFile(path);
        return std::string(bytes.begin(), bytes.end());
    }
    std::set<std::string> FilesIn(const fs::path& folder) const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.insert(e.path().filename().string());
        return names;
    }

    // Compiles the entries (each from its own source file) into name.
    std::string Compile(const std::vector<TEntry>& entries, const std::string& name = "out.kbp") {
        TPackage package;
        for (size_t i = 0; i < entries.size(); ++i) {
            // Sources are named by position, not by entry name, so repeated names such as
            // "dup.txt" and "DUP.TXT" cannot overwrite each other's content on any file system.
            std::string source = P("src/" + std::to_string(i));
            Write(source, entries[i].Content);
            package.AddFile(source, entries[i].Name, entries[i].Dir);
        }
        package.Compile(P(name), false);
        return P(name);
    }

    fs::path Dir;
    // Set while the fixture is constructed, before SetUp and the test body run, so it holds the
    // folder from before any change.
    fs::path StartFolder = fs::current_path();
};

// The empty entry sits in the middle on purpose: it makes the second and third entries share one
// offset, so a size of 0 has to come out of equal offsets.
const std::vector<TEntry> kTenZeroFive = {
    {"a.txt", "0123456789", "gfx"},
    {"b.txt", "", "gfx"},
    {"c.txt", "abcde", "gfx"},
};

TEST_F(PackageTest, EmptyPackageIsExactlyIdAndZeroCount) {
    std::string path = Compile({});
    // Tag 03 is followed by a two-byte integer, low byte first (9A 02), and tag 02 by a one-byte
    // integer, here the count 0. The explicit length 5 is needed because the last byte is a zero.
    EXPECT_EQ(Read(path), std::string("\x03\x9A\x02\x02\x00", 5));
    TPackage package;
    package.LoadFromFile(path);
    EXPECT_TRUE(package.FileInfo.empty());
    ASSERT_TRUE(package.Stream);
    // Loading leaves the stream just behind the header, which in an empty package is also the end
    // of the file.
    EXPECT_EQ(package.Stream->Position(), 5);
}

TEST_F(PackageTest, EntryCountTakesTheSmallestIntegerTag) {
    Write(P("one"), "x");
    // 100 fits a signed byte and takes tag 02. 200 is above 127, so it takes tag 03 and two bytes,
    // C8 00; its length is given because the literal ends in a zero.
    const std::pair<int, std::string> cases[] = {{100, "\x02\x64"}, {200, std::string("\x03\xC8\x00", 3)}};
    for (const auto& [count, encoded] : cases) {
        SCOPED_TRACE(count);
        TPackage built;
        for (int i = 0; i < count; ++i)
            built.AddFile(P("one"), "e" + std::to_string(i), "");
        built.Compile(P("many.kbp"), false);
        // The package id fills the first three bytes, so the encoded count starts at index 3.
        EXPECT_EQ(Read(P("many.kbp")).substr(3, encoded.size()), encoded);
        TPackage loaded;
        loaded.LoadFromFile(P("many.kbp"));
        ASSERT_EQ(loaded.FileInfo.size(), static_cast<size_t>(count));
        // Finding "e99" or "e199" at the end shows that the loader stepped through the whole list
        // in order and not just read the count.
        EXPECT_EQ(loaded.FileInfo.back().FileName, "e" + std::to_string(count - 1));
    }
}

TEST_F(PackageTest, OffsetsAndSizesOfTenZeroAndFiveByteEntries) {
    TPackage built;
    for (size_t i = 0; i < kTenZeroFive.size(); ++i) {
        Write(P("src/" + std::to_string(i)), kTenZeroFive[i].Content);
        built.AddFile(P("src/" + std::to_string(i)), kTenZeroFive[i].Name, kTenZeroFive[i].Dir);
    }
    // The size is known as soon as the file is added; the offsets are checked after Compile, since
    // they depend on the length of the full header.
    EXPECT_EQ(built.FileInfo[0].FileSize, 10);
    built.Compile(P("out.kbp"), false);

    // 5 bytes of id and count, then per entry a 5-letter name and a 3-letter
    // directory, both scrambled into UTF-16 (5 + 10 and 5 + 6 bytes), and the
    // 8-byte offset.
    const int64_t H = 5 + 3 * (15 + 11 + 8);
    // H is 5 + 3 * 34 = 107, so the offsets are 107, 117 and 117, and the file ends at 122.
    EXPECT_EQ(built.FileInfo[0].FileOffset, H);
    EXPECT_EQ(built.FileInfo[1].FileOffset, H + 10);
    EXPECT_EQ(built.FileInfo[2].FileOffset, H + 10);
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(P("out.kbp"))), H + 15);

    TPackage package;
    package.LoadFromFile(P("out.kbp"));
    ASSERT_EQ(package.FileInfo.size(), 3u);
    EXPECT_EQ(package.Stream->Position(), H);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(package.FileInfo[i].FileName, kTenZeroFive[i].Name);
        EXPECT_EQ(package.FileInfo[i].Dir, kTenZeroFive[i].Dir);
        EXPECT_EQ(package.FileInfo[i].FileOffset, built.FileInfo[i].FileOffset);
        // Sizes are worked out from the offsets: 117 - 107 = 10, 117 - 117 = 0, and for the last
        // entry the end of the file, 122 - 117 = 5.
        EXPECT_EQ(package.GetFileSize(kTenZeroFive[i].Name), static_cast<int64_t>(kTenZeroFive[i].Content.size()));
        EXPECT_TRUE(package.ExtractFile(kTenZeroFive[i].Name, P("extracted")));
        EXPECT_EQ(Read(P("extracted")), kTenZeroFive[i].Content);
    }
}

TEST_F(PackageTest, BytesAfterTheLastEntryCountIntoIt) {
    std::string path = Compile(kTenZeroFive);
    // The header stays as it was; just the end of the file moves, from 122 to 129.
    Write(path, Read(path) + "1234567");
    TPackage package;
    package.LoadFromFile(path);
    EXPECT_EQ(package.GetFileSize("a.txt"), 10);
    // The last entry runs to the end of the file, so its size is 129 - 117 = 12, while "a.txt" is
    // still bounded by the next offset.
    EXPECT_EQ(package.GetFileSize("c.txt"), 12);
    TMemoryStream copy;
    package.CopyFileToStream("c.txt", copy);
    EXPECT_EQ(std::string(copy.Bytes().begin(), copy.Bytes().end()), "abcde1234567");
}

TEST_F(PackageTest, LookUpsFoldOnlyAsciiLetters) {
    TPackage package;
    package.LoadFromFile(Compile({{"fire.tga", "f", ""}, {"\xC3\xA4pfel.tga", "a", ""}}));  // äpfel.tga
    // Folding works on bytes: A to Z match a to z, but C3 84 and C3 A4 stay different although
    // they are the two cases of one letter. A shortened name or a trailing space is no match
    // either.
    const std::pair<std::string, int32_t> cases[] = {
        {"fire.tga", 0},
        {"FIRE.TGA", 0},
        {"Fire.Tga", 0},
        {"fire.tg", -1},
        {"fire.tga ", -1},
        {"\xC3\xA4PFEL.TGA", 1},   // äPFEL.TGA
        {"\xC3\x84pfel.tga", -1},  // Äpfel.tga
    };
    for (const auto& [name, index] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(package.GetFileIndex(name), index);
    }
}

TEST_F(PackageTest, RepeatedNamesCopyTheFirstButSeekAndSizeTheLast) {
    TPackage package;
    package.LoadFromFile(Compile({{"dup.txt", "first", ""}, {"other", "xx", ""}, {"DUP.TXT", "the last", ""}}));

    EXPECT_EQ(package.GetFileIndex("Dup.txt"), 0);
    EXPECT_TRUE(package.ExtractFile("dup.txt", P("extracted")));
    EXPECT_EQ(Read(P("extracted")), "first");
    TMemoryStream copy;
    package.CopyFileToStream("dup.txt", copy);
    EXPECT_EQ(std::string(copy.Bytes().begin(), copy.Bytes().end()), "first");

    // "the last" has 8 bytes and "first" has 5, so the size tells which of the two entries was
    // found.
    EXPECT_EQ(package.GetFileSize("dup.txt"), 8);
    package.SeekFile("dup.txt");
    EXPECT_EQ(package.Stream->Position(), package.FileInfo[2].FileOffset);
    char last[8];
    package.Stream->ReadBuffer(last, 8);
    // The buffer has no terminating zero, so the length must be passed.
    EXPECT_EQ(std::string(last, 8), "the last");

    // A name that matches nothing changes nothing.
    int64_t position = package.Stream->Position();
    package.SeekFile("missing");
    EXPECT_EQ(package.Stream->Position(), position);
    EXPECT_EQ(package.GetFileSize("missing"), 0);
    EXPECT_EQ(package.GetFileIndex("missing"), -1);
    EXPECT_FALSE(package.ExtractFile("missing", P("not-created")));
    EXPECT_FALSE(fs::exists(P("not-created")));
    package.CopyFileToStream("missing", copy);
    // The 5 bytes are still "first" from the earlier copy: a missing name neither clears the
    // target nor appends to it.
    EXPECT_EQ(copy.Size(), 5);
}

TEST_F(PackageTest, WrongPackageIdIsShownOnceAndKeepsThePreviousEntries) {
    TPackage package;
    package.LoadFromFile(Compile(kTenZeroFive));
    // 02 00 is a well-formed integer of value 0, so reading succeeds and the comparison with the
    // id is what fails. That path shows a message instead of throwing.
    Write(P("wrong.kbp"), std::string("\x02\x00", 2));
    TCapturedMessages messages;
    package.LoadFromFile(P("wrong.kbp"));
    EXPECT_EQ(messages.Messages, std::vector<std::string>{"Wrong PackageID!"});
    // The stream is dropped while the old entries remain, so a filled FileInfo alone does not mean
    // that there is a stream to read from.
    EXPECT_FALSE(package.Stream);
    ASSERT_EQ(package.FileInfo.size(), 3u);
    EXPECT_EQ(package.FileInfo[2].FileName, "c.txt");
}

TEST_F(PackageTest, FirstByteThatIsNoIntegerTagRaisesReadError) {
    // Tag 06 fails in the integer reader, before there is an id to compare. Hence an exception and
    // no message, and the stream stays set, unlike after a wrong id.
    Write(P("string.kbp"), std::string("\x06\x00", 2));
    TCapturedMessages messages;
    TPackage package;
    EXPECT_THROW(package.LoadFromFile(P("string.kbp")), EReadError);
    EXPECT_TRUE(messages.Messages.empty());
    EXPECT_TRUE(package.Stream);
}

// Headers that claim more than the file holds are refused before anything
// of the claimed size is allocated.
TEST_F(PackageTest, MalformedHeadersRaiseReadError) {
    const fs::path malformed = fs::path(KERBLOOM_TEST_DATA).parent_path().parent_path() / "data" / "malformed";
    const char* fixtures[] = {
        "package-huge-count.kbp",     "package-negative-count.kbp",  "package-huge-lstring.kbp",
        "package-huge-wstring.kbp",   "package-huge-utf8string.kbp", "package-string-past-end.kbp",
        "package-unknown-tag.kbp",    "package-offset-cut-short.kbp",
    };
    for (const char* name : fixtures) {
        SCOPED_TRACE(name);
        TPackage package;
        EXPECT_THROW(package.LoadFromFile((malformed / name).string()), EReadError);
        // A claimed count must not size the list in advance: at most the one entry read before the
        // damage may be there.
        EXPECT_LE(package.FileInfo.size(), 1u);
    }
}

TEST_F(PackageTest, EntriesReachingPastTheEndAreRefusedWithoutWritingAFile) {
    std::string path = Compile({{"a", "0123456789", ""}, {"b", "xy", ""}});
    std::string bytes = Read(path);
    // The data is 12 bytes long; 7 remain. "a" now lacks its last 3 bytes, and the offset of "b"
    // lies 3 bytes past the end. The header is whole, so loading still succeeds and the error
    // comes when an entry is read.
    Write(path, bytes.substr(0, bytes.size() - 5));  // cuts into "a"
    Write(P("kept"), "user data");

    TPackage package;
    package.LoadFromFile(path);
    EXPECT_THROW(package.ExtractFile("a", P("kept")), EReadError);
    // The range has to be checked before the target is opened for writing, or the user's file
    // would already be emptied when the error is raised.
    EXPECT_EQ(Read(P("kept")), "user data");
    EXPECT_THROW(package.ExtractFile("b", P("new")), EReadError);
    EXPECT_FALSE(fs::exists(P("new")));
    TMemoryStream copy;
    EXPECT_THROW(package.CopyFileToStream("a", copy), EReadError);
    EXPECT_EQ(copy.Size(), 0);
}

TEST_F(PackageTest, CompileLeavesAFileNamedHeaderTmpInTheCurrentFolderAlone) {
    // Relative paths now resolve inside Dir, so a scratch file that Compile made in the current
    // folder would collide with the user's file or show up in the listing.
    fs::current_path(Dir);
    Write("header.tmp", "the user's own header.tmp");
    Compile(kTenZeroFive);
    EXPECT_EQ(Read("header.tmp"), "the user's own header.tmp");
    EXPECT_EQ(FilesIn(Dir), (std::set<std::string>{"header.tmp", "out.kbp", "src"}));
}

TEST_F(PackageTest, FailedCompileKeepsThePackageThatStoodThere) {
    std::string path = Compile(kTenZeroFive);
    std::string good = Read(path);
    TPackage package;
    Write(P("src/vanishing"), "data");
    package.AddFile(P("src/vanishing"), "v", "");
    // Removed after AddFile has accepted it, so the failure falls inside Compile, with a good
    // package already standing at the target path.
    fs::remove(P("src/vanishing"));
    EXPECT_THROW(package.Compile(path, false), EFileError);
    EXPECT_EQ(Read(path), good);
    // The exact listing also rules out a partly written temporary file left next to the package.
    EXPECT_EQ(FilesIn(Dir), (std::set<std::string>{"out.kbp", "src"}));
}

TEST_F(PackageTest, LatinAndCyrillicNamesSurviveScramblingAndThePackage) {
    // The second name spells its "a" as \x61 because a hex escape takes in every hex digit that
    // follows it, and "a" is one.
    const std::vector<std::string> names = {
        "Caf\xC3\xA9 cr\xC3\xA8me.tga",                     // Café crème.tga
        "\xC3\x91\x61nd\xC3\xBA \xC3\xBF\xC3\x9F",          // Ñandú ÿß
        "\xD0\x92\xD0\xB7\xD1\x80\xD1\x8B\xD0\xB2.tga",     // Взрыв.tga
        "\xD1\x97\xD0\x87\xD1\x91\xD0\x81\xD2\x91",         // їЇёЁґ
        "\xE4\xA4\x80",                                      // U+4900 scrambles into a surrogate
    };
    std::vector<TEntry> entries;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string scrambled = TPackage::EncryptFileName(name);
        EXPECT_NE(scrambled, name);
        EXPECT_EQ(TPackage::DecryptFileName(scrambled), name);
        entries.push_back({name, "x", "\xD0\xA2\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82\xD1\x83\xD1\x80\xD1\x8B"});  // Текстуры
    }
    TPackage package;
    package.LoadFromFile(Compile(entries));
    ASSERT_EQ(package.FileInfo.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(package.FileInfo[i].FileName, names[i]);
        EXPECT_EQ(package.FileInfo[i].Dir, entries[i].Dir);
    }
}

TEST_F(PackageTest, StringListsDecodeTheirEntryAndRefuseEmptyOnes) {
    TPackage package;
    package.LoadFromFile(Compile({
        {"lines.txt", "one\r\ntwo\nthree\r", ""},
        {"utf16.txt", std::string("\xFF\xFE" "a\0\r\0\n\0\xE9\0", 10), ""},
        {"ansi.txt", "caf\xE9", ""},
        {"empty.txt", "", ""},
    }));
    // The first entry mixes all three line ends, and its final \r adds no empty line. The second
    // starts with the little-endian UTF-16 mark FF FE. In the third, a lone E9 is not valid UTF-8
    // and is read as a single-byte é.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"lines.txt", {"one", "two", "three"}},
        {"utf16.txt", {"a", "\xC3\xA9"}},
        {"ansi.txt", {"caf\xC3\xA9"}},
    };
    for (const auto& [name, lines] : cases) {
        SCOPED_TRACE(name);
        // The old line must be gone afterwards: loading replaces the list instead of appending to
        // it.
        std::vector<std::string> list = {"old"};
        package.LoadStringListFromStream(name, list);
        EXPECT_EQ(list, lines);
    }
    // An entry of size 0 and a name that is not in the package end in the same error, and its text
    // is compared too, which a plain EXPECT_THROW would not do.
    for (const char* name : {"empty.txt", "missing"}) {
        std::vector<std::string> list;
        try {
            package.LoadStringListFromStream(name, list);
            ADD_FAILURE() << name << " loaded";
        } catch (const EKerbloomError& e) {
            EXPECT_STREQ(e.what(), "TPackage->LoadStringListFromStream->Stream is empty!");
        }
    }
}

TEST_F(PackageTest, PackagesLoadFromModuleResources) {
    std::vector<uint8_t> bytes = ReadWholeFile(Compile(kTenZeroFive));
    // Registered in capitals and loaded below as "demo": the resource name is matched without
    // regard to case.
    RegisterModuleResource("TPACKAGE", "DEMO", bytes);
    TPackage package;
    package.LoadFromResource("demo");
    ASSERT_EQ(package.FileInfo.size(), 3u);
    EXPECT_EQ(package.GetFileSize("c.txt"), 5);
    EXPECT_TRUE(package.ExtractFile("a.txt", P("a")));
    EXPECT_EQ(Read(P("a")), "0123456789");
    EXPECT_THROW(package.LoadFromResource("missing"), EFileError);
}

} // namespace
