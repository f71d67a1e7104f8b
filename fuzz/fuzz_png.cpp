// Fuzz target for the PNG texture decoder (the platform codec and the row
// flip): any bytes either decode into a buffer of exactly width x height x
// channels bytes or are rejected with EBadData; anything else (a crash, a
// sanitizer report, another exception) is a finding. No GL is involved.
#include "fuzz/DecodedImageCheck.h"
#include "platform/Errors.h"
#include "textures/Png.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const TDecodedImage image = DecodePngImage(data, size);
        CheckDecodedImage(image);
    } catch (const EBadData&) {
    }
    return 0;
}
