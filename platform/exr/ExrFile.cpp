// The only file that sees the OpenEXR library.
#include "platform/exr/ExrFile.h"

#include "platform/Errors.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <ImfThreading.h>

#include <algorithm>
#include <immintrin.h>
#include <cstddef>
#include <cstring>
#include <mutex>

namespace {

// Collects the file's bytes; the library seeks back to write the table of
// line offsets once the lines are done.
class TMemoryStream : public Imf::OStream {
public:
    TMemoryStream() : Imf::OStream("memory") {}
    void write(const char AData[], int ACount) override {
        if (Position + static_cast<size_t>(ACount) > Bytes.size())
            Bytes.resize(Position + static_cast<size_t>(ACount));
        std::memcpy(Bytes.data() + Position, AData, static_cast<size_t>(ACount));
        Position += static_cast<size_t>(ACount);
    }
    uint64_t tellp() override { return Position; }
    void seekp(uint64_t APosition) override { Position = static_cast<size_t>(APosition); }

    std::vector<uint8_t> Bytes;

private:
    size_t Position = 0;
};

// The library compresses blocks of lines on its own pool of threads, which
// is the process's: it is sized once, to the most any call asked for.
void UseThreads(int32_t AThreads) {
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);
    if (AThreads > Imf::globalThreadCount())
        Imf::setGlobalThreadCount(AThreads);
}

// Eight at a time where the processor converts them itself (a sixth of
// the time of a whole sheet's values one by one); rounded to nearest,
// ties to even, either way.
__attribute__((target("avx,f16c"))) void ToHalvesF16c(const float* AFrom, Imath::half* ATo, size_t ACount) {
    size_t i = 0;
    for (; i + 8 <= ACount; i += 8) {
        const __m128i packed = _mm256_cvtps_ph(_mm256_loadu_ps(AFrom + i), _MM_FROUND_TO_NEAREST_INT);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ATo + i), packed);
    }
    for (; i < ACount; ++i)
        ATo[i] = Imath::half(AFrom[i]);
}

void ToHalves(const float* AFrom, Imath::half* ATo, size_t ACount) {
    static const bool f16c = __builtin_cpu_supports("f16c") && __builtin_cpu_supports("avx");
    if (f16c) {
        ToHalvesF16c(AFrom, ATo, ACount);
        return;
    }
    for (size_t i = 0; i < ACount; ++i)
        ATo[i] = Imath::half(AFrom[i]);
}

const char* CompressionName(Imf::Compression ACompression) {
    switch (ACompression) {
    case Imf::NO_COMPRESSION: return "none";
    case Imf::RLE_COMPRESSION: return "rle";
    case Imf::ZIPS_COMPRESSION: return "zips";
    case Imf::ZIP_COMPRESSION: return "zip";
    case Imf::PIZ_COMPRESSION: return "piz";
    case Imf::PXR24_COMPRESSION: return "pxr24";
    case Imf::B44_COMPRESSION: return "b44";
    case Imf::B44A_COMPRESSION: return "b44a";
    case Imf::DWAA_COMPRESSION: return "dwaa";
    case Imf::DWAB_COMPRESSION: return "dwab";
    default: break;
    }
    return "other";
}

} // namespace

std::vector<uint8_t> EncodeExr(const TExrImage& AImage, TExrCompression ACompression, int32_t AThreads,
                               int32_t AZipLevel) {
    const size_t channels = AImage.Names.size();
    const size_t texels = static_cast<size_t>(std::max(AImage.Width, 0)) * static_cast<size_t>(std::max(AImage.Height, 0));
    if (texels == 0 || channels == 0 || AImage.Values.size() != texels * channels)
        throw EKerbloomError("An OpenEXR image needs pixels and channels, and a value for each.");
    UseThreads(AThreads);
    try {
        Imf::Header header(AImage.Width, AImage.Height);
        header.compression() = ACompression == TExrCompression::Piz ? Imf::PIZ_COMPRESSION : Imf::ZIP_COMPRESSION;
        if (AZipLevel >= 1 && AZipLevel <= 9)
            header.zipCompressionLevel() = AZipLevel;
        // The writer takes the file's own pixel type; rounded to nearest.
        std::vector<Imath::half> halves(AImage.Values.size());
        ToHalves(AImage.Values.data(), halves.data(), halves.size());
        Imf::FrameBuffer frame;
        const size_t xStride = channels * sizeof(Imath::half);
        const size_t yStride = xStride * static_cast<size_t>(AImage.Width);
        for (size_t c = 0; c < channels; ++c) {
            header.channels().insert(AImage.Names[c], Imf::Channel(Imf::HALF));
            char* base = reinterpret_cast<char*>(halves.data() + c);
            frame.insert(AImage.Names[c], Imf::Slice(Imf::HALF, base, xStride, yStride));
        }
        TMemoryStream stream;
        {
            Imf::OutputFile file(stream, header, std::max(AThreads, 1));
            file.setFrameBuffer(frame);
            file.writePixels(AImage.Height);
        }
        return std::move(stream.Bytes);
    } catch (const std::exception& e) {
        throw EKerbloomError(std::string("Could not encode the OpenEXR image: ") + e.what());
    }
}

bool ReadExrFile(const std::string& APath, TExrFileInfo& AInfo, std::string& AError) {
    try {
        Imf::InputFile file(APath.c_str());
        const Imath::Box2i window = file.header().dataWindow();
        TExrImage& image = AInfo.Image;
        image = {};
        image.Width = window.max.x - window.min.x + 1;
        image.Height = window.max.y - window.min.y + 1;
        AInfo.Compression = CompressionName(file.header().compression());
        AInfo.AllHalf = true;
        for (auto it = file.header().channels().begin(); it != file.header().channels().end(); ++it) {
            image.Names.push_back(it.name());
            AInfo.AllHalf = AInfo.AllHalf && it.channel().type == Imf::HALF;
        }
        const size_t channels = image.Names.size();
        image.Values.assign(static_cast<size_t>(image.Width) * static_cast<size_t>(image.Height) * channels, 0.0f);
        Imf::FrameBuffer frame;
        const size_t xStride = channels * sizeof(float);
        const size_t yStride = xStride * static_cast<size_t>(image.Width);
        for (size_t c = 0; c < channels; ++c) {
            // The slice's origin is the data window's corner.
            char* base = reinterpret_cast<char*>(image.Values.data() + c) -
                         static_cast<ptrdiff_t>(window.min.x) * static_cast<ptrdiff_t>(xStride) -
                         static_cast<ptrdiff_t>(window.min.y) * static_cast<ptrdiff_t>(yStride);
            frame.insert(image.Names[c], Imf::Slice(Imf::FLOAT, base, xStride, yStride));
        }
        file.setFrameBuffer(frame);
        file.readPixels(window.min.y, window.max.y);
        return true;
    } catch (const std::exception& e) {
        AError = e.what();
        return false;
    }
}
