// Animated previews of a sprite sheet: the sheet's frames, cut out in frame
// order, scaled and written as one looping animation (animated WebP, GIF or
// APNG, chosen by the file's extension). Works on the pixels read back from
// the sheet, so nothing is simulated or drawn again; needs no GL and no Qt.
//
// Smooth playback: between every two frames a chosen number of frames
// blended along the sheet's motion vectors, the delays divided so the
// animation keeps its speed.
//
// Not supported: other containers, a finite loop count, per-frame delays.
#pragma once

#include "platform/gdiplus/Gdiplus.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A sheet as the generator reads it back (TGpBitmap): Width x Height 32-bit
// ARGB values (alpha in bits 24-31, blue in 0-7), straight alpha, top row
// first, no padding between rows.
struct TSheetPixels {
    const uint32_t* Argb = nullptr;
    uint32_t Width = 0, Height = 0;
    // Colour multiplied by alpha (a sheet written with --alpha
    // premultiplied); the frames come out straight either way, as the
    // animation formats store them.
    bool Premultiplied = false;
};

inline TSheetPixels SheetPixelsOf(const TGpBitmap& bitmap, bool premultiplied = false) {
    return {bitmap.Scan0(), bitmap.Width(), bitmap.Height(), premultiplied};
}

enum class TAnimationFormat { afUnknown, afWebP, afGif, afApng };

struct TRgb8 {
    uint8_t R = 0, G = 0, B = 0;
    bool operator==(const TRgb8&) const = default;
};

// Accepted ranges of the options, and their defaults.
constexpr int MinAnimationFps = 1, MaxAnimationFps = 100, DefaultAnimationFps = 30;
constexpr int MinAnimationSize = 1, MaxAnimationSize = 4096;
constexpr int MinAnimationSmooth = 0, MaxAnimationSmooth = 15;
// The fastest a smooth animation may play, in frames per second: faster
// than a common display refreshes is not seen, and a GIF counts its delays
// in hundredths of a second, of which viewers play fewer than 2 slower.
constexpr int MaxSmoothFramesPerSecondGif = 50, MaxSmoothFramesPerSecond = 60;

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
    // Frames blended along the motion vectors between every two frames of
    // the sheet; 0 plays the sheet's frames alone.
    int Smooth = 0;
};

struct TMotionField;  // sheet/MotionVectors.h

// What smooth playback blends along: the sheet's motion field (one vector
// per sheet texel, in cell units) and whether the last frame moves on to
// frame 0. Without a loop the last frame is held for its in-betweens.
struct TAnimationMotion {
    const TMotionField* Field = nullptr;
    bool Loop = false;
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

// The most in-between frames an animation of this format at fps can have
// within the rates above; 0 when even one is too many.
int LargestAnimationSmooth(int fps, TAnimationFormat format);

// All that can be checked before anything is drawn, in one: the options,
// the path, and whether a smooth animation of that format can play at the
// rate it needs (fps * (Smooth + 1)).
std::string AnimationRequestError(const TAnimationOptions& options, const std::string& path);

// Option texts as a user types them. On failure the value is untouched and
// error says what is accepted.
bool ParseAnimationFps(const std::string& text, int& fps, std::string& error);
bool ParseAnimationSize(const std::string& text, int& size, std::string& error);
bool ParseAnimationSmooth(const std::string& text, int& smooth, std::string& error);
// "#RRGGBB", "RRGGBB" (a shell takes an unquoted word that starts with '#'
// for a comment) or one of black, white, grey, gray.
bool ParseAnimationBackground(const std::string& text, TRgb8& colour, std::string& error);

// How each container stores the frame delay at a rate of fps frames per
// second. GIF counts hundredths of a second (rounded to nearest, at least 2:
// common viewers play 0 and 1 as 10), WebP milliseconds (rounded to
// nearest); APNG stores the exact fraction 1/fps.
int GifFrameDelayCentiseconds(int fps);
int WebPFrameDurationMilliseconds(int fps);
// With smooth in-between frames, each frame of the sheet keeps its delay
// above and its smooth + 1 frames share it, as evenly as whole units go:
// the delay of animation frame index, and the time frame index starts at.
int GifFrameDelayCentiseconds(int fps, int smooth, int index);
int WebPFrameStartMilliseconds(int fps, int smooth, int index);

// Writes the cells * cells frames of the sheet as an animation that loops
// forever, frame 0 first: without flip frame 0 is the top-left cell and
// frames run left to right, then down; with flip frame 0 is the bottom-left
// cell and the rows run upwards. The file appears whole or not at all and
// replaces an existing file only with options.Overwrite. With
// options.Smooth, motion must hold the sheet's field. False with a
// message in error for bad options, a bad path, a sheet smaller than its
// grid, missing motion, or a failed write.
bool WriteAnimation(const TSheetPixels& sheet, int cells, bool flip, const TAnimationOptions& options,
                    const std::string& path, std::string& error, const TAnimationMotion& motion = {});

// The bytes WriteAnimation would write to path (whose extension picks the
// format), for a caller that writes them itself, with other files: false
// with a message in error as there, but whether a file stands under path
// is not looked at.
bool EncodeAnimation(const TSheetPixels& sheet, int cells, bool flip, const TAnimationOptions& options,
                     const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                     const TAnimationMotion& motion = {});

// The same from a sheet saved as PNG or OpenEXR (the file OutputExplosion
// wrote; OpenEXR's linear values encoded to sRGB again, cut at 1), for
// callers that no longer hold its pixels. False with a message in error
// also when the sheet cannot be read.
bool WriteAnimationFromSheetFile(const std::string& sheetFile, int cells, bool flip, const TAnimationOptions& options,
                                 const std::string& path, std::string& error, const TAnimationMotion& motion = {},
                                 bool premultiplied = false);
