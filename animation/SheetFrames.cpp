// See SheetFrames.h.
#include "SheetFrames.h"

#include "sheet/MotionVectors.h"
#include "sheet/SheetLayout.h"
#include "platform/Errors.h"

#include <algorithm>
#include <cmath>

namespace {

// The source texels and weights that make each output texel along one axis.
struct TAxisTaps {
    std::vector<uint32_t> First; // first source texel of output o
    std::vector<uint32_t> Count; // how many follow
    std::vector<float> Weights;  // Count[o] weights per output, in order
    std::vector<size_t> Offset;  // where output o's weights start
};

TAxisTaps MakeTaps(uint32_t source, uint32_t target) {
    TAxisTaps taps;
    taps.First.resize(target);
    taps.Count.resize(target);
    taps.Offset.resize(target);
    const double scale = double(source) / target;
    for (uint32_t o = 0; o < target; ++o) {
        taps.Offset[o] = taps.Weights.size();
        if (source > target) {
            // The output texel covers [start, end) of the source: each source
            // texel counts with the part of it that lies inside.
            const double start = o * scale, end = (o + 1) * scale;
            const uint32_t first = static_cast<uint32_t>(start);
            const uint32_t last = std::min<uint32_t>(source, static_cast<uint32_t>(std::ceil(end)));
            taps.First[o] = first;
            taps.Count[o] = last - first;
            for (uint32_t p = first; p < last; ++p)
                taps.Weights.push_back(static_cast<float>((std::min(end, p + 1.0) - std::max(start, double(p))) / scale));
        } else {
            // Texel centres line up; the edges repeat the cell's own border
            // texel instead of reaching into the neighbouring cell.
            const double pos = std::clamp((o + 0.5) * scale - 0.5, 0.0, double(source - 1));
            const uint32_t p0 = static_cast<uint32_t>(pos);
            const float t = static_cast<float>(pos - p0);
            taps.First[o] = p0;
            if (p0 + 1 < source && t > 0) {
                taps.Count[o] = 2;
                taps.Weights.push_back(1 - t);
                taps.Weights.push_back(t);
            } else {
                taps.Count[o] = 1;
                taps.Weights.push_back(1);
            }
        }
    }
    return taps;
}

uint8_t ToByte(float v) {
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// A cw x ch image of `channels` values a texel resampled to width x height,
// one axis after the other.
std::vector<float> Resample(const std::vector<float>& source, int channels, uint32_t cw, uint32_t ch, uint32_t width,
                            uint32_t height) {
    const size_t n = size_t(channels);
    const TAxisTaps across = MakeTaps(cw, width), down = MakeTaps(ch, height);
    std::vector<float> rows(size_t(width) * ch * n, 0.0f);
    for (uint32_t y = 0; y < ch; ++y)
        for (uint32_t o = 0; o < width; ++o) {
            float* dst = &rows[(size_t(y) * width + o) * n];
            for (uint32_t k = 0; k < across.Count[o]; ++k) {
                const float w = across.Weights[across.Offset[o] + k];
                const float* src = &source[(size_t(y) * cw + across.First[o] + k) * n];
                for (size_t c = 0; c < n; ++c)
                    dst[c] += w * src[c];
            }
        }
    std::vector<float> out(size_t(width) * height * n, 0.0f);
    for (uint32_t o = 0; o < height; ++o)
        for (uint32_t x = 0; x < width; ++x) {
            float* dst = &out[(size_t(o) * width + x) * n];
            for (uint32_t k = 0; k < down.Count[o]; ++k) {
                const float w = down.Weights[down.Offset[o] + k];
                const float* src = &rows[(size_t(down.First[o] + k) * width + x) * n];
                for (size_t c = 0; c < n; ++c)
                    dst[c] += w * src[c];
            }
        }
    return out;
}

// Premultiplied colour and alpha, 0 to 255, as straight 8-bit RGBA.
void Unpremultiply(const float* p, uint8_t* out) {
    const uint8_t alpha = ToByte(p[3]);
    out[3] = alpha;
    // Divided by the unrounded alpha: it is what the weights summed to.
    const float unpremultiply = alpha ? 255.0f / p[3] : 0.0f;
    for (int c = 0; c < 3; ++c)
        out[c] = ToByte(p[c] * unpremultiply);
}

// Straight 8-bit RGBA as the premultiplied 0..1 image the blend takes.
TCellImage PremultipliedCell(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) {
    TCellImage cell;
    cell.Width = int32_t(width);
    cell.Height = int32_t(height);
    cell.Rgba.resize(rgba.size());
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const float a = rgba[i + 3] / 255.0f;
        for (int c = 0; c < 3; ++c)
            cell.Rgba[i + c] = rgba[i + c] / 255.0f * a;
        cell.Rgba[i + 3] = a;
    }
    return cell;
}

} // namespace

TSheetFrames::TSheetFrames(const TSheetPixels& sheet, int cells, bool flip, int size)
    : Sheet(sheet), Cells(cells), Flip(flip) {
    if (!sheet.Argb || sheet.Width == 0 || sheet.Height == 0)
        throw EKerbloomError("There is no sprite sheet to animate.");
    if (cells < 1 || uint32_t(cells) > sheet.Width || uint32_t(cells) > sheet.Height)
        throw EKerbloomError("A sheet of " + std::to_string(sheet.Width) + "x" + std::to_string(sheet.Height) +
                             " pixels cannot hold a grid of " + std::to_string(cells) + "x" +
                             std::to_string(cells) + " frames.");
    Width = sheet.Width / uint32_t(cells);
    Height = sheet.Height / uint32_t(cells);
    if (size > 0) {
        // The longer side becomes size, the other keeps the cell's shape.
        auto scaled = [&](uint32_t side, uint32_t longer) {
            return std::max<uint32_t>(1, static_cast<uint32_t>((uint64_t(side) * uint32_t(size) + longer / 2) / longer));
        };
        if (Width >= Height) {
            Height = scaled(Height, Width);
            Width = uint32_t(size);
        } else {
            Width = scaled(Width, Height);
            Height = uint32_t(size);
        }
    }
}

TCellRect TSheetFrames::CellOfFrame(int index) const {
    TSheetLayout layout;
    layout.Cells = Cells;
    layout.Flip = Flip;
    int32_t column = 0, row = 0;
    FrameCell(layout, index, column, row);
    // The sheet need not be square: each axis is cut along its own side.
    auto edge = [&](uint32_t side, int32_t k) { return static_cast<uint32_t>(CellEdge(side, Cells, k)); };
    return {edge(Sheet.Width, column), edge(Sheet.Height, row), edge(Sheet.Width, column + 1),
            edge(Sheet.Height, row + 1)};
}

void TSheetFrames::CellFrame(int index, std::vector<uint8_t>& rgba) const {
    const TCellRect cell = CellOfFrame(index);
    const uint32_t cw = cell.X1 - cell.X0, ch = cell.Y1 - cell.Y0;
    rgba.resize(size_t(Width) * Height * 4);
    auto texel = [&](uint32_t x, uint32_t y) { return Sheet.Argb[size_t(cell.Y0 + y) * Sheet.Width + cell.X0 + x]; };

    if (cw == Width && ch == Height && !Sheet.Premultiplied) {
        uint8_t* out = rgba.data();
        for (uint32_t y = 0; y < ch; ++y)
            for (uint32_t x = 0; x < cw; ++x, out += 4) {
                const uint32_t v = texel(x, y);
                out[0] = uint8_t(v >> 16);
                out[1] = uint8_t(v >> 8);
                out[2] = uint8_t(v);
                out[3] = uint8_t(v >> 24);
            }
        return;
    }

    // Premultiplied, so a transparent texel adds nothing to its neighbours'
    // colour: edges against transparency keep their colour instead of
    // darkening towards the (usually black) colour of empty texels.
    std::vector<float> source(size_t(cw) * ch * 4);
    for (uint32_t y = 0; y < ch; ++y)
        for (uint32_t x = 0; x < cw; ++x) {
            const uint32_t v = texel(x, y);
            const float a = Sheet.Premultiplied ? 1.0f : float(v >> 24) / 255.0f;
            float* p = &source[(size_t(y) * cw + x) * 4];
            p[0] = float((v >> 16) & 0xFF) * a;
            p[1] = float((v >> 8) & 0xFF) * a;
            p[2] = float(v & 0xFF) * a;
            p[3] = float(v >> 24);
        }

    if (cw == Width && ch == Height) {
        for (size_t i = 0; i < size_t(Width) * Height; ++i)
            Unpremultiply(&source[i * 4], &rgba[i * 4]);
        return;
    }
    const std::vector<float> scaled = Resample(source, 4, cw, ch, Width, Height);
    for (size_t i = 0; i < size_t(Width) * Height; ++i)
        Unpremultiply(&scaled[i * 4], &rgba[i * 4]);
}

void TSheetFrames::SetMotion(const TMotionField& field, bool loop, int inBetween) {
    if (field.Size <= 0 || uint32_t(field.Size) != Sheet.Width || uint32_t(field.Size) != Sheet.Height)
        throw EKerbloomError("The motion vectors do not match the sprite sheet they should move.");
    Motion = &field;
    Loop = loop;
    InBetween = std::max(inBetween, 0);
}

TCellMotion TSheetFrames::CellMotion(int index) const {
    const TCellRect cell = CellOfFrame(index);
    const uint32_t cw = cell.X1 - cell.X0, ch = cell.Y1 - cell.Y0;
    std::vector<float> source(size_t(cw) * ch * 2);
    for (uint32_t y = 0; y < ch; ++y)
        for (uint32_t x = 0; x < cw; ++x) {
            const size_t from = size_t(cell.Y0 + y) * size_t(Motion->Size) + cell.X0 + x;
            source[(size_t(y) * cw + x) * 2] = Motion->U[from];
            source[(size_t(y) * cw + x) * 2 + 1] = Motion->V[from];
        }
    // Vectors are in cell units, so they keep their values at any size.
    const std::vector<float> scaled = Resample(source, 2, cw, ch, Width, Height);
    TCellMotion motion;
    motion.Width = int32_t(Width);
    motion.Height = int32_t(Height);
    motion.U.resize(size_t(Width) * Height);
    motion.V.resize(motion.U.size());
    for (size_t i = 0; i < motion.U.size(); ++i) {
        motion.U[i] = scaled[i * 2];
        motion.V[i] = scaled[i * 2 + 1];
    }
    return motion;
}

void TSheetFrames::Frame(int index, std::vector<uint8_t>& rgba) const {
    const int perCell = FramesPerCell();
    BlendedFrame(index / perCell, float(index % perCell) / float(perCell), rgba);
}

void TSheetFrames::BlendedFrame(int cell, float t, std::vector<uint8_t>& rgba) const {
    int next = cell + 1;
    if (next >= CellCount())
        next = Loop ? 0 : -1;
    if (!Motion || !(t > 0) || next < 0) {
        CellFrame(cell, rgba);
        return;
    }
    std::vector<uint8_t> pixels;
    CellFrame(cell, pixels);
    const TCellImage a = PremultipliedCell(pixels, Width, Height);
    CellFrame(next, pixels);
    const TCellImage b = PremultipliedCell(pixels, Width, Height);
    // The animation shows straight alpha, so its in-betweens mix
    // premultiplied colour, whatever alpha mode the sheet was written in.
    const TCellImage blended = BlendAlongMotion(a, CellMotion(cell), b, CellMotion(next), std::min(t, 1.0f));
    rgba.resize(size_t(Width) * Height * 4);
    for (size_t i = 0; i < size_t(Width) * Height; ++i) {
        float p[4];
        for (int c = 0; c < 4; ++c)
            p[c] = blended.Rgba[i * 4 + c] * 255.0f;
        Unpremultiply(p, &rgba[i * 4]);
    }
}
