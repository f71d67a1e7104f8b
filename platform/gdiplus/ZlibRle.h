// A zlib stream writer specialised for filtered PNG rows: the only matches
// it looks for are runs of one byte (distance 1), which after the Paeth
// filter are the transparent and flat areas of a sprite sheet, and every
// block gets Huffman codes of its own. On such images it is several times
// faster than a general LZ77 compressor for a file a few percent larger.
// Not for general data: text or images with repeats at longer distances
// compress far worse than with a real LZ77 search.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes the output buffer of ZlibRleCompress must hold for size input bytes.
size_t ZlibRleCompressBound(size_t size);

// Writes a complete zlib stream (header, deflate blocks, Adler-32) of
// in[0, size) to out, which holds ZlibRleCompressBound(size) bytes; returns
// its length.
size_t ZlibRleCompress(const uint8_t* in, size_t size, uint8_t* out);
