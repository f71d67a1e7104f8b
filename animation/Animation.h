// Animated previews of a sprite sheet: the sheet's frames, cut out in frame
// order, scaled and written as one looping animation (animated WebP, GIF or
// APNG, chosen by the file's extension). Works on the pixels read back from
// the sheet, so nothing is simulated or drawn again; needs no GL and no Qt.
//
// Not supported: other containers, a finite loop count, per-frame delays.
#pragma once

#include "platform/gdiplus/Gdiplus.h"

#include <cstdint>
#include <string>
#include <string_view>

// A sheet as the generator reads it back (TGpBitmap): Width x Height 32-bit
// ARGB values (alpha in bits 24-31, blue in 0-7), straight alpha, top row
// first, no padding between rows.
struct TSheetPixels {
    const uint32_t* Argb = nullptr;
    uint32_t Width = 0, Height = 0;
};

inline TSheetPixels SheetPixelsOf(const TGpBitmap& bitmap) {
    return {bitmap.Scan0(), bitmap.Width(), bitmap.Height()};
}

enum class TAnimationFormat { afUnknown, afWebP, afGif, afApng };

struct TRgb8 {
    uint8_t R = 0, G = 0, B = 0;
    bool operator==(const TRgb8&) const = default;
};

// Accepted ranges of the options; the defaults are today's look of a cell.
constexpr int MinAnimationFps = 1, MaxAnimationFps = 100, DefaultAnimationFps = 30;
constexpr int MinAnimationSize = 1, MaxAnimationSize = 4096;

struct TAnimationOptions {
    int Fps = DefaultAnimationFps;
    // Frame size in pixels (the longer side when cells are not square); 0
    // keeps the cell size.
    int Size = 0;
    // What a GIF's frames are composited over; WebP and APNG keep alpha.
    TRgb8 Background;
    // Replace a file that exists already. Off: such a file is left alone
    // and the write is refused.
    bool Overwrite = false;
};

// The format a file name asks for, by extension (any ASCII case):
// ".webp", ".gif", ".png".
TAnimationFormat AnimationFormatOf(std::string_view path);

// Why the animation cannot be written to path, or "" when it can be tried:
// an empty name, an unknown extension, or (without overwrite) a file that
// exists already. Cheap and side-effect free, meant to run before anything
// is drawn.
std::string AnimationPathError(const std::string& path, bool overwrite);

// Why the options are out of range, or "" when they are fine.
std::string AnimationOptionsError(const TAnimationOptions& options);

// Option texts as a user types them. On failure the value is untouched and
// error says what is accepted.
bool ParseAnimationFps(const std::string& text, int& fps, std::string& error);
bool ParseAnimationSize(const std::string& text, int& size, std::string& error);
// "#RRGGBB", "RRGGBB" (a shell takes an unquoted word that starts with '#'
// for a comment) or one of black, white, grey, gray.
bool ParseAnimationBackground(const std::string& text, TRgb8& colour, std::string& error);

// How each container stores the frame delay at a rate of fps frames per
// second. GIF counts hundredths of a second (rounded to nearest, at least 2:
// common viewers play 0 and 1 as 10), WebP milliseconds (rounded to
// nearest); APNG stores the exact fraction 1/fps.
int GifFrameDelayCentiseconds(int fps);
int WebPFrameDurationMilliseconds(int fps);

// Writes the cells * cells frames of the sheet as an animation that loops
// forever, frame 0 first: without flip frame 0 is the top-left cell and
// frames run left to right, then down; with flip frame 0 is the bottom-left
// cell and the rows run upwards. The file appears whole or not at all and
// replaces an existing file only with options.Overwrite. False with a
// message in error for bad options, a bad path, a sheet smaller than its
// grid, or a failed write.
bool WriteAnimation(const TSheetPixels& sheet, int cells, bool flip, const TAnimationOptions& options,
                    const std::string& path, std::string& error);

// The same from a sheet saved as PNG (the file OutputExplosion wrote), for
// callers that no longer hold its pixels. False with a message in error
// also when the sheet cannot be read.
bool WriteAnimationFromSheetFile(const std::string& sheetFile, int cells, bool flip, const TAnimationOptions& options,
                                 const std::string& path, std::string& error);
