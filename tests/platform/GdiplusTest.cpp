// The image-library stand-in: saving never replaces what it must not and
// never leaves part of a file; loading gives back the ARGB values saved.
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/gdiplus/Gdiplus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class GdiplusTest : public ::testing::Test {
protected:
    // The process id and the test's name keep runs at the same time out of each other's folders.
    // Ids are reused, so a folder left by an earlier run is removed first.
    void SetUp() override {
        Dir = fs::temp_directory_path() / ("kb_gdiplus_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }
    std::string P(const char* name) { return (Dir / name).string(); }
    // Counts the entries by walking to the default-constructed end iterator. Folders and leftover
    // temporaries count as well.
    size_t FilesInDir() { return size_t(std::distance(fs::directory_iterator(Dir), fs::directory_iterator())); }
    fs::path Dir;
};

TEST_F(GdiplusTest, SavedBitmapLoadsBackWithTheSameArgbValues) {
    TGpBitmap bitmap(3, 2);
    // Alpha is the top byte. 0x00FFFFFF and 0x01020304 would not survive storage with colours
    // multiplied by alpha: at alpha 1, a red of 2 becomes 2 * 1 / 255, which rounds to 0.
    const uint32_t values[6] = {0x280A141Eu, 0xFF000000u, 0x00FFFFFFu, 0x80402010u, 0x01020304u, 0xFFFFFFFFu};
    for (uint32_t i = 0; i < 6; ++i)
        bitmap.SetPixel(i % 3, i / 3, values[i]);
    // In a row-by-row buffer of width 3, x 3 in row 0 would land on pixel (0, 1), whose value is
    // checked below.
    bitmap.SetPixel(3, 0, 0x12345678u); // outside: ignored
    ASSERT_EQ(SaveImageToFile(bitmap, P("a.png"), PngEncoderClsid), TGpStatus::gsOk);

    const std::unique_ptr<TGpBitmap> loaded = LoadBitmapFromFile(P("a.png"));
    ASSERT_EQ(loaded->Width(), 3u);
    ASSERT_EQ(loaded->Height(), 2u);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(loaded->GetPixel(i % 3, i / 3), values[i]) << i;
}

TEST_F(GdiplusTest, SaveModesAndFailuresLeaveNoPartialFile) {
    TGpBitmap bitmap(4, 4);
    WriteFileAtomically(P("old.png"), "old", 3);

    EXPECT_EQ(SaveImageToFile(bitmap, P("old.png"), PngEncoderClsid, TSaveMode::smCreateNew), TGpStatus::gsFileExists);
    EXPECT_EQ(ReadWholeFile(P("old.png")), (std::vector<uint8_t>{'o', 'l', 'd'}));

    EXPECT_EQ(SaveImageToFile(bitmap, P("new.png"), TGuid{}), TGpStatus::gsInvalidParameter);
    EXPECT_EQ(SaveImageToFile(bitmap, P("missing/new.png"), PngEncoderClsid), TGpStatus::gsWin32Error);
    EXPECT_EQ(SaveImageToFile(bitmap, P("missing/new.png"), PngEncoderClsid, TSaveMode::smCreateNew),
              TGpStatus::gsWin32Error);
    // Only old.png is there: the failed saves left no new.png and no temporary, and did not create
    // the folder "missing".
    EXPECT_EQ(FilesInDir(), 1u);

    EXPECT_EQ(SaveImageToFile(bitmap, P("old.png"), PngEncoderClsid, TSaveMode::smReplace), TGpStatus::gsOk);
    // A width of 4 shows that the image has taken the place of the text "old".
    EXPECT_EQ(LoadBitmapFromFile(P("old.png"))->Width(), 4u);
    EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(GdiplusTest, LoadingSaysWhatWentWrong) {
    EXPECT_THROW(LoadBitmapFromFile(P("none.png")), EFileError);
    WriteFileAtomically(P("text.png"), "not an image", 12);
    // The file can be read but is no image, so the exception type differs from that for a missing
    // file.
    EXPECT_THROW(LoadBitmapFromFile(P("text.png")), EBadData);
    EXPECT_THROW(TGpBitmap(0, 5), EKerbloomError);
}

TEST(Gdiplus, EncoderListHoldsPng) {
    // Counting on after a match makes a second PNG entry fail the test, as well as a missing one.
    int found = 0;
    for (const TImageCodecInfo& codec : GetImageEncoders())
        if (codec.MimeType == "image/png") {
            EXPECT_EQ(codec.Clsid, PngEncoderClsid);
            EXPECT_EQ(codec.FormatID, ImageFormatPNG);
            ++found;
        }
    EXPECT_EQ(found, 1);
}

} // namespace
