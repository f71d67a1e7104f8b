// The reader's fast path for the files the system writes itself: 8-bit RGB
// or RGBA, not interlaced, without tRNS. It inflates with libdeflate in one
// go and undoes the filters directly, several times faster than a
// row-by-row reader. It reports no errors: anything it does not handle, or
// does not like, it leaves to the full reader, which then decodes the file
// or says what is wrong with it.
#pragma once

#include "PngCodec.h"

// True when image now holds the decoded file; false when the full reader
// must decide (image is then left empty).
bool TryDecodePngFast(const uint8_t* data, size_t size, TPngImage& image);
