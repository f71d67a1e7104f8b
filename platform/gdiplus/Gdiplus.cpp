// See Gdiplus.h.
#include "Gdiplus.h"

#include "LargeBuffer.h"
#include "PngCodec.h"
#include "platform/AtomicFile.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Messages.h"

#include <cerrno>

#include <cstring>
#include <new>

// The platform's published ids, so that a class id copied from the encoder
// list means the same thing here as there.
const TGuid ImageFormatPNG = {0xb96b3cafu, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
const TGuid PngEncoderClsid = {0x557cf406u, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference.
const std::vector<TImageCodecInfo>& GetImageEncoders() {
    static const std::vector<TImageCodecInfo> encoders = {
        {PngEncoderClsid, ImageFormatPNG, "PNG encoder", "PNG", "*.PNG", "image/png"},
    };
    return encoders;
}

TGpBitmap::TGpBitmap(uint32_t width, uint32_t height) : FWidth(width), FHeight(height) {
    // Checked before anything is allocated. At the limit of 16384 on both sides, the bitmap takes
    // 16384 * 16384 * 4 bytes, or 1 GiB.
    if (width == 0 || height == 0 || width > MaxPngDimension || height > MaxPngDimension)
        throw EKerbloomError("Cannot create a bitmap of " + std::to_string(width) + " x " +
                             std::to_string(height) + " pixels.");
    const size_t count = size_t(width) * height;
    Pixels = AllocateLarge<uint32_t>(count);
    // AllocateLarge leaves the values uninitialised. Zeroing makes them transparent black, and
    // comes after the huge-page advice so that the pages are first touched under it.
    std::memset(Pixels.get(), 0, count * sizeof(uint32_t));
}

uint32_t TGpBitmap::GetPixel(uint32_t x, uint32_t y) const {
    // Coordinates are unsigned, so a -1 from the caller arrives as 4294967295 and fails the test.
    // With a width of 4, position (1, 2) is index 2 * 4 + 1 = 9.
    return x < FWidth && y < FHeight ? Pixels[size_t(y) * FWidth + x] : 0;
}

void TGpBitmap::SetPixel(uint32_t x, uint32_t y, uint32_t argb) {
    if (x < FWidth && y < FHeight)
        Pixels[size_t(y) * FWidth + x] = argb;
}

// Picks the encoder by class id and fills bytes only on success. Running out of memory becomes a
// status; other exceptions from the encoder reach the caller.
TGpStatus EncodeImage(const TGpBitmap& bitmap, const TGuid& encoderClsid, const std::string& fileName,
                      std::vector<uint8_t>& bytes, std::string* pError) {
    auto fail = [&](TGpStatus status, const std::string& message) {
        if (pError)
            *pError = message;
        return status;
    };
    if (!(encoderClsid == PngEncoderClsid))
        return fail(TGpStatus::gsInvalidParameter, "No image encoder has that class id.");
    try {
        bytes = EncodePngArgb(bitmap.Scan0(), bitmap.Width(), bitmap.Height(), true);
        return TGpStatus::gsOk;
    } catch (const std::bad_alloc&) {
        return fail(TGpStatus::gsOutOfMemory, "Cannot write " + QuoteForMessage(fileName) +
                                                  ": there is not enough memory to encode it. Close other "
                                                  "programs or choose a lower resolution.");
    }
}

TGpStatus SaveImageToFile(const TGpBitmap& bitmap, TAtomicFile& file, const TGuid& encoderClsid,
                          std::string* pError) {
    std::vector<uint8_t> png;
    // Encoding comes first, so when it fails nothing has been written to the file or committed.
    const TGpStatus encoded = EncodeImage(bitmap, encoderClsid, file.Path(), png, pError);
    if (encoded != TGpStatus::gsOk)
        return encoded;
    try {
        file.Write(png.data(), png.size());
        // A false result means that the name is already taken, which is reported with the EEXIST
        // message; other failures arrive as exceptions.
        if (!file.Commit()) {
            if (pError)
                *pError = FileErrorMessage(TFileAction::faWrite, file.Path(), EEXIST);
            return TGpStatus::gsFileExists;
        }
        return TGpStatus::gsOk;
    } catch (const EKerbloomError& e) {
        if (pError)
            *pError = e.what();
        return TGpStatus::gsWin32Error;
    }
}

TGpStatus SaveImageToFile(const TGpBitmap& bitmap, const std::string& fileName, const TGuid& encoderClsid,
                          TSaveMode mode, std::string* pError) {
    // Tested before the file is opened, so a wrong class id or an empty name touches nothing on
    // disk.
    if (!(encoderClsid == PngEncoderClsid) || fileName.empty()) {
        if (pError)
            *pError = "No image encoder has that class id, or the file name is empty.";
        return TGpStatus::gsInvalidParameter;
    }
    try {
        TAtomicFile file(fileName, mode == TSaveMode::smCreateNew ? TAtomicMode::amCreateNew : TAtomicMode::amReplace);
        return SaveImageToFile(bitmap, file, encoderClsid, pError);
    } catch (const EFileError& e) {
        if (pError)
            *pError = e.what();
        // EEXIST counts as gsFileExists only when the caller asked for a new file; when replacing,
        // it is a write failure like the rest.
        return e.Code == EEXIST && mode == TSaveMode::smCreateNew ? TGpStatus::gsFileExists : TGpStatus::gsWin32Error;
    }
}

// Reads and decodes the whole file, then repacks it into a bitmap; exceptions from either step
// pass to the caller.
std::unique_ptr<TGpBitmap> LoadBitmapFromFile(const std::string& fileName) {
    const std::vector<uint8_t> bytes = ReadWholeFile(fileName);
    const TPngImage image = DecodePng(bytes.data(), bytes.size());
    auto bitmap = std::make_unique<TGpBitmap>(image.Width, image.Height);
    const uint8_t* src = image.Rgba.data();
    uint32_t* dst = bitmap->Scan0();
    const size_t count = size_t(image.Width) * image.Height;
    // Reorders R, G, B, A bytes into one ARGB value: 10 20 30 FF in hex becomes 0xFF102030. Alpha
    // is widened to unsigned before the shift, since 0xFF << 24 does not fit a signed int.
    for (size_t i = 0; i < count; ++i, src += 4)
        dst[i] = uint32_t(src[3]) << 24 | uint32_t(src[0]) << 16 | uint32_t(src[1]) << 8 | src[2];
    return bitmap;
}
