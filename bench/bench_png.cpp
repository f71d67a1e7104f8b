// PNG benchmark: writes a 4096 x 4096 explosion-like RGBA sheet through our
// writer and through libpng with its default settings, then reads both files
// back through our reader and through libpng, and prints times and sizes.
// Each step runs a few times and the best time counts. Both the thread's CPU
// time and the wall-clock time are shown; the ratios against libpng use CPU
// time of our writer on one thread, which other processes on a busy machine
// disturb far less. Both readers decode into the same kind of buffer, so
// their times compare the decoders and not the allocator.
//
// The gain of writing on every core is wall time by nature: our writer on
// one thread with the whole image as one band (the stream it wrote before it
// had bands) and on every hardware thread with its default bands take turns,
// and the medians are compared.
// Not a test: it asserts nothing, it only measures.
#include "platform/gdiplus/LargeBuffer.h"
#include "platform/gdiplus/PngCodec.h"

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t SheetSize = 4096;
constexpr int Grid = 8;
constexpr int BlobsPerCell = 120;
constexpr int Runs = 3;
constexpr int ParallelPairs = 7;

// Deterministic pseudo-random numbers in [0, 1).
struct TLcg {
    uint64_t State = 0x2545F4914F6CDD1Dull;
    double Next() {
        State = State * 6364136223846793005ull + 1442695040888963407ull;
        return double(State >> 11) / double(1ull << 53);
    }
};

// A sheet of Grid x Grid frames: soft fire-coloured blobs added on
// transparent black, spreading from the cell centre as the frames advance,
// the way the generator's additive particles look.
std::vector<uint8_t> MakeExplosionSheet() {
    std::vector<uint8_t> rgba(size_t(SheetSize) * SheetSize * 4, 0);
    TLcg random;
    const int cell = SheetSize / Grid;
    for (int cy = 0; cy < Grid; ++cy)
        for (int cx = 0; cx < Grid; ++cx) {
            const double spread = 0.05 + 0.35 * (cy * Grid + cx) / double(Grid * Grid);
            for (int b = 0; b < BlobsPerCell; ++b) {
                const double angle = random.Next() * 6.283185307179586, dist = random.Next() * spread * cell;
                const double bx = cx * cell + cell / 2 + std::cos(angle) * dist;
                const double by = cy * cell + cell / 2 + std::sin(angle) * dist;
                const double r = cell * (0.02 + 0.08 * random.Next());
                const double strength = 0.15 + 0.35 * random.Next();
                const double colour[4] = {1.0, 0.45 + 0.4 * random.Next(), 0.1 + 0.2 * random.Next(), 1.0};
                const int x0 = std::max(cx * cell, int(bx - r)), x1 = std::min(cx * cell + cell - 1, int(bx + r));
                const int y0 = std::max(cy * cell, int(by - r)), y1 = std::min(cy * cell + cell - 1, int(by + r));
                for (int y = y0; y <= y1; ++y)
                    for (int x = x0; x <= x1; ++x) {
                        const double d2 = ((x - bx) * (x - bx) + (y - by) * (y - by)) / (r * r);
                        if (d2 >= 1)
                            continue;
                        const double f = (1 - d2) * (1 - d2) * strength;
                        uint8_t* p = &rgba[(size_t(y) * SheetSize + x) * 4];
                        for (int c = 0; c < 4; ++c)
                            p[c] = uint8_t(std::min(255, p[c] + int(colour[c] * f * 255 + 0.5)));
                    }
            }
        }
    return rgba;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double ProcessCpuMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Wall time of one step; its CPU time, all threads together, is added to
// cpuMs.
double WallMilliseconds(const std::function<void()>& step, double& cpuMs) {
    const double cpuStart = ProcessCpuMilliseconds();
    const auto start = std::chrono::steady_clock::now();
    step();
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    cpuMs += ProcessCpuMilliseconds() - cpuStart;
    return wall;
}

struct TTimes {
    double CpuMs = 1e300;
    double WallMs = 1e300;
};

double ThreadCpuMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

TTimes BestTimes(const std::function<void()>& step) {
    TTimes best;
    for (int i = 0; i < Runs; ++i) {
        const double cpuStart = ThreadCpuMilliseconds();
        const auto wallStart = std::chrono::steady_clock::now();
        step();
        best.WallMs = std::min(
            best.WallMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count());
        best.CpuMs = std::min(best.CpuMs, ThreadCpuMilliseconds() - cpuStart);
    }
    return best;
}

void AppendToVector(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void IgnoreFlush(png_structp) {}

std::vector<uint8_t> WriteWithLibpng(const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> out;
    out.reserve(8u << 20);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, AppendToVector, IgnoreFlush);
    png_set_IHDR(png, info, SheetSize, SheetSize, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < SheetSize; ++y)
        png_write_row(png, rgba.data() + size_t(y) * SheetSize * 4);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct TByteSource {
    const std::vector<uint8_t>* Bytes;
    size_t Pos;
};

void ReadFromVector(png_structp png, png_bytep data, png_size_t size) {
    auto* src = static_cast<TByteSource*>(png_get_io_ptr(png));
    if (src->Pos + size > src->Bytes->size())
        png_error(png, "truncated");
    std::memcpy(data, src->Bytes->data() + src->Pos, size);
    src->Pos += size;
}

// Reads an 8-bit RGBA file (what both writers produce here) with libpng.
std::vector<uint8_t> ReadWithLibpng(const std::vector<uint8_t>& file) {
    std::vector<uint8_t> rgba;
    TByteSource source{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    png_set_read_fn(png, &source, ReadFromVector);
    png_read_info(png, info);
    const uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    ResizeLarge(rgba, size_t(width) * height * 4);
    rows.resize(height);
    for (uint32_t y = 0; y < height; ++y)
        rows[y] = rgba.data() + size_t(y) * width * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return rgba;
}

} // namespace

int main() {
    std::printf("PNG benchmark: %u x %u RGBA explosion sheet, best of %d runs, thread CPU time (wall time)\n",
                SheetSize, SheetSize, Runs);
    const std::vector<uint8_t> sheet = MakeExplosionSheet();

    // One thread, one band: the writer as it was before it had bands.
    TPngWriteOptions serial;
    serial.Threads = 1;
    serial.BandBytes = size_t(1) << 40;
    const TPngWriteOptions parallel;
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());

    std::vector<uint8_t> ours, theirs, oursParallel;
    const TTimes oursWrite = BestTimes([&] { ours = EncodePng(sheet.data(), SheetSize, SheetSize, true, serial); });
    const TTimes theirsWrite = BestTimes([&] { theirs = WriteWithLibpng(sheet); });
    std::printf("write  ours    %8.1f ms (%8.1f)  %9zu bytes (one thread, one band)\n", oursWrite.CpuMs,
                oursWrite.WallMs, ours.size());
    std::printf("write  libpng  %8.1f ms (%8.1f)  %9zu bytes (default settings)\n", theirsWrite.CpuMs,
                theirsWrite.WallMs, theirs.size());
    std::printf("       ours is %.1fx faster, file %.3fx the size   (target: >= 8x, <= 1.25x)\n",
                theirsWrite.CpuMs / oursWrite.CpuMs, double(ours.size()) / double(theirs.size()));

    std::vector<double> serialMs, parallelMs;
    double serialCpuMs = 0, parallelCpuMs = 0;
    for (int i = 0; i < ParallelPairs; ++i) {
        serialMs.push_back(WallMilliseconds(
            [&] { ours = EncodePng(sheet.data(), SheetSize, SheetSize, true, serial); }, serialCpuMs));
        parallelMs.push_back(WallMilliseconds(
            [&] { oursParallel = EncodePng(sheet.data(), SheetSize, SheetSize, true, parallel); }, parallelCpuMs));
    }
    const TPngImage parallelDecoded = DecodePng(oursParallel.data(), oursParallel.size());
    std::printf("write  ours on %u threads: median wall %7.1f ms against %7.1f ms on one (%d turns each), "
                "%.2fx faster, %9zu bytes (%.3f%% larger)   (target: >= 1.7x on 2 cores, size within 1%%)%s\n",
                threads, Median(parallelMs), Median(serialMs), ParallelPairs, Median(serialMs) / Median(parallelMs),
                oursParallel.size(), 100.0 * (double(oursParallel.size()) / double(ours.size()) - 1),
                parallelDecoded.Rgba == sheet ? "" : "  PIXELS DIFFER");
    // What the wall times cannot show on a machine that other work keeps
    // busy: whether the threads add work of their own.
    std::printf("       CPU time of all threads, mean: %.1f ms on %u threads, %.1f ms on one\n",
                parallelCpuMs / ParallelPairs, threads, serialCpuMs / ParallelPairs);

    struct TReadCase {
        const char* Name;
        const std::vector<uint8_t>* File;
    } files[] = {{"our file   ", &ours}, {"libpng file", &theirs}};
    bool allMatch = parallelDecoded.Rgba == sheet;
    for (const TReadCase& f : files) {
        TPngImage decoded;
        std::vector<uint8_t> reference;
        const TTimes oursRead = BestTimes([&] { decoded = DecodePng(f.File->data(), f.File->size()); });
        const TTimes theirsRead = BestTimes([&] { reference = ReadWithLibpng(*f.File); });
        const bool match = decoded.Rgba == sheet && reference == sheet;
        allMatch = allMatch && match;
        std::printf("read %s  ours %7.1f ms (%7.1f)  libpng %7.1f ms (%7.1f)  ours is %.2fx faster%s\n", f.Name,
                    oursRead.CpuMs, oursRead.WallMs, theirsRead.CpuMs, theirsRead.WallMs,
                    theirsRead.CpuMs / oursRead.CpuMs, match ? "" : "  PIXELS DIFFER");
    }
    return allMatch ? 0 : 1;
}
