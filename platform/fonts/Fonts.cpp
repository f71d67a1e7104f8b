/*
 * Turns GDI-style font requests into FreeType bitmaps and GL display lists. CreateFontA only
 * records a description under a handle number, and SelectObject ties that number to a device
 * context. The costly work waits for wglUseFontBitmapsA, which copies the selected description,
 * has RasteriseCodePage1252 find, open and size the face and draw the glyphs, then compiles one
 * list per glyph. TableLock guards the font table, the selections and the handle counter; it is
 * released before any font file or GL call is touched. The list step needs a GL context current on
 * the calling thread.
 */
#include "platform/fonts/Fonts.h"

#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/TextEncoding.h"

#include <GL/gl.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace {

constexpr int DefaultCellHeight = 16;

// ---- handle table --------------------------------------------------------------

std::mutex TableLock;
std::map<uintptr_t, TFontDescription> Fonts;  // by handle number
// Each handle stored here is also a key of Fonts: SelectObject admits only known handles, and
// DeleteObject drops the selections along with the font. A context without an entry uses the
// default description.
std::map<HDC, uintptr_t> SelectedFonts;        // device context -> font handle number
// Starts at 1 so that a null handle names no font, and counts up rather than reusing the number of
// a deleted one.
uintptr_t NextFontHandle = 1;

// ---- FreeType --------------------------------------------------------------------

struct TFtLibrary {
    // Null means that FreeType failed to start; RasteriseCodePage1252 tests for it before opening
    // a face.
    FT_Library Library = nullptr;
    TFtLibrary() {
        if (FT_Init_FreeType(&Library) != 0)
            Library = nullptr;
    }
    ~TFtLibrary() {
        if (Library)
            FT_Done_FreeType(Library);
    }
};

// Closes the face on every way out, including when SizeFace throws. It must go before the library
// it was opened from.
struct TFtFace {
    FT_Face Face = nullptr;
    ~TFtFace() {
        if (Face)
            FT_Done_Face(Face);
    }
};

// The Unicode code point that Windows-1252 code ACode stands for.
char32_t CodePointOf1252(uint32_t ACode) {
    // Converts by way of UTF-8, because 1252 and Unicode differ between 0x80 and 0x9F: code 0x80
    // is the euro sign, U+20AC, while 0x41 stays U+0041.
    const std::string utf8 = Cp1252ToUtf8(std::string(1, static_cast<char>(ACode)));
    const std::u32string points = Utf8ToCodePoints(utf8);
    return points.empty() ? U'\uFFFD' : points.front();
}

// Sets the pixel size that later glyph loads use, or throws when the face offers neither scaling
// nor a usable strike.
void SizeFace(FT_Face AFace, int AHeight) {
    FT_Size_RequestRec request{};
    if (AHeight >= 0) {
        // A positive height is the character cell, as fonts are asked for by
        // cell height on the platform this stands in for.
        request.type = FT_SIZE_REQUEST_TYPE_CELL;
        // FreeType takes sizes in 1/64 pixel, so a height of 0 becomes 16 * 64 = 1024.
        request.height = static_cast<FT_Long>(AHeight == 0 ? DefaultCellHeight : AHeight) * 64;
    } else {
        // A negative height sizes the em square instead: -12 asks for 12 * 64 = 768. Widening to
        // 64 bits before negating keeps the lowest int from overflowing.
        request.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
        request.height = static_cast<FT_Long>(-static_cast<int64_t>(AHeight)) * 64;
    }
    if (FT_Request_Size(AFace, &request) == 0)
        return;
    // A bitmap-only face: take the strike nearest in height.
    if (AFace->num_fixed_sizes > 0) {
        const int wanted = AHeight == 0 ? DefaultCellHeight : std::abs(AHeight);
        int best = 0;
        // Only a strictly smaller distance replaces the best, so on a tie the earlier strike
        // stays. For a wanted height of 16, strikes of 13 and 20 are 3 and 4 away, and 13 is
        // taken.
        for (int i = 1; i < AFace->num_fixed_sizes; ++i)
            if (std::abs(AFace->available_sizes[i].height - wanted) <
                std::abs(AFace->available_sizes[best].height - wanted))
                best = i;
        if (FT_Select_Size(AFace, best) == 0)
            return;
    }
    throw EKerbloomError("The font " + QuoteForMessage(AFace->family_name ? AFace->family_name : "?") +
                         " cannot be scaled to " + std::to_string(AHeight) + " pixels.");
}

// Renders one character to a one-bit bitmap and turns it into glBitmap's layout. The face must
// already have been sized by SizeFace.
TGlyphBitmap RasteriseGlyph(FT_Face AFace, char32_t ACodePoint) {
    TGlyphBitmap glyph;
    // A character the face lacks gives index 0, which is the face's missing-glyph shape, so it is
    // still drawn below.
    const FT_UInt index = FT_Get_Char_Index(AFace, ACodePoint);
    if (FT_Load_Glyph(AFace, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0)
        return glyph;  // nothing to draw, no advance: as a code the font lacks entirely
    // The slot belongs to the face and is overwritten by the next load, so everything needed is
    // copied out before returning.
    const FT_GlyphSlot slot = AFace->glyph;
    // The advance is in 1/64 pixel and is rounded to whole pixels to keep the pen on the pixel
    // grid: 480 / 64 = 7.5 becomes 8.
    glyph.AdvanceX = static_cast<float>(std::lround(slot->advance.x / 64.0));
    const FT_Bitmap& bitmap = slot->bitmap;
    // A blank such as the space leaves here with its advance set and no bits, so it still moves
    // the pen.
    if (bitmap.width == 0 || bitmap.rows == 0 || bitmap.pixel_mode != FT_PIXEL_MODE_MONO)
        return glyph;
    glyph.Width = static_cast<int>(bitmap.width);
    glyph.Height = static_cast<int>(bitmap.rows);
    glyph.OriginX = static_cast<float>(-slot->bitmap_left);
    // bitmap_top counts rows from the baseline up to the top edge. A glyph 10 rows high with a top
    // of 8 reaches 2 rows below the baseline, so its origin is 2 rows up from the bitmap's lower
    // edge.
    glyph.OriginY = static_cast<float>(glyph.Height - slot->bitmap_top);
    // A width of 9 needs (9 + 7) / 8 = 2 bytes. FreeType's pitch may be larger, so source rows are
    // stepped by pitch and only these bytes are copied.
    const size_t rowBytes = (static_cast<size_t>(glyph.Width) + 7) / 8;
    glyph.Bits.resize(rowBytes * static_cast<size_t>(glyph.Height));
    const size_t pitch = static_cast<size_t>(std::abs(bitmap.pitch));
    for (int row = 0; row < glyph.Height; ++row) {
        // FreeType stores the top row first (for a positive pitch), glBitmap
        // the bottom row.
        const int sourceRow = bitmap.pitch >= 0 ? row : glyph.Height - 1 - row;
        const uint8_t* source = bitmap.buffer + pitch * static_cast<size_t>(sourceRow);
        std::memcpy(&glyph.Bits[rowBytes * static_cast<size_t>(glyph.Height - 1 - row)], source, rowBytes);
    }
    return glyph;
}

// GL entry points for the lists. The GL table of gl/ sits above this
// library, so these are asked of the WGL layer, as the platform's own
// font-list function would find them.
struct TFontListGl {
    void (*NewList)(GLuint, GLenum) = nullptr;
    void (*EndList)() = nullptr;
    void (*Bitmap)(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*) = nullptr;
    void (*PixelStorei)(GLenum, GLint) = nullptr;
    void (*GetIntegerv)(GLenum, GLint*) = nullptr;

    // Succeeds only when all five functions were found, so the caller need not test each pointer.
    bool Resolve() {
        NewList = reinterpret_cast<decltype(NewList)>(wglGetProcAddress("glNewList"));
        EndList = reinterpret_cast<decltype(EndList)>(wglGetProcAddress("glEndList"));
        Bitmap = reinterpret_cast<decltype(Bitmap)>(wglGetProcAddress("glBitmap"));
        PixelStorei = reinterpret_cast<decltype(PixelStorei)>(wglGetProcAddress("glPixelStorei"));
        GetIntegerv = reinterpret_cast<decltype(GetIntegerv)>(wglGetProcAddress("glGetIntegerv"));
        return NewList && EndList && Bitmap && PixelStorei && GetIntegerv;
    }
};

} // namespace

// Asks fontconfig for the closest installed font and returns its path, with the face's index
// inside that file for collections holding several faces.
std::string ResolveFontFile(const TFontDescription& AFont, int* AFaceIndex) {
    static std::once_flag initOnce;
    std::call_once(initOnce, [] { FcInit(); });
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
    if (!pattern)
        throw EKerbloomError("Out of memory while looking up a font.");
    const std::string family = AFont.FaceName.empty() ? std::string("sans-serif") : AFont.FaceName;
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // A face name the system lacks falls back to the generic sans face, not
    // to whatever fontconfig ranks first.
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    // Fontconfig has its own weight scale, so the OpenType-style value (400, 700) is converted.
    // FW_DONTCARE adds no weight and leaves the choice to the defaults.
    if (AFont.Weight != FW_DONTCARE)
        FcPatternAddInteger(pattern.get(), FC_WEIGHT, FcWeightFromOpenType(AFont.Weight));
    FcPatternAddInteger(pattern.get(), FC_SLANT, AFont.Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.get(), FC_OUTLINE, FcTrue);
    // The configured substitutions and then the defaults must be applied before FcFontMatch, which
    // expects a completed pattern.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> match(FcFontMatch(nullptr, pattern.get(), &result),
                                                                   FcPatternDestroy);
    FcChar8* file = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || !file)
        throw EKerbloomError("No font is installed that could stand in for " + QuoteForMessage(family) + ".");
    int index = 0;
    if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &index) != FcResultMatch)
        index = 0;
    if (AFaceIndex)
        *AFaceIndex = index;
    // The path belongs to the match pattern; returning a std::string copies it before that pattern
    // is destroyed.
    return reinterpret_cast<const char*>(file);
}

std::vector<TGlyphBitmap> RasteriseCodePage1252(const TFontDescription& AFont, uint32_t AFirst, uint32_t ACount) {
    // Testing AFirst first keeps 256 - AFirst from wrapping. From code 32, a count of 224 ends at
    // 255 and passes, while 225 is refused.
    if (AFirst > 256 || ACount > 256 - AFirst)
        throw EKerbloomError("Character codes above 255 are not in code page Windows-1252.");
    int faceIndex = 0;
    const std::string file = ResolveFontFile(AFont, &faceIndex);
    // Created on the first call and kept for later ones, so it outlives each face opened below.
    static TFtLibrary library;
    if (!library.Library)
        throw EKerbloomError("The font rasteriser could not be started.");
    TFtFace face;
    if (FT_New_Face(library.Library, file.c_str(), faceIndex, &face.Face) != 0)
        throw EKerbloomError("The font file " + QuoteForMessage(file) + " cannot be read.");
    SizeFace(face.Face, AFont.Height);
    std::vector<TGlyphBitmap> glyphs;
    glyphs.reserve(ACount);
    for (uint32_t code = AFirst; code < AFirst + ACount; ++code)
        glyphs.push_back(RasteriseGlyph(face.Face, CodePointOf1252(code)));
    return glyphs;
}

HFONT CreateFontA(int cHeight, int /*cWidth*/, int /*cEscapement*/, int /*cOrientation*/, int cWeight,
                  DWORD bItalic, DWORD /*bUnderline*/, DWORD /*bStrikeOut*/, DWORD /*iCharSet*/,
                  DWORD /*iOutPrecision*/, DWORD /*iClipPrecision*/, DWORD /*iQuality*/, DWORD /*iPitchAndFamily*/,
                  const char* pszFaceName) {
    TFontDescription font;
    font.Height = cHeight;
    font.Weight = cWeight;
    font.Italic = bItalic != 0;
    // Face names are Windows-1252 text, as every narrow name of this layer.
    font.FaceName = pszFaceName ? ToUtf8FromLegacy(pszFaceName) : std::string();
    std::lock_guard<std::mutex> lock(TableLock);
    const uintptr_t handle = NextFontHandle++;
    Fonts[handle] = font;
    return reinterpret_cast<HFONT>(handle);
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
    const uintptr_t handle = reinterpret_cast<uintptr_t>(h);
    if (GetObjectType(hdc) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(TableLock);
    // Refusing unknown handles here is what lets wglUseFontBitmapsA look up a selection with at()
    // without a miss.
    if (Fonts.find(handle) == Fonts.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    uintptr_t previous = 0;
    auto selected = SelectedFonts.find(hdc);
    if (selected != SelectedFonts.end())
        previous = selected->second;
    SelectedFonts[hdc] = handle;
    return reinterpret_cast<HGDIOBJ>(previous);
}

BOOL DeleteObject(HGDIOBJ ho) {
    const uintptr_t handle = reinterpret_cast<uintptr_t>(ho);
    std::lock_guard<std::mutex> lock(TableLock);
    if (Fonts.erase(handle) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Clears the font from every context that selected it, under the same lock as the erase, so no
    // selection is left pointing at a missing entry.
    for (auto it = SelectedFonts.begin(); it != SelectedFonts.end();)
        it = it->second == handle ? SelectedFonts.erase(it) : std::next(it);
    return 1;
}

BOOL wglUseFontBitmapsA(HDC hdc, DWORD first, DWORD count, DWORD listBase) {
    if (GetObjectType(hdc) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!wglGetCurrentContext()) {
        SetLastError(ERROR_INVALID_OPERATION);
        return 0;
    }
    // The same test as in RasteriseCodePage1252, made here so that a bad range reports
    // ERROR_INVALID_PARAMETER rather than the ERROR_INVALID_DATA of a font failure.
    if (first > 256 || count > 256 - first) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    TFontDescription font;  // the default font when none is selected
    {
        // The description is copied, so another thread may delete the font while this call is
        // still rasterising.
        std::lock_guard<std::mutex> lock(TableLock);
        auto selected = SelectedFonts.find(hdc);
        if (selected != SelectedFonts.end())
            font = Fonts.at(selected->second);
    }
    TFontListGl gl;
    if (!gl.Resolve()) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return 0;
    }
    std::vector<TGlyphBitmap> glyphs;
    try {
        // All glyphs are made before the first list is opened, so a font failure leaves the
        // caller's lists and GL state untouched.
        glyphs = RasteriseCodePage1252(font, first, count);
    } catch (const EKerbloomError&) {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    // Rows are packed without padding; the unpack alignment is read when
    // glBitmap is compiled, so it only has to hold while the lists are made.
    GLint alignment = 4;
    gl.GetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (DWORD i = 0; i < count; ++i) {
        const TGlyphBitmap& glyph = glyphs[i];
        gl.NewList(listBase + i, GL_COMPILE);
        // An empty glyph passes size 0 and no data; glBitmap then draws nothing but still advances
        // the raster position.
        gl.Bitmap(glyph.Width, glyph.Height, glyph.OriginX, glyph.OriginY, glyph.AdvanceX, 0,
                  glyph.Bits.empty() ? nullptr : glyph.Bits.data());
        gl.EndList();
    }
    // Puts back the caller's alignment, which its own texture uploads may depend on.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    return 1;
}
