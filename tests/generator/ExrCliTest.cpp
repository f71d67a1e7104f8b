// OpenEXR sets as kerbloom-cli writes them: every file read back by the
// OpenEXR library and by OpenImageIO's oiiotool, the fire past 1 in the
// sheet and the emission, and below 1 the same values as the PNG set of
// the same seed, decoded as an engine decodes them; the motion vectors as
// the offsets themselves; the names, the checks and the frame data.
#include "animation/Animation.h"
#include "platform/Files.h"
#include "platform/exr/ExrFile.h"
#include "platform/gdiplus/PngCodec.h"
#include "tests/support/CliRun.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

using ExrCliTest = TTempFolderTest;

TPngImage ExrTestPng(const std::string& APath) {
    const std::vector<uint8_t> bytes = ReadWholeFile(APath);
    return DecodePng(bytes.data(), bytes.size());
}

TExrFileInfo ExrTestRead(const std::string& APath) {
    TExrFileInfo info;
    std::string error;
    EXPECT_TRUE(ReadExrFile(APath, info, error)) << APath << ": " << error;
    return info;
}

// What an engine reads from a byte of an sRGB texture.
float ExrTestSrgb(uint8_t AByte) {
    const float v = AByte / 255.0f;
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

// A half float keeps 11 significant bits; the relative step is 2^-11.
bool ExrTestWithinHalf(float AValue, float AExpected) {
    return std::fabs(AValue - AExpected) <= std::fabs(AExpected) / 1024.0f + 1e-6f;
}

std::string ExrTestText(const std::string& APath) {
    const std::vector<uint8_t> bytes = ReadWholeFile(APath);
    return {bytes.begin(), bytes.end()};
}

std::string ExrTestTool(const std::string& ACommand, int& AStatus) {
    std::string out;
    FILE* pipe = ::popen((ACommand + " 2>&1").c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    const int status = ::pclose(pipe);
    AStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// The numbers after each "label" line of oiiotool's output, file by file.
std::vector<std::vector<float>> ExrTestStats(const std::string& AOutput, const std::string& ALabel) {
    std::vector<std::vector<float>> all;
    for (size_t at = AOutput.find(ALabel); at != std::string::npos; at = AOutput.find(ALabel, at + 1)) {
        std::istringstream line(AOutput.substr(at + ALabel.size(), AOutput.find('\n', at) - at - ALabel.size()));
        std::vector<float> values;
        for (float v; line >> v;)
            values.push_back(v);
        all.push_back(values);
    }
    return all;
}

const char* const kExrTestMaps[] = {"", "_mv", "_rtb", "_lbf", "_emissive", "_normal"};

struct TExrTypeCase {
    const char* Args;
    const char* Stem;
};

// Every type, each with every map, in half floats and as PNGs of the same
// seed; the PNG sheet premultiplied, as the OpenEXR one always is.
TEST_F(ExrCliTest, EveryTypeKeepsTheFirePastOneAndThePngsValuesBelowIt) {
    const TExrTypeCase cases[] = {{"--type explosion", "explosion"},
                               {"--type fireball", "fireball"},
                               {"--type smoky", "smoky"},
                               {"--type volumetric --voxels 16", "volumetric"}};
    const std::string maps = " --texture-size 128 --grid 4x4 --seed 11 --motion-vectors --mv-depth 8 --lightmaps "
                             "--emissive-map --normal-map --output ";
    for (const TExrTypeCase& c : cases) {
        SCOPED_TRACE(c.Stem);
        const std::string stem = P(c.Stem);
        TCliRun run = RunCli(c.Args + maps + stem + ".exr");
        ASSERT_EQ(run.ExitCode, 0) << run.Out;
        run = RunCli(c.Args + maps + stem + "_png.png --alpha premultiplied");
        ASSERT_EQ(run.ExitCode, 0) << run.Out;

        std::vector<TExrFileInfo> files;
        for (const char* map : kExrTestMaps) {
            files.push_back(ExrTestRead(stem + map + ".exr"));
            const TExrFileInfo& file = files.back();
            EXPECT_EQ(file.Compression, "zip") << map;
            EXPECT_TRUE(file.AllHalf) << map;
            EXPECT_EQ(file.Image.Names, (std::vector<std::string>{"A", "B", "G", "R"})) << map;  // the library sorts them
            ASSERT_EQ(file.Image.Width, 128) << map;
        }
        // Channels as the library lists them: A, B, G, R.
        const auto at = [](const TExrFileInfo& file, size_t texel, int rgba) {
            return file.Image.Values[texel * 4 + (rgba == 3 ? 0 : 3 - rgba)];
        };
        const TExrFileInfo& sheet = files[0];
        const TPngImage png = ExrTestPng(stem + "_png.png");
        ASSERT_EQ(png.Rgba.size(), sheet.Image.Values.size());
        // The 8-bit buffer the OpenEXR sheet is drawn with has a float one
        // beside it, and the driver blends through another path then: a
        // rare texel lands one step from the pixel buffer's.
        const auto near = [](float value, uint8_t byte, size_t& astep) {
            if (ExrTestWithinHalf(value, ExrTestSrgb(byte)))
                return true;
            ++astep;
            return (byte > 0 && ExrTestWithinHalf(value, ExrTestSrgb(byte - 1))) ||
                   (byte < 255 && ExrTestWithinHalf(value, ExrTestSrgb(byte + 1)));
        };
        float brightest = 0;
        size_t compared = 0, emptyLit = 0, stepAway = 0;
        for (size_t i = 0; i < png.Rgba.size() / 4; ++i) {
            for (int ch = 0; ch < 3; ++ch) {
                const float value = at(sheet, i, ch);
                brightest = std::max(brightest, value);
                const uint8_t byte = png.Rgba[i * 4 + ch];
                if (byte < 255) {
                    ++compared;
                    ASSERT_TRUE(near(value, byte, stepAway))
                        << "texel " << i << " channel " << ch << ": " << value << " for " << int(byte);
                } else {
                    ASSERT_GE(value, 1.0f) << "texel " << i;
                }
            }
            const float alpha = at(sheet, i, 3), pngAlpha = png.Rgba[i * 4 + 3] / 255.0f;
            ASSERT_LE(std::fabs(alpha - pngAlpha), 1.0f / 255 + pngAlpha / 1024) << "alpha of texel " << i;
            stepAway += !ExrTestWithinHalf(alpha, pngAlpha);
            emptyLit += at(sheet, i, 3) == 0 && at(sheet, i, 0) + at(sheet, i, 1) + at(sheet, i, 2) > 0;
        }
        EXPECT_GT(brightest, 1.5f);
        EXPECT_GT(compared, 1000u);
        EXPECT_LE(stepAway, compared / 1000) << "values one step from the PNG's";
        EXPECT_EQ(emptyLit, 0u) << "premultiplied: no colour where alpha is 0";

        // The emission: past 1, the lbf map's alpha the same, and below 1
        // the PNG's to its 8 bits.
        const TExrFileInfo& lbf = files[3];
        const TExrFileInfo& emissive = files[4];
        const TPngImage emissivePng = ExrTestPng(stem + "_png_emissive.png");
        float hottest = 0;
        for (size_t i = 0; i < emissivePng.Rgba.size() / 4; ++i) {
            const float e = at(emissive, i, 0);
            hottest = std::max(hottest, e);
            ASSERT_EQ(at(lbf, i, 3), e) << i;
            if (emissivePng.Rgba[i * 4] < 255) {
                ASSERT_NEAR(e, emissivePng.Rgba[i * 4] / 255.0f, 0.5f / 255 + e / 1024) << i;
            }
        }
        EXPECT_GT(hottest, 1.2f);

        // The motion vectors: the offsets, which the 8-bit PNG holds as
        // 0.5 + 0.5 * offset / scale.
        const std::string json = ExrTestText(stem + ".json");
        const std::string scaleText = ExrTestText(stem + "_png.json");
        const size_t scaleAt = scaleText.find("\"scale\":", scaleText.find("\"motionVectors\""));
        ASSERT_NE(scaleAt, std::string::npos);
        const float scale = std::strtof(scaleText.c_str() + scaleAt + 8, nullptr);
        ASSERT_GT(scale, 0.0f);
        const TPngImage mvPng = ExrTestPng(stem + "_png_mv.png");
        const TExrFileInfo& mv = files[1];
        size_t moving = 0;
        for (size_t i = 0; i < mvPng.Rgba.size() / 4; ++i)
            for (int ch = 0; ch < 2; ++ch) {
                const float offset = at(mv, i, ch);
                const float fromPng = (mvPng.Rgba[i * 4 + ch] / 255.0f - 0.5f) * 2 * scale;
                ASSERT_NEAR(offset, fromPng, 1.01f * scale / 255 + std::fabs(offset) / 1024) << i;
                moving += std::fabs(offset) > scale / 50;
            }
        EXPECT_GT(moving, 100u);

        // The frame data names each file with its format, colour space and
        // range.
        for (const char* text : {"\"RGBA16F\"", "\"files\"", "\"format\": \"exr\"", "\"colorSpace\": \"linear\"",
                                 "\"range\": \"0..inf\"", "\"range\": \"-inf..inf\"", "no bias, no scale"})
            EXPECT_NE(json.find(text), std::string::npos) << text;
        EXPECT_EQ(json.find("sRGB\""), std::string::npos);

        // OpenImageIO reads every file alike: half RGBA, ZIP, the same
        // largest and mean values.
        std::string command = "oiiotool --info -v --stats";
        for (const char* map : kExrTestMaps)
            command += " " + stem + map + ".exr";
        int status = -1;
        const std::string out = ExrTestTool(command, status);
        if (status == 127 || out.find("not found") != std::string::npos) {
            GTEST_SKIP() << "\"oiiotool\" is not installed (scripts/install-deps.sh --test installs it)";
        }
        ASSERT_EQ(status, 0) << out;
        const auto maxima = ExrTestStats(out, "Stats Max:"), means = ExrTestStats(out, "Stats Avg:");
        ASSERT_EQ(maxima.size(), std::size(kExrTestMaps)) << out;
        ASSERT_EQ(means.size(), std::size(kExrTestMaps)) << out;
        EXPECT_EQ(ExrTestStats(out, "4 channel, half openexr").size(), std::size(kExrTestMaps)) << out;
        for (size_t f = 0; f < files.size(); ++f) {
            ASSERT_GE(maxima[f].size(), 4u) << out;
            for (int ch = 0; ch < 4; ++ch) {
                float largest = -1e30f;
                double sum = 0;
                const size_t texels = files[f].Image.Values.size() / 4;
                for (size_t i = 0; i < texels; ++i) {
                    largest = std::max(largest, at(files[f], i, ch));
                    sum += at(files[f], i, ch);
                }
                EXPECT_NEAR(maxima[f][ch], largest, 1e-3 * std::fabs(largest) + 1e-5) << kExrTestMaps[f] << " " << ch;
                EXPECT_NEAR(means[f][ch], sum / texels, 1e-3 * std::fabs(sum / texels) + 1e-5) << kExrTestMaps[f] << " " << ch;
            }
        }
        EXPECT_GT(maxima[0][0], 1.5f) << "oiiotool sees the fire past 1";
    }
}

// The format goes with the sheet's name, a number is shared by both
// formats, a set with a name taken writes nothing, and the choice is a
// settings key like any other.
TEST_F(ExrCliTest, NamesAndChecksFollowTheFormat) {
    const std::string small = "--texture-size 64 --grid 4x4 --seed 2 ";
    for (const std::string& args : std::vector<std::string>{"--format tiff", "--format exr --output " + P("a.png"),
                                   "--format png --output " + P("a.exr")}) {
        const TCliRun run = RunCli(small + args);
        EXPECT_EQ(run.ExitCode, 2) << args << "\n" << run.Out;
    }
    // From a settings file the format is a value like the others: the
    // name that does not fit is refused before anything is drawn.
    WriteSettingsFile(P("exr.kbs"), {"64", "4x4", "1.7", "particle_default", "20", "10", "1.5", "2", "3", "6",
                                     "spark_default", "60", "40", "3", "2", "4", "0.5", "0", "0", "format=exr"});
    TCliRun run = RunCli(small + "--settings " + P("exr.kbs") + " --output " + P("b.png"));
    EXPECT_EQ(run.ExitCode, 1) << run.Out;
    EXPECT_NE(run.Out.find("must end in .exr"), std::string::npos) << run.Out;

    const std::string folder = P("numbered");
    run = RunCli(small + "--format exr --motion-vectors --output-dir " + folder);
    ASSERT_EQ(run.ExitCode, 0) << run.Out;
    EXPECT_NE(run.Out.find("explosion0.exr"), std::string::npos) << run.Out;
    run = RunCli(small + "--output-dir " + folder);
    ASSERT_EQ(run.ExitCode, 0) << run.Out;
    EXPECT_NE(run.Out.find("explosion1.png"), std::string::npos) << "explosion0.json is the EXR set's\n" << run.Out;
    EXPECT_TRUE(FileExists(folder + "/explosion0_mv.exr"));

    // A member's name taken: refused before drawing, nothing of the set left.
    WriteFileAtomically(P("c_emissive.exr"), "mine", 4);
    run = RunCli(small + "--emissive-map --lightmaps --output " + P("c.exr"));
    EXPECT_EQ(run.ExitCode, 1) << run.Out;
    for (const char* name : {"c.exr", "c.json", "c_rtb.exr", "c_lbf.exr"})
        EXPECT_FALSE(FileExists(P(name))) << name;
    EXPECT_EQ(ExrTestText(P("c_emissive.exr")), "mine");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Dir))
        ++entries;
    EXPECT_EQ(entries, 3u) << "the settings file, the numbered folder and c_emissive.exr";
}

// The window exports its animation from the written file: from an OpenEXR
// sheet it is the animation of the pixels drawn, byte for byte.
TEST_F(ExrCliTest, AnOpenExrSheetAnimatesAsItWasDrawn) {
    const TCliRun run = RunCli("--type smoky --texture-size 64 --grid 4x4 --seed 4 --output " + P("s.exr") +
                               " --animation " + P("drawn.png"));
    ASSERT_EQ(run.ExitCode, 0) << run.Out;
    std::string error;
    ASSERT_TRUE(WriteAnimationFromSheetFile(P("s.exr"), 4, false, {}, P("read.png"), error, {}, true)) << error;
    EXPECT_EQ(ReadWholeFile(P("read.png")), ReadWholeFile(P("drawn.png")));
    EXPECT_FALSE(WriteAnimationFromSheetFile(P("s.json"), 4, false, {}, P("none.png"), error, {}, true));
    EXPECT_FALSE(WriteAnimationFromSheetFile(P("missing.exr"), 4, false, {}, P("none.png"), error, {}, true));
    EXPECT_NE(error.find("missing.exr"), std::string::npos) << error;
}

// The reader takes bytes from anyone: an image of our writer comes back
// whole, and every damaged or oversized one is refused with a reason,
// before memory is taken for what its header claims.
TEST(ExrReader, ReadsOurImagesAndRefusesDamagedOrOversizedOnes) {
    TExrImage image;
    image.Width = 5;
    image.Height = 40;  // more than one band of lines and of ZIP's blocks
    image.Names = {"A", "B", "G", "R"};
    for (size_t i = 0; i < size_t(image.Width * image.Height * 4); ++i)
        image.Values.push_back(float(i % 97) * 0.25f - 3.0f);
    for (TExrCompression compression : {TExrCompression::Zip, TExrCompression::Piz}) {
        const std::vector<uint8_t> bytes = EncodeExr(image, compression);
        TExrFileInfo info;
        std::string error;
        ASSERT_TRUE(DecodeExr(bytes.data(), bytes.size(), info, error)) << error;
        EXPECT_EQ(info.Image.Width, image.Width);
        EXPECT_EQ(info.Image.Height, image.Height);
        EXPECT_EQ(info.Image.Names, image.Names);
        EXPECT_EQ(info.Image.Values, image.Values);  // quarters are exact halves

        // A header's window, 17 bytes into "dataWindow", "box2i" and its size.
        const std::string tag("dataWindow");
        const size_t window = size_t(std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end()) - bytes.begin()) +
                              tag.size() + 1 + 6 + 4;
        ASSERT_LT(window + 16, bytes.size());
        const auto withWindow = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
            std::vector<uint8_t> b = bytes;
            const int32_t box[4] = {x0, y0, x1, y1};
            std::memcpy(b.data() + window, box, sizeof box);
            return b;
        };
        // The channel list's size, after "channels" and "chlist".
        const std::string list("chlist");
        const size_t listSize =
            size_t(std::search(bytes.begin(), bytes.end(), list.begin(), list.end()) - bytes.begin()) + list.size() + 1;
        const auto withListSize = [&](int32_t ASize) {
            std::vector<uint8_t> b = bytes;
            std::memcpy(b.data() + listSize, &ASize, sizeof ASize);
            return b;
        };
        const struct {
            const char* Name;
            std::vector<uint8_t> Bytes;
        } bad[] = {
            {"empty", {}},
            {"not OpenEXR", {'P', 'N', 'G', 0, 1, 2, 3, 4}},
            {"header cut", {bytes.begin(), bytes.begin() + 100}},
            {"pixels cut", {bytes.begin(), bytes.end() - 40}},
            {"claims 16384 square", withWindow(0, 0, 16383, 16383)},
            {"claims more than the reader takes", withWindow(0, 0, 100000, 3)},
            {"window far off", withWindow(-2147483647, -2147483647, 4, 39)},
            {"window upside down", withWindow(0, 39, 4, 0)},
            {"an attribute claims 2 GiB", withListSize(0x7fffffff)},
            {"an attribute's value overruns its size", withListSize(20)},
        };
        for (const auto& c : bad) {
            TExrFileInfo refused;
            refused.Image.Width = 1;
            std::string reason;
            EXPECT_FALSE(DecodeExr(c.Bytes.data(), c.Bytes.size(), refused, reason)) << c.Name;
            EXPECT_FALSE(reason.empty()) << c.Name;
            EXPECT_EQ(refused.Image.Width, 0) << c.Name;
            EXPECT_TRUE(refused.Image.Values.empty()) << c.Name;
        }
    }
    // More channels than the reader takes.
    TExrImage wide;
    wide.Width = wide.Height = 1;
    for (int c = 0; c < kExrMaxChannels + 1; ++c)
        wide.Names.push_back("c" + std::to_string(100 + c));
    wide.Values.assign(wide.Names.size(), 1.0f);
    const std::vector<uint8_t> bytes = EncodeExr(wide, TExrCompression::Zip);
    TExrFileInfo info;
    std::string error;
    EXPECT_FALSE(DecodeExr(bytes.data(), bytes.size(), info, error));
    EXPECT_NE(error.find("17 channels"), std::string::npos) << error;
}

} // namespace
