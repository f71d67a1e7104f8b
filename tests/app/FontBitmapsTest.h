// The bitmap font of the overlay: glyphs rasterised for code page
// Windows-1252 at the size the preview asks for.
#pragma once

#include <QObject>

class TFontBitmapsTest : public QObject {
    Q_OBJECT
private slots:
    void glyphsOfTheOverlayFont();
    void codesOutsideTheCodePageAreRefused();
};
