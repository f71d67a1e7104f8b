#include "app/ValueListEditor.h"

#include <QComboBox>
#include <QHeaderView>
#include <QStyledItemDelegate>

#include <stdexcept>
#include <string>

namespace {

constexpr int PickListRole = Qt::UserRole + 1;
// Row and title heights of the classic value list, so that the rows fit the
// list's fixed height without a scroll bar.
constexpr int RowHeight = 18;

// Edits a value with an editable drop-down when its row has a pick list,
// with the plain line editor otherwise.
class TPickListDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        const QStringList items = index.data(PickListRole).toStringList();
        if (items.isEmpty())
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto* combo = new QComboBox(parent);
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->addItems(items);
        return combo;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            // The list opens on the current value when it is one of its
            // entries; typed text stands as it is.
            const QString text = index.data(Qt::EditRole).toString();
            const int entry = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (entry >= 0)
                combo->setCurrentIndex(entry);
            combo->setEditText(text);
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            model->setData(index, combo->currentText(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }
};

} // namespace

TValueListEditor::TValueListEditor(const QString& AKeyTitle, const QString& AValueTitle, int AKeyWidth,
                                   int AValueWidth, QWidget* AParent)
    : QTableWidget(0, 2, AParent) {
    setHorizontalHeaderLabels({AKeyTitle, AValueTitle});
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The style's minimum follows the font; the rows keep their fixed height.
    verticalHeader()->setMinimumSectionSize(RowHeight);
    verticalHeader()->setDefaultSectionSize(RowHeight);
    horizontalHeader()->setFixedHeight(RowHeight);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    setColumnWidth(0, AKeyWidth);
    setColumnWidth(1, AValueWidth);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(false);
    setWordWrap(false);
    setItemDelegateForColumn(1, new TPickListDelegate(this));
}

void TValueListEditor::AddRow(const QString& AKey, const QString& AValue) {
    const int row = rowCount();
    insertRow(row);
    setRowHeight(row, RowHeight);
    auto* key = new QTableWidgetItem(AKey);
    // Keys are fixed: shown like a title column, never edited or selected.
    key->setFlags(Qt::ItemIsEnabled);
    key->setBackground(palette().button());
    setItem(row, 0, key);
    auto* value = new QTableWidgetItem(AValue);
    value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    setItem(row, 1, value);
}

int TValueListEditor::CheckedIndex(int ARow) const {
    if (ARow < 1 || ARow > rowCount())
        throw std::out_of_range("List index out of bounds (" + std::to_string(ARow) + ")");
    return ARow - 1;
}

QString TValueListEditor::Key(int ARow) const {
    return item(CheckedIndex(ARow), 0)->text();
}

QString TValueListEditor::Value(int ARow) const {
    return item(CheckedIndex(ARow), 1)->text();
}

void TValueListEditor::SetValue(int ARow, const QString& AText) {
    item(CheckedIndex(ARow), 1)->setText(AText);
}

void TValueListEditor::SetPickList(int ARow, const QStringList& AItems) {
    item(CheckedIndex(ARow), 1)->setData(PickListRole, AItems);
}

QStringList TValueListEditor::PickList(int ARow) const {
    return item(CheckedIndex(ARow), 1)->data(PickListRole).toStringList();
}

void TValueListEditor::CommitEdit() {
    if (state() != QAbstractItemView::EditingState)
        return;
    // Leaving the current cell is what commits and closes an open editor;
    // the cell is made current again right after, without reopening it.
    const QModelIndex current = currentIndex();
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
}
