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
#include <regex>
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

std::vector<std::string> AllMatches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1].str());
    return found;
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
    EXPECT_EQ(AllMatches(info.Output, R"(Loop count\s*:\s*(\d+))"), std::vector<std::string>{"0"}) << info.Output;
    EXPECT_EQ(AllMatches(info.Output, R"(Duration:\s*(\d+))"), std::vector<std::string>(Frames, duration));
    EXPECT_EQ(AllMatches(info.Output, R"(Format:\s*(\w+))"), std::vector<std::string>(Frames, "Lossless"));

    const TRun mux = RunTool("webpmux -info " + file);
    EXPECT_EQ(mux.Status, 0) << mux.Output;
    EXPECT_EQ(AllMatches(mux.Output, R"(Number of frames:\s*(\d+))"), std::vector<std::string>{"16"}) << mux.Output;
    EXPECT_EQ(AllMatches(mux.Output, R"(Loop Count\s*:\s*(\d+))"), std::vector<std::string>{"0"}) << mux.Output;
    // Frame rows: number, width, height, alpha, x, y, duration, ...
    EXPECT_EQ(AllMatches(mux.Output, R"(\n\s*\d+:\s+16\s+16\s+yes\s+0\s+0\s+(\d+))"),
              std::vector<std::string>(Frames, duration))
        << mux.Output;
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
        const std::vector<std::string> delays = AllMatches(frames.Output, R"(16 16 (\d+)\n)");
        EXPECT_EQ(delays.size(), size_t(Frames)) << frames.Output;
        if (!c.Delays)
            continue;
        for (const std::string& d : delays)
            EXPECT_NEAR(std::stoi(d) * 10, 1000.0 / Fps, 10.0) << frames.Output;
        const TRun verbose = RunTool(std::string("identify -verbose ") + c.Prefix + file);
        EXPECT_EQ(AllMatches(verbose.Output, R"(Iterations:\s*(\d+))"), std::vector<std::string>(Frames, "0"));
    }
}

// Each frame's duration in seconds as ffprobe decodes file; none when it
// cannot decode it.
std::vector<std::string> FfprobeDurations(const std::string& file, std::string& output) {
    output = RunTool("ffprobe -v error -select_streams v:0 -show_entries frame=pkt_duration_time -of csv=p=0 " + file)
                 .Output;
    return AllMatches(output, R"(([0-9.]+)\n)");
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
