// Framebuffer capture: what the current GL context has drawn, read back over
// the size of the current viewport and written as an RGBA PNG file with the
// top row first, through the image-library stand-in (platform/gdiplus).
// Runs on the thread on which the context is current.
//
// Not supported: multisampled read buffers, a bound pixel-pack buffer, and
// viewports wider or higher than MaxPngDimension (refused).
#pragma once

#include "platform/gdiplus/Gdiplus.h"

#include <cstdint>
#include <memory>
#include <string>

// Index of the image encoder whose MIME type equals pMimeType exactly (case
// matters), or -1 when none does. pClassId receives that encoder's class id
// and is written only on a match; when several match, the last one wins.
int32_t FindEncoderByMimeType(const std::string& pMimeType, TGuid& pClassId);

// Reads the current read buffer from window position 0,0 over the width and
// height of the current viewport (its origin is not used) into a new ARGB
// bitmap whose first row is the top of the picture. Without pKeepAlpha every
// pixel is made opaque. Changes the pack alignment to 4 and the pack row
// length and skips to 0, and leaves them so. Returns null when no viewport
// can be read: no current context, an empty or oversized viewport.
std::unique_ptr<TGpBitmap> ReadFramebufferToBitmap(bool pKeepAlpha);

// Captures as above and saves the bitmap as a PNG file named pFileName with
// the "image/png" encoder. True only when the whole file was written: a
// failed capture leaves no file behind, and no partial one. With
// TSaveMode::smCreateNew an existing file is never replaced (false).
bool CaptureFramebufferToPng(const std::string& pFileName, bool pKeepAlpha,
                             TSaveMode pMode = TSaveMode::smReplace);
