// See Decoders.h.
#include "Decoders.h"

#include "animation/Animation.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/gdiplus/PngCodec.h"

#include <gif_lib.h>
#include <libdeflate.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>

namespace {

// Turns WebP, GIF and APNG files into one form the tests can compare: canvas size, loop count, a
// delay in milliseconds per frame and each frame as a whole RGBA canvas. DecodeAnimation reads the
// file and picks the decoder by its name. libwebp composes its frames itself, GIF frames are
// painted here onto a running canvas, and APNG is taken apart chunk by chunk, with each frame
// rebuilt as a still PNG for DecodePng. Failures found while decoding are reported in Error, and
// what was decoded before them may remain in the result.
uint32_t Big32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void PutBig32(std::vector<uint8_t>& out, uint32_t v) {
    out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

// The length counts the data alone, while the CRC covers the type and the data, hence size + 4.
// The start is kept as an index because the inserts may move the buffer. type must point to four
// characters.
void PutChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
    PutBig32(out, uint32_t(size));
    const size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    PutBig32(out, libdeflate_crc32(0, &out[at], size + 4));
}

// Read state handed to giflib as its user data. The bytes are not owned and must outlive the GIF
// handle; Position never passes their end.
struct TGifReader {
    const std::vector<uint8_t>* File;
    size_t Position = 0;
};

// giflib's read callback. Near the end it returns fewer bytes than asked, and 0 once all are read,
// which giflib takes as a failed read.
int ReadGifBytes(GifFileType* gif, GifByteType* out, int size) {
    auto* r = static_cast<TGifReader*>(gif->UserData);
    const size_t n = std::min(size_t(size), r->File->size() - r->Position);
    std::memcpy(out, r->File->data() + r->Position, n);
    r->Position += n;
    return int(n);
}

} // namespace

TDecodedAnimation DecodeWebPAnimation(const std::vector<uint8_t>& file) {
    TDecodedAnimation a;
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    // MODE_RGBA gives straight alpha, as Frames promises; libwebp's MODE_rgbA would give
    // premultiplied colours.
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData data{file.data(), file.size()};
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) {
        a.Error = "libwebp cannot read the file";
        return a;
    }
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(decoder, &info);
    a.Width = info.canvas_width;
    a.Height = info.canvas_height;
    a.LoopCount = int(info.loop_count);
    // libwebp reports when each frame ends, counted from the start of the animation, so a delay is
    // the difference of two timestamps: 42 and 84 give 42 and 42.
    int previous = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        uint8_t* pixels = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder, &pixels, &timestamp)) {
            a.Error = "libwebp cannot decode frame " + std::to_string(a.Frames.size());
            // Leaves the loop rather than the function, so that the decoder is still deleted. The
            // frame count check below then keeps this error instead of replacing it.
            break;
        }
        // The pixels belong to the decoder and are overwritten by the next frame, so they are
        // copied.
        a.Frames.emplace_back(pixels, pixels + size_t(a.Width) * a.Height * 4);
        a.DelaysMs.push_back(timestamp - previous);
        previous = timestamp;
    }
    if (a.Frames.size() != info.frame_count && a.Error.empty())
        a.Error = "the header announces " + std::to_string(info.frame_count) + " frames";
    WebPAnimDecoderDelete(decoder);
    return a;
}

TDecodedAnimation DecodeGifAnimation(const std::vector<uint8_t>& file) {
    TDecodedAnimation a;
    TGifReader reader{&file};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadGifBytes, &error);
    if (!gif || DGifSlurp(gif) != GIF_OK) {
        // The reason is in error when opening failed and in the handle when reading failed. It is
        // turned into text before the handle is closed and freed.
        a.Error = std::string("giflib cannot read the file: ") + GifErrorString(gif ? gif->Error : error);
        if (gif)
            DGifCloseFile(gif, &error);
        return a;
    }
    a.Width = uint32_t(gif->SWidth);
    a.Height = uint32_t(gif->SHeight);
    // Starts fully transparent and is carried from frame to frame: pixels a frame does not paint
    // keep what earlier frames left. Each frame stores a copy.
    std::vector<uint8_t> canvas(size_t(a.Width) * a.Height * 4, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        // The loop count takes two blocks, the application name and then three bytes: 1, low byte,
        // high byte. So 1, 0, 0 means forever and 1, 44, 1 means 300. The bound keeps the
        // following block in range; without such a pair LoopCount stays -1.
        for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& b = image.ExtensionBlocks[e];
            const ExtensionBlock& next = image.ExtensionBlocks[e + 1];
            if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 && next.ByteCount == 3 && next.Bytes[0] == 1)
                a.LoopCount = next.Bytes[1] | next.Bytes[2] << 8;
        }
        GraphicsControlBlock control{};
        DGifSavedExtensionToGCB(gif, i, &control);
        a.DelaysMs.push_back(control.DelayTime * 10.0);
        // A frame's own colour table takes precedence over the file's shared one. With neither,
        // map is null and nothing is painted.
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        const GifImageDesc& d = image.ImageDesc;
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const int index = image.RasterBits[y * d.Width + x];
                // The transparent index and indexes past the colour table leave the canvas as it
                // was. TransparentColor is -1 when the frame has none, which no index equals.
                if (index == control.TransparentColor || !map || index >= map->ColorCount)
                    continue;
                uint8_t* p = &canvas[(size_t(d.Top + y) * a.Width + size_t(d.Left + x)) * 4];
                const GifColorType c = map->Colors[index];
                p[0] = c.Red, p[1] = c.Green, p[2] = c.Blue, p[3] = 255;
            }
        a.Frames.push_back(canvas);
    }
    DGifCloseFile(gif, &error);
    return a;
}

TDecodedAnimation DecodePngAnimation(const std::vector<uint8_t>& file) {
    TDecodedAnimation a;
    std::vector<uint8_t> header; // IHDR's data
    std::vector<std::vector<uint8_t>> imageData;
    std::vector<std::pair<uint32_t, uint32_t>> frameSizes;
    uint32_t expectedSequence = 0, announcedFrames = 0;
    bool sawImageData = false;
    size_t pos = 8;
    // A chunk is at least 12 bytes: length, type and CRC at 4 bytes each. This condition also
    // keeps the subtraction in the length check below from wrapping.
    for (; pos + 12 <= file.size();) {
        const uint32_t length = Big32(&file[pos]);
        if (length > file.size() - pos - 12) {
            a.Error = "a chunk runs past the end";
            return a;
        }
        const std::string type(reinterpret_cast<const char*>(&file[pos + 4]), 4);
        const uint8_t* data = &file[pos + 8];
        if (libdeflate_crc32(0, &file[pos + 4], length + 4) != Big32(data + length)) {
            a.Error = "bad CRC in " + type;
            return a;
        }
        // fcTL and fdAT share one counter from 0, and IDAT carries no number: two frames run fcTL
        // 0, IDAT, fcTL 1, fdAT 2. An error set here does not stop the walk; it is returned after
        // the loop.
        auto sequence = [&] {
            if (length < 4 || Big32(data) != expectedSequence++)
                a.Error = type + " is out of sequence";
        };
        if (type == "IHDR") {
            header.assign(data, data + length);
            a.Width = Big32(data);
            a.Height = Big32(data + 4);
        } else if (type == "acTL") {
            if (sawImageData || !a.Frames.empty())
                a.Error = "acTL comes after image data";
            announcedFrames = Big32(data);
            a.LoopCount = int(Big32(data + 4));
        } else if (type == "fcTL") {
            sequence();
            const uint32_t w = Big32(data + 4), h = Big32(data + 8), x = Big32(data + 12), y = Big32(data + 16);
            // Frames must fill the canvas because each is later decoded alone with the file's own
            // IHDR, with no composing.
            if (x != 0 || y != 0 || w != a.Width || h != a.Height)
                a.Error = "a frame does not cover the canvas";
            // The delay is a fraction of a second in two 16-bit numbers, and by the APNG format a
            // denominator of 0 stands for 100. 1/12 gives 83.3 ms.
            const int num = data[20] << 8 | data[21], den = data[22] << 8 | data[23];
            a.DelaysMs.push_back(1000.0 * num / (den ? den : 100));
            imageData.emplace_back();
        } else if (type == "IDAT") {
            // Exactly one fcTL must have come before IDAT. A plain still PNG has none and is
            // refused here.
            if (imageData.size() != 1)
                a.Error = "IDAT is not frame 0's data";
            sawImageData = true;
            if (!imageData.empty())
                imageData.back().insert(imageData.back().end(), data, data + length);
        } else if (type == "fdAT") {
            sequence();
            // Frame 0's data lies in IDAT, so fdAT needs a second fcTL first. Its leading 4 bytes
            // are the sequence number; what follows is what an IDAT would hold.
            if (imageData.size() < 2)
                a.Error = "fdAT before a later frame's fcTL";
            else
                imageData.back().insert(imageData.back().end(), data + 4, data + length);
        } else if (type == "IEND") {
            break;
        }
        pos += 12 + length;
    }
    if (!a.Error.empty())
        return a;
    if (announcedFrames != imageData.size()) {
        a.Error = "acTL announces " + std::to_string(announcedFrames) + " frames, the file has " +
                  std::to_string(imageData.size());
        return a;
    }
    // Each frame as a still PNG of its own.
    for (const std::vector<uint8_t>& frameData : imageData) {
        std::vector<uint8_t> still = {137, 80, 78, 71, 13, 10, 26, 10};
        PutChunk(still, "IHDR", header.data(), header.size());
        PutChunk(still, "IDAT", frameData.data(), frameData.size());
        PutChunk(still, "IEND", nullptr, 0);
        // A frame that cannot be decoded is reported through Error like the other failures,
        // instead of ending the test with an exception.
        try {
            a.Frames.push_back(DecodePng(still.data(), still.size()).Rgba);
        } catch (const EKerbloomError& e) {
            a.Error = e.what();
            return a;
        }
    }
    return a;
}

// The extension alone chooses the decoder, not the content, so a file whose name does not match
// its format comes back with an error. The file is read before the name is judged.
TDecodedAnimation DecodeAnimation(const std::string& path) {
    const std::vector<uint8_t> file = ReadWholeFile(path);
    switch (AnimationFormatOf(path)) {
    case TAnimationFormat::afWebP: return DecodeWebPAnimation(file);
    case TAnimationFormat::afGif: return DecodeGifAnimation(file);
    case TAnimationFormat::afApng: return DecodePngAnimation(file);
    default: break;
    }
    TDecodedAnimation none;
    none.Error = "not an animation name";
    return none;
}
