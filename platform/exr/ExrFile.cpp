// The only file that sees the OpenEXR library.
#include "platform/exr/ExrFile.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/gdiplus/LargeBuffer.h"

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <ImfThreading.h>

#include <algorithm>
#include <cpuid.h>
#include <immintrin.h>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// Collects the file's bytes; the library seeks back to write the table of
// line offsets once the lines are done.
class TMemoryStream : public Imf::OStream {
public:
    // AExpected: about how many bytes the file will take, reserved at once.
    explicit TMemoryStream(size_t AExpected) : Imf::OStream("memory") { Grow(AExpected); }
    void write(const char AData[], int ACount) override {
        const size_t end = Position + static_cast<size_t>(ACount);
        if (end > Bytes.capacity())
            Grow(std::max(end, Bytes.capacity() * 2));
        if (end > Bytes.size())
            Bytes.resize(end);
        std::memcpy(Bytes.data() + Position, AData, static_cast<size_t>(ACount));
        Position += static_cast<size_t>(ACount);
    }
    uint64_t tellp() override { return Position; }
    void seekp(uint64_t APosition) override { Position = static_cast<size_t>(APosition); }

    std::vector<uint8_t> Bytes;

private:
    void Grow(size_t ACapacity) {
        Bytes.reserve(ACapacity);
        AdviseHugePages(Bytes.data(), Bytes.capacity());
    }

    size_t Position = 0;
};

// A file's bytes in memory, read by the library as a file. Reading past
// the end is the library's "unexpected end of file".
class TMemoryInput : public Imf::IStream {
public:
    TMemoryInput(const uint8_t* AData, size_t ASize)
        : Imf::IStream("memory"), Data(reinterpret_cast<const char*>(AData)), Size(ASize) {}
    bool read(char AData[], int ACount) override {
        if (ACount < 0 || Position > Size || static_cast<uint64_t>(ACount) > Size - Position)
            throw Iex::InputExc("Unexpected end of file.");
        std::memcpy(AData, Data + Position, static_cast<size_t>(ACount));
        Position += static_cast<uint64_t>(ACount);
        return Position < Size;
    }
    uint64_t tellg() override { return Position; }
    void seekg(uint64_t APosition) override { Position = APosition; }
    void clear() override {}

private:
    const char* Data;
    uint64_t Size;
    uint64_t Position = 0;
};

int32_t LittleInt(const uint8_t* AData) {
    int32_t v = 0;
    std::memcpy(&v, AData, 4);  // the format is little-endian, as this machine
    return v;
}

// Whether an attribute's value is exactly its stated size, as the library
// will read it: values of the fixed-size types are read whole whatever the
// size says, a channel list up to its empty name, a preview by its own
// width and height, a list of strings by each string's length. Were they
// to disagree, the library would take the bytes after it for the next
// attribute, beyond what the walk below checked.
bool AttributeValueFits(const std::string& AType, const uint8_t* AValue, size_t ASize) {
    static const struct {
        const char* Type;
        size_t Size;
    } fixed[] = {{"box2i", 16},   {"box2f", 16}, {"chromaticities", 32}, {"compression", 1}, {"double", 8},
                 {"envmap", 1},   {"float", 4},  {"int", 4},             {"keycode", 28},    {"lineOrder", 1},
                 {"m33f", 36},    {"m33d", 72},  {"m44f", 64},           {"m44d", 128},      {"rational", 8},
                 {"tiledesc", 9}, {"timecode", 8}, {"v2i", 8},           {"v2f", 8},         {"v2d", 16},
                 {"v3i", 12},     {"v3f", 12},   {"v3d", 24},            {"deepImageState", 1}};
    for (const auto& f : fixed)
        if (AType == f.Type)
            return ASize == f.Size;
    if (AType == "chlist") {
        size_t at = 0;
        while (at < ASize && AValue[at] != 0) {
            const void* end = std::memchr(AValue + at, 0, ASize - at);
            if (!end)
                return false;
            at = static_cast<size_t>(static_cast<const uint8_t*>(end) - AValue) + 1 + 16;
        }
        return at + 1 == ASize;
    }
    if (AType == "preview") {
        if (ASize < 8)
            return false;
        const uint64_t w = static_cast<uint32_t>(LittleInt(AValue)), h = static_cast<uint32_t>(LittleInt(AValue + 4));
        return w * h * 4 == ASize - 8;
    }
    if (AType == "stringvector") {
        size_t at = 0;
        while (at < ASize) {
            if (ASize - at < 4)
                return false;
            const int32_t length = LittleInt(AValue + at);
            at += 4;
            if (length < 0 || static_cast<size_t>(length) > ASize - at)
                return false;
            at += static_cast<size_t>(length);
        }
        return true;
    }
    return true;  // read by its size: a string, a list of floats, a type the library does not know
}

// Walks the file's headers as the format lays them out (after the magic
// number and version, attributes: a name, a type name, a 32-bit size and
// that many bytes, up to an empty name; in a multi-part file, headers up
// to an empty one) and checks that every attribute's claimed size lies
// within the file, since the library takes memory for an attribute of a
// type it does not know before reading it. An empty string when they do.
std::string HeaderSizesError(const uint8_t* AData, size_t ASize) {
    if (ASize < 8)
        return "it is too short to be an OpenEXR file.";
    const bool multiPart = (AData[5] & 0x10) != 0;
    const size_t longestName = (AData[5] & 0x04) != 0 ? 255 : 31;
    size_t at = 8;
    const auto name = [&](std::string& AName) {
        const size_t limit = std::min(ASize, at + longestName + 1);
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(AData + at, 0, limit - std::min(limit, at)));
        if (!end)
            return false;
        AName.assign(reinterpret_cast<const char*>(AData + at), static_cast<size_t>(end - (AData + at)));
        at = static_cast<size_t>(end - AData) + 1;
        return true;
    };
    for (;;) {
        for (;;) {
            if (at >= ASize)
                return "its header is cut short.";
            if (AData[at] == 0) {
                ++at;
                break;
            }
            std::string attribute, type;
            if (!name(attribute) || !name(type) || ASize - at < 4)
                return "its header is damaged or cut short.";
            const int32_t size = LittleInt(AData + at);
            at += 4;
            if (size < 0 || static_cast<size_t>(size) > ASize - at)
                return "its header is damaged: the attribute \"" + attribute + "\" claims " + std::to_string(size) +
                       " bytes, more than the file holds.";
            if (!AttributeValueFits(type, AData + at, static_cast<size_t>(size)))
                return "its header is damaged: the attribute \"" + attribute + "\" of type \"" + type +
                       "\" does not fill its " + std::to_string(size) + " bytes.";
            at += static_cast<size_t>(size);
        }
        if (!multiPart)
            return {};
        if (at >= ASize)
            return "its header is cut short.";
        if (AData[at] == 0)
            return {};
    }
}

// The library checks every header it reads against these sides, before
// it sizes its tables and line buffers by them.
void LimitImageSizes() {
    static std::once_flag once;
    std::call_once(once, [] {
        Imf::Header::setMaxImageSize(kExrMaxSide, kExrMaxSide);
        Imf::Header::setMaxTileSize(kExrMaxSide, kExrMaxSide);
    });
}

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
    // F16C by its CPUID bit: not every compiler's builtin knows its name.
    static const bool f16c = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_F16C) != 0 && __builtin_cpu_supports("avx");
    }();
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
        const std::unique_ptr<Imath::half[]> halves = AllocateLarge<Imath::half>(AImage.Values.size());
        ToHalves(AImage.Values.data(), halves.get(), AImage.Values.size());
        Imf::FrameBuffer frame;
        const size_t xStride = channels * sizeof(Imath::half);
        const size_t yStride = xStride * static_cast<size_t>(AImage.Width);
        for (size_t c = 0; c < channels; ++c) {
            header.channels().insert(AImage.Names[c], Imf::Channel(Imf::HALF));
            char* base = reinterpret_cast<char*>(halves.get() + c);
            frame.insert(AImage.Names[c], Imf::Slice(Imf::HALF, base, xStride, yStride));
        }
        // A sheet and its maps compress to a fifth of their halves or
        // less; a file that takes more grows the buffer.
        TMemoryStream stream(AImage.Values.size() * sizeof(Imath::half) / 4);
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

bool DecodeExr(const uint8_t* AData, size_t ASize, TExrFileInfo& AInfo, std::string& AError) {
    AInfo = {};
    LimitImageSizes();
    AError = HeaderSizesError(AData, ASize);
    if (!AError.empty())
        return false;
    try {
        TMemoryInput stream(AData, ASize);
        Imf::InputFile file(stream);
        const Imath::Box2i window = file.header().dataWindow();
        const int64_t width = int64_t(window.max.x) - window.min.x + 1;
        const int64_t height = int64_t(window.max.y) - window.min.y + 1;
        std::vector<std::string> names;
        bool allHalf = true;
        for (auto it = file.header().channels().begin(); it != file.header().channels().end(); ++it) {
            names.emplace_back(it.name());
            allHalf = allHalf && it.channel().type == Imf::HALF;
            if (it.channel().xSampling != 1 || it.channel().ySampling != 1) {
                AError = "it has a subsampled channel (" + names.back() + "), which is not read.";
                return false;
            }
        }
        const int64_t channels = static_cast<int64_t>(names.size());
        if (width <= 0 || height <= 0 || width > kExrMaxSide || height > kExrMaxSide || channels == 0 ||
            channels > kExrMaxChannels || width * height * channels > kExrMaxValues) {
            AError = "it is " + std::to_string(width) + " x " + std::to_string(height) + " pixels with " +
                     std::to_string(channels) + " channels, which is not read (at most " +
                     std::to_string(kExrMaxSide) + " pixels a side and " + std::to_string(kExrMaxValues) +
                     " values, " + std::to_string(kExrMaxChannels) + " channels).";
            return false;
        }
        // Read a band of lines at a time, so that a header claiming more
        // lines than the file's bytes hold fails at the first missing
        // block, before memory for all of them is taken.
        std::vector<float> values;
        const size_t xStride = static_cast<size_t>(channels) * sizeof(float);
        const size_t yStride = xStride * static_cast<size_t>(width);
        constexpr int64_t kBand = 64;  // whole blocks of ZIP's 16 and PIZ's 32 lines
        for (int64_t y = window.min.y; y <= window.max.y; y += kBand) {
            const int64_t last = std::min<int64_t>(y + kBand - 1, window.max.y);
            const size_t done = values.size();
            values.resize(done + static_cast<size_t>(last - y + 1) * static_cast<size_t>(width * channels));
            Imf::FrameBuffer frame;
            for (size_t c = 0; c < names.size(); ++c)
                frame.insert(names[c], Imf::Slice::Make(Imf::FLOAT, values.data() + done + c,
                                                        Imath::V2i(window.min.x, static_cast<int>(y)), width,
                                                        last - y + 1, xStride, yStride));
            file.setFrameBuffer(frame);
            file.readPixels(static_cast<int>(y), static_cast<int>(last));
        }
        AInfo.Image.Width = static_cast<int32_t>(width);
        AInfo.Image.Height = static_cast<int32_t>(height);
        AInfo.Image.Names = std::move(names);
        AInfo.Image.Values = std::move(values);
        AInfo.Compression = CompressionName(file.header().compression());
        AInfo.AllHalf = allHalf;
        return true;
    } catch (const std::exception& e) {
        AInfo = {};
        AError = e.what();
        return false;
    }
}

bool ReadExrFile(const std::string& APath, TExrFileInfo& AInfo, std::string& AError) {
    std::vector<uint8_t> bytes;
    try {
        bytes = ReadWholeFile(APath, kExrMaxFileBytes);
    } catch (const EFileError& e) {
        AInfo = {};
        AError = e.what();
        return false;
    }
    return DecodeExr(bytes.data(), bytes.size(), AInfo, AError);
}
