#include "app/GenerationProgress.h"

#include <QApplication>

TGenerationProgress::TGenerationProgress(QWidget* AParent, std::chrono::milliseconds ADelay)
    : FParent(AParent), FStart(std::chrono::steady_clock::now()), FDelay(ADelay) {}

TGenerationProgress::~TGenerationProgress() { delete FDialog; }

bool TGenerationProgress::Report(int32_t AFramesDrawn, int32_t AFrames) {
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
    FDialog->setMaximum(AFrames);
    if (AFramesDrawn >= AFrames) {
        // Reading back and writing cannot be stopped half way.
        FDialog->setLabelText(QStringLiteral("writing"));
        FDialog->setCancelButton(nullptr);
    } else {
        FDialog->setLabelText(QStringLiteral("%1 of %2 frames drawn").arg(AFramesDrawn).arg(AFrames));
    }
    FDialog->setValue(AFramesDrawn);
    QApplication::processEvents();
    return !FCancelled;
}
