// The run-only zlib writer under the PNG writer: every stream it writes must
// inflate (through libdeflate, an independent decoder) to its input, across
// block ends, run-length limits, incompressible data and codes that need
// their length limited.
#include "platform/gdiplus/ZlibRle.h"

#include <gtest/gtest.h>

#include <libdeflate.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Inflate(const std::vector<uint8_t>& stream, size_t expectedSize) {
    std::vector<uint8_t> out(expectedSize + 1);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    size_t actual = 0;
    const libdeflate_result r = libdeflate_zlib_decompress(d, stream.data(), stream.size(), out.data(), out.size(), &actual);
    libdeflate_free_decompressor(d);
    EXPECT_EQ(r, LIBDEFLATE_SUCCESS);
    out.resize(r == LIBDEFLATE_SUCCESS ? actual : 0);
    return out;
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out(ZlibRleCompressBound(in.size()));
    out.resize(ZlibRleCompress(in.data(), in.size(), out.data()));
    return out;
}

std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return v;
}

// Byte k appears fib(k + 2) times (1, 2, 3, 5, ...), never twice in a row,
// all within one block: with the end-of-block symbol's single count the
// counts are Fibonacci numbers, whose Huffman tree is 21 deep, beyond the
// 15 bits deflate allows.
std::vector<uint8_t> FibonacciLiterals() {
    std::vector<size_t> left = {1, 2};
    while (left.size() < 21)
        left.push_back(left[left.size() - 1] + left[left.size() - 2]);
    std::vector<uint8_t> v;
    int previous = -1;
    for (;;) {
        int pick = -1;
        for (int k = 0; k < int(left.size()); ++k)
            if (left[size_t(k)] && k != previous && (pick < 0 || left[size_t(k)] > left[size_t(pick)]))
                pick = k;
        if (pick < 0)
            break;
        v.push_back(uint8_t(pick * 7));
        --left[size_t(pick)];
        previous = pick;
    }
    return v;
}

TEST(PngZlibRle, EveryStreamInflatesToItsInput) {
    struct TCase {
        std::string Name;
        std::vector<uint8_t> Data;
    };
    std::vector<TCase> cases = {
        {"empty", {}},
        {"one byte", {42}},
        {"two equal", {5, 5}},
        {"fibonacci literals", FibonacciLiterals()},
        {"incompressible", Noise(300000, 1)},
        {"zeros", std::vector<uint8_t>(1 << 20, 0)},
    };
    // Runs of each length around the 3 and 258 limits, of zero and non-zero
    // bytes, between single literals.
    for (size_t run : {1u, 2u, 3u, 4u, 257u, 258u, 259u, 260u, 261u, 516u, 517u, 518u})
        for (uint8_t value : {uint8_t(0), uint8_t(9)}) {
            std::vector<uint8_t> d = {1, 2};
            d.insert(d.end(), run, value);
            d.push_back(3);
            cases.push_back({"run " + std::to_string(run) + " of " + std::to_string(value), d});
        }
    // More than one block of literals, a run across the block end, then
    // noise again: blocks end in the middle of runs and literals.
    {
        std::vector<uint8_t> d = Noise(70000, 2);
        d.insert(d.end(), 200000, 0);
        const std::vector<uint8_t> more = Noise(140000, 3);
        d.insert(d.end(), more.begin(), more.end());
        d.insert(d.end(), 70000, 77);
        cases.push_back({"blocks", d});
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<uint8_t> stream = Compress(c.Data);
        EXPECT_LE(stream.size(), ZlibRleCompressBound(c.Data.size()));
        EXPECT_EQ(Inflate(stream, c.Data.size()), c.Data);
    }
}

TEST(PngZlibRle, RunsAndIncompressibleDataStaySmall) {
    // A megabyte of zeros is a few thousand run tokens; noise falls back to
    // stored blocks and grows by no more than their headers.
    EXPECT_LT(Compress(std::vector<uint8_t>(1 << 20, 0)).size(), 2000u);
    const std::vector<uint8_t> noise = Noise(300000, 4);
    EXPECT_LE(Compress(noise).size(), noise.size() + 5 * (noise.size() / 65535 + 2) + 16);
}

TEST(PngZlibRle, PiecesLaidEndToEndAreOneStream) {
    // Pieces end on a byte whatever their bits: empty, one byte, a run, a
    // stored block of noise and a run that stops at the piece's end.
    const std::vector<std::vector<uint8_t>> pieces = {
        {}, {7}, std::vector<uint8_t>(1000, 0), Noise(70000, 5), {1, 1, 1, 1}, std::vector<uint8_t>(300, 4), {9},
    };
    std::vector<uint8_t> stream = {0x78, 0x01}, whole;
    uint32_t adler = 1;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::vector<uint8_t>& piece = pieces[i];
        std::vector<uint8_t> out(DeflateRleBound(piece.size()));
        out.resize(DeflateRle(piece.data(), piece.size(), i + 1 == pieces.size(), out.data()));
        stream.insert(stream.end(), out.begin(), out.end());
        whole.insert(whole.end(), piece.begin(), piece.end());
        adler = Adler32Concat(adler, libdeflate_adler32(1, piece.data(), piece.size()), piece.size());
    }
    EXPECT_EQ(adler, libdeflate_adler32(1, whole.data(), whole.size()));
    for (int shift : {24, 16, 8, 0})
        stream.push_back(uint8_t(adler >> shift));
    EXPECT_EQ(Inflate(stream, whole.size()), whole);
}

TEST(PngZlibRle, AdlerOfJoinedPartsMatchesTheWhole) {
    // Lengths around the modulus 65521, where the sums wrap, and empty parts.
    const std::vector<uint8_t> data = Noise(200000, 6);
    const std::vector<uint8_t> ones(140000, 0xFF);
    for (const std::vector<uint8_t>* d : {&data, &ones})
        for (size_t split : {size_t(0), size_t(1), size_t(65520), size_t(65521), size_t(65522), size_t(131043),
                             d->size()}) {
            SCOPED_TRACE(split);
            const uint32_t first = libdeflate_adler32(1, d->data(), split);
            const uint32_t second = libdeflate_adler32(1, d->data() + split, d->size() - split);
            EXPECT_EQ(Adler32Concat(first, second, d->size() - split), libdeflate_adler32(1, d->data(), d->size()));
        }
}

} // namespace
