// The preview's maps without a window: the relit image from the six-way
// maps brought down to the preview's size, and the light a drag turns.
#pragma once

#include <QObject>

class TMapPreviewTest : public QObject {
    Q_OBJECT
private slots:
    void relitFromLargeMaps();
    void dragTurnsTheLight_data();
    void dragTurnsTheLight();
};
