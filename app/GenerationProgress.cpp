#include "app/GenerationProgress.h"

#include <QApplication>

#include <algorithm>

TGenerationProgress::TGenerationProgress(QWidget* AParent, std::chrono::milliseconds ADelay)
    : FParent(AParent), FStart(std::chrono::steady_clock::now()), FDelay(ADelay) {}

TGenerationProgress::~TGenerationProgress() { delete FDialog; }

bool TGenerationProgress::Report(int32_t AFramesDrawn, int32_t AFrames) {
    return Show(AFramesDrawn, AFrames,
                AFramesDrawn >= AFrames ? QString() : QStringLiteral("%1 of %2 frames drawn").arg(AFramesDrawn).arg(AFrames));
}

bool TGenerationProgress::ReportSteps(int32_t ASteps, int32_t AOfSteps) {
    return Show(std::min(ASteps, AOfSteps - 1), AOfSteps,
                QStringLiteral("%1 of %2 simulation steps").arg(ASteps).arg(AOfSteps));
}

bool TGenerationProgress::Show(int32_t ADone, int32_t ATotal, const QString& ALabel) {
    if (FCancelled)
        return false;
    if (!FDialog) {
        // A quick sheet shows nothing and runs no events, as it always did.
        if (std::chrono::steady_clock::now() - FStart < FDelay)
            return true;
        FDialog = new QProgressDialog(FParent);
        FDialog->setWindowModality(Qt::WindowModal);
        FDialog->setCancelButtonText(QStringLiteral("Cancel"));
        FDialog->setMinimumDuration(0);
        FDialog->setAutoReset(false);
        FDialog->setAutoClose(false);
        // The button says canceled, Esc rejects the dialog: either stops.
        QObject::connect(FDialog, &QProgressDialog::canceled, [this] { FCancelled = true; });
        QObject::connect(FDialog, &QDialog::rejected, [this] { FCancelled = true; });
        // The generation's wait cursor would hide that the button is there.
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        QObject::connect(FDialog, &QObject::destroyed, [] { QApplication::restoreOverrideCursor(); });
        FDialog->show();
    }
    FDialog->setMaximum(ATotal);
    if (ADone >= ATotal) {
        // Reading back and writing cannot be stopped half way.
        FDialog->setLabelText(QStringLiteral("writing"));
        FDialog->setCancelButton(nullptr);
    } else {
        FDialog->setLabelText(ALabel);
    }
    FDialog->setValue(ADone);
    QApplication::processEvents();
    return !FCancelled;
}
