// JPEG decoding through libjpeg-turbo. libjpeg reports fatal errors through
// a callback that must not return; ours longjmps back into DecodeWithLibjpeg,
// a function that holds no object with a destructor, and the session guard
// of the caller destroys the decompressor on every path.
#include "textures/Jpeg.h"

#include "platform/Errors.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstring>
#include <optional>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

namespace {

struct TJpegSession {
    jpeg_decompress_struct Info;
    jpeg_error_mgr Errors;
    jpeg_progress_mgr Progress;
    std::jmp_buf Escape;
    EBadData::Kind FailureKind = EBadData::Kind::Malformed;
    uint32_t Width = 0;
    uint32_t Height = 0;
    char Message[JMSG_LENGTH_MAX] = {};

    TJpegSession() {
        std::memset(&Info, 0, sizeof Info);
        std::memset(&Errors, 0, sizeof Errors);
        std::memset(&Progress, 0, sizeof Progress);
    }
    ~TJpegSession() { jpeg_destroy_decompress(&Info); }
    TJpegSession(const TJpegSession&) = delete;
    TJpegSession& operator=(const TJpegSession&) = delete;
};

TJpegSession& SessionOf(j_common_ptr info) { return *static_cast<TJpegSession*>(info->client_data); }

[[noreturn]] void ErrorExit(j_common_ptr info) {
    TJpegSession& s = SessionOf(info);
    (*info->err->format_message)(info, s.Message);
    std::longjmp(s.Escape, 1);
}

// How a warning of libjpeg's ends the decode, if it does. It warns of data
// that ends early or does not decode and carries on, padding the rest of
// the image with grey or with what it could guess, and calls that a
// success; a file with a cut-off end (an end marker after the first third,
// say) would be accepted. Warnings about metadata we do not use stay silent.
std::optional<EBadData::Kind> WarningFailure(int code) {
    switch (code) {
    case JWRN_JPEG_EOF:    // the bytes end
    case JWRN_HIT_MARKER:  // a marker (the end marker) comes before the image data does
        return EBadData::Kind::Truncated;
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
        return EBadData::Kind::Malformed;
    default:
        return std::nullopt;
    }
}

void EmitMessage(j_common_ptr info, int level) {
    if (level >= 0)
        return;  // trace messages
    if (const std::optional<EBadData::Kind> kind = WarningFailure(info->err->msg_code)) {
        TJpegSession& s = SessionOf(info);
        s.FailureKind = *kind;
        (*info->err->format_message)(info, s.Message);
        std::longjmp(s.Escape, 1);
    }
}

// Whether the file's size can hold the image its header claims. Every 8x8
// block of a Huffman-coded file costs at least one bit (its DC code, in
// every mode), so a file of a few kilobytes that claims 8192 x 8192 pixels
// is refused before a pixel buffer is allocated. Arithmetic coding can
// store a flat image in far less and is not held to this.
bool SizeCanHoldImage(const jpeg_decompress_struct& info, size_t size) {
    if (info.arith_code)
        return true;
    uint64_t blocks = 0;
    for (int c = 0; c < info.num_components; ++c)
        blocks = std::max<uint64_t>(blocks, uint64_t(info.comp_info[c].width_in_blocks) *
                                                info.comp_info[c].height_in_blocks);
    return uint64_t(size) * 8 >= blocks;
}

void OutputMessage(j_common_ptr) {}

// A progressive file may hold any number of scans, each one a pass over the
// whole image; real encoders write about ten. Thousands of tiny scans would
// keep the decoder busy for minutes on a few kilobytes.
constexpr int MaxJpegScans = 500;

void CheckProgress(j_common_ptr info) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > MaxJpegScans) {
        TJpegSession& s = SessionOf(info);
        std::snprintf(s.Message, sizeof s.Message, "JPEG file has more than %d scans", MaxJpegScans);
        std::longjmp(s.Escape, 1);
    }
}

void CmykRowToRgba(uint8_t* row, uint32_t width, bool inverted) {
    for (uint32_t x = 0; x < width; ++x, row += 4) {
        unsigned c = row[0], m = row[1], y = row[2], k = row[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        // Values now say how much of each colour is left, not how much ink.
        row[0] = static_cast<uint8_t>((c * k + 127) / 255);
        row[1] = static_cast<uint8_t>((m * k + 127) / 255);
        row[2] = static_cast<uint8_t>((y * k + 127) / 255);
        row[3] = 255;
    }
}

// Runs libjpeg from header to last scanline, or through the header only
// when image is null. Returns false with s.Message and s.FailureKind set
// when it gives up. The pixel buffer lives in the caller; nothing here has a
// destructor the longjmp could skip.
bool DecodeWithLibjpeg(TJpegSession& s, const uint8_t* data, size_t size, TDecodedImage* image) {
    s.Info.err = jpeg_std_error(&s.Errors);
    s.Errors.error_exit = ErrorExit;
    s.Errors.emit_message = EmitMessage;
    s.Errors.output_message = OutputMessage;
    s.Info.client_data = &s;
    if (setjmp(s.Escape))
        return false;
    jpeg_create_decompress(&s.Info);
    s.Progress.progress_monitor = CheckProgress;
    s.Info.progress = &s.Progress;
    jpeg_mem_src(&s.Info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&s.Info, TRUE);

    const uint64_t width = s.Info.image_width, height = s.Info.image_height;
    if (width > MaxJpegSide || height > MaxJpegSide || width * height > MaxJpegPixels) {
        s.FailureKind = EBadData::Kind::Unsupported;
        std::snprintf(s.Message, sizeof s.Message, "JPEG image of %llu x %llu pixels is larger than we read",
                      static_cast<unsigned long long>(width), static_cast<unsigned long long>(height));
        return false;
    }
    if (!SizeCanHoldImage(s.Info, size)) {
        s.FailureKind = EBadData::Kind::Truncated;
        std::snprintf(s.Message, sizeof s.Message, "JPEG data of %llu bytes cannot hold an image of %llu x %llu pixels",
                      static_cast<unsigned long long>(size), static_cast<unsigned long long>(width),
                      static_cast<unsigned long long>(height));
        return false;
    }
    s.Width = static_cast<uint32_t>(width);
    s.Height = static_cast<uint32_t>(height);
    if (!image)
        return true;

    const bool cmyk = s.Info.jpeg_color_space == JCS_CMYK || s.Info.jpeg_color_space == JCS_YCCK;
    s.Info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&s.Info);
    if (s.Info.output_components != 4 || s.Info.output_width != width || s.Info.output_height != height) {
        std::snprintf(s.Message, sizeof s.Message, "JPEG decoder delivered an unexpected pixel layout");
        return false;
    }

    image->Width = s.Width;
    image->Height = s.Height;
    image->Channels = 4;
    image->Pixels.resize(static_cast<size_t>(width * height * 4));
    const size_t stride = static_cast<size_t>(width) * 4;
    while (s.Info.output_scanline < s.Info.output_height) {
        // Scanline y (top first) goes to row height - 1 - y: bottom row first.
        JSAMPROW row = image->Pixels.data() + (image->Height - 1 - s.Info.output_scanline) * stride;
        if (jpeg_read_scanlines(&s.Info, &row, 1) != 1) {
            s.FailureKind = EBadData::Kind::Truncated;
            std::snprintf(s.Message, sizeof s.Message, "JPEG data ends before the last scanline");
            return false;
        }
        if (cmyk)
            CmykRowToRgba(row, image->Width, s.Info.saw_Adobe_marker);
    }
    jpeg_finish_decompress(&s.Info);
    return true;
}

} // namespace

TJpegHeader ProbeJpeg(const uint8_t* data, size_t size) {
    TJpegSession session;
    if (!DecodeWithLibjpeg(session, data, size, nullptr))
        throw EBadData(session.FailureKind, std::string("JPEG: ") + session.Message);
    return TJpegHeader{session.Width, session.Height};
}

TDecodedImage DecodeJpeg(const uint8_t* data, size_t size) {
    TJpegSession session;
    TDecodedImage image;
    if (!DecodeWithLibjpeg(session, data, size, &image))
        throw EBadData(session.FailureKind, std::string("JPEG: ") + session.Message);
    return image;
}
