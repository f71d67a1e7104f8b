// Reading texture files and decoding them in memory. The file is opened
// before it is looked at, and looked at through the open descriptor, so
// what is checked is what is read: a name swapped for a pipe or a device
// between a check and the open cannot make the read block or run forever.
#include "textures/TextureFile.h"

#include "gl/glEntryPoints.h"
#include "platform/AsciiText.h"
#include "platform/gdiplus/PngCodec.h"
#include "textures/Jpeg.h"
#include "textures/Png.h"
#include "textures/Tga.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class TDescriptor {
public:
    explicit TDescriptor(int fd) : Fd(fd) {}
    ~TDescriptor() {
        if (Fd >= 0)
            ::close(Fd);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Fd;
};

[[noreturn]] void RaiseOpenError(int error) {
    switch (error) {
    case ENOENT: throw ETextureFileError(TTextureFailure::tfMissing, "no such file");
    case ENOTDIR: throw ETextureFileError(TTextureFailure::tfMissing, "no such file (a part of its path is not a folder)");
    case EACCES:
    case EPERM: throw ETextureFileError(TTextureFailure::tfFile, "permission denied");
    case ELOOP: throw ETextureFileError(TTextureFailure::tfFile, "too many symbolic links");
    case ENAMETOOLONG: throw ETextureFileError(TTextureFailure::tfFile, "the name is too long");
    default: throw ETextureFileError(TTextureFailure::tfFile, std::strerror(error));
    }
}

std::string KindOfNonRegular(mode_t mode) {
    if (S_ISDIR(mode))
        return "not a regular file (a folder)";
    if (S_ISFIFO(mode))
        return "not a regular file (a named pipe)";
    if (S_ISSOCK(mode))
        return "not a regular file (a socket)";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "not a regular file (a device)";
    return "not a regular file";
}

std::string MiB(uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

TTextureImage FromPixels(TDecodedImage pixels, uint32_t format, bool compressible) {
    TTextureImage image;
    image.Pixels = std::move(pixels);
    image.Format = format;
    image.Compressible = compressible;
    return image;
}

} // namespace

TTextureFileKind TextureFileKindOf(const std::string& pFileName) {
    if (HasExtension(pFileName, {".dds"}))
        return TTextureFileKind::tkDds;
    if (HasExtension(pFileName, {".png"}))
        return TTextureFileKind::tkPng;
    if (HasExtension(pFileName, {".tga"}))
        return TTextureFileKind::tkTga;
    if (HasExtension(pFileName, {".jpg", ".jpeg"}))
        return TTextureFileKind::tkJpeg;
    return TTextureFileKind::tkNone;
}

std::vector<uint8_t> ReadTextureFileBytes(const std::string& pFileName) {
    // Non-blocking, so opening a pipe with no writer returns at once; the
    // descriptor is refused below before anything is read from it.
    TDescriptor file(::open(pFileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.Fd < 0)
        RaiseOpenError(errno);
    struct stat st {};
    if (::fstat(file.Fd, &st) != 0)
        RaiseOpenError(errno);
    if (!S_ISREG(st.st_mode))
        throw ETextureFileError(TTextureFailure::tfFile, KindOfNonRegular(st.st_mode));
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size > MaxTextureFileSize)
        throw ETextureFileError(TTextureFailure::tfFile, "the file is " + MiB(size) + ", more than the " +
                                                             MiB(MaxTextureFileSize) + " a texture may have");

    // Read what fstat promised; a file that grows meanwhile is cut there,
    // one that shrinks ends early and its reader says it is truncated.
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(file.Fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw ETextureFileError(TTextureFailure::tfFile, std::string("cannot be read: ") + std::strerror(errno));
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

TTextureImage DecodeTextureImage(TTextureFileKind pKind, const uint8_t* pData, size_t pSize) {
    switch (pKind) {
    case TTextureFileKind::tkDds: {
        TTextureImage image;
        image.Dds = DecodeDds(pData, pSize);
        // A volume goes to the 3-D target, which particles are never drawn
        // from: registered, it would draw plain squares.
        if (image.Dds->Depth > 0)
            throw EBadData(EBadData::Kind::Unsupported, "DDS volume image (particles are drawn from 2-D images)");
        image.Format = image.Dds->Format->InternalFormat;
        image.Compressible = false;
        return image;
    }
    case TTextureFileKind::tkPng: return FromPixels(DecodePngImage(pData, pSize), GL_RGBA, false);
    case TTextureFileKind::tkTga: {
        TDecodedImage pixels = DecodeTga(pData, pSize);
        const uint32_t format = pixels.Channels == 4 ? GL_RGBA : GL_RGB;
        return FromPixels(std::move(pixels), format, true);
    }
    case TTextureFileKind::tkJpeg: return FromPixels(DecodeJpeg(pData, pSize), GL_RGB, true);
    case TTextureFileKind::tkNone: break;
    }
    throw EBadData(EBadData::Kind::Unsupported,
                   "no reader for this kind of file (textures are .dds, .png, .tga, .jpg or .jpeg files)");
}

namespace {

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Decoding a PNG, TGA or JPEG takes its 8-bit RGBA pixels, about as much
// again while the reader works (rows, the turn to bottom first) and the
// driver's copy: 12 bytes a pixel, which is what a 16384 x 16384 PNG was
// measured to take (2.8 GB).
constexpr uint64_t kPixelImageBytesPerPixel = 12;

} // namespace

// Only a header the reader would go on to decode counts: one the reader
// refuses from the file's length alone (sides beyond its limits, fewer bytes
// than the pixels need) is left to it, so that its more precise reason
// ("truncated", "unsupported") is the one given.
TTextureNeed TextureNeedOf(TTextureFileKind pKind, const uint8_t* pData, size_t pSize) {
    TTextureNeed need;
    try {
        switch (pKind) {
        case TTextureFileKind::tkPng: {
            static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
            if (pSize < 26 || !std::equal(kSignature, kSignature + 8, pData) ||
                std::memcmp(pData + 12, "IHDR", 4) != 0)
                return need;
            const uint32_t width = BigEndian32(pData + 16), height = BigEndian32(pData + 20);
            const uint32_t depth = pData[24], colour = pData[25];
            const uint32_t channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
            const uint64_t storedBytes = uint64_t(width) * height * channels * depth / 8;
            if (width > MaxPngDimension || height > MaxPngDimension || storedBytes > pSize * MaxPngInflateRatio)
                return need;
            need.Width = width;
            need.Height = height;
            break;
        }
        case TTextureFileKind::tkTga: {
            const TTgaHeader header = ReadTgaHeader(pData, pSize);
            CheckTgaHeader(header);
            if (pSize - TgaHeaderSize < header.IdLength)
                return need;
            const uint64_t body = pSize - TgaHeaderSize - header.IdLength;
            const uint64_t pixels = uint64_t(header.Width) * header.Height;
            const uint64_t bytesPerPixel = header.PixelDepth / 8;
            // Raw pixels must all be there; a run-length packet of 1 + p
            // bytes gives at most 128 pixels.
            if (header.ImageType == 2 ? body < TgaRawPixelBytes(header)
                                      : pixels > (body + bytesPerPixel) / (1 + bytesPerPixel) * 128)
                return need;
            need.Width = header.Width;
            need.Height = header.Height;
            break;
        }
        case TTextureFileKind::tkJpeg: {
            const TJpegHeader header = ProbeJpeg(pData, pSize);
            need.Width = header.Width;
            need.Height = header.Height;
            break;
        }
        case TTextureFileKind::tkDds: {
            const TDdsHeaderInfo header = ProbeDds(pData, pSize);
            const uint64_t stored = DdsByteCount(header);
            if (header.Width == 0 || header.Height == 0 || header.Width > MaxDdsSide || header.Height > MaxDdsSide ||
                header.Depth > 0 || header.Format == nullptr || stored > pSize)
                return need;
            need.Width = header.Width;
            need.Height = header.Height;
            // The levels as stored, copied once for the upload and once by
            // the driver (a palette image four times over once expanded).
            need.MemoryBytes = 2 * stored * (header.Format->Kind == dkPalette ? 4 : 1);
            return need;
        }
        case TTextureFileKind::tkNone: return need;
        }
    } catch (const EBadData&) {
        return {};
    }
    need.MemoryBytes = uint64_t(need.Width) * need.Height * kPixelImageBytesPerPixel;
    return need;
}

std::string TextureDoesNotFit(const TTextureNeed& pNeed, int64_t pMaxSide, uint64_t pAvailable) {
    const std::string resolution = std::to_string(pNeed.Width) + "x" + std::to_string(pNeed.Height);
    if (pMaxSide > 0 && (pNeed.Width > pMaxSide || pNeed.Height > pMaxSide))
        return "your OpenGL implementation (i.e. graphics card) does not support a texture resolution of \"" +
               resolution + "\" (at most " + std::to_string(pMaxSide) + "x" + std::to_string(pMaxSide) + ")";
    if (pNeed.MemoryBytes > pAvailable)
        return "a texture resolution of \"" + resolution + "\" needs about " + MiB(pNeed.MemoryBytes) +
               " of memory, but only " + MiB(pAvailable) + " are available";
    return {};
}
