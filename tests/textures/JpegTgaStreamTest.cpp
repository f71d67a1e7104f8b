// The stream readers as the package operations call them: a stream holding
// other entries around the one read, positioned at its first byte, and the
// entry's size. What they store and report, how far they read, and entry
// sizes and headers that must fail cleanly.
#include "ReaderFixtures.h"
#include "ReaderGlFixture.h"

#include "platform/Errors.h"
#include "platform/Streams.h"
#include "textures/Textures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace readerfixtures;

namespace jpeg_tga_stream_test {

using Bytes = std::vector<uint8_t>;

// Another entry's bytes before and after the one read.
const Bytes Before(37, 0xAB), After(29, 0xEE);

// A stream of Before + entry + After, positioned at the entry.
TMemoryStream PackageStream(const Bytes& entry) {
    TMemoryStream stream(Before + entry + After);
    stream.SetPosition(static_cast<int64_t>(Before.size()));
    return stream;
}

const Bytes Red = {255, 0, 0, 255}, Black = {0, 0, 0, 255}, White = {255, 255, 255, 255};

enum class TReader { Tga, Jpeg };

TTextureLoad Load(TReader reader, TStream& stream, int64_t entrySize) {
    return reader == TReader::Tga
               ? LoadTgaTextureFromStream(stream, entrySize, "entry.tga", GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, false)
               : LoadJpegTextureFromStream(stream, entrySize, "entry.jpg", GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, false);
}

struct TLoadCase {
    const char* Name;
    TReader Reader;
    Bytes Entry;
    uint32_t Format;      // the reported Format
    uint32_t Width, Height;
    Bytes Texels;         // level 0, bottom row first
    int Tolerance;
    int64_t ReadsBytes;   // how far the stream moves
};

class StreamLoad : public ReaderGlTest, public ::testing::WithParamInterface<TLoadCase> {};

TEST_P(StreamLoad, ReadsTheEntryIntoATexture) {
    const TLoadCase& c = GetParam();
    TMemoryStream stream = PackageStream(c.Entry);
    const TTextureLoad load = Load(c.Reader, stream, static_cast<int64_t>(c.Entry.size()));
    ASSERT_TRUE(load.Ok()) << load.Error;
    EXPECT_NE(load.Info.ID, 0u);
    EXPECT_EQ(Bound2D(), static_cast<GLint>(load.Info.ID));
    EXPECT_EQ(load.Info.Format, c.Format);
    EXPECT_EQ(load.Info.Width, c.Width);
    EXPECT_EQ(load.Info.Height, c.Height);
    EXPECT_TRUE(TexelsMatch(Level0Rgba(c.Width, c.Height), c.Texels, c.Tolerance));
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(Before.size()) + c.ReadsBytes);
}

const Bytes RawTga = MakeTga(2, 2, 2, 24, {0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 0, 0});
const Bytes RunLengthTga = MakeTga(10, 2, 2, 32, {0x83, 1, 2, 3, 4});

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamLoad,
    ::testing::Values(
        TLoadCase{"TgaUncompressed24", TReader::Tga, RawTga, GL_RGB, 2, 2, Texels(Red, 2) + Texels(Black, 2), 0,
                  int64_t(RawTga.size())},
        TLoadCase{"TgaRunLength32", TReader::Tga, RunLengthTga, GL_RGBA, 2, 2, Texels({3, 2, 1, 4}, 4), 0,
                  int64_t(RunLengthTga.size())},
        // Decoded for real, stored opaque and recorded as RGB, as from a file.
        TLoadCase{"Jpeg", TReader::Jpeg, ReadData("jpeg/halves8x8.jpg"), GL_RGB, 8, 8,
                  Texels(Black, 32) + Texels(White, 32), 2, int64_t(ReadData("jpeg/halves8x8.jpg").size())}),
    [](const auto& info) { return std::string(info.param.Name); });

constexpr int64_t EntrySizeOfEntry = -12345; // stands for "the entry's true size"

struct TFailCase {
    const char* Name;
    TReader Reader;
    Bytes Entry;
    int64_t EntrySize;
    bool ReadsNothing; // the stream stays at the entry's first byte
};

class StreamFail : public ReaderGlTest, public ::testing::WithParamInterface<TFailCase> {};

TEST_P(StreamFail, FailsWithoutCreatingATexture) {
    const TFailCase& c = GetParam();
    TMemoryStream stream = PackageStream(c.Entry);
    const int64_t size = c.EntrySize == EntrySizeOfEntry ? static_cast<int64_t>(c.Entry.size()) : c.EntrySize;
    const TNoTextureLeft noTexture;
    const TTextureLoad load = Load(c.Reader, stream, size);
    EXPECT_FALSE(load.Ok());
    EXPECT_EQ(load.Info.ID, 0u);
    EXPECT_NE(load.Error.find("\"entry."), std::string::npos) << load.Error;
    EXPECT_TRUE(noTexture.Check());
    if (c.ReadsNothing) {
        EXPECT_EQ(stream.Position(), static_cast<int64_t>(Before.size()));
    }
}

const Bytes Jpeg = ReadData("jpeg/halves8x8.jpg");
const int64_t Huge = std::numeric_limits<int64_t>::max() / 2;

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamFail,
    ::testing::Values(
        TFailCase{"TgaGreyScale", TReader::Tga, MakeTga(3, 2, 2, 8, Bytes(4)), EntrySizeOfEntry, false},
        TFailCase{"TgaColourMapped", TReader::Tga, MakeTga(2, 1, 1, 24, {1, 2, 3}, 0, "", 1), EntrySizeOfEntry, false},
        TFailCase{"TgaDepth16", TReader::Tga, MakeTga(10, 1, 1, 16, {0x80, 1, 2}), EntrySizeOfEntry, false},
        // The entry's end comes before the run-length data is complete.
        TFailCase{"TgaRunLengthEntryCutShort", TReader::Tga, RunLengthTga, int64_t(RunLengthTga.size()) - 1,
                  false},
        // Sizes below the header: no entry or an unknown one.
        TFailCase{"TgaRunLengthEntrySizeZero", TReader::Tga, RunLengthTga, 0, true},
        TFailCase{"TgaRunLengthEntrySizeNegative", TReader::Tga, RunLengthTga, -7, true},
        // More than the stream holds: refused before anything is allocated.
        TFailCase{"TgaRunLengthEntrySizeHuge", TReader::Tga, RunLengthTga, Huge, true},
        TFailCase{"TgaHeaderClaimsMoreThanTheStream", TReader::Tga, MakeTga(2, 60000, 60000, 32, Bytes(16)),
                  EntrySizeOfEntry, false},
        TFailCase{"JpegEntrySizeZero", TReader::Jpeg, Jpeg, 0, true},
        TFailCase{"JpegEntrySizeNegative", TReader::Jpeg, Jpeg, -1, true},
        TFailCase{"JpegEntrySizeBeyondTheStream", TReader::Jpeg, Jpeg,
                  int64_t(Jpeg.size() + After.size()) + 1, true},
        TFailCase{"JpegEntrySizeHuge", TReader::Jpeg, Jpeg, Huge, true},
        // Only the entry's bytes are read: a size one short cuts the image.
        TFailCase{"JpegEntrySizeOneShort", TReader::Jpeg, Jpeg, int64_t(Jpeg.size()) - 1, false},
        TFailCase{"JpegEntryIsText", TReader::Jpeg, Bytes{'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'}, EntrySizeOfEntry, false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ReaderGlTest, TgaStreamEndingInsideTheHeaderFails) {
    TMemoryStream stream(Bytes(10, 0));
    const TTextureLoad load = LoadTgaTextureFromStream(stream, 10, "short.tga", GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, false);
    EXPECT_EQ(load.Failure, TTextureFailure::tfData);
    EXPECT_NE(load.Reason.find("truncated"), std::string::npos) << load.Reason;
}

} // namespace jpeg_tga_stream_test
