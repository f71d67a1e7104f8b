#include "MapPreviewTest.h"

#include "app/MapPreview.h"

#include <QTest>

#include <cmath>

void TMapPreviewTest::relitFromLargeMaps() {
    // 3x3 texels brought down to at most 2 a side: squares of 2x2, those on
    // the right and bottom edges cut short to what the maps hold.
    std::vector<uint16_t> rtb(9 * 4, 0), lbf(9 * 4, 0);
    for (size_t i = 0; i < 9; ++i) {
        rtb[i * 4 + 0] = uint16_t(i * 20);  // right
        rtb[i * 4 + 1] = uint16_t(200);     // top
        rtb[i * 4 + 3] = uint16_t(255);     // alpha
        lbf[i * 4 + 2] = uint16_t(100);     // front
    }
    const TRelitSource source = MakeRelitSource(rtb, lbf, 3, 8, 2);
    QCOMPARE(source.Size, 2);
    auto right = [&source](int AX, int AY) { return source.Texels[size_t(AY * 2 + AX) * RelitChannels] * 255; };
    QCOMPARE(right(0, 0), (0 + 20 + 60 + 80) / 4.0f);
    QCOMPARE(right(1, 0), (40 + 100) / 2.0f);
    QCOMPARE(right(0, 1), (120 + 140) / 2.0f);
    QCOMPARE(right(1, 1), 160.0f);

    // Light from the upper right in the image plane: half the right
    // channel and half the top one; the image's rows run bottom first.
    const float half = std::sqrt(0.5f);
    TPreviewImage image = RelitImage(source, {half, half, 0});
    QCOMPARE(image.Size, 2);
    auto grey = [&image](int AX, int ARowFromTop) { return int(image.Rgba[size_t((1 - ARowFromTop) * 2 + AX) * 4]); };
    QCOMPARE(grey(1, 1), (160 + 200) / 2);
    QCOMPARE(grey(0, 0), int(std::lround((40 + 200) / 2.0)));
    QCOMPARE(int(image.Rgba[3]), 255);
    // From behind the viewer: the front channel only.
    image = RelitImage(source, {0, 0, 1});
    QCOMPARE(int(image.Rgba[0]), 100);

    // The emission (the lbf map's alpha) glows over unlit smoke along the
    // fire ramp, red before green before blue, instead of leaving it black.
    const std::vector<uint16_t> unlit{0, 0, 0, 255}, fire{0, 0, 0, 100};
    const TPreviewImage glow = RelitImage(MakeRelitSource(unlit, fire, 1, 8), {0, 0, 1});
    QCOMPARE(glow.Size, 1);
    QVERIFY(glow.Rgba[0] > 200 && glow.Rgba[1] > 0 && glow.Rgba[0] > glow.Rgba[1] && glow.Rgba[1] > glow.Rgba[2]);
    QCOMPARE(int(glow.Rgba[3]), 255);

    // Maps shorter than their size give nothing rather than reading past them.
    QCOMPARE(MakeRelitSource(rtb, lbf, 4, 8).Size, 0);
}

void TMapPreviewTest::dragTurnsTheLight_data() {
    QTest::addColumn<float>("angle");      // the starting light as the smoke list gives it
    QTest::addColumn<float>("elevation");
    QTest::addColumn<float>("xShare");     // the drag, as shares of the preview
    QTest::addColumn<float>("yShare");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no drag keeps the key light") << 120.0f << 30.0f << 0.0f << 0.0f << "Light 120° elevation 30°";
    QTest::newRow("a quarter right: from the viewer to the right") << 0.0f << 90.0f << 0.25f << 0.0f
                                                                   << "Light 0° elevation 0°";
    QTest::newRow("half round: from behind") << 0.0f << 90.0f << -0.5f << 0.0f << "Light 0° elevation -90°";
    QTest::newRow("down past the bottom stops below") << 0.0f << 0.0f << 0.0f << 3.0f << "Light 270° elevation 0°";
    QTest::newRow("up past the top stops above") << 180.0f << 10.0f << 0.0f << -3.0f << "Light 90° elevation 0°";
}

void TMapPreviewTest::dragTurnsTheLight() {
    QFETCH(float, angle);
    QFETCH(float, elevation);
    QFETCH(float, xShare);
    QFETCH(float, yShare);
    QFETCH(QString, expected);
    const TLightVector key = KeyLightDirection({angle, elevation, 0.3f});
    const TLightVector turned = PreviewLightDirection(TurnPreviewLight(PreviewLightTowards(key), xShare, yShare));
    QVERIFY(std::abs(turned.X * turned.X + turned.Y * turned.Y + turned.Z * turned.Z - 1) < 1e-5f);
    const std::vector<std::string> lines = PreviewLightLines(turned);
    QCOMPARE(QString::fromStdString(lines.at(0) + " " + lines.at(1)), expected);
}
