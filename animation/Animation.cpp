// WriteAnimation: checks, the encoder the extension asks for, and a file
// that appears whole or not at all.
#include "Animation.h"

#include "AnimationEncoders.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Messages.h"
#include "platform/exr/ExrFile.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <strings.h>

namespace {

// The options and the target name, checked before any pixel is touched.
bool AnimationRequestOk(const TAnimationOptions& options, const std::string& path, std::string& error,
                        const TAnimationMotion& motion) {
    error = AnimationRequestError(options, path);
    if (error.empty() && options.Smooth > 0 && !motion.Field)
        error = "A smooth animation needs the sheet's motion vectors; " + QuoteForMessage(path) + " was not written.";
    return error.empty();
}

// An OpenEXR sheet as the 8-bit sheet it was drawn as: its linear values
// encoded to sRGB again (the bytes come back exactly, a half float holds
// them closer than a step) and the fire past 1 cut to full, as the PNG
// holds it. EKerbloomError when it cannot be read or is no RGBA sheet.
std::unique_ptr<TGpBitmap> LoadExrSheet(const std::string& file) {
    TExrFileInfo info;
    std::string error;
    if (!ReadExrFile(file, info, error))
        throw EKerbloomError(error);
    const TExrImage& image = info.Image;
    // The library lists channels by name: A, B, G, R.
    if (image.Names != std::vector<std::string>{"A", "B", "G", "R"} || image.Width <= 0 || image.Height <= 0)
        throw EKerbloomError("it is not an RGBA image.");
    auto sheet = std::make_unique<TGpBitmap>(uint32_t(image.Width), uint32_t(image.Height));
    const auto byteOf = [](float linear, bool encode) {
        float v = std::clamp(linear, 0.0f, 1.0f);
        if (encode)
            v = v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
        return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
    };
    uint32_t* out = sheet->Scan0();
    const size_t texels = static_cast<size_t>(image.Width) * static_cast<size_t>(image.Height);
    for (size_t i = 0; i < texels; ++i) {
        const float* t = &image.Values[i * 4];
        out[i] = byteOf(t[0], false) << 24 | byteOf(t[3], true) << 16 | byteOf(t[2], true) << 8 | byteOf(t[1], true);
    }
    return sheet;
}

bool IsExrName(const std::string& file) {
    return file.size() > 4 && strcasecmp(file.c_str() + file.size() - 4, ".exr") == 0;
}

} // namespace

bool EncodeAnimation(const TSheetPixels& sheet, int cells, bool flip, const TAnimationOptions& options,
                     const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                     const TAnimationMotion& motion) {
    // Whether a file stands under the name is the writer's to decide.
    TAnimationOptions anyFile = options;
    anyFile.Overwrite = true;
    if (!AnimationRequestOk(anyFile, path, error, motion))
        return false;
    try {
        TSheetFrames frames(sheet, cells, flip, options.Size);
        if (options.Smooth > 0)
            frames.SetMotion(*motion.Field, motion.Loop, options.Smooth);
        switch (AnimationFormatOf(path)) {
        case TAnimationFormat::afWebP: bytes = EncodeAnimatedWebP(frames, options.Fps); break;
        case TAnimationFormat::afGif: bytes = EncodeAnimatedGif(frames, options.Fps, options.Background); break;
        case TAnimationFormat::afApng: bytes = EncodeAnimatedPng(frames, options.Fps); break;
        case TAnimationFormat::afUnknown: return false; // refused above
        }
        return true;
    } catch (const EKerbloomError& e) {
        error = e.what();
    } catch (const std::bad_alloc&) {
        error = "Not enough memory to write the animation " + QuoteForMessage(path) + ".";
    }
    return false;
}

bool WriteAnimation(const TSheetPixels& sheet, int cells, bool flip, const TAnimationOptions& options,
                    const std::string& path, std::string& error, const TAnimationMotion& motion) {
    if (!AnimationRequestOk(options, path, error, motion))
        return false;
    std::vector<uint8_t> bytes;
    if (!EncodeAnimation(sheet, cells, flip, options, path, bytes, error, motion))
        return false;
    try {
        if (options.Overwrite) {
            WriteFileAtomically(path, bytes.data(), bytes.size());
        } else if (!WriteNewFileAtomically(path, bytes.data(), bytes.size())) {
            error = "The animation " + QuoteForMessage(path) + " exists already and is not replaced.";
            return false;
        }
        return true;
    } catch (const EKerbloomError& e) {
        error = e.what();
    }
    return false;
}

bool WriteAnimationFromSheetFile(const std::string& sheetFile, int cells, bool flip, const TAnimationOptions& options,
                                 const std::string& path, std::string& error, const TAnimationMotion& motion,
                                 bool premultiplied) {
    // Checked first, so a bad name is reported without reading the sheet.
    if (!AnimationRequestOk(options, path, error, motion))
        return false;
    std::unique_ptr<TGpBitmap> sheet;
    try {
        sheet = IsExrName(sheetFile) ? LoadExrSheet(sheetFile) : LoadBitmapFromFile(sheetFile);
    } catch (const EKerbloomError& e) {
        error = "Cannot read the sprite sheet " + QuoteForMessage(sheetFile) + " for the animation: " + e.what();
        return false;
    } catch (const std::bad_alloc&) {
        error = "Not enough memory to read the sprite sheet " + QuoteForMessage(sheetFile) + ".";
        return false;
    }
    return WriteAnimation(SheetPixelsOf(*sheet, premultiplied), cells, flip, options, path, error, motion);
}
