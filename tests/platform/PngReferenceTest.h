// libpng, used directly by the tests as an independent reference: it reads
// what our writer and the capture produce, and writes the kinds of PNG our
// reader must accept (palette, grey, 16-bit, interlaced, tRNS).
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

// A PNG chunk's length or CRC, stored most significant byte first.
inline uint32_t ReadBigEndian(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

namespace pngref {

struct TReadResult {
    uint32_t Width = 0, Height = 0;
    int ColourType = -1, BitDepth = 0, Interlace = 0;
    std::vector<uint8_t> Rgba; // expanded to 8-bit RGBA, top row first
};

struct TSource {
    const std::vector<uint8_t>* Bytes;
    size_t Pos;
};

inline void ReadBytes(png_structp png, png_bytep data, png_size_t size) {
    auto* src = static_cast<TSource*>(png_get_io_ptr(png));
    if (src->Pos + size > src->Bytes->size())
        png_error(png, "file ends early");
    std::memcpy(data, src->Bytes->data() + src->Pos, size);
    src->Pos += size;
}

// Returns false (and leaves result partly filled) when libpng rejects the file.
inline bool Read(const std::vector<uint8_t>& file, TReadResult& result) {
    TSource source{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, ReadBytes);
    png_read_info(png, info);
    result.Width = png_get_image_width(png, info);
    result.Height = png_get_image_height(png, info);
    result.ColourType = png_get_color_type(png, info);
    result.BitDepth = png_get_bit_depth(png, info);
    result.Interlace = png_get_interlace_type(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    result.Rgba.assign(size_t(result.Width) * result.Height * 4, 0);
    rows.resize(result.Height);
    for (uint32_t y = 0; y < result.Height; ++y)
        rows[y] = result.Rgba.data() + size_t(y) * result.Width * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

inline TReadResult Read(const std::vector<uint8_t>& file) {
    TReadResult result;
    if (!Read(file, result))
        throw std::runtime_error("libpng rejected the file");
    return result;
}

// What to write: Samples holds the rows as PNG stores them (packed below
// 8 bits, big-endian at 16), top row first.
struct TWriteSpec {
    uint32_t Width = 0, Height = 0;
    int ColourType = PNG_COLOR_TYPE_RGB_ALPHA, BitDepth = 8, Interlace = PNG_INTERLACE_NONE;
    std::vector<png_color> Palette;
    std::vector<uint8_t> TrnsAlpha;  // palette transparency
    bool HasTrnsColour = false;      // grey or RGB colour key
    png_color_16 TrnsColour{};
    int Filters = PNG_ALL_FILTERS; // the row filters libpng may choose from
    std::vector<uint8_t> Samples;
};

inline void AppendBytes(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

inline void NoFlush(png_structp) {}

inline std::vector<uint8_t> Write(const TWriteSpec& spec) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows(spec.Height);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not write the file");
    }
    {
        png_set_write_fn(png, &out, AppendBytes, NoFlush);
        png_set_IHDR(png, info, spec.Width, spec.Height, spec.BitDepth, spec.ColourType, spec.Interlace,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (!spec.Palette.empty())
            png_set_PLTE(png, info, spec.Palette.data(), int(spec.Palette.size()));
        if (!spec.TrnsAlpha.empty() || spec.HasTrnsColour) {
            png_color_16 colour = spec.TrnsColour;
            png_set_tRNS(png, info, spec.TrnsAlpha.empty() ? nullptr : spec.TrnsAlpha.data(),
                         int(spec.TrnsAlpha.size()), spec.HasTrnsColour ? &colour : nullptr);
        }
        png_set_filter(png, PNG_FILTER_TYPE_BASE, spec.Filters);
        png_write_info(png, info);
        const size_t rowBytes = png_get_rowbytes(png, info);
        if (spec.Samples.size() != rowBytes * spec.Height)
            png_error(png, "sample buffer has the wrong size");
        for (uint32_t y = 0; y < spec.Height; ++y)
            rows[y] = const_cast<png_bytep>(spec.Samples.data()) + y * rowBytes;
        png_write_image(png, rows.data());
        png_write_end(png, info);
    }
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace pngref
