#include "WindowTest.h"

#include "app/EventBoundary.h"
#include "app/MapPreview.h"
#include "app/Kerbloom_MainForm.h"
#include "app/ValueListEditor.h"
#include "explosion/Explosion.h"
#include "settings/Presets.h"
#include "settings/SettingsFile.h"
#include "settings/SmokeList.h"
#include "explosion/SmokyExplosion.h"
#include "gl/glEntryPoints.h"
#include "gl/glMisc.h"
#include "platform/Files.h"
#include "platform/Messages.h"
#include "textures/glTextureManager.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

// A window on a temporary program folder, started as the program starts it.
std::unique_ptr<TGLForm> StartFormAsIs(const QString& AProgramFolder) {
    TFormOptions options;
    options.ProgramFolder = AProgramFolder.toStdString();
    auto form = std::make_unique<TGLForm>(options);
    GLForm = form.get();
    form->FormCreate();
    return form;
}

// The same on a folder that holds particles/: a portable install, which
// keeps its files beside the program.
std::unique_ptr<TGLForm> StartForm(const QString& AProgramFolder) {
    QDir(AProgramFolder).mkpath(QStringLiteral("particles"));
    return StartFormAsIs(AProgramFolder);
}

// A menu entry's text as shown: its access mark gone, "&&" one "&".
QString WithoutAccessMark(const QString& AText) {
    QString shown;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        if (AText[i] == '&' && i + 1 < AText.size())
            ++i;
        shown += AText[i];
    }
    return shown;
}

bool ShowForm(TGLForm& AForm) {
    AForm.show();
    return QTest::qWaitForWindowExposed(&AForm);
}

// Answers the file dialogs in place of a user and remembers what they were.
class TDialogStub {
public:
    TDialogStub() {
        Previous = SetFileDialogRunner([this](const TFileDialog& ADialog, QWidget*) -> std::optional<QString> {
            Seen.push_back(ADialog);
            const QString answer = Answers.isEmpty() ? QString() : Answers.takeFirst();
            if (answer.isNull())
                return std::nullopt;
            return answer;
        });
    }
    ~TDialogStub() { SetFileDialogRunner(Previous); }

    // One answer per dialog, in order: a file name, or a null QString for
    // "Cancel".
    QStringList Answers;
    std::vector<TFileDialog> Seen;

private:
    TFileDialogRunner Previous;
};

QByteArray ReadFile(const QString& APath) {
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool WriteFile(const QString& APath, const QByteArray& ABytes) {
    QFile file(APath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(ABytes) == ABytes.size();
}

QByteArray Lines(const QStringList& ALines) {
    QByteArray bytes;
    for (const QString& line : ALines)
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}

const QStringList DefaultSettingsLines = {"1024", "8x8", "1.7", "particle_default", "20", "10", "1.5", "2", "3", "6",
                                          "spark_default", "60", "40", "3", "2", "4", "0.5", "0", "0"};

// What the preview panel shows on screen.
QImage GrabPanel(TGLForm& AForm) {
    return AForm.GLPanel->screen()->grabWindow(AForm.GLPanel->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

bool IsWhite(QRgb APixel) {
    return qRed(APixel) > 200 && qGreen(APixel) > 200 && qBlue(APixel) > 200;
}

bool IsBlack(QRgb APixel) {
    return qRed(APixel) < 8 && qGreen(APixel) < 8 && qBlue(APixel) < 8;
}

// Counts pixels of a rectangle that satisfy APredicate.
template <typename TPredicate>
int CountPixels(const QImage& AImage, const QRect& ARect, TPredicate APredicate) {
    int count = 0;
    const QRect rect = ARect.intersected(AImage.rect());
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += APredicate(AImage.pixel(x, y)) ? 1 : 0;
    return count;
}

// Whether a white outline crosses the small square around (AX, AY), given
// as fractions of the panel.
bool OutlineNear(const QImage& AImage, double AX, double AY) {
    const int x = static_cast<int>(AX * AImage.width());
    const int y = static_cast<int>(AY * AImage.height());
    return CountPixels(AImage, QRect(x - 2, y - 2, 5, 5), IsWhite) > 0;
}

} // namespace

void TWindowTest::messageBoxShowsLinesAsLines() {
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        box->accept();
    });
    ShowMessageBox(JoinMessageLines({"Could not create OpenGL rendering context!", "OpenGL drivers installed?"}));
    QCOMPARE(text, QStringLiteral("Could not create OpenGL rendering context!\nOpenGL drivers installed?"));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

void TWindowTest::firstStartShowsDefaults() {
    QTemporaryDir folder;
    TCapturedMessages messages;
    auto form = StartForm(folder.path());
    QVERIFY(messages.Messages.empty());
    QVERIFY(!form->TerminationRequested());

    QCOMPARE(form->ValueListEditorGlobal->Value(prTexturesize), QStringLiteral("1024"));
    QCOMPARE(form->ValueListEditorGlobal->Value(prGridsize), QStringLiteral("8x8"));
    QCOMPARE(form->ValueListEditorGlobal->Value(prExplosionScale), QStringLiteral("1.7"));
    QCOMPARE(form->ValueListEditorGlobal->PickList(prTexturesize),
             QStringList({"512", "1024", "2048", "4096"}));
    QCOMPARE(form->ValueListEditorGlobal->PickList(prGridsize), QStringList({"4x4", "8x8", "16x16"}));
    QVERIFY(form->ValueListEditorGlobal->PickList(prExplosionScale).isEmpty());
    for (int row = 1; row <= 6; ++row) {
        QCOMPARE(form->ValueListEditorBase->Key(row), QString::fromLatin1(BaseParameterDefaults[row - 1].Key));
        QCOMPARE(form->ValueListEditorBase->Value(row), QString::fromLatin1(BaseParameterDefaults[row - 1].Value));
        QCOMPARE(form->ValueListEditorSpark->Key(row), QString::fromLatin1(SparkParameterDefaults[row - 1].Key));
        QCOMPARE(form->ValueListEditorSpark->Value(row), QString::fromLatin1(SparkParameterDefaults[row - 1].Value));
    }
    QCOMPARE(form->ComboBoxType->currentText(), QStringLiteral("Explosion"));
    QVERIFY(!form->CheckBoxFlip->isChecked());
    QCOMPARE(Explosion->BaseTexture, std::string("particle_default"));
    QCOMPARE(Explosion->SparkTexture, std::string("spark_default"));
    QCOMPARE(form->ButtonLoadBaseTexture->text(), QStringLiteral("particles\\particle_default.dds"));
    QCOMPARE(form->ButtonLoadSparkTexture->text(), QStringLiteral("particles\\spark_default.dds"));
    // The folder scan of the current folder registered both defaults.
    QVERIFY(TextureManager->GetTextureInfo("particle_default", 4) > 0);
    QVERIFY(TextureManager->GetTextureInfo("spark_default", 4) > 0);
    QVERIFY(MaxTextureSize >= 1024);

    // Keys are fixed, values editable.
    QTableWidgetItem* key = form->ValueListEditorBase->item(0, 0);
    QTableWidgetItem* value = form->ValueListEditorBase->item(0, 1);
    QVERIFY(!(key->flags() & Qt::ItemIsEditable));
    QVERIFY(value->flags() & Qt::ItemIsEditable);
}

void TWindowTest::layoutTexts() {
    QTemporaryDir folder;
    TCapturedMessages messages;
    auto form = StartForm(folder.path());

    QCOMPARE(form->windowTitle(), QStringLiteral("Kerbloom 1.1"));
    QCOMPARE(form->GroupBox2->title(), QStringLiteral("Global parameters"));
    QCOMPARE(form->GroupBox1->title(), QStringLiteral("Base particles"));
    QCOMPARE(form->GroupBox3->title(), QStringLiteral("Sparks"));
    QCOMPARE(form->Label1->text(), QStringLiteral("Type :"));
    QVERIFY(!form->ComboBoxType->isEditable());
    QCOMPARE(form->ComboBoxType->count(), 4);
    QCOMPARE(form->ComboBoxType->itemText(1), QStringLiteral("Fireball"));
    QCOMPARE(form->ComboBoxType->itemText(2), QStringLiteral("Smoky explosion"));
    QCOMPARE(form->ComboBoxType->itemText(3), QStringLiteral("Volumetric explosion"));
    QCOMPARE(form->CheckBoxFlip->text(), QStringLiteral("Flip render order"));
    QCOMPARE(form->CheckBoxFlip->toolTip(), QStringLiteral("Create animation from bottom to top (e.g. for Blender)"));
    QCOMPARE(form->ButtonGenerateExplosion->text(), QStringLiteral("Generate"));
    for (QPushButton* button : {form->ButtonLoadBaseTexture, form->ButtonLoadSparkTexture,
                                form->ButtonGenerateExplosion}) {
        QVERIFY(!button->icon().isNull());
        QCOMPARE(button->iconSize(), QSize(16, 16));
    }

    struct TColumns {
        TValueListEditor* List;
        QString Key, Value;
        int KeyWidth, ValueWidth;
    };
    for (const TColumns& c : {TColumns{form->ValueListEditorGlobal, "Setting", "Value", 128, 52},
                              TColumns{form->ValueListEditorBase, "Property", "Value", 131, 49},
                              TColumns{form->ValueListEditorSpark, "Property", "Value", 131, 49},
                              TColumns{form->ValueListEditorSmoke, "Property", "Value", 131, 49}}) {
        QCOMPARE(c.List->horizontalHeaderItem(0)->text(), c.Key);
        QCOMPARE(c.List->horizontalHeaderItem(1)->text(), c.Value);
        QCOMPARE(c.List->columnWidth(0), c.KeyWidth);
        QCOMPARE(c.List->columnWidth(1), c.ValueWidth);
    }

    QStringList menus;
    for (QAction* menu : form->menuBar()->actions())
        menus << menu->text();
    QCOMPARE(menus, QStringList({"&File", "&Settings", "&Output", "&Presets", "?"}));
    QStringList fileItems;
    for (QAction* item : form->File1->actions())
        fileItems << (item->isSeparator() ? QStringLiteral("-") : item->text());
    QCOMPARE(fileItems, QStringList({"&Load settings", "&Save settings", "-", "Show &output directory", "-", "&Quit"}));
    QCOMPARE(form->Flippreview1->text(), QStringLiteral("&Flip preview"));
    QCOMPARE(form->About1->text(), QStringLiteral("&About"));
    for (QAction* item : {form->loadsettings1, form->savesettings1, form->Showoutputdirectory1, form->Quite1,
                          form->Flippreview1, form->About1}) {
        QVERIFY(!item->isCheckable());
        QVERIFY(item->shortcut().isEmpty());
    }

    QCOMPARE(form->OpenDialogTexture.Filter,
             QStringLiteral("Direct Draw Surface |*.dds|Portable Network Graphic|*.png"));
    QCOMPARE(form->OpenDialogTexture.QtFilter(),
             QStringLiteral("Direct Draw Surface (*.dds);;Portable Network Graphic (*.png)"));
    QCOMPARE(form->OpenDialogTexture.DefaultExt, QStringLiteral("*.dds"));
    QCOMPARE(form->OpenDialogTexture.InitialDir, QStringLiteral("particles"));
    QCOMPARE(form->SaveDialogSettings.Title, QStringLiteral("Export current settings to a file"));
    QCOMPARE(form->SaveDialogSettings.Filter, QStringLiteral("Kerbloom settings file|*.kbs"));
    QCOMPARE(form->SaveDialogSettings.DefaultExt, QStringLiteral("*.kbs"));
    QVERIFY(!form->SaveDialogSettings.OverwritePrompt);
    QCOMPARE(form->OpenDialogSettings.Title, QStringLiteral("Load settings from file"));
    QCOMPARE(form->OpenDialogSettings.Filter, QStringLiteral("Kerbloom settings file|*.kbs"));
    QCOMPARE(form->SaveDialogSettings.InitialDir, folder.path());
    QCOMPARE(form->OpenDialogSettings.InitialDir, folder.path());
}

void TWindowTest::layoutPositions() {
    QTemporaryDir folder;
    TCapturedMessages messages;
    auto form = StartForm(folder.path());
    QVERIFY(ShowForm(*form));

    struct TPlace {
        QWidget* Widget;
        QWidget* Parent;
        QRect Rect;
    };
    const TPlace places[] = {
        {form->Panel1, form->centralWidget(), {0, 0, 225, 640}},
        {form->GroupBox2, form->Panel1, {9, 6, 207, 162}},
        {form->Label1, form->GroupBox2, {13, 25, 30, 13}},
        {form->ComboBoxType, form->GroupBox2, {49, 22, 148, 21}},
        {form->CheckBoxFlip, form->GroupBox2, {13, 49, 133, 17}},
        {form->ValueListEditorGlobal, form->GroupBox2, {11, 72, 186, 79}},
        {form->GroupBox1, form->Panel1, {9, 175, 207, 212}},
        {form->ButtonLoadBaseTexture, form->GroupBox1, {11, 24, 186, 25}},
        {form->ValueListEditorBase, form->GroupBox1, {11, 62, 186, 137}},
        {form->GroupBox3, form->Panel1, {9, 394, 207, 212}},
        {form->ButtonLoadSparkTexture, form->GroupBox3, {11, 24, 186, 25}},
        {form->ValueListEditorSpark, form->GroupBox3, {11, 62, 186, 137}},
        {form->ButtonGenerateExplosion, form->Panel1, {9, 610, 207, 25}},
        {form->GLPanel, form->centralWidget(), {225, 0, 640, 640}},
    };
    QCOMPARE(form->centralWidget()->size(), QSize(866, 640));
    for (const TPlace& place : places) {
        QCOMPARE(place.Widget->parentWidget(), place.Parent);
        QCOMPARE(place.Widget->geometry(), place.Rect);
    }
    // Every row of a list fits without scrolling.
    for (TValueListEditor* list : {form->ValueListEditorGlobal, form->ValueListEditorBase, form->ValueListEditorSpark})
        QVERIFY(!list->verticalScrollBar()->isVisible());

    // The column keeps its width and runs the full height; the preview takes
    // the rest in both directions.
    form->resize(form->width() + 100, form->height() + 50);
    QTRY_COMPARE(form->centralWidget()->size(), QSize(966, 690));
    QCOMPARE(form->Panel1->geometry(), QRect(0, 0, 225, 690));
    QCOMPARE(form->GLPanel->geometry(), QRect(225, 0, 740, 690));
}

// Starts editing a value and returns its editor.
template <typename TEditor>
TEditor* OpenEditor(TValueListEditor* AList, int ARow) {
    // Editors closed before are deleted later; let that happen first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    AList->setCurrentCell(ARow - 1, 1);
    AList->editItem(AList->item(ARow - 1, 1));
    return AList->viewport()->findChild<TEditor*>();
}

void TWindowTest::pickListsTakeEntriesAndTypedText() {
    QTemporaryDir folder;
    TCapturedMessages messages;
    auto form = StartForm(folder.path());
    QVERIFY(ShowForm(*form));
    TValueListEditor* list = form->ValueListEditorGlobal;

    // A pick-list row edits in a drop-down that opens on the current value.
    auto* combo = OpenEditor<QComboBox>(list, prGridsize);
    QVERIFY(combo);
    QCOMPARE(combo->currentText(), QStringLiteral("8x8"));
    combo->setCurrentIndex(2);
    list->CommitEdit();
    QCOMPARE(list->Value(prGridsize), QStringLiteral("16x16"));

    // Typed text is taken as it is.
    combo = OpenEditor<QComboBox>(list, prTexturesize);
    QVERIFY(combo);
    combo->setEditText("300");
    list->CommitEdit();
    QCOMPARE(list->Value(prTexturesize), QStringLiteral("300"));

    // An edit still open when the window closes is kept, not lost.
    QVERIFY(!OpenEditor<QComboBox>(list, prExplosionScale));
    auto* editor = list->viewport()->findChild<QLineEdit*>();
    QVERIFY(editor);
    editor->setText("2,5");
    form->close();
    form.reset();
    const QList<QByteArray> lines = ReadFile(folder.filePath("settings.cfg")).split('\n');
    QCOMPARE(lines.value(0), QByteArray("300\r"));
    QCOMPARE(lines.value(1), QByteArray("16x16\r"));
    QCOMPARE(lines.value(2), QByteArray("2,5\r"));
}

void TWindowTest::closingWritesSettingsAndNextStartLoadsIt() {
    QTemporaryDir folder;
    const QString settings = folder.filePath("settings.cfg");
    TCapturedMessages messages;

    // Closing writes the file even when nothing changed.
    StartForm(folder.path()).reset();
    QCOMPARE(ReadFile(settings), Lines(DefaultSettingsLines));

    {
        auto form = StartForm(folder.path());
        QVERIFY(ShowForm(*form));
        form->ValueListEditorBase->SetValue(prCount, "33");
        form->ValueListEditorGlobal->SetValue(prGridsize, "16x16");
        form->ComboBoxType->setCurrentIndex(etFireball);
        form->CheckBoxFlip->setChecked(true);
        form->close();
    }
    QStringList expected = DefaultSettingsLines;
    expected[1] = "16x16";
    expected[4] = "33";
    expected[17] = "1";
    expected[18] = "-1";
    QCOMPARE(ReadFile(settings), Lines(expected));

    // The next start loads it, over the defaults of start-up.
    expected[3] = "fire.png";
    QVERIFY(WriteFile(settings, Lines(expected)));
    auto form = StartForm(folder.path());
    QCOMPARE(form->ValueListEditorGlobal->Value(prGridsize), QStringLiteral("16x16"));
    QCOMPARE(form->ValueListEditorBase->Value(prCount), QStringLiteral("33"));
    QCOMPARE(form->ComboBoxType->currentIndex(), int(etFireball));
    QVERIFY(form->CheckBoxFlip->isChecked());
    QCOMPARE(Explosion->BaseTexture, std::string("fire.png"));
    // Captions are not stored.
    QCOMPARE(form->ButtonLoadBaseTexture->text(), QStringLiteral("particles\\particle_default.dds"));
    QVERIFY(messages.Messages.empty());
}

void TWindowTest::rejectedSettingsFileIsKept() {
    QTemporaryDir folder;
    const QString settings = folder.filePath("settings.cfg");
    const QByteArray shortFile = Lines({"2048", "4x4", "2.5", "particle_default", "7", "8", "9", "10"});
    QVERIFY(WriteFile(settings, shortFile));
    TCapturedMessages messages;
    {
        auto form = StartForm(folder.path());
        // The lines present are applied, then the error is shown.
        QCOMPARE(messages.Messages.size(), size_t(1));
        QCOMPARE(form->ValueListEditorGlobal->Value(prTexturesize), QStringLiteral("2048"));
        QCOMPARE(form->ValueListEditorBase->Value(prVelocity), QStringLiteral("3"));
        QVERIFY(!form->TerminationRequested());
    }
    // Start-up never finished reading it, so shutdown leaves it alone.
    QCOMPARE(ReadFile(settings), shortFile);
}

void TWindowTest::pickedTextureIsRegisteredUnderItsPath() {
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkpath("particles"));
    const QString fire = folder.filePath("particles/fire.png");
    QImage image(16, 8, QImage::Format_ARGB32);
    image.fill(QColor(255, 128, 0, 200));
    QVERIFY(image.save(fire, "PNG"));
    // Another file of the same name, of another size.
    QTemporaryDir elsewhere;
    const QString otherFire = elsewhere.filePath("fire.png");
    QVERIFY(image.scaled(4, 4).save(otherFire, "PNG"));

    TCapturedMessages messages;
    TDialogStub dialogs;
    auto form = StartForm(folder.path());

    dialogs.Answers = {fire};
    form->ButtonLoadBaseTexture->click();
    QCOMPARE(dialogs.Seen.back().Title, QStringLiteral("Select texture for base particles"));
    const std::string fireName = TextureNameOfFile(fire.toStdString());
    QCOMPARE(Explosion->BaseTexture, fireName);
    QVERIFY(fireName.find("/particles/fire.png") != std::string::npos);
    QCOMPARE(TextureManager->GetTextureInfo(fireName, 2), 16);
    QCOMPARE(form->ButtonLoadBaseTexture->text(), QStringLiteral("particles\\fire.png"));

    // Outside the program folder the caption climbs out of it; the file of
    // the same name is a texture of its own.
    dialogs.Answers = {otherFire};
    form->ButtonLoadSparkTexture->click();
    QCOMPARE(dialogs.Seen.back().Title, QStringLiteral("Select texture for sparks"));
    const std::string otherName = TextureNameOfFile(otherFire.toStdString());
    QCOMPARE(Explosion->SparkTexture, otherName);
    QCOMPARE(TextureManager->GetTextureInfo(otherName, 2), 4);
    QCOMPARE(TextureManager->GetTextureInfo(fireName, 2), 16);
    const QString caption = form->ButtonLoadSparkTexture->text();
    QVERIFY2(caption.startsWith("..\\") && caption.endsWith("\\fire.png"), qPrintable(caption));

    // Cancelling changes nothing.
    dialogs.Answers = {QString()};
    form->ButtonLoadBaseTexture->click();
    QCOMPARE(Explosion->BaseTexture, fireName);
    QCOMPARE(form->ButtonLoadBaseTexture->text(), QStringLiteral("particles\\fire.png"));
    QVERIFY(messages.Messages.empty());
}

void TWindowTest::textureThatCannotBeLoadedChangesNothing() {
    QTemporaryDir folder;
    const QString broken = folder.filePath("broken.png");
    QVERIFY(WriteFile(broken, QByteArray("this is not an image")));
    TCapturedMessages messages;
    TDialogStub dialogs;
    auto form = StartForm(folder.path());

    for (const QString& file : {broken, folder.filePath("missing.dds")}) {
        messages.Messages.clear();
        dialogs.Answers = {file};
        form->ButtonLoadBaseTexture->click();
        QCOMPARE(messages.Messages.size(), size_t(1));
        QVERIFY2(QString::fromStdString(messages.Messages[0]).contains(file), messages.Messages[0].c_str());
        QCOMPARE(Explosion->BaseTexture, std::string("particle_default"));
        QCOMPARE(form->ButtonLoadBaseTexture->text(), QStringLiteral("particles\\particle_default.dds"));
        QCOMPARE(TextureManager->GetTextureInfo(QFileInfo(file).fileName().toStdString(), 4), -1);
    }
}

void TWindowTest::settingsMenus() {
    QTemporaryDir folder;
    const QString mine = folder.filePath("mine.kbs");
    TCapturedMessages messages;
    TDialogStub dialogs;
    auto form = StartForm(folder.path());

    form->ValueListEditorSpark->SetValue(prSize, "0.75");
    dialogs.Answers = {mine};
    form->savesettings1->trigger();
    QCOMPARE(dialogs.Seen.back().Title, QStringLiteral("Export current settings to a file"));
    QStringList expected = DefaultSettingsLines;
    expected[16] = "0.75";
    QCOMPARE(ReadFile(mine), Lines(expected));

    // Cancelled dialogs change nothing.
    dialogs.Answers = {QString(), QString()};
    form->savesettings1->trigger();
    form->loadsettings1->trigger();
    QCOMPARE(dialogs.Seen.back().Title, QStringLiteral("Load settings from file"));
    QCOMPARE(ReadFile(mine), Lines(expected));

    // Loading brings values and texture names back, not the captions.
    expected[10] = "smoke.png";
    expected[16] = "1.25";
    QVERIFY(WriteFile(mine, Lines(expected)));
    dialogs.Answers = {mine};
    form->loadsettings1->trigger();
    QCOMPARE(form->ValueListEditorSpark->Value(prSize), QStringLiteral("1.25"));
    QCOMPARE(Explosion->SparkTexture, std::string("smoke.png"));
    QCOMPARE(form->ButtonLoadSparkTexture->text(), QStringLiteral("particles\\spark_default.dds"));

    // A file that is not there: the error is shown, nothing changes.
    dialogs.Answers = {folder.filePath("nothing.kbs")};
    form->loadsettings1->trigger();
    QCOMPARE(messages.Messages.size(), size_t(1));
    QCOMPARE(form->ValueListEditorSpark->Value(prSize), QStringLiteral("1.25"));
}

// Answers the next modal input dialog with AValue, or cancels it when
// AValue is negative.
static void AnswerIntDialog(int AValue) {
    QTimer::singleShot(0, [AValue] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->intMinimum(), 0);
        QCOMPARE(dialog->intMaximum(), 4096);
        if (AValue < 0) {
            dialog->reject();
            return;
        }
        dialog->setIntValue(AValue);
        dialog->accept();
    });
}

void TWindowTest::outputMenuSetsTheSheetChoices() {
    QTemporaryDir folder;
    const QString mine = folder.filePath("mine.kbs");
    TCapturedMessages messages;
    TDialogStub dialogs;
    auto form = StartForm(folder.path());

    struct TMarks {
        bool Clip, Drawn, Straight, Premultiplied, FrameData, Motion, FlipY, Depth8;
    };
    auto checkMarks = [&form](const TMarks& AExpected) {
        emit form->Output1->aboutToShow();
        QCOMPARE(form->Clipcells1->isChecked(), AExpected.Clip);
        QCOMPARE(form->AlphaDrawn1->isChecked(), AExpected.Drawn);
        QCOMPARE(form->AlphaStraight1->isChecked(), AExpected.Straight);
        QCOMPARE(form->AlphaPremultiplied1->isChecked(), AExpected.Premultiplied);
        QCOMPARE(form->OutputItem(OptFrameData)->isChecked(), AExpected.FrameData);
        QCOMPARE(form->OutputItem(OptMotionVectors)->isChecked(), AExpected.Motion);
        QCOMPARE(form->OutputItem(OptMotionFlipY)->isChecked(), AExpected.FlipY);
        QCOMPARE(form->OutputItem(OptMotionDepth)->isChecked(), AExpected.Depth8);
    };
    checkMarks({false, true, false, false, true, false, false, false});

    form->Clipcells1->trigger();
    form->AlphaPremultiplied1->trigger();
    form->AlphaPremultiplied1->trigger();  // a checked alpha entry stays chosen
    form->OutputItem(OptFrameData)->trigger();
    form->OutputItem(OptMotionDepth)->trigger();
    AnswerIntDialog(12);
    form->Cellmargin1->trigger();
    AnswerIntDialog(-1);
    form->Cellmargin1->trigger();
    QCOMPARE(form->Options.Value(OptClipCells), std::string("1"));
    QCOMPARE(form->Options.Value(OptAlpha), std::string("premultiplied"));
    QCOMPARE(form->Options.Value(OptFrameData), std::string("0"));
    QCOMPARE(form->Options.Value(OptMotionDepth), std::string("8"));
    QCOMPARE(form->Options.Value(OptCellMargin), std::string("12"));
    checkMarks({true, false, false, true, false, false, false, true});

    dialogs.Answers = {mine};
    form->savesettings1->trigger();
    QCOMPARE(ReadFile(mine), Lines(DefaultSettingsLines + QStringList{"clip-cells=1", "cell-margin=12",
                                                                      "alpha=premultiplied", "frame-data=0",
                                                                      "mv-depth=8"}));

    // A loaded file sets every choice, back to its default where it is
    // silent, and the marks follow; switches read as Generate reads them.
    QVERIFY(WriteFile(mine, Lines(DefaultSettingsLines + QStringList{"motion-vectors=TRUE", "alpha=straight",
                                                                     "mv-flip-y=1"})));
    dialogs.Answers = {mine};
    form->loadsettings1->trigger();
    QVERIFY(messages.Messages.empty());
    QCOMPARE(form->Options.Value(OptClipCells), std::string("0"));
    QCOMPARE(form->Options.Value(OptCellMargin), std::string("0"));
    checkMarks({false, false, true, false, true, true, true, false});

    // A bad margin from a file is kept until a number is chosen.
    QVERIFY(WriteFile(mine, Lines(DefaultSettingsLines + QStringList{"cell-margin=wide"})));
    dialogs.Answers = {mine};
    form->loadsettings1->trigger();
    AnswerIntDialog(-1);
    form->Cellmargin1->trigger();
    QCOMPARE(form->Options.Value(OptCellMargin), std::string("wide"));
    AnswerIntDialog(4096);
    form->Cellmargin1->trigger();
    QCOMPARE(form->Options.Value(OptCellMargin), std::string("4096"));
}

void TWindowTest::escapeClosesOnlyWhenTheFormHasTheFocus() {
    QTemporaryDir folder;
    TCapturedMessages messages;
    auto form = StartForm(folder.path());
    QVERIFY(ShowForm(*form));
    QApplication::setActiveWindow(form.get());

    form->ValueListEditorBase->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), form->ValueListEditorBase);
    QTest::keyClick(form->ValueListEditorBase, Qt::Key_Escape);
    QVERIFY(form->isVisible());

    // A click on the preview hands the focus to the form itself.
    QTest::mouseClick(form->GLPanel, Qt::LeftButton);
    QTRY_COMPARE(QApplication::focusWidget(), form.get());
    QTest::keyClick(form.get(), Qt::Key_A);
    QVERIFY(form->isVisible());
    QTest::keyClick(form.get(), Qt::Key_Escape);
    QVERIFY(!form->isVisible());
}

void TWindowTest::glLibraryThatCannotBeLoaded() {
    QTemporaryDir folder;
    const QString settings = folder.filePath("settings.cfg");
    const QByteArray userSettings = Lines({"2048", "4x4", "2.5"});
    QVERIFY(WriteFile(settings, userSettings));
    TCapturedMessages messages;
    SetGlLibraryLoadFailsForTesting(true);
    {
        auto form = StartForm(folder.path());
        SetGlLibraryLoadFailsForTesting(false);
        QCOMPARE(messages.Messages,
                 std::vector<std::string>{"Could not create OpenGL rendering context!\rOpenGL drivers installed?"});
        QVERIFY(form->TerminationRequested());
        QVERIFY(Explosion == nullptr);
        QVERIFY(TextureManager == nullptr);
    }
    SetGlLibraryLoadFailsForTesting(false);
    // Shutdown neither failed nor replaced what start-up never read.
    QCOMPARE(messages.Messages.size(), size_t(1));
    QCOMPARE(ReadFile(settings), userSettings);
    QVERIFY(WindowRC == nullptr && WindowDC == nullptr);
}

void TWindowTest::pixelBufferCheck_data() {
    QTest::addColumn<QString>("extensions");
    QTest::addColumn<bool>("refused");
    QTest::newRow("ARB name") << "WGL_ARB_extensions_string WGL_ARB_pbuffer" << false;
    QTest::newRow("EXT name only") << "WGL_ARB_extensions_string WGL_EXT_pbuffer" << false;
    QTest::newRow("neither") << "WGL_ARB_extensions_string WGL_ARB_pixel_format WGL_ARB_pbuffers" << true;
}

void TWindowTest::pixelBufferCheck() {
    QFETCH(QString, extensions);
    QFETCH(bool, refused);
    QTemporaryDir folder;
    TCapturedMessages messages;
    const QByteArray names = extensions.toLatin1();
    SetWglExtensionsStringForTesting(names.constData());
    {
        auto form = StartForm(folder.path());
        SetWglExtensionsStringForTesting(nullptr);
        QCOMPARE(form->TerminationRequested(), refused);
        if (refused)
            QCOMPARE(messages.Messages, std::vector<std::string>{NoPixelBufferMessage});
        else
            QVERIFY(messages.Messages.empty());
        // The context works either way, so start-up went on to the end.
        QCOMPARE(form->ValueListEditorGlobal->Value(prTexturesize), QStringLiteral("1024"));
        QVERIFY(Explosion != nullptr);
    }
    SetWglExtensionsStringForTesting(nullptr);
    QCOMPARE(ReadFile(folder.filePath("settings.cfg")), Lines(DefaultSettingsLines));
}

void TWindowTest::previewBeforeAndAfterGenerate() {
    QTemporaryDir folder;
    TCapturedMessages messages;
    auto form = StartForm(folder.path());
    QVERIFY(ShowForm(*form));
    QTest::qWait(300);

    // The hint near the top-left corner, black everywhere else.
    QImage before = GrabPanel(*form);
    QCOMPARE(before.size(), QSize(640, 640));
    const QRect hintBand(5, 5, 300, 20);
    QVERIFY(CountPixels(before, hintBand, IsWhite) > 50);
    QCOMPARE(CountPixels(before, QRect(0, 40, 640, 600), [](QRgb p) { return !IsBlack(p); }), 0);

    form->ValueListEditorGlobal->SetValue(prGridsize, "4x4");
    form->ValueListEditorGlobal->SetValue(prTexturesize, "256");
    QTest::mouseClick(form->ButtonGenerateExplosion, Qt::LeftButton);
    QVERIFY2(messages.Messages.empty(), messages.Messages.empty() ? "" : messages.Messages[0].c_str());
    const QString sheetFile = folder.filePath("output/explosion0.png");
    QImage sheet(sheetFile);
    QCOMPARE(sheet.size(), QSize(256, 256));
    QVERIFY(sheet.hasAlphaChannel());
    QVERIFY(TextureManager->GetTextureInfo("explosion_result", 4) > 0);
    QCOMPARE(int(GridMaxIndex), 3);

    QTest::qWait(300);
    QImage after = GrabPanel(*form);
    // The hint is gone; between the animation and the sheet lies background.
    QCOMPARE(CountPixels(after, QRect(140, 5, 300, 20), [](QRgb p) { return !IsBlack(p); }), 0);
    // Outlines: the sheet from 0.2 to 1, the animation from 0 to 0.2.
    QVERIFY(OutlineNear(after, 0.2, 0.9));
    QVERIFY(OutlineNear(after, 0.6, 0.2));
    QVERIFY(OutlineNear(after, 0.2, 0.1));
    QVERIFY(!OutlineNear(after, 0.8, 0.1));
    // The sheet itself is drawn inside its outline.
    QVERIFY(CountPixels(after, QRect(140, 140, 490, 490), [](QRgb p) { return !IsBlack(p) && !IsWhite(p); }) > 100);

    // Flipped: a large animation to 0.8 and the small sheet from 0.8.
    form->Flippreview1->trigger();
    QCOMPARE(int(FlipPreview), 255);
    QTest::qWait(300);
    QImage flipped = GrabPanel(*form);
    QVERIFY(OutlineNear(flipped, 0.8, 0.9));
    QVERIFY(OutlineNear(flipped, 0.8, 0.1));
    QVERIFY(OutlineNear(flipped, 0.4, 0.8));
    QVERIFY(!OutlineNear(flipped, 0.2, 0.9));

    // Twice restores the first arrangement.
    form->Flippreview1->trigger();
    QCOMPARE(int(FlipPreview), 0);
    QTest::qWait(300);
    QImage back = GrabPanel(*form);
    QVERIFY(OutlineNear(back, 0.2, 0.9));
    QVERIFY(!OutlineNear(back, 0.8, 0.1));

    // A second sheet takes the next number.
    QTest::mouseClick(form->ButtonGenerateExplosion, Qt::LeftButton);
    QVERIFY(QFile::exists(folder.filePath("output/explosion1.png")));

    // Settings naming a texture file that is not there: Generate stops
    // before drawing with one message naming it; the preview keeps its sheet.
    const int32_t shown = TextureManager->GetTextureInfo("explosion_result", 4);
    const QString missing = folder.filePath("gone.png");
    QStringList lines = DefaultSettingsLines;
    lines[0] = "256";
    lines[10] = missing;
    QVERIFY(WriteFile(folder.filePath("gone.kbs"), Lines(lines)));
    TDialogStub dialogs;
    dialogs.Answers = {folder.filePath("gone.kbs")};
    form->loadsettings1->trigger();
    QVERIFY(messages.Messages.empty());
    QTest::mouseClick(form->ButtonGenerateExplosion, Qt::LeftButton);
    QCOMPARE(messages.Messages.size(), size_t(1));
    const QString message = QString::fromStdString(messages.Messages[0]);
    QVERIFY2(message.contains("\"" + missing + "\"") && message.contains("no such file"), qPrintable(message));
    QVERIFY(!QFile::exists(folder.filePath("output/explosion2.png")));
    QCOMPARE(TextureManager->GetTextureInfo("explosion_result", 4), shown);
    QCOMPARE(int(GridMaxIndex), 3);
}

// A 4096² sheet of 16x16 frames takes a while: a dialog counts the frames
// (here from the first frame on, so that no machine is too fast for it), a
// second Generate from there starts nothing, and Esc stops the drawing with
// no file written and no message; the preview keeps the sheet it had,
// stepping through its cells.
void TWindowTest::aLongSheetShowsProgressAndCanBeCancelled() {
    QTemporaryDir folder;
    TCapturedMessages messages;
    auto form = StartForm(folder.path());
    QVERIFY(ShowForm(*form));
    form->ValueListEditorGlobal->SetValue(prGridsize, "4x4");
    form->ValueListEditorGlobal->SetValue(prTexturesize, "256");
    form->ButtonGenerateExplosion->click();
    QVERIFY(QFile::exists(folder.filePath("output/explosion0.png")));

    form->ValueListEditorGlobal->SetValue(prGridsize, "16x16");
    form->ValueListEditorGlobal->SetValue(prTexturesize, "4096");
    form->ProgressDelay = std::chrono::milliseconds(0);
    QString shown;
    bool cancelled = false;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = form->findChild<QProgressDialog*>();
        if (cancelled || !dialog || !dialog->isVisible() || dialog->value() < 1)
            return;
        shown = dialog->labelText();
        form->ButtonGenerateExplosion->click();  // returns at once: one sheet at a time
        QTest::keyClick(dialog, Qt::Key_Escape);
        cancelled = true;
    });
    poll.start();
    form->ButtonGenerateExplosion->click();
    poll.stop();

    QVERIFY(cancelled);
    QVERIFY2(shown.endsWith(QStringLiteral(" of 256 frames drawn")), qPrintable(shown));
    QVERIFY2(messages.Messages.empty(), messages.Messages.empty() ? "" : messages.Messages[0].c_str());
    const QStringList written = QDir(folder.filePath("output")).entryList({QStringLiteral("*.png")});
    QCOMPARE(written.join(QLatin1Char(' ')), QStringLiteral("explosion0.png"));
    QCOMPARE(TextureManager->GetTextureInfo("explosion_result", 2), 256);
    QCOMPARE(int(GridMaxIndex), 3);
    QVERIFY(!form->findChild<QProgressDialog*>());
}

// The volumetric type counts its simulation's steps, then its frames; Esc
// in either stops the sheet, with no file left behind and no message. How
// long the stop took is printed: a cancel is heard between the parts of a
// step and between bands of a frame's rows.
void TWindowTest::volumetricSheetCancelsInEitherPhase() {
    QTemporaryDir folder;
    TCapturedMessages messages;
    auto form = StartForm(folder.path());
    QVERIFY(ShowForm(*form));
    form->ComboBoxType->setCurrentIndex(etVolumetric);
    form->ValueListEditorSmoke->SetValue(srVoxels, "16");
    form->ValueListEditorGlobal->SetValue(prGridsize, "16x16");
    form->ValueListEditorGlobal->SetValue(prTexturesize, "2048");
    form->ProgressDelay = std::chrono::milliseconds(0);
    for (const QString& phase : {QStringLiteral(" of 32 simulation steps"), QStringLiteral(" of 256 frames drawn")}) {
        QString shown;
        bool cancelled = false;
        std::chrono::steady_clock::time_point pressed;
        QTimer poll;
        poll.setInterval(0);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = form->findChild<QProgressDialog*>();
            if (cancelled || !dialog || !dialog->isVisible() || dialog->value() < 1 ||
                !dialog->labelText().endsWith(phase))
                return;
            shown = dialog->labelText();
            pressed = std::chrono::steady_clock::now();
            QTest::keyClick(dialog, Qt::Key_Escape);
            cancelled = true;
        });
        poll.start();
        form->ButtonGenerateExplosion->click();
        const auto stopped = std::chrono::steady_clock::now();
        poll.stop();

        QVERIFY2(cancelled, qPrintable(phase));
        qInfo("Cancelled at \"%s\": stopped %lld ms after Esc", qPrintable(shown),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(stopped - pressed).count()));
        QVERIFY2(messages.Messages.empty(), messages.Messages.empty() ? "" : messages.Messages[0].c_str());
        const QStringList left = QDir(folder.filePath("output")).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
        QVERIFY(!form->findChild<QProgressDialog*>());
    }
}

void TWindowTest::exportAnimationOfTheLastSheet() {
    QTemporaryDir folder;
    TCapturedMessages messages;
    TDialogStub dialogs;
    auto form = StartForm(folder.path());
    QVERIFY(!form->Exportanimation1->isEnabled());

    form->ValueListEditorGlobal->SetValue(prGridsize, "4x4");
    form->ValueListEditorGlobal->SetValue(prTexturesize, "256");
    form->CheckBoxFlip->setChecked(true);
    QTest::mouseClick(form->ButtonGenerateExplosion, Qt::LeftButton);
    QVERIFY2(messages.Messages.empty(), messages.Messages.empty() ? "" : messages.Messages[0].c_str());
    QVERIFY(form->Exportanimation1->isEnabled());

    // The format follows the extension; an existing file is replaced, since
    // the dialog has asked already.
    const QString gif = folder.filePath("boom.gif");
    const QString webp = folder.filePath("boom.webp");
    QVERIFY(WriteFile(webp, "old"));
    dialogs.Answers = {gif, webp};
    form->Exportanimation1->trigger();
    form->Exportanimation1->trigger();
    QVERIFY2(messages.Messages.empty(), messages.Messages.empty() ? "" : messages.Messages[0].c_str());
    QCOMPARE(dialogs.Seen.size(), size_t(2));
    QVERIFY(dialogs.Seen[0].OverwritePrompt);
    QCOMPARE(dialogs.Seen[0].QtFilter(),
             QString("Animated WebP (*.webp);;GIF (*.gif);;Animated PNG (*.png)"));
    QVERIFY(ReadFile(gif).startsWith("GIF89a"));
    const QByteArray riff = ReadFile(webp);
    QVERIFY(riff.startsWith("RIFF") && riff.mid(8, 4) == "WEBP");

    // Cancel does nothing; an unknown extension is refused with a message
    // and no file.
    dialogs.Answers = {QString()};
    form->Exportanimation1->trigger();
    QVERIFY(messages.Messages.empty());
    const QString bmp = folder.filePath("boom.bmp");
    dialogs.Answers = {bmp};
    form->Exportanimation1->trigger();
    QCOMPARE(messages.Messages.size(), size_t(1));
    QVERIFY(!QFile::exists(bmp));
}

void TWindowTest::previewBackgroundFollowsTheOutputMenu() {
    QTemporaryDir folder;
    const QString mine = folder.filePath("mine.kbs");
    TCapturedMessages messages;
    TDialogStub dialogs;
    auto form = StartForm(folder.path());
    QVERIFY(ShowForm(*form));
    auto greyAt = [&form](int AX, int AY) {
        QTest::qWait(300);
        const QRgb pixel = GrabPanel(*form).pixel(AX, AY);
        return qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel) ? qRed(pixel) : -1;
    };
    auto checkMarks = [&form](bool ABlack, bool AGrey, bool AChecker) {
        emit form->Previewbackground1->aboutToShow();
        QCOMPARE(form->PreviewBlack1->isChecked(), ABlack);
        QCOMPARE(form->PreviewGrey1->isChecked(), AGrey);
        QCOMPARE(form->PreviewCheckerboard1->isChecked(), AChecker);
    };
    checkMarks(true, false, false);
    QCOMPARE(greyAt(320, 400), 0);

    form->PreviewGrey1->trigger();
    checkMarks(false, true, false);
    QVERIFY(qAbs(greyAt(320, 400) - 128) <= 2);
    dialogs.Answers = {mine};
    form->savesettings1->trigger();
    QCOMPARE(ReadFile(mine), Lines(DefaultSettingsLines + QStringList{"preview-background=grey"}));

    // Neighbouring 16-pixel squares differ; squares two apart match.
    form->PreviewCheckerboard1->trigger();
    const int first = greyAt(8, 400), second = greyAt(24, 400), third = greyAt(40, 400);
    QVERIFY2(qAbs(qMin(first, second) - 102) <= 2 && qAbs(qMax(first, second) - 153) <= 2 && third == first,
             qPrintable(QString("%1 %2 %3").arg(first).arg(second).arg(third)));

    // Black is the default again, and a file without the line brings it back.
    form->PreviewBlack1->trigger();
    QCOMPARE(greyAt(320, 400), 0);
    QVERIFY(WriteFile(mine, Lines(DefaultSettingsLines + QStringList{"preview-background=checkerboard"})));
    dialogs.Answers = {mine};
    form->loadsettings1->trigger();
    checkMarks(false, false, true);
    QVERIFY(WriteFile(mine, Lines(DefaultSettingsLines)));
    dialogs.Answers = {mine};
    form->loadsettings1->trigger();
    checkMarks(true, false, false);
    QCOMPARE(greyAt(320, 400), 0);
    QVERIFY(messages.Messages.empty());
}

namespace {

// The animation square of a flipped preview (0 to 0.8 of a 640-pixel
// panel, inside its outline) as drawn for preview position APosition: the
// idle redraw is held while one frame is drawn and reaches the screen.
QImage AnimationAt(TGLForm& AForm, float APosition) {
    QTimer* idle = AForm.findChild<QTimer*>();
    idle->stop();
    PreviewFrame = APosition;
    bool done = false;
    AForm.ApplicationEventsIdle(done);
    QTest::qWait(150);
    QImage image = GrabPanel(AForm).copy(8, 8, 496, 496);
    idle->start();
    return image;
}

double MeanDifference(const QImage& A, const QImage& B) {
    double sum = 0;
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x) {
            const QRgb a = A.pixel(x, y), b = B.pixel(x, y);
            sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
    return sum / (3.0 * A.width() * A.height());
}

} // namespace

void TWindowTest::smoothPreviewBlendsBetweenFramesAndIsKept() {
    QTemporaryDir folder;
    const QString mine = folder.filePath("mine.kbs");
    TCapturedMessages messages;
    TDialogStub dialogs;
    auto form = StartForm(folder.path());
    QVERIFY(ShowForm(*form));
    emit form->Output1->aboutToShow();
    QVERIFY(!form->Previewsmooth1->isChecked());

    form->ValueListEditorGlobal->SetValue(prGridsize, "4x4");
    form->ValueListEditorGlobal->SetValue(prTexturesize, "256");
    QTest::mouseClick(form->ButtonGenerateExplosion, Qt::LeftButton);
    QVERIFY2(messages.Messages.empty(), messages.Messages.empty() ? "" : messages.Messages[0].c_str());
    form->Flippreview1->trigger();
    const QImage plainFive = AnimationAt(*form, 5), plainSix = AnimationAt(*form, 6);

    // Turned on after the sheet was made: at a whole frame it shows that
    // frame, upright; half-way it shows an image of its own, nearer to
    // both neighbours than they are to each other.
    form->Previewsmooth1->trigger();
    emit form->Output1->aboutToShow();
    QVERIFY(form->Previewsmooth1->isChecked());
    const QImage smoothFive = AnimationAt(*form, 5), between = AnimationAt(*form, 5.5f);
    const double apart = MeanDifference(plainFive, plainSix);
    QVERIFY2(apart > 1, qPrintable(QString::number(apart)));
    QVERIFY2(MeanDifference(smoothFive, plainFive) < apart / 8,
             qPrintable(QString("%1 %2").arg(MeanDifference(smoothFive, plainFive)).arg(apart)));
    QVERIFY(MeanDifference(smoothFive.mirrored(false, true), plainFive) > apart / 4);
    QVERIFY(MeanDifference(between, plainFive) < apart && MeanDifference(between, plainSix) < apart);
    QVERIFY(MeanDifference(between, plainFive) > apart / 8 && MeanDifference(between, plainSix) > apart / 8);

    // The preview still plays.
    QTest::qWait(100);
    const QImage now = GrabPanel(*form).copy(8, 8, 496, 496);
    QTest::qWait(400);
    QVERIFY(MeanDifference(now, GrabPanel(*form).copy(8, 8, 496, 496)) > 0.1);

    // Kept in settings files after the fixed lines, and off again without it.
    dialogs.Answers = {mine};
    form->savesettings1->trigger();
    QCOMPARE(ReadFile(mine), Lines(QStringList{"256", "4x4"} + DefaultSettingsLines.mid(2) + QStringList{"preview-smooth=1"}));
    QVERIFY(WriteFile(mine, Lines(DefaultSettingsLines)));
    dialogs.Answers = {mine};
    form->loadsettings1->trigger();
    emit form->Output1->aboutToShow();
    QVERIFY(!form->Previewsmooth1->isChecked());

    // With it on, "Export animation" blends as many in-betweens as the file
    // plays: at 30 frames a second one per frame in an APNG.
    form->Previewsmooth1->trigger();
    const QString apng = folder.filePath("boom.png");
    dialogs.Answers = {apng};
    form->Exportanimation1->trigger();
    QVERIFY2(messages.Messages.empty(), messages.Messages.empty() ? "" : messages.Messages[0].c_str());
    const QByteArray bytes = ReadFile(apng);
    const int at = bytes.indexOf("acTL");
    QVERIFY(at > 0);
    QCOMPARE(qFromBigEndian<quint32>(bytes.constData() + at + 4), quint32(32));
    QVERIFY(messages.Messages.empty());
}

namespace {

// Sets an environment variable for one scope and restores it after.
class TScopedEnv {
public:
    TScopedEnv(const char* AName, const QByteArray& AValue) : FName(AName), FHad(qEnvironmentVariableIsSet(AName)) {
        FOld = qgetenv(AName);
        if (AValue.isNull())
            qunsetenv(AName);
        else
            qputenv(AName, AValue);
    }
    ~TScopedEnv() {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }

private:
    const char* FName;
    bool FHad;
    QByteArray FOld;
};

} // namespace

void TWindowTest::installedWindowKeepsItsFilesInTheUsersFolders() {
    // An install as `cmake --install` lays it out: programs in bin/, the
    // textures in share/kerbloom/particles, no particles/ beside the program.
    QTemporaryDir root;
    QDir dir(root.path());
    QVERIFY(dir.mkpath("bin") && dir.mkpath("share/kerbloom/particles") && dir.mkpath("home/.config"));
    for (const char* texture : {"particle_default.dds", "spark_default.dds"})
        QVERIFY(QFile::copy(QStringLiteral("particles/") + texture,
                            dir.filePath(QStringLiteral("share/kerbloom/particles/") + texture)));
    const QString home = dir.filePath("home");
    QVERIFY(WriteFile(home + "/.config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"));
    TScopedEnv homeEnv("HOME", home.toUtf8());
    TScopedEnv configEnv("XDG_CONFIG_HOME", QByteArray());
    TScopedEnv dataEnv("XDG_DATA_HOME", QByteArray());
    TCapturedMessages messages;
    TDialogStub dialogs;

    {
        auto form = StartFormAsIs(dir.filePath("bin"));
        QVERIFY(!form->Folders().Portable);
        QVERIFY2(messages.Messages.empty(), messages.Messages.empty() ? "" : messages.Messages[0].c_str());
        QVERIFY(TextureManager->GetTextureInfo("particle_default", 4) > 0);

        // The texture dialog opens the user's own texture folder.
        dialogs.Answers = {QString()};
        form->ButtonLoadBaseTexture->click();
        const QString userTextures = home + "/.local/share/kerbloom/particles";
        QCOMPARE(dialogs.Seen.back().InitialDir, userTextures);
        QVERIFY(QFileInfo(userTextures).isDir());
        QCOMPARE(form->OpenDialogSettings.InitialDir, home);

        // Sheets go under the pictures folder that user-dirs.dirs names,
        // made on the way.
        form->ValueListEditorGlobal->SetValue(prGridsize, "4x4");
        form->ValueListEditorGlobal->SetValue(prTexturesize, "256");
        form->ButtonGenerateExplosion->click();
        QVERIFY2(messages.Messages.empty(), messages.Messages.empty() ? "" : messages.Messages[0].c_str());
        QCOMPARE(QImage(home + "/Bilder/Kerbloom/explosion0.png").size(), QSize(256, 256));
    }

    // Settings are kept in the XDG config folder, nothing beside the program.
    const QString settings = home + "/.config/kerbloom/settings.cfg";
    QStringList expected = DefaultSettingsLines;
    expected[0] = "256";
    expected[1] = "4x4";
    QCOMPARE(ReadFile(settings), Lines(expected));
    QCOMPARE(QDir(dir.filePath("bin")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

    // The next start reads them back.
    {
        auto form = StartFormAsIs(dir.filePath("bin"));
        QCOMPARE(form->ValueListEditorGlobal->Value(prTexturesize), QStringLiteral("256"));
        QCOMPARE(form->ValueListEditorGlobal->Value(prGridsize), QStringLiteral("4x4"));
    }

    // $XDG_CONFIG_HOME, when set, is where they go.
    TScopedEnv configElsewhere("XDG_CONFIG_HOME", dir.filePath("cfg").toUtf8());
    StartFormAsIs(dir.filePath("bin")).reset();
    QCOMPARE(ReadFile(dir.filePath("cfg/kerbloom/settings.cfg")), Lines(DefaultSettingsLines));
    QVERIFY(messages.Messages.empty());
}

void TWindowTest::smokeListOnlyForTheSmokyType() {
    QTemporaryDir folder;
    TCapturedMessages messages;
    auto form = StartForm(folder.path());
    QVERIFY(ShowForm(*form));
    const QSize client(866, 640);
    const QRect preview(225, 0, 640, 640);

    for (int32_t type : {etExplosion, etFireball, etSmokyExplosion, etVolumetric, etSmokyExplosion, etExplosion}) {
        form->ComboBoxType->setCurrentIndex(type);
        if (type == etSmokyExplosion || type == etVolumetric) {
            QVERIFY(form->Panel2->isVisible());
            QCOMPARE(form->GroupBox4->title(), QStringLiteral("Smoke"));
            // "Voxels" sizes the volumetric type's grid only, and the list
            // keeps its size for the smoky type.
            QCOMPARE(form->ValueListEditorSmoke->isRowHidden(srVoxels - 1), type != etVolumetric);
            QCOMPARE(form->ValueListEditorSmoke->height(), 137 + (type == etVolumetric ? 3 : 2) * 18);
            // The window grows by the column and the preview keeps its size.
            QTRY_COMPARE(form->centralWidget()->size(), QSize(866 + 225, 640));
            QCOMPARE(form->Panel2->geometry(), QRect(225, 0, 225, 640));
            QCOMPARE(form->GLPanel->geometry(), QRect(450, 0, 640, 640));
            QVERIFY(!form->ValueListEditorSmoke->verticalScrollBar()->isVisible());
        } else {
            // The first layout, exactly, also after the smoky type was shown.
            QVERIFY(!form->Panel2->isVisible());
            QTRY_COMPARE(form->centralWidget()->size(), client);
            QCOMPARE(form->GLPanel->geometry(), preview);
        }
    }
    // The rows are the smoke options of the command line, with its defaults.
    QCOMPARE(form->ValueListEditorSmoke->RowCount(), SmokeRowCount);
    for (int32_t row = 1; row <= SmokeRowCount; ++row) {
        QCOMPARE(form->ValueListEditorSmoke->Key(row), QString::fromLatin1(SmokeParameterRows[row - 1].Key));
        QCOMPARE(form->ValueListEditorSmoke->Value(row), QString::fromLatin1(SmokeParameterRows[row - 1].Value));
    }
    QVERIFY(messages.Messages.empty());
}

void TWindowTest::smokeValuesAreSavedLoadedAndChecked() {
    QTemporaryDir folder;
    const QString mine = folder.filePath("mine.kbs");
    const QString plain = folder.filePath("plain.kbs");
    TCapturedMessages messages;
    TDialogStub dialogs;
    QStringList smoky = DefaultSettingsLines;
    smoky[17] = "2";
    {
        auto form = StartForm(folder.path());
        QVERIFY(ShowForm(*form));
        form->ComboBoxType->setCurrentIndex(etSmokyExplosion);
        // Typed as a user types it; the edit is still open when saving.
        auto* editor = OpenEditor<QLineEdit>(form->ValueListEditorSmoke, srRiseSpeed);
        QVERIFY(editor);
        editor->setText("7.5");
        dialogs.Answers = {mine};
        form->savesettings1->trigger();
        QCOMPARE(ReadFile(mine), Lines(smoky + QStringList{"rise-speed=7.5"}));

        // A file without smoke lines brings the defaults back; the saved one
        // brings the edit back.
        QVERIFY(WriteFile(plain, Lines(DefaultSettingsLines)));
        dialogs.Answers = {plain};
        form->loadsettings1->trigger();
        QCOMPARE(form->ValueListEditorSmoke->Value(srRiseSpeed), QStringLiteral("4"));
        QVERIFY(!form->Panel2->isVisible());
        dialogs.Answers = {mine};
        form->loadsettings1->trigger();
        QCOMPARE(form->ValueListEditorSmoke->Value(srRiseSpeed), QStringLiteral("7.5"));
        QVERIFY(form->Panel2->isVisible());
        QVERIFY(messages.Messages.empty());

        // Generate reads the list: a value out of its range is refused as the
        // other lists refuse theirs, and no sheet is made; the bound itself is
        // taken.
        form->ValueListEditorGlobal->SetValue(prTexturesize, "256");
        form->ValueListEditorGlobal->SetValue(prGridsize, "4x4");
        form->ValueListEditorSmoke->SetValue(srSmokeAmount, "4.5");
        form->ButtonGenerateExplosion->click();
        QCOMPARE(messages.Messages,
                 std::vector<std::string>{"Please enter a value from 0 to 4 for \"Smoke amount\"!\r"
                                          "No explosion texture generated..."});
        QVERIFY(!QFile::exists(folder.filePath("output/explosion0.png")));
        // A value that is no number at all is refused by its row's name;
        // left in the list while another type is chosen, it stops nothing.
        form->ValueListEditorSmoke->SetValue(srSmokeAmount, "lots");
        form->ButtonGenerateExplosion->click();
        QCOMPARE(messages.Messages.size(), size_t(2));
        QVERIFY2(messages.Messages[1].find("\"Smoke amount\"") != std::string::npos, messages.Messages[1].c_str());
        QVERIFY(!QFile::exists(folder.filePath("output/explosion0.png")));
        form->ComboBoxType->setCurrentIndex(etExplosion);
        form->ButtonGenerateExplosion->click();
        QCOMPARE(messages.Messages.size(), size_t(2));
        QVERIFY(QFile::remove(folder.filePath("output/explosion0.png")));
        QVERIFY(QFile::remove(folder.filePath("output/explosion0.json")));
        form->ComboBoxType->setCurrentIndex(etSmokyExplosion);
        form->ValueListEditorSmoke->SetValue(srSmokeAmount, "4");
        form->ButtonGenerateExplosion->click();
        QCOMPARE(messages.Messages.size(), size_t(2));
        QCOMPARE(QImage(folder.filePath("output/explosion0.png")).size(), QSize(256, 256));
        form->close();
    }
    smoky[0] = "256";
    smoky[1] = "4x4";
    QCOMPARE(ReadFile(folder.filePath("settings.cfg")), Lines(smoky + QStringList{"smoke-amount=4", "rise-speed=7.5"}));

    // The next start shows the column and the values at once.
    auto form = StartForm(folder.path());
    QVERIFY(ShowForm(*form));
    QVERIFY(form->Panel2->isVisible());
    QCOMPARE(form->ValueListEditorSmoke->Value(srSmokeAmount), QStringLiteral("4"));
    QCOMPARE(form->ValueListEditorSmoke->Value(srRiseSpeed), QStringLiteral("7.5"));
    QTRY_COMPARE(form->GLPanel->geometry(), QRect(450, 0, 640, 640));
}

void TWindowTest::everyPresetLoadsAsLoadSettingsAndGenerates() {
    QTemporaryDir folder;
    TCapturedMessages messages;
    TDialogStub dialogs;
    auto form = StartForm(folder.path());
    const std::vector<TPreset> presets = FindPresets(PresetFolders(form->ProgramFolder(), form->Folders()));
    QVERIFY(presets.size() >= 6);
    const QList<QAction*> items = form->Presets1->actions();
    QCOMPARE(size_t(items.size()), presets.size());

    // Values no preset has, so that a preset that loads nothing shows.
    auto changeEverything = [&form] {
        form->ValueListEditorBase->SetValue(prCount, "99");
        form->ValueListEditorSmoke->SetValue(srTurbulence, "3.3");
        form->CheckBoxFlip->setChecked(true);
    };
    QString accessKeys;
    for (size_t i = 0; i < presets.size(); ++i) {
        QAction* item = items[qsizetype(i)];
        const QString caption = item->text();
        QCOMPARE(WithoutAccessMark(caption), QString::fromStdString(presets[i].Name));
        // Each entry has an access letter of its own.
        const qsizetype mark = caption.indexOf('&');
        QVERIFY2(mark >= 0 && !accessKeys.contains(caption[mark + 1].toLower()), qPrintable(caption));
        accessKeys += caption[mark + 1].toLower();

        changeEverything();
        item->trigger();
        const std::vector<std::string> fromMenu = SettingsLines(*form, *Explosion);
        for (int32_t row = 1; row <= SmokeRowCount; ++row)
            QCOMPARE(form->ValueListEditorSmoke->Value(row).toStdString(),
                     form->Options.Value(SmokeParameterRows[row - 1].SettingsKey));
        changeEverything();
        dialogs.Answers = {QString::fromStdString(presets[i].File)};
        form->loadsettings1->trigger();
        QCOMPARE(fromMenu, SettingsLines(*form, *Explosion));

        // Small sheets: here only that a preset generates at all.
        item->trigger();
        form->ValueListEditorGlobal->SetValue(prTexturesize, "256");
        form->ButtonGenerateExplosion->click();
        QVERIFY2(messages.Messages.empty(), messages.Messages.empty() ? "" : messages.Messages[0].c_str());
        QCOMPARE(QImage(folder.filePath(QStringLiteral("output/explosion%1.png").arg(i))).size(), QSize(256, 256));
    }
}

// Presets with names a file system allows and a menu mangles: the menu
// shows each as kerbloom-cli --list-presets does (cut to 160 characters,
// control characters escaped, dashes kept, an "&" shown as one), so the
// menu stays on the screen and no entry reads as another.
void TWindowTest::presetNamesShowAsTheCommandLineQuotesThem() {
    QTemporaryDir folder;
    TCapturedMessages messages;
    QDir(folder.path()).mkpath(QStringLiteral("presets"));
    std::string longName;
    while (longName.size() < 250)
        longName += "a-rather-long-preset-name-";
    longName.resize(250);
    const std::vector<std::string> names = {"tab\tname", longName, "--preset", "-leading-dash",
                                            "esc\x1b[31mname", "salt & pepper", "under_score"};
    const std::vector<uint8_t> settings = ReadWholeFile("presets/fireball.kbs");
    for (const std::string& name : names)
        WriteFileAtomically(folder.filePath("presets/").toStdString() + name + ".kbs", settings.data(),
                            settings.size());
    auto form = StartForm(folder.path());
    QVERIFY(ShowForm(*form));
    const std::vector<TPreset> presets = FindPresets(PresetFolders(form->ProgramFolder(), form->Folders()));
    const QList<QAction*> items = form->Presets1->actions();
    QCOMPARE(size_t(items.size()), presets.size());
    std::vector<std::string> listed;
    for (const std::string& line : PresetListing(presets))
        listed.push_back(line.substr(0, line.find('\t')));
    QStringList shown;
    for (size_t i = 0; i < presets.size(); ++i) {
        const QString caption = WithoutAccessMark(items[qsizetype(i)]->text());
        QCOMPARE(caption.toStdString(), listed[i]);
        QVERIFY2(!caption.contains('\t') && !caption.contains(QChar(0x1B)), qPrintable(caption));
        QVERIFY2(caption.size() <= 160, qPrintable(caption));
        shown << caption;
    }
    for (const char* expected : {"tab\\tname", "--preset", "-leading-dash", "esc\\x1B[31mname", "salt & pepper",
                                 "under_score"})
        QVERIFY2(shown.contains(QString::fromUtf8(expected)), expected);
    // The cut name keeps its start and its end, and the open menu fits the screen.
    QVERIFY(std::any_of(shown.begin(), shown.end(),
                        [](const QString& c) { return c.startsWith("a-rather-long") && c.contains("..."); }));
    form->Presets1->popup(form->mapToGlobal(QPoint(0, 0)));
    QVERIFY(QTest::qWaitForWindowExposed(form->Presets1));
    QVERIFY2(form->Presets1->width() < form->screen()->geometry().width(),
             qPrintable(QString::number(form->Presets1->width())));
    form->Presets1->hide();
    QVERIFY(messages.Messages.empty());
}

void TWindowTest::sheetWithCoverageIsShownOverTheBackground() {
    QTemporaryDir folder;
    TCapturedMessages messages;
    auto form = StartForm(folder.path());
    QVERIFY(ShowForm(*form));
    form->PreviewGrey1->trigger();
    form->ValueListEditorGlobal->SetValue(prTexturesize, "256");
    form->ValueListEditorGlobal->SetValue(prGridsize, "4x4");
    // Near the top-left corner of every cell of the large square (0.2 to 1
    // of the panel, 4x4 cells): nothing is drawn there in any cell.
    auto cornerShades = [&form] {
        QTest::qWait(300);
        const QImage panel = GrabPanel(*form);
        const int cell = panel.width() * 8 / 10 / 4, origin = panel.width() * 2 / 10;
        QList<int> shades;
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column) {
                const QRgb p = panel.pixel(origin + column * cell + 3, origin + row * cell + 3);
                shades << (qRed(p) == qGreen(p) && qGreen(p) == qBlue(p) ? qRed(p) : -1);
            }
        return shades;
    };

    // The Explosion's sheet is drawn opaque, as it always was: black corners.
    form->ButtonGenerateExplosion->click();
    QCOMPARE(cornerShades(), QList<int>(16, 0));

    // The smoky sheet has straight alpha; its transparent corners show the
    // grey behind them, not the colour the straight alpha leaves there.
    form->ComboBoxType->setCurrentIndex(etSmokyExplosion);
    form->ButtonGenerateExplosion->click();
    QVERIFY2(messages.Messages.empty(), messages.Messages.empty() ? "" : messages.Messages[0].c_str());
    for (int shade : cornerShades())
        QVERIFY2(qAbs(shade - 128) <= 2, qPrintable(QString::number(shade)));
}

void TWindowTest::outputMenuSetsTheMapChoices() {
    QTemporaryDir folder;
    const QString mine = folder.filePath("mine.kbs");
    TCapturedMessages messages;
    TDialogStub dialogs;
    auto form = StartForm(folder.path());

    // No two entries of the menu answer to one access letter.
    QString letters;
    for (const QAction* item : form->Output1->actions()) {
        const qsizetype mark = item->text().indexOf('&');
        if (mark < 0)
            continue;
        const QChar letter = item->text()[mark + 1].toLower();
        QVERIFY2(!letters.contains(letter), qPrintable(item->text()));
        letters += letter;
    }

    QAction* const items[] = {form->OutputItem(OptLightmaps), form->OutputItem(OptLightmapDepth), form->OutputItem(OptEmissiveMap), form->OutputItem(OptNormalMap),
                              form->OutputItem(OptNormalY)};
    auto marks = [&form, &items] {
        emit form->Output1->aboutToShow();
        QList<bool> checked;
        for (QAction* item : items)
            checked << item->isChecked();
        return checked;
    };
    QCOMPARE(marks(), QList<bool>(5, false));
    for (QAction* item : items)
        item->trigger();
    QCOMPARE(marks(), QList<bool>(5, true));
    dialogs.Answers = {mine};
    form->savesettings1->trigger();
    QCOMPARE(ReadFile(mine), Lines(DefaultSettingsLines + QStringList{"lightmaps=1", "lightmap-depth=16",
                                                                      "emissive-map=1", "normal-map=1",
                                                                      "normal-y=down"}));

    // Off again, the file is the default one.
    for (QAction* item : items)
        item->trigger();
    dialogs.Answers = {mine};
    form->savesettings1->trigger();
    QCOMPARE(ReadFile(mine), Lines(DefaultSettingsLines));

    // A loaded file sets the marks as Generate reads the values.
    QVERIFY(WriteFile(mine, Lines(DefaultSettingsLines + QStringList{"normal-y=down", "lightmaps=TRUE"})));
    dialogs.Answers = {mine};
    form->loadsettings1->trigger();
    QCOMPARE(marks(), QList<bool>({true, false, false, false, true}));
    QVERIFY(messages.Messages.empty());
}

namespace {

// The texels of the texture the preview shows in the sheet's place, as an
// image the right way up.
QImage PreviewTextureImage(TGLForm& AForm) {
    const uint32_t texture = AForm.PreviewTexture();
    if (!texture)
        return {};
    kgl::glBindTexture(GL_TEXTURE_2D, texture);
    GLint width = 0, height = 0;
    kgl::glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    kgl::glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    QImage image(width, height, QImage::Format_RGBA8888);
    kgl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
    kgl::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    return image.mirrored(false, true);
}

enum TChannel { Red, Green, Blue, Alpha };

int ChannelOf(QRgb APixel, TChannel AChannel) {
    switch (AChannel) {
    case Red: return qRed(APixel);
    case Green: return qGreen(APixel);
    case Blue: return qBlue(APixel);
    case Alpha: break;
    }
    return qAlpha(APixel);
}

// The largest difference between channel AChannelA of A and AChannelB of B,
// two images of one size; -1 when the sizes differ.
// AUnlit, when given, leaves out the texels where its alpha (the lbf map's
// emission) is above 0.
int LargestDifference(const QImage& A, const QImage& B, TChannel AChannelA, TChannel AChannelB,
                      const QImage* AUnlit = nullptr) {
    if (A.size() != B.size() || A.isNull() || (AUnlit && AUnlit->size() != A.size()))
        return -1;
    int largest = 0;
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x)
            if (!AUnlit || qAlpha(AUnlit->pixel(x, y)) == 0)
                largest = std::max(largest,
                               std::abs(ChannelOf(A.pixel(x, y), AChannelA) - ChannelOf(B.pixel(x, y), AChannelB)));
    return largest;
}

// A small smoky sheet with the maps AItems switch on, generated in a shown
// window.
void GenerateSmokySheet(TGLForm& AForm, std::initializer_list<QAction*> AItems) {
    AForm.ComboBoxType->setCurrentIndex(etSmokyExplosion);
    AForm.ValueListEditorGlobal->SetValue(prTexturesize, "256");
    AForm.ValueListEditorGlobal->SetValue(prGridsize, "4x4");
    for (QAction* item : AItems)
        item->trigger();
    AForm.ButtonGenerateExplosion->click();
}

void Drag(QWidget* APanel, QPoint AFrom, QPoint ATo) {
    QMouseEvent press(QEvent::MouseButtonPress, AFrom, APanel->mapToGlobal(AFrom), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(APanel, &press);
    QMouseEvent move(QEvent::MouseMove, ATo, APanel->mapToGlobal(ATo), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(APanel, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, ATo, APanel->mapToGlobal(ATo), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(APanel, &release);
}

} // namespace

// Every row of the output table has its items: each of its choices one in
// "&Output" under its caption that sets its key to its values, and its
// view one in "S&how".
void TWindowTest::everyOutputHasItsMenuItems() {
    QTemporaryDir folder;
    TCapturedMessages messages;
    auto form = StartForm(folder.path());
    for (const TSheetOutput& output : SheetOutputs()) {
        for (const TOutputChoice& choice : output.Choices) {
            QAction* item = form->OutputItem(choice.Key, choice.MenuOn);
            QVERIFY2(item, choice.Key);
            QCOMPARE(item->text(), QString::fromUtf8(choice.MenuItem));
            QVERIFY(item->isCheckable());
            item->setChecked(false);
            item->trigger();
            QCOMPARE(form->Options.Value(choice.Key), std::string(choice.MenuOn));
            emit form->Output1->aboutToShow();
            QVERIFY(item->isChecked());
            item->trigger();
            QCOMPARE(form->Options.Value(choice.Key), std::string(choice.MenuOff));
        }
        if (output.ShowItem) {
            QAction* item = form->ShowItem(output.Kind);
            QVERIFY2(item, output.ShowItem);
            QCOMPARE(item->text(), QString::fromUtf8(output.ShowItem));
        }
    }
    // The format's two items: one checked, the other's value when left.
    QAction* png = form->OutputItem(OptFormat, "png");
    QAction* exr = form->OutputItem(OptFormat, "exr");
    QVERIFY(png && exr && png != exr);
    exr->trigger();
    emit form->Output1->aboutToShow();
    QCOMPARE(form->Options.Value(OptFormat), std::string("exr"));
    QVERIFY(exr->isChecked() && !png->isChecked());
    png->trigger();
    emit form->Output1->aboutToShow();
    QCOMPARE(form->Options.Value(OptFormat), std::string("png"));
    QVERIFY(png->isChecked() && !exr->isChecked());
}

// A settings file naming a type there is not selects none, and the box says
// so rather than showing nothing; "Generate" names every type.
void TWindowTest::unknownTypeLeavesNoBlankTypeBox() {
    QTemporaryDir folder;
    TCapturedMessages messages;
    auto form = StartForm(folder.path());
    form->SetTypeIndex(7);
    QCOMPARE(form->TypeIndex(), etNone);
    QVERIFY(!form->ComboBoxType->placeholderText().isEmpty());
    QVERIFY(!Explosion->Init(static_cast<uint16_t>(7)));
    QVERIFY(!messages.Messages.empty());
    for (const TExplosionType& type : ExplosionTypes)
        QVERIFY2(messages.Messages[0].find(std::string("\"") + type.Name + "\"") != std::string::npos,
                 messages.Messages[0].c_str());
}

void TWindowTest::showSelectorOffersTheWrittenMaps() {
    QTemporaryDir folder;
    TCapturedMessages messages;
    auto form = StartForm(folder.path());
    QVERIFY(ShowForm(*form));
    QAction* const views[] = {form->ShowItem(TSheetOutputKind::Sheet), form->ShowItem(TSheetOutputKind::LightmapRtb), form->ShowItem(TSheetOutputKind::LightmapLbf), form->ShowItem(TSheetOutputKind::EmissiveMap),
                              form->ShowItem(TSheetOutputKind::NormalMap), form->ShowItem(TSheetOutputKind::MotionVectors), form->ShowRelitItem()};
    auto enabled = [&form, &views] {
        emit form->Show1->aboutToShow();
        QList<bool> on;
        for (QAction* item : views)
            on << item->isEnabled();
        return on;
    };
    // Before a sheet only the sheet, and a disabled entry changes nothing.
    QCOMPARE(enabled(), QList<bool>({true, false, false, false, false, false, false}));
    form->ShowItem(TSheetOutputKind::LightmapRtb)->trigger();
    QCOMPARE(form->PreviewView(), SheetPreviewView);

    GenerateSmokySheet(*form, {form->OutputItem(OptLightmaps), form->OutputItem(OptNormalMap), form->OutputItem(OptNormalY)});
    QVERIFY2(messages.Messages.empty(), messages.Messages.empty() ? "" : messages.Messages[0].c_str());
    QCOMPARE(enabled(), QList<bool>({true, true, true, false, true, false, true}));
    const uint32_t sheetTexture = form->PreviewTexture();
    QVERIFY(sheetTexture != 0);

    // Each map shows the colour of its file, in the sheet's place.
    auto rgbOf = [](const QString& AFile) { return QImage(AFile).convertToFormat(QImage::Format_RGBA8888); };
    const struct {
        QAction* Item;
        const char* File;
    } maps[] = {{form->ShowItem(TSheetOutputKind::LightmapRtb), "output/explosion0_rtb.png"},
                {form->ShowItem(TSheetOutputKind::LightmapLbf), "output/explosion0_lbf.png"},
                {form->ShowItem(TSheetOutputKind::NormalMap), "output/explosion0_normal.png"}};
    QList<QImage> shown;
    for (const auto& map : maps) {
        map.Item->trigger();
        QVERIFY(form->PreviewTexture() != sheetTexture);
        const QImage file = rgbOf(folder.filePath(map.File)), texture = PreviewTextureImage(*form);
        shown << texture;
        for (TChannel channel : {Red, Green, Blue})
            QCOMPARE(LargestDifference(texture, file, channel, channel), 0);
    }
    QVERIFY(shown[0] != shown[1] && shown[1] != shown[2]);
    // The maps are drawn opaque: their alpha holds data.
    QCOMPARE(qAlpha(shown[1].pixel(0, 0)), 255);
    emit form->Show1->aboutToShow();
    QVERIFY(form->ShowItem(TSheetOutputKind::NormalMap)->isChecked() && !form->ShowItem(TSheetOutputKind::Sheet)->isChecked());

    // A sheet without the map shown goes back to the sheet; the motion
    // vectors are offered once written.
    GenerateSmokySheet(*form, {form->OutputItem(OptLightmaps), form->OutputItem(OptNormalMap), form->OutputItem(OptMotionVectors), form->OutputItem(OptEmissiveMap)});
    QVERIFY2(messages.Messages.empty(), messages.Messages.empty() ? "" : messages.Messages[0].c_str());
    QCOMPARE(enabled(), QList<bool>({true, false, false, true, false, true, false}));
    QCOMPARE(form->PreviewView(), SheetPreviewView);
    form->ShowItem(TSheetOutputKind::MotionVectors)->trigger();
    QCOMPARE(LargestDifference(PreviewTextureImage(*form), rgbOf(folder.filePath("output/explosion1_mv.png")), Red,
                               Red),
             0);
    form->ShowItem(TSheetOutputKind::EmissiveMap)->trigger();
    QCOMPARE(LargestDifference(PreviewTextureImage(*form), rgbOf(folder.filePath("output/explosion1_emissive.png")),
                               Green, Green),
             0);
}

void TWindowTest::relitLightmapsFollowTheDraggedLight() {
    QTemporaryDir folder;
    TCapturedMessages messages;
    auto form = StartForm(folder.path());
    QVERIFY(ShowForm(*form));
    // The relit view starts with the sheet's key light: here from the right.
    form->ValueListEditorSmoke->SetValue(srLightAngle, "0");
    form->ValueListEditorSmoke->SetValue(srLightElevation, "0");
    GenerateSmokySheet(*form, {form->OutputItem(OptLightmaps)});
    QVERIFY2(messages.Messages.empty(), messages.Messages.empty() ? "" : messages.Messages[0].c_str());
    const QImage rtb(folder.filePath("output/explosion0_rtb.png")), lbf(folder.filePath("output/explosion0_lbf.png"));

    // A drag over another view leaves the light alone.
    form->ShowItem(TSheetOutputKind::LightmapRtb)->trigger();
    Drag(form->GLPanel, {300, 300}, {100, 200});
    QVERIFY(form->PreviewLightText().empty());

    form->ShowRelitItem()->trigger();
    QCOMPARE(form->PreviewLightText(), std::vector<std::string>({"Light 0\u00B0", "elevation 0\u00B0"}));
    QImage relit = PreviewTextureImage(*form);
    // Grey brightness times coverage, the coverage in alpha; where the lbf
    // map's alpha says the fire and sparks emit, their glow is added along
    // the fire ramp, red first.
    QCOMPARE(LargestDifference(relit, rtb, Red, Red, &lbf), 0);
    QCOMPARE(LargestDifference(relit, relit, Red, Blue, &lbf), 0);
    QCOMPARE(LargestDifference(relit, rtb, Alpha, Alpha), 0);
    const int lit = CountPixels(relit, relit.rect(), [](QRgb APixel) { return qRed(APixel) > 16; });
    QVERIFY2(lit > 100, qPrintable(QString::number(lit)));
    int glowing = 0, emitting = 0, darker = 0;
    for (int y = 0; y < relit.height(); ++y)
        for (int x = 0; x < relit.width(); ++x)
            if (qAlpha(lbf.pixel(x, y)) > 64) {
                ++emitting;
                const QRgb p = relit.pixel(x, y);
                darker += qRed(p) < qRed(rtb.pixel(x, y)) || qRed(p) < qBlue(p);
                glowing += qRed(p) > qBlue(p);
            }
    QVERIFY2(emitting > 50 && darker == 0 && glowing > emitting / 2,
             qPrintable(QString("%1 glowing, %2 darker of %3").arg(glowing).arg(darker).arg(emitting)));

    // A quarter of the panel to the left turns the light to the viewer's
    // side: the front channel.
    const int quarter = form->GLPanel->width() / 4;
    Drag(form->GLPanel, {300, 300}, {300 - quarter, 300});
    QCOMPARE(form->PreviewLightText(), std::vector<std::string>({"Light 0\u00B0", "elevation 90\u00B0"}));
    relit = PreviewTextureImage(*form);
    QVERIFY(LargestDifference(relit, lbf, Red, Blue, &lbf) <= 1);
    // Straight up, however far the drag goes.
    Drag(form->GLPanel, {300, 600}, {300, 0});
    QCOMPARE(form->PreviewLightText(), std::vector<std::string>({"Light 90\u00B0", "elevation 0\u00B0"}));
    QVERIFY(LargestDifference(PreviewTextureImage(*form), rtb, Red, Green, &lbf) <= 1);

    // The light's text is printed on the preview, in the corner below the
    // animation.
    QTest::qWait(300);
    const QImage panel = GrabPanel(*form);
    QVERIFY(CountPixels(panel, QRect(0, panel.height() * 93 / 100, panel.width() / 6, panel.height() * 7 / 100),
                        IsWhite) > 10);
    QVERIFY(messages.Messages.empty());
}
