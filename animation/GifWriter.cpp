// GIF89a through giflib: the logical screen is one frame, one global
// palette serves every frame, the NETSCAPE2.0 extension asks for endless
// looping, and each frame is a full opaque image after a graphic control
// extension with its delay. GIF has no partial transparency, so frames are
// composited over the background colour first.
#include "AnimationEncoders.h"

#include "GifPalette.h"
#include "platform/Errors.h"

#include <gif_lib.h>

#include <string>

namespace {

// How many texels of all frames the palette is chosen from, at most; spread
// evenly over the frames so that every frame has its say.
constexpr uint64_t PaletteSampleBudget = 1u << 18;

int WriteToVector(GifFileType* gif, const GifByteType* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + size);
    return size;
}

// Frame index over the background, as packed RGB, one value per texel.
void CompositeFrame(const TSheetFrames& frames, int index, TRgb8 background, std::vector<uint8_t>& rgba,
                    std::vector<TPackedRgb>& rgb) {
    frames.Frame(index, rgba);
    rgb.resize(rgba.size() / 4);
    const int bg[3] = {background.R, background.G, background.B};
    for (size_t i = 0; i < rgb.size(); ++i) {
        const uint8_t* p = &rgba[i * 4];
        const int a = p[3];
        TPackedRgb packed = 0;
        for (int ch = 0; ch < 3; ++ch)
            packed = packed << 8 | TPackedRgb((p[ch] * a + bg[ch] * (255 - a) + 127) / 255);
        rgb[i] = packed;
    }
}

class TGifOutput {
public:
    TGifOutput(std::vector<uint8_t>& bytes) {
        int error = 0;
        Gif = EGifOpen(&bytes, WriteToVector, &error);
        if (!Gif)
            Fail(error);
        EGifSetGifVersion(Gif, true);
    }
    ~TGifOutput() {
        if (Gif)
            EGifCloseFile(Gif, nullptr);
    }
    void Check(int result) {
        if (result != GIF_OK)
            Fail(Gif->Error);
    }
    void Close() {
        int error = 0;
        const int result = EGifCloseFile(Gif, &error);
        Gif = nullptr;
        if (result != GIF_OK)
            Fail(error);
    }
    GifFileType* Gif = nullptr;

private:
    [[noreturn]] static void Fail(int error) {
        const char* text = GifErrorString(error);
        throw EKerbloomError(std::string("Could not write the GIF animation: ") + (text ? text : "unknown error") + ".");
    }
};

} // namespace

std::vector<uint8_t> EncodeAnimatedGif(const TSheetFrames& frames, int fps, TRgb8 background) {
    const int width = static_cast<int>(frames.FrameWidth()), height = static_cast<int>(frames.FrameHeight());
    if (width > 65535 || height > 65535)
        throw EKerbloomError("A GIF cannot be wider or higher than 65535 pixels.");
    std::vector<uint8_t> rgba;
    std::vector<TPackedRgb> rgb;

    const uint64_t texels = uint64_t(width) * uint64_t(height) * uint64_t(frames.FrameCount());
    const uint64_t step = texels > PaletteSampleBudget ? (texels + PaletteSampleBudget - 1) / PaletteSampleBudget : 1;
    std::vector<TPackedRgb> samples;
    uint64_t next = 0, position = 0;
    for (int index = 0; index < frames.FrameCount(); ++index) {
        CompositeFrame(frames, index, background, rgba, rgb);
        for (; next < position + rgb.size(); next += step)
            samples.push_back(rgb[size_t(next - position)]);
        position += rgb.size();
    }
    const std::vector<TRgb8> palette = ChoosePalette(std::move(samples), 256);

    // A colour table holds a power of two entries, at least two.
    int tableSize = 2;
    while (tableSize < int(palette.size()))
        tableSize *= 2;
    std::vector<GifColorType> table(size_t(tableSize), GifColorType{0, 0, 0});
    for (size_t i = 0; i < palette.size(); ++i)
        table[i] = {palette[i].R, palette[i].G, palette[i].B};
    ColorMapObject* colourMap = GifMakeMapObject(tableSize, table.data());
    if (!colourMap)
        throw EKerbloomError("Could not write the GIF animation: out of memory.");

    std::vector<uint8_t> bytes;
    try {
        TGifOutput out(bytes);
        out.Check(EGifPutScreenDesc(out.Gif, width, height, 8, 0, colourMap));
        static const char application[] = "NETSCAPE2.0";
        static const uint8_t loop[3] = {1, 0, 0}; // sub-block 1: loop count 0, forever
        out.Check(EGifPutExtensionLeader(out.Gif, APPLICATION_EXT_FUNC_CODE));
        out.Check(EGifPutExtensionBlock(out.Gif, 11, application));
        out.Check(EGifPutExtensionBlock(out.Gif, 3, loop));
        out.Check(EGifPutExtensionTrailer(out.Gif));

        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.UserInputFlag = false;
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];

        TPaletteMapper mapper(palette);
        std::vector<GifPixelType> line(static_cast<size_t>(width));
        for (int index = 0; index < frames.FrameCount(); ++index) {
            CompositeFrame(frames, index, background, rgba, rgb);
            // In-between frames share their sheet frame's delay.
            control.DelayTime = GifFrameDelayCentiseconds(fps, frames.FramesPerCell() - 1, index);
            EGifGCBToExtension(&control, extension);
            out.Check(EGifPutExtension(out.Gif, GRAPHICS_EXT_FUNC_CODE, 4, extension));
            out.Check(EGifPutImageDesc(out.Gif, 0, 0, width, height, false, nullptr));
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x)
                    line[size_t(x)] = mapper.Nearest(rgb[size_t(y) * size_t(width) + size_t(x)]);
                out.Check(EGifPutLine(out.Gif, line.data(), width));
            }
        }
        out.Close();
    } catch (...) {
        GifFreeMapObject(colourMap);
        throw;
    }
    GifFreeMapObject(colourMap);
    return bytes;
}
