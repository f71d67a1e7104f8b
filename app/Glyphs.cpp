/*
 * Paints the small button icons with QPainter at run time. Each public function hands DrawGlyph a
 * lambda; DrawGlyph sets up a transparent pixmap and an antialiasing painter, runs the lambda and
 * wraps the pixels in a QIcon. The two texture icons paint the shared folder first and their puff
 * or star over it, so the order of the calls decides what covers what.
 */
#include "app/Glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>

#include <cmath>
#include <functional>

namespace {

constexpr int GlyphSize = 16;

QIcon DrawGlyph(const std::function<void(QPainter&)>& ADraw) {
    QPixmap pixmap(GlyphSize, GlyphSize);
    // A new QPixmap holds undefined pixels, so it is cleared before anything is painted on it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    ADraw(painter);
    painter.end();
    return QIcon(pixmap);
}

// The opened folder both texture glyphs share: back, tab, and the front
// flap tilted forward.
void DrawFolder(QPainter& p) {
    p.setPen(QPen(QColor(120, 90, 20), 1));
    p.setBrush(QColor(230, 190, 80));
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(6.5, 3.5);
    back.lineTo(7.5, 5.0);
    back.lineTo(13.5, 5.0);
    back.lineTo(13.5, 14.5);
    back.lineTo(1.5, 14.5);
    back.closeSubpath();
    p.drawPath(back);
    p.setBrush(QColor(250, 215, 110));
    QPainterPath front;
    front.moveTo(1.5, 14.5);
    front.lineTo(4.0, 8.5);
    front.lineTo(15.5, 8.5);
    front.lineTo(13.5, 14.5);
    front.closeSubpath();
    p.drawPath(front);
}

// A star of n points around c, every other corner at the inner radius; the
// first outer point at angle phase.
QPainterPath StarPath(QPointF c, int n, double outer, double inner, double phase) {
    // With n = 4 and phase 0 this takes 8 points 45 degrees apart: i = 0 at the outer radius to
    // the right, i = 1 at the inner radius to the lower right, since y grows downwards.
    QPainterPath star;
    for (int i = 0; i < 2 * n; ++i) {
        const double angle = i * M_PI / n + phase;
        const double radius = (i % 2 == 0) ? outer : inner;
        const QPointF point(c.x() + radius * std::cos(angle), c.y() + radius * std::sin(angle));
        if (i == 0)
            star.moveTo(point);
        else
            star.lineTo(point);
    }
    star.closeSubpath();
    return star;
}

} // namespace

QIcon BaseTextureGlyph() {
    return DrawGlyph([](QPainter& p) {
        DrawFolder(p);
        QRadialGradient puff(QPointF(10.5, 5.5), 5.0);
        puff.setColorAt(0.0, QColor(255, 240, 200));
        puff.setColorAt(0.5, QColor(255, 140, 40, 220));
        // Alpha 0 at the rim lets the puff fade out without a visible edge.
        puff.setColorAt(1.0, QColor(160, 40, 0, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(puff);
        p.drawEllipse(QPointF(10.5, 5.5), 5.0, 5.0);
    });
}

QIcon SparkTextureGlyph() {
    return DrawGlyph([](QPainter& p) {
        DrawFolder(p);
        const QPainterPath star = StarPath(QPointF(11.0, 5.0), 4, 5.0, 1.4, 0);
        p.setPen(QPen(QColor(200, 120, 0), 0.6));
        p.setBrush(QColor(255, 250, 170));
        p.drawPath(star);
    });
}

QIcon GenerateGlyph() {
    return DrawGlyph([](QPainter& p) {
        const QPointF c(8.0, 8.0);
        const QPainterPath burst = StarPath(c, 8, 7.6, 3.6, M_PI / 16);
        p.setPen(QPen(QColor(170, 40, 0), 0.8));
        p.setBrush(QColor(240, 100, 20));
        p.drawPath(burst);
        QRadialGradient core(c, 3.6);
        core.setColorAt(0.0, QColor(255, 255, 230));
        core.setColorAt(1.0, QColor(255, 200, 40));
        p.setPen(Qt::NoPen);
        p.setBrush(core);
        // Radius 3.4 keeps the core within the star's inner corners at 3.6.
        p.drawEllipse(c, 3.4, 3.4);
    });
}
