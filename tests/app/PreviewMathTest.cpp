/*
 * Checks the preview's playback arithmetic with plain numbers. Each _data method fills a table,
 * and Qt Test runs the slot of the same name once per row; QFETCH finds columns by name, so names
 * and types must agree on both sides. Grids are passed as their side less one, so 3 means 4x4.
 * Ticks become a time factor, the factor moves the position, and the position picks a cell.
 */
#include "PreviewMathTest.h"

#include "app/PreviewMath.h"

#include <QTest>

#include <cfenv>

void TPreviewMathTest::cellSelection_data() {
    QTest::addColumn<float>("frame");
    QTest::addColumn<int>("gridMaxIndex");
    QTest::addColumn<float>("s");
    QTest::addColumn<float>("t");

    // Cell k sits in column k mod n, row k div n from the top (t = 1).
    QTest::newRow("2.5 rounds to cell 2") << 2.5f << 3 << 0.5f << 1.0f;
    // The half goes to the even neighbour, 4: column 4 mod 4 = 0, row 1, so t = 1 - 1/4.
    QTest::newRow("3.5 rounds to cell 4") << 3.5f << 3 << 0.0f << 0.75f;
    QTest::newRow("1.49 stays on cell 1") << 1.49f << 3 << 0.25f << 1.0f;
    QTest::newRow("last cell of 4x4") << 15.0f << 3 << 0.75f << 0.25f;
    QTest::newRow("cell 9 of 8x8") << 9.2f << 7 << 0.125f << 0.875f;
    QTest::newRow("cell 255 of 16x16") << 255.0f << 15 << 0.9375f << 0.0625f;
    // 0 and n*n and beyond end the walk at s = t = 0, which the repeat
    // wrapping shows as the top-left cell.
    QTest::newRow("0.4 shows top-left") << 0.4f << 3 << 0.0f << 0.0f;
    QTest::newRow("16 shows top-left") << 16.0f << 3 << 0.0f << 0.0f;
    QTest::newRow("beyond the grid after a smaller one") << 200.0f << 3 << 0.0f << 0.0f;
    QTest::newRow("one cell before any sheet") << 0.0f << 0 << 0.0f << 0.0f;
}

void TPreviewMathTest::cellSelection() {
    QFETCH(float, frame);
    QFETCH(int, gridMaxIndex);
    QFETCH(float, s);
    QFETCH(float, t);
    // The table's halves assume ties go to even, so a changed rounding mode shows up here rather
    // than as a wrong cell.
    QCOMPARE(std::fegetround(), FE_TONEAREST);
    const TPreviewCell cell = SelectPreviewCell(frame, static_cast<uint8_t>(gridMaxIndex));
    QCOMPARE(cell.S, s);
    QCOMPARE(cell.T, t);
    QCOMPARE(cell.Step, 1.0f / static_cast<float>(gridMaxIndex + 1));
}

void TPreviewMathTest::advanceAndReset_data() {
    QTest::addColumn<float>("frame");
    QTest::addColumn<float>("seconds");
    QTest::addColumn<int>("gridMaxIndex");
    QTest::addColumn<float>("expected");

    QTest::newRow("4x4 plays 10 cells a second") << 0.0f << 0.5f << 3 << 5.0f;
    QTest::newRow("8x8 plays 40") << 0.0f << 0.25f << 7 << 10.0f;
    QTest::newRow("16x16 plays 140") << 0.0f << 0.5f << 15 << 70.0f;
    QTest::newRow("no sheet yet: stands still") << 0.0f << 10.0f << 0 << 0.0f;
    // Index 5 means 6x6, which has no playing rate, so a whole second leaves the position alone.
    QTest::newRow("unlisted grid: stands still") << 0.5f << 1.0f << 5 << 0.5f;
    // 15 + 0.1 * 10 lands on n*n itself; only a position above it returns to 0.
    QTest::newRow("exactly 16 is kept") << 15.0f << 0.1f << 3 << 16.0f;
    QTest::newRow("past 16 starts over") << 16.0f << 0.01f << 3 << 0.0f;
    // No time passes, so the limit applies even to a position that does not move.
    QTest::newRow("a larger position from a bigger grid starts over") << 100.0f << 0.0f << 3 << 0.0f;
}

void TPreviewMathTest::advanceAndReset() {
    QFETCH(float, frame);
    QFETCH(float, seconds);
    QFETCH(int, gridMaxIndex);
    QFETCH(float, expected);
    QCOMPARE(AdvancePreviewFrame(frame, seconds, static_cast<uint8_t>(gridMaxIndex)), expected);
}

void TPreviewMathTest::frameTime() {
    // One second of counter ticks; types other than "Explosion" play slower.
    QCOMPARE(MeasuredTimeFactor(1000, 1000, 0), 1.0f);
    QCOMPARE(MeasuredTimeFactor(1000, 1000, 1), 0.35f);
    QCOMPARE(MeasuredTimeFactor(500, 1000, 7), 0.5f * 0.35f);
    // 4x4 of the fireball type: 3.5 cells a second.
    QCOMPARE(AdvancePreviewFrame(0, MeasuredTimeFactor(1000, 1000, 1), 3), 3.5f);
}

// Unflipped, the sheet covers 0.2 to 1 of the panel and the animation 0 to 0.2; flipped, they meet
// at 0.8.
void TPreviewMathTest::flipSwapsQuads() {
    QCOMPARE(SheetQuad(0).A, 0.2f);
    QCOMPARE(SheetQuad(0).B, 0.8f);
    QCOMPARE(AnimationQuad(0).A, 0.0f);
    QCOMPARE(AnimationQuad(0).B, 0.2f);
    QCOMPARE(SheetQuad(255).A, 0.8f);
    QCOMPARE(SheetQuad(255).B, 0.2f);
    QCOMPARE(AnimationQuad(255).A, 0.0f);
    QCOMPARE(AnimationQuad(255).B, 0.8f);
}
