// Fuzz target for the OpenEXR reader (an OpenEXR sheet picked to export an
// animation from goes through it): any bytes either decode into an image of
// a real size whose values number width x height x channels, within the
// reader's limits, or are refused with a reason; anything else (a crash, a
// sanitizer report, an allocation beyond the fuzzer's limit) is a finding.
#include "platform/exr/ExrFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TExrFileInfo info;
    std::string error;
    if (!DecodeExr(data, size, info, error)) {
        if (error.empty() || !info.Image.Values.empty())
            std::abort();
        return 0;
    }
    const TExrImage& image = info.Image;
    if (image.Width <= 0 || image.Height <= 0 || image.Width > kExrMaxSide || image.Height > kExrMaxSide ||
        image.Names.empty() ||
        image.Values.size() != size_t(image.Width) * size_t(image.Height) * image.Names.size())
        std::abort();
    volatile float sink = image.Values.front() + image.Values.back();
    (void)sink;
    return 0;
}
