// The window's file dialogs as plain settings (title, filter, default
// extension, initial folder) plus one replaceable runner that shows them.
// The program runs them as Qt file dialogs; tests install a runner that
// answers without a screen. Filters are written as "description|pattern"
// pairs separated by "|", as the dialogs' settings are stated.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

struct TFileDialog {
    enum class TKind { Open, Save };

    TKind Kind = TKind::Open;
    QString Title;
    QString Filter;      // "Description|*.ext|Other|*.oth"
    QString DefaultExt;  // "*.ext": added to a typed name that has no extension
    QString InitialDir;  // relative names resolve against the current folder
    bool OverwritePrompt = false;

    // The chosen file after a confirmed Execute.
    QString FileName;

    // Shows the dialog; true and FileName set when the user confirmed.
    bool Execute(QWidget* AOwner);

    // The filter as Qt writes it: "Description (*.ext);;Other (*.oth)".
    QString QtFilter() const;
};

// Shows a dialog and returns the chosen file, or nothing when cancelled.
using TFileDialogRunner = std::function<std::optional<QString>(const TFileDialog& ADialog, QWidget* AOwner)>;

// Installs a runner and returns the previous one; an empty runner restores
// the Qt dialogs.
TFileDialogRunner SetFileDialogRunner(TFileDialogRunner ARunner);
