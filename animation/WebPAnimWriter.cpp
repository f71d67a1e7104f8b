// Animated WebP through libwebp's animation encoder: every frame lossless,
// with exact colour under transparent texels, endless looping, and frame k
// shown from k * duration ms. The encoder keeps only what changed between
// frames, which lossless coding reproduces exactly.
#include "AnimationEncoders.h"

#include "platform/Errors.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <memory>
#include <string>

namespace {

struct TEncoderDeleter {
    void operator()(WebPAnimEncoder* e) const { WebPAnimEncoderDelete(e); }
};

struct TPictureScope {
    WebPPicture Picture;
    TPictureScope() { WebPPictureInit(&Picture); }
    ~TPictureScope() { WebPPictureFree(&Picture); }
};

[[noreturn]] void Fail(WebPAnimEncoder* encoder, const char* what) {
    const char* detail = encoder ? WebPAnimEncoderGetError(encoder) : nullptr;
    throw EKerbloomError(std::string("Could not write the animated WebP: ") + what +
                         (detail && *detail ? std::string(" (") + detail + ")" : std::string()) + ".");
}

} // namespace

std::vector<uint8_t> EncodeAnimatedWebP(const TSheetFrames& frames, int fps) {
    const int width = static_cast<int>(frames.FrameWidth()), height = static_cast<int>(frames.FrameHeight());
    if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION)
        throw EKerbloomError("An animated WebP cannot be wider or higher than " +
                             std::to_string(WEBP_MAX_DIMENSION) + " pixels.");

    WebPAnimEncoderOptions options;
    WebPConfig config;
    // The fastest lossless level: on 64 frames of 256 x 256 the higher ones
    // took 2 to 16 times as long for files 1 to 20 % smaller, and a preview
    // should not take longer than the sheet it shows.
    if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, 0))
        Fail(nullptr, "the WebP library does not match the one it was built with");
    options.anim_params.loop_count = 0; // forever
    options.anim_params.bgcolor = 0x00000000;
    options.allow_mixed = 0;
    config.lossless = 1;
    config.exact = 1;
    config.thread_level = 0;

    std::unique_ptr<WebPAnimEncoder, TEncoderDeleter> encoder(WebPAnimEncoderNew(width, height, &options));
    if (!encoder)
        Fail(nullptr, "out of memory");

    // In-between frames share their sheet frame's duration.
    const int smooth = frames.FramesPerCell() - 1;
    std::vector<uint8_t> rgba;
    for (int index = 0; index < frames.FrameCount(); ++index) {
        const int timestamp = WebPFrameStartMilliseconds(fps, smooth, index);
        frames.Frame(index, rgba);
        TPictureScope picture;
        picture.Picture.use_argb = 1;
        picture.Picture.width = width;
        picture.Picture.height = height;
        if (!WebPPictureImportRGBA(&picture.Picture, rgba.data(), width * 4))
            Fail(nullptr, "out of memory");
        if (!WebPAnimEncoderAdd(encoder.get(), &picture.Picture, timestamp, &config))
            Fail(encoder.get(), "a frame was refused");
    }
    // The last frame's duration comes from the timestamp of the end.
    if (!WebPAnimEncoderAdd(encoder.get(), nullptr, WebPFrameStartMilliseconds(fps, smooth, frames.FrameCount()), nullptr))
        Fail(encoder.get(), "the animation could not be finished");

    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAssemble(encoder.get(), &data))
        Fail(encoder.get(), "the animation could not be assembled");
    std::vector<uint8_t> bytes(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    return bytes;
}
