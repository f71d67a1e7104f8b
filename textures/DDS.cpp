// The DDS reader: header probe and decode into CPU levels (pure, no GL;
// the GL header only names the formats). See DDS.h for what is read and
// what is not.
#include "textures/DDS.h"

#include "gl/glEntryPoints.h"
#include "platform/Errors.h"
#include "textures/DDSFormat.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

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

// Assembles the value byte by byte, so neither the alignment of p nor the host's byte order
// matters. The casts come before the shifts because a byte promotes to signed int, where a top
// byte of 0x80 or more shifted by 24 would not fit. Bytes 01 02 00 00 give 0x0201 = 513.
uint32_t ReadLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// pData points at the magic word; the header follows it.
DDS_HEADER ReadDdsHeader(const uint8_t* pData) {
    // No length is passed in: the caller must have made sure that the whole file header is
    // present.
    const uint8_t* h = pData + 4;
    // Zeroed first, so the fields not read below, such as the caps words, hold 0 and not
    // leftovers.
    DDS_HEADER header{};
    header.dwSize = ReadLE32(h + 0);
    header.dwFlags = ReadLE32(h + 4);
    header.dwHeight = ReadLE32(h + 8);
    header.dwWidth = ReadLE32(h + 12);
    header.dwPitchOrLinearSize = ReadLE32(h + 16);
    header.dwDepth = ReadLE32(h + 20);
    header.dwMipMapCount = ReadLE32(h + 24);
    // The pixel format does not follow the mipmap count directly; reserved words lie between, so
    // its place is taken from the struct.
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

// Returns the table row that matches exactly, or null. Rows are picked by index, so the order of
// DdsFormats and the indices here must change together. The pointer refers to a static table and
// may be kept in the header info and the image.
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
    // The masks apply to a little-endian word: blue in the lowest byte is stored first, so memory
    // holds B, G, R, A, which is what GL_BGRA with unsigned bytes reads.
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

// Dividing the maximum by a finds an overflow without causing one; a == 0 is tested first to avoid
// dividing by zero. For a = 2^33 and b = 2^32 the limit is 2^31 - 1, so the result saturates.
uint64_t SaturatingMul(uint64_t a, uint64_t b) {
    if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a)
        return std::numeric_limits<uint64_t>::max();
    return a * b;
}

// Compares against the room left above a, since a + b itself could wrap to a small number and pass
// a size check.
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
    // The longer side sets the chain's length, as the shorter one stays at 1 once it gets there:
    // 16 x 4 goes through 16, 8, 4, 2, 1 and gives 5 levels.
    uint32_t chain = 1;
    for (uint32_t side = std::max(info.Width, info.Height); side > 1; side /= 2)
        ++chain;
    return std::clamp<uint32_t>(info.MipMapCount, 1, chain);
}

// Stored bytes of one level (after level 0 for palette images).
uint64_t DdsLevelByteCount(const TDdsFormat& format, uint32_t x, uint32_t y) {
    // Sides round up to whole 4 x 4 blocks, so a 5 x 2 level takes 2 x 1 blocks, 16 bytes in DXT1.
    // Widening before the + 3 keeps sides near the 32-bit limit from wrapping to 0.
    if (format.Kind == dkCompressed)
        return SaturatingMul(SaturatingMul((uint64_t{x} + 3) / 4, (uint64_t{y} + 3) / 4), format.BytesPerBlock);
    return SaturatingMul(SaturatingMul(x, y), format.BytesPerBlock);
}

// A stored pitch of 0 is taken to mean rows without padding.
uint32_t PaletteRowPitch(const TDdsHeaderInfo& info) {
    return info.Pitch == 0 ? info.Width : info.Pitch;
}

[[noreturn]] void Reject(EBadData::Kind kind, const std::string& message) {
    throw EBadData(kind, message);
}

std::string SizeText(uint32_t width, uint32_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

} // namespace

TDdsHeaderInfo ProbeDds(const uint8_t* pData, size_t pSize) {
    // This must come first: the reads below have no bounds checks of their own.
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
    // The depth counts only when its flag is set; otherwise 0 marks the image as flat for all
    // later code.
    info.Depth = (header.dwFlags & DDSD_DEPTH) != 0 ? header.dwDepth : 0;
    info.Pitch = header.dwPitchOrLinearSize;
    info.MipMapCount = (header.dwFlags & DDSD_MIPMAPCOUNT) != 0 ? header.dwMipMapCount : 1;
    // A volume image's pixel format is not examined, so a null Format means an unsupported one
    // only when Depth is 0.
    if (info.Depth == 0)
        info.Format = FindDdsFormat(header.ddspf);
    return info;
}

// Walks the levels just as DecodeDds does, and DecodeDds relies on this total as its bounds check,
// so the two must change together. An 8 x 8 DXT1 image with 4 levels has 4, 1, 1 and 1 blocks of 8
// bytes: 56 bytes after the 128 of the header.
uint64_t DdsByteCount(const TDdsHeaderInfo& pInfo) {
    uint64_t total = DDS_FILE_HEADER_SIZE;
    // One byte per voxel, and a single level whatever the mipmap count says.
    if (pInfo.Depth > 0)
        return SaturatingAdd(total, SaturatingMul(SaturatingMul(pInfo.Width, pInfo.Height), pInfo.Depth));
    if (pInfo.Format == nullptr)
        return total;
    uint32_t x = pInfo.Width;
    uint32_t y = pInfo.Height;
    const uint32_t levels = DdsLevelCount(pInfo);
    for (uint32_t level = 0; level < levels; ++level) {
        // The palette is stored once, ahead of level 0, and only that level uses the pitch. With 5
        // x 3 pixels, a pitch of 8 and 3 levels, the indices take 24, 2 and 1 bytes.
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
    // Each row is read for its full width, so a shorter pitch would let the last row run past the
    // counted bytes: width 8, pitch 4 and 2 rows count 8 bytes but read up to 12.
    if (info.Format != nullptr && info.Format->Kind == dkPalette && PaletteRowPitch(info) < info.Width)
        Reject(EBadData::Kind::Malformed, "DDS palette rows of " + std::to_string(info.Pitch) +
                                              " bytes are shorter than the width " + std::to_string(info.Width));
    // Once this passes, the total fits in size_t, a saturated sum having failed, and the copies
    // below need no further checks. Extra bytes after the last level are accepted.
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

    // Format is not null here: volume images have returned and a flat image without a format was
    // rejected.
    const TDdsFormat& format = *info.Format;
    const uint8_t* palette = nullptr;
    if (format.Kind == dkPalette) {
        // Points into the caller's buffer; the colours are copied out below, so the image keeps no
        // reference to it.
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
            // Widened to size_t before multiplying, as 65535 x 65535 x 4 does not fit in 32 bits.
            out.Data.resize(size_t{x} * y * 4);
            uint8_t* dst = out.Data.data();
            for (uint32_t row = 0; row < y; ++row) {
                const uint8_t* indices = src + row * pitch;
                // Each index becomes its four-byte palette entry. The flags byte lands in the
                // alpha place, which the GL_RGB8 internal format does not store.
                for (uint32_t col = 0; col < x; ++col, dst += 4)
                    std::memcpy(dst, palette + size_t{indices[col]} * 4, 4);
            }
            // Skips the padding of the last row too, matching what DdsByteCount counted for this
            // level.
            src += pitch * y;
        } else {
            // The same function that sized the level for the total, so src ends exactly where the
            // next level starts.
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
