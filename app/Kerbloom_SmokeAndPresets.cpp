// The parts of the window that belong to the smoky type and the presets:
// the smoke list, shown in a column of its own only while "Smoky explosion"
// is chosen, and the Presets menu. The smoke list edits the sheet choices
// that hold the smoke values (SheetOptions.h), so settings files, Generate
// and the command line see one set of values; the model checks them when
// it reads them, as it checks the other lists.
#include "app/Kerbloom_MainForm.h"

#include "app/EventBoundary.h"
#include "app/ValueListEditor.h"
#include "settings/Presets.h"
#include "explosion/SmokyExplosion.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QMenu>
#include <QScreen>

#include <algorithm>

namespace {

// The column is as wide as the control column, its group box placed alike,
// and the list sized like the particle lists (137 pixels for six rows of
// 18) for as many rows as it has, so that it never scrolls.
constexpr int SmokeColumnWidth = 225;
constexpr int SmokeColumnHeight = 640;
constexpr int SmokeListHeight(int ARows) { return 137 + (ARows - 6) * 18; }
QRect SmokeGroupPlace(int ARows) { return {9, 6, 207, SmokeListHeight(ARows) + 37}; }
QRect SmokeListPlace(int ARows) { return {11, 24, 186, SmokeListHeight(ARows)}; }

// "Voxels" sizes the volumetric type's grid; the smoky type has none.
bool SmokeRowShown(int32_t ARow, int32_t AType) {
    return ARow != srVoxels || AType == etVolumetric;
}

// The name as kerbloom-cli --list-presets prints it (PresetShownName): cut,
// with a tab, an escape or any other control character shown as its escape
// (Qt would take a tab for the start of a shortcut's text), dashes kept. The
// access letter is the first word start (after a space, dash or underscore)
// not taken by an earlier entry, else any free letter or digit, else none;
// ATaken collects the letters used.
QString PresetCaption(const std::string& AName, QString& ATaken) {
    const QString text = QString::fromStdString(PresetShownName(AName));
    const auto isWordBreak = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('_');
    };
    int access = -1;
    for (bool wordStartsOnly : {true, false}) {
        for (int i = 0; i < text.size() && access < 0; ++i) {
            const QChar c = text[i];
            const bool wordStart = i == 0 || isWordBreak(text[i - 1]);
            if (c.isLetterOrNumber() && (wordStart || !wordStartsOnly) && !ATaken.contains(c.toLower()))
                access = i;
        }
    }
    QString caption;
    for (int i = 0; i < text.size(); ++i) {
        if (i == access)
            caption += QLatin1Char('&');
        // A "&" of the name itself is shown, not taken as an access mark.
        caption += text[i] == QLatin1Char('&') ? QStringLiteral("&&") : QString(text[i]);
    }
    if (access >= 0)
        ATaken += text[access].toLower();
    return caption;
}

} // namespace

void TGLForm::CreateSmokeColumn() {
    auto* panel = new QFrame(FClient);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    Panel2 = panel;
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->resize(SmokeColumnWidth, SmokeColumnHeight);
    GroupBox4 = new QGroupBox(QStringLiteral("Smoke"), Panel2);
    GroupBox4->setGeometry(SmokeGroupPlace(SmokeRowCount));
    ValueListEditorSmoke = new TValueListEditor(QStringLiteral("Property"), QStringLiteral("Value"), 131, 49,
                                                GroupBox4);
    ValueListEditorSmoke->setGeometry(SmokeListPlace(SmokeRowCount));
    for (const TSmokeRow& row : SmokeParameterRows)
        ValueListEditorSmoke->AddRow(QString::fromLatin1(row.Key), QString::fromLatin1(row.Value));
    Panel2->hide();

    connect(ValueListEditorSmoke, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* AItem) {
        if (AItem->column() == 1 && AItem->row() >= 0 && AItem->row() < SmokeRowCount)
            Options.SetValue(SmokeParameterRows[AItem->row()].SettingsKey, AItem->text().toStdString());
    });
    connect(ComboBoxType, &QComboBox::currentIndexChanged, this, [this] { ComboBoxTypeChange(); });
}

void TGLForm::ComboBoxTypeChange() {
    const int32_t type = ComboBoxType->currentIndex();
    int rows = 0;
    for (int32_t row = 1; row <= SmokeRowCount; ++row) {
        const bool shown = SmokeRowShown(row, type);
        ValueListEditorSmoke->setRowHidden(row - 1, !shown);
        rows += shown ? 1 : 0;
    }
    GroupBox4->setGeometry(SmokeGroupPlace(rows));
    ValueListEditorSmoke->setGeometry(SmokeListPlace(rows));
    const bool show = type == etSmokyExplosion || type == etVolumetric;
    if (show == FSmokeColumnShown)
        return;
    FSmokeColumnShown = show;
    Panel2->setVisible(show);
    // The window grows by the column and shrinks back, so the preview keeps
    // its size and the other types keep their layout; a maximised window
    // has no room to grow, and its preview gives way instead.
    if (!isMaximized() && !isFullScreen()) {
        const int change = show ? Panel2->width() : -Panel2->width();
        // Before the window is first shown it stays centred.
        if (!isVisible())
            move(x() - change / 2, y());
        // A shown window grows to the right, moved left as far as it must
        // to stay on its screen.
        else if (QScreen* place = screen()) {
            const int frameWidth = frameGeometry().width() + change;
            const QRect room = place->availableGeometry();
            if (frameGeometry().x() + frameWidth > room.x() + room.width())
                move(std::max(room.x(), room.x() + room.width() - frameWidth), y());
        }
        resize(width() + change, height());
    }
    LayoutClient();
}

void TGLForm::SmokeListFromOptions() {
    for (int32_t row = 1; row <= SmokeRowCount; ++row)
        ValueListEditorSmoke->SetValue(row, QString::fromStdString(Options.Value(SmokeParameterRows[row - 1].SettingsKey)));
}

void TGLForm::CreatePresetsMenu() {
    QString taken;
    const std::vector<TPreset> presets = FindPresets(PresetFolders(FProgramFolder, FFolders));
    for (const TPreset& preset : presets) {
        QAction* item = Presets1->addAction(PresetCaption(preset.Name, taken));
        connect(item, &QAction::triggered, this, [this, file = preset.File] { PresetClick(file); });
    }
    if (presets.empty())
        Presets1->addAction(QStringLiteral("No presets found"))->setEnabled(false);
}

void TGLForm::PresetClick(const std::string& AFile) {
    Guarded([&] { LoadSettings(AFile); });
}
