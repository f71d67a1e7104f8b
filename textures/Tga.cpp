// TGA decoding: header checks, the image-ID skip, raw and run-length pixel
// data, and the origin bits. Every size is checked against the bytes present
// before the image buffer is allocated.
#include "textures/Tga.h"

#include "platform/Errors.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The two bits are tested independently, so a descriptor of 0x30 mirrors the image both ways.
constexpr uint8_t DescriptorRightToLeft = 0x10;
constexpr uint8_t DescriptorTopDown = 0x20;

// Builds the value from single bytes, so it works on any host byte order and at odd offsets such
// as 3 and 5 of the header; 0x2C, 0x01 gives 300.
uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Walks the stored pixels in file order and writes each one, bytes 0 and 2
// swapped, to its place in the bottom-first, left-to-right result.
class TTgaPixelWriter {
public:
    // The header must have passed CheckTgaHeader, which makes the depth divide to exactly 3 or 4
    // bytes. The image must have its size and its Pixels before Row or Put is called.
    TTgaPixelWriter(const TTgaHeader& header, TDecodedImage& image)
        : Image(image), BytesPerPixel(header.PixelDepth / 8),
          TopDown((header.Descriptor & DescriptorTopDown) != 0),
          RightToLeft((header.Descriptor & DescriptorRightToLeft) != 0) {}

    // The row that file row fileRow lands in.
    uint8_t* Row(uint32_t fileRow) const {
        // For a top-down image of height 4, file row 0 lands in row 3 and file row 3 in row 0.
        uint32_t row = TopDown ? Image.Height - 1 - fileRow : fileRow;
        return Image.Pixels.data() + static_cast<size_t>(row) * Image.Width * BytesPerPixel;
    }

    // Checks no bounds: x must be below the width, and stored must have BytesPerPixel readable
    // bytes. x counts in file order, so in a right-to-left image 10 pixels wide, x 0 goes to
    // column 9.
    void Put(uint8_t* row, uint32_t x, const uint8_t* stored) const {
        uint8_t* out = row + static_cast<size_t>(RightToLeft ? Image.Width - 1 - x : x) * BytesPerPixel;
        out[0] = stored[2];
        out[1] = stored[1];
        out[2] = stored[0];
        if (BytesPerPixel == 4)
            out[3] = stored[3];
    }

    // Held by reference, so the const methods still write into the caller's image, which has to
    // outlive the writer.
    TDecodedImage& Image;
    const uint32_t BytesPerPixel;

private:
    const bool TopDown;
    const bool RightToLeft;
};

// Reads without a length check; DecodeTga has already compared the body size with
// TgaRawPixelBytes.
void DecodeRaw(const TTgaPixelWriter& writer, const uint8_t* source) {
    const uint32_t p = writer.BytesPerPixel;
    for (uint32_t y = 0; y < writer.Image.Height; ++y) {
        uint8_t* row = writer.Row(y);
        for (uint32_t x = 0; x < writer.Image.Width; ++x, source += p)
            writer.Put(row, x, source);
    }
}

// Packets may span rows; each one is split at the row end and the source end
// is checked before every header byte and every stored pixel is read.
void DecodeRunLength(const TTgaPixelWriter& writer, const uint8_t* source, size_t sourceSize) {
    const uint32_t p = writer.BytesPerPixel;
    size_t at = 0;
    // The packet state is declared outside the row loop because a packet may continue on the next
    // row.
    uint32_t left = 0;          // pixels still owed by the current packet
    bool run = false;
    const uint8_t* runPixel = nullptr;
    for (uint32_t y = 0; y < writer.Image.Height; ++y) {
        uint8_t* row = writer.Row(y);
        uint32_t x = 0;
        while (x < writer.Image.Width) {
            if (left == 0) {
                if (at >= sourceSize)
                    throw EBadData(EBadData::Kind::Truncated, "TGA run-length data ends before the image is complete");
                // The low seven bits hold the count less one: 0x83 is a run of 4 pixels that
                // stores one, 0x03 is a raw packet of 4 stored pixels.
                uint8_t packet = source[at++];
                run = (packet & 0x80) != 0;
                left = (packet & 0x7F) + 1u;
                if (run) {
                    if (sourceSize - at < p)
                        throw EBadData(EBadData::Kind::Truncated, "TGA run-length data ends inside a run packet");
                    runPixel = source + at;
                    at += p;
                }
            }
            // With a width of 10, x at 8 and 5 pixels owed, 2 go here and 3 start the next row.
            uint32_t n = std::min(left, writer.Image.Width - x);
            if (run) {
                for (uint32_t i = 0; i < n; ++i)
                    writer.Put(row, x + i, runPixel);
            } else {
                // Only whole pixels count: with 10 bytes left and p of 3 there are 3, so an n of 4
                // is refused. at does not pass sourceSize, so the subtraction cannot wrap.
                if ((sourceSize - at) / p < n)
                    throw EBadData(EBadData::Kind::Truncated, "TGA run-length data ends inside a raw packet");
                for (uint32_t i = 0; i < n; ++i, at += p)
                    writer.Put(row, x + i, source + at);
            }
            x += n;
            left -= n;
        }
    }
    // Whatever a last packet owes beyond the final pixel is dropped.
}

} // namespace

TTgaHeader ReadTgaHeader(const uint8_t* data, size_t size) {
    if (size < TgaHeaderSize)
        throw EBadData(EBadData::Kind::Truncated,
                       "TGA file of " + std::to_string(size) + " bytes is shorter than its 18-byte header");
    TTgaHeader h;
    h.IdLength = data[0];
    h.ColorMapType = data[1];
    h.ImageType = data[2];
    h.ColorMapFirst = ReadLe16(data + 3);
    h.ColorMapLength = ReadLe16(data + 5);
    h.ColorMapEntrySize = data[7];
    h.XOrigin = ReadLe16(data + 8);
    h.YOrigin = ReadLe16(data + 10);
    h.Width = ReadLe16(data + 12);
    h.Height = ReadLe16(data + 14);
    h.PixelDepth = data[16];
    h.Descriptor = data[17];
    return h;
}

void CheckTgaHeader(const TTgaHeader& h) {
    if (h.ImageType != 2 && h.ImageType != 10)
        throw EBadData(EBadData::Kind::Unsupported,
                       "TGA image type " + std::to_string(h.ImageType) + " (only true-colour types 2 and 10 are read)");
    // DecodeTga expects the pixels right after the image ID and has no step over a colour map, so
    // a file with one must stop here.
    if (h.ColorMapType != 0)
        throw EBadData(EBadData::Kind::Unsupported, "TGA file with a colour map");
    if (h.PixelDepth != 24 && h.PixelDepth != 32)
        throw EBadData(EBadData::Kind::Unsupported,
                       "TGA depth of " + std::to_string(h.PixelDepth) + " bits (only 24 and 32 are read)");
    if (h.Width == 0 || h.Height == 0)
        throw EBadData(EBadData::Kind::Malformed, "TGA image of size " + std::to_string(h.Width) + " x " +
                                                      std::to_string(h.Height));
}

uint64_t TgaRawPixelBytes(const TTgaHeader& h) {
    // Widened before multiplying: 65535 x 65535 x 4 is 17179344900, too big for 32 bits.
    return static_cast<uint64_t>(h.Width) * h.Height * (h.PixelDepth / 8);
}

TDecodedImage DecodeTga(const uint8_t* data, size_t size) {
    TTgaHeader header = ReadTgaHeader(data, size);
    CheckTgaHeader(header);
    // ReadTgaHeader has already refused anything shorter than the header, so this subtraction
    // cannot wrap around.
    if (size - TgaHeaderSize < header.IdLength)
        throw EBadData(EBadData::Kind::Truncated, "TGA file ends inside its image-ID field");
    const uint8_t* body = data + TgaHeaderSize + header.IdLength;
    const size_t bodySize = size - TgaHeaderSize - header.IdLength;

    const uint32_t p = header.PixelDepth / 8;
    const uint64_t pixelCount = static_cast<uint64_t>(header.Width) * header.Height;
    if (header.ImageType == 2) {
        if (bodySize < TgaRawPixelBytes(header))
            throw EBadData(EBadData::Kind::Truncated, "TGA pixel data is shorter than " +
                                                          std::to_string(header.Width) + " x " +
                                                          std::to_string(header.Height) + " pixels");
    } else {
        // A packet of 1 + p bytes yields at most 128 pixels: more pixels than
        // that cannot come out of the bytes present.
        const uint64_t packets = (bodySize + p) / (1 + p);
        // The packet count is rounded up, so this is only an upper limit: 8 body bytes with p of 3
        // give 2 packets, at most 256 pixels. DecodeRunLength still makes the exact checks.
        if (pixelCount > packets * 128)
            throw EBadData(EBadData::Kind::Truncated, "TGA run-length data is too short for " +
                                                          std::to_string(header.Width) + " x " +
                                                          std::to_string(header.Height) + " pixels");
    }

    TDecodedImage image;
    image.Width = header.Width;
    image.Height = header.Height;
    image.Channels = p;
    image.Pixels.resize(static_cast<size_t>(pixelCount * p));
    TTgaPixelWriter writer(header, image);
    if (header.ImageType == 2)
        DecodeRaw(writer, body);
    else
        DecodeRunLength(writer, body, bodySize);
    return image;
}
