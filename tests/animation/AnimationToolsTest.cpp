// Our animations as other programs read them: the WebP tools, ImageMagick
// and ffprobe must each see every frame, the delay and endless looping. A
// tool that is not installed skips its check (scripts/install-deps.sh
// --test installs them all).
#include "TestSheets.h"

#include "../support/TempFolder.h"
#include "platform/Files.h"
#include "platform/gdiplus/PngCodec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cctype>
#include <iterator>
#include <sstream>
#include <sys/wait.h>

using namespace testsheet;

namespace {

constexpr int Fps = 12; // a rate no container's default happens to match
constexpr int Frames = 16;

struct TRun {
    int Status = -1;
    std::string Output; // stdout and stderr together
};

TRun RunTool(const std::string& command) {
    TRun r;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return r;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
        r.Output.append(buffer, n);
    const int status = ::pclose(pipe);
    r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

bool HasTool(const char* name) {
    return RunTool(std::string("command -v ") + name).Status == 0;
}

#define REQUIRE_TOOL(name)                                                                                            \
    if (!HasTool(name))                                                                                               \
    GTEST_SKIP() << "\"" name "\" is not installed (scripts/install-deps.sh --test installs it)"

// The word after each occurrence of label (past spaces and a colon).
std::vector<std::string> ValuesAfter(const std::string& text, const std::string& label) {
    std::vector<std::string> values;
    for (size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1)) {
        size_t i = at + label.size();
        while (i < text.size() && (text[i] == ' ' || text[i] == ':'))
            ++i;
        size_t end = i;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '.'))
            ++end;
        values.push_back(text.substr(i, end - i));
    }
    return values;
}

// The whitespace-separated words of each line.
std::vector<std::vector<std::string>> Lines(const std::string& text) {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        lines.emplace_back(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
    }
    return lines;
}

class AnimationTools : public TTempFolderTest {
protected:
    // The 4x4 pattern sheet at Fps as name.<ext>; returns the quoted path.
    std::string Make(const char* extension) {
        const std::string path = P((std::string("anim") + extension).c_str());
        TAnimationOptions options;
        options.Fps = Fps;
        std::string error;
        EXPECT_TRUE(WriteAnimation(PatternSheet(64, 64, 4).View(), 4, false, options, path, error)) << error;
        return "'" + path + "'";
    }
};

TEST_F(AnimationTools, WebPToolsSeeEveryFrameItsDurationAndEndlessLooping) {
    REQUIRE_TOOL("webpinfo");
    REQUIRE_TOOL("webpmux");
    const std::string file = Make(".webp");
    const std::string duration = std::to_string(WebPFrameDurationMilliseconds(Fps));

    const TRun info = RunTool("webpinfo " + file);
    EXPECT_EQ(info.Status, 0) << info.Output;
    EXPECT_NE(info.Output.find("No error detected."), std::string::npos) << info.Output;
    EXPECT_EQ(ValuesAfter(info.Output, "Loop count"), std::vector<std::string>{"0"}) << info.Output;
    EXPECT_EQ(ValuesAfter(info.Output, "Duration:"), std::vector<std::string>(Frames, duration));
    EXPECT_EQ(ValuesAfter(info.Output, "Format:"), std::vector<std::string>(Frames, "Lossless"));

    const TRun mux = RunTool("webpmux -info " + file);
    EXPECT_EQ(mux.Status, 0) << mux.Output;
    EXPECT_EQ(ValuesAfter(mux.Output, "Number of frames"), std::vector<std::string>{"16"}) << mux.Output;
    EXPECT_EQ(ValuesAfter(mux.Output, "Loop Count"), std::vector<std::string>{"0"}) << mux.Output;
    // Frame rows: "n:", width, height, alpha, x, y, duration, ...
    int rows = 0;
    for (const std::vector<std::string>& row : Lines(mux.Output)) {
        if (row.size() < 7 || row[0] != std::to_string(rows + 1) + ":")
            continue;
        ++rows;
        EXPECT_EQ(std::vector<std::string>(row.begin() + 1, row.begin() + 7),
                  (std::vector<std::string>{"16", "16", "yes", "0", "0", duration}))
            << mux.Output;
    }
    EXPECT_EQ(rows, Frames) << mux.Output;
}

TEST_F(AnimationTools, ImageMagickSeesEveryFrameAndItsDelay) {
    REQUIRE_TOOL("identify");
    // ImageMagick counts delays in hundredths of a second.
    const struct {
        const char* Extension;
        const char* Prefix; // APNG is read only when asked for by name
        bool Delays;        // its APNG reader drops them
    } cases[] = {{".webp", "", true}, {".gif", "", true}, {".png", "APNG:", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Extension);
        const std::string file = Make(c.Extension);
        const TRun frames = RunTool(std::string("identify -format '%w %h %T\\n' ") + c.Prefix + file);
        ASSERT_EQ(frames.Status, 0) << frames.Output;
        const std::vector<std::vector<std::string>> lines = Lines(frames.Output);
        EXPECT_EQ(lines.size(), size_t(Frames)) << frames.Output;
        for (const std::vector<std::string>& line : lines) {
            ASSERT_EQ(line.size(), 3u) << frames.Output;
            EXPECT_EQ(line[0] + "x" + line[1], "16x16");
            if (c.Delays) {
                EXPECT_NEAR(std::stoi(line[2]) * 10, 1000.0 / Fps, 10.0) << frames.Output;
            }
        }
        if (!c.Delays)
            continue;
        const TRun verbose = RunTool(std::string("identify -verbose ") + c.Prefix + file);
        EXPECT_EQ(ValuesAfter(verbose.Output, "Iterations:"), std::vector<std::string>(Frames, "0"));
    }
}

// Each frame's duration in seconds as ffprobe decodes file; none when it
// cannot decode it.
std::vector<std::string> FfprobeDurations(const std::string& file, std::string& output) {
    output = RunTool("ffprobe -v error -select_streams v:0 -show_entries frame=pkt_duration_time -of csv=p=0 " + file)
                 .Output;
    std::vector<std::string> durations;
    for (const std::vector<std::string>& line : Lines(output))
        if (line.size() == 1 && std::isdigit(static_cast<unsigned char>(line[0][0])))
            durations.push_back(line[0]);
    return durations;
}

TEST_F(AnimationTools, FfprobeSeesEveryFrameOfGifAndApngAndItsDuration) {
    REQUIRE_TOOL("ffprobe");
    const struct {
        const char* Extension;
        double Seconds;
    } cases[] = {{".gif", GifFrameDelayCentiseconds(Fps) / 100.0}, {".png", 1.0 / Fps}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Extension);
        std::string output;
        const std::vector<std::string> durations = FfprobeDurations(Make(c.Extension), output);
        EXPECT_EQ(durations.size(), size_t(Frames)) << output;
        for (const std::string& d : durations)
            EXPECT_NEAR(std::stod(d), c.Seconds, 0.001) << output;
    }
}

TEST_F(AnimationTools, FfprobeSeesEveryFrameOfWebPAndItsDuration) {
    REQUIRE_TOOL("ffprobe");
    std::string output;
    const std::vector<std::string> durations = FfprobeDurations(Make(".webp"), output);
    if (durations.empty()) {
        // Older FFmpeg reads only still WebP. Skip only when it cannot read an
        // animation made by the WebP tools themselves either; two different
        // frames, or the tool makes a still image.
        REQUIRE_TOOL("img2webp");
        const std::vector<uint8_t> red = EncodePng(std::vector<uint8_t>{255, 0, 0, 255}.data(), 1, 1, true);
        const std::vector<uint8_t> blue = EncodePng(std::vector<uint8_t>{0, 0, 255, 255}.data(), 1, 1, true);
        WriteFileAtomically(P("red.png"), red.data(), red.size());
        WriteFileAtomically(P("blue.png"), blue.data(), blue.size());
        const std::string reference = "'" + P("reference.webp") + "'";
        const TRun made =
            RunTool("img2webp -loop 0 -lossless '" + P("red.png") + "' '" + P("blue.png") + "' -o " + reference);
        ASSERT_EQ(made.Status, 0) << made.Output;
        std::string referenceOutput;
        if (FfprobeDurations(reference, referenceOutput).empty())
            GTEST_SKIP() << "this ffprobe cannot decode animated WebP at all: " << referenceOutput;
    }
    EXPECT_EQ(durations.size(), size_t(Frames)) << output;
    for (const std::string& d : durations)
        EXPECT_NEAR(std::stod(d), WebPFrameDurationMilliseconds(Fps) / 1000.0, 0.001) << output;
}

} // namespace
