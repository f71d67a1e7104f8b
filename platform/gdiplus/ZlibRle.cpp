// See ZlibRle.h.
#include "ZlibRle.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

constexpr int LitLenSymbols = 286;
constexpr int CodeLengthSymbols = 19;
constexpr int MaxCodeLength = 15;
constexpr int MaxCodeLengthCodeLength = 7;
constexpr uint16_t EndOfBlock = 256;
constexpr size_t MaxRun = 258;
constexpr size_t MinRun = 3;
constexpr size_t MaxStoredBlock = 65535;
// Tokens per block: large enough that the block headers cost little, small
// enough that the codes follow the image from one region to the next, and
// no more than one stored piece holds when a block of literals does not
// compress.
constexpr size_t TokensPerBlock = MaxStoredBlock;

// Length symbols 257..285: the shortest length of each and its extra bits.
constexpr uint16_t LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t CodeLengthOrder[CodeLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                        11, 4,  12, 3, 13, 2, 14, 1, 15};

// Length (3..258) to its symbol's index 0..28.
struct TLengthTable {
    uint8_t Index[MaxRun + 1] = {};
    constexpr TLengthTable() {
        for (int s = 0; s < 29; ++s) {
            const int end = s == 28 ? int(MaxRun) + 1 : (s == 27 ? int(MaxRun) : LengthBase[s + 1]);
            for (int len = LengthBase[s]; len < end; ++len)
                Index[len] = uint8_t(s);
        }
    }
};
constexpr TLengthTable LengthTable;

// Bits go out least significant first, as deflate packs them. The end of
// the buffer is checked at every 32-bit store, so that an error in the size
// bound stops the writer instead of running past the buffer.
class TBitWriter {
public:
    TBitWriter(uint8_t* out, uint8_t* end) : Pos(out), End(end) {}

    // count <= 32, and bits holds no bits above count.
    void Put(uint32_t bits, unsigned count) {
        Buffer |= uint64_t(bits) << Count;
        Count += count;
        if (Count >= 32) {
            Need(4);
            const uint32_t word = uint32_t(Buffer);
            std::memcpy(Pos, &word, 4); // little-endian machines only: see the static_assert below
            Pos += 4;
            Buffer >>= 32;
            Count -= 32;
        }
    }

    void AlignToByte() {
        while (Count > 0) {
            Need(1);
            *Pos++ = uint8_t(Buffer);
            Buffer >>= 8;
            Count = Count > 8 ? Count - 8 : 0;
        }
        Buffer = 0;
    }

    void PutAlignedBytes(const uint8_t* p, size_t n) {
        if (n == 0)
            return;
        Need(n);
        std::memcpy(Pos, p, n);
        Pos += n;
    }

    uint8_t* Position() const { return Pos; }

private:
    void Need(size_t n) {
        if (size_t(End - Pos) < n)
            throw std::logic_error("zlib writer: output bound exceeded");
    }

    uint8_t* Pos;
    uint8_t* End;
    uint64_t Buffer = 0;
    unsigned Count = 0;
};

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "TBitWriter stores words in little-endian order");

// Huffman code lengths for freq, none above maxLength. Built by the
// two-queue method over the sorted frequencies; when the tree is too deep
// the frequencies are flattened and the tree is built again, which ends at
// the latest when all are 1. A lone used symbol gets a partner, because
// decoders refuse incomplete codes.
void BuildLengths(const uint32_t* freq, int n, int maxLength, uint8_t* lengths) {
    std::vector<uint32_t> f(freq, freq + n);
    std::vector<int> used;
    std::vector<uint64_t> weight;
    std::vector<int> parent, depth;
    for (;;) {
        used.clear();
        for (int i = 0; i < n; ++i) {
            lengths[i] = 0;
            if (f[i])
                used.push_back(i);
        }
        if (used.empty())
            return;
        if (used.size() == 1) {
            lengths[used[0]] = 1;
            lengths[used[0] == 0 ? 1 : 0] = 1;
            return;
        }
        std::sort(used.begin(), used.end(), [&](int a, int b) { return f[a] < f[b] || (f[a] == f[b] && a < b); });
        const size_t m = used.size(), nodes = 2 * m - 1;
        weight.assign(nodes, 0);
        parent.assign(nodes, -1);
        for (size_t i = 0; i < m; ++i)
            weight[i] = f[size_t(used[i])];
        size_t leaf = 0, inner = m;
        auto takeLightest = [&](size_t next) {
            if (leaf < m && (inner >= next || weight[leaf] <= weight[inner]))
                return leaf++;
            return inner++;
        };
        for (size_t next = m; next < nodes; ++next) {
            const size_t a = takeLightest(next), b = takeLightest(next);
            weight[next] = weight[a] + weight[b];
            parent[a] = parent[b] = int(next);
        }
        depth.assign(nodes, 0);
        int deepest = 0;
        for (size_t i = nodes - 1; i-- > 0;) {
            depth[i] = depth[size_t(parent[i])] + 1;
            if (i < m)
                deepest = std::max(deepest, depth[i]);
        }
        if (deepest <= maxLength) {
            for (size_t i = 0; i < m; ++i)
                lengths[used[i]] = uint8_t(depth[i]);
            return;
        }
        for (int i : used)
            f[size_t(i)] = (f[size_t(i)] >> 1) | 1;
    }
}

// Canonical codes for the lengths, bit-reversed for least-significant-first
// output.
void BuildCodes(const uint8_t* lengths, int n, uint16_t* codes) {
    uint16_t count[MaxCodeLength + 1] = {}, next[MaxCodeLength + 1] = {};
    for (int i = 0; i < n; ++i)
        count[lengths[i]]++;
    count[0] = 0;
    uint32_t code = 0;
    for (int len = 1; len <= MaxCodeLength; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = uint16_t(code);
    }
    for (int i = 0; i < n; ++i) {
        const int len = lengths[i];
        uint32_t c = len ? next[len]++ : 0, reversed = 0;
        for (int b = 0; b < len; ++b, c >>= 1)
            reversed = (reversed << 1) | (c & 1);
        codes[i] = uint16_t(reversed);
    }
}

void WriteStored(TBitWriter& w, const uint8_t* data, size_t n, bool last) {
    do {
        const size_t part = std::min(n, MaxStoredBlock);
        w.Put(last && part == n ? 1 : 0, 3); // BFINAL, type 00
        w.AlignToByte();
        const uint8_t header[4] = {uint8_t(part), uint8_t(part >> 8), uint8_t(~part), uint8_t(~part >> 8)};
        w.PutAlignedBytes(header, 4);
        w.PutAlignedBytes(data, part);
        data += part;
        n -= part;
    } while (n > 0);
}

// Bits of the stored form: per piece of up to 65535 bytes a byte for the
// block header with its padding, 4 for the length and the data; one byte
// more when the first header does not start on a byte.
uint64_t StoredBits(size_t span) {
    const size_t parts = span == 0 ? 1 : (span + MaxStoredBlock - 1) / MaxStoredBlock;
    return 8 * (uint64_t(span) + 5 * parts) + 8;
}

// The code lengths of both alphabets in one sequence (the distance alphabet
// is codes 0 and 1 of length 1; only 0, distance 1, is used), run-length
// coded with symbols 16, 17 and 18, and the code of those symbols.
struct TCodeLengthCode {
    struct TClSymbol {
        uint8_t Symbol, Extra;
    };
    TClSymbol Symbols[LitLenSymbols + 2];
    int Count = 0;
    uint32_t Freq[CodeLengthSymbols] = {};
    uint8_t Len[CodeLengthSymbols] = {};
    int Hclen = CodeLengthSymbols;

    void Emit(uint8_t symbol, uint8_t extra) {
        Symbols[Count++] = {symbol, extra};
        Freq[symbol]++;
    }
};

constexpr uint8_t ClExtraBits[CodeLengthSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};

void EncodeCodeLengths(const uint8_t* litLen, int hlit, TCodeLengthCode& cl) {
    uint8_t sequence[LitLenSymbols + 2];
    std::memcpy(sequence, litLen, size_t(hlit));
    sequence[hlit] = 1;
    sequence[hlit + 1] = 1;
    const int total = hlit + 2;
    for (int i = 0; i < total;) {
        const uint8_t v = sequence[i];
        int run = 1;
        while (i + run < total && sequence[i + run] == v)
            ++run;
        i += run;
        if (v == 0) {
            while (run >= 11) {
                const int k = std::min(run, 138);
                cl.Emit(18, uint8_t(k - 11));
                run -= k;
            }
            if (run >= 3) {
                cl.Emit(17, uint8_t(run - 3));
                run = 0;
            }
        } else if (run >= 4) {
            cl.Emit(v, 0);
            --run;
            while (run >= 3) {
                const int k = std::min(run, 6);
                cl.Emit(16, uint8_t(k - 3));
                run -= k;
            }
        }
        while (run-- > 0)
            cl.Emit(v, 0);
    }
    BuildLengths(cl.Freq, CodeLengthSymbols, MaxCodeLengthCodeLength, cl.Len);
    while (cl.Hclen > 4 && cl.Len[CodeLengthOrder[cl.Hclen - 1]] == 0)
        --cl.Hclen;
}

// Bits of the block with dynamic codes.
uint64_t DynamicBlockBits(const TCodeLengthCode& cl, const uint32_t* litFreq, const uint8_t* litLen) {
    uint64_t bits = 3 + 5 + 5 + 4 + 3 * uint64_t(cl.Hclen);
    for (int i = 0; i < cl.Count; ++i)
        bits += cl.Len[cl.Symbols[i].Symbol] + ClExtraBits[cl.Symbols[i].Symbol];
    for (int i = 0; i < LitLenSymbols; ++i)
        bits += uint64_t(litFreq[i]) * litLen[i];
    for (int s = 0; s < 29; ++s)
        bits += uint64_t(litFreq[257 + s]) * (LengthExtra[s] + 1u);
    return bits;
}

// The block header with its code lengths.
void WriteDynamicHeader(TBitWriter& w, const TCodeLengthCode& cl, int hlit, bool last) {
    uint16_t clCode[CodeLengthSymbols];
    BuildCodes(cl.Len, CodeLengthSymbols, clCode);
    w.Put(last ? 1 : 0, 1);
    w.Put(2, 2); // dynamic Huffman codes
    w.Put(uint32_t(hlit - 257), 5);
    w.Put(2 - 1, 5); // HDIST
    w.Put(uint32_t(cl.Hclen - 4), 4);
    for (int i = 0; i < cl.Hclen; ++i)
        w.Put(cl.Len[CodeLengthOrder[i]], 3);
    for (int i = 0; i < cl.Count; ++i) {
        const TCodeLengthCode::TClSymbol s = cl.Symbols[i];
        w.Put(clCode[s.Symbol], cl.Len[s.Symbol]);
        if (ClExtraBits[s.Symbol])
            w.Put(s.Extra, ClExtraBits[s.Symbol]);
    }
}

// The tokens and the end of the block, in the literal/length code.
void WriteTokens(TBitWriter& w, const uint16_t* tokens, size_t count, const uint8_t* litLen) {
    uint16_t litCode[LitLenSymbols];
    BuildCodes(litLen, LitLenSymbols, litCode);
    // A run: its length code, the extra bits, then distance code 0 (one
    // bit, 0), put together; at most 15 + 5 + 1 bits.
    uint32_t runBits[MaxRun + 1] = {};
    uint8_t runCount[MaxRun + 1] = {};
    for (size_t len = MinRun; len <= MaxRun; ++len) {
        const int s = LengthTable.Index[len];
        runBits[len] = litCode[257 + s] | uint32_t(len - LengthBase[s]) << litLen[257 + s];
        runCount[len] = uint8_t(litLen[257 + s] + LengthExtra[s] + 1);
    }
    for (size_t i = 0; i < count; ++i) {
        const uint16_t t = tokens[i];
        if (t < 256)
            w.Put(litCode[t], litLen[t]);
        else
            w.Put(runBits[t - 256], runCount[t - 256]);
    }
    w.Put(litCode[EndOfBlock], litLen[EndOfBlock]);
}

// One block: tokens (below 256 a literal, else 256 + run length) with
// their symbol counts, covering data[0, span). Written with dynamic codes,
// or stored when that is smaller.
void WriteBlock(TBitWriter& w, const uint16_t* tokens, size_t count, const uint32_t* litFreq, const uint8_t* data,
                size_t span, bool last) {
    uint8_t litLen[LitLenSymbols];
    BuildLengths(litFreq, LitLenSymbols, MaxCodeLength, litLen);
    int hlit = LitLenSymbols;
    while (hlit > 257 && litLen[hlit - 1] == 0)
        --hlit;
    TCodeLengthCode cl;
    EncodeCodeLengths(litLen, hlit, cl);
    if (DynamicBlockBits(cl, litFreq, litLen) >= StoredBits(span)) {
        WriteStored(w, data, span, last);
        return;
    }
    WriteDynamicHeader(w, cl, hlit, last);
    WriteTokens(w, tokens, count, litLen);
}

// How many bytes from p on equal v; zero runs, the long ones, go by words.
size_t RunLength(const uint8_t* p, const uint8_t* end, uint8_t v) {
    const uint8_t* q = p;
    if (v == 0)
        for (uint64_t word; end - q >= 8; q += 8) {
            std::memcpy(&word, q, 8);
            if (word)
                break;
        }
    while (q < end && *q == v)
        ++q;
    return size_t(q - p);
}

// The zlib trailer: Adler-32, most significant byte first.
void PutAdler32(uint8_t* p, uint32_t adler) {
    p[0] = uint8_t(adler >> 24);
    p[1] = uint8_t(adler >> 16);
    p[2] = uint8_t(adler >> 8);
    p[3] = uint8_t(adler);
}

} // namespace

size_t DeflateRleBound(size_t size) {
    // Each block is at most its stored form: the data, 5 bytes per stored
    // piece and a byte of alignment; a block holds at least one byte per
    // token. Plus the empty stored block that aligns a piece's end.
    const size_t blocks = size / TokensPerBlock + 1;
    return size + 5 * (size / MaxStoredBlock + blocks) + 2 * blocks + 16;
}

size_t DeflateRle(const uint8_t* in, size_t size, bool last, uint8_t* out) {
    TBitWriter w(out, out + DeflateRleBound(size));
    std::vector<uint16_t> tokens(TokensPerBlock);
    if (size == 0)
        WriteStored(w, in, 0, last);
    for (size_t i = 0; i < size;) {
        const size_t blockStart = i;
        uint32_t litFreq[LitLenSymbols] = {};
        size_t count = 0;
        while (i < size && count < TokensPerBlock) {
            if (i > 0 && in[i] == in[i - 1]) {
                size_t run = RunLength(in + i, in + size, in[i - 1]);
                // Whole runs of up to 258 while room is left; a rest
                // shorter than 3 goes out as literals.
                while (run >= MinRun && count < TokensPerBlock) {
                    const size_t k = std::min(run, MaxRun);
                    tokens[count++] = uint16_t(256 + k);
                    litFreq[257 + LengthTable.Index[k]]++;
                    i += k;
                    run -= k;
                }
                if (run >= MinRun)
                    continue; // the block is full; the run goes on in the next
                for (; run > 0 && count < TokensPerBlock; --run, ++i) {
                    tokens[count++] = in[i];
                    litFreq[in[i]]++;
                }
                continue;
            }
            tokens[count++] = in[i];
            litFreq[in[i]]++;
            ++i;
        }
        litFreq[EndOfBlock] = 1;
        WriteBlock(w, tokens.data(), count, litFreq, in + blockStart, i - blockStart, last && i == size);
    }
    // A piece that others follow ends with an empty stored block, whose
    // length field starts on a byte: the next piece's first block header
    // then starts on a byte too, wherever this piece's bits ended.
    if (!last && size > 0)
        WriteStored(w, in, 0, false);
    w.AlignToByte();
    return size_t(w.Position() - out);
}

uint32_t Adler32Concat(uint32_t first, uint32_t second, uint64_t secondLength) {
    // Over n bytes d[0..n), Adler-32 keeps A = 1 + sum d[i] and
    // B = n + sum (n - i) d[i], both modulo 65521. Appending the second
    // part adds its bytes to A, and to B its own B, plus the first part's
    // A - 1 once for each of its secondLength bytes.
    constexpr uint64_t Mod = 65521;
    const uint64_t a1 = first & 0xFFFF, b1 = first >> 16, a2 = second & 0xFFFF, b2 = second >> 16;
    const uint64_t a = (a1 + a2 + Mod - 1) % Mod;
    const uint64_t b = (b1 + b2 + (secondLength % Mod) * ((a1 + Mod - 1) % Mod)) % Mod;
    return uint32_t(b << 16 | a);
}

size_t ZlibRleCompressBound(size_t size) {
    return DeflateRleBound(size) + 6;
}

size_t ZlibRleCompress(const uint8_t* in, size_t size, uint8_t* out) {
    out[0] = 0x78; // deflate, 32 KiB window
    out[1] = 0x01; // fastest; header check bits
    uint8_t* p = out + 2 + DeflateRle(in, size, true, out + 2);
    PutAdler32(p, libdeflate_adler32(1, in, size));
    return size_t(p + 4 - out);
}
