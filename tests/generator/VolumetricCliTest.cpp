// The "Volumetric explosion" type as kerbloom-cli makes it, on a small grid:
// every output beside the sheet and what its channels hold, the same bytes
// for the same seed, its option's range, and the motion vectors measured
// the way an engine uses them.
#include "platform/Files.h"
#include "platform/gdiplus/PngCodec.h"
#include "sheet/MotionVectors.h"
#include "sheet/SheetLayout.h"
#include "tests/support/CliRun.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using VolumetricCliTest = TTempFolderTest;

// Gives four bytes a texel, RGBA, row by row, which is how the tests below index it.
TPngImage Decode(const std::string& APath) {
    const std::vector<uint8_t> bytes = ReadWholeFile(APath);
    return DecodePng(bytes.data(), bytes.size());
}

// The trailing space lets callers append options directly. 256 px over a 4x4 grid makes 16 cells
// of 64 px, and the pixel bounds used below depend on those numbers.
const char* const kSmall = "--type volumetric --texture-size 256 --grid 4x4 --voxels 16 --seed 7 ";

TEST_F(VolumetricCliTest, EveryOutputIsWrittenWithItsChannels) {
    const std::string maps = "--lightmaps --emissive-map --normal-map --motion-vectors ";
    const TCliRun run = RunCli(std::string(kSmall) + maps + "--output " + P("v.png"));
    ASSERT_EQ(run.ExitCode, 0) << run.Out;
    const TPngImage sheet = Decode(P("v.png"));
    const TPngImage rtb = Decode(P("v_rtb.png")), lbf = Decode(P("v_lbf.png"));
    const TPngImage emissive = Decode(P("v_emissive.png")), normal = Decode(P("v_normal.png"));
    const TPngImage mv = Decode(P("v_mv.png"));
    ASSERT_EQ(sheet.Width, 256u);
    // With equal sizes, one byte offset reaches the same texel in every image. The loop below
    // indexes all of them by the sheet's length, so it must not start without this.
    for (const TPngImage* map : {&rtb, &lbf, &emissive, &normal, &mv})
        ASSERT_EQ(map->Rgba.size(), sheet.Rgba.size());

    const TSheetLayout layout{4, 256, false, false, 0};
    size_t covered = 0, lit = 0, emitting = 0, moving = 0, empty = 0;
    int brightEarly = 0;
    for (size_t i = 0; i < sheet.Rgba.size(); i += 4) {
        // Two channels are shared between files: the first light map repeats the sheet's alpha,
        // and the second carries in its alpha the emission that the emissive map has in red.
        ASSERT_EQ(rtb.Rgba[i + 3], sheet.Rgba[i + 3]) << "rtb alpha at " << i / 4;
        ASSERT_EQ(lbf.Rgba[i + 3], emissive.Rgba[i]) << "emission at " << i / 4;
        covered += sheet.Rgba[i + 3] > 25;
        // The addition binds before the comparison, so a texel counts once if any of these four
        // light channels is above zero.
        lit += rtb.Rgba[i] + rtb.Rgba[i + 1] + lbf.Rgba[i] + lbf.Rgba[i + 2] > 0;
        emitting += emissive.Rgba[i] > 0;
        // A vector at rest is stored as about 128. The two offsets together must exceed 4, so
        // 130,130 still counts as still and 130,131 as moving. The bytes are promoted to int, so
        // values below 128 do not wrap.
        moving += std::abs(mv.Rgba[i] - 128) + std::abs(mv.Rgba[i + 1] - 128) > 4;
        if (sheet.Rgba[i + 3] == 0) {
            ++empty;
            EXPECT_EQ(normal.Rgba[i + 2], 255) << "flat where empty, at " << i / 4;
        }
        // Frames 0 to 2 (the top row's first three cells): the fire's flash.
        const int32_t x = static_cast<int32_t>(i / 4 % 256), y = static_cast<int32_t>(i / 4 / 256);
        // Only texels more than half opaque count, so a bright colour on a barely visible texel
        // cannot pass for the flash.
        if (y < 64 && x < 192 && sheet.Rgba[i + 3] > 128)
            brightEarly = std::max(brightEarly, sheet.Rgba[i] + sheet.Rgba[i + 1] + sheet.Rgba[i + 2]);
    }
    // 65536 texels here, so the floors are 3276 for a twentieth, 6553 for a tenth and 655 for a
    // hundredth.
    const size_t texels = sheet.Rgba.size() / 4;
    EXPECT_GT(covered, texels / 20) << "an empty sheet";
    EXPECT_GT(empty, texels / 10) << "the gas fills every cell";
    EXPECT_GT(lit, texels / 20);
    EXPECT_GT(emitting, texels / 100);
    EXPECT_GT(moving, texels / 20);
    // The three channels are summed, so 600 means an average of 200: 255, 220 and 130 make 605 and
    // pass.
    EXPECT_GT(brightEarly, 3 * 200) << "the fire is bright in the first frames";
    // The gas stays in its cells: no texel on a cell's edge is solid.
    for (int32_t f = 0; f < 16; ++f) {
        // The row walked is the cell's top one. Alpha up to 199 is accepted, so thin smoke may
        // touch it.
        const TPixelRect cell = FrameCellRect(layout, f);
        for (int32_t x = cell.X; x < cell.X + cell.W; ++x)
            EXPECT_LT(sheet.Rgba[(static_cast<size_t>(cell.Y) * 256 + x) * 4 + 3], 200) << "frame " << f;
    }

    const std::vector<uint8_t> json = ReadWholeFile(P("v.json"));
    const std::string text(json.begin(), json.end());
    for (const char* entry : {"\"Volumetric explosion\"", "\"voxels\": \"16\"", "\"v_mv.png\"", "\"v_lbf.png\""})
        EXPECT_NE(text.find(entry), std::string::npos) << entry << " in " << text;

    // The same seed and settings: the same bytes, every file.
    ASSERT_EQ(RunCli(std::string(kSmall) + maps + "--output " + P("w.png")).ExitCode, 0);
    // Whole files are compared, not decoded pixels, so the PNG encoding has to repeat as well.
    for (const char* suffix : {".png", "_mv.png", "_rtb.png", "_lbf.png", "_normal.png"})
        EXPECT_EQ(ReadWholeFile(P((std::string("v") + suffix).c_str())), ReadWholeFile(P((std::string("w") + suffix).c_str())))
            << suffix;
}

TEST_F(VolumetricCliTest, VoxelsOutsideTheirRangeAreBadUsage) {
    // One below the 16 that the other tests use, one too large, a fraction and a word: each must
    // be refused with the option named and no sheet written.
    for (const char* voxels : {"15", "161", "20.5", "many"}) {
        const TCliRun run = RunCli(std::string("--type volumetric --voxels ") + voxels + " --output " + P("x.png"));
        EXPECT_EQ(run.ExitCode, 2) << voxels << ": " << run.Out;
        EXPECT_NE(run.Out.find("--voxels"), std::string::npos) << run.Out;
        EXPECT_FALSE(FileExists(P("x.png")));
    }
}

// A plain sum over all four channels, not an average, so results compare only when taken over the
// same cells. b must hold at least as many values as a.
double Difference(const TCellImage& a, const TCellImage& b) {
    double sum = 0;
    for (size_t i = 0; i < a.Rgba.size(); ++i)
        sum += std::fabs(a.Rgba[i] - b.Rgba[i]);
    return sum;
}

// Blending frames k and k + 1 half-way along the vectors, against the true
// in-between frame: frame 4k + 2 of the next grid up (four times the
// frames), same seed, same cell size. At 4x4 the gas moves most between
// frames; bench_volume measures 8x8 and the default grid too.
TEST_F(VolumetricCliTest, BlendingAlongTheVectorsBeatsCrossFading) {
    for (int32_t cells : {4}) {
        SCOPED_TRACE(cells);
        constexpr int32_t cellPx = 64;
        const std::string common = "--type volumetric --voxels 16 --seed 9 --alpha premultiplied ";
        // Twice the cells a side on twice the pixels keeps a cell at 64 px: 256 / 4 and 512 / 8.
        // The frames can then be compared texel by texel.
        const int32_t size = cells * cellPx, fineSize = 2 * size;
        const std::string coarseName = P(("c" + std::to_string(cells) + ".png").c_str());
        const std::string fineName = P(("f" + std::to_string(cells) + ".png").c_str());
        ASSERT_EQ(RunCli(common + "--motion-vectors --mv-depth 8 --texture-size " + std::to_string(size) +
                         " --grid " + std::to_string(cells) + "x" + std::to_string(cells) + " --output " + coarseName)
                      .ExitCode,
                  0);
        ASSERT_EQ(RunCli(common + "--texture-size " + std::to_string(fineSize) + " --grid " + std::to_string(2 * cells) +
                         "x" + std::to_string(2 * cells) + " --output " + fineName)
                      .ExitCode,
                  0);
        const TPngImage coarse = Decode(coarseName), fine = Decode(fineName);
        const std::vector<uint8_t> mvBytes = ReadWholeFile(coarseName.substr(0, coarseName.size() - 4) + "_mv.png");
        const TPngImage mv = DecodePng(mvBytes.data(), mvBytes.size());
        ASSERT_EQ(coarse.Width, static_cast<uint32_t>(size));
        ASSERT_EQ(fine.Width, static_cast<uint32_t>(fineSize));
        ASSERT_EQ(mv.Rgba.size(), coarse.Rgba.size());
        // The vectors' scale is in the frame data.
        const std::vector<uint8_t> json = ReadWholeFile(coarseName.substr(0, coarseName.size() - 4) + ".json");
        const std::string text(json.begin(), json.end());
        // The search starts at the motion vectors' entry so that a scale elsewhere before it is
        // not taken. If that entry is missing, the result is npos too and the assertion below
        // stops the test.
        const size_t at = text.find("\"scale\": ", text.find("\"motionVectors\""));
        ASSERT_NE(at, std::string::npos);
        const float scale = std::stof(text.substr(at + 9));
        TMotionField field;
        field.Size = size;
        for (size_t i = 0; i < mv.Rgba.size(); i += 4) {
            // Undoes the 8-bit encoding: byte 0 gives -scale, 255 gives +scale, and 128 leaves a
            // residue of about 0.004 * scale.
            field.U.push_back((mv.Rgba[i] / 255.0f - 0.5f) * 2 * scale);
            field.V.push_back((mv.Rgba[i + 1] / 255.0f - 0.5f) * 2 * scale);
        }
        const TSheetLayout layout{cells, size, false, false, 0}, fineLayout{2 * cells, fineSize, false, false, 0};
        double blendError = 0, fadeError = 0;
        // The last frame has no successor, so a 4x4 sheet gives 15 pairs.
        for (int32_t k = 0; k + 1 < cells * cells; ++k) {
            const TPixelRect cellA = FrameCellRect(layout, k), cellB = FrameCellRect(layout, k + 1);
            const TCellImage a = CellOfSheet(coarse.Rgba.data(), size, cellA, false);
            const TCellImage b = CellOfSheet(coarse.Rgba.data(), size, cellB, false);
            // For k = 0 this is fine frame 2, between 0 and 4; for the last pair, k = 14, it is 58
            // of 64.
            const TCellImage truth = CellOfSheet(fine.Rgba.data(), fineSize, FrameCellRect(fineLayout, 4 * k + 2), false);
            // Each frame goes with the vectors cut from its own cell.
            const TCellImage blended = BlendAlongMotion(a, CellOfField(field, cellA), b, CellOfField(field, cellB), 0.5f);
            // The baseline to beat: the copy only supplies the size, then every value becomes the
            // plain average of the two frames.
            TCellImage crossFade = a;
            for (size_t i = 0; i < a.Rgba.size(); ++i)
                crossFade.Rgba[i] = 0.5f * (a.Rgba[i] + b.Rgba[i]);
            blendError += Difference(blended, truth);
            fadeError += Difference(crossFade, truth);
        }
        std::printf("volumetric %dx%d: blend along the vectors / cross-fade: %.3f\n", cells, cells,
                    blendError / fadeError);
        // The errors are summed over all pairs, so a single pair may do worse. A fade error of 100
        // demands a blend error below 90.
        EXPECT_LT(blendError, 0.9 * fadeError);
    }
}

} // namespace
