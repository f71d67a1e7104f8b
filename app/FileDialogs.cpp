/*
 * Hands a dialog's settings to one replaceable runner, by default a Qt dialog, and stores the path
 * in FileName only when the runner returns one, so cancelling leaves the earlier name.
 */
#include "app/FileDialogs.h"

#include <QFileDialog>

namespace {

std::optional<QString> RunQtFileDialog(const TFileDialog& ADialog, QWidget* AOwner) {
    QFileDialog dialog(AOwner, ADialog.Title, ADialog.InitialDir, ADialog.QtFilter());
    const bool save = ADialog.Kind == TFileDialog::TKind::Save;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    QString suffix = ADialog.DefaultExt;
    // Reduced to the bare suffix: "*.png" and ".png" both become "png".
    if (suffix.startsWith(QLatin1String("*.")))
        suffix.remove(0, 2);
    else if (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);
    if (save && !ADialog.OverwritePrompt)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

// A function-local static is built on first use, so even another file's static initialiser can
// call this.
TFileDialogRunner& Runner() {
    static TFileDialogRunner runner = RunQtFileDialog;
    return runner;
}

} // namespace

bool TFileDialog::Execute(QWidget* AOwner) {
    std::optional<QString> chosen = Runner()(*this, AOwner);
    if (!chosen)
        return false;
    FileName = *chosen;
    return true;
}

QString TFileDialog::QtFilter() const {
    const QStringList parts = Filter.split(QLatin1Char('|'));
    QStringList filters;
    // Parts are taken in pairs and an odd one at the end is dropped: "A|*.a|B" gives "A (*.a)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i].trimmed() + QLatin1String(" (") + parts[i + 1] + QLatin1Char(')');
    return filters.join(QLatin1String(";;"));
}

TFileDialogRunner SetFileDialogRunner(TFileDialogRunner ARunner) {
    // Copied before the assignment below replaces it, so the caller can put it back later.
    TFileDialogRunner previous = Runner();
    Runner() = ARunner ? std::move(ARunner) : TFileDialogRunner(RunQtFileDialog);
    return previous;
}
