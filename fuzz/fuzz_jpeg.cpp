// Fuzz target for the JPEG decoder (libjpeg-turbo under our error handling
// and size limits): any bytes either decode into a buffer of exactly
// width x height x channels bytes or are rejected with EBadData; anything
// else (a crash, a sanitizer report, another exception) is a finding. No GL
// is involved.
#include "platform/Errors.h"
#include "textures/Jpeg.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const TDecodedImage image = DecodeJpeg(data, size);
        if (image.Width == 0 || image.Height == 0 ||
            image.Pixels.size() != size_t(image.Width) * image.Height * image.Channels)
            std::abort();
        // Touch both ends so a short buffer shows up under the sanitizers.
        volatile uint8_t sink = image.Pixels.front() ^ image.Pixels.back();
        (void)sink;
    } catch (const EBadData&) {
    }
    return 0;
}
