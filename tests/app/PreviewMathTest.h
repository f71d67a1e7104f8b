// The preview's arithmetic: which cell a position shows, how the position
// moves and when it starts over, where the two quads go.
#pragma once

#include <QObject>

class TPreviewMathTest : public QObject {
    Q_OBJECT
private slots:
    void cellSelection_data();
    void cellSelection();
    void advanceAndReset_data();
    void advanceAndReset();
    void frameTime();
    void flipSwapsQuads();
};
