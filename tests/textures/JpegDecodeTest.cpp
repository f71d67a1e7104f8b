// DecodeJpeg without GL: files of several kinds written by another encoder,
// compared with that tool's own decode, and data that must be refused.
#include "textures/Jpeg.h"

#include "ReaderFixtures.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace readerfixtures;

namespace jpeg_decode_test {

using Bytes = std::vector<uint8_t>;

struct TFixtureCase {
    const char* File;
    uint32_t Width, Height;
    int Tolerance; // IDCT and colour conversion may round differently
};

class JpegFixture : public ::testing::TestWithParam<TFixtureCase> {};

TEST_P(JpegFixture, OpaqueBottomFirstAndMatchesTheEncodersOwnDecode) {
    const TFixtureCase& c = GetParam();
    Bytes file = ReadData(c.File);
    TJpegHeader header = ProbeJpeg(file.data(), file.size());
    EXPECT_EQ(header.Width, c.Width);
    EXPECT_EQ(header.Height, c.Height);
    TDecodedImage image = DecodeJpeg(file.data(), file.size());
    ASSERT_EQ(image.Width, c.Width);
    ASSERT_EQ(image.Height, c.Height);
    ASSERT_EQ(image.Channels, 4u);
    for (size_t i = 3; i < image.Pixels.size(); i += 4)
        ASSERT_EQ(image.Pixels[i], 255) << "pixel " << i / 4;
    EXPECT_TRUE(MatchesTopFirstRgba(image, ReferenceOf(c.File), c.Tolerance));
}

INSTANTIATE_TEST_SUITE_P(Files, JpegFixture,
                         ::testing::Values(TFixtureCase{"jpeg/baseline444.jpg", 13, 9, 1},
                                           TFixtureCase{"jpeg/progressive420.jpg", 13, 9, 1},
                                           TFixtureCase{"jpeg/gray.jpg", 13, 9, 1},
                                           TFixtureCase{"jpeg/cmyk.jpg", 13, 9, 2},
                                           TFixtureCase{"jpeg/plasma48x32.jpg", 48, 32, 1}));

// Offset of the first marker ff <code> at or after from, or npos.
size_t FindMarker(const Bytes& b, uint8_t code, size_t from = 0) {
    for (size_t i = from; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == code)
            return i;
    return std::string::npos;
}

Bytes WithFrameSize(Bytes file, uint16_t width, uint16_t height) {
    size_t sof = FindMarker(file, 0xC0);
    EXPECT_NE(sof, std::string::npos);
    file[sof + 5] = height >> 8;
    file[sof + 6] = height & 0xFF;
    file[sof + 7] = width >> 8;
    file[sof + 8] = width & 0xFF;
    return file;
}

// A progressive file whose first scan is repeated: valid for libjpeg, and
// each repetition is one more pass over the image.
Bytes WithRepeatedFirstScan(Bytes file, int repeats) {
    size_t first = FindMarker(file, 0xDA);
    size_t second = FindMarker(file, 0xDA, first + 2);
    EXPECT_NE(second, std::string::npos);
    Bytes scan(file.begin() + first, file.begin() + second);
    for (int i = 0; i < repeats; ++i)
        file.insert(file.begin() + second, scan.begin(), scan.end());
    return file;
}

struct TRefuseCase {
    const char* Name;
    Bytes File;
    EBadData::Kind Kind;
};

class JpegRefuse : public ::testing::TestWithParam<TRefuseCase> {};

TEST_P(JpegRefuse, RaisesBadDataOfItsKind) {
    const TRefuseCase& c = GetParam();
    try {
        DecodeJpeg(c.File.data(), c.File.size());
        FAIL() << "accepted";
    } catch (const EBadData& e) {
        EXPECT_EQ(e.DataKind, c.Kind) << e.what();
    }
}

Bytes Baseline() { return ReadData("jpeg/baseline444.jpg"); }
// A photo-like image whose scan is most of its 1.5 KB.
Bytes Plasma() { return ReadData("jpeg/plasma48x32.jpg"); }
Bytes FirstBytes(Bytes b, size_t n) { return Bytes(b.begin(), b.begin() + std::min(n, b.size())); }
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
const Bytes EndMarker = {0xFF, 0xD9};

// Bytes in the middle of the scan set to stuffed 0xFF bytes, which no
// Huffman code of the file reads as.
Bytes WithScanDamage(Bytes file) {
    const size_t sos = FindMarker(file, 0xDA);
    const size_t start = sos + 2 + (size_t(file[sos + 2]) << 8 | file[sos + 3]);
    for (size_t k = start + (file.size() - start) / 2, end = k + 16; k < end; k += 2) {
        file[k] = 0xFF;
        file[k + 1] = 0x00;
    }
    return file;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JpegRefuse,
    ::testing::Values(
        TRefuseCase{"Empty", Bytes{}, EBadData::Kind::Malformed},
        TRefuseCase{"TextFile", Text("This is a text file named like a picture.\n"), EBadData::Kind::Malformed},
        TRefuseCase{"StartMarkerOnly", Bytes{0xFF, 0xD8}, EBadData::Kind::Truncated},
        TRefuseCase{"CutInsideTheImageData", FirstBytes(Baseline(), Baseline().size() - 120),
                    EBadData::Kind::Truncated},
        TRefuseCase{"WiderThanLimit", WithFrameSize(Baseline(), 20000, 8), EBadData::Kind::Unsupported},
        TRefuseCase{"MorePixelsThanLimit", WithFrameSize(Baseline(), 16384, 16384), EBadData::Kind::Unsupported},
        TRefuseCase{"ZeroHeight", WithFrameSize(Baseline(), 13, 0), EBadData::Kind::Malformed},
        TRefuseCase{"ThousandScans", WithRepeatedFirstScan(ReadData("jpeg/progressive420.jpg"), 1000),
                    EBadData::Kind::Malformed},
        // Cut, then ended properly: libjpeg warns and pads the rest with grey.
        TRefuseCase{"FirstThirdThenEndMarker", Joined(FirstBytes(Plasma(), Plasma().size() / 3), EndMarker),
                    EBadData::Kind::Truncated},
        TRefuseCase{"CutHalfWayThenEndMarker", Joined(FirstBytes(Plasma(), Plasma().size() / 2), EndMarker),
                    EBadData::Kind::Truncated},
        TRefuseCase{"DamagedScan", WithScanDamage(Plasma()), EBadData::Kind::Malformed},
        // 1.5 KB cannot hold 8192 x 8192 pixels: refused before decoding.
        TRefuseCase{"FarMorePixelsThanItsBytesHold", WithFrameSize(Plasma(), 8192, 8192),
                    EBadData::Kind::Truncated}),
    [](const auto& info) { return std::string(info.param.Name); });

// The probe applies the same limits, before any scan is read, and refuses
// a header that claims more than the file can hold.
TEST(JpegProbe, RefusesOversizedImagesFromTheHeader) {
    const std::pair<Bytes, EBadData::Kind> cases[] = {
        {WithFrameSize(Baseline(), 20000, 8), EBadData::Kind::Unsupported},
        {WithFrameSize(Plasma(), 8192, 8192), EBadData::Kind::Truncated},
    };
    for (const auto& [file, kind] : cases) {
        try {
            ProbeJpeg(file.data(), file.size());
            ADD_FAILURE() << "accepted";
        } catch (const EBadData& e) {
            EXPECT_EQ(e.DataKind, kind) << e.what();
        }
    }
}

TEST(JpegMalformed, EveryCollectedFileIsRefused) {
    for (const std::string& path : MalformedFiles("jpeg-")) {
        Bytes file = ReadWholeFile(path);
        EXPECT_THROW(DecodeJpeg(file.data(), file.size()), EBadData) << path;
    }
}

} // namespace jpeg_decode_test
