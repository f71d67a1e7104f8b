// Whole files in each format, read back with the format's own library:
// frame count, order (with and without flip), delay, endless looping, frame
// pixels, odd sizes, tiny grids, and what happens to files already there.
#include "Decoders.h"
#include "TestSheets.h"

#include "../support/TempFolder.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace testsheet;

namespace {

const TRgb8 Background{40, 90, 200};

// Cell rgba as a GIF shows it: over the background, no alpha.
std::vector<uint8_t> OverBackground(std::vector<uint8_t> rgba, TRgb8 bg) {
    const int b[3] = {bg.R, bg.G, bg.B};
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const int a = rgba[i + 3];
        for (int c = 0; c < 3; ++c)
            rgba[i + size_t(c)] = uint8_t((rgba[i + size_t(c)] * a + b[c] * (255 - a) + 127) / 255);
        rgba[i + 3] = 255;
    }
    return rgba;
}

double MeanError(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Buffers of different size get an error far above any tolerance used here, so a wrongly sized
    // frame fails the comparison instead of being read out of bounds.
    if (a.size() != b.size())
        return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

int MaxError(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int worst = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

struct TFormat {
    const char* Extension;
    bool Lossless; // every texel exact; GIF is within its palette
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of TFormat.
// Without it, failing tests would show the parameter as raw bytes.
void PrintTo(const TFormat& format, std::ostream* os) {
    *os << format.Extension;
}

// Runs each TEST_P once per format. Write produces a file and decodes it, while Shown and
// ExpectedDelayMs turn the sheet's texels and the frame rate into what that format can hold, so
// the test bodies stay the same for all formats.
class AnimationFile : public TTempFolderTest, public ::testing::WithParamInterface<TFormat> {
protected:
    std::string Target(const char* stem) const { return P((std::string(stem) + GetParam().Extension).c_str()); }

    // What frame rgba must look like in this format.
    std::vector<uint8_t> Shown(std::vector<uint8_t> rgba) const {
        return GetParam().Lossless ? rgba : OverBackground(std::move(rgba), Background);
    }

    // GIF stores whole hundredths of a second and WebP whole milliseconds, so their expected
    // delays come from the conversion helpers. PNG stores a fraction and is held to the exact
    // value, 33.33 ms at 30 fps.
    double ExpectedDelayMs(int fps) const {
        const std::string ext = GetParam().Extension;
        if (ext == ".gif")
            return GifFrameDelayCentiseconds(fps) * 10.0;
        if (ext == ".webp")
            return WebPFrameDurationMilliseconds(fps);
        return 1000.0 / fps;
    }

    TDecodedAnimation Write(const TSheet& sheet, int cells, bool flip, TAnimationOptions options, const std::string& path) {
        // Must be the colour Shown blends over, or GIF frames would not match. The options are a
        // copy, so the caller's stay unchanged.
        options.Background = Background;
        std::string error;
        EXPECT_TRUE(WriteAnimation(sheet.View(), cells, flip, options, path, error)) << error;
        // EXPECT_TRUE does not stop the function, so a failed write still arrives here. The empty
        // result then fails the caller's ASSERT on the frame count before any frame is indexed.
        if (!FileExists(path))
            return {};
        TDecodedAnimation a = DecodeAnimation(path);
        EXPECT_EQ(a.Error, "");
        return a;
    }
};

TEST_P(AnimationFile, HoldsEveryFrameInOrderWithItsDelayLoopingForever) {
    const TSheet sheet = PatternSheet(64, 64, 4);
    for (bool flip : {false, true})
        for (int fps : {30, 12}) {
            SCOPED_TRACE(std::string(flip ? "flipped, " : "") + std::to_string(fps) + " fps");
            TAnimationOptions options;
            options.Fps = fps;
            // Flip and rate are part of the name because WriteAnimation refuses a path that
            // already exists unless Overwrite is set.
            const std::string path = Target(("sheet" + std::to_string(flip) + std::to_string(fps)).c_str());
            const TDecodedAnimation a = Write(sheet, 4, flip, options, path);
            ASSERT_EQ(a.Frames.size(), 16u);
            EXPECT_EQ(a.Width, 16u);
            EXPECT_EQ(a.Height, 16u);
            EXPECT_EQ(a.LoopCount, 0);
            for (double d : a.DelaysMs)
                EXPECT_NEAR(d, ExpectedDelayMs(fps), 0.01);

            // Left to right, then down from the top row, or up from the
            // bottom row when flipped.
            std::vector<std::vector<uint8_t>> cells;
            for (int f = 0; f < 16; ++f) {
                // Flipping reverses the rows but not the columns: frame 0 comes from row 3 (texels
                // 48 to 63) and frame 5 from row 2, column 1.
                const uint32_t row = uint32_t(flip ? 3 - f / 4 : f / 4), column = uint32_t(f % 4);
                cells.push_back(Shown(CellRgba(sheet, {16 * column, 16 * row, 16 * column + 16, 16 * row + 16})));
            }
            for (int f = 0; f < 16; ++f) {
                if (GetParam().Lossless) {
                    EXPECT_EQ(a.Frames[size_t(f)], cells[size_t(f)]) << "frame " << f;
                    continue;
                }
                // Within the palette's error: these cells hold a few thousand
                // colours for 256 entries. Order is checked exactly with flat
                // cells below.
                EXPECT_LE(MeanError(a.Frames[size_t(f)], cells[size_t(f)]), 4.0) << "frame " << f;
                // Limits single outliers that the mean would hide. MaxError compares only the
                // bytes both buffers have, so a size mismatch is caught by the mean above.
                EXPECT_LE(MaxError(a.Frames[size_t(f)], cells[size_t(f)]), 24) << "frame " << f;
            }
        }
}

// 67 px in 4 cells puts the edges at 0, 16, 33, 50 and 67, so cells are 16 or 17 px wide. Flat
// cells keep their colour under any scaling, but a read across an edge would mix in a neighbour
// and fail.
TEST_P(AnimationFile, ScalesUnevenCellsToOneFrameSizeInFrameOrder) {
    const TSheet sheet = FlatSheet(67, 67, 4);
    TAnimationOptions options;
    for (bool flip : {false, true})
        for (int size : {0, 7, 20}) {
            options.Size = size;
            const TDecodedAnimation a =
                Write(sheet, 4, flip, options, Target(("odd" + std::to_string(flip) + std::to_string(size)).c_str()));
            // Size 0 asks for no fixed size, and the frames then take the narrowest cell's side,
            // 16. Sizes 7 and 20 cover shrinking and enlarging.
            const uint32_t side = size ? uint32_t(size) : 16u;
            ASSERT_EQ(a.Frames.size(), 16u);
            EXPECT_EQ(a.Width, side);
            EXPECT_EQ(a.Height, side);
            for (int f = 0; f < 16; ++f) {
                const int row = flip ? 3 - f / 4 : f / 4, column = f % 4;
                const uint32_t v = sheet.At(uint32_t(67 * column / 4), uint32_t(67 * row / 4));
                // Sheet texels are packed with alpha in the top byte, then red, green and blue;
                // the decoded frames are in R, G, B, A order.
                const std::vector<uint8_t> texel = Shown({uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(v >> 24)});
                std::vector<uint8_t> expected;
                for (uint32_t i = 0; i < side * side; ++i)
                    expected.insert(expected.end(), texel.begin(), texel.end());
                // Sixteen flat colours fit any palette exactly.
                EXPECT_EQ(a.Frames[size_t(f)], expected) << "size " << size << ", frame " << f << (flip ? " flipped" : "");
            }
        }
}

TEST_P(AnimationFile, TinyGrids) {
    // One-pixel frames.
    const TSheet small = PatternSheet(4, 4, 4);
    TDecodedAnimation a = Write(small, 4, false, {}, Target("pixels"));
    ASSERT_EQ(a.Frames.size(), 16u);
    EXPECT_EQ(a.Width, 1u);
    // Compared exactly even for GIF, since sixteen texels hold at most sixteen colours.
    for (int f = 0; f < 16; ++f)
        EXPECT_EQ(a.Frames[size_t(f)], Shown(CellRgba(small, {uint32_t(f % 4), uint32_t(f / 4), uint32_t(f % 4 + 1), uint32_t(f / 4 + 1)})));

    // A single frame is still a file every reader takes.
    const TSheet single = PatternSheet(8, 8, 1);
    // With one cell, flipping changes nothing: row 1 - 1 - 0 is still row 0.
    a = Write(single, 1, true, {}, Target("single"));
    ASSERT_EQ(a.Frames.size(), 1u);
    EXPECT_LE(MaxError(a.Frames[0], Shown(CellRgba(single, {0, 0, 8, 8}))), GetParam().Lossless ? 0 : 24);
}

TEST_P(AnimationFile, LeavesAnExistingFileAloneUnlessAskedToReplaceIt) {
    const TSheet sheet = PatternSheet(16, 16, 4);
    const std::string path = Target("taken");
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // WriteAnimation looks at the path.
    std::ofstream(path) << "precious";
    std::string error;
    TAnimationOptions options;
    EXPECT_FALSE(WriteAnimation(sheet.View(), 4, false, options, path, error));
    EXPECT_NE(error.find("exists"), std::string::npos) << error;
    const std::vector<uint8_t> kept = ReadWholeFile(path);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "precious");

    options.Overwrite = true;
    EXPECT_TRUE(WriteAnimation(sheet.View(), 4, false, options, path, error)) << error;
    EXPECT_EQ(DecodeAnimation(path).Frames.size(), 16u);
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir), std::filesystem::directory_iterator()), 1);
}

TEST_P(AnimationFile, FailsCleanlyWhereItCannotWrite) {
    const TSheet sheet = PatternSheet(16, 16, 4);
    std::string error;
    // The folders in this path do not exist. The emptiness check at the end also shows that the
    // failed write did not create them.
    const std::string path = P("missing/folder/a") + std::string(GetParam().Extension);
    EXPECT_FALSE(WriteAnimation(sheet.View(), 4, false, {}, path, error));
    EXPECT_NE(error.find("missing/folder"), std::string::npos) << error;
    // A grid the sheet cannot hold and options out of range are refused too,
    // and nothing is written.
    EXPECT_FALSE(WriteAnimation(sheet.View(), 32, false, {}, Target("grid"), error));
    EXPECT_NE(error.find("32x32"), std::string::npos) << error;
    TAnimationOptions fast;
    fast.Fps = 1000;
    EXPECT_FALSE(WriteAnimation(sheet.View(), 4, false, fast, Target("fast"), error));
    EXPECT_NE(error.find("1000"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_empty(Dir));
}

// The name generator skips the dot, because GoogleTest does not accept one in a parameter's name;
// ".webp" runs as "webp".
INSTANTIATE_TEST_SUITE_P(Formats, AnimationFile,
                         ::testing::Values(TFormat{".webp", true}, TFormat{".gif", false}, TFormat{".png", true}),
                         [](const auto& info) { return std::string(info.param.Extension + 1); });

class AnimationFromSheetFile : public TTempFolderTest {};

TEST_F(AnimationFromSheetFile, ReadsTheSavedSheet) {
    const TSheet sheet = PatternSheet(64, 64, 4);
    TGpBitmap bitmap(64, 64);
    // Copies the packed texels unconverted, so the bitmap must have the sheet's dimensions and
    // channel order.
    std::copy(sheet.Pixels.begin(), sheet.Pixels.end(), bitmap.Scan0());
    ASSERT_EQ(SaveImageToFile(bitmap, P("sheet.png"), PngEncoderClsid), TGpStatus::gsOk);

    std::string error;
    ASSERT_TRUE(WriteAnimationFromSheetFile(P("sheet.png"), 4, true, {}, P("a.webp"), error)) << error;
    const TDecodedAnimation a = DecodeAnimation(P("a.webp"));
    ASSERT_EQ(a.Frames.size(), 16u);
    // Flipped, so frame 0 is the bottom left cell. The match is exact because WebP is written
    // losslessly.
    EXPECT_EQ(a.Frames[0], CellRgba(sheet, {0, 48, 16, 64}));

    EXPECT_FALSE(WriteAnimationFromSheetFile(P("none.png"), 4, false, {}, P("b.webp"), error));
    EXPECT_NE(error.find("none.png"), std::string::npos) << error;
    EXPECT_FALSE(FileExists(P("b.webp")));
}

class AnimationRefusal : public TTempFolderTest {};

TEST_F(AnimationRefusal, UnknownExtensionWritesNothing) {
    const TSheet sheet = PatternSheet(16, 16, 4);
    std::string error;
    // Only the last extension counts, so "a.webp.part" is refused. An animated PNG goes by ".png",
    // and ".apng" is refused as well.
    for (const char* name : {"a.bmp", "a.apng", "a", "a.webp.part"}) {
        EXPECT_FALSE(WriteAnimation(sheet.View(), 4, false, {}, P(name), error)) << name;
        EXPECT_NE(error.find(".gif"), std::string::npos) << error;
    }
    EXPECT_TRUE(std::filesystem::is_empty(Dir));
}

} // namespace
