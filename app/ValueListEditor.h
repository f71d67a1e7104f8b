// A key/value list: one row per fixed key, the user edits values only. A
// row may carry a pick list, offered in an editable drop-down while the
// value is edited, so typed text is taken as well as the listed entries.
// Rows are numbered from 1, as the parameter lists address them. The list
// keeps texts only; it neither parses nor validates them.
#pragma once

#include <QStringList>
#include <QTableWidget>

class TValueListEditor : public QTableWidget {
    Q_OBJECT
public:
    TValueListEditor(const QString& AKeyTitle, const QString& AValueTitle, int AKeyWidth, int AValueWidth,
                     QWidget* AParent);

    void AddRow(const QString& AKey, const QString& AValue);

    // Row numbers from 1; outside 1..RowCount() they raise std::out_of_range.
    int RowCount() const { return rowCount(); }
    QString Key(int ARow) const;
    QString Value(int ARow) const;
    void SetValue(int ARow, const QString& AText);

    // Gives a row its pick list (an empty list removes it).
    void SetPickList(int ARow, const QStringList& AItems);
    QStringList PickList(int ARow) const;

    // Takes over the text of a value that is being edited, as leaving the
    // cell would. Menu commands and closing the window do not move the
    // focus, so they call this before they read or store the values.
    void CommitEdit();

private:
    int CheckedIndex(int ARow) const;
};
