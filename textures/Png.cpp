// PNG decoding for textures: the codec delivers rows top first, the upload
// takes them bottom first.
#include "textures/Png.h"

#include "platform/Errors.h"
#include "platform/gdiplus/PngCodec.h"

#include <algorithm>
#include <string>

// Moves the codec's RGBA buffer into the result, checks its length against the stated size, then
// flips the rows in place, so no second pixel buffer is needed.
TDecodedImage DecodePngImage(const uint8_t* data, size_t size) {
    TPngImage png = DecodePng(data, size);
    TDecodedImage image;
    image.Width = png.Width;
    image.Height = png.Height;
    image.Channels = 4;
    image.Pixels = std::move(png.Rgba);
    const size_t stride = static_cast<size_t>(image.Width) * 4;
    // The row swaps below index by stride and Height alone, so a shorter buffer would send them
    // past its end.
    if (image.Width == 0 || image.Height == 0 || image.Pixels.size() != stride * image.Height)
        throw EBadData(EBadData::Kind::Malformed, "PNG image: no pixels of " + std::to_string(image.Width) + " x " +
                                                      std::to_string(image.Height));
    uint8_t* top = image.Pixels.data();
    uint8_t* bottom = top + (image.Height > 0 ? (image.Height - 1) * stride : 0);
    // With 5 rows, 0 and 4 swap, then 1 and 3; the pointers meet at row 2, which stays put.
    for (; top < bottom; top += stride, bottom -= stride)
        std::swap_ranges(top, top + stride, bottom);
    return image;
}
