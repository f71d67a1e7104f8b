// The animation's options as users type them, and the checks that run
// before anything is drawn.
#include "Animation.h"

#include "platform/AsciiText.h"
#include "platform/Files.h"
#include "platform/Messages.h"

#include <sys/stat.h>
#include <algorithm>
#include <cmath>

namespace {

// A whole decimal number without sign, spaces or other characters, within
// [low, high].
bool ParseWholeNumber(const std::string& text, int low, int high, int& value) {
    // Nine digits at most keep v at or below 999999999, so the multiplication below cannot
    // overflow an int. Leading zeros count towards the nine: "030" reads as 30, but ten characters
    // are refused whatever their value.
    if (text.empty() || text.size() > 9)
        return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    if (v < low || v > high)
        return false;
    // Written only after the range check, so a refused text leaves the caller's value as it was,
    // which the Parse functions below promise.
    value = v;
    return true;
}

// The digit's value, 0 to 15 in either case, or -1 for any other character, so a caller can test
// the sign.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = AsciiLower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

} // namespace

TAnimationFormat AnimationFormatOf(std::string_view path) {
    if (HasExtension(path, {".webp"}))
        return TAnimationFormat::afWebP;
    if (HasExtension(path, {".gif"}))
        return TAnimationFormat::afGif;
    if (HasExtension(path, {".png"}))
        return TAnimationFormat::afApng;
    return TAnimationFormat::afUnknown;
}

// The checks run from cheapest to dearest: the disk is asked only about a name that is usable and
// may not be overwritten.
std::string AnimationPathError(const std::string& path, bool overwrite) {
    if (path.empty())
        return "Please name the animation file: one ending in .webp, .gif or .png.";
    if (AnimationFormatOf(path) == TAnimationFormat::afUnknown)
        return "Cannot write the animation " + QuoteForMessage(path) +
               ": the name must end in .webp (animated WebP), .gif (GIF) or .png (animated PNG).";
    // Only a regular file: a named pipe or a device is named as what it is
    // when the set's names are checked, as --overwrite would not help.
    struct stat st {};
    // A failed stat counts as a free name, and a link to a regular file counts as that file. The
    // answer can go stale before the animation is written, so without Overwrite WriteAnimation
    // relies on WriteNewFileAtomically to refuse an existing file again.
    if (!overwrite && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return "The animation " + QuoteForMessage(path) + " exists already and is not replaced.";
    return {};
}

std::string AnimationOptionsError(const TAnimationOptions& options) {
    if (options.Fps < MinAnimationFps || options.Fps > MaxAnimationFps)
        return "The animation's frame rate must be " + std::to_string(MinAnimationFps) + " to " +
               std::to_string(MaxAnimationFps) + " frames per second, not " + std::to_string(options.Fps) + ".";
    // 0 passes here because it means "keep the cell size", though it lies below MinAnimationSize.
    if (options.Size != 0 && (options.Size < MinAnimationSize || options.Size > MaxAnimationSize))
        return "The animation's frame size must be " + std::to_string(MinAnimationSize) + " to " +
               std::to_string(MaxAnimationSize) + " pixels, not " + std::to_string(options.Size) + ".";
    if (options.Smooth < MinAnimationSmooth || options.Smooth > MaxAnimationSmooth)
        return "The animation's smoothing must be " + std::to_string(MinAnimationSmooth) + " to " +
               std::to_string(MaxAnimationSmooth) + " in-between frames, not " + std::to_string(options.Smooth) + ".";
    return {};
}

int LargestAnimationSmooth(int fps, TAnimationFormat format) {
    const int limit = format == TAnimationFormat::afGif ? MaxSmoothFramesPerSecondGif : MaxSmoothFramesPerSecond;
    // The whole number of times fps fits into the limit, less the sheet's own frame. A GIF at 12
    // fps gives 50 / 12 - 1 = 3, played at 48 a second; at 30 fps it gives 0. Above the limit the
    // term is -1 and is raised to 0, and a very low fps is held to MaxAnimationSmooth.
    return std::clamp(limit / std::max(fps, 1) - 1, 0, MaxAnimationSmooth);
}

std::string AnimationRequestError(const TAnimationOptions& options, const std::string& path) {
    std::string error = AnimationOptionsError(options);
    if (error.empty())
        error = AnimationPathError(path, options.Overwrite);
    // Without in-betweens the playback limit is not applied: a plain animation may use any rate up
    // to MaxAnimationFps, even one above the 50 or 60 that bind a smooth one.
    if (!error.empty() || options.Smooth == 0)
        return error;
    const TAnimationFormat format = AnimationFormatOf(path);
    const bool gif = format == TAnimationFormat::afGif;
    const int limit = gif ? MaxSmoothFramesPerSecondGif : MaxSmoothFramesPerSecond;
    // Both factors have passed AnimationOptionsError, so the product is at most 100 * 16. At 30
    // fps with one in-between it is 60, which WebP and APNG may just play and a GIF may not.
    const int rate = options.Fps * (options.Smooth + 1);
    if (rate <= limit)
        return {};
    // Smaller than options.Smooth whenever the rate is over the limit, so the advice is a real
    // change. When it is 0, the message offers only a lower frame rate.
    const int largest = LargestAnimationSmooth(options.Fps, format);
    return "A smooth animation of " + std::to_string(options.Smooth) + " in-between frame" +
           (options.Smooth == 1 ? "" : "s") + " per frame at " +
           std::to_string(options.Fps) + " frames per second plays " + std::to_string(rate) +
           " frames a second; " + (gif ? "a GIF" : "an animation") + " plays at most " + std::to_string(limit) +
           ". Please choose " +
           (largest > 0 ? "at most " + std::to_string(largest) + " in-between frames or " : std::string()) +
           "a lower frame rate.";
}

bool ParseAnimationFps(const std::string& text, int& fps, std::string& error) {
    if (ParseWholeNumber(text, MinAnimationFps, MaxAnimationFps, fps))
        return true;
    error = "The animation's frame rate must be a whole number of frames per second from " +
            std::to_string(MinAnimationFps) + " to " + std::to_string(MaxAnimationFps) + ", not " + QuoteForMessage(text) + ".";
    return false;
}

bool ParseAnimationSize(const std::string& text, int& size, std::string& error) {
    // "0" is refused here although TAnimationOptions takes it: the cell size is kept by leaving
    // the option at its default, not by typing a number.
    if (ParseWholeNumber(text, MinAnimationSize, MaxAnimationSize, size))
        return true;
    error = "The animation's frame size must be a whole number of pixels from " + std::to_string(MinAnimationSize) +
            " to " + std::to_string(MaxAnimationSize) + ", not " + QuoteForMessage(text) + ".";
    return false;
}

bool ParseAnimationSmooth(const std::string& text, int& smooth, std::string& error) {
    if (ParseWholeNumber(text, MinAnimationSmooth, MaxAnimationSmooth, smooth))
        return true;
    error = "The animation's smoothing must be a whole number of in-between frames from " +
            std::to_string(MinAnimationSmooth) + " to " + std::to_string(MaxAnimationSmooth) + ", not " + QuoteForMessage(text) + ".";
    return false;
}

bool ParseAnimationBackground(const std::string& text, TRgb8& colour, std::string& error) {
    static const struct {
        const char* Name;
        TRgb8 Colour;
    } names[] = {{"black", {0, 0, 0}}, {"white", {255, 255, 255}}, {"grey", {128, 128, 128}}, {"gray", {128, 128, 128}}};
    for (const auto& n : names)
        if (EqualsIgnoreAsciiCase(text, n.Name)) {
            colour = n.Colour;
            return true;
        }
    // A view into text, without a copy. Just one leading '#' is dropped, so "##12345" still fails
    // on its second '#'.
    const std::string_view hex = !text.empty() && text[0] == '#' ? std::string_view(text).substr(1) : text;
    if (hex.size() == 6) {
        int d[6];
        bool ok = true;
        // Decoding stops at the first bad digit and leaves the rest of d unset, so d may be read
        // only when ok holds.
        for (int i = 0; i < 6; ++i)
            ok = ok && (d[i] = HexDigit(hex[i])) >= 0;
        if (ok) {
            // Two digits make one channel: "FF8000" gives 15 * 16 + 15 = 255, 8 * 16 + 0 = 128 and
            // 0.
            colour = {uint8_t(d[0] * 16 + d[1]), uint8_t(d[2] * 16 + d[3]), uint8_t(d[4] * 16 + d[5])};
            return true;
        }
    }
    error = "The animation's background must be #RRGGBB (six hexadecimal digits, the '#' may be left out) or "
            "black, white or grey, not " + QuoteForMessage(text) + ".";
    return false;
}

int GifFrameDelayCentiseconds(int fps) {
    // 30 fps gives 3.33, stored as 3. 100 fps gives 1, raised to 2, so such a GIF plays at 50
    // frames a second.
    return std::max(2, static_cast<int>(std::lround(100.0 / std::max(fps, 1))));
}

int WebPFrameDurationMilliseconds(int fps) {
    return static_cast<int>(std::lround(1000.0 / std::max(fps, 1)));
}

namespace {

// Part index of total split into parts shares as even as whole units go.
int ShareOf(int total, int parts, int index) {
    // The difference of two running totals, each rounded down. Neighbouring shares cancel, so all
    // parts add up to exactly total: 10 in 3 parts gives 3, 3 and 4. Dividing once and repeating
    // the result would lose the remainder.
    return total * (index + 1) / parts - total * index / parts;
}

} // namespace

int GifFrameDelayCentiseconds(int fps, int smooth, int index) {
    const int parts = std::max(smooth, 0) + 1;
    // The position within the sheet frame picks the share, so the pattern repeats for every sheet
    // frame. A smooth request that passed AnimationRequestError has fps * parts <= 50, so each
    // share stays at 2 or more.
    return ShareOf(GifFrameDelayCentiseconds(fps), parts, index % parts);
}

int WebPFrameStartMilliseconds(int fps, int smooth, int index) {
    const int parts = std::max(smooth, 0) + 1, whole = WebPFrameDurationMilliseconds(fps);
    // Whole sheet frames first, then the part of the current one, so rounding starts afresh at
    // each sheet frame and does not build up. At 30 fps with one in-between, whole is 33 and the
    // starts are 0, 16, 33, 49, 66. The index after the last frame gives the total length.
    return index / parts * whole + whole * (index % parts) / parts;
}
