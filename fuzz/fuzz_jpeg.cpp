// Fuzz target for the JPEG decoder (libjpeg-turbo under our error handling
// and size limits): any bytes either decode into a buffer of exactly
// width x height x channels bytes or are rejected with EBadData; anything
// else (a crash, a sanitizer report, another exception, a leak) is a
// finding. No GL is involved.
//
// Images the probe finds above a few million pixels are only probed: a few
// bytes can claim 64 megapixels, and filling that buffer would slow the
// fuzzer a hundredfold without reaching any other code. The tests cover the
// size limits.
#include "fuzz/DecodedImageCheck.h"
#include "platform/Errors.h"
#include "textures/Jpeg.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const TJpegHeader header = ProbeJpeg(data, size);
        if (uint64_t(header.Width) * header.Height > (uint64_t(1) << 22))
            return 0;
        const TDecodedImage image = DecodeJpeg(data, size);
        if (image.Width != header.Width || image.Height != header.Height || image.Channels != 4)
            std::abort();
        CheckDecodedImage(image);
    } catch (const EBadData&) {
    }
    return 0;
}
