// What the window shows while a sheet is drawn: nothing for the first half
// second, then a window-modal dialog with the frames drawn of all, and
// "writing" once the drawing is done, with a "Cancel" button (Esc too) that
// stops the drawing. While the dialog is up the event loop runs between
// frames, so the window repaints; the dialog keeps the form's own controls
// (a second Generate among them) out of reach until the sheet is done.
#pragma once

#include <QPointer>
#include <QProgressDialog>

#include <chrono>
#include <cstdint>

class TGenerationProgress {
public:
    explicit TGenerationProgress(QWidget* AParent,
                                 std::chrono::milliseconds ADelay = std::chrono::milliseconds(500));
    ~TGenerationProgress();
    TGenerationProgress(const TGenerationProgress&) = delete;
    TGenerationProgress& operator=(const TGenerationProgress&) = delete;

    // Called after every frame drawn; false once the user has cancelled.
    bool Report(int32_t AFramesDrawn, int32_t AFrames);
    // The same for the steps of a simulation that comes before the frames.
    bool ReportSteps(int32_t ASteps, int32_t AOfSteps);

    bool Cancelled() const { return FCancelled; }

private:
    bool Show(int32_t ADone, int32_t ATotal, const QString& ALabel);

    QWidget* FParent;
    std::chrono::steady_clock::time_point FStart;
    std::chrono::milliseconds FDelay;
    QPointer<QProgressDialog> FDialog;
    bool FCancelled = false;
};
