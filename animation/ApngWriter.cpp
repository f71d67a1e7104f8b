// Animated PNG: each frame goes through our PNG writer, and its image data
// is moved into the animation's chunks. acTL announces the frame count and
// endless looping; every frame has an fcTL (full canvas, delay 1/fps, or
// 1/(fps * frames per cell) with in-betweens, replacing the canvas, so alpha
// never accumulates across frames); frame 0's data stays in IDAT so it is
// the still image too; later frames' data goes in fdAT. fcTL and fdAT share one sequence counter from 0.
#include "AnimationEncoders.h"

#include "platform/Errors.h"
#include "platform/gdiplus/PngCodec.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr uint8_t Signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
// The largest chunk data PNG allows.
constexpr size_t MaxChunkData = 0x7FFFFFFFu;

uint32_t GetBigEndian(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void AppendBigEndian(std::vector<uint8_t>& out, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    out.insert(out.end(), b, b + 4);
}

void AppendBigEndian16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// Appends a chunk whose data is prefix (if any) followed by data.
void AppendChunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* prefix, size_t prefixSize,
                 const uint8_t* data, size_t size) {
    AppendBigEndian(out, static_cast<uint32_t>(prefixSize + size));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), prefix, prefix + prefixSize);
    out.insert(out.end(), data, data + size);
    AppendBigEndian(out, libdeflate_crc32(0, out.data() + typeAt, 4 + prefixSize + size));
}

// The parts of one of our writer's files the animation needs.
struct TEncodedFrame {
    std::vector<uint8_t> File;
    size_t HeaderAt = 0;                             // IHDR's data
    std::vector<std::pair<size_t, size_t>> ImageData; // IDAT data: offset, size
};

// Walks the chunks of a file our writer just made; a file it cannot walk
// means the writer and this code disagree, which is our fault, not the user's.
TEncodedFrame EncodeFrame(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) {
    TEncodedFrame frame;
    frame.File = EncodePng(rgba.data(), width, height, true);
    const std::vector<uint8_t>& f = frame.File;
    if (f.size() < sizeof(Signature) || std::memcmp(f.data(), Signature, sizeof(Signature)) != 0)
        throw EKerbloomError("The PNG writer produced no PNG file for an animation frame.");
    for (size_t pos = sizeof(Signature); pos + 12 <= f.size();) {
        const size_t length = GetBigEndian(&f[pos]);
        if (length > f.size() - pos - 12)
            break;
        const uint8_t* type = &f[pos + 4];
        if (std::memcmp(type, "IHDR", 4) == 0 && length == 13)
            frame.HeaderAt = pos + 8;
        else if (std::memcmp(type, "IDAT", 4) == 0)
            frame.ImageData.emplace_back(pos + 8, length);
        else if (std::memcmp(type, "IEND", 4) == 0) {
            if (!frame.HeaderAt || frame.ImageData.empty())
                break;
            return frame;
        }
        pos += 12 + length;
    }
    throw EKerbloomError("The PNG writer made a frame that cannot be put into an animation.");
}

void AppendFrameControl(std::vector<uint8_t>& out, uint32_t& sequence, uint32_t width, uint32_t height, int rate) {
    std::vector<uint8_t> data;
    AppendBigEndian(data, sequence++);
    AppendBigEndian(data, width);
    AppendBigEndian(data, height);
    AppendBigEndian(data, 0); // x offset
    AppendBigEndian(data, 0); // y offset
    AppendBigEndian16(data, 1);
    AppendBigEndian16(data, static_cast<uint16_t>(rate));
    data.push_back(0); // dispose: none; the next frame covers the canvas anyway
    data.push_back(0); // blend: source, the frame replaces the canvas
    AppendChunk(out, "fcTL", nullptr, 0, data.data(), data.size());
}

} // namespace

std::vector<uint8_t> EncodeAnimatedPng(const TSheetFrames& frames, int fps) {
    const uint32_t width = frames.FrameWidth(), height = frames.FrameHeight();
    std::vector<uint8_t> out(Signature, Signature + sizeof(Signature));
    std::vector<uint8_t> rgba;
    uint32_t sequence = 0;
    for (int index = 0; index < frames.FrameCount(); ++index) {
        frames.Frame(index, rgba);
        const TEncodedFrame frame = EncodeFrame(rgba, width, height);
        if (index == 0) {
            AppendChunk(out, "IHDR", nullptr, 0, &frame.File[frame.HeaderAt], 13);
            std::vector<uint8_t> control;
            AppendBigEndian(control, static_cast<uint32_t>(frames.FrameCount()));
            AppendBigEndian(control, 0); // plays: 0 loops forever
            AppendChunk(out, "acTL", nullptr, 0, control.data(), control.size());
        }
        AppendFrameControl(out, sequence, width, height, fps * frames.FramesPerCell());
        for (const auto& [offset, size] : frame.ImageData) {
            const uint8_t* data = &frame.File[offset];
            if (index == 0) {
                AppendChunk(out, "IDAT", nullptr, 0, data, size);
                continue;
            }
            // fdAT carries a sequence number before the data, so a chunk as
            // large as the largest IDAT is split in two.
            for (size_t done = 0, part = 0; done < size; done += part) {
                part = std::min(size - done, MaxChunkData - 4);
                const uint8_t number[4] = {uint8_t(sequence >> 24), uint8_t(sequence >> 16), uint8_t(sequence >> 8),
                                           uint8_t(sequence)};
                ++sequence;
                AppendChunk(out, "fdAT", number, 4, data + done, part);
            }
        }
    }
    AppendChunk(out, "IEND", nullptr, 0, nullptr, 0);
    return out;
}
