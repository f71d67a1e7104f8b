// A zlib stream writer specialised for filtered PNG rows: the only matches
// it looks for are runs of one byte (distance 1), which after the Paeth
// filter are the transparent and flat areas of a sprite sheet, and every
// block gets Huffman codes of its own. On such images it is several times
// faster than a general LZ77 compressor for a file a few percent larger.
// Not for general data: text or images with repeats at longer distances
// compress far worse than with a real LZ77 search.
//
// A stream can also be written in pieces, each on its own thread: the
// pieces' deflate data laid end to end, behind a zlib header and before the
// Adler-32 of the whole (Adler32Concat joins the pieces' sums), is one valid
// stream. No run reaches back into an earlier piece.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes the output buffer of ZlibRleCompress must hold for size input bytes.
size_t ZlibRleCompressBound(size_t size);

// Writes a complete zlib stream (header, deflate blocks, Adler-32) of
// in[0, size) to out, which holds ZlibRleCompressBound(size) bytes; returns
// its length.
size_t ZlibRleCompress(const uint8_t* in, size_t size, uint8_t* out);

// Bytes the output buffer of DeflateRle must hold for size input bytes.
size_t DeflateRleBound(size_t size);

// Writes in[0, size) as deflate blocks, without zlib header or trailer, to
// out (DeflateRleBound(size) bytes) and returns their length. The piece ends
// on a byte boundary: the last piece of a stream (last = true) with the
// final block, any other with an empty stored block after its data, so that
// the next piece can follow byte for byte.
size_t DeflateRle(const uint8_t* in, size_t size, bool last, uint8_t* out);

// The Adler-32 of two byte sequences one after the other, from the sum of
// each (as libdeflate_adler32(1, ...) gives them) and the second one's length.
uint32_t Adler32Concat(uint32_t first, uint32_t second, uint64_t secondLength);
