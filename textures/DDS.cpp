// The DDS reader: header probe and decode into CPU levels (pure, no GL),
// then the upload of those levels into the bound texture. See DDS.h for
// what is read and what is not.
#include "textures/DDS.h"

#include "gl/glEntryPoints.h"
#include "platform/Errors.h"
#include "platform/Streams.h"
#include "textures/DDSFormat.h"
#include "textures/TextureUpload.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <limits>

namespace {

// Sides beyond this fit neither a GL texture nor the 16-bit fields of
// TTextureInfo.
constexpr uint32_t MaxDdsSide = 65535;

// Rows 1-8 of the reader's format table, in the order they are tried.
const TDdsFormat DdsFormats[] = {
    {dkCompressed, 4, 8, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0},
    {dkCompressed, 4, 16, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0},
    {dkCompressed, 4, 16, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0},
    {dkPlain, 1, 4, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE},
    {dkPlain, 1, 3, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE},
    // 16-bit words: the first GL component sits in the lowest bits with the
    // _REV type, in the highest bits without it, so these two pairs put
    // each channel where its mask says.
    {dkPlain, 1, 2, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV},
    {dkPlain, 1, 2, GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
    // Palette entries are stored red, green, blue, flags.
    {dkPalette, 1, 1, GL_RGB8, GL_RGBA, GL_UNSIGNED_BYTE},
};

uint32_t ReadLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// pData points at the magic word; the header follows it.
DDS_HEADER ReadDdsHeader(const uint8_t* pData) {
    const uint8_t* h = pData + 4;
    DDS_HEADER header{};
    header.dwSize = ReadLE32(h + 0);
    header.dwFlags = ReadLE32(h + 4);
    header.dwHeight = ReadLE32(h + 8);
    header.dwWidth = ReadLE32(h + 12);
    header.dwPitchOrLinearSize = ReadLE32(h + 16);
    header.dwDepth = ReadLE32(h + 20);
    header.dwMipMapCount = ReadLE32(h + 24);
    const uint8_t* pf = h + offsetof(DDS_HEADER, ddspf);
    header.ddspf.dwSize = ReadLE32(pf + 0);
    header.ddspf.dwFlags = ReadLE32(pf + 4);
    header.ddspf.dwFourCC = ReadLE32(pf + 8);
    header.ddspf.dwRGBBitCount = ReadLE32(pf + 12);
    header.ddspf.dwRBitMask = ReadLE32(pf + 16);
    header.ddspf.dwGBitMask = ReadLE32(pf + 20);
    header.ddspf.dwBBitMask = ReadLE32(pf + 24);
    header.ddspf.dwABitMask = ReadLE32(pf + 28);
    return header;
}

const TDdsFormat* FindDdsFormat(const DDS_PIXELFORMAT& pf) {
    const bool fourCC = (pf.dwFlags & DDPF_FOURCC) != 0;
    const bool rgb = (pf.dwFlags & DDPF_RGB) != 0;
    const bool alpha = (pf.dwFlags & DDPF_ALPHAPIXELS) != 0;
    const auto masks = [&](uint32_t r, uint32_t g, uint32_t b) {
        return pf.dwRBitMask == r && pf.dwGBitMask == g && pf.dwBBitMask == b;
    };
    if (fourCC && pf.dwFourCC == MakeFourCC('D', 'X', 'T', '1'))
        return &DdsFormats[0];
    if (fourCC && pf.dwFourCC == MakeFourCC('D', 'X', 'T', '3'))
        return &DdsFormats[1];
    if (fourCC && pf.dwFourCC == MakeFourCC('D', 'X', 'T', '5'))
        return &DdsFormats[2];
    if (rgb && alpha && pf.dwRGBBitCount == 32 && masks(0x00FF0000, 0x0000FF00, 0x000000FF) && pf.dwABitMask == 0xFF000000)
        return &DdsFormats[3];
    if (rgb && !alpha && pf.dwRGBBitCount == 24 && masks(0x00FF0000, 0x0000FF00, 0x000000FF))
        return &DdsFormats[4];
    if (rgb && alpha && pf.dwRGBBitCount == 16 && masks(0x7C00, 0x03E0, 0x001F) && pf.dwABitMask == 0x8000)
        return &DdsFormats[5];
    if (rgb && !alpha && pf.dwRGBBitCount == 16 && masks(0xF800, 0x07E0, 0x001F))
        return &DdsFormats[6];
    if ((pf.dwFlags & DDPF_PALETTEINDEXED8) != 0 && pf.dwRGBBitCount == 8)
        return &DdsFormats[7];
    return nullptr;
}

uint64_t SaturatingMul(uint64_t a, uint64_t b) {
    if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a)
        return std::numeric_limits<uint64_t>::max();
    return a * b;
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
    return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

// The next mipmap level's side: half, rounded down, never below 1, as GL
// expects of a complete chain.
uint32_t NextLevelSide(uint32_t n) {
    return n > 1 ? n / 2 : 1;
}

// Levels to read: a count of 0 reads as 1, and levels past 1 x 1 do not
// exist, so the loops stay within 32 levels whatever the header says.
uint32_t DdsLevelCount(const TDdsHeaderInfo& info) {
    uint32_t chain = 1;
    for (uint32_t side = std::max(info.Width, info.Height); side > 1; side /= 2)
        ++chain;
    return std::clamp<uint32_t>(info.MipMapCount, 1, chain);
}

// Stored bytes of one level (after level 0 for palette images).
uint64_t DdsLevelByteCount(const TDdsFormat& format, uint32_t x, uint32_t y) {
    if (format.Kind == dkCompressed)
        return SaturatingMul(SaturatingMul((uint64_t{x} + 3) / 4, (uint64_t{y} + 3) / 4), format.BytesPerBlock);
    return SaturatingMul(SaturatingMul(x, y), format.BytesPerBlock);
}

uint32_t PaletteRowPitch(const TDdsHeaderInfo& info) {
    return info.Pitch == 0 ? info.Width : info.Pitch;
}

[[noreturn]] void Reject(EBadData::Kind kind, const std::string& message) {
    throw EBadData(kind, message);
}

std::string SizeText(uint32_t width, uint32_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// What the last image that passed the header checks looked like; the
// stream loader reports these in LastTextureInfo, also after a failure.
uint32_t LastDdsWidth = 0;
uint32_t LastDdsHeight = 0;
uint16_t LastDdsFormat = 0;

} // namespace

TDdsHeaderInfo ProbeDds(const uint8_t* pData, size_t pSize) {
    if (pData == nullptr || pSize < DDS_FILE_HEADER_SIZE)
        Reject(EBadData::Kind::Truncated, "the DDS header needs 128 bytes, the file has " + std::to_string(pSize));
    if (ReadLE32(pData) != DDS_MAGIC)
        Reject(EBadData::Kind::Malformed, "not a DDS file (no \"DDS \" signature)");
    const DDS_HEADER header = ReadDdsHeader(pData);
    if (header.dwSize != sizeof(DDS_HEADER))
        Reject(EBadData::Kind::Malformed, "DDS header size is " + std::to_string(header.dwSize) + ", not 124");
    if ((header.dwFlags & DDSD_PIXELFORMAT) == 0)
        Reject(EBadData::Kind::Malformed, "DDS header does not mark its pixel format as valid");
    if ((header.dwFlags & DDSD_CAPS) == 0)
        Reject(EBadData::Kind::Malformed, "DDS header does not mark its caps as valid");

    TDdsHeaderInfo info;
    info.Width = header.dwWidth;
    info.Height = header.dwHeight;
    info.Depth = (header.dwFlags & DDSD_DEPTH) != 0 ? header.dwDepth : 0;
    info.Pitch = header.dwPitchOrLinearSize;
    info.MipMapCount = (header.dwFlags & DDSD_MIPMAPCOUNT) != 0 ? header.dwMipMapCount : 1;
    if (info.Depth == 0)
        info.Format = FindDdsFormat(header.ddspf);
    return info;
}

uint64_t DdsByteCount(const TDdsHeaderInfo& pInfo) {
    uint64_t total = DDS_FILE_HEADER_SIZE;
    if (pInfo.Depth > 0)
        return SaturatingAdd(total, SaturatingMul(SaturatingMul(pInfo.Width, pInfo.Height), pInfo.Depth));
    if (pInfo.Format == nullptr)
        return total;
    uint32_t x = pInfo.Width;
    uint32_t y = pInfo.Height;
    const uint32_t levels = DdsLevelCount(pInfo);
    for (uint32_t level = 0; level < levels; ++level) {
        if (level == 0 && pInfo.Format->Kind == dkPalette)
            total = SaturatingAdd(total, SaturatingAdd(DDS_PALETTE_SIZE, SaturatingMul(PaletteRowPitch(pInfo), y)));
        else
            total = SaturatingAdd(total, DdsLevelByteCount(*pInfo.Format, x, y));
        x = NextLevelSide(x);
        y = NextLevelSide(y);
    }
    return total;
}

TDdsImage DecodeDds(const uint8_t* pData, size_t pSize) {
    const TDdsHeaderInfo info = ProbeDds(pData, pSize);
    if (info.Width == 0 || info.Height == 0)
        Reject(EBadData::Kind::Malformed, "DDS image has no pixels (" + SizeText(info.Width, info.Height) + ")");
    if (info.Width > MaxDdsSide || info.Height > MaxDdsSide || info.Depth > MaxDdsSide)
        Reject(EBadData::Kind::Unsupported, "DDS image sides above " + std::to_string(MaxDdsSide) + " pixels");
    if (info.Depth == 0 && info.Format == nullptr)
        Reject(EBadData::Kind::Unsupported, "DDS pixel format (not DXT1/3/5, BGRA, BGR, 16-bit RGB or 8-bit palette)");
    if (info.Format != nullptr && info.Format->Kind == dkPalette && PaletteRowPitch(info) < info.Width)
        Reject(EBadData::Kind::Malformed, "DDS palette rows of " + std::to_string(info.Pitch) +
                                              " bytes are shorter than the width " + std::to_string(info.Width));
    const uint64_t needed = DdsByteCount(info);
    if (needed > pSize)
        Reject(EBadData::Kind::Truncated, "DDS image needs " + std::to_string(needed) + " bytes, the file has " +
                                              std::to_string(pSize));

    TDdsImage image;
    image.Width = info.Width;
    image.Height = info.Height;
    image.Depth = info.Depth;
    image.Format = info.Format;
    const uint8_t* src = pData + DDS_FILE_HEADER_SIZE;

    if (info.Depth > 0) {
        const size_t count = static_cast<size_t>(needed - DDS_FILE_HEADER_SIZE);
        image.Levels.push_back({info.Width, info.Height, std::vector<uint8_t>(src, src + count)});
        return image;
    }

    const TDdsFormat& format = *info.Format;
    const uint8_t* palette = nullptr;
    if (format.Kind == dkPalette) {
        palette = src;
        src += DDS_PALETTE_SIZE;
    }
    uint32_t x = info.Width;
    uint32_t y = info.Height;
    const uint32_t levels = DdsLevelCount(info);
    image.Levels.reserve(levels);
    for (uint32_t level = 0; level < levels; ++level) {
        TDdsLevel out{x, y, {}};
        if (format.Kind == dkPalette) {
            // Level 0 rows may be padded to the pitch; later levels are tight.
            const size_t pitch = level == 0 ? PaletteRowPitch(info) : x;
            out.Data.resize(size_t{x} * y * 4);
            uint8_t* dst = out.Data.data();
            for (uint32_t row = 0; row < y; ++row) {
                const uint8_t* indices = src + row * pitch;
                for (uint32_t col = 0; col < x; ++col, dst += 4)
                    std::memcpy(dst, palette + size_t{indices[col]} * 4, 4);
            }
            src += pitch * y;
        } else {
            const size_t count = static_cast<size_t>(DdsLevelByteCount(format, x, y));
            out.Data.assign(src, src + count);
            src += count;
        }
        image.Levels.push_back(std::move(out));
        x = NextLevelSide(x);
        y = NextLevelSide(y);
    }
    return image;
}

namespace {

// Uploads read exactly the rows they are given, whatever row length and
// alignment the caller left; both come back as they were.
class TTightUnpack {
public:
    TTightUnpack() {
        kgl::glGetIntegerv(GL_UNPACK_ALIGNMENT, &Alignment);
        kgl::glGetIntegerv(GL_UNPACK_ROW_LENGTH, &RowLength);
        kgl::glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        kgl::glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    ~TTightUnpack() {
        kgl::glPixelStorei(GL_UNPACK_ALIGNMENT, Alignment);
        kgl::glPixelStorei(GL_UNPACK_ROW_LENGTH, RowLength);
    }
    TTightUnpack(const TTightUnpack&) = delete;
    TTightUnpack& operator=(const TTightUnpack&) = delete;

private:
    GLint Alignment = 4;
    GLint RowLength = 0;
};

void UploadDdsLevels(const TDdsImage& image) {
    TTightUnpack unpack;
    if (image.Depth > 0) {
        const TDdsLevel& volume = image.Levels.front();
        kgl::glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, static_cast<GLsizei>(image.Width), static_cast<GLsizei>(image.Height),
                          static_cast<GLsizei>(image.Depth), 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, volume.Data.data());
        return;
    }
    const TDdsFormat& format = *image.Format;
    // The files hold little-endian words; GL reads 16-bit pixels in host order.
    const bool swapBytes = format.Kind == dkPlain && format.BytesPerBlock == 2 && std::endian::native == std::endian::big;
    if (format.Kind == dkPlain)
        kgl::glPixelStorei(GL_UNPACK_SWAP_BYTES, swapBytes ? 1 : 0);
    for (size_t i = 0; i < image.Levels.size(); ++i) {
        const TDdsLevel& level = image.Levels[i];
        const auto w = static_cast<GLsizei>(level.Width);
        const auto h = static_cast<GLsizei>(level.Height);
        if (format.Kind == dkCompressed)
            kgl::glCompressedTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), format.InternalFormat, w, h, 0,
                                        static_cast<GLsizei>(level.Data.size()), level.Data.data());
        else
            kgl::glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), static_cast<GLint>(format.InternalFormat), w, h, 0,
                              format.ExternalFormat, format.Type, level.Data.data());
    }
    if (format.Kind == dkPlain)
        kgl::glPixelStorei(GL_UNPACK_SWAP_BYTES, 0);
    // The filters ask for mipmaps; a file with a shorter chain than the
    // full one would leave the texture incomplete, and GL would not draw it.
    kgl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(image.Levels.size() - 1));
}

} // namespace

bool UploadDdsImage(TStream& pStream) {
    uint8_t header[DDS_FILE_HEADER_SIZE] = {};
    TDdsHeaderInfo info;
    try {
        const int64_t got = pStream.Read(header, sizeof(header));
        info = ProbeDds(header, got > 0 ? static_cast<size_t>(got) : 0);
    } catch (const EKerbloomError&) {
        return false;
    }
    if (!GlEntryPoints.glTexParameteri || !GlEntryPoints.glCompressedTexImage2D || !GlEntryPoints.glPixelStorei)
        return false;

    LastDdsWidth = info.Width;
    LastDdsHeight = info.Height;
    LastDdsFormat = GL_RGB;
    if (info.Depth == 0) {
        if (info.Format == nullptr)
            return false;
        LastDdsFormat = static_cast<uint16_t>(info.Format->InternalFormat);
    }

    TDdsImage image;
    try {
        // Only what the header claims, and only once the stream is known
        // to hold it.
        const uint64_t needed = DdsByteCount(info);
        const int64_t left = pStream.Size() - pStream.Position();
        if (left < 0 || needed - DDS_FILE_HEADER_SIZE > static_cast<uint64_t>(left))
            return false;
        std::vector<uint8_t> bytes(static_cast<size_t>(needed));
        std::memcpy(bytes.data(), header, sizeof(header));
        pStream.ReadBuffer(bytes.data() + sizeof(header), static_cast<int64_t>(needed - sizeof(header)));
        image = DecodeDds(bytes.data(), bytes.size());
    } catch (const EKerbloomError&) {
        return false;
    }
    UploadDdsLevels(image);
    return true;
}

bool LoadDdsTextureFromStream(TStream& pStream, uint32_t& pTextureName, bool pNewName) {
    if (pStream.Size() == 0)
        return false;
    if (pNewName)
        kgl::glGenTextures(1, &pTextureName);
    kgl::glBindTexture(GL_TEXTURE_2D, pTextureName);
    kgl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    kgl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    UploadDdsImage(pStream);
    LastTextureInfo.Format = LastDdsFormat;
    LastTextureInfo.Target = GL_TEXTURE_2D;
    LastTextureInfo.ID = pTextureName;
    LastTextureInfo.Width = static_cast<uint16_t>(LastDdsWidth);
    LastTextureInfo.Height = static_cast<uint16_t>(LastDdsHeight);
    return true;
}

bool LoadDdsTexture(const std::string& pFileName, uint32_t& pTextureName) {
    std::error_code error;
    if (!std::filesystem::exists(pFileName, error))
        return false;
    TFileStream stream(pFileName, TFileMode::fmOpenRead);
    // An empty file creates no texture but still counts as handled.
    LoadDdsTextureFromStream(stream, pTextureName, true);
    return true;
}
