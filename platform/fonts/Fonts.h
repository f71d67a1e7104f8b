// Font objects and bitmap-font display lists, under the GDI and WGL names
// the overlay text is written against: CreateFontA, SelectObject,
// DeleteObject and wglUseFontBitmapsA. fontconfig finds the face nearest to
// the requested name, weight and slant (an unknown name such as
// "MS Sans Serif" resolves to the default sans face), FreeType rasterises
// its glyphs, and each glyph becomes one glBitmap display list. Characters
// are single bytes of code page Windows-1252.
//
// Not supported: escapement and orientation (text is horizontal), underline
// and strike-out, a width other than 0 (the face's own proportions are
// used), character sets other than Windows-1252, and anti-aliasing (glBitmap
// draws one bit per pixel, as bitmap-font lists always have).
//
// Font handles are small numbers looked up in a table, like the device
// contexts of platform/wgl, so a stale handle is refused, never followed.
#pragma once

#include "platform/wgl/wgl.h"

#include <cstdint>
#include <string>
#include <vector>

typedef struct HFONT__* HFONT;
using HGDIOBJ = void*;

constexpr int FW_DONTCARE = 0;
constexpr int FW_NORMAL = 400;
constexpr int FW_MEDIUM = 500;
constexpr int FW_BOLD = 700;
constexpr DWORD ANSI_CHARSET = 0;
constexpr DWORD DEFAULT_CHARSET = 1;
constexpr DWORD OUT_DEFAULT_PRECIS = 0;
constexpr DWORD OUT_TT_PRECIS = 4;
constexpr DWORD CLIP_DEFAULT_PRECIS = 0;
constexpr DWORD DEFAULT_QUALITY = 0;
constexpr DWORD ANTIALIASED_QUALITY = 4;
constexpr DWORD DEFAULT_PITCH = 0;

// What a font object asks for. A positive height is the character cell
// (ascent plus descent) in pixels, a negative one the em height, 0 a
// default of 16 pixels cell height.
struct TFontDescription {
    int Height = 0;
    int Weight = FW_DONTCARE;
    bool Italic = false;
    std::string FaceName;
};

// One glyph as glBitmap takes it: one bit per pixel, most significant bit
// leftmost, rows bottom first, each row (Width + 7) / 8 bytes with no
// padding. OriginX/OriginY place the bitmap's lower-left corner relative
// to the pen on the baseline (as glBitmap's xorig, yorig); AdvanceX moves
// the pen.
struct TGlyphBitmap {
    int Width = 0;
    int Height = 0;
    float OriginX = 0;
    float OriginY = 0;
    float AdvanceX = 0;
    std::vector<uint8_t> Bits;
};

// The font file fontconfig picks for the description (EKerbloomError when
// none is installed at all).
std::string ResolveFontFile(const TFontDescription& AFont, int* AFaceIndex = nullptr);

// Rasterises the glyphs of the Windows-1252 codes AFirst .. AFirst+ACount-1
// (codes above 255 are refused with EKerbloomError). A code the face has no
// glyph for gets the face's missing-glyph box. Pure: no GL.
std::vector<TGlyphBitmap> RasteriseCodePage1252(const TFontDescription& AFont, uint32_t AFirst, uint32_t ACount);

// A font object; a null or empty face name asks for the default sans face.
// Nothing is looked up until the font is used.
HFONT CreateFontA(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight, DWORD bItalic,
                  DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision, DWORD iClipPrecision,
                  DWORD iQuality, DWORD iPitchAndFamily, const char* pszFaceName);

// Selects a font into a device context and returns the font selected
// before (null for the default font); null (ERROR_INVALID_HANDLE) for an
// unknown device context or object.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);

// Frees a font object. A device context it is still selected into falls
// back to the default font.
BOOL DeleteObject(HGDIOBJ ho);

// Compiles display lists listBase .. listBase+count-1 with the glyphs of
// codes first .. first+count-1 of the font selected into hdc. Each list
// draws its glyph at the raster position and advances it by the glyph's
// width. Needs a current GL context. 0 (with the last error) for an unknown
// device context, no current context, a code above 255, or a font that
// cannot be read.
BOOL wglUseFontBitmapsA(HDC hdc, DWORD first, DWORD count, DWORD listBase);
