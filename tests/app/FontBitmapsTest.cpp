#include "FontBitmapsTest.h"

#include "platform/Errors.h"
#include "platform/fonts/Fonts.h"

#include <QTest>

#include <algorithm>

namespace {

int SetBits(const TGlyphBitmap& AGlyph) {
    int count = 0;
    for (uint8_t byte : AGlyph.Bits)
        count += __builtin_popcount(byte);
    return count;
}

} // namespace

void TFontBitmapsTest::glyphsOfTheOverlayFont() {
    TFontDescription font;
    font.Height = 12;
    font.Weight = FW_MEDIUM;
    font.FaceName = "MS Sans Serif";
    // The name is not installed here; it resolves to some installed face.
    QVERIFY(!ResolveFontFile(font).empty());

    const std::vector<TGlyphBitmap> glyphs = RasteriseCodePage1252(font, 0, 256);
    QCOMPARE(glyphs.size(), size_t(256));

    const TGlyphBitmap& space = glyphs[' '];
    QVERIFY(space.AdvanceX > 0);
    QCOMPARE(SetBits(space), 0);

    const TGlyphBitmap& a = glyphs['A'];
    QVERIFY(a.Width > 0 && a.Height > 0);
    QCOMPARE(a.Bits.size(), size_t((a.Width + 7) / 8 * a.Height));
    QVERIFY(SetBits(a) > 0);
    // A capital stands on the baseline and fits the 12-pixel cell.
    QCOMPARE(a.OriginY, 0.0f);
    QVERIFY(a.Height <= 12);
    // A descender reaches below the baseline.
    QVERIFY(glyphs['g'].OriginY > 0);

    // 0xE9 is e with acute in Windows-1252: taller than a plain e, and not
    // the same picture.
    const TGlyphBitmap& e = glyphs['e'];
    const TGlyphBitmap& eAcute = glyphs[0xE9];
    QVERIFY(eAcute.Height > e.Height);
    // 0x80 is the euro sign, not a control code.
    QVERIFY(SetBits(glyphs[0x80]) > 0);
}

void TFontBitmapsTest::codesOutsideTheCodePageAreRefused() {
    TFontDescription font;
    font.Height = 12;
    QVERIFY_THROWS_EXCEPTION(EKerbloomError, RasteriseCodePage1252(font, 200, 57));
    QCOMPARE(RasteriseCodePage1252(font, 255, 1).size(), size_t(1));
}
