// WriteAnimation: checks, the encoder the extension asks for, and a file
// that appears whole or not at all.
#include "Animation.h"

#include "AnimationEncoders.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Messages.h"

#include <memory>
#include <new>

namespace {

// The options and the target name, checked before any pixel is touched.
bool AnimationRequestOk(const TAnimationOptions& options, const std::string& path, std::string& error,
                        const TAnimationMotion& motion) {
    error = AnimationRequestError(options, path);
    if (error.empty() && options.Smooth > 0 && !motion.Field)
        error = "A smooth animation needs the sheet's motion vectors; " + QuoteForMessage(path) + " was not written.";
    return error.empty();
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
        sheet = LoadBitmapFromFile(sheetFile);
    } catch (const EKerbloomError& e) {
        error = "Cannot read the sprite sheet " + QuoteForMessage(sheetFile) + " for the animation: " + e.what();
        return false;
    } catch (const std::bad_alloc&) {
        error = "Not enough memory to read the sprite sheet " + QuoteForMessage(sheetFile) + ".";
        return false;
    }
    return WriteAnimation(SheetPixelsOf(*sheet, premultiplied), cells, flip, options, path, error, motion);
}
