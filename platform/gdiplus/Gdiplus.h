// The stand-in for the platform's image library: a 32-bit ARGB bitmap, the
// list of image encoders, and saving and loading PNG files. PNG is the only
// format; there is no drawing, no other pixel format, no encoder parameter
// and no start-up or shut-down step.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A class or format id, laid out as the platform's 16-byte GUID.
struct TGuid {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};
    bool operator==(const TGuid&) const = default;
};
static_assert(sizeof(TGuid) == 16);

// One record of the encoder list.
struct TImageCodecInfo {
    TGuid Clsid;    // what SaveImageToFile takes to pick this encoder
    TGuid FormatID; // the file format it writes
    std::string CodecName;
    std::string FormatDescription;
    std::string FilenameExtension;
    std::string MimeType; // compared exactly: "image/png"
};

extern const TGuid ImageFormatPNG;
extern const TGuid PngEncoderClsid;

// The image encoders, in a fixed order. It holds one record, the PNG
// encoder with the MIME type "image/png".
const std::vector<TImageCodecInfo>& GetImageEncoders();

// Width x height pixels in the platform's 32-bit ARGB format: one 32-bit
// value per pixel, alpha in bits 24-31, red 16-23, green 8-15, blue 0-7,
// not premultiplied; rows run top to bottom, Width values each, no padding.
// New bitmaps are transparent black.
class TGpBitmap {
public:
    // Raises EKerbloomError when a side is 0 or above MaxPngDimension.
    TGpBitmap(uint32_t width, uint32_t height);

    uint32_t Width() const { return FWidth; }
    uint32_t Height() const { return FHeight; }
    uint32_t* Scan0() { return Pixels.get(); }
    const uint32_t* Scan0() const { return Pixels.get(); }
    uint32_t* Row(uint32_t y) { return Pixels.get() + size_t(y) * FWidth; }

    // Out-of-range positions are ignored (SetPixel) or read as 0 (GetPixel).
    uint32_t GetPixel(uint32_t x, uint32_t y) const;
    void SetPixel(uint32_t x, uint32_t y, uint32_t argb);

private:
    uint32_t FWidth;
    uint32_t FHeight;
    std::unique_ptr<uint32_t[]> Pixels;
};

enum class TGpStatus { gsOk, gsInvalidParameter, gsOutOfMemory, gsFileExists, gsWin32Error };

// How SaveImageToFile treats a file that already exists.
enum class TSaveMode {
    smReplace,   // replace it (atomically: readers see the old or the new file)
    smCreateNew, // leave it alone and return gsFileExists
};

class TAtomicFile;

// Saves the bitmap with the encoder of that class id as an RGBA PNG. The
// file appears whole or not at all: a failed save leaves no partial file
// and, with smReplace, the earlier file untouched.
// gsInvalidParameter: no encoder has that class id.
// gsFileExists: smCreateNew and the file exists.
// gsOutOfMemory: not enough memory to encode.
// gsWin32Error: the file could not be written (missing folder, no space, ...).
// pError, when given, receives a message naming the cause of any failure.
TGpStatus SaveImageToFile(const TGpBitmap& bitmap, const std::string& fileName, const TGuid& encoderClsid,
                          TSaveMode mode = TSaveMode::smReplace, std::string* pError = nullptr);

// The same into a file opened beforehand (so that a name or folder that
// cannot be written is refused before the picture is made), which is then
// committed; its mode decides what happens to an existing file.
TGpStatus SaveImageToFile(const TGpBitmap& bitmap, TAtomicFile& file, const TGuid& encoderClsid,
                          std::string* pError = nullptr);

// The bytes SaveImageToFile would write to fileName (named in the messages):
// gsInvalidParameter or gsOutOfMemory as there.
TGpStatus EncodeImage(const TGpBitmap& bitmap, const TGuid& encoderClsid, const std::string& fileName,
                      std::vector<uint8_t>& bytes, std::string* pError = nullptr);

// Loads a PNG file into a new bitmap. Raises EFileError when the file cannot
// be read and EBadData when it is not a PNG this reader can decode.
std::unique_ptr<TGpBitmap> LoadBitmapFromFile(const std::string& fileName);
