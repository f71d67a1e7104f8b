// See glCapture.h.
#include "gl/glCapture.h"

#include "gl/glEntryPoints.h"
#include "platform/gdiplus/PngCodec.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

// Turns one row of read-back bytes (R, G, B, A) into ARGB values. src may
// be dst itself: each pixel is read before its own place is written.
void RgbaRowToArgb(const uint8_t* src, uint32_t* dst, uint32_t width, bool keepAlpha) {
    for (uint32_t x = 0; x < width; ++x, src += 4) {
        const uint32_t alpha = keepAlpha ? src[3] : 0xFF;
        dst[x] = alpha << 24 | uint32_t(src[0]) << 16 | uint32_t(src[1]) << 8 | src[2];
    }
}

} // namespace

int32_t FindEncoderByMimeType(const std::string& pMimeType, TGuid& pClassId) {
    int32_t result = -1;
    const std::vector<TImageCodecInfo>& encoders = GetImageEncoders();
    for (size_t i = 0; i < encoders.size(); ++i)
        if (encoders[i].MimeType == pMimeType) {
            pClassId = encoders[i].Clsid;
            result = static_cast<int32_t>(i);
        }
    return result;
}

std::unique_ptr<TGpBitmap> ReadFramebufferToBitmap(bool pKeepAlpha) {
    // Stays all zero when no context is current: GL then ignores the call.
    GLint viewport[4] = {0, 0, 0, 0};
    kgl::glGetIntegerv(GL_VIEWPORT, viewport);
    const GLint width = viewport[2], height = viewport[3];
    if (width <= 0 || height <= 0 || width > GLint(MaxPngDimension) || height > GLint(MaxPngDimension))
        return nullptr;

    std::unique_ptr<TGpBitmap> bitmap;
    std::vector<uint32_t> spare;
    try {
        bitmap = std::make_unique<TGpBitmap>(uint32_t(width), uint32_t(height));
        spare.resize(size_t(width));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }

    // The bitmap's own memory takes the read-back, as tightly packed RGBA
    // rows bottom first; the rows are then swapped into place and turned
    // into ARGB values, so the pixels are copied once.
    kgl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
    kgl::glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    kgl::glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    kgl::glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    kgl::glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bitmap->Scan0());

    const uint32_t w = uint32_t(width);
    const size_t rowBytes = size_t(w) * 4;
    uint32_t top = 0, bottom = uint32_t(height) - 1;
    for (; top < bottom; ++top, --bottom) {
        std::memcpy(spare.data(), bitmap->Row(top), rowBytes);
        RgbaRowToArgb(reinterpret_cast<const uint8_t*>(bitmap->Row(bottom)), bitmap->Row(top), w, pKeepAlpha);
        RgbaRowToArgb(reinterpret_cast<const uint8_t*>(spare.data()), bitmap->Row(bottom), w, pKeepAlpha);
    }
    if (top == bottom)
        RgbaRowToArgb(reinterpret_cast<const uint8_t*>(bitmap->Row(top)), bitmap->Row(top), w, pKeepAlpha);
    return bitmap;
}

bool CaptureFramebufferToPng(const std::string& pFileName, bool pKeepAlpha, TSaveMode pMode) {
    const std::unique_ptr<TGpBitmap> bitmap = ReadFramebufferToBitmap(pKeepAlpha);
    if (!bitmap)
        return false;
    TGuid pngClassId;
    if (FindEncoderByMimeType("image/png", pngClassId) < 0)
        return false;
    return SaveImageToFile(*bitmap, pFileName, pngClassId, pMode) == TGpStatus::gsOk;
}
